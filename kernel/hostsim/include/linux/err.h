/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_ERR_H
#define _HOSTSIM_LINUX_ERR_H

#include "linux/compiler.h"
#include "linux/errno.h"
#include "linux/types.h"

/* Error pointers use the top 4095 addresses, one for each code from -1 to -4095. */
#define MAX_ERRNO	4095
/* ERR_PTR(-ENOMEM) casts to (unsigned long)-12, which is at least (unsigned long)-4095, so it
   tests true; NULL and real addresses test false. */
#define IS_ERR_VALUE(x)	unlikely((unsigned long)(void *)(x) >= (unsigned long)-MAX_ERRNO)

static inline void *__must_check ERR_PTR(long error)
{
	return (void *)error;
}

static inline long __must_check PTR_ERR(const void *ptr)
{
	return (long)ptr;
}

static inline bool __must_check IS_ERR(const void *ptr)
{
	return IS_ERR_VALUE((unsigned long)ptr);
}

static inline bool __must_check IS_ERR_OR_NULL(const void *ptr)
{
	/* NULL counts as a failure here as well, unlike IS_ERR. */
	return !ptr || IS_ERR_VALUE((unsigned long)ptr);
}

static inline void *__must_check ERR_CAST(const void *ptr)
{
	return (void *)ptr;
}

static inline int __must_check PTR_ERR_OR_ZERO(const void *ptr)
{
	/* Narrowing to int keeps the value, since every encoded code lies in -4095..-1. */
	return IS_ERR(ptr) ? (int)PTR_ERR(ptr) : 0;
}

#endif
