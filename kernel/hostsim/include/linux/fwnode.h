/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_FWNODE_H
#define _HOSTSIM_LINUX_FWNODE_H

#include "linux/types.h"

struct device;

/* Every firmware node here is a device-tree node. */
struct fwnode_handle {
	struct fwnode_handle *secondary;
	struct device *dev;
};

#endif
