/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: module parameters. Values are set at load with the kernel's
 * parsing; writable ones can be written later as through sysfs.
 */
#ifndef _HOSTSIM_LINUX_MODULEPARAM_H
#define _HOSTSIM_LINUX_MODULEPARAM_H

#include "linux/compiler.h"
#include "linux/types.h"

enum hostsim_param_type {
	HOSTSIM_PARAM_byte,
	HOSTSIM_PARAM_short,
	HOSTSIM_PARAM_ushort,
	HOSTSIM_PARAM_int,
	HOSTSIM_PARAM_uint,
	HOSTSIM_PARAM_long,
	HOSTSIM_PARAM_ulong,
	HOSTSIM_PARAM_bool,
	HOSTSIM_PARAM_charp,
};

#define __hs_ptype_byte		unsigned char
#define __hs_ptype_short	short
#define __hs_ptype_ushort	unsigned short
#define __hs_ptype_int		int
#define __hs_ptype_uint		unsigned int
#define __hs_ptype_long		long
#define __hs_ptype_ulong	unsigned long
#define __hs_ptype_bool		bool
#define __hs_ptype_charp	char *

#ifdef __cplusplus
extern "C"
#endif
void hostsim_module_param(const char *mod, const char *name, enum hostsim_param_type type,
			  void *arg, size_t size, unsigned short perm);

/* World-writable parameters are refused, as by the kernel's build check. */
#define module_param_named(name, value, type, perm)			\
	static inline __hs_ptype_##type __always_unused *		\
	__hs_param_check_##name(void) { return &(value); }		\
	static void __attribute__((__constructor__)) __hs_param_##name(void) \
	{								\
		_Static_assert(!((perm) & 2), "world-writable parameter"); \
		hostsim_module_param(KBUILD_MODNAME, #name, HOSTSIM_PARAM_##type, \
				     &(value), sizeof(value), perm);	\
	}

#define module_param(name, type, perm) module_param_named(name, name, type, perm)

#define MODULE_PARM_DESC(_parm, desc) MODULE_INFO(parm, #_parm ":" desc)

#endif
