/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: auxiliary devices, as far as their users see them. */
#ifndef _HOSTSIM_LINUX_AUXILIARY_BUS_H
#define _HOSTSIM_LINUX_AUXILIARY_BUS_H

#include "linux/container_of.h"
#include "linux/device.h"

struct auxiliary_device {
	struct device dev;
	const char *name;
	u32 id;
};

#define to_auxiliary_dev(__dev) container_of(__dev, struct auxiliary_device, dev)

static inline void *auxiliary_get_drvdata(struct auxiliary_device *auxdev)
{
	return dev_get_drvdata(&auxdev->dev);
}

static inline void auxiliary_set_drvdata(struct auxiliary_device *auxdev, void *data)
{
	dev_set_drvdata(&auxdev->dev, data);
}

#endif
