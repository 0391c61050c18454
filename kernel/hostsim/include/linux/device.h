/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: the device model. Devices, drivers and buses with the driver
 * core's probe and unbind order; the bookkeeping lives on the C++ side.
 */
#ifndef _HOSTSIM_LINUX_DEVICE_H
#define _HOSTSIM_LINUX_DEVICE_H

#include "linux/cleanup.h"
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

/* What the device-link code keeps about a device's driver. */
enum dl_dev_state {
	/* NO_DRIVER is 0, so a zeroed device starts with no driver. */
	DL_DEV_NO_DRIVER = 0,
	DL_DEV_PROBING,
	DL_DEV_DRIVER_BOUND,
	DL_DEV_UNBINDING,
};

struct dev_links_info {
	enum dl_dev_state status;
};

/* device_match_of_node has this signature, so it can be passed to bus_find_device with a
   device_node as data. */
typedef int (*device_match_t)(struct device *dev, const void *data);

/* Bus callbacks: match compares a device with a driver, and probe and remove run when a device
   binds and unbinds. */
struct bus_type {
	const char *name;
	int (*match)(struct device *dev, const struct device_driver *drv);
	int (*probe)(struct device *dev);
	void (*remove)(struct device *dev);
};

/* driver_data backs dev_get_drvdata and dev_set_drvdata. of_node is returned as-is by dev_of_node.
   hs holds the simulator's per-device bookkeeping. */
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
	struct dev_links_info links;
	/* simulator state */
	struct hostsim_device *hs;
};

/* Device links: a consumer depends on a supplier. */
enum device_link_state {
	/* NONE is -1, so a zeroed link reads as DORMANT. */
	DL_STATE_NONE = -1,
	DL_STATE_DORMANT = 0,
	DL_STATE_AVAILABLE,
	DL_STATE_CONSUMER_PROBE,
	DL_STATE_ACTIVE,
	DL_STATE_SUPPLIER_UNBIND,
};

/* Each flag is its own bit in device_link.flags, so they combine with OR. */
#define DL_FLAG_STATELESS		(1U << 0)
#define DL_FLAG_AUTOREMOVE_CONSUMER	(1U << 1)
#define DL_FLAG_PM_RUNTIME		(1U << 2)
#define DL_FLAG_RPM_ACTIVE		(1U << 3)
#define DL_FLAG_AUTOREMOVE_SUPPLIER	(1U << 4)
#define DL_FLAG_AUTOPROBE_CONSUMER	(1U << 5)
#define DL_FLAG_MANAGED			(1U << 6)
#define DL_FLAG_SYNC_STATE_ONLY		(1U << 7)
#define DL_FLAG_INFERRED		(1U << 8)
#define DL_FLAG_CYCLE			(1U << 9)

struct device_link {
	struct device *supplier;
	struct device *consumer;
	u32 flags;
	enum device_link_state status;
	/* simulator state */
	int hs_refs;
};

struct device_attribute {
	struct attribute attr;
	/* show and show_const share storage, as do store and store_const, so an attribute sets only
	   one of each pair. */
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

/* Each macro defines a variable named dev_attr_ followed by the attribute name. */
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
struct device *get_dev_from_fwnode(struct fwnode_handle *fwnode);
int device_attach(struct device *dev);
void device_release_driver(struct device *dev);
int driver_register(struct device_driver *drv);
void driver_unregister(struct device_driver *drv);
struct device_link *device_link_add(struct device *consumer, struct device *supplier, u32 flags);
void device_link_del(struct device_link *link);
void device_link_remove(void *consumer, struct device *supplier);
struct device *bus_find_device(const struct bus_type *bus, struct device *start,
			       const void *data, device_match_t match);
int device_match_of_node(struct device *dev, const void *np);
#ifdef __cplusplus
}
#endif

#ifndef __cplusplus
/* In C, a variable declared with __free(put_device) gets put_device on scope exit, unless it is
   NULL. no_free_ptr clears it so that nothing is dropped. */
DEFINE_FREE(put_device, struct device *, if (_T) put_device(_T))
#endif

static inline void *dev_get_drvdata(const struct device *dev)
{
	/* dev is dereferenced without a NULL check. */
	return dev->driver_data;
}

static inline void dev_set_drvdata(struct device *dev, void *data)
{
	dev->driver_data = data;
}

/* Returns the stored node as-is; it may be NULL. */
static inline struct device_node *dev_of_node(struct device *dev)
{
	return dev->of_node;
}

#endif
