/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_LIMITS_H
#define _HOSTSIM_LINUX_LIMITS_H
#ifndef U8_MAX
/* ~0U is all ones as an unsigned int, and the cast keeps only the low bits of the target type, so
   U8_MAX is 255; U16_MAX and U32_MAX are built the same way. */
#define U8_MAX		((u8)~0U)
#endif
#ifndef U16_MAX
#define U16_MAX		((u16)~0U)
#endif
#ifndef U32_MAX
#define U32_MAX		((u32)~0U)
#endif
#ifndef S32_MAX
/* Shifting the all-ones u32 right by one clears the top bit, giving 0x7fffffff. */
#define S32_MAX		((s32)(U32_MAX >> 1))
#endif
#ifndef S32_MIN
/* Written as -S32_MAX - 1 because two's complement has one more negative value than positive, and
   that value cannot be written as a positive literal. */
#define S32_MIN		((s32)(-S32_MAX - 1))
#endif
#ifndef U64_MAX
#define U64_MAX		((u64)~0ULL)
#endif
#ifndef INT_MAX
#define INT_MAX		((int)(~0U >> 1))
#endif
#ifndef INT_MIN
#define INT_MIN		(-INT_MAX - 1)
#endif
#ifndef UINT_MAX
#define UINT_MAX	(~0U)
#endif
#ifndef LONG_MAX
#define LONG_MAX	((long)(~0UL >> 1))
#endif
#ifndef LONG_MIN
#define LONG_MIN	(-LONG_MAX - 1)
#endif
#ifndef ULONG_MAX
#define ULONG_MAX	(~0UL)
#endif
#ifndef LLONG_MAX
#define LLONG_MAX	((long long)(~0ULL >> 1))
#endif
#ifndef ULLONG_MAX
#define ULLONG_MAX	(~0ULL)
#endif
#ifndef SIZE_MAX
/* Complementing a zero of type size_t gives its all-ones maximum for any width of size_t. */
#define SIZE_MAX	(~(size_t)0)
#endif
#endif
