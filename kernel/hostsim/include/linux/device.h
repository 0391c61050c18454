/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: the device model. Devices, drivers and buses with the driver
 * core's probe and unbind order; the bookkeeping lives on the C++ side.
 */
#ifndef _HOSTSIM_LINUX_DEVICE_H
#define _HOSTSIM_LINUX_DEVICE_H

#include "linux/compiler.h"
#include "linux/dev_printk.h"
#include "linux/device/devres.h"
#include "linux/device/driver.h"
#include "linux/err.h"
#include "linux/gfp.h"
#include "linux/kernel.h"
#include "linux/mod_devicetable.h"
#include "linux/pm.h"
#include "linux/sysfs.h"
#include "linux/types.h"

struct device_node;
struct fwnode_handle;
struct hostsim_device;

struct bus_type {
	const char *name;
	int (*match)(struct device *dev, const struct device_driver *drv);
	int (*probe)(struct device *dev);
	void (*remove)(struct device *dev);
};

struct device {
	struct device *parent;
	const char *init_name;
	const struct bus_type *bus;
	struct device_driver *driver;
	void *platform_data;
	void *driver_data;
	struct device_node *of_node;
	struct fwnode_handle *fwnode;
	const struct attribute_group **groups;
	void (*release)(struct device *dev);
	/* simulator state */
	struct hostsim_device *hs;
};

struct device_attribute {
	struct attribute attr;
	union {
		ssize_t (*show)(struct device *dev, struct device_attribute *attr, char *buf);
		ssize_t (*show_const)(struct device *dev, const struct device_attribute *attr,
				      char *buf);
	};
	union {
		ssize_t (*store)(struct device *dev, struct device_attribute *attr,
				 const char *buf, size_t count);
		ssize_t (*store_const)(struct device *dev, const struct device_attribute *attr,
				       const char *buf, size_t count);
	};
};

#define DEVICE_ATTR(_name, _mode, _show, _store) \
	struct device_attribute dev_attr_##_name = __ATTR(_name, _mode, _show, _store)
#define DEVICE_ATTR_RW(_name)	struct device_attribute dev_attr_##_name = __ATTR_RW(_name)
#define DEVICE_ATTR_RO(_name)	struct device_attribute dev_attr_##_name = __ATTR_RO(_name)
#define DEVICE_ATTR_WO(_name)	struct device_attribute dev_attr_##_name = __ATTR_WO(_name)

#ifdef __cplusplus
extern "C" {
#endif
const char *dev_name(const struct device *dev);
int dev_set_name(struct device *dev, const char *fmt, ...) __printf(2, 3);
void device_initialize(struct device *dev);
int device_add(struct device *dev);
void device_del(struct device *dev);
int device_register(struct device *dev);
void device_unregister(struct device *dev);
struct device *get_device(struct device *dev);
void put_device(struct device *dev);
bool device_is_bound(struct device *dev);
int device_attach(struct device *dev);
void device_release_driver(struct device *dev);
int driver_register(struct device_driver *drv);
void driver_unregister(struct device_driver *drv);
#ifdef __cplusplus
}
#endif

static inline void *dev_get_drvdata(const struct device *dev)
{
	return dev->driver_data;
}

static inline void dev_set_drvdata(struct device *dev, void *data)
{
	dev->driver_data = data;
}

static inline struct device_node *dev_of_node(struct device *dev)
{
	return dev->of_node;
}

#endif
