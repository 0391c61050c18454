/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: tracked allocations (leak check, fault injection). */
#ifndef _HOSTSIM_LINUX_SLAB_H
#define _HOSTSIM_LINUX_SLAB_H

#include "linux/cleanup.h"
#include "linux/compiler.h"
#include "linux/gfp.h"
#include "linux/overflow.h"
#include "linux/types.h"

#ifdef __cplusplus
extern "C" {
#endif
void *kmalloc(size_t size, gfp_t flags) __attribute__((__malloc__));
void kfree(const void *p);
size_t ksize(const void *p);
void *krealloc(const void *p, size_t new_size, gfp_t flags);
#ifdef __cplusplus
}
#endif

/* Zeroing is asked for by adding __GFP_ZERO to the caller's flags, not by a memset here. */
static inline void *kzalloc(size_t size, gfp_t flags)
{
	return kmalloc(size, flags | __GFP_ZERO);
}

static inline void *kmalloc_array(size_t n, size_t size, gfp_t flags)
{
	size_t bytes;

	/* A product that overflows size_t returns NULL instead of allocating a wrapped, too-small
	   buffer; for example n = SIZE_MAX/2 + 1 with size 2 would wrap to 0. */
	if (check_mul_overflow(n, size, &bytes))
		return NULL;
	return kmalloc(bytes, flags);
}

static inline void *kcalloc(size_t n, size_t size, gfp_t flags)
{
	/* Gets both the overflow check and the zeroing. */
	return kmalloc_array(n, size, flags | __GFP_ZERO);
}

/* The kv names map straight onto the kmalloc family. */
#define kvmalloc	kmalloc
#define kvzalloc	kzalloc
#define kvfree		kfree

#ifndef __cplusplus
/* Lets C code use __free(kfree) for scoped cleanup; NULL is skipped. */
DEFINE_FREE(kfree, void *, if (_T) kfree(_T))
#endif

#endif
