// SPDX-License-Identifier: GPL-2.0-only
/*
 * The keyboard cover's STM32 keyboard and the MUIC whose ID ADC tells that
 * the cover is there.
 *
 * The keyboard answers one-byte commands, each reply a read of its own; its
 * state lives in registers the checks set:
 *   0x10-0x13  version record, in the order sent
 *   0x20       mode (2: DFU; command 0x18 sets it to 0)
 *   0x30       event count (0 to 100, or 0xff: release all); a count of 0 or
 *              above 100 is read once, events empty it with the queue
 *   0x40-0xa3  event bytes
 * A read after any other command is not acknowledged.
 */
#include <linux/array_size.h>
#include <linux/errno.h>
#include <linux/i2c.h>
#include <linux/minmax.h>

#include "i2cemu.h"

#define KBD_VERSION	0x10
#define KBD_MODE	0x20
#define KBD_COUNT	0x30
#define KBD_EVENTS	0x40
#define KBD_MAX_EVENTS	100

static void kbd_copy(struct i2cemu_chip *chip, u8 *buf, u16 len,
		     unsigned int reg, unsigned int max)
{
	u16 i;

	for (i = 0; i < len; i++)
		buf[i] = i < max ? chip->regs[reg + i] : 0;
}

static int kbd_read(struct i2cemu_chip *chip, u8 *buf, u16 len)
{
	u16 *count = &chip->regs[KBD_COUNT];
	unsigned int i;

	switch (chip->ptr) {
	case 0x00:
		kbd_copy(chip, buf, len, KBD_VERSION, 4);
		return 0;
	case 0x03:
		kbd_copy(chip, buf, len, KBD_COUNT, 1);
		if (!*count || *count > KBD_MAX_EVENTS)
			*count = 0;
		return 0;
	case 0x04:
		kbd_copy(chip, buf, len, KBD_EVENTS, KBD_MAX_EVENTS);
		for (i = 0; i < KBD_MAX_EVENTS; i++)
			chip->regs[KBD_EVENTS + i] = 0;
		*count = 0;
		return 0;
	case 0x07:
		kbd_copy(chip, buf, len, KBD_MODE, 1);
		return 0;
	default:
		return -ENXIO;
	}
}

static int kbd_xfer(struct i2cemu_chip *chip, struct i2c_msg *msg)
{
	if (msg->flags & I2C_M_RD)
		return kbd_read(chip, msg->buf, msg->len);
	if (!msg->len)
		return 0;
	chip->ptr = msg->buf[0];
	if (chip->ptr == 0x18)
		chip->regs[KBD_MODE] = 0;
	return 0;
}

const struct i2cemu_model pogo_keyboard = {
	.compatible = "samsung,vorlan-pogo-kbd",
	.width = 1,
	.xfer = kbd_xfer,
};

/* ID ADC in register 0x09; 0x1f: nothing on the pogo connector */
static const struct i2cemu_reg_default muic_defaults[] = {
	{ 0x09, 0x1f },
};

const struct i2cemu_model pogo_muic = {
	.compatible = "vorlan-test,pogo-muic",
	.width = 1,
	.defaults = muic_defaults,
	.num_defaults = ARRAY_SIZE(muic_defaults),
};
