/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: integer logarithms. */
#ifndef _HOSTSIM_LINUX_LOG2_H
#define _HOSTSIM_LINUX_LOG2_H

#include "linux/bitops.h"

#define ilog2(n)	((n) ? (int)(BITS_PER_LONG - 1 - __builtin_clzl((unsigned long)(n))) : -1)

static inline bool is_power_of_2(unsigned long n)
{
	return n != 0 && (n & (n - 1)) == 0;
}

/* The order of the smallest power of two not below count; -1 for 0. */
static inline int get_count_order(unsigned int count)
{
	if (count == 0)
		return -1;
	return fls(--count);
}

#endif
