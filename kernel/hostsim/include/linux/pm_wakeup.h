/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_PM_WAKEUP_H
#define _HOSTSIM_LINUX_PM_WAKEUP_H

#include "linux/device/devres.h"
#include "linux/types.h"

struct device;

#ifdef __cplusplus
extern "C" {
#endif
void device_set_wakeup_capable(struct device *dev, bool capable);
int device_wakeup_enable(struct device *dev);
void device_wakeup_disable(struct device *dev);
bool device_can_wakeup(struct device *dev);
bool device_may_wakeup(struct device *dev);
void pm_wakeup_event(struct device *dev, unsigned int msec);
void pm_stay_awake(struct device *dev);
void pm_relax(struct device *dev);
#ifdef __cplusplus
}
#endif

/* Enabling marks the device capable before turning wakeup on, and disabling runs in the reverse
   order, turning wakeup off before clearing the capability. */
static inline int device_init_wakeup(struct device *dev, bool enable)
{
	if (enable) {
		device_set_wakeup_capable(dev, true);
		return device_wakeup_enable(dev);
	}
	device_wakeup_disable(dev);
	device_set_wakeup_capable(dev, false);
	return 0;
}

/* Takes void * so it can serve as a devm action; it always disables wakeup. */
static inline void device_disable_wakeup(void *dev)
{
	device_init_wakeup((struct device *)dev, false);
}

/* The enable's own error is ignored; only the undo's failure counts. */
static inline int devm_device_init_wakeup(struct device *dev)
{
	device_init_wakeup(dev, true);
	/* If registering the action fails, the _or_reset variant runs device_disable_wakeup at once,
	   so wakeup is not left on. */
	return devm_add_action_or_reset(dev, device_disable_wakeup, dev);
}

#endif
