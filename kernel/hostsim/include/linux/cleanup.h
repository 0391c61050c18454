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

/* Guards: a lock taken for the rest of the scope, or for one statement. */
#define DEFINE_CLASS(_name, _type, _exit, _init, _init_args...)			\
typedef _type class_##_name##_t;						\
static inline void class_##_name##_destructor(_type *p)				\
{ _type _T = *p; _exit; }							\
static inline _type class_##_name##_constructor(_init_args)			\
{ _type t = _init; return t; }

#define CLASS(_name, var)							\
	class_##_name##_t var __attribute__((__cleanup__(class_##_name##_destructor))) = \
		class_##_name##_constructor

#define DEFINE_GUARD(_name, _type, _lock, _unlock)				\
	DEFINE_CLASS(_name, _type, if (_T) { _unlock; }, ({ _lock; _T; }), _type _T); \
	static inline void *class_##_name##_lock_ptr(class_##_name##_t *_T)	\
	{ return (void *)(unsigned long)*_T; }

#define guard(_name)	CLASS(_name, __UNIQUE_ID(guard))

#define scoped_guard(_name, args...)						\
	for (CLASS(_name, scope)(args), *done = NULL;				\
	     class_##_name##_lock_ptr(&scope) && !done; done = (void *)1)

#endif
#endif
