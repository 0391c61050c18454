/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: string helpers. The plain C ones are the host library's (same
 * semantics); the kernel's own are ours.
 */
#ifndef _HOSTSIM_LINUX_STRING_H
#define _HOSTSIM_LINUX_STRING_H

#include "linux/compiler.h"
#include "linux/types.h"

#ifndef __cplusplus
/* Declared only for C; C++ builds do not see these prototypes. */
void *memcpy(void *dst, const void *src, size_t n);
void *memmove(void *dst, const void *src, size_t n);
void *memset(void *s, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);
void *memchr(const void *s, int c, size_t n);
size_t strlen(const char *s);
size_t strnlen(const char *s, size_t n);
int strcmp(const char *a, const char *b);
int strncmp(const char *a, const char *b, size_t n);
int strcasecmp(const char *a, const char *b);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);
char *strstr(const char *s, const char *needle);
char *strcpy(char *dst, const char *src);
char *strcat(char *dst, const char *src);
char *strsep(char **stringp, const char *delim);
#endif

#ifdef __cplusplus
extern "C" {
#endif
ssize_t sized_strscpy(char *dst, const char *src, size_t count);
bool sysfs_streq(const char *s1, const char *s2);
int __sysfs_match_string(const char * const *array, size_t n, const char *str);
int match_string(const char * const *array, size_t n, const char *string);
char *kstrdup(const char *s, gfp_t gfp);
const char *kstrdup_const(const char *s, gfp_t gfp);
void kfree_const(const void *x);
void *kmemdup(const void *src, size_t len, gfp_t gfp);
char *skip_spaces(const char *str);
char *strim(char *s);
void *memchr_inv(const void *s, int c, size_t n);
#ifdef __cplusplus
}
#endif

#ifndef __cplusplus
/* With no size given, sizeof(dst) is the bound; __must_be_array stops a pointer dst at compile
   time, where sizeof would give the pointer size. */
#define __hs_strscpy0(dst, src, ...)	sized_strscpy(dst, src, sizeof(dst) + __must_be_array(dst))
#define __hs_strscpy1(dst, src, size)	sized_strscpy(dst, src, size)
/* Counts zero or one extra argument: __HS_COUNT() expands to __HS_COUNT_(, 2, 1, 0) and yields 0,
   while __HS_COUNT(n) yields 1, so __PASTE picks __hs_strscpy0 or __hs_strscpy1. */
#define __HS_COUNT_(_0, _1, _2, _n, X...) _n
#define __HS_COUNT(X...) __HS_COUNT_(, ##X, 2, 1, 0)
#define strscpy(dst, src, ...) \
	__PASTE(__hs_strscpy, __HS_COUNT(__VA_ARGS__))(dst, src, __VA_ARGS__)
#else
/* With a size, sizeof(dst) * 0 + (size) leaves just the size, so strscpy(buf, s, 8) passes 8;
   without one it passes sizeof(dst), with no array check. */
#define strscpy(dst, src, ...) \
	sized_strscpy(dst, src, sizeof(dst) __VA_OPT__(* 0 + (__VA_ARGS__)))
#endif

/* _a must be a real array so that ARRAY_SIZE counts its elements. */
#define sysfs_match_string(_a, _s) __sysfs_match_string(_a, ARRAY_SIZE(_a), _s)

/* Returns the prefix length if str starts with prefix, else 0, stopping at the first mismatch; a
   str shorter than prefix fails on its NUL, e.g. ("regulator", "reg") gives 3, and an empty prefix
   gives 0 like a miss. */
static inline size_t str_has_prefix(const char *str, const char *prefix)
{
	size_t len = 0;

	while (prefix[len]) {
		if (str[len] != prefix[len])
			return 0;
		len++;
	}
	return len;
}

#endif
