/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_OVERFLOW_H
#define _HOSTSIM_LINUX_OVERFLOW_H

#include "linux/types.h"

/* These are compiler builtins: they store the possibly wrapped result in *d and return true when
   the exact result does not fit d's type. */
#define check_add_overflow(a, b, d)	__builtin_add_overflow(a, b, d)
#define check_sub_overflow(a, b, d)	__builtin_sub_overflow(a, b, d)
#define check_mul_overflow(a, b, d)	__builtin_mul_overflow(a, b, d)
/* Gives the struct size plus count trailing elements; for example, a 16-byte struct with four
   4-byte elements gives 16 + 4 * 4 = 32. */
#define struct_size(p, member, count) \
	(sizeof(*(p)) + sizeof(*(p)->member) * (count))

/* a + b, saturating at SIZE_MAX */
static inline size_t size_add(size_t a, size_t b)
{
	size_t r;

	/* On overflow it returns SIZE_MAX instead of the wrapped sum, so the result never comes out
	   smaller than either operand. */
	if (check_add_overflow(a, b, &r))
		return (size_t)-1;
	return r;
}

#endif
