/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: timers on the virtual clock; they fire exactly at expiry. */
#ifndef _HOSTSIM_LINUX_TIMER_H
#define _HOSTSIM_LINUX_TIMER_H

#include "linux/container_of.h"
#include "linux/jiffies.h"
#include "linux/types.h"

/* expires is an absolute time in jiffies; function gets the timer itself, and from_timer recovers
   the struct that holds it. */
struct timer_list {
	unsigned long expires;
	void (*function)(struct timer_list *);
	u32 flags;
	/* simulator state */
	bool hs_pending;
	unsigned long long hs_seq;
};

#define TIMER_DEFERRABLE	0x00080000
#define TIMER_PINNED		0x00100000
#define TIMER_IRQSAFE		0x00200000

/* POSIX has a timer_delete() of its own. */
#define timer_delete hostsim_timer_delete

#ifdef __cplusplus
extern "C" {
#endif
/* Must run before mod_timer or add_timer, since it sets the callback and flags these use. */
void timer_setup(struct timer_list *timer, void (*func)(struct timer_list *), unsigned int flags);
int mod_timer(struct timer_list *timer, unsigned long expires);
void add_timer(struct timer_list *timer);
int timer_delete(struct timer_list *timer);
int timer_delete_sync(struct timer_list *timer);
#ifdef __cplusplus
}
#endif

static inline int timer_pending(const struct timer_list *timer)
{
	/* Reads the simulator's pending flag directly. */
	return timer->hs_pending;
}

/* var is used only for its type through __typeof__, so it may be the very variable being declared:
   struct foo *p = from_timer(p, t, timer). */
#define timer_container_of(var, callback_timer, timer_fieldname) \
	container_of(callback_timer, __typeof__(*var), timer_fieldname)
#define from_timer timer_container_of

#endif
