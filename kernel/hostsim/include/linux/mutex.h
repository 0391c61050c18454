/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_MUTEX_H
#define _HOSTSIM_LINUX_MUTEX_H

#include "linux/cleanup.h"
#include "linux/lockdep.h"

struct device;

/* A mutex wraps one simulator lock, and every operation below acts on its hs member. */
struct mutex {
	struct hostsim_lock hs;
};

/* Registered as a sleeping lock (atomic 0) and named by the text of the mutex expression. */
#define mutex_init(m)		hostsim_lock_init(&(m)->hs, #m, 0)
#define mutex_lock(m)		hostsim_lock_acquire(&(m)->hs, __FILE__, __LINE__)
#define mutex_unlock(m)		hostsim_lock_release(&(m)->hs, __FILE__, __LINE__)
/* Reads the held field directly and does not check which context holds the lock. */
#define mutex_is_locked(m)	((m)->hs.held != 0)
#define mutex_destroy(m)	do { } while (0)

#ifdef __cplusplus
extern "C"
#endif
int __devm_mutex_init(struct device *dev, struct mutex *lock, const char *name);
#define devm_mutex_init(dev, m)	__devm_mutex_init(dev, m, #m)

#ifndef __cplusplus
/* C only: guard(mutex)(&m) locks at once and unlocks when the enclosing scope ends. */
DEFINE_GUARD(mutex, struct mutex *, mutex_lock(_T), mutex_unlock(_T))
#endif

#endif
