/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: runtime power management, the state machine of
 * drivers/base/power/runtime.c with its autosuspend timer.
 */
#ifndef _HOSTSIM_LINUX_PM_RUNTIME_H
#define _HOSTSIM_LINUX_PM_RUNTIME_H

#include "linux/device.h"
#include "linux/pm.h"

/* Flags for the __pm_runtime_* calls: RPM_ASYNC queues the work instead of doing it, RPM_GET_PUT
   also changes the usage count, and RPM_AUTO honours the autosuspend delay. */
#define RPM_ASYNC		0x01
#define RPM_NOWAIT		0x02
#define RPM_GET_PUT		0x04
#define RPM_AUTO		0x08
#define RPM_TRANSPARENT		0x10

#ifdef __cplusplus
extern "C" {
#endif
int __pm_runtime_idle(struct device *dev, int rpmflags);
int __pm_runtime_suspend(struct device *dev, int rpmflags);
int __pm_runtime_resume(struct device *dev, int rpmflags);
int pm_runtime_get_if_active(struct device *dev);
int pm_runtime_get_if_in_use(struct device *dev);
int __pm_runtime_set_status(struct device *dev, unsigned int status);
void pm_runtime_enable(struct device *dev);
void __pm_runtime_disable(struct device *dev, bool check_resume);
void pm_runtime_set_autosuspend_delay(struct device *dev, int delay);
void __pm_runtime_use_autosuspend(struct device *dev, bool use);
void pm_runtime_get_noresume(struct device *dev);
void pm_runtime_put_noidle(struct device *dev);
void pm_runtime_mark_last_busy(struct device *dev);
bool pm_runtime_status_suspended(struct device *dev);
bool pm_runtime_suspended(struct device *dev);
bool pm_runtime_active(struct device *dev);
bool pm_runtime_enabled(struct device *dev);
void pm_runtime_barrier(struct device *dev);
int pm_runtime_force_suspend(struct device *dev);
int pm_runtime_force_resume(struct device *dev);
int devm_pm_runtime_enable(struct device *dev);
#ifdef __cplusplus
}
#endif

/* RPM_INVALID is the only negative value; the four real states run from ACTIVE at 0 to SUSPENDING
   at 3. */
enum rpm_status {
	RPM_INVALID = -1,
	RPM_ACTIVE = 0,
	RPM_RESUMING,
	RPM_SUSPENDED,
	RPM_SUSPENDING,
};

#define _DEFINE_DEV_PM_OPS(name, suspend_fn, resume_fn,			\
			   runtime_suspend_fn, runtime_resume_fn, idle_fn) \
const struct dev_pm_ops name = {					\
	SYSTEM_SLEEP_PM_OPS(suspend_fn, resume_fn)			\
	RUNTIME_PM_OPS(runtime_suspend_fn, runtime_resume_fn, idle_fn)	\
}

/* System sleep goes through pm_runtime_force_suspend and pm_runtime_force_resume, so the given
   runtime callbacks also serve system suspend. */
#define DEFINE_RUNTIME_DEV_PM_OPS(name, suspend_fn, resume_fn, idle_fn)	\
	_DEFINE_DEV_PM_OPS(name, pm_runtime_force_suspend,		\
			   pm_runtime_force_resume, suspend_fn,		\
			   resume_fn, idle_fn)

/* The wrappers below differ only in which call and flags they use. For example, pm_runtime_put is
   __pm_runtime_idle with RPM_GET_PUT | RPM_ASYNC, which drops a usage reference and queues an idle
   check. */
static inline int pm_runtime_idle(struct device *dev)
{
	return __pm_runtime_idle(dev, 0);
}

static inline int pm_request_idle(struct device *dev)
{
	return __pm_runtime_idle(dev, RPM_ASYNC);
}

static inline int pm_runtime_resume(struct device *dev)
{
	return __pm_runtime_resume(dev, 0);
}

/* The usage reference is taken even when the resume fails, so every call needs a matching put. */
static inline int pm_runtime_get_sync(struct device *dev)
{
	return __pm_runtime_resume(dev, RPM_GET_PUT);
}

/* On failure the reference taken by the resume is dropped with put_noidle, so a caller that gets a
   negative value owes no put. Any non-negative result is reported as 0. */
static inline int pm_runtime_resume_and_get(struct device *dev)
{
	int ret = __pm_runtime_resume(dev, RPM_GET_PUT);

	if (ret < 0) {
		pm_runtime_put_noidle(dev);
		return ret;
	}
	return 0;
}

static inline int pm_runtime_put(struct device *dev)
{
	return __pm_runtime_idle(dev, RPM_GET_PUT | RPM_ASYNC);
}

static inline int pm_runtime_put_sync(struct device *dev)
{
	return __pm_runtime_idle(dev, RPM_GET_PUT);
}

/* Requests a suspend rather than an idle check; with RPM_AUTO the suspend waits for the
   autosuspend delay. */
static inline int __pm_runtime_put_autosuspend(struct device *dev)
{
	return __pm_runtime_suspend(dev, RPM_GET_PUT | RPM_ASYNC | RPM_AUTO);
}

static inline int pm_runtime_put_autosuspend(struct device *dev)
{
	/* Marks the device busy first, so the delay counts from this put. */
	pm_runtime_mark_last_busy(dev);
	return __pm_runtime_put_autosuspend(dev);
}

/* Only records the status and runs no callbacks; this is how the core learns the device's state
   before runtime PM is enabled. */
static inline int pm_runtime_set_active(struct device *dev)
{
	return __pm_runtime_set_status(dev, RPM_ACTIVE);
}

static inline int pm_runtime_set_suspended(struct device *dev)
{
	return __pm_runtime_set_status(dev, RPM_SUSPENDED);
}

static inline void pm_runtime_disable(struct device *dev)
{
	/* Passes check_resume as true, so a pending resume request is carried out before disabling. */
	__pm_runtime_disable(dev, true);
}

static inline void pm_runtime_use_autosuspend(struct device *dev)
{
	__pm_runtime_use_autosuspend(dev, true);
}

static inline void pm_runtime_dont_use_autosuspend(struct device *dev)
{
	__pm_runtime_use_autosuspend(dev, false);
}

#endif
