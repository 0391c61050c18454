// SPDX-License-Identifier: GPL-2.0-only
// Runtime power management as drivers/base/power/runtime.c runs it: usage
// counts, the disable depth, the error latched by a failed callback, idle
// and suspend requests on the freezable PM queue, and the autosuspend
// hrtimer. Parents, children, suppliers and PM QoS are not modelled.
#include <map>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/device.h"
#include "linux/kernel.h"
#include "linux/pm.h"
#include "linux/pm_runtime.h"
#include "linux/workqueue.h"
}

using namespace hostsim::detail;

namespace {

// Request kinds a queued work item carries. The order matters: rpm_idle lets any pending request
// above REQ_IDLE (suspend, autosuspend or resume) outrank an idle notification.
enum { REQ_NONE, REQ_IDLE, REQ_SUSPEND, REQ_AUTOSUSPEND, REQ_RESUME };

using Rpm = hostsim_device::Rpm;

// One request work item per device that ever queued one.
struct Works {
	// by_dev lets queue_request reuse a device's single work item. by_work lets rpm_work_fn, which
	// only receives the work pointer, find the device again. Entries are inserted in pairs, and
	// rpm_forget erases both together.
	std::map<struct device *, struct work_struct *> by_dev;
	std::map<struct work_struct *, struct device *> by_work;
};

// The function-local static exists from first use. reset_runtime_pm deletes the work items and
// then replaces the whole object.
Works &works()
{
	static Works w;
	return w;
}

Rpm &rpm(struct device *dev)
{
	return dev_state(dev)->rpm;
}

// History gets an entry only on a real change, so setting the same status twice records it once.
// runtime_pm() later drops the SUSPENDING and RESUMING entries.
void set_status(struct device *dev, int status)
{
	Rpm &r = rpm(dev);
	if (r.status != status)
		r.history.emplace_back(hostsim::now_ns(), status);
	r.status = status;
}

// Callbacks come from the bound driver's dev_pm_ops. An unbound device yields null, which
// rpm_callback turns into -ENOSYS.
const struct dev_pm_ops *ops_of(struct device *dev)
{
	return dev->driver ? dev->driver->pm : nullptr;
}

int rpm_resume(struct device *dev, int flags);
int rpm_suspend(struct device *dev, int flags);
void rpm_work_fn(struct work_struct *work);

// Only the latest request survives: r.request is overwritten even while one is pending, and no
// second queue_work happens. For example, an idle followed by a suspend before the work runs
// leaves one work item carrying REQ_SUSPEND. The item is allocated on first use and reused
// afterwards.
void queue_request(struct device *dev, int req)
{
	Rpm &r = rpm(dev);
	r.request = req;
	if (r.request_pending)
		return;
	r.request_pending = true;
	struct work_struct *&w = works().by_dev[dev];
	if (!w) {
		w = new work_struct();
		INIT_WORK(w, rpm_work_fn);
		works().by_work[w] = dev;
	}
	queue_work(system_freezable_wq, w);
}

// A timer_expires of 0 means no timer is armed. The Rpm itself serves as the timer key for
// hrtimer_arm and hrtimer_cancel.
void deactivate_timer(struct device *dev)
{
	Rpm &r = rpm(dev);
	if (r.timer_expires) {
		hrtimer_cancel(&r);
		r.timer_expires = 0;
	}
}

// Unlike rpm_barrier, this leaves request_pending set and the work queued. When the work runs it
// finds REQ_NONE, which matches no case in rpm_work_fn.
void cancel_pending(struct device *dev)
{
	deactivate_timer(dev);
	rpm(dev).request = REQ_NONE;
}

// Cancels the timer and a queued request, as __pm_runtime_barrier() does.
void rpm_barrier(struct device *dev)
{
	Rpm &r = rpm(dev);
	deactivate_timer(dev);
	// cancel_work_sync also waits for a running item, so no queued request can act once
	// request_pending is cleared.
	if (r.request_pending) {
		r.request = REQ_NONE;
		auto it = works().by_dev.find(dev);
		if (it != works().by_dev.end())
			cancel_work_sync(it->second);
		r.request_pending = false;
	}
}

// Shared precondition of idle and suspend. The order of checks picks the errno: a latched error
// (-EINVAL) wins over disabled (-EACCES), and then a non-zero usage count or a pending resume
// gives -EAGAIN. It returns 1 for an already suspended device, which callers treat as nothing to
// do, and 0 when suspend may proceed.
int check_suspend_allowed(struct device *dev)
{
	Rpm &r = rpm(dev);
	if (r.runtime_error)
		return -EINVAL;
	if (r.disable_depth > 0)
		return -EACCES;
	if (r.usage)
		return -EAGAIN;
	if (r.request_pending && r.request == REQ_RESUME)
		return -EAGAIN;
	if (r.status == RPM_SUSPENDED)
		return 1;
	return 0;
}

// Returns an absolute deadline in ns, or 0 when autosuspend is off, the delay is negative, or the
// deadline has passed. For example, with last_busy 5000000 and a delay of 2 ms, expires is
// 7000000. At now 6000000 that value is returned; at 7000000 it returns 0 (strict >), so suspend
// goes ahead at once.
uint64_t autosuspend_expiration(struct device *dev)
{
	Rpm &r = rpm(dev);
	if (!r.use_autosuspend || r.autosuspend_delay < 0)
		return 0;
	uint64_t expires = r.last_busy + (uint64_t)r.autosuspend_delay * 1000000;
	return expires > hostsim::now_ns() ? expires : 0;
}

// -EACCES from a callback means "disabled": the core turns it into -EAGAIN.
int rpm_callback(int (*cb)(struct device *), struct device *dev)
{
	// A missing callback yields -ENOSYS, which is latched below like any other hard error.
	if (!cb)
		return -ENOSYS;
	int ret = cb(dev);
	if (ret == -EACCES)
		ret = -EAGAIN;
	// -EAGAIN and -EBUSY count as transient and latch nothing. Any other value, success included,
	// is stored, so a failure blocks later suspends and resumes until __pm_runtime_set_status
	// clears it.
	if (ret != -EAGAIN && ret != -EBUSY)
		rpm(dev).runtime_error = ret;
	return ret;
}

void timer_fn(struct device *dev);

// timer_expires is recorded before arming so that timer_fn can compare it with the clock. The
// lambda holds the device pointer, and rpm_forget cancels the timer when the device goes away.
void arm_timer(struct device *dev, uint64_t expires)
{
	Rpm &r = rpm(dev);
	r.timer_expires = expires;
	hrtimer_arm(&r, expires, [dev] { timer_fn(dev); });
}

// Negative errors pass straight through. With RPM_GET_PUT, an already suspended device returns 1
// untouched; without it, any status other than ACTIVE gives -EAGAIN. A pending suspend,
// autosuspend or resume outranks idle, and a call made from inside the driver's runtime_idle gets
// -EINPROGRESS.
int rpm_idle(struct device *dev, int flags)
{
	Rpm &r = rpm(dev);
	int ret = check_suspend_allowed(dev);
	if (ret < 0)
		;
	else if ((flags & RPM_GET_PUT) && ret == 1)
		;
	else if (r.status != RPM_ACTIVE)
		ret = -EAGAIN;
	else if (r.request_pending && r.request > REQ_IDLE)
		ret = -EAGAIN;
	else if (r.idle_notification)
		ret = -EINPROGRESS;
	if (ret)
		return ret;

	r.request = REQ_NONE;
	const struct dev_pm_ops *ops = ops_of(dev);
	// With no runtime_idle, or when it returns 0, the device goes to suspend with RPM_AUTO so the
	// autosuspend delay applies. The async path only queues REQ_IDLE; the work later calls back
	// here with RPM_NOWAIT and runs the callback directly.
	if (ops && ops->runtime_idle) {
		if (flags & RPM_ASYNC) {
			queue_request(dev, REQ_IDLE);
			return 0;
		}
		r.idle_notification = true;
		ret = ops->runtime_idle(dev);
		r.idle_notification = false;
		if (ret)
			return ret;
	}
	return rpm_suspend(dev, flags | RPM_AUTO);
}

int rpm_suspend(struct device *dev, int flags)
{
	Rpm &r = rpm(dev);
	// The loop repeats the checks only after a transient autosuspend failure. The next pass then
	// usually finds the deadline ahead, arms the timer and returns 0.
	for (;;) {
		int ret = check_suspend_allowed(dev);
		if (ret)
			return ret;

		// While SUSPENDING, the delay is not consulted. A deadline still ahead defers the suspend
		// to the timer. timer_autosuspends makes timer_fn retry with RPM_AUTO and makes rpm_resume
		// leave the timer running.
		if ((flags & RPM_AUTO) && r.status != RPM_SUSPENDING) {
			uint64_t expires = autosuspend_expiration(dev);
			if (expires) {
				r.request = REQ_NONE;
				// A timer due no later than this one is left to run.
				if (!(r.timer_expires && r.timer_expires <= expires))
					arm_timer(dev, expires);
				r.timer_autosuspends = true;
				return 0;
			}
		}

		// Drops the timer and any queued request before committing, so nothing stale acts after
		// the device is suspended.
		cancel_pending(dev);

		if (flags & RPM_ASYNC) {
			queue_request(dev, (flags & RPM_AUTO) ? REQ_AUTOSUSPEND : REQ_SUSPEND);
			return 0;
		}

		set_status(dev, RPM_SUSPENDING);
		const struct dev_pm_ops *ops = ops_of(dev);
		// On failure the status returns to ACTIVE. The error is latched unless it is -EAGAIN or
		// -EBUSY.
		ret = rpm_callback(ops ? ops->runtime_suspend : nullptr, dev);
		if (!ret) {
			set_status(dev, RPM_SUSPENDED);
			deactivate_timer(dev);
			return 0;
		}
		set_status(dev, RPM_ACTIVE);
		// A transient failure of an autosuspend tries again later.
		if (!r.runtime_error && (flags & RPM_AUTO) && autosuspend_expiration(dev))
			continue;
		cancel_pending(dev);
		return ret;
	}
}

// While disabled, this returns 1 if the device was active both now and at the latest disable
// (last_status is set by __pm_runtime_disable), 0 with RPM_TRANSPARENT, and -EACCES otherwise. A
// latched error gives -EINVAL in every case.
int rpm_resume(struct device *dev, int flags)
{
	Rpm &r = rpm(dev);
	int ret = 0;
	if (r.runtime_error) {
		ret = -EINVAL;
	} else if (r.disable_depth > 0) {
		if (r.status == RPM_ACTIVE && r.last_status == RPM_ACTIVE)
			ret = 1;
		else if (flags & RPM_TRANSPARENT)
			return 0;
		else
			ret = -EACCES;
	}
	if (ret)
		return ret;

	// A running autosuspend timer is left alone: it will find the device busy.
	r.request = REQ_NONE;
	if (!r.timer_autosuspends)
		deactivate_timer(dev);

	// An already active device returns 1, which __pm_runtime_resume passes back to its caller.
	if (r.status == RPM_ACTIVE)
		return 1;

	if (flags & RPM_ASYNC) {
		queue_request(dev, REQ_RESUME);
		return 0;
	}

	// A failed callback puts the status back to SUSPENDED and drops the timer and requests.
	// Success stamps last_busy, so an autosuspend delay counts from this resume.
	set_status(dev, RPM_RESUMING);
	const struct dev_pm_ops *ops = ops_of(dev);
	ret = rpm_callback(ops ? ops->runtime_resume : nullptr, dev);
	if (ret) {
		set_status(dev, RPM_SUSPENDED);
		cancel_pending(dev);
	} else {
		set_status(dev, RPM_ACTIVE);
		r.last_busy = hostsim::now_ns();
	}
	// After a non-failing resume, an async idle is queued so that an unheld device can go back
	// down. If usage is non-zero, the idle check refuses it.
	if (ret >= 0)
		rpm_idle(dev, RPM_ASYNC);
	return ret;
}

// A zero timer_expires means the timer was cancelled, so nothing happens. A firing before the
// recorded deadline re-arms for that deadline. rpm_suspend with RPM_AUTO recomputes the deadline
// from last_busy, so a device marked busy since arming gets a new timer instead of suspending.
void timer_fn(struct device *dev)
{
	Rpm &r = rpm(dev);
	uint64_t expires = r.timer_expires;
	if (expires > 0 && expires <= hostsim::now_ns()) {
		r.timer_expires = 0;
		rpm_suspend(dev, r.timer_autosuspends ? (RPM_ASYNC | RPM_AUTO) : RPM_ASYNC);
	} else if (expires > 0) {
		arm_timer(dev, expires);
	}
}

// The request is cleared before it is acted on, so a request made meanwhile queues the work again.
// The work returns early if rpm_barrier already cleared request_pending. Each request runs with
// RPM_NOWAIT, that is synchronously in this work context.
void rpm_work_fn(struct work_struct *work)
{
	struct device *dev = works().by_work.at(work);
	Rpm &r = rpm(dev);
	if (!r.request_pending)
		return;
	int req = r.request;
	r.request = REQ_NONE;
	r.request_pending = false;
	switch (req) {
	case REQ_IDLE:
		rpm_idle(dev, RPM_NOWAIT);
		break;
	case REQ_SUSPEND:
		rpm_suspend(dev, RPM_NOWAIT);
		break;
	case REQ_AUTOSUSPEND:
		rpm_suspend(dev, RPM_NOWAIT | RPM_AUTO);
		break;
	case REQ_RESUME:
		rpm_resume(dev, RPM_NOWAIT);
		break;
	}
}

// The count never goes below zero: the kernel warns and refuses.
int drop_usage(struct device *dev)
{
	// Returns the new count: 0 means the last reference is gone and callers go on to idle or
	// suspend, a positive value means the device is still held, and -EINVAL means an underflow.
	Rpm &r = rpm(dev);
	if (r.usage > 0)
		return --r.usage;
	dev_warn(dev, "Runtime PM usage count underflow!\n");
	return -EINVAL;
}

void update_autosuspend(struct device *dev, int old_delay, bool old_use)
{
	Rpm &r = rpm(dev);
	// A negative delay with autosuspend in use forbids runtime suspend. Entering that state takes
	// a usage reference and resumes; leaving it drops the reference. For example, changing the
	// delay from -1 to 100 with autosuspend in use decrements usage and then tries idle.
	if (r.use_autosuspend && r.autosuspend_delay < 0) {
		if (!old_use || old_delay >= 0) {
			r.usage++;
			rpm_resume(dev, 0);
		}
	} else {
		if (old_use && old_delay < 0)
			r.usage--;
		// This may suspend at once, before autosuspend is in use.
		rpm_idle(dev, RPM_AUTO);
	}
}

}  // namespace

namespace hostsim::detail {

// What the driver core does after an unbind or a failed probe.
void rpm_reinit(struct device *dev)
{
	Rpm &r = rpm(dev);
	// pm_runtime_set_suspended needs runtime PM disabled, so an enabled device is left as it is.
	// Clearing needs_force_resume keeps a stale force-suspend from making force_resume call the
	// next driver.
	if (!r.disable_depth)
		return;
	if (r.status == RPM_ACTIVE)
		pm_runtime_set_suspended(dev);
	r.needs_force_resume = false;
}

// The device goes away: nothing of its may run later.
void rpm_forget(struct device *dev)
{
	// Without hostsim state there is no Rpm to reach. The work is cancelled before it is deleted
	// so it cannot run from freed memory.
	if (!dev->hs)
		return;
	hrtimer_cancel(&dev->hs->rpm);
	auto it = works().by_dev.find(dev);
	if (it == works().by_dev.end())
		return;
	cancel_work_sync(it->second);
	works().by_work.erase(it->second);
	delete it->second;
	works().by_dev.erase(it);
}

// Only work items are freed here; timers are left untouched.
static void reset_runtime_pm()
{
	for (auto &[dev, w] : works().by_dev)
		delete w;
	works() = Works();
}

}  // namespace hostsim::detail

namespace hostsim {

RuntimePm runtime_pm(struct device *dev)
{
	const Rpm &r = dev_state(dev)->rpm;
	RuntimePm out;
	out.enabled = r.disable_depth == 0;
	out.disable_depth = r.disable_depth;
	out.active = r.status == RPM_ACTIVE;
	out.usage = r.usage;
	out.error = r.runtime_error;
	out.autosuspend = r.use_autosuspend;
	out.delay_ms = r.autosuspend_delay;
	out.timer_ns = r.timer_expires;
	// Only stable states are reported, each one as (time, active).
	for (const auto &[t, s] : r.history)
		if (s == RPM_ACTIVE || s == RPM_SUSPENDED)
			out.history.emplace_back(t, s == RPM_ACTIVE);
	return out;
}

}  // namespace hostsim

extern "C" {

int __pm_runtime_idle(struct device *dev, int rpmflags)
{
	// The usage count drops first, and only a drop to zero goes on. A count still above zero
	// returns 0, and an underflow returns -EINVAL.
	if (rpmflags & RPM_GET_PUT) {
		int ret = drop_usage(dev);
		if (ret < 0)
			return ret;
		if (ret > 0)
			return 0;
	}
	if (!(rpmflags & RPM_ASYNC))
		might_sleep();
	return rpm_idle(dev, rpmflags);
}

int __pm_runtime_suspend(struct device *dev, int rpmflags)
{
	if (rpmflags & RPM_GET_PUT) {
		int ret = drop_usage(dev);
		if (ret < 0)
			return ret;
		if (ret > 0)
			return 0;
	}
	if (!(rpmflags & RPM_ASYNC))
		might_sleep();
	return rpm_suspend(dev, rpmflags);
}

int __pm_runtime_resume(struct device *dev, int rpmflags)
{
	// might_sleep is asserted only when a synchronous resume may call the driver. Usage is raised
	// before resuming, so the reference is kept even when the resume fails.
	if (!(rpmflags & RPM_ASYNC) && rpm(dev).status != RPM_ACTIVE)
		might_sleep();
	if (rpmflags & RPM_GET_PUT)
		rpm(dev).usage++;
	return rpm_resume(dev, rpmflags);
}

// Returns -EINVAL while disabled, and 0 without a reference when not ACTIVE or (for get_if_in_use)
// when usage is 0. Otherwise it raises usage and returns 1.
static int get_conditional(struct device *dev, bool ign_usage_count)
{
	Rpm &r = rpm(dev);
	if (r.disable_depth > 0)
		return -EINVAL;
	if (r.status != RPM_ACTIVE)
		return 0;
	if (ign_usage_count || r.usage) {
		r.usage++;
		return 1;
	}
	return 0;
}

int pm_runtime_get_if_active(struct device *dev)
{
	return get_conditional(dev, true);
}

int pm_runtime_get_if_in_use(struct device *dev)
{
	return get_conditional(dev, false);
}

// Only while disabled, or while a callback error is latched; clears it.
int __pm_runtime_set_status(struct device *dev, unsigned int status)
{
	Rpm &r = rpm(dev);
	if (status != RPM_ACTIVE && status != RPM_SUSPENDED)
		return -EINVAL;
	if (!r.runtime_error && !r.disable_depth)
		return -EAGAIN;
	// The change is made under a temporary extra disable, which pm_runtime_enable then drops
	// again. A depth of 2 stays 2; a depth of 0 (error latched) returns to 0.
	r.disable_depth++;
	set_status(dev, status);
	r.runtime_error = 0;
	pm_runtime_enable(dev);
	return 0;
}

void pm_runtime_enable(struct device *dev)
{
	Rpm &r = rpm(dev);
	if (!r.disable_depth) {
		dev_warn(dev, "Unbalanced %s!\n", __func__);
		return;
	}
	// last_status is reset only when the last disable is undone, so rpm_resume only trusts the
	// status recorded at the latest disable.
	if (--r.disable_depth > 0)
		return;
	r.last_status = RPM_INVALID;
}

void __pm_runtime_disable(struct device *dev, bool check_resume)
{
	Rpm &r = rpm(dev);
	if (r.disable_depth > 0) {
		r.disable_depth++;
		return;
	}
	// Only the first disable can carry out a pending resume. The usage reference held around it
	// keeps the idle that rpm_resume queues from suspending the device. The barrier then drops the
	// timer and requests, and the status is recorded.
	if (check_resume && r.request_pending && r.request == REQ_RESUME) {
		r.usage++;
		rpm_resume(dev, 0);
		r.usage--;
	}
	if (!r.disable_depth++) {
		rpm_barrier(dev);
		r.last_status = r.status;
	}
}

void pm_runtime_set_autosuspend_delay(struct device *dev, int delay)
{
	Rpm &r = rpm(dev);
	// The old values are captured so update_autosuspend can tell whether the negative-delay state
	// was entered or left.
	int old_delay = r.autosuspend_delay;
	bool old_use = r.use_autosuspend;
	r.autosuspend_delay = delay;
	update_autosuspend(dev, old_delay, old_use);
}

void __pm_runtime_use_autosuspend(struct device *dev, bool use)
{
	Rpm &r = rpm(dev);
	int old_delay = r.autosuspend_delay;
	bool old_use = r.use_autosuspend;
	r.use_autosuspend = use;
	update_autosuspend(dev, old_delay, old_use);
}

void pm_runtime_get_noresume(struct device *dev)
{
	rpm(dev).usage++;
}

// Unlike drop_usage, a zero count is ignored silently and no idle check follows.
void pm_runtime_put_noidle(struct device *dev)
{
	Rpm &r = rpm(dev);
	if (r.usage > 0)
		r.usage--;
}

void pm_runtime_mark_last_busy(struct device *dev)
{
	rpm(dev).last_busy = hostsim::now_ns();
}

bool pm_runtime_status_suspended(struct device *dev)
{
	return rpm(dev).status == RPM_SUSPENDED;
}

bool pm_runtime_suspended(struct device *dev)
{
	return rpm(dev).status == RPM_SUSPENDED && !rpm(dev).disable_depth;
}

bool pm_runtime_active(struct device *dev)
{
	// A disabled device counts as active whatever its status; pm_runtime_suspended above needs it
	// enabled.
	return rpm(dev).status == RPM_ACTIVE || rpm(dev).disable_depth;
}

bool pm_runtime_enabled(struct device *dev)
{
	return !rpm(dev).disable_depth;
}

void pm_runtime_barrier(struct device *dev)
{
	Rpm &r = rpm(dev);
	// The temporary reference keeps the resume and barrier from leading to a suspend. put_noidle
	// then drops it without an idle check.
	r.usage++;
	if (r.request_pending && r.request == REQ_RESUME)
		rpm_resume(dev, 0);
	rpm_barrier(dev);
	pm_runtime_put_noidle(dev);
}

// System sleep: the device powers off unless something more than the PM
// core's own reference holds it; then resume powers it on again.
int pm_runtime_force_suspend(struct device *dev)
{
	Rpm &r = rpm(dev);
	// Disabling first stops runtime transitions. On a callback failure the device is re-enabled
	// and the error returned. With usage 1 or less the device is marked suspended; with usage 2
	// the status stays ACTIVE and needs_force_resume tells force_resume to call runtime_resume.
	pm_runtime_disable(dev);
	if (pm_runtime_status_suspended(dev) || r.needs_force_resume)
		return 0;
	const struct dev_pm_ops *ops = ops_of(dev);
	int ret = ops && ops->runtime_suspend ? ops->runtime_suspend(dev) : 0;
	if (ret) {
		pm_runtime_enable(dev);
		return ret;
	}
	if (r.usage <= 1)
		pm_runtime_set_suspended(dev);
	else
		r.needs_force_resume = true;
	return 0;
}

int pm_runtime_force_resume(struct device *dev)
{
	Rpm &r = rpm(dev);
	int ret = 0;
	// A failed resume marks the device suspended, which is allowed because it is still disabled.
	// The enable that always follows balances the disable from force_suspend.
	if (r.needs_force_resume) {
		const struct dev_pm_ops *ops = ops_of(dev);
		ret = ops && ops->runtime_resume ? ops->runtime_resume(dev) : 0;
		if (ret)
			pm_runtime_set_suspended(dev);
		else
			pm_runtime_mark_last_busy(dev);
	}
	r.needs_force_resume = false;
	pm_runtime_enable(dev);
	return ret;
}

static void devm_pm_runtime_disable_action(void *dev)
{
	struct device *d = static_cast<struct device *>(dev);
	pm_runtime_dont_use_autosuspend(d);
	pm_runtime_disable(d);
}

// If registering the action fails, devm_add_action_or_reset runs it at once, which disables
// runtime PM again.
int devm_pm_runtime_enable(struct device *dev)
{
	pm_runtime_enable(dev);
	return devm_add_action_or_reset(dev, devm_pm_runtime_disable_action, dev);
}

}  // extern "C"

namespace hostsim::detail {

// Only a reset hook is registered; no leftover check is made at the end.
const Registration registration({"runtime_pm", Phase::DEVICE_MODEL, reset_runtime_pm, nullptr});

}  // namespace hostsim::detail
