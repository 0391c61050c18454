/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef I2CEMU_H
#define I2CEMU_H

#include <linux/types.h>

#define I2CEMU_REGS	256

struct i2cemu_reg_default {
	u8 reg;
	u16 val;
};

/*
 * A chip's registers as the bus sees them: WIDTH bytes each (1 or 2, the
 * low byte first), a register pointer set by the first byte of a write and
 * advanced by one register per WIDTH bytes moved.
 */
struct i2cemu_model {
	const char *compatible;
	unsigned int width;
	const struct i2cemu_reg_default *defaults;
	unsigned int num_defaults;
	/* Registers that read back as 0 once read (event latches). */
	const u8 *clear_on_read;
	unsigned int num_clear_on_read;
};

#define I2CEMU_MODEL(name) extern const struct i2cemu_model name;
#include "models.h"
#undef I2CEMU_MODEL

#endif
