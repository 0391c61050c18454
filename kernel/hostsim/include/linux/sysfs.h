/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_SYSFS_H
#define _HOSTSIM_LINUX_SYSFS_H

#include "linux/compiler.h"
#include "linux/kernel.h"
#include "linux/types.h"

struct kobject;

/* __ATTR fills name by stringifying the identifier it is given. */
struct attribute {
	const char *name;
	umode_t mode;
};

struct attribute_group {
	const char *name;
	/* Receives each attribute with its index n in attrs; the mode it returns decides whether the
	   attribute is shown. */
	umode_t (*is_visible)(struct kobject *kobj, struct attribute *attr, int n);
	struct attribute **attrs;
};

/* Fixed at 4096, whatever the host's own page size. */
#define PAGE_SIZE	4096UL

#define __ATTR(_name, _mode, _show, _store) {				\
	.attr = { .name = __stringify(_name), .mode = (_mode) },	\
	.show = _show,							\
	.store = _store,						\
}
/* Callbacks are named by pasting onto the attribute name: __ATTR_RO(foo) needs foo_show and gives
   mode 0444, __ATTR_RW(foo) needs foo_show and foo_store with 0644. */
#define __ATTR_RO(_name)	__ATTR(_name, 0444, _name##_show, NULL)
#define __ATTR_WO(_name)	__ATTR(_name, 0200, NULL, _name##_store)
#define __ATTR_RW(_name)	__ATTR(_name, 0644, _name##_show, _name##_store)

#define __ATTRIBUTE_GROUPS(_name)					\
static const struct attribute_group *_name##_groups[] = {		\
	&_name##_group,							\
	NULL,								\
}

/* ATTRIBUTE_GROUPS(foo) expects an array foo_attrs and defines foo_group and a NULL-terminated
   foo_groups. */
#define ATTRIBUTE_GROUPS(_name)						\
static const struct attribute_group _name##_group = {			\
	.attrs = _name##_attrs,						\
};									\
__ATTRIBUTE_GROUPS(_name)

#ifdef __cplusplus
extern "C" {
#endif
int sysfs_emit(char *buf, const char *fmt, ...) __printf(2, 3);
int sysfs_emit_at(char *buf, int at, const char *fmt, ...) __printf(3, 4);
#ifdef __cplusplus
}
#endif

#endif
