/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef I2CEMU_H
#define I2CEMU_H

#include <linux/types.h>

struct device_node;
struct i2c_client;
struct i2cemu_chip;

struct i2c_msg;

struct i2cemu_reg_default {
	u16 reg;
	u16 val;
};

/*
 * A chip's registers as the bus sees them: a write's first REG_BYTES bytes
 * (1 or 2, most significant first) set the register pointer, then WIDTH
 * bytes per register (1 or 2, the low byte first unless BIG_ENDIAN) are
 * moved, and the pointer advances by one register per WIDTH bytes.
 */
struct i2cemu_model {
	const char *compatible;
	unsigned int reg_bytes;		/* 0: 1 */
	unsigned int width;
	bool big_endian;
	const struct i2cemu_reg_default *defaults;
	unsigned int num_defaults;
	/* Registers that read back as 0 once read (event latches). */
	const u16 *clear_on_read;
	unsigned int num_clear_on_read;
	/*
	 * A chip whose protocol is not plain registers handles each message
	 * itself (called under the adapter's lock; an error fails the
	 * transfer). It may still keep state in regs and priv.
	 */
	int (*xfer)(struct i2cemu_chip *chip, struct i2c_msg *msg);
};

struct i2cemu;

struct i2cemu_chip {
	struct i2cemu *emu;
	struct device_node *np;
	const struct i2cemu_model *model;
	u16 addr;
	unsigned int num_regs;
	u16 ptr;
	u16 *regs;
	int fail;
	int fail_reg;			/* -1: every register */
	struct i2c_client *client;	/* made through "instantiate" */
	void *priv;			/* the model's own */
};

#define I2CEMU_MODEL(name) extern const struct i2cemu_model name;
#include "models.h"
#undef I2CEMU_MODEL

#endif
