/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: sleeps and delays advance the virtual clock by their minimum.
 * Nothing else runs meanwhile: timers that fall due are run the next time
 * the test lets the kernel run.
 */
#ifndef _HOSTSIM_LINUX_DELAY_H
#define _HOSTSIM_LINUX_DELAY_H

#include "linux/types.h"

#define TASK_UNINTERRUPTIBLE	0x2
#define TASK_INTERRUPTIBLE	0x1

#ifdef __cplusplus
extern "C" {
#endif
void msleep(unsigned int msecs);
unsigned long msleep_interruptible(unsigned int msecs);
void usleep_range_state(unsigned long min, unsigned long max, unsigned int state);
void hostsim_udelay(unsigned long usecs);
void hostsim_ndelay(unsigned long nsecs);
#ifdef __cplusplus
}
#endif

static inline void usleep_range(unsigned long min, unsigned long max)
{
	usleep_range_state(min, max, TASK_UNINTERRUPTIBLE);
}

static inline void fsleep(unsigned long usecs)
{
	if (usecs <= 10)
		hostsim_udelay(usecs);
	else if (usecs <= 20000)
		usleep_range(usecs, 2 * usecs);
	else
		msleep((usecs + 999) / 1000);
}

#define udelay(n)	hostsim_udelay(n)
#define ndelay(n)	hostsim_ndelay(n)
#define mdelay(n)	hostsim_udelay((n) * 1000UL)

#endif
