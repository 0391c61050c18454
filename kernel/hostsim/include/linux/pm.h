/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_PM_H
#define _HOSTSIM_LINUX_PM_H

#include "linux/types.h"

struct device;

/* A callback left NULL is simply absent; the macros below fill in groups of fields with designated
   initializers. */
struct dev_pm_ops {
	int (*prepare)(struct device *dev);
	void (*complete)(struct device *dev);
	int (*suspend)(struct device *dev);
	int (*resume)(struct device *dev);
	int (*freeze)(struct device *dev);
	int (*thaw)(struct device *dev);
	int (*poweroff)(struct device *dev);
	int (*restore)(struct device *dev);
	int (*suspend_late)(struct device *dev);
	int (*resume_early)(struct device *dev);
	int (*suspend_noirq)(struct device *dev);
	int (*resume_noirq)(struct device *dev);
	int (*runtime_suspend)(struct device *dev);
	int (*runtime_resume)(struct device *dev);
	int (*runtime_idle)(struct device *dev);
};

/* Reuses the suspend function for freeze and poweroff and the resume function for thaw and
   restore, so hibernation phases run the same code as system sleep. The trailing comma lets
   further initializers follow. */
#define SYSTEM_SLEEP_PM_OPS(suspend_fn, resume_fn)			\
	.suspend = (suspend_fn), .resume = (resume_fn),			\
	.freeze = (suspend_fn), .thaw = (resume_fn),			\
	.poweroff = (suspend_fn), .restore = (resume_fn),

#define RUNTIME_PM_OPS(suspend_fn, resume_fn, idle_fn)			\
	.runtime_suspend = (suspend_fn), .runtime_resume = (resume_fn),	\
	.runtime_idle = (idle_fn),

#define DEFINE_SIMPLE_DEV_PM_OPS(name, suspend_fn, resume_fn)		\
const struct dev_pm_ops name = {					\
	SYSTEM_SLEEP_PM_OPS(suspend_fn, resume_fn)			\
}

/* Both pass the pointer through unchanged, so the callbacks are always referenced and kept. */
#define pm_ptr(_ptr)		(_ptr)
#define pm_sleep_ptr(_ptr)	(_ptr)

#endif
