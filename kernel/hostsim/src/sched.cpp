// SPDX-License-Identifier: GPL-2.0-only
// Contexts: what runs on the other CPUs while a driver sleeps or waits.
//
// Work items and interrupt threads each run on a context of their own (a
// host thread), and only one context runs at any time: the running one hands
// over and waits to be handed back, so the simulation stays deterministic. A
// context that needs a mutex another context holds, or waits for an item
// another context runs, parks and hands back to the context that started
// it; it resumes as soon as the mutex is released or the item finishes,
// before the releasing context goes on. An item that sleeps runs what falls
// due meanwhile itself, so whoever let it run goes on only after its sleep
// (and finds the clock moved on). A wait whose chain of waits leads
// back to the waiter can never end: it is reported as a deadlock (a WARN)
// and the waiter goes on, while the contexts it waited for stay parked for
// good.
//
// In detail: the contexts work items and interrupt threads run on: one at a
// time, waiting for a mutex or another item, resumed when it is released or
// finished, deadlocks reported.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/kernel.h"
#include "linux/lockdep.h"
}

namespace hostsim::detail {

struct Ctx {
	std::condition_variable cv;
	bool go = false;
	enum State { IDLE, ACTIVE, PARKED } state = IDLE;
	bool abandoned = false;
	Ctx *parent = nullptr;		// the context to hand back to
	std::function<void()> job;
	std::string what;
	const void *key = nullptr;	// the item being run
	unsigned long gen = 0;		// counts finished items
	int atomic = 0;			// atomic_depth while not running
	// a parked context waits for one of these
	struct hostsim_lock *wait_lock = nullptr;
	Ctx *wait_ctx = nullptr;
	unsigned long wait_gen = 0;
	unsigned long park_seq = 0;
};

namespace {

// Never destroyed: threads of abandoned contexts stay blocked on it until
// the process exits.
std::mutex &baton = *new std::mutex;
thread_local Ctx *self;

struct Sched {
	Ctx main;
	// Never freed: a context abandoned after a deadlock keeps its thread
	// blocked for the rest of the process.
	std::vector<Ctx *> *all = new std::vector<Ctx *>;
	unsigned long park_seq = 0;
	unsigned long deadlocks = 0;
	Sched() { main.state = Ctx::ACTIVE; main.go = true; main.what = "the caller"; }
};

Sched &sc()
{
	static Sched s;
	return s;
}

// Hands the CPU from `from` (the caller) to `to` and waits to get it back.
void switch_to(Ctx *from, Ctx *to)
{
	from->atomic = atomic_depth;
	{
		std::unique_lock<std::mutex> lk(baton);
		from->go = false;
		to->go = true;
		to->cv.notify_one();
		from->cv.wait(lk, [from] { return from->go; });
	}
	atomic_depth = from->atomic;
}

void worker(Ctx *c)
{
	self = c;
	{
		std::unique_lock<std::mutex> lk(baton);
		c->cv.wait(lk, [c] { return c->go; });
	}
	for (;;) {
		atomic_depth = 0;
		c->job();
		c->job = nullptr;
		c->key = nullptr;
		c->gen++;
		c->state = Ctx::IDLE;
		Ctx *p = c->parent;
		c->parent = nullptr;
		switch_to(c, p);
	}
}

Ctx *idle_worker()
{
	for (Ctx *c : *sc().all)
		if (c->state == Ctx::IDLE && !c->abandoned)
			return c;
	Ctx *c = new Ctx;
	sc().all->push_back(c);
	std::thread(worker, c).detach();
	return c;
}

void resume_ready();

// Runs `x` on behalf of the caller until it finishes or parks.
void dispatch(Ctx *x)
{
	Ctx *me = current_ctx();
	x->parent = me;
	x->state = Ctx::ACTIVE;
	switch_to(me, x);
	resume_ready();
}

void park(Ctx *me)
{
	me->state = Ctx::PARKED;
	me->park_seq = ++sc().park_seq;
	Ctx *p = me->parent;
	me->parent = nullptr;
	switch_to(me, p);
}

bool wait_over(const Ctx *c)
{
	if (c->wait_lock)
		return c->wait_lock->held == 0;
	return c->wait_ctx && c->wait_ctx->gen != c->wait_gen;
}

// Resumes parked contexts whose wait is over, longest waiting first.
void resume_ready()
{
	for (;;) {
		Ctx *r = nullptr;
		for (Ctx *c : *sc().all)
			if (c->state == Ctx::PARKED && !c->abandoned && wait_over(c) &&
			    (!r || c->park_seq < r->park_seq))
				r = c;
		if (!r)
			return;
		if (r->wait_lock) {
			r->wait_lock->held = 1;
			r->wait_lock->owner = r;
		}
		r->wait_lock = nullptr;
		r->wait_ctx = nullptr;
		dispatch(r);
	}
}

Ctx *blocker(const Ctx *c)
{
	if (c->wait_lock)
		return static_cast<Ctx *>(c->wait_lock->owner);
	return c->wait_ctx;
}

std::string describe(const Ctx *c)
{
	if (c->wait_lock)
		return c->what + " (waiting for " + c->wait_lock->name + ")";
	if (c->wait_ctx)
		return c->what + " (waiting for " + c->wait_ctx->what + " to finish)";
	return c->what;
}

// Whether a wait of `me` for `h` can end: it can if the chain of waits
// from `h` reaches a context that is running below `me`.
bool can_wait(Ctx *me, Ctx *h, std::string *chain)
{
	for (int steps = 0; h && steps < 1000; steps++) {
		*chain += " -> " + describe(h);
		if (h == me || h->abandoned || h->state == Ctx::IDLE)
			return false;
		if (h->state == Ctx::ACTIVE)
			return me->parent != nullptr;
		h = blocker(h);
	}
	return false;
}

void report_deadlock(Ctx *me, Ctx *h, const std::string &chain)
{
	sc().deadlocks++;
	for (int steps = 0; h && h != me && steps < 1000; steps++) {
		if (h->state == Ctx::PARKED)
			h->abandoned = true;
		h = blocker(h);
	}
	WARN(1, "hostsim: deadlock: %s%s\n", describe(me).c_str(), chain.c_str());
}

}  // namespace

Ctx *current_ctx()
{
	return self ? self : &sc().main;
}

void run_item(const std::string &what, const void *key, std::function<void()> fn)
{
	Ctx *x = idle_worker();
	x->job = std::move(fn);
	x->what = what;
	x->key = key;
	dispatch(x);
}

Ctx *item_runner(const void *key)
{
	for (Ctx *c : *sc().all)
		if (c->state != Ctx::IDLE && !c->abandoned && c->key == key)
			return c;
	return nullptr;
}

bool running_here(const void *key)
{
	Ctx *x = item_runner(key);
	return x && x == current_ctx();
}

void wait_item(const void *key)
{
	Ctx *me = current_ctx();
	Ctx *x = item_runner(key);
	if (!x || x == me)
		return;
	me->wait_ctx = x;
	me->wait_gen = x->gen;
	std::string chain;
	if (!can_wait(me, x, &chain)) {
		me->wait_ctx = nullptr;
		report_deadlock(me, x, chain);
		return;
	}
	park(me);
}

void wait_lock(struct hostsim_lock *l)
{
	Ctx *me = current_ctx();
	Ctx *h = static_cast<Ctx *>(l->owner);
	me->wait_lock = l;
	std::string chain;
	if (!can_wait(me, h, &chain)) {
		me->wait_lock = nullptr;
		report_deadlock(me, h, chain);
		l->owner = me;		// take it over and go on
		return;
	}
	park(me);
}

void lock_released()
{
	resume_ready();
}

static size_t blocked_items()
{
	size_t n = 0;
	for (Ctx *c : *sc().all)
		if (c->state == Ctx::PARKED && !c->abandoned)
			n++;
	return n;
}

static void reset_sched()
{
	for (Ctx *c : *sc().all)
		if (c->state != Ctx::IDLE)
			c->abandoned = true;
	sc().main.wait_lock = nullptr;
	sc().main.wait_ctx = nullptr;
}

}  // namespace hostsim::detail

namespace hostsim::detail {

const Registration registration({"sched", Phase::CONTEXTS, reset_sched,
	[](std::vector<std::string> &problems) {
		if (size_t n = blocked_items())
			problems.push_back(format("%zu work items or interrupt threads still blocked", n));
	}});

}  // namespace hostsim::detail
