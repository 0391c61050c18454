/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: register maps; only the CCI one over I2C exists. */
#ifndef _HOSTSIM_LINUX_REGMAP_H
#define _HOSTSIM_LINUX_REGMAP_H

#include "linux/types.h"

struct device;
struct regmap;

#ifdef __cplusplus
extern "C" {
#endif
struct device *regmap_get_device(struct regmap *map);
int regmap_bulk_read(struct regmap *map, unsigned int reg, void *val, size_t val_count);
int regmap_bulk_write(struct regmap *map, unsigned int reg, const void *val, size_t val_count);
#ifdef __cplusplus
}
#endif

#endif
