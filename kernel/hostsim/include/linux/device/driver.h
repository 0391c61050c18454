/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_DEVICE_DRIVER_H
#define _HOSTSIM_LINUX_DEVICE_DRIVER_H

#include "linux/module.h"
#include "linux/types.h"

struct device;
struct bus_type;
struct of_device_id;
struct attribute_group;
struct dev_pm_ops;

enum probe_type {
	PROBE_DEFAULT_STRATEGY,
	PROBE_PREFER_ASYNCHRONOUS,
	PROBE_FORCE_SYNCHRONOUS,
};

/* Bus-independent part of a driver; bus drivers embed it, as i2c_driver does, and container_of
   macros such as to_i2c_driver get the outer struct back. */
struct device_driver {
	const char *name;
	const struct bus_type *bus;
	struct module *owner;
	bool suppress_bind_attrs;
	enum probe_type probe_type;
	const struct of_device_id *of_match_table;
	int (*probe)(struct device *dev);
	int (*remove)(struct device *dev);
	const struct attribute_group **groups;
	const struct attribute_group **dev_groups;
	const struct dev_pm_ops *pm;
};

/* Generates a pair of functions named from the driver variable: module_driver(foo, reg, unreg)
   defines foo_init calling reg(&(foo)) and foo_exit calling unreg(&(foo)); ##__VA_ARGS__ removes
   the comma when no extra arguments follow. */
#define module_driver(__driver, __register, __unregister, ...)		\
static int __init __driver##_init(void)					\
{									\
	return __register(&(__driver), ##__VA_ARGS__);			\
}									\
module_init(__driver##_init);						\
static void __exit __driver##_exit(void)				\
{									\
	__unregister(&(__driver), ##__VA_ARGS__);			\
}									\
module_exit(__driver##_exit);

#endif
