/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: printk into the simulated kernel log. */
#ifndef _HOSTSIM_LINUX_PRINTK_H
#define _HOSTSIM_LINUX_PRINTK_H

#include <stdarg.h>
#include "linux/compiler.h"

/* Each level is the SOH byte followed by one level character, joined to the format by string
   concatenation; KERN_DEFAULT adds nothing. */
#define KERN_SOH	"\001"
#define KERN_EMERG	KERN_SOH "0"
#define KERN_ALERT	KERN_SOH "1"
#define KERN_CRIT	KERN_SOH "2"
#define KERN_ERR	KERN_SOH "3"
#define KERN_WARNING	KERN_SOH "4"
#define KERN_NOTICE	KERN_SOH "5"
#define KERN_INFO	KERN_SOH "6"
#define KERN_DEBUG	KERN_SOH "7"
#define KERN_DEFAULT	""
#define KERN_CONT	KERN_SOH "c"

/* Lets a %pV argument carry a nested format string together with its va_list. */
struct va_format {
	const char *fmt;
	va_list *va;
};

#ifdef __cplusplus
extern "C" {
#endif
int _printk(const char *fmt, ...) __printf(1, 2);
#ifdef __cplusplus
}
#endif

/* Debug output is compiled out, as without DEBUG or dynamic debug. */
#define no_printk(fmt, ...) ({ if (0) _printk(fmt, ##__VA_ARGS__); 0; })

#ifndef pr_fmt
/* A file can define pr_fmt before including this header to prefix all its pr_* formats; the
   default leaves the format unchanged. */
#define pr_fmt(fmt) fmt
#endif

#define printk(fmt, ...)	_printk(fmt, ##__VA_ARGS__)
#define pr_emerg(fmt, ...)	printk(KERN_EMERG pr_fmt(fmt), ##__VA_ARGS__)
#define pr_err(fmt, ...)	printk(KERN_ERR pr_fmt(fmt), ##__VA_ARGS__)
#define pr_warn(fmt, ...)	printk(KERN_WARNING pr_fmt(fmt), ##__VA_ARGS__)
#define pr_notice(fmt, ...)	printk(KERN_NOTICE pr_fmt(fmt), ##__VA_ARGS__)
#define pr_info(fmt, ...)	printk(KERN_INFO pr_fmt(fmt), ##__VA_ARGS__)
/* The if (0) call in no_printk still checks the arguments against the format, but nothing is
   printed and the expression yields 0. */
#define pr_debug(fmt, ...)	no_printk(KERN_DEBUG pr_fmt(fmt), ##__VA_ARGS__)

#endif
