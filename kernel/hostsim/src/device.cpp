// SPDX-License-Identifier: GPL-2.0-only
// The driver core: devices, drivers, matching, probe and unbind in the order
// of drivers/base/dd.c, the deferred-probe list, devres and dev_groups.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/device.h"
#include "linux/kernel.h"
#include "linux/pm_runtime.h"
#include "linux/slab.h"
#include "linux/sysfs.h"
#include "linux/workqueue.h"
}

using namespace hostsim::detail;

namespace {

// Holds the whole device model in one Core: added devices, registered drivers, the deferred-probe
// list and each device's hostsim_device record. device_add, driver_register, device_attach and
// bind_driver all pair devices with drivers through match() and bind them with probe_device().
// probe_device asks device links for the suppliers, binds pins and calls the bus or driver probe.
// On success it stamps a bind sequence and queues the deferred-probe work; on failure it unwinds
// devres, runtime PM and links. device_release_driver undoes a bind, and devres entries are always
// released newest first.
struct Core {
	std::vector<struct device *> devices;		// added, in order
	std::vector<struct device_driver *> drivers;	// registered, in order
	// Devices waiting for a retry, each listed at most once because deferred_add checks
	// hs->deferred.
	std::vector<struct device *> deferred;
	// Every record dev_state allocated and put_device has not freed, so reset_devices can delete
	// those still alive.
	std::set<struct hostsim_device *> states;
	// Grows by one on each successful bind; bound_devices sorts by the value stamped on each
	// device.
	unsigned long bind_seq = 0;
	// Counts calls to trigger_deferred; probe_device compares it before and after a probe to see
	// whether anything bound meanwhile.
	unsigned long trigger_count = 0;
	// Source of ids for devres groups opened with a null id; pre-increment makes the first id 1,
	// never null.
	uintptr_t group_ids = 0;
	// during_unbind(): the device and what to run
	struct device *unbind_hook_dev = nullptr;
	std::function<void()> unbind_hook;
};

Core &dc()
{
	static Core c;
	return c;
}

// Set up with INIT_WORK in reset_devices and queued by trigger_deferred.
struct work_struct deferred_probe_work;

int probe_device(struct device *dev, struct device_driver *drv, bool queue = true);

void deferred_probe_work_func(struct work_struct *work)
{
	(void)work;
	// Swapping the list out first means a device that defers again during this pass goes onto a
	// fresh list for the next trigger instead of being retried in this loop.
	std::vector<struct device *> list;
	list.swap(dc().deferred);
	for (struct device *dev : list) {
		dev->hs->deferred = false;
		pm_move_to_tail(dev);
		// A device that was bound meanwhile (for example by a test) is only moved in the sleep
		// order, not probed again.
		if (!dev->driver)
			device_attach(dev);
	}
}

void trigger_deferred()
{
	dc().trigger_count++;
	queue_work(system_unbound_wq, &deferred_probe_work);
}

void defer(struct device *dev, unsigned long trigger_before)
{
	deferred_add(dev);
	// A bind that finished while this probe ran may have been what it waited for.
	if (dc().trigger_count != trigger_before)
		trigger_deferred();
}

void undefer(struct device *dev)
{
	auto &d = dc().deferred;
	d.erase(std::remove(d.begin(), d.end(), dev), d.end());
	if (dev->hs)
		dev->hs->deferred = false;
}

bool match(struct device *dev, struct device_driver *drv)
{
	// Both sides must be on the same non-null bus; a bus without a match callback matches every
	// one of its drivers, and a match callback must return a positive value.
	if (!dev->bus || drv->bus != dev->bus)
		return false;
	return dev->bus->match ? dev->bus->match(dev, drv) > 0 : true;
}

const struct attribute_group *const *groups_of(struct device *dev, bool driver)
{
	// Driver groups are reachable only while a driver is set and its probe succeeded, so show()
	// and store() cannot be reached during probe or after unbind has started.
	if (driver)
		return dev->driver && dev->hs->groups_added ? dev->driver->dev_groups : nullptr;
	return dev->groups;
}

// sysfs_create_group(): is_visible() gives the mode (0 hides the file), and
// only 0664 bits are kept, with a WARN for the others.
umode_t file_mode(const struct attribute_group *grp, struct attribute *attr, int i, bool warn)
{
	umode_t mode = attr->mode;
	// is_visible() gets a null kobject and its result replaces attr->mode entirely. For example,
	// 0755 raises a WARN and is kept as 0644.
	if (grp->is_visible)
		mode = grp->is_visible(nullptr, attr, i);
	if (warn)
		WARN(mode & ~0664, "Attribute %s: Invalid permissions 0%o\n", attr->name, mode);
	return mode & 0664;
}

// Only warns; no mode is stored, because find_attr recomputes it on each access.
void check_modes(const struct attribute_group *const *groups)
{
	for (; groups && *groups; groups++) {
		struct attribute **attrs = (*groups)->attrs;
		for (int i = 0; attrs && attrs[i]; i++)
			file_mode(*groups, attrs[i], i, true);
	}
}

struct device_attribute *find_attr(struct device *dev, const std::string &name, umode_t *mode)
{
	// Device groups are searched before driver groups, and the first visible attribute of that
	// name wins; a hidden one (mode 0) is passed over, so a later one with the same name can still
	// match.
	for (bool drv : {false, true}) {
		const struct attribute_group *const *groups = groups_of(dev, drv);
		for (; groups && *groups; groups++) {
			struct attribute **attrs = (*groups)->attrs;
			for (int i = 0; attrs && attrs[i]; i++) {
				if (name != attrs[i]->name)
					continue;
				*mode = file_mode(*groups, attrs[i], i, false);
				if (!*mode)
					continue;
				// Every attribute in these groups is taken to be embedded in a struct
				// device_attribute.
				return container_of(attrs[i], struct device_attribute, attr);
			}
		}
	}
	return nullptr;
}

// Runs actions and frees memory from the last entry back to the first; group open and close
// markers are passed over.
void release_entries(struct device *dev, std::vector<hostsim_device::Devres> entries)
{
	(void)dev;
	for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
		if (it->kind == hostsim_device::Devres::ACTION)
			it->action(it->data);
		else if (it->kind == hostsim_device::Devres::MEMORY)
			kfree(it->data);
	}
}

// dd.c really_probe(): pins, probe, then the driver's attribute groups.
// Only the bus's own paths queue a deferred device for a retry
// (driver_probe_device()); a driver's sysfs bind file does not.
int probe_device(struct device *dev, struct device_driver *drv, bool queue)
{
	struct hostsim_device *s = dev_state(dev);
	// Sampled before the supplier check, so a bind anywhere during the check or the probe makes
	// defer() queue another retry.
	unsigned long trigger_before = dc().trigger_count;

	int ret = devlink_check_suppliers(dev);
	// Refused by the supplier check before dev->driver is set, so there is nothing to unwind.
	if (ret) {
		if (queue)
			defer(dev, trigger_before);
		return ret;
	}
	dev->driver = drv;
	pm_runtime_barrier(dev);
	ret = pinctrl_bind_pins(dev);
	if (!ret) {
		// The bus probe takes precedence over the driver's. With neither, ret keeps the 0 from
		// pinctrl_bind_pins and the bind succeeds.
		if (dev->bus->probe)
			ret = dev->bus->probe(dev);
		else if (drv->probe)
			ret = drv->probe(dev);
	}
	if (!ret && drv->dev_groups) {
		s->groups_added = true;
		check_modes(drv->dev_groups);
	}
	// Undone in order: devres, driver pointer, drvdata, runtime PM state, then links. These steps
	// run for a failed pin bind too.
	if (ret) {
		devres_release_all(dev);
		dev->driver = nullptr;
		dev_set_drvdata(dev, nullptr);
		rpm_reinit(dev);
		pm_request_idle(dev);
		devlink_probe_failed(dev);
		switch (ret) {
		case -EPROBE_DEFER:
			if (queue)
				defer(dev, trigger_before);
			break;
		// These two errors fail quietly; every other error except a deferral is logged.
		case -ENODEV:
		case -ENXIO:
			break;
		default:
			dev_err(dev, "probe with driver %s failed with error %d\n", drv->name, ret);
			break;
		}
		return ret;
	}
	pm_request_idle(dev);
	// A device that binds leaves the deferred list, even if it was bound some other way than the
	// deferred work.
	undefer(dev);
	s->deferred_reason.clear();
	s->bind_seq = ++dc().bind_seq;
	devlink_bound(dev);
	// Each successful bind queues a retry of all deferred devices.
	trigger_deferred();
	return 0;
}

}  // namespace

namespace hostsim::detail {

struct hostsim_device *dev_state(struct device *dev)
{
	// Created on first use, so any call that takes a device can allocate its record, even before
	// device_initialize.
	if (!dev->hs) {
		dev->hs = new hostsim_device;
		dc().states.insert(dev->hs);
	}
	return dev->hs;
}

static void reset_devices()
{
	for (struct hostsim_device *s : dc().states)
		delete s;
	// Replacing Core also drops the lists and any pending unbind hook; the states were deleted
	// first because they are owned only through those pointers.
	dc() = Core();
	INIT_WORK(&deferred_probe_work, deferred_probe_work_func);
}

void device_set_kset(struct device *dev, const std::string &kset)
{
	dev_state(dev)->kset = kset;
}

// Only devices with a driver, oldest bind first; every device on the list has a record, since
// device_add created it.
std::vector<struct device *> bound_devices()
{
	std::vector<struct device *> out;
	for (struct device *dev : dc().devices)
		if (dev->driver)
			out.push_back(dev);
	std::sort(out.begin(), out.end(), [](struct device *a, struct device *b) {
		return a->hs->bind_seq < b->hs->bind_seq;
	});
	return out;
}

struct device *find_device(const std::string &name)
{
	for (struct device *dev : dc().devices)
		if (dev->hs->name == name)
			return dev;
	return nullptr;
}

std::vector<struct device *> all_devices()
{
	return dc().devices;
}

void deferred_add(struct device *dev)
{
	struct hostsim_device *s = dev_state(dev);
	// Adding a device that is already deferred changes nothing, so the list never holds
	// duplicates.
	if (!s->deferred) {
		s->deferred = true;
		dc().deferred.push_back(dev);
	}
}

void device_trigger_deferred()
{
	trigger_deferred();
}

size_t devres_count(struct device *dev)
{
	return dev->hs ? dev->hs->devres.size() : 0;
}

void set_deferred_reason(const struct device *dev, const std::string &reason)
{
	// Allocates the record if needed, which is why the const is cast away.
	dev_state(const_cast<struct device *>(dev))->deferred_reason = reason;
}

}  // namespace hostsim::detail

namespace hostsim {

struct device *find_device(const std::string &name)
{
	return detail::find_device(name);
}

std::string driver_of(const struct device *dev)
{
	return dev && dev->driver ? dev->driver->name : "";
}

// One hook for one device, run once in device_release_driver after the consumers are unbound and
// before remove(); a second call replaces the first.
void during_unbind(struct device *dev, std::function<void()> fn)
{
	dc().unbind_hook_dev = dev;
	dc().unbind_hook = std::move(fn);
}

void unbind(struct device *dev)
{
	device_release_driver(dev);
	run();
}

int bind(struct device *dev)
{
	int ret = device_attach(dev);
	run();
	return ret;
}

// bus.c bind_store() through device_driver_attach(): one try, and a
// deferral comes back as -EAGAIN with nothing queued.
int bind_driver(struct device *dev)
{
	if (dev->driver)
		return -EBUSY;
	// Iterates a copy so that a probe that registers or unregisters drivers cannot disturb the
	// loop.
	std::vector<struct device_driver *> drivers = dc().drivers;
	for (struct device_driver *drv : drivers) {
		if (!match(dev, drv))
			continue;
		int ret = probe_device(dev, drv, false);
		run();
		// Only the first matching driver is tried, whatever its result.
		return ret == -EPROBE_DEFER ? -EAGAIN : ret;
	}
	return -ENODEV;
}

bool probe_deferred(const struct device *dev)
{
	return dev && dev->hs && dev->hs->deferred;
}

std::string deferred_reason(const struct device *dev)
{
	return dev && dev->hs ? dev->hs->deferred_reason : "";
}

size_t devres_count(struct device *dev)
{
	return detail::devres_count(dev);
}

// kernfs hands show() a zeroed page and store() a NUL-terminated copy. It
// checks the file's mode on open, for root too: reading needs a read bit
// and a show, writing a write bit and a store.
int read_attr(struct device *dev, const std::string &attr, std::string *out)
{
	umode_t mode = 0;
	struct device_attribute *da = find_attr(dev, attr, &mode);
	if (!da)
		return -ENOENT;
	if (!(mode & 0444) || !da->show)
		return -EACCES;
	// The page is zeroed before show() runs. A negative return leaves out untouched; a larger one
	// is capped at PAGE_SIZE bytes of the page.
	char *page = static_cast<char *>(aligned_alloc(PAGE_SIZE, PAGE_SIZE));
	memset(page, 0, PAGE_SIZE);
	ssize_t ret = da->show(dev, da, page);
	if (ret >= 0)
		*out = std::string(page, std::min<size_t>(ret, PAGE_SIZE));
	free(page);
	return ret < 0 ? (int)ret : 0;
}

int write_attr(struct device *dev, const std::string &attr, const std::string &value)
{
	umode_t mode = 0;
	struct device_attribute *da = find_attr(dev, attr, &mode);
	if (!da)
		return -ENOENT;
	if (!(mode & 0222) || !da->store)
		return -EACCES;
	// kernfs hands on at most a page, NUL-terminated; sysfs_kf_write()
	// answers an empty write with 0 without calling the store.
	size_t len = std::min<size_t>(value.size(), PAGE_SIZE);
	if (!len)
		return 0;
	// calloc of len + 1 leaves the NUL after the copied bytes.
	char *buf = static_cast<char *>(calloc(1, len + 1));
	memcpy(buf, value.data(), len);
	ssize_t ret = da->store(dev, da, buf, len);
	free(buf);
	run();
	// The store's return value, whether a byte count or an error, is passed back truncated to int.
	return (int)ret;
}

}  // namespace hostsim

extern "C" {

const char *dev_name(const struct device *dev)
{
	// Before device_add, init_name is the name; device_add moves it into the record and clears it.
	if (dev->init_name)
		return dev->init_name;
	return dev->hs ? dev->hs->name.c_str() : "";
}

const char *dev_driver_string(const struct device *dev)
{
	struct device_driver *drv = READ_ONCE(dev->driver);
	if (drv)
		return drv->name;
	if (dev->bus)
		return dev->bus->name;
	// With no driver and no bus, the kset set by device_set_kset names the device's class of
	// device.
	return dev->hs ? dev->hs->kset.c_str() : "";
}

int dev_set_name(struct device *dev, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	dev_state(dev)->name = vformat(fmt, ap);
	va_end(ap);
	return 0;
}

void device_initialize(struct device *dev)
{
	dev_state(dev)->refs = 1;
}

int device_add(struct device *dev)
{
	struct hostsim_device *s = dev_state(dev);
	// Taking init_name and clearing it makes the record's name the only source from here on.
	if (dev->init_name) {
		s->name = dev->init_name;
		dev->init_name = nullptr;
	}
	if (s->name.empty())
		return -EINVAL;
	if (dev->bus)
		s->kset = dev->bus->name;
	// For example, a second "foo" on the same bus fails with -EEXIST before anything is changed,
	// while "foo" on another bus is accepted.
	for (struct device *other : dc().devices) {
		if (other->hs->kset == s->kset && other->hs->name == s->name) {
			pr_warn("sysfs: cannot create duplicate filename '/%s/%s'\n", s->kset.c_str(),
				s->name.c_str());
			return -EEXIST;
		}
	}
	s->added = true;
	// The first device on a node is the one its firmware node names.
	if (dev->fwnode && !dev->fwnode->dev)
		dev->fwnode->dev = dev;
	check_modes(dev->groups);
	dc().devices.push_back(dev);
	pm_added(dev);
	// device_attach's result is ignored: a device whose probe fails or defers is still added, and
	// 0 is returned.
	if (dev->bus)
		device_attach(dev);
	return 0;
}

// The driver is released before the links are purged. The device's reference is not dropped here;
// device_unregister does that.
void device_del(struct device *dev)
{
	device_release_driver(dev);
	devlink_purge(dev);
	if (dev->fwnode && dev->fwnode->dev == dev)
		dev->fwnode->dev = nullptr;
	undefer(dev);
	auto &d = dc().devices;
	d.erase(std::remove(d.begin(), d.end(), dev), d.end());
	dev->hs->added = false;
}

int device_register(struct device *dev)
{
	device_initialize(dev);
	return device_add(dev);
}

void device_unregister(struct device *dev)
{
	device_del(dev);
	put_device(dev);
}

struct device *get_device(struct device *dev)
{
	if (dev)
		dev_state(dev)->refs++;
	return dev;
}

void put_device(struct device *dev)
{
	if (!dev)
		return;
	struct hostsim_device *s = dev_state(dev);
	// An extra put warns and changes nothing.
	if (WARN_ON(s->refs <= 0))
		return;
	if (--s->refs)
		return;
	// The name is copied because the record is deleted before the WARN that may need it.
	std::string name = s->name;
	rpm_forget(dev);
	dc().states.erase(s);
	delete s;
	dev->hs = nullptr;
	if (dev->release)
		dev->release(dev);
	else
		WARN(1, "Device '%s' does not have a release() function, it is broken and must be fixed.\n",
		     name.c_str());
}

bool device_is_bound(struct device *dev)
{
	return dev->driver != nullptr;
}

struct device *get_dev_from_fwnode(struct fwnode_handle *fwnode)
{
	// Gives the first device added on the node, with a reference, or null when there is none.
	return get_device(fwnode->dev);
}

// Tries the bus's drivers in registration order; 1 if one bound.
int device_attach(struct device *dev)
{
	// An already bound device returns 1 without probing. 0 covers both no matching driver and a
	// probe that failed or deferred, which is queued for a retry.
	if (dev->driver)
		return 1;
	std::vector<struct device_driver *> drivers = dc().drivers;
	for (struct device_driver *drv : drivers) {
		if (!match(dev, drv))
			continue;
		if (probe_device(dev, drv) == 0)
			return 1;
	}
	return 0;
}

// dd.c __device_release_driver(): attribute groups go before remove(),
// devres after it.
void device_release_driver(struct device *dev)
{
	struct device_driver *drv = dev->driver;
	if (!drv)
		return;
	// The device is resumed for the unbind; remove() runs after the put,
	// which leaves an autosuspending device active.
	pm_runtime_get_sync(dev);
	devlink_unbind_consumers(dev);
	// The driver can change while consumers are unbound, for instance when a nested release
	// already unbound this device; then only the runtime PM get is undone.
	if (dev->driver != drv) {
		pm_runtime_put(dev);
		return;
	}
	if (dc().unbind_hook && dc().unbind_hook_dev == dev) {
		std::function<void()> fn = std::move(dc().unbind_hook);
		dc().unbind_hook = nullptr;
		fn();
	}
	// Driver attributes are hidden before remove(), so no show or store can reach a driver that is
	// going away.
	dev->hs->groups_added = false;
	pm_runtime_put_sync(dev);
	if (dev->bus && dev->bus->remove)
		dev->bus->remove(dev);
	else if (drv->remove)
		drv->remove(dev);
	devres_release_all(dev);
	dev->driver = nullptr;
	dev_set_drvdata(dev, nullptr);
	rpm_reinit(dev);
	// A zero sequence marks the device as no longer part of the bind order.
	dev->hs->bind_seq = 0;
	devlink_unbound(dev);
}

// The bus's devices in the order they were added, after `start`; the one
// found comes with a reference.
struct device *bus_find_device(const struct bus_type *bus, struct device *start,
			       const void *data, device_match_t match)
{
	// The parameter named match shadows this file's match(), so the caller's test is what runs
	// here; the loop walks a copy of the list.
	std::vector<struct device *> devices = dc().devices;
	auto it = devices.begin();
	if (start)
		it = std::find(devices.begin(), devices.end(), start) + 1;
	for (; it < devices.end(); ++it)
		if ((*it)->bus == bus && match(*it, data))
			return get_device(*it);
	return nullptr;
}

int device_match_of_node(struct device *dev, const void *np)
{
	return dev->of_node == np;
}

// The same name on the same bus is refused with -EBUSY. Then every unbound matching device is
// probed in the order it was added; probe results are not reported, and 0 is returned.
int driver_register(struct device_driver *drv)
{
	for (struct device_driver *other : dc().drivers) {
		if (other->bus == drv->bus && !strcmp(other->name, drv->name)) {
			pr_err("Error: Driver '%s' is already registered, aborting...\n", drv->name);
			return -EBUSY;
		}
	}
	dc().drivers.push_back(drv);
	std::vector<struct device *> devices = dc().devices;
	for (struct device *dev : devices)
		if (!dev->driver && match(dev, drv))
			probe_device(dev, drv);
	return 0;
}

void driver_unregister(struct device_driver *drv)
{
	// Newest binding first, looked up afresh each time: unbinding one
	// device may free others (its children).
	for (;;) {
		std::vector<struct device *> bound = bound_devices();
		auto it = std::find_if(bound.rbegin(), bound.rend(),
				       [drv](struct device *dev) { return dev->driver == drv; });
		if (it == bound.rend())
			break;
		device_release_driver(*it);
	}
	auto &d = dc().drivers;
	// Devices are all unbound before the driver leaves the list.
	d.erase(std::remove(d.begin(), d.end(), drv), d.end());
}

// ---- devres ----

int __devm_add_action(struct device *dev, void (*action)(void *), void *data, const char *name)
{
	// On a simulated allocation failure nothing is recorded and the action is not run.
	if (alloc_should_fail())
		return -ENOMEM;
	dev_state(dev)->devres.push_back({hostsim_device::Devres::ACTION, action, data, name});
	return 0;
}

void *devm_kmalloc(struct device *dev, size_t size, gfp_t gfp)
{
	void *p = kmalloc(size, gfp);
	// Every entry made here is labelled "devm_kzalloc", whatever the caller was.
	if (p)
		dev_state(dev)->devres.push_back({hostsim_device::Devres::MEMORY, nullptr, p, "devm_kzalloc"});
	return p;
}

static bool take_entry(struct device *dev, hostsim_device::Devres::Kind kind,
		       void (*action)(void *), const void *data, hostsim_device::Devres *out)
{
	auto &v = dev_state(dev)->devres;
	// Searches newest first and removes only the first match; std::next(it).base() turns the
	// reverse iterator into the matching element's forward iterator.
	for (auto it = v.rbegin(); it != v.rend(); ++it) {
		if (it->kind == kind && it->action == action && it->data == data) {
			*out = *it;
			v.erase(std::next(it).base());
			return true;
		}
	}
	return false;
}

void devm_kfree(struct device *dev, const void *p)
{
	hostsim_device::Devres e;
	// A pointer not taken from devm_kmalloc warns and is not freed.
	if (WARN_ON(!take_entry(dev, hostsim_device::Devres::MEMORY, nullptr, p, &e)))
		return;
	kfree(p);
}

char *devm_kstrdup(struct device *dev, const char *s, gfp_t gfp)
{
	if (!s)
		return nullptr;
	char *p = static_cast<char *>(devm_kmalloc(dev, strlen(s) + 1, gfp));
	if (p)
		strcpy(p, s);
	return p;
}

char *devm_kasprintf(struct device *dev, gfp_t gfp, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string s = vformat(fmt, ap);
	va_end(ap);
	return devm_kstrdup(dev, s.c_str(), gfp);
}

void devm_remove_action(struct device *dev, void (*action)(void *), void *data)
{
	hostsim_device::Devres e;
	// Drops the entry without running the action; devm_release_action runs it once the entry is
	// gone.
	WARN_ON(!take_entry(dev, hostsim_device::Devres::ACTION, action, data, &e));
}

void devm_release_action(struct device *dev, void (*action)(void *), void *data)
{
	hostsim_device::Devres e;
	if (!WARN_ON(!take_entry(dev, hostsim_device::Devres::ACTION, action, data, &e)))
		action(data);
}

void *devres_open_group(struct device *dev, void *id, gfp_t gfp)
{
	(void)gfp;
	if (alloc_should_fail())
		return nullptr;
	// A null id gets a fresh one (1, 2, ...), which is returned for the close and release calls.
	if (!id)
		id = reinterpret_cast<void *>(++dc().group_ids);
	dev_state(dev)->devres.push_back({hostsim_device::Devres::GROUP_OPEN, nullptr, id, "group"});
	return id;
}

void devres_close_group(struct device *dev, void *id)
{
	// The marker is pushed even when no group with this id was opened.
	dev_state(dev)->devres.push_back({hostsim_device::Devres::GROUP_CLOSE, nullptr, id, "group"});
}

// Releases what was added between the group's open and close markers (to
// the end if it is still open), newest first.
int devres_release_group(struct device *dev, void *id)
{
	auto &v = dev_state(dev)->devres;
	auto open = std::find_if(v.begin(), v.end(), [id](const auto &e) {
		return e.kind == hostsim_device::Devres::GROUP_OPEN && e.data == id;
	});
	if (WARN_ON(open == v.end()))
		return 0;
	auto close = std::find_if(open, v.end(), [id](const auto &e) {
		return e.kind == hostsim_device::Devres::GROUP_CLOSE && e.data == id;
	});
	// Markers of groups nested inside are copied too, so they count towards the returned number.
	// For example, [A, open g, B, C, close g, D] releases C then B, leaves [A, D] and returns 2.
	std::vector<hostsim_device::Devres> entries(open + 1, close);
	// A group that was never closed is released to the end of the list.
	auto end = close == v.end() ? close : close + 1;
	v.erase(open, end);
	int n = (int)entries.size();
	release_entries(dev, std::move(entries));
	return n;
}

int devres_release_all(struct device *dev)
{
	auto &v = dev_state(dev)->devres;
	int n = 0;
	// Pops one entry at a time, so entries that a release action adds are released in this same
	// loop; markers count towards the returned total.
	while (!v.empty()) {
		hostsim_device::Devres e = v.back();
		v.pop_back();
		release_entries(dev, {e});
		n++;
	}
	return n;
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"device", Phase::DEVICE_MODEL, reset_devices, nullptr});

}  // namespace hostsim::detail
