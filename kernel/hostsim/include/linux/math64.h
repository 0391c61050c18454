/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_MATH64_H
#define _HOSTSIM_LINUX_MATH64_H

#include "linux/types.h"

static inline u64 div_u64(u64 dividend, u32 divisor)
{
	return dividend / divisor;
}

static inline s64 div_s64(s64 dividend, s32 divisor)
{
	return dividend / divisor;
}

static inline u64 div64_u64(u64 dividend, u64 divisor)
{
	return dividend / divisor;
}

/* Multiplies in 128 bits, so a * mul cannot overflow before the divide. For example, a = 2^62, mul
   = 8 and divisor = 4 give 2^65 / 4 = 2^63. */
static inline u64 mul_u64_u32_div(u64 a, u32 mul, u32 divisor)
{
	return (u64)(((unsigned __int128)a * mul) / divisor);
}

#define DIV_ROUND_UP_ULL(ll, d)	div_u64((ll) + (d) - 1, (d))

#endif
