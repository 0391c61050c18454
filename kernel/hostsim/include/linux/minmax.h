/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: min/max without the kernel's type checks (the real build has them). */
#ifndef _HOSTSIM_LINUX_MINMAX_H
#define _HOSTSIM_LINUX_MINMAX_H

/* C only: the names would shadow the C++ library's. */
#ifndef __cplusplus

#define __hs_cmp(op, x, y) ({ __typeof__(x) __x = (x); __typeof__(y) __y = (y); \
			      __x op __y ? __x : __y; })
#define min(x, y)		__hs_cmp(<, x, y)
#define max(x, y)		__hs_cmp(>, x, y)
#define min_t(type, x, y)	__hs_cmp(<, (type)(x), (type)(y))
#define max_t(type, x, y)	__hs_cmp(>, (type)(x), (type)(y))
#define umin(x, y)		min_t(unsigned long long, x, y)
#define umax(x, y)		max_t(unsigned long long, x, y)
#define clamp(val, lo, hi)	min(max(val, lo), hi)
#define clamp_t(type, val, lo, hi) min_t(type, max_t(type, val, lo), hi)
#define clamp_val(val, lo, hi)	clamp_t(__typeof__(val), val, lo, hi)
#define swap(a, b) do { __typeof__(a) __t = (a); (a) = (b); (b) = __t; } while (0)

#endif
#endif
