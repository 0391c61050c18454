// SPDX-License-Identifier: GPL-2.0-only
// The virtual clock, timers, sleeps and the run loop that drives the
// simulated kernel: due timers, then interrupts, then queued work.
//
// A sleep lets the rest of the kernel run: timers, interrupts and work that
// fall due before it ends run meanwhile, on their own contexts (sched.cpp).
//
// Timers fire on the tick of their wheel bucket as kernel/time/timer.c
// computes it: never early, later by up to the granularity of the level
// their timeout falls in (4 ms below 256 ms, 32 ms below 2 s, 256 ms below
// 16 s, 2 s below 2 min, ...). msleep() is such a timer; usleep_range()
// lasts its minimum (a high-resolution timer without slack). A sleep can
// last longer when what runs meanwhile sleeps longer; udelay() and ndelay()
// spin, so they only move the clock.
//
// Idealised: the wheel's clock is always the current tick (the kernel's
// may be one ahead right after it ran the timers of a tick).
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/delay.h"
#include "linux/jiffies.h"
#include "linux/kernel.h"
#include "linux/ktime.h"
#include "linux/timer.h"
}

extern "C" {
volatile unsigned long jiffies = INITIAL_JIFFIES;
}

namespace hostsim::detail {

namespace {

constexpr uint64_t NS_PER_TICK = NSEC_PER_SEC / HZ;
// A run that does this much without settling is a livelock in the driver.
constexpr unsigned long RUN_LIMIT = 1000000;

using Key = std::pair<uint64_t, unsigned long long>;	// tick, arm order

struct Clock {
	uint64_t now = 0;
	unsigned long long seq = 0;
	std::map<Key, struct timer_list *> timers;
	std::unordered_map<struct timer_list *, Key> keys;
	// High-resolution timers: expiry in ns, then arm order.
	std::map<Key, std::pair<const void *, std::function<void()>>> hr;
	std::unordered_map<const void *, Key> hr_keys;
};

Clock &clk()
{
	static Clock c;
	return c;
}

// The clock only moves forward: an item that slept past the end of its
// caller's sleep has already taken it further.
void set_now(uint64_t ns)
{
	if (ns < clk().now)
		return;
	clk().now = ns;
	::jiffies = INITIAL_JIFFIES + ns / NS_PER_TICK;
}

// calc_wheel_index(): the level by how far away the expiry is, then the
// expiry rounded up to the next bucket of that level.
constexpr unsigned int LVL_CLK_SHIFT = 3;
constexpr unsigned int LVL_BITS = 6;
constexpr unsigned int LVL_DEPTH = 9;	// HZ > 100

constexpr unsigned long lvl_start(unsigned int n)
{
	return ((1UL << LVL_BITS) - 1) << ((n - 1) * LVL_CLK_SHIFT);
}

unsigned long wheel_expiry(unsigned long expires, unsigned long clk)
{
	unsigned long delta = expires - clk;
	if ((long)delta < 0)
		return clk;
	unsigned int lvl = 0;
	while (lvl < LVL_DEPTH - 1 && delta >= lvl_start(lvl + 1))
		lvl++;
	if (lvl == LVL_DEPTH - 1 && delta >= lvl_start(LVL_DEPTH)) {
		unsigned long max = lvl_start(LVL_DEPTH) - (1UL << ((LVL_DEPTH - 1) * LVL_CLK_SHIFT));
		expires = clk + max;
	}
	unsigned int shift = lvl * LVL_CLK_SHIFT;
	return ((expires >> shift) + 1) << shift;
}

void arm(struct timer_list *t, unsigned long expires)
{
	Clock &c = clk();
	if (t->hs_pending) {
		c.timers.erase(c.keys[t]);
		c.keys.erase(t);
	}
	unsigned long fire = wheel_expiry(expires, ::jiffies);
	uint64_t tick = current_tick() + (fire - ::jiffies);
	Key k{tick, ++c.seq};
	t->expires = expires;
	t->hs_pending = true;
	t->hs_seq = k.second;
	c.timers[k] = t;
	c.keys[t] = k;
}

bool disarm(struct timer_list *t)
{
	Clock &c = clk();
	if (!t->hs_pending)
		return false;
	c.timers.erase(c.keys[t]);
	c.keys.erase(t);
	t->hs_pending = false;
	return true;
}

}  // namespace

static void reset_time()
{
	clk() = Clock();
	set_now(0);
}

uint64_t now_ns()
{
	return clk().now;
}

uint64_t current_tick()
{
	return clk().now / NS_PER_TICK;
}

// The next wheel tick or high-resolution expiry, in ns.
bool next_event(uint64_t *ns)
{
	uint64_t tick;
	bool any = next_timer_tick(&tick);
	if (any)
		*ns = tick * NS_PER_TICK;
	if (!clk().hr.empty()) {
		uint64_t hr = clk().hr.begin()->first.first;
		if (!any || hr < *ns)
			*ns = hr;
		any = true;
	}
	return any;
}

void run_until(uint64_t target)
{
	hostsim::run();
	uint64_t ns;
	while (next_event(&ns) && ns <= target) {
		set_now(ns);
		hostsim::run();
	}
	set_now(target);
	hostsim::run();
}

// Idealised: an hrtimer fires at its expiry; the kernel may use the slack
// it was given.
void hrtimer_arm(const void *key, uint64_t expires_ns, std::function<void()> fn)
{
	hrtimer_cancel(key);
	Key k{expires_ns, ++clk().seq};
	clk().hr[k] = {key, std::move(fn)};
	clk().hr_keys[key] = k;
}

bool hrtimer_cancel(const void *key)
{
	auto it = clk().hr_keys.find(key);
	if (it == clk().hr_keys.end())
		return false;
	clk().hr.erase(it->second);
	clk().hr_keys.erase(it);
	return true;
}

bool hrtimer_armed(const void *key)
{
	return clk().hr_keys.count(key) != 0;
}

void sleep_ns(uint64_t ns)
{
	uint64_t target = clk().now + ns;
	if (atomic_depth) {
		set_now(target);
		return;
	}
	run_until(target);
}

bool next_timer_tick(uint64_t *tick)
{
	if (clk().timers.empty())
		return false;
	*tick = clk().timers.begin()->first.first;
	return true;
}

void fire_due_timers()
{
	Clock &c = clk();
	while (!c.timers.empty() && c.timers.begin()->first.first <= current_tick()) {
		struct timer_list *t = c.timers.begin()->second;
		disarm(t);
		atomic_depth++;		// timer callbacks run in softirq context
		t->function(t);
		atomic_depth--;
	}
	while (!c.hr.empty() && c.hr.begin()->first.first <= c.now) {
		auto fn = std::move(c.hr.begin()->second.second);
		c.hr_keys.erase(c.hr.begin()->second.first);
		c.hr.erase(c.hr.begin());
		atomic_depth++;		// hard-IRQ context
		fn();
		atomic_depth--;
	}
}

size_t armed_timers()
{
	return clk().timers.size() + clk().hr.size();
}

std::vector<struct timer_list *> armed_timer_list()
{
	std::vector<struct timer_list *> out;
	for (const auto &[k, t] : clk().timers)
		out.push_back(t);
	return out;
}

bool timers_drop(const void *p, size_t size)
{
	std::vector<struct timer_list *> inside;
	for (const auto &[t, k] : clk().keys)
		if ((const char *)t >= (const char *)p && (const char *)t < (const char *)p + size)
			inside.push_back(t);
	for (struct timer_list *t : inside)
		disarm(t);
	return !inside.empty();
}

}  // namespace hostsim::detail

using namespace hostsim::detail;

namespace hostsim {

void run()
{
	for (unsigned long n = 0;; n++) {
		if (n == RUN_LIMIT) {
			WARN(1, "hostsim: the kernel does not settle (interrupt or work storm)");
			return;
		}
		fire_due_timers();
		if (dispatch_one_irq())
			continue;
		if (run_one_work())
			continue;
		uint64_t ns;
		if (next_event(&ns) && ns <= detail::now_ns())
			continue;
		return;
	}
}

void advance_ns(uint64_t ns)
{
	run_until(detail::now_ns() + ns);
}

uint64_t now_ns()
{
	return detail::now_ns();
}

unsigned long jiffies()
{
	return ::jiffies;
}

}  // namespace hostsim

extern "C" {

ktime_t ktime_get(void)
{
	return (ktime_t)clk().now;
}

unsigned long msecs_to_jiffies(const unsigned int m)
{
	if ((int)m < 0)
		return MAX_JIFFY_OFFSET;
	return (m + (MSEC_PER_SEC / HZ) - 1) / (MSEC_PER_SEC / HZ);
}

unsigned long usecs_to_jiffies(const unsigned int u)
{
	return (u + (USEC_PER_SEC / HZ) - 1) / (USEC_PER_SEC / HZ);
}

unsigned int jiffies_to_msecs(const unsigned long j)
{
	return (unsigned int)((MSEC_PER_SEC / HZ) * j);
}

unsigned int jiffies_to_usecs(const unsigned long j)
{
	return (unsigned int)((USEC_PER_SEC / HZ) * j);
}

// schedule_timeout() of msecs_to_jiffies(msecs): a wheel timer.
void msleep(unsigned int msecs)
{
	might_sleep();
	unsigned long fire = wheel_expiry(::jiffies + msecs_to_jiffies(msecs), ::jiffies);
	sleep_ns((fire - ::jiffies) * NS_PER_TICK - (clk().now % NS_PER_TICK));
}

unsigned long msleep_interruptible(unsigned int msecs)
{
	msleep(msecs);
	return 0;
}

void usleep_range_state(unsigned long min, unsigned long max, unsigned int state)
{
	(void)state;
	might_sleep();
	WARN_ON(max < min);
	sleep_ns((uint64_t)min * NSEC_PER_USEC);
}

void hostsim_udelay(unsigned long usecs)
{
	set_now(clk().now + (uint64_t)usecs * NSEC_PER_USEC);
}

void hostsim_ndelay(unsigned long nsecs)
{
	set_now(clk().now + nsecs);
}

void timer_setup(struct timer_list *timer, void (*func)(struct timer_list *), unsigned int flags)
{
	timer->function = func;
	timer->flags = flags;
	timer->expires = 0;
	timer->hs_pending = false;
	timer->hs_seq = 0;
}

int mod_timer(struct timer_list *timer, unsigned long expires)
{
	int was = timer->hs_pending;
	arm(timer, expires);
	return was;
}

void add_timer(struct timer_list *timer)
{
	if (WARN_ON(timer_pending(timer)))
		return;
	arm(timer, timer->expires);
}

int timer_delete(struct timer_list *timer)
{
	return disarm(timer);
}

int timer_delete_sync(struct timer_list *timer)
{
	might_sleep();
	return disarm(timer);
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"time", Phase::CORE, reset_time, nullptr});

}  // namespace hostsim::detail
