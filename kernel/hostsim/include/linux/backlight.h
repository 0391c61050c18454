/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: the backlight class. Devices in the class "backlight" with the
 * sysfs brightness file; update_status always runs under update_lock.
 */
#ifndef _HOSTSIM_LINUX_BACKLIGHT_H
#define _HOSTSIM_LINUX_BACKLIGHT_H

#include "linux/device.h"
#include "linux/errno.h"
#include "linux/mutex.h"
#include "linux/types.h"

/* Reasons a brightness change happened. */
enum backlight_update_reason {
	BACKLIGHT_UPDATE_HOTKEY,
	BACKLIGHT_UPDATE_SYSFS,
};

/* Numbering starts at 1, so a zero type matches no enumerator. BACKLIGHT_TYPE_MAX counts one past
   the last real type. */
enum backlight_type {
	BACKLIGHT_RAW = 1,
	BACKLIGHT_PLATFORM,
	BACKLIGHT_FIRMWARE,
	BACKLIGHT_TYPE_MAX,
};

enum backlight_scale {
	BACKLIGHT_SCALE_UNKNOWN = 0,
	BACKLIGHT_SCALE_LINEAR,
	BACKLIGHT_SCALE_NON_LINEAR,
};

/* ON is 0, so backlight_is_blank treats any other value, including REDUCED (1), as blank. */
#define BACKLIGHT_POWER_ON		(0)
#define BACKLIGHT_POWER_OFF		(4)
#define BACKLIGHT_POWER_REDUCED		(1)

/* SUSPENDED and FBBLANK are bits of props.state that backlight_is_blank tests. SUSPENDRESUME has
   the same value as SUSPENDED, so the two can only be told apart by the field they are used in. */
#define BL_CORE_SUSPENDED	(1 << 0)
#define BL_CORE_FBBLANK		(1 << 1)
#define BL_CORE_SUSPENDRESUME	(1 << 0)

struct backlight_device;

struct backlight_ops {
	unsigned int options;
	int (*update_status)(struct backlight_device *bd);
	int (*get_brightness)(struct backlight_device *bd);
	bool (*controls_device)(struct backlight_device *bd, struct device *display_dev);
};

struct backlight_properties {
	int brightness;
	int max_brightness;
	int power;
	enum backlight_type type;
	unsigned int state;
	enum backlight_scale scale;
};

/* update_lock serializes calls to ops->update_status through backlight_update_status. The embedded
   dev holds the data that bl_get_data returns. */
struct backlight_device {
	struct backlight_properties props;
	struct mutex update_lock;
	struct mutex ops_lock;
	const struct backlight_ops *ops;
	struct device dev;
	int use_count;
};

#ifdef __cplusplus
extern "C" {
#endif
struct backlight_device *backlight_device_register(const char *name, struct device *dev,
						   void *devdata,
						   const struct backlight_ops *ops,
						   const struct backlight_properties *props);
struct backlight_device *devm_backlight_device_register(struct device *dev, const char *name,
							struct device *parent, void *devdata,
							const struct backlight_ops *ops,
							const struct backlight_properties *props);
void backlight_device_unregister(struct backlight_device *bd);
int backlight_device_set_brightness(struct backlight_device *bd, unsigned long brightness);
#ifdef __cplusplus
}
#endif

/* Returns -ENOENT when there is no ops table or no update_status. Otherwise it returns the
   driver's own result. The lock is held for the whole driver call. */
static inline int backlight_update_status(struct backlight_device *bd)
{
	int ret = -ENOENT;

	mutex_lock(&bd->update_lock);
	if (bd->ops && bd->ops->update_status)
		ret = bd->ops->update_status(bd);
	mutex_unlock(&bd->update_lock);

	return ret;
}

/* A NULL device returns 0, so an optional backlight needs no check at the call site. props is
   written before update_lock is taken; only the driver call runs under the lock. */
static inline int backlight_enable(struct backlight_device *bd)
{
	if (!bd)
		return 0;

	bd->props.power = BACKLIGHT_POWER_ON;
	bd->props.state &= ~BL_CORE_FBBLANK;

	return backlight_update_status(bd);
}

/* The mirror of backlight_enable: power goes to OFF and FBBLANK is set before the driver is
   called. NULL again returns 0. */
static inline int backlight_disable(struct backlight_device *bd)
{
	if (!bd)
		return 0;

	bd->props.power = BACKLIGHT_POWER_OFF;
	bd->props.state |= BL_CORE_FBBLANK;

	return backlight_update_status(bd);
}

/* Blank if power is anything but ON, or if either state bit is set. For example, power ON with
   BL_CORE_SUSPENDED set still counts as blank. */
static inline bool backlight_is_blank(const struct backlight_device *bd)
{
	return bd->props.power != BACKLIGHT_POWER_ON ||
	       bd->props.state & (BL_CORE_SUSPENDED | BL_CORE_FBBLANK);
}

/* Returns the embedded device's driver_data. */
static inline void *bl_get_data(struct backlight_device *bl_dev)
{
	return dev_get_drvdata(&bl_dev->dev);
}

#define to_backlight_device(obj) container_of(obj, struct backlight_device, dev)

#endif
