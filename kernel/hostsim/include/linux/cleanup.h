/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: scope-based cleanup. Module code only (C): the compiler's
 * cleanup attribute runs the free function when the variable goes out of
 * scope, as in the kernel.
 */
#ifndef _HOSTSIM_LINUX_CLEANUP_H
#define _HOSTSIM_LINUX_CLEANUP_H

#include "linux/compiler.h"

#ifndef __cplusplus

#define DEFINE_FREE(_name, _type, _free) \
	static inline void __free_##_name(void *p) { _type _T = *(_type *)p; _free; }

#define __free(_name)	__attribute__((__cleanup__(__free_##_name)))

#define __get_and_null(p, nullvalue) \
	({ __auto_type __ptr = &(p); __auto_type __val = *__ptr; \
	   *__ptr = nullvalue; __val; })

#define no_free_ptr(p)		((__typeof__(p))__get_and_null(p, NULL))
#define return_ptr(p)		return no_free_ptr(p)
#define retain_and_null_ptr(p)	((void)__get_and_null(p, NULL))

#endif
#endif
