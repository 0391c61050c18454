/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: user-space copies. User buffers are host memory; a test can hand
 * in hostsim::user_fault_ptr() to make a copy fail as a bad address would.
 */
#ifndef _HOSTSIM_LINUX_UACCESS_H
#define _HOSTSIM_LINUX_UACCESS_H

#include "linux/compiler.h"
#include "linux/types.h"

#ifdef __cplusplus
extern "C" {
#endif
/* Both return the number of bytes not copied. */
unsigned long __must_check copy_from_user(void *to, const void __user *from, unsigned long n);
unsigned long __must_check copy_to_user(void __user *to, const void *from, unsigned long n);
#ifdef __cplusplus
}
#endif

#endif
