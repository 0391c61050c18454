// SPDX-License-Identifier: GPL-2.0-only
/*
 * The camera sensor (camsensor) as its driver reaches it through CCI:
 * 16-bit register addresses, 8-bit registers, a 16-bit value occupying two
 * registers with the high byte first. The power-on values are the chip id
 * and gain limits of 64 and 1024, which differ from the driver's defaults
 * so that taking them shows.
 */
#include <linux/array_size.h>

#include "i2cemu.h"

static const struct i2cemu_reg_default camsensor_defaults[] = {
	{ 0x0000, 0x48 },	/* chip id 0x48ab */
	{ 0x0001, 0xab },
	{ 0x0084, 0x00 },	/* smallest analogue gain code: 64 */
	{ 0x0085, 0x40 },
	{ 0x0086, 0x04 },	/* largest: 1024 */
	{ 0x0087, 0x00 },
};

const struct i2cemu_model camsensor = {
	.compatible = "samsung,camsensor",
	.reg_bytes = 2,
	.width = 1,
	.defaults = camsensor_defaults,
	.num_defaults = ARRAY_SIZE(camsensor_defaults),
};
