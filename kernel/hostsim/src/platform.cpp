// SPDX-License-Identifier: GPL-2.0-only
// The platform bus: drivers matched by OF table, id table or name, and one
// device for each available child of the DT root that has a compatible,
// named as of_device_make_bus_id() names it.
//
// In detail: the platform bus (OF table, id table or name), one device per
// available root child with a compatible, `platform_get_irq`.
#include <cstring>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/kernel.h"
#include "linux/of.h"
#include "linux/platform_device.h"
}

using namespace hostsim::detail;

namespace {

// Holds every device populate_platform() created and device_add() accepted; populate_platform()
// scans it to skip nodes that already have a device, and reset_platform() drops and forgets them
// all.
std::vector<struct platform_device *> &pdevs()
{
	static std::vector<struct platform_device *> v;
	return v;
}

const struct platform_device_id *match_id(const struct platform_device_id *id,
					  struct platform_device *pdev)
{
	// The id table ends at the first entry with an empty name; a null table, or no entry named
	// like the device, gives nullptr.
	for (; id && id->name[0]; id++)
		if (!strcmp(pdev->name, id->name))
			return id;
	return nullptr;
}

int platform_match(struct device *dev, const struct device_driver *drv)
{
	struct platform_device *pdev = to_platform_device(dev);
	const struct platform_driver *pdrv = to_platform_driver(drv);
	// Matching tries the driver's OF table first; a driver with an id table matches only through
	// it, and only a driver without one falls back to comparing its name with the device's.
	if (of_match_device(drv->of_match_table, dev))
		return 1;
	if (pdrv->id_table)
		return match_id(pdrv->id_table, pdev) != nullptr;
	return !strcmp(pdev->name, drv->name);
}

int platform_probe(struct device *dev)
{
	struct platform_driver *drv = to_platform_driver(dev->driver);
	struct platform_device *pdev = to_platform_device(dev);
	// Left null when the device matched by OF table or by name rather than by an id-table entry.
	pdev->id_entry = match_id(drv->id_table, pdev);
	int ret = drv->probe ? drv->probe(pdev) : 0;
	if (drv->prevent_deferred_probe && ret == -EPROBE_DEFER) {
		dev_warn(dev, "probe deferral not supported\n");
		ret = -ENXIO;
	}
	return ret;
}

void platform_remove(struct device *dev)
{
	struct platform_driver *drv = to_platform_driver(dev->driver);
	if (drv->remove)
		drv->remove(to_platform_device(dev));
}

const struct bus_type platform_bus_type = {
	.name = "platform",
	.match = platform_match,
	.probe = platform_probe,
	.remove = platform_remove,
};

void pdev_release(struct device *dev)
{
	// Runs when the last reference is put and frees the object populate_platform() made with new.
	delete to_platform_device(dev);
}

}  // namespace

namespace hostsim::detail {

static void reset_platform()
{
	for (struct platform_device *pdev : pdevs()) {
		device_del(&pdev->dev);
		// Drops the reference device_initialize() took, which ends in pdev_release().
		put_device(&pdev->dev);
	}
	pdevs().clear();
}

void populate_platform()
{
	for (struct device_node *np : node_children(hostsim::dt_root().np())) {
		if (!of_property_present(np, "compatible") || !of_device_is_available(np))
			continue;
		bool known = false;
		// Makes repeated calls add devices only for children that have none yet.
		for (struct platform_device *p : pdevs())
			known |= p->dev.of_node == np;
		if (known)
			continue;
		auto *pdev = new platform_device();
		std::string base = np->full_name;
		base = base.substr(0, base.find('@'));
		u32 reg;
		// of_property_read_u32() returns nonzero when reg is missing, giving the full node name;
		// otherwise e.g. node "serial@1000" with reg 0x1000 becomes "1000.serial".
		std::string name = of_property_read_u32(np, "reg", &reg)
					   ? std::string(np->full_name)
					   : format("%x.%s", reg, base.c_str());
		pdev->id = -1;
		pdev->dev.of_node = np;
		pdev->dev.fwnode = of_fwnode_handle(np);
		pdev->dev.bus = &platform_bus_type;
		pdev->dev.release = pdev_release;
		device_initialize(&pdev->dev);
		dev_set_name(&pdev->dev, "%s", name.c_str());
		pdev->name = dev_name(&pdev->dev);
		pdevs().push_back(pdev);
		// On failure the entry just pushed is removed and the last reference dropped, which frees
		// the device through pdev_release().
		if (device_add(&pdev->dev)) {
			pdevs().pop_back();
			put_device(&pdev->dev);
		}
	}
}

}  // namespace hostsim::detail

extern "C" {

int __platform_driver_register(struct platform_driver *drv, struct module *owner,
			       const char *mod_name)
{
	(void)mod_name;
	drv->driver.owner = owner;
	drv->driver.bus = &platform_bus_type;
	return driver_register(&drv->driver);
}

void platform_driver_unregister(struct platform_driver *drv)
{
	driver_unregister(&drv->driver);
}

int platform_get_irq_optional(struct platform_device *pdev, unsigned int num)
{
	// A result of 0 from of_irq_get() becomes -EINVAL and -EINVAL becomes -ENXIO, so callers see
	// either a positive IRQ or a negative error.
	int ret = pdev->dev.of_node ? of_irq_get(pdev->dev.of_node, (int)num) : -ENXIO;
	if (ret == 0)
		return -EINVAL;
	return ret == -EINVAL ? -ENXIO : ret;
}

int platform_get_irq(struct platform_device *pdev, unsigned int num)
{
	int ret = platform_get_irq_optional(pdev, num);
	if (ret < 0)
		return dev_err_probe(&pdev->dev, ret, "IRQ index %u not found\n", num);
	return ret;
}

}  // extern "C"

namespace hostsim::detail {

// reset_platform() runs in the BOARD_DEVICES phase; no end-of-run check is registered.
const Registration registration({"platform", Phase::BOARD_DEVICES, reset_platform, nullptr});

}  // namespace hostsim::detail
