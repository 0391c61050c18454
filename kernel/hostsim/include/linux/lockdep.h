/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: lock checks. A context that takes a mutex another context holds
 * waits for its release; taking one it holds itself, or a wait that can
 * never end, is reported as a deadlock.
 */
#ifndef _HOSTSIM_LINUX_LOCKDEP_H
#define _HOSTSIM_LINUX_LOCKDEP_H

#include "linux/types.h"

struct hostsim_lock {
	const char *name;
	int held;
	int atomic;	/* a spinning lock: no sleeping while held */
	void *owner;	/* the context holding it */
};

#ifdef __cplusplus
extern "C" {
#endif
void hostsim_lock_init(struct hostsim_lock *l, const char *name, int atomic);
void hostsim_lock_acquire(struct hostsim_lock *l, const char *file, int line);
void hostsim_lock_release(struct hostsim_lock *l, const char *file, int line);
void hostsim_lock_assert_held(const struct hostsim_lock *l, const char *file, int line);
#ifdef __cplusplus
}
#endif

#define lockdep_assert_held(l)	hostsim_lock_assert_held(&(l)->hs, __FILE__, __LINE__)

#endif
