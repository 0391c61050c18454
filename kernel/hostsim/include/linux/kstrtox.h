/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_KSTRTOX_H
#define _HOSTSIM_LINUX_KSTRTOX_H

#include "linux/compiler.h"
#include "linux/types.h"

#ifdef __cplusplus
extern "C" {
#endif
/* __must_check makes ignoring the returned status a compiler warning, since res is only meaningful
   when parsing succeeds. */
int __must_check kstrtoull(const char *s, unsigned int base, unsigned long long *res);
int __must_check kstrtoll(const char *s, unsigned int base, long long *res);
int __must_check kstrtoul(const char *s, unsigned int base, unsigned long *res);
int __must_check kstrtol(const char *s, unsigned int base, long *res);
int __must_check kstrtouint(const char *s, unsigned int base, unsigned int *res);
int __must_check kstrtoint(const char *s, unsigned int base, int *res);
int __must_check kstrtou16(const char *s, unsigned int base, u16 *res);
int __must_check kstrtos16(const char *s, unsigned int base, s16 *res);
int __must_check kstrtou8(const char *s, unsigned int base, u8 *res);
int __must_check kstrtos8(const char *s, unsigned int base, s8 *res);
/* The one parser here with no base argument. */
int __must_check kstrtobool(const char *s, bool *res);
#ifdef __cplusplus
}
#endif

/* These aliases compile only where u32 is unsigned int, s32 int, u64 unsigned long long and s64
   long long, since the pointer types must match. */
#define kstrtou32(s, base, res)	kstrtouint(s, base, res)
#define kstrtos32(s, base, res)	kstrtoint(s, base, res)
#define kstrtou64(s, base, res)	kstrtoull(s, base, res)
#define kstrtos64(s, base, res)	kstrtoll(s, base, res)

#endif
