// SPDX-License-Identifier: GPL-2.0-only
// Pin control: controllers with pin groups, the machine map registry (kept
// by pointer, as the kernel does), per-device handles with their states, and
// the driver core's pinctrl_bind_pins(). Also the faux bus.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/device.h"
#include "linux/device/faux.h"
#include "linux/kernel.h"
#include "linux/pinctrl/consumer.h"
#include "linux/pinctrl/machine.h"
#include "linux/slab.h"
}

namespace {

struct Controller {
	std::string name;
	unsigned int ngroups;
	// Accumulated config values per group name, appended by each state selection;
	// hostsim::pinconf() reads them back.
	std::map<std::string, std::vector<unsigned long>> applied;
};

// One group configuration of a state. configs points into the registered map table and is not
// copied, so the table must stay alive while the state exists.
struct Setting {
	Controller *ctl;
	std::string group;
	const unsigned long *configs;
	unsigned int num;
};

}  // namespace

struct pinctrl_state {
	std::string name;
	std::vector<Setting> settings;
};

// One handle per device; users counts pinctrl_get() calls not yet matched by pinctrl_put(), and
// current is the state last selected.
struct pinctrl {
	struct device *dev;
	int users = 1;
	std::vector<std::unique_ptr<pinctrl_state>> states;
	pinctrl_state *current = nullptr;
};

using namespace hostsim::detail;

namespace {

// A caller's map array kept by pointer; the caller must keep it valid until it is unregistered.
struct MapTable {
	const struct pinctrl_map *maps;
	unsigned int num;
};

struct Pinctrl {
	std::vector<std::unique_ptr<Controller>> controllers;
	std::vector<MapTable> tables;
	std::vector<std::unique_ptr<struct pinctrl>> handles;
};

Pinctrl &pc()
{
	static Pinctrl p;
	return p;
}

Controller *controller(const char *name)
{
	for (auto &c : pc().controllers)
		if (c->name == name)
			return c.get();
	return nullptr;
}

bool has_group(const Controller *c, const std::string &group)
{
	// Groups are named "gpioN" with N below the controller's group count. With 4 groups, "gpio3"
	// exists, while "gpio4", "gpio" and "gpio1a" do not.
	if (group.rfind("gpio", 0) != 0 || group.size() == 4)
		return false;
	for (size_t i = 4; i < group.size(); i++)
		if (!isdigit((unsigned char)group[i]))
			return false;
	return std::stoul(group.substr(4)) < c->ngroups;
}

pinctrl_state *state_of(struct pinctrl *p, const char *name, bool create)
{
	for (auto &s : p->states)
		if (s->name == name)
			return s.get();
	// With create, a missing state is appended, so states keep the order of their first map entry.
	if (!create)
		return nullptr;
	p->states.push_back(std::make_unique<pinctrl_state>());
	p->states.back()->name = name;
	return p->states.back().get();
}

// add_setting() of drivers/pinctrl/core.c for the map types used here.
int add_setting(struct pinctrl *p, const struct pinctrl_map *map)
{
	// The state is created before the type is checked, so a dummy entry still gives the device a
	// state that can be looked up and selected.
	pinctrl_state *st = state_of(p, map->name, true);
	if (map->type == PIN_MAP_TYPE_DUMMY_STATE)
		return 0;
	Controller *c = controller(map->ctrl_dev_name);
	if (!c) {
		dev_info(p->dev, "unknown pinctrl device %s in map entry, deferring probe",
			 map->ctrl_dev_name);
		// A map naming its own device as controller is a hog whose controller is absent, so
		// waiting cannot help and -ENODEV is returned instead of deferring.
		if (!strcmp(map->ctrl_dev_name, map->dev_name))
			return -ENODEV;
		return -EPROBE_DEFER;
	}
	// Only group config entries are modelled; any other type warns and fails the lookup.
	if (map->type != PIN_MAP_TYPE_CONFIGS_GROUP) {
		WARN(1, "hostsim: pin map type %d is not modelled", map->type);
		return -EINVAL;
	}
	const char *group = map->data.configs.group_or_pin;
	if (!has_group(c, group)) {
		log_line(3, c->name, "pinctrl", format("does not have pin group %s\n", group));
		log_line(3, c->name, "pinctrl", format("could not map group config for \"%s\"", group));
		return -EINVAL;
	}
	st->settings.push_back({c, group, map->data.configs.configs, map->data.configs.num_configs});
	return 0;
}

struct pinctrl *cached(struct device *dev)
{
	// Finds a device's handle, so repeated pinctrl_get() calls share it.
	for (auto &h : pc().handles)
		if (h->dev == dev)
			return h.get();
	return nullptr;
}

void devm_pinctrl_release(void *data)
{
	// The device-managed release drops the reference pinctrl_bind_pins() took.
	pinctrl_put(static_cast<struct pinctrl *>(data));
}

// faux bus
struct faux_object {
	struct faux_device faux_dev;
	const struct faux_device_ops *faux_ops;
};

int faux_match(struct device *dev, const struct device_driver *drv)
{
	(void)dev;
	(void)drv;
	// Any faux device matches the one faux driver, so device_add() always tries to probe it.
	return 1;
}

int faux_probe(struct device *dev)
{
	faux_object *obj = container_of(dev, faux_object, faux_dev.dev);
	// A device without ops or without a probe callback binds successfully.
	if (obj->faux_ops && obj->faux_ops->probe)
		return obj->faux_ops->probe(&obj->faux_dev);
	return 0;
}

void faux_remove(struct device *dev)
{
	faux_object *obj = container_of(dev, faux_object, faux_dev.dev);
	if (obj->faux_ops && obj->faux_ops->remove)
		obj->faux_ops->remove(&obj->faux_dev);
}

const struct bus_type faux_bus_type = {
	.name = "faux",
	.match = faux_match,
	.probe = faux_probe,
	.remove = faux_remove,
};

struct device_driver faux_driver = {
	.name = "faux_driver",
	.bus = &faux_bus_type,
};

void faux_device_release(struct device *dev)
{
	// Frees the whole object, which was allocated in one kzalloc(); this runs when the last device
	// reference goes.
	kfree(container_of(dev, faux_object, faux_dev.dev));
}

}  // namespace

namespace hostsim::detail {

static void reset_pinctrl()
{
	// Drops all controllers, map tables and handles, then registers the faux driver again.
	pc() = Pinctrl();
	driver_register(&faux_driver);
}

static size_t pinctrl_handles()
{
	return pc().handles.size();
}

void pinctrl_register_controller(const std::string &name, unsigned int ngroups)
{
	pc().controllers.push_back(std::make_unique<Controller>(Controller{name, ngroups, {}}));
}

// drivers/base/pinctrl.c: a handle without a "default" state is dropped
// again, so a later pinctrl_get() sees maps registered after binding.
// The device's pin record (struct dev_pin_info, six pointers) comes first,
// device-managed; a failed allocation fails the probe. It is kept only while
// the device has a pin-control handle with a default state.
int pinctrl_bind_pins(struct device *dev)
{
	// Allocated before the lookup, so an allocation failure fails the probe even for a device with
	// no maps.
	void *pins = devm_kzalloc(dev, 6 * sizeof(void *), GFP_KERNEL);
	if (!pins)
		return -ENOMEM;
	struct pinctrl *p = pinctrl_get(dev);
	if (IS_ERR(p)) {
		devm_kfree(dev, pins);
		int ret = (int)PTR_ERR(p);
		// Only deferral and -EINVAL fail the probe; other lookup errors such as -ENODEV or -ENOMEM
		// let it go on without pin control.
		return ret == -EPROBE_DEFER || ret == -EINVAL ? ret : 0;
	}
	pinctrl_state *def = state_of(p, PINCTRL_STATE_DEFAULT, false);
	int ret = 0;
	if (def) {
		pinctrl_state *init = state_of(p, PINCTRL_STATE_INIT, false);
		// An "init" state is selected first when present, otherwise "default".
		ret = pinctrl_select_state(p, init ? init : def);
		if (!ret) {
			// On failure devm_add_action_or_reset() runs the release itself, so the handle is put
			// either way.
			ret = devm_add_action_or_reset(dev, devm_pinctrl_release, p);
			if (!ret)
				dev_state(dev)->pins = p;
			return ret;
		}
	}
	// Reached without a default state or after a failed selection; putting the handle lets a later
	// pinctrl_get() rebuild it from newer maps.
	pinctrl_put(p);
	devm_kfree(dev, pins);
	return ret == -EPROBE_DEFER || ret == -EINVAL ? ret : 0;
}

}  // namespace hostsim::detail

namespace hostsim {

std::vector<unsigned long> pinconf(const std::string &ctrl, const std::string &group)
{
	Controller *c = controller(ctrl.c_str());
	// Returns a copy; a group never configured gives an empty vector.
	if (!c || !c->applied.count(group))
		return {};
	return c->applied[group];
}

size_t pinctrl_maps()
{
	return pc().tables.size();
}

}  // namespace hostsim

extern "C" {

int pinctrl_register_mappings(const struct pinctrl_map *maps, unsigned int num_maps)
{
	// Every entry is checked before the table is stored, so one bad entry rejects the whole table.
	for (unsigned int i = 0; i < num_maps; i++) {
		const struct pinctrl_map *m = &maps[i];
		if (!m->dev_name) {
			pr_err("failed to register map %s (%d): no device given\n", m->name, i);
			return -EINVAL;
		}
		if (!m->name) {
			pr_err("failed to register map %d: no map name given\n", i);
			return -EINVAL;
		}
		if (m->type != PIN_MAP_TYPE_DUMMY_STATE && !m->ctrl_dev_name) {
			pr_err("failed to register map %s (%d): no pin control device given\n",
			       m->name, i);
			return -EINVAL;
		}
		if (m->type == PIN_MAP_TYPE_CONFIGS_GROUP &&
		    (!m->data.configs.group_or_pin || !m->data.configs.num_configs)) {
			pr_err("failed to register map %s (%d): no configs given\n", m->name, i);
			return -EINVAL;
		}
	}
	// Allocation failure can be injected here, after validation.
	if (alloc_should_fail())
		return -ENOMEM;
	pc().tables.push_back({maps, num_maps});
	return 0;
}

void pinctrl_unregister_mappings(const struct pinctrl_map *map)
{
	auto &t = pc().tables;
	// Removes every stored table with this array pointer.
	t.erase(std::remove_if(t.begin(), t.end(), [map](const MapTable &m) { return m.maps == map; }),
		t.end());
}

struct pinctrl *pinctrl_get(struct device *dev)
{
	if (WARN_ON(!dev))
		return (struct pinctrl *)ERR_PTR(-EINVAL);
	// An existing handle is shared, and its states are not rebuilt from maps registered since.
	if (struct pinctrl *p = cached(dev)) {
		p->users++;
		return p;
	}
	if (alloc_should_fail())
		return (struct pinctrl *)ERR_PTR(-ENOMEM);
	auto p = std::make_unique<struct pinctrl>();
	p->dev = dev;
	int ret = 0;
	for (const MapTable &t : pc().tables) {
		for (unsigned int i = 0; i < t.num; i++) {
			// Entries are matched by device name across all tables in registration order.
			if (strcmp(t.maps[i].dev_name, dev_name(dev)))
				continue;
			ret = add_setting(p.get(), &t.maps[i]);
			// A deferral returns at once; the partly built handle is freed with its unique_ptr.
			if (ret == -EPROBE_DEFER)
				return (struct pinctrl *)ERR_PTR(ret);
		}
	}
	if (ret < 0)
		return (struct pinctrl *)ERR_PTR(ret);
	pc().handles.push_back(std::move(p));
	return pc().handles.back().get();
}

void pinctrl_put(struct pinctrl *p)
{
	// Only the last put removes the handle, destroying its states with it.
	if (--p->users)
		return;
	auto &h = pc().handles;
	h.erase(std::remove_if(h.begin(), h.end(), [p](const auto &x) { return x.get() == p; }),
		h.end());
}

struct pinctrl_state *pinctrl_lookup_state(struct pinctrl *p, const char *name)
{
	pinctrl_state *s = state_of(p, name, false);
	return s ? s : (struct pinctrl_state *)ERR_PTR(-ENODEV);
}

// Group configs go to the controller and stay there: releasing the handle
// or the map does not undo them.
int pinctrl_select_state(struct pinctrl *p, struct pinctrl_state *s)
{
	// Selecting the current state again applies nothing.
	if (p->current == s)
		return 0;
	for (const Setting &set : s->settings) {
		auto &applied = set.ctl->applied[set.group];
		// Configs are appended, never replaced, so selecting A, then B, then A again leaves A's
		// values in the group twice.
		applied.insert(applied.end(), set.configs, set.configs + set.num);
	}
	p->current = s;
	return 0;
}

struct faux_device *faux_device_create_with_groups(const char *name, struct device *parent,
						   const struct faux_device_ops *faux_ops,
						   const struct attribute_group **groups)
{
	// Zeroed, so the device starts cleared and faux_ops is the only field set by hand before
	// initialisation.
	faux_object *obj = static_cast<faux_object *>(kzalloc(sizeof(*obj), GFP_KERNEL));
	if (!obj)
		return nullptr;
	obj->faux_ops = faux_ops;
	struct device *dev = &obj->faux_dev.dev;
	device_initialize(dev);
	// Set before device_add(), so every later put_device() that drops the last reference frees the
	// object.
	dev->release = faux_device_release;
	dev->parent = parent;
	dev->bus = &faux_bus_type;
	dev->groups = groups;
	dev_set_name(dev, "%s", name);
	int ret = device_add(dev);
	if (ret) {
		pr_err("%s: device_add for faux device '%s' failed with %d\n",
		       "faux_device_create_with_groups", name, ret);
		// Drops the initial reference, which frees the object through faux_device_release().
		put_device(dev);
		return nullptr;
	}
	// A device left without a driver after device_add() had its probe fail, so it is removed and
	// null returned.
	if (!dev->driver) {
		faux_device_destroy(&obj->faux_dev);
		return nullptr;
	}
	return &obj->faux_dev;
}

struct faux_device *faux_device_create(const char *name, struct device *parent,
				       const struct faux_device_ops *faux_ops)
{
	return faux_device_create_with_groups(name, parent, faux_ops, nullptr);
}

void faux_device_destroy(struct faux_device *faux_dev)
{
	if (!faux_dev)
		return;
	// Unbinds and removes the device, then drops the creation reference, which frees it unless
	// others still hold one.
	device_del(&faux_dev->dev);
	put_device(&faux_dev->dev);
}

}  // extern "C"

namespace hostsim::detail {

// Registers reset_pinctrl() for the BOOT phase; the check lambda reports map tables still
// registered and handles never put.
const Registration registration({"pinctrl", Phase::BOOT, reset_pinctrl,
	[](std::vector<std::string> &problems) {
		if (size_t n = hostsim::pinctrl_maps())
			problems.push_back(format("%zu pin-control map tables still registered", n));
		if (size_t n = pinctrl_handles())
			problems.push_back(format("%zu pin-control handles not put", n));
	}});

}  // namespace hostsim::detail
