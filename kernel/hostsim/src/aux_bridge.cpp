// SPDX-License-Identifier: GPL-2.0-only
// The DisplayPort hot-plug bridge of drivers/gpu/drm/bridge/aux-hpd-bridge.c:
// an auxiliary device "aux_hpd_bridge.dp_hpd_bridge.<id>" that the bridge
// driver binds when it is added. A notification reaches the display chain
// (the test's HpdSink) only while that driver is bound and the display side
// has enabled hot-plug detection (drm_bridge_hpd_enable(), which a sink
// stands for); otherwise it is dropped without a word, as in the kernel.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "drm/bridge/aux-bridge.h"
#include "linux/auxiliary_bus.h"
#include "linux/device.h"
#include "linux/err.h"
#include "linux/kernel.h"
#include "linux/of.h"
#include "linux/slab.h"
}

using namespace hostsim::detail;

namespace {

struct Bridges {
	std::vector<hostsim::HpdBridge> list;	// allocated and not yet released
	std::set<u32> ids;
	bool driver = true;
	hostsim::HpdSink *sink = nullptr;
};

Bridges &bridges()
{
	static Bridges b;
	return b;
}

// What the bridge driver binds with; its data marks the device as bound.
struct device_driver bridge_driver = {.name = "aux_hpd_bridge"};
int bridge_data;

hostsim::HpdBridge *find(struct device *dev)
{
	for (auto &b : bridges().list)
		if (b.dev == dev)
			return &b;
	return nullptr;
}

void bridge_release(struct device *dev)
{
	struct auxiliary_device *adev = to_auxiliary_dev(dev);
	auto &list = bridges().list;
	list.erase(std::remove_if(list.begin(), list.end(),
				  [dev](const hostsim::HpdBridge &b) { return b.dev == dev; }),
		   list.end());
	bridges().ids.erase(adev->id);
	of_node_put(static_cast<struct device_node *>(adev->dev.platform_data));
	of_node_put(adev->dev.of_node);
	kfree(adev);
}

void bridge_uninit(void *adev)
{
	put_device(&static_cast<struct auxiliary_device *>(adev)->dev);
}

void bridge_delete(void *adev)
{
	struct device *dev = &static_cast<struct auxiliary_device *>(adev)->dev;
	device_del(dev);
	if (hostsim::HpdBridge *b = find(dev))
		b->added = false;
}

}  // namespace

namespace hostsim::detail {

static void reset_aux_bridge()
{
	bridges() = Bridges();
}

}  // namespace hostsim::detail

namespace hostsim {

std::vector<HpdBridge> hpd_bridges()
{
	return bridges().list;
}

void hpd_bridge_driver(bool loaded)
{
	bridges().driver = loaded;
}

void hpd_sink(HpdSink *sink)
{
	bridges().sink = sink;
}

}  // namespace hostsim

extern "C" {

struct auxiliary_device *devm_drm_dp_hpd_bridge_alloc(struct device *parent,
						      struct device_node *np)
{
	auto *adev = static_cast<struct auxiliary_device *>(kzalloc(sizeof(struct auxiliary_device), GFP_KERNEL));
	if (!adev)
		return static_cast<struct auxiliary_device *>(ERR_PTR(-ENOMEM));
	u32 id = 0;
	while (bridges().ids.count(id))
		id++;
	bridges().ids.insert(id);
	adev->id = id;
	adev->name = "dp_hpd_bridge";
	adev->dev.parent = parent;
	adev->dev.release = bridge_release;
	adev->dev.platform_data = of_node_get(np);
	adev->dev.of_node = of_node_get(parent->of_node);
	device_initialize(&adev->dev);
	bridges().list.push_back(hostsim::HpdBridge{&adev->dev, dev_name(parent), np, false, {}});

	int ret = devm_add_action_or_reset(parent, bridge_uninit, adev);
	if (ret)
		return static_cast<struct auxiliary_device *>(ERR_PTR(ret));
	return adev;
}

int devm_drm_dp_hpd_bridge_add(struct device *dev, struct auxiliary_device *adev)
{
	dev_set_name(&adev->dev, "aux_hpd_bridge.%s.%u", adev->name, adev->id);
	device_set_kset(&adev->dev, "auxiliary");
	int ret = device_add(&adev->dev);
	if (ret) {
		dev_err(&adev->dev, "adding auxiliary device failed!: %d\n", ret);
		return ret;
	}
	find(&adev->dev)->added = true;
	if (bridges().driver) {
		adev->dev.driver = &bridge_driver;
		auxiliary_set_drvdata(adev, &bridge_data);
	}
	return devm_add_action_or_reset(dev, bridge_delete, adev);
}

void drm_aux_hpd_bridge_notify(struct device *dev, enum drm_connector_status status)
{
	might_sleep();
	if (!auxiliary_get_drvdata(to_auxiliary_dev(dev)) || !bridges().sink)
		return;
	if (hostsim::HpdBridge *b = find(dev))
		b->notified.push_back(status);
	if (bridges().sink)
		bridges().sink->hpd_notify(dev, status);
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"aux_bridge", Phase::BOARD, reset_aux_bridge,
	[](std::vector<std::string> &problems) {
		if (size_t n = hostsim::hpd_bridges().size())
			problems.push_back(format("%zu DisplayPort hot-plug bridges not released", n));
	}});

}  // namespace hostsim::detail
