/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_DEVICE_FAUX_H
#define _HOSTSIM_LINUX_DEVICE_FAUX_H

#include "linux/device.h"

/* The device is the only member, so it sits at offset zero of the faux device. */
struct faux_device {
	struct device dev;
};

/* Callbacks passed at creation; probe returns an int status, remove returns nothing. */
struct faux_device_ops {
	int (*probe)(struct faux_device *faux_dev);
	void (*remove)(struct faux_device *faux_dev);
};

#ifdef __cplusplus
extern "C" {
#endif
struct faux_device *faux_device_create(const char *name, struct device *parent,
				       const struct faux_device_ops *faux_ops);
struct faux_device *faux_device_create_with_groups(const char *name, struct device *parent,
						   const struct faux_device_ops *faux_ops,
						   const struct attribute_group **groups);
void faux_device_destroy(struct faux_device *faux_dev);
#ifdef __cplusplus
}
#endif

#endif
