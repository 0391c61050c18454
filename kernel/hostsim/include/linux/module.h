/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: modules. module_init/exit, metadata and device tables register
 * themselves with the simulated kernel when the test program starts; a test
 * loads and unloads the module by name.
 */
#ifndef _HOSTSIM_LINUX_MODULE_H
#define _HOSTSIM_LINUX_MODULE_H

#include "linux/compiler.h"
#include "linux/export.h"
#include "linux/init.h"
#include "linux/kernel.h"
#include "linux/mod_devicetable.h"
#include "linux/moduleparam.h"

/* Only the name is kept; in a module build THIS_MODULE points at the single instance, named from
   KBUILD_MODNAME. */
struct module {
	const char *name;
};

typedef int (*initcall_t)(void);
typedef void (*exitcall_t)(void);

#ifdef __cplusplus
extern "C" {
#endif
void hostsim_module_init(const char *mod, initcall_t fn);
void hostsim_module_exit(const char *mod, exitcall_t fn);
void hostsim_module_info(const char *mod, const char *tag, const char *value);
void hostsim_module_device_table(const char *mod, const char *type, const void *table);
bool try_module_get(struct module *module);
void module_put(struct module *module);
#ifdef __cplusplus
}
#endif

/* Defines a function with the constructor attribute, which runs before main; this is how every
   macro below registers with the simulated kernel when the program starts. */
#define __HS_REGISTER(id) static void __attribute__((__constructor__)) id(void)

#ifdef MODULE
/* One per module; every file of the module names the same one. */
__attribute__((__weak__)) struct module __this_module = { KBUILD_MODNAME };
#define THIS_MODULE (&__this_module)

/* __inittest exists only to type-check initfn as an initcall_t. The constructor, named from
   initfn, hands the function to hostsim_module_init under this module's name. */
#define module_init(initfn)						\
	static inline initcall_t __maybe_unused __inittest(void)	\
	{ return initfn; }						\
	__HS_REGISTER(__PASTE(__hs_init_, initfn))			\
	{ hostsim_module_init(KBUILD_MODNAME, initfn); }

#define module_exit(exitfn)						\
	static inline exitcall_t __maybe_unused __exittest(void)	\
	{ return exitfn; }						\
	__HS_REGISTER(__PASTE(__hs_exit_, exitfn))			\
	{ hostsim_module_exit(KBUILD_MODNAME, exitfn); }

/* __UNIQUE_ID gives each MODULE_INFO its own constructor, so one file can record many tags; #tag
   turns the tag word into a string. */
#define MODULE_INFO(tag, info)						\
	__HS_REGISTER(__UNIQUE_ID(__hs_modinfo_))			\
	{ hostsim_module_info(KBUILD_MODNAME, #tag, info); }

#define MODULE_DEVICE_TABLE(type, name)					\
	__HS_REGISTER(__PASTE(__hs_table_, name))			\
	{ hostsim_module_device_table(KBUILD_MODNAME, #type, name); }
#else
/* When built without MODULE there is no owner, and metadata and device tables expand to nothing. */
#define THIS_MODULE ((struct module *)0)
#define MODULE_INFO(tag, info)
#define MODULE_DEVICE_TABLE(type, name)
#endif

/* Each metadata macro is a MODULE_INFO with a fixed tag, so outside MODULE these vanish as well. */
#define MODULE_LICENSE(_license)	MODULE_INFO(license, _license)
#define MODULE_DESCRIPTION(desc)	MODULE_INFO(description, desc)
#define MODULE_AUTHOR(_author)		MODULE_INFO(author, _author)
#define MODULE_FIRMWARE(fw)		MODULE_INFO(firmware, fw)
#define MODULE_ALIAS(_alias)		MODULE_INFO(alias, _alias)
#define MODULE_SOFTDEP(dep)		MODULE_INFO(softdep, dep)
#define MODULE_IMPORT_NS(ns)		MODULE_INFO(import_ns, ns)

#endif
