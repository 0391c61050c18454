/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: work queues. Items run one at a time, in queueing order, when the
 * test lets the kernel run; delayed items are queued by a timer on the
 * virtual clock. Freezable queues hold their items while frozen.
 */
#ifndef _HOSTSIM_LINUX_WORKQUEUE_H
#define _HOSTSIM_LINUX_WORKQUEUE_H

#include "linux/container_of.h"
#include "linux/timer.h"
#include "linux/types.h"

struct work_struct;
struct workqueue_struct;
typedef void (*work_func_t)(struct work_struct *work);

/* func is called with this work_struct, and the handler recovers its own struct by container_of;
   the hs_ fields are the simulator's bookkeeping. */
struct work_struct {
	work_func_t func;
	/* simulator state */
	unsigned int hs_flags;
	unsigned int hs_disable;
	struct workqueue_struct *hs_wq;
	unsigned long long hs_seq;
};

/* On expiry the timer queues work onto wq, as the header comment describes; cpu is the one it was
   queued for. */
struct delayed_work {
	struct work_struct work;
	struct timer_list timer;
	struct workqueue_struct *wq;
	int cpu;
};

/* Above any real CPU index, so it means no CPU preference; every inline wrapper below passes it. */
#define WORK_CPU_UNBOUND	64

#ifdef __cplusplus
extern "C" {
#endif
extern struct workqueue_struct *system_wq;
extern struct workqueue_struct *system_percpu_wq;
extern struct workqueue_struct *system_highpri_wq;
extern struct workqueue_struct *system_long_wq;
extern struct workqueue_struct *system_unbound_wq;
extern struct workqueue_struct *system_dfl_wq;
extern struct workqueue_struct *system_freezable_wq;
extern struct workqueue_struct *system_power_efficient_wq;
extern struct workqueue_struct *system_freezable_power_efficient_wq;

/* Must run before an item is queued, cancelled or flushed; it sets func once. */
void __init_work(struct work_struct *work, work_func_t func);
void __init_delayed_work(struct delayed_work *dwork, work_func_t func);
/* As in the kernel, false means the item was already pending and is not queued again. */
bool queue_work_on(int cpu, struct workqueue_struct *wq, struct work_struct *work);
bool queue_delayed_work_on(int cpu, struct workqueue_struct *wq, struct delayed_work *dwork,
			   unsigned long delay);
/* Unlike queue_delayed_work_on, this restarts the delay of an item already pending. */
bool mod_delayed_work_on(int cpu, struct workqueue_struct *wq, struct delayed_work *dwork,
			 unsigned long delay);
/* The _sync variants also wait for a running callback, so do not call them from that same
   callback. */
bool cancel_work(struct work_struct *work);
bool cancel_work_sync(struct work_struct *work);
bool cancel_delayed_work(struct delayed_work *dwork);
bool cancel_delayed_work_sync(struct delayed_work *dwork);
/* A disabled item refuses queueing until a matching enable_work; disables nest. */
bool disable_work(struct work_struct *work);
bool disable_work_sync(struct work_struct *work);
bool enable_work(struct work_struct *work);
bool disable_delayed_work(struct delayed_work *dwork);
bool disable_delayed_work_sync(struct delayed_work *dwork);
bool enable_delayed_work(struct delayed_work *dwork);
bool flush_work(struct work_struct *work);
bool flush_delayed_work(struct delayed_work *dwork);
/* Backs both work_pending and delayed_work_pending, the latter on the embedded work_struct. */
bool work_busy_pending(const struct work_struct *work);
#ifdef __cplusplus
}
#endif

#define INIT_WORK(w, f)			__init_work((w), (f))
#define INIT_DELAYED_WORK(w, f)		__init_delayed_work((w), (f))
#define work_pending(w)			work_busy_pending(w)
#define delayed_work_pending(w)		work_busy_pending(&(w)->work)

/* Valid only for a work_struct that lives inside a delayed_work, such as the one passed to a
   delayed item's handler. */
static inline struct delayed_work *to_delayed_work(struct work_struct *work)
{
	return container_of(work, struct delayed_work, work);
}

static inline bool queue_work(struct workqueue_struct *wq, struct work_struct *work)
{
	return queue_work_on(WORK_CPU_UNBOUND, wq, work);
}

/* delay counts jiffies. */
static inline bool queue_delayed_work(struct workqueue_struct *wq, struct delayed_work *dwork,
				      unsigned long delay)
{
	return queue_delayed_work_on(WORK_CPU_UNBOUND, wq, dwork, delay);
}

static inline bool mod_delayed_work(struct workqueue_struct *wq, struct delayed_work *dwork,
				    unsigned long delay)
{
	return mod_delayed_work_on(WORK_CPU_UNBOUND, wq, dwork, delay);
}

static inline bool schedule_work(struct work_struct *work)
{
	/* Both schedule helpers use system_percpu_wq, not system_wq. */
	return queue_work(system_percpu_wq, work);
}

static inline bool schedule_delayed_work(struct delayed_work *dwork, unsigned long delay)
{
	return queue_delayed_work(system_percpu_wq, dwork, delay);
}

#endif
