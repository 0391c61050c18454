/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: compiler attributes and helpers the drivers use. */
#ifndef _HOSTSIM_LINUX_COMPILER_H
#define _HOSTSIM_LINUX_COMPILER_H

#define __printf(a, b)		__attribute__((__format__(printf, a, b)))
#define __must_check		__attribute__((__warn_unused_result__))
#define __always_unused		__attribute__((__unused__))
#define __maybe_unused		__attribute__((__unused__))
#ifndef __always_inline
#define __always_inline		inline __attribute__((__always_inline__))
#endif
#define noinline		__attribute__((__noinline__))
#define __cold			__attribute__((__cold__))
#define __packed		__attribute__((__packed__))
#define __aligned(x)		__attribute__((__aligned__(x)))
#define __used			__attribute__((__used__))
#define __weak			__attribute__((__weak__))
#define __noreturn		__attribute__((__noreturn__))
#define fallthrough		__attribute__((__fallthrough__))
#define __iomem
#define __user
#define __force
#define __bitwise
#define __init
#define __exit
#define __initdata
#define __ro_after_init

#define likely(x)		__builtin_expect(!!(x), 1)
#define unlikely(x)		__builtin_expect(!!(x), 0)
#define barrier()		__asm__ __volatile__("" : : : "memory")

/* The volatile cast forces exactly one load or store at this point in the code. It gives no
   ordering beyond what the compiler itself keeps. */
#define READ_ONCE(x)		(*(const volatile __typeof__(x) *)&(x))
#define WRITE_ONCE(x, val)	do { *(volatile __typeof__(x) *)&(x) = (val); } while (0)

#define __stringify_1(x...)	#x
#define __stringify(x...)	__stringify_1(x)
#define ___PASTE(a, b)		a##b
#define __PASTE(a, b)		___PASTE(a, b)
/* __COUNTER__ differs on every expansion, so each guard() gets its own variable name even when two
   are used in one scope. */
#define __UNIQUE_ID(prefix)	__PASTE(__PASTE(__UNIQUE_ID_, prefix), __COUNTER__)

#ifndef __cplusplus
#define __same_type(a, b)	__builtin_types_compatible_p(__typeof__(a), __typeof__(b))
/* A true condition makes the bit-field width negative, which stops the build. A false one yields
   an empty struct, which GCC sizes as 0, so the macro adds 0. */
#define BUILD_BUG_ON_ZERO(e)	((int)(sizeof(struct { int:(-!!(e)); })))
/* &(a)[0] is a pointer. If a already has that pointer type, it is not an array and the build
   fails. */
#define __must_be_array(a)	BUILD_BUG_ON_ZERO(__same_type((a), &(a)[0]))
#else
#define __must_be_array(a)	0
#endif

#ifndef __cplusplus
#define BUILD_BUG_ON(cond)	_Static_assert(!(cond), "BUILD_BUG_ON(" #cond ")")
#define static_assert(expr, ...) _Static_assert(expr, #expr)
#else
/* C++ has static_assert as a keyword, so BUILD_BUG_ON maps straight onto it. */
#define BUILD_BUG_ON(cond)	static_assert(!(cond), "BUILD_BUG_ON(" #cond ")")
#endif

#endif
