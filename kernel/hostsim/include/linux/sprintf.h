/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: the kernel's printf family, with its %p extensions. Module code
 * is compiled with __KERNEL__ and reaches these under the kernel's names;
 * the host C library keeps its own.
 */
#ifndef _HOSTSIM_LINUX_SPRINTF_H
#define _HOSTSIM_LINUX_SPRINTF_H

#include <stdarg.h>
#include "linux/compiler.h"
#include "linux/types.h"

#ifdef __cplusplus
extern "C" {
#endif
int hostsim_vsnprintf(char *buf, size_t size, const char *fmt, va_list args) __printf(3, 0);
int hostsim_snprintf(char *buf, size_t size, const char *fmt, ...) __printf(3, 4);
int hostsim_vscnprintf(char *buf, size_t size, const char *fmt, va_list args) __printf(3, 0);
int hostsim_scnprintf(char *buf, size_t size, const char *fmt, ...) __printf(3, 4);
int hostsim_sprintf(char *buf, const char *fmt, ...) __printf(2, 3);
char *kasprintf(gfp_t gfp, const char *fmt, ...) __printf(2, 3);
int hostsim_vsscanf(const char *buf, const char *fmt, va_list args) __attribute__((__format__(scanf, 2, 0)));
int hostsim_sscanf(const char *buf, const char *fmt, ...) __attribute__((__format__(scanf, 2, 3)));
char *kvasprintf(gfp_t gfp, const char *fmt, va_list args) __printf(2, 0);
#ifdef __cplusplus
}
#endif

#ifdef __KERNEL__
#define vsnprintf	hostsim_vsnprintf
#define snprintf	hostsim_snprintf
#define vscnprintf	hostsim_vscnprintf
#define scnprintf	hostsim_scnprintf
#define sprintf		hostsim_sprintf
#define vsscanf		hostsim_vsscanf
#define sscanf		hostsim_sscanf
#endif

#endif
