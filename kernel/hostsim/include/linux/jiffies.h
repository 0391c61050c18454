/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: the tick counter of the virtual clock (HZ 250). */
#ifndef _HOSTSIM_LINUX_JIFFIES_H
#define _HOSTSIM_LINUX_JIFFIES_H

#include "linux/limits.h"
#include "linux/time64.h"
#include "linux/types.h"

/* At 250 ticks a second, one jiffy is 4 ms. */
#define HZ 250
/* -300 * HZ is -75000; cast to 32 bits it becomes 4294892296, so a 32-bit tick count wraps 300
   seconds after start. */
#define INITIAL_JIFFIES ((unsigned long)(unsigned int)(-300 * HZ))
#define MAX_JIFFY_OFFSET ((LONG_MAX >> 1) - 1)

#ifdef __cplusplus
extern "C" {
#endif
extern volatile unsigned long jiffies;
unsigned long msecs_to_jiffies(const unsigned int m);
unsigned long usecs_to_jiffies(const unsigned int u);
unsigned int jiffies_to_msecs(const unsigned long j);
unsigned int jiffies_to_usecs(const unsigned long j);
#ifdef __cplusplus
}
#endif

/* Uses the signed difference so wrap is handled: with a = 5 and b = ULONG_MAX - 4, b - a as long
   is -10, so a counts as after b; valid while the two lie within LONG_MAX ticks. */
#define time_after(a, b)	((long)((b) - (a)) < 0)
#define time_before(a, b)	time_after(b, a)
#define time_after_eq(a, b)	((long)((a) - (b)) >= 0)
#define time_before_eq(a, b)	time_after_eq(b, a)
/* True once tick a has passed, i.e. jiffies is after a. */
#define time_is_before_jiffies(a)	time_after(jiffies, a)
#define time_is_after_jiffies(a)	time_before(jiffies, a)

#endif
