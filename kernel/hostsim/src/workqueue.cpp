// SPDX-License-Identifier: GPL-2.0-only
// Work queues: one ordered list of queued items across all queues. Each item
// runs on a context of its own, so it can wait for a mutex or sleep; an item
// never runs twice at once. The pending/disable rules follow
// kernel/workqueue.c.
#include <algorithm>
#include <list>
#include <string>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/kernel.h"
#include "linux/workqueue.h"
}

struct workqueue_struct {
	const char *name;
	bool freezable;
};

using namespace hostsim::detail;

namespace {

enum : unsigned int {
	PENDING = 1,
	QUEUED = 2,
	RUNNING = 4,
};

workqueue_struct wq_percpu{"events", false};
workqueue_struct wq_legacy{"events", false};
workqueue_struct wq_highpri{"events_highpri", false};
workqueue_struct wq_long{"events_long", false};
workqueue_struct wq_unbound{"events_unbound", false};
workqueue_struct wq_dfl{"events_dfl", false};
workqueue_struct wq_freezable{"events_freezable", true};
workqueue_struct wq_power_efficient{"events_power_efficient", false};
workqueue_struct wq_freezable_pe{"events_freezable_pwr_efficient", true};

struct Queues {
	std::list<struct work_struct *> queued;
	bool frozen = false;
};

Queues &q()
{
	static Queues s;
	return s;
}

// Puts the item at the tail of the one shared list and records its queue. It sets QUEUED but never
// PENDING, so each caller must already have set PENDING.
void insert(struct workqueue_struct *wq, struct work_struct *work)
{
	work->hs_wq = wq;
	work->hs_flags |= QUEUED;
	q().queued.push_back(work);
}

void unqueue(struct work_struct *work)
{
	q().queued.remove(work);
	work->hs_flags &= ~QUEUED;
}

// Timer callback for delayed items. It moves the item onto the queue stored in dwork->wq. PENDING
// stays set from when the timer was armed.
void delayed_work_timer_fn(struct timer_list *t)
{
	struct delayed_work *dwork = container_of(t, struct delayed_work, timer);
	insert(dwork->wq, &dwork->work);
}

// Takes the item off its timer or queue. Returns true if it was pending;
// either way the caller now owns PENDING.
bool grab(struct work_struct *work, struct delayed_work *dwork)
{
	if (dwork && timer_delete(&dwork->timer))
		return true;
	if (work->hs_flags & QUEUED) {
		unqueue(work);
		return true;
	}
	// The item is idle or running here. Setting PENDING blocks queue_work_on until the caller
	// either clears PENDING or queues the item itself.
	bool was = work->hs_flags & PENDING;
	work->hs_flags |= PENDING;
	return was;
}

bool warn_if_self(struct work_struct *work, const char *what)
{
	// WARN yields its condition. A true result therefore tells the caller to skip waiting, since
	// the item would wait on its own context.
	return WARN(running_here(work), "%s on the running work item itself would deadlock", what);
}

// PENDING is cleared before func runs, so func may queue its own item again. RUNNING stays set
// until func returns, which is what wait_running and run_one_work check.
void run_now(struct work_struct *work)
{
	work->hs_flags &= ~(PENDING | QUEUED);
	work->hs_flags |= RUNNING;
	run_item(format("%p", (void *)work->func), work, [work] {
		work->func(work);
		work->hs_flags &= ~RUNNING;
	});
}

// Waits for an instance running on another context.
void wait_running(struct work_struct *work)
{
	if (work->hs_flags & RUNNING)
		wait_item(work);
}

// A disable raises a counter, so disables nest and each needs its own enable_work. A cancel or
// disable called from inside the running item still takes it off its timer or queue but does not
// wait.
bool cancel(struct work_struct *work, struct delayed_work *dwork, bool sync, bool disable)
{
	bool self = false;
	if (sync) {
		might_sleep();
		self = warn_if_self(work, disable ? "disable_work_sync" : "cancel_work_sync");
	}
	bool was = grab(work, dwork);
	// After grab the caller holds PENDING. Dropping it leaves the item idle so it can be queued
	// again unless it was disabled. RUNNING is left alone.
	work->hs_flags &= ~PENDING;
	if (disable)
		work->hs_disable++;
	if (sync && !self)
		wait_running(work);
	return was;
}

}  // namespace

namespace hostsim::detail {

static void reset_workqueues()
{
	// Replaces the list and the frozen flag. The flags inside items that were on the list are not
	// touched.
	q() = Queues();
}

// Picks the first item in queue order that can run now. Items on freezable queues are skipped
// while frozen, and so is an item already running. With [A running, B], B runs and A stays queued,
// so an item never runs twice at once.
bool run_one_work()
{
	auto &l = q().queued;
	auto it = std::find_if(l.begin(), l.end(), [](struct work_struct *w) {
		return !(q().frozen && w->hs_wq->freezable) && !(w->hs_flags & RUNNING);
	});
	if (it == l.end())
		return false;
	struct work_struct *work = *it;
	l.erase(it);
	run_now(work);
	return true;
}

size_t pending_work()
{
	// Counts every armed timer, not only delayed-work timers.
	return q().queued.size() + armed_timers();
}

void set_frozen(bool frozen)
{
	q().frozen = frozen;
}

bool memory_drop_pending(const void *p, size_t size, std::string *what)
{
	// The range is half-open. With p=0x1000 and size=0x40, addresses 0x1000 through 0x103f match.
	auto inside = [p, size](const void *x) {
		return (const char *)x >= (const char *)p && (const char *)x < (const char *)p + size;
	};
	bool queued = false;
	for (auto it = q().queued.begin(); it != q().queued.end();) {
		if (inside(*it)) {
			it = q().queued.erase(it);
			queued = true;
		} else {
			++it;
		}
	}
	// Timers in the range are dropped in both branches. Queued work is the one that gets reported
	// when both are present.
	if (queued) {
		*what = "queued work";
		timers_drop(p, size);
		return true;
	}
	if (timers_drop(p, size)) {
		*what = "an armed timer";
		return true;
	}
	return false;
}

}  // namespace hostsim::detail

namespace hostsim {

size_t pending_work()
{
	return detail::pending_work();
}

size_t pending_work_on(const struct workqueue_struct *wq)
{
	// Matches queued items by the queue they were inserted on. wq_percpu and wq_legacy share a
	// name but are counted apart.
	size_t n = std::count_if(q().queued.begin(), q().queued.end(),
				 [wq](struct work_struct *w) { return w->hs_wq == wq; });
	for (struct timer_list *t : detail::armed_timer_list()) {
		// Only timers owned by delayed items can be mapped back to a queue.
		if (t->function != delayed_work_timer_fn)
			continue;
		n += container_of(t, struct delayed_work, timer)->wq == wq;
	}
	return n;
}

}  // namespace hostsim

extern "C" {

struct workqueue_struct *system_percpu_wq = &wq_percpu;
struct workqueue_struct *system_wq = &wq_legacy;
struct workqueue_struct *system_highpri_wq = &wq_highpri;
struct workqueue_struct *system_long_wq = &wq_long;
struct workqueue_struct *system_unbound_wq = &wq_unbound;
struct workqueue_struct *system_dfl_wq = &wq_dfl;
struct workqueue_struct *system_freezable_wq = &wq_freezable;
struct workqueue_struct *system_power_efficient_wq = &wq_power_efficient;
struct workqueue_struct *system_freezable_power_efficient_wq = &wq_freezable_pe;

void __init_work(struct work_struct *work, work_func_t func)
{
	work->func = func;
	work->hs_flags = 0;
	work->hs_disable = 0;
	work->hs_wq = NULL;
	work->hs_seq = 0;
}

void __init_delayed_work(struct delayed_work *dwork, work_func_t func)
{
	__init_work(&dwork->work, func);
	// queue_delayed checks this callback before arming the timer.
	timer_setup(&dwork->timer, delayed_work_timer_fn, TIMER_IRQSAFE);
	dwork->wq = NULL;
	dwork->cpu = 0;
}

bool queue_work_on(int cpu, struct workqueue_struct *wq, struct work_struct *work)
{
	(void)cpu;
	if (WARN_ON_ONCE(!work->func))
		return false;
	// A disabled item, or one already on a timer or queue, is not queued again and yields false.
	if (work->hs_disable || (work->hs_flags & PENDING))
		return false;
	work->hs_flags |= PENDING;
	insert(wq, work);
	return true;
}

static void queue_delayed(struct workqueue_struct *wq, struct delayed_work *dwork,
			  unsigned long delay)
{
	WARN_ON_ONCE(dwork->timer.function != delayed_work_timer_fn);
	dwork->wq = wq;
	// With a delay of zero the item goes straight onto the queue and the timer is left unarmed.
	if (!delay) {
		insert(wq, &dwork->work);
		return;
	}
	mod_timer(&dwork->timer, jiffies + delay);
}

bool queue_delayed_work_on(int cpu, struct workqueue_struct *wq, struct delayed_work *dwork,
			   unsigned long delay)
{
	dwork->cpu = cpu;
	struct work_struct *work = &dwork->work;
	if (work->hs_disable || (work->hs_flags & PENDING))
		return false;
	work->hs_flags |= PENDING;
	queue_delayed(wq, dwork, delay);
	return true;
}

// Re-arms a pending item, queues an idle one; true if it was pending.
bool mod_delayed_work_on(int cpu, struct workqueue_struct *wq, struct delayed_work *dwork,
			 unsigned long delay)
{
	dwork->cpu = cpu;
	// grab takes the item off its timer or queue and keeps PENDING. The item is then re-armed with
	// the new delay, or PENDING is dropped if it is disabled.
	bool was = grab(&dwork->work, dwork);
	if (dwork->work.hs_disable) {
		dwork->work.hs_flags &= ~PENDING;
		return was;
	}
	queue_delayed(wq, dwork, delay);
	return was;
}

bool cancel_work(struct work_struct *work)
{
	return cancel(work, NULL, false, false);
}

bool cancel_work_sync(struct work_struct *work)
{
	return cancel(work, NULL, true, false);
}

bool cancel_delayed_work(struct delayed_work *dwork)
{
	return cancel(&dwork->work, dwork, false, false);
}

bool cancel_delayed_work_sync(struct delayed_work *dwork)
{
	return cancel(&dwork->work, dwork, true, false);
}

bool disable_work(struct work_struct *work)
{
	return cancel(work, NULL, false, true);
}

bool disable_work_sync(struct work_struct *work)
{
	return cancel(work, NULL, true, true);
}

bool disable_delayed_work(struct delayed_work *dwork)
{
	return cancel(&dwork->work, dwork, false, true);
}

bool disable_delayed_work_sync(struct delayed_work *dwork)
{
	return cancel(&dwork->work, dwork, true, true);
}

bool enable_work(struct work_struct *work)
{
	// Enabling an item that is not disabled warns and reports true. After two disables, the first
	// enable returns false and the second returns true.
	if (WARN_ON_ONCE(!work->hs_disable))
		return true;
	return --work->hs_disable == 0;
}

bool enable_delayed_work(struct delayed_work *dwork)
{
	return enable_work(&dwork->work);
}

// Waits for the running instance and the queued one (which runs at once).
// Idle: false.
bool flush_work(struct work_struct *work)
{
	might_sleep();
	if (warn_if_self(work, "flush_work"))
		return false;
	// Busy is sampled before waiting, since the wait may clear RUNNING.
	bool busy = work->hs_flags & (RUNNING | QUEUED);
	wait_running(work);
	// The queued instance is taken out of order and run at once, then waited on, so flush does not
	// depend on the rest of the list.
	if (work->hs_flags & QUEUED) {
		unqueue(work);
		run_now(work);
		wait_running(work);
	}
	return busy;
}

bool flush_delayed_work(struct delayed_work *dwork)
{
	// A deleted timer means the item was pending. Moving it onto its queue lets flush_work run it
	// now instead of at expiry.
	if (timer_delete(&dwork->timer))
		insert(dwork->wq, &dwork->work);
	return flush_work(&dwork->work);
}

bool work_busy_pending(const struct work_struct *work)
{
	return work->hs_flags & PENDING;
}

}  // extern "C"

namespace hostsim::detail {

// Registers the reset above together with a check that reports work items and armed timers still
// left over.
const Registration registration({"workqueue", Phase::CORE, reset_workqueues,
	[](std::vector<std::string> &problems) {
		if (size_t n = pending_work())
			problems.push_back(format("%zu work items or timers still pending", n));
	}});

}  // namespace hostsim::detail
