/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_KERNEL_H
#define _HOSTSIM_LINUX_KERNEL_H

#include <stdarg.h>
#include "linux/array_size.h"
#include "linux/bitfield.h"
#include "linux/bits.h"
#include "linux/bug.h"
#include "linux/compiler.h"
#include "linux/container_of.h"
#include "linux/err.h"
#include "linux/kstrtox.h"
#include "linux/limits.h"
#include "linux/math.h"
#include "linux/minmax.h"
#include "linux/printk.h"
#include "linux/sprintf.h"
#include "linux/stddef.h"
#include "linux/types.h"

/* Hands the call site's file and line to hostsim_might_sleep. */
#define might_sleep() hostsim_might_sleep(__FILE__, __LINE__)
#ifdef __cplusplus
extern "C"
#endif
void hostsim_might_sleep(const char *file, int line);

#define __COUNT_ARGS(_0, _1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _n, X...) _n
/* COUNT_ARGS(a, b) expands to __COUNT_ARGS(, a, b, 12, ..., 0) and _n lands on 2; with no
   arguments, ##X drops the comma and the result is 0; it counts up to 12. */
#define COUNT_ARGS(X...) __COUNT_ARGS(, ##X, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
/* The extra macro level expands a and b before __PASTE joins them. */
#define CONCATENATE(a, b) __PASTE(a, b)

#endif
