/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: polling with a timeout, as 7.2 does it: the deadline is noted
 * before each operation and tested after the condition, and each pass
 * sleeps usleep_range(sleep / 4 + 1, sleep) on the virtual clock.
 */
#ifndef _HOSTSIM_LINUX_IOPOLL_H
#define _HOSTSIM_LINUX_IOPOLL_H

#include "linux/delay.h"
#include "linux/errno.h"
#include "linux/ktime.h"
#include "linux/types.h"

#define poll_timeout_us(op, cond, sleep_us, timeout_us, sleep_before_op) ({	\
	u64 __hs_timeout_us = (timeout_us);					\
	unsigned long __hs_sleep_us = (sleep_us);				\
	ktime_t __hs_deadline = ktime_add_us(ktime_get(), __hs_timeout_us);	\
	int __hs_ret;								\
	if ((sleep_before_op) && __hs_sleep_us)					\
		usleep_range((__hs_sleep_us >> 2) + 1, __hs_sleep_us);		\
	for (;;) {								\
		bool __hs_expired = __hs_timeout_us &&				\
			ktime_compare(ktime_get(), __hs_deadline) > 0;		\
		op;								\
		if (cond) {							\
			__hs_ret = 0;						\
			break;							\
		}								\
		if (__hs_expired) {						\
			__hs_ret = -ETIMEDOUT;					\
			break;							\
		}								\
		if (__hs_sleep_us)						\
			usleep_range((__hs_sleep_us >> 2) + 1, __hs_sleep_us);	\
	}									\
	__hs_ret;								\
})

#define read_poll_timeout(op, val, cond, sleep_us, timeout_us, sleep_before_read, args...) \
	poll_timeout_us((val) = op(args), cond, sleep_us, timeout_us, sleep_before_read)

#endif
