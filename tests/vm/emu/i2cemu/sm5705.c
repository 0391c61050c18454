// SPDX-License-Identifier: GPL-2.0-only
/*
 * SM5705 fuel gauge (16-bit registers) and charger (8-bit registers) as the
 * gaugewatch checks drive them. The power-on values are a half-full cell at
 * rest and a charger with VBUS present.
 */
#include <linux/array_size.h>

#include "i2cemu.h"

static const struct i2cemu_reg_default fg_defaults[] = {
	{ 0x05, 0x3200 },	/* state of charge: 50 % */
	{ 0x07, 0x1e66 },	/* voltage */
	{ 0x08, 0x0000 },	/* current */
	{ 0x09, 0x1900 },	/* temperature: 25 degrees */
};

const struct i2cemu_model sm5705_fuel_gauge = {
	.compatible = "siliconmitus,sm5705-fuel-gauge",
	.width = 2,
	.defaults = fg_defaults,
	.num_defaults = ARRAY_SIZE(fg_defaults),
};

static const struct i2cemu_reg_default chg_defaults[] = {
	{ 0x08, 0x01 },		/* status: VBUS present */
};

/* The four interrupt groups latch events until read. */
static const u16 chg_latches[] = { 0x00, 0x01, 0x02, 0x03 };

const struct i2cemu_model sm5705_charger = {
	.compatible = "siliconmitus,sm5705-charger",
	.width = 1,
	.defaults = chg_defaults,
	.num_defaults = ARRAY_SIZE(chg_defaults),
	.clear_on_read = chg_latches,
	.num_clear_on_read = ARRAY_SIZE(chg_latches),
};
