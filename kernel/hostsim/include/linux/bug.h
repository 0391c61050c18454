/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: WARN and BUG. A WARN is recorded, and a test fails on one it did
 * not expect; a BUG aborts the test program.
 */
#ifndef _HOSTSIM_LINUX_BUG_H
#define _HOSTSIM_LINUX_BUG_H

#include "linux/compiler.h"

#ifdef __cplusplus
extern "C" {
#endif
void hostsim_warn(const char *file, int line, const char *fmt, ...) __printf(3, 4);
void hostsim_bug(const char *file, int line, const char *cond) __noreturn;
/* Changes whenever the simulated kernel starts afresh: resets *_ONCE sites. */
unsigned long hostsim_boot_id(void);
#ifdef __cplusplus
}
#endif

#define WARN(cond, fmt...) ({						\
	int __ret_warn_on = !!(cond);					\
	if (unlikely(__ret_warn_on))					\
		hostsim_warn(__FILE__, __LINE__, fmt);			\
	unlikely(__ret_warn_on);					\
})

#define WARN_ON(cond) ({						\
	int __ret_warn_on = !!(cond);					\
	if (unlikely(__ret_warn_on))					\
		hostsim_warn(__FILE__, __LINE__, "WARN_ON(%s)", #cond);	\
	unlikely(__ret_warn_on);					\
})

#define __HS_ONCE(cond, warn) ({					\
	static unsigned long __boot;					\
	int __ret_once = !!(cond);					\
	if (unlikely(__ret_once) && __boot != hostsim_boot_id()) {	\
		__boot = hostsim_boot_id();				\
		warn;							\
	}								\
	unlikely(__ret_once);						\
})
#define WARN_ON_ONCE(cond)	__HS_ONCE(cond, WARN_ON(1))
#define WARN_ONCE(cond, fmt...)	__HS_ONCE(cond, WARN(1, fmt))

#define BUG_ON(cond) do {						\
	if (unlikely(cond))						\
		hostsim_bug(__FILE__, __LINE__, #cond);			\
} while (0)
#define BUG() hostsim_bug(__FILE__, __LINE__, "BUG")

#endif
