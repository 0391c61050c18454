// SPDX-License-Identifier: GPL-2.0-only
// The backlight class of drivers/video/backlight/backlight.c: registration
// (no update at registration), the sysfs files brightness, max_brightness,
// actual_brightness and bl_power under ops_lock, and unregistration, after
// which updates find no operations.
#include <algorithm>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/backlight.h"
#include "linux/kernel.h"
#include "linux/kstrtox.h"
#include "linux/slab.h"
#include "linux/sprintf.h"
#include "linux/sysfs.h"
}

using namespace hostsim::detail;

namespace {

// Holds the devices between a successful backlight_device_register() and
// backlight_device_unregister(), in registration order. hostsim::backlight() searches this list by
// name, and the leftover check counts it.
std::vector<struct backlight_device *> &registered()
{
	static std::vector<struct backlight_device *> v;
	return v;
}

struct backlight_device *bd_of(struct device *dev)
{
	return to_backlight_device(dev);
}

ssize_t brightness_show(struct device *dev, struct device_attribute *, char *buf)
{
	return sysfs_emit(buf, "%d\n", bd_of(dev)->props.brightness);
}

// kstrtoul() uses base 0, so "0x10" and "010" are read as hex and octal. A parse error is returned
// as it is. Otherwise backlight_device_set_brightness() decides the result, and count on success
// means the whole write was taken.
ssize_t brightness_store(struct device *dev, struct device_attribute *, const char *buf,
			 size_t count)
{
	unsigned long brightness;
	int rc = kstrtoul(buf, 0, &brightness);
	if (rc)
		return rc;
	rc = backlight_device_set_brightness(bd_of(dev), brightness);
	return rc ? rc : (ssize_t)count;
}

ssize_t max_brightness_show(struct device *dev, struct device_attribute *, char *buf)
{
	return sysfs_emit(buf, "%d\n", bd_of(dev)->props.max_brightness);
}

// Runs under ops_lock, so it cannot race with unregistration clearing ops. With a get_brightness
// hook, that hook's value (or its negative error) is used; without one, the stored brightness is
// used. After unregistration the read gives -ENXIO.
ssize_t actual_brightness_show(struct device *dev, struct device_attribute *, char *buf)
{
	struct backlight_device *bd = bd_of(dev);
	int rc = -ENXIO;
	mutex_lock(&bd->ops_lock);
	if (bd->ops && bd->ops->get_brightness)
		rc = bd->ops->get_brightness(bd);
	else if (bd->ops)
		rc = bd->props.brightness;
	mutex_unlock(&bd->ops_lock);
	return rc < 0 ? rc : sysfs_emit(buf, "%d\n", rc);
}

ssize_t bl_power_show(struct device *dev, struct device_attribute *, char *buf)
{
	return sysfs_emit(buf, "%d\n", bd_of(dev)->props.power);
}

// The new power is stored before backlight_update_status() so the driver sees it, and the old
// value is put back if the update fails. Example: power 0, write "4", update returns -EIO, so
// power is 0 again and -EIO is returned. Writing the current value returns count without calling
// the driver.
ssize_t bl_power_store(struct device *dev, struct device_attribute *, const char *buf,
		       size_t count)
{
	struct backlight_device *bd = bd_of(dev);
	unsigned long power;
	int rc = kstrtoul(buf, 0, &power);
	if (rc)
		return rc;
	rc = -ENXIO;
	mutex_lock(&bd->ops_lock);
	if (bd->ops) {
		if (bd->props.power != (int)power) {
			int old = bd->props.power;
			bd->props.power = (int)power;
			rc = backlight_update_status(bd);
			if (rc)
				bd->props.power = old;
			else
				rc = (int)count;
		} else {
			rc = (int)count;
		}
	}
	mutex_unlock(&bd->ops_lock);
	return rc;
}

// Builds one attribute from a name, mode and callbacks, leaving every other field zero; a null
// store goes with the read-only 0444 files.
struct device_attribute attr(const char *name, umode_t mode,
			     ssize_t (*show)(struct device *, struct device_attribute *, char *),
			     ssize_t (*store)(struct device *, struct device_attribute *,
					      const char *, size_t))
{
	struct device_attribute a = {};
	a.attr.name = name;
	a.attr.mode = mode;
	a.show = show;
	a.store = store;
	return a;
}

struct device_attribute bl_attrs[] = {
	attr("brightness", 0644, brightness_show, brightness_store),
	attr("max_brightness", 0444, max_brightness_show, nullptr),
	attr("actual_brightness", 0444, actual_brightness_show, nullptr),
	attr("bl_power", 0644, bl_power_show, bl_power_store),
};
// Points into bl_attrs in the same order and ends with nullptr, as sysfs walks the list up to the
// terminator.
struct attribute *bl_attr_list[] = {&bl_attrs[0].attr, &bl_attrs[1].attr, &bl_attrs[2].attr,
				    &bl_attrs[3].attr, nullptr};
struct attribute_group bl_group = {nullptr, nullptr, bl_attr_list};
const struct attribute_group *bl_groups[] = {&bl_group, nullptr};

// The device is embedded in the backlight_device, so the last put_device() frees the whole object.
// This happens after a failed device_add() and after device_unregister().
void bl_release(struct device *dev)
{
	kfree(bd_of(dev));
}

void devm_unregister(void *bd)
{
	backlight_device_unregister(static_cast<struct backlight_device *>(bd));
}

}  // namespace

namespace hostsim::detail {

// Only forgets the registered devices; it frees none of them.
static void reset_backlight()
{
	registered().clear();
}

static size_t backlights_registered()
{
	return registered().size();
}

}  // namespace hostsim::detail

namespace hostsim {

// Returns the embedded device of the first registered backlight with that name, or nullptr once it
// is unregistered.
struct device *backlight(const std::string &name)
{
	for (struct backlight_device *bd : registered())
		if (name == dev_name(&bd->dev))
			return &bd->dev;
	return nullptr;
}

}  // namespace hostsim

extern "C" {

// A type of zero or less, or BACKLIGHT_TYPE_MAX or more, triggers a WARN and falls back to
// BACKLIGHT_RAW. ops is set only after device_add() succeeds, so sysfs writes before that get
// -ENXIO. On failure, put_device() frees bd through bl_release().
struct backlight_device *backlight_device_register(const char *name, struct device *parent,
						   void *devdata,
						   const struct backlight_ops *ops,
						   const struct backlight_properties *props)
{
	auto *bd = static_cast<struct backlight_device *>(kzalloc(sizeof(struct backlight_device), GFP_KERNEL));
	if (!bd)
		return (struct backlight_device *)ERR_PTR(-ENOMEM);
	mutex_init(&bd->update_lock);
	mutex_init(&bd->ops_lock);
	bd->dev.parent = parent;
	bd->dev.groups = bl_groups;
	bd->dev.release = bl_release;
	device_initialize(&bd->dev);
	device_set_kset(&bd->dev, "backlight");
	dev_set_name(&bd->dev, "%s", name);
	dev_set_drvdata(&bd->dev, devdata);
	if (props) {
		bd->props = *props;
		if (WARN(props->type <= 0 || props->type >= BACKLIGHT_TYPE_MAX,
			 "%s: invalid backlight type", name))
			bd->props.type = BACKLIGHT_RAW;
	} else {
		bd->props.type = BACKLIGHT_RAW;
	}
	int rc = device_add(&bd->dev);
	if (rc) {
		put_device(&bd->dev);
		return (struct backlight_device *)ERR_PTR(rc);
	}
	bd->ops = ops;
	registered().push_back(bd);
	return bd;
}

// devm_add_action() does not undo anything on failure, so the device is unregistered here before
// the error is returned.
struct backlight_device *devm_backlight_device_register(struct device *dev, const char *name,
							struct device *parent, void *devdata,
							const struct backlight_ops *ops,
							const struct backlight_properties *props)
{
	struct backlight_device *bd =
		backlight_device_register(name, parent, devdata, ops, props);
	if (IS_ERR(bd))
		return bd;
	int rc = devm_add_action(dev, devm_unregister, bd);
	if (rc) {
		backlight_device_unregister(bd);
		return (struct backlight_device *)ERR_PTR(rc);
	}
	return bd;
}

// The device leaves the list first. Clearing ops under ops_lock makes a running sysfs handler
// either finish with the old ops or see NULL. device_unregister() may drop the last reference and
// free bd, so nothing may touch bd afterwards.
void backlight_device_unregister(struct backlight_device *bd)
{
	if (!bd)
		return;
	auto &v = registered();
	v.erase(std::remove(v.begin(), v.end(), bd), v.end());
	mutex_lock(&bd->ops_lock);
	bd->ops = NULL;
	mutex_unlock(&bd->ops_lock);
	device_unregister(&bd->dev);
}

// A value above max_brightness is refused with -EINVAL and leaves props alone. For example, with
// max 255, 300 is refused, while 200 is stored and then pushed to the driver. A failed update
// keeps the new brightness in props.
int backlight_device_set_brightness(struct backlight_device *bd, unsigned long brightness)
{
	int rc = -ENXIO;
	mutex_lock(&bd->ops_lock);
	if (bd->ops) {
		if (brightness > (unsigned long)bd->props.max_brightness) {
			rc = -EINVAL;
		} else {
			bd->props.brightness = (int)brightness;
			rc = backlight_update_status(bd);
		}
	}
	mutex_unlock(&bd->ops_lock);
	return rc;
}

}  // extern "C"

namespace hostsim::detail {

// The leftover check at the end of a test reports how many backlights are still registered.
const Registration registration({"backlight", Phase::BOARD, reset_backlight,
	[](std::vector<std::string> &problems) {
		if (size_t n = backlights_registered())
			problems.push_back(format("%zu backlight devices still registered", n));
	}});

}  // namespace hostsim::detail
