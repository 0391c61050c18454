/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_KTIME_H
#define _HOSTSIM_LINUX_KTIME_H

#include "linux/jiffies.h"
#include "linux/time64.h"
#include "linux/types.h"

/* Signed nanoseconds, as ktime_to_ns returning the value unchanged shows. */
typedef s64 ktime_t;

#ifdef __cplusplus
extern "C"
#endif
ktime_t ktime_get(void);

/* Boot time and the monotonic clock give the same value here. */
#define ktime_get_boottime()	ktime_get()
#define ktime_get_ns()		((u64)ktime_get())
#define ktime_sub(a, b)		((a) - (b))
#define ktime_add(a, b)		((a) + (b))
#define ktime_add_ns(kt, ns)	((kt) + (ns))
/* Widening to s64 before multiplying keeps 5000000 us from overflowing 32 bits; it becomes
   5000000000 ns. */
#define ktime_add_us(kt, us)	((kt) + (s64)(us) * NSEC_PER_USEC)
#define ktime_add_ms(kt, ms)	((kt) + (s64)(ms) * NSEC_PER_MSEC)
#define ktime_to_ns(kt)		((s64)(kt))
/* Division truncates toward zero: 1999 ns is 1 us and -1999 ns is -1 us. */
#define ktime_to_us(kt)		((s64)(kt) / NSEC_PER_USEC)
#define ktime_to_ms(kt)		((s64)(kt) / NSEC_PER_MSEC)
#define ms_to_ktime(ms)		((ktime_t)(ms) * NSEC_PER_MSEC)
#define us_to_ktime(us)		((ktime_t)(us) * NSEC_PER_USEC)
#define ns_to_ktime(ns)		((ktime_t)(ns))
/* Returns -1, 0 or 1; each argument is evaluated twice, so arguments must have no side effects. */
#define ktime_compare(a, b)	((a) < (b) ? -1 : (a) > (b))
#define ktime_after(a, b)	((a) > (b))
#define ktime_before(a, b)	((a) < (b))
/* Deltas are truncated like the conversions above, so 1999999 ns apart gives 1 ms. */
#define ktime_ms_delta(later, earlier) ktime_to_ms(ktime_sub(later, earlier))
#define ktime_us_delta(later, earlier) ktime_to_us(ktime_sub(later, earlier))

#endif
