/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: reference counts; one thread, so a plain counter. */
#ifndef _HOSTSIM_LINUX_KREF_H
#define _HOSTSIM_LINUX_KREF_H

#include "linux/bug.h"
#include "linux/types.h"

struct kref {
	int refcount;
};

static inline void kref_init(struct kref *kref)
{
	/* Starts at 1 for the creator's reference. */
	kref->refcount = 1;
}

static inline unsigned int kref_read(const struct kref *kref)
{
	return kref->refcount;
}

static inline void kref_get(struct kref *kref)
{
	/* A get on a released count warns but still increments. */
	WARN_ON(kref->refcount <= 0);
	kref->refcount++;
}

static inline int kref_put(struct kref *kref, void (*release)(struct kref *kref))
{
	/* A put on a count at or below zero warns and returns 0 without calling release. */
	if (WARN_ON(kref->refcount <= 0))
		return 0;
	/* release runs only when the count falls to exactly 0, and 1 is returned so the caller knows
	   the object is gone. */
	if (--kref->refcount)
		return 0;
	release(kref);
	return 1;
}

#endif
