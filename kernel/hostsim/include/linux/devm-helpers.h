/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_DEVM_HELPERS_H
#define _HOSTSIM_LINUX_DEVM_HELPERS_H

#include "linux/device.h"
#include "linux/workqueue.h"

/* Release callback: turns the opaque pointer back into the delayed work and cancels it, waiting
   for a running instance to end. */
static inline void devm_delayed_work_drop(void *res)
{
	cancel_delayed_work_sync((struct delayed_work *)res);
}

/* Note: a plain devm_add_action; a failed add leaves the item idle. */
static inline int devm_delayed_work_autocancel(struct device *dev, struct delayed_work *w,
					       work_func_t worker)
{
	/* Initialising before registering means the cancel that runs at release acts on a set-up item. */
	INIT_DELAYED_WORK(w, worker);
	return devm_add_action(dev, devm_delayed_work_drop, w);
}

static inline void devm_work_drop(void *res)
{
	/* Same release pattern as the delayed variant, for plain work. */
	cancel_work_sync((struct work_struct *)res);
}

static inline int devm_work_autocancel(struct device *dev, struct work_struct *w,
				       work_func_t worker)
{
	/* Initialisation comes first for the same reason as in the delayed variant; the add's status
	   is returned unchanged. */
	INIT_WORK(w, worker);
	return devm_add_action(dev, devm_work_drop, w);
}

#endif
