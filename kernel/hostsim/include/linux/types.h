/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: basic kernel types. Also included by the C++ side. */
#ifndef _HOSTSIM_LINUX_TYPES_H
#define _HOSTSIM_LINUX_TYPES_H

#include <stddef.h>

/* Fixed widths come from the compiler's predefined macros, not stdint.h; u64 and s64 use long
   long, which is at least 64 bits. */
typedef __UINT8_TYPE__ u8;
typedef __UINT16_TYPE__ u16;
typedef __UINT32_TYPE__ u32;
typedef unsigned long long u64;
typedef __INT8_TYPE__ s8;
typedef __INT16_TYPE__ s16;
typedef __INT32_TYPE__ s32;
typedef long long s64;

/* Endian types are plain integers here, so mixing them with native values compiles with no check. */
typedef u16 __le16;
typedef u32 __le32;
typedef u16 __be16;
typedef u32 __be32;

typedef long ssize_t;
typedef unsigned int gfp_t;
typedef unsigned short umode_t;
/* Assumes a pointer fits in unsigned long. */
typedef unsigned long uintptr_t;
typedef u64 phys_addr_t;
typedef unsigned long irq_hw_number_t;

#ifndef __cplusplus
/* C gets bool, true and false here; C++ uses its built-in ones. */
typedef _Bool bool;
enum { false = 0, true = 1 };
#endif

typedef struct { int counter; } atomic_t;
typedef struct { long counter; } atomic_long_t;

/* Node of a circular doubly linked list. */
struct list_head {
	struct list_head *next, *prev;
};

#endif
