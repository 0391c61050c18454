// SPDX-License-Identifier: GPL-2.0-only
/*
 * Galaxy Tab S5e keyboard cover: the STM32 keyboard's command protocol.
 *
 * Every command is a one-byte write, every reply a read of its own: no
 * register address, no repeated start. The traffic passes the iCE40
 * bridge, whose logic is reset after each failed try.
 */

#include <linux/bitfield.h>
#include <linux/bitops.h>
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/gpio/consumer.h>
#include <linux/i2c.h>
#include <linux/input.h>
#include <linux/input/matrix_keypad.h>
#include <linux/interrupt.h>
#include <linux/lockdep.h>
#include <linux/string.h>

#include "coverkeys.h"

#define POGO_KBD_TRIES		3
#define POGO_KBD_MAX_EVENTS	100
#define POGO_KBD_RELEASE_ALL	0xff
#define POGO_KBD_FAIL_LIMIT	10

/* Event byte */
#define POGO_KBD_ROW		GENMASK(7, 5)
#define POGO_KBD_COL		GENMASK(4, 1)
#define POGO_KBD_PRESSED	BIT(0)

static void pogo_kbd_recover(struct pogo_kbd *kbd)
{
	pogo_kbd_release_all(kbd);
	pogo_fpga_reset_pulse(kbd->fpga);
	usleep_range(10000, 11000);
}

/* One I2C message, tried up to three times. */
static int pogo_kbd_xfer(struct pogo_kbd *kbd, u8 *buf, int len, u16 flags)
{
	int ret = 0;
	int try;

	lockdep_assert_held(&kbd->lock);

	for (try = 0; try < POGO_KBD_TRIES; try++) {
		ret = i2c_transfer_buffer_flags(kbd->client, (char *)buf, len, flags);
		if (ret == len)
			return 0;
		pogo_kbd_recover(kbd);
	}

	return ret < 0 ? ret : -EIO;
}

int pogo_kbd_send(struct pogo_kbd *kbd, u8 cmd)
{
	return pogo_kbd_xfer(kbd, &cmd, 1, 0);
}

/* A failed read is retried without writing the command again. */
int pogo_kbd_cmd_read(struct pogo_kbd *kbd, u8 cmd, u8 *reply, int len)
{
	int ret;

	ret = pogo_kbd_send(kbd, cmd);
	if (ret)
		return ret;

	return pogo_kbd_xfer(kbd, reply, len, I2C_M_RD);
}

int pogo_kbd_read_version(struct pogo_kbd *kbd)
{
	u8 version[sizeof(kbd->version)] = { };
	int ret;

	ret = pogo_kbd_cmd_read(kbd, POGO_KBD_CMD_VERSION, version, sizeof(version));
	if (ret)
		return ret;

	if (!kbd->version_valid || memcmp(version, kbd->version, sizeof(version)))
		dev_info(&kbd->client->dev, "keyboard firmware %u.%u, model %u, hw rev %u\n",
			 version[3], version[2], version[1], version[0]);

	memcpy(kbd->version, version, sizeof(version));
	kbd->version_valid = true;
	return 0;
}

static void pogo_kbd_report(struct pogo_kbd *kbd, unsigned int row,
			    unsigned int col, bool down)
{
	unsigned int scan = MATRIX_SCAN_CODE(row, col, kbd->row_shift);

	input_event(kbd->input, EV_MSC, MSC_SCAN, scan);
	input_event(kbd->input, EV_KEY, kbd->keymap[scan], down);
}

void pogo_kbd_release_all(struct pogo_kbd *kbd)
{
	unsigned int row, col;
	unsigned long held;

	lockdep_assert_held(&kbd->lock);

	if (!kbd->input)
		return;

	for (row = 0; row < kbd->rows; row++) {
		held = kbd->pressed[row];
		for_each_set_bit(col, &held, kbd->cols)
			pogo_kbd_report(kbd, row, col, false);
		kbd->pressed[row] = 0;
	}
	input_sync(kbd->input);
}

static void pogo_kbd_event(struct pogo_kbd *kbd, u8 event)
{
	unsigned int row = FIELD_GET(POGO_KBD_ROW, event);
	unsigned int col = FIELD_GET(POGO_KBD_COL, event);
	bool down = event & POGO_KBD_PRESSED;

	if (row >= kbd->rows || col >= kbd->cols)
		return;

	if (down)
		kbd->pressed[row] |= BIT(col);
	else
		kbd->pressed[row] &= ~BIT(col);

	pogo_kbd_report(kbd, row, col, down);
	input_sync(kbd->input);
}

static int pogo_kbd_read_events(struct pogo_kbd *kbd)
{
	u8 events[POGO_KBD_MAX_EVENTS];
	u8 count = 0;
	int i, ret;

	gpiod_set_value_cansleep(kbd->fpga->reset, 0);

	ret = pogo_kbd_cmd_read(kbd, POGO_KBD_CMD_EVENT_COUNT, &count, 1);
	if (ret)
		return ret;

	/* Nothing to read: the version read tells whether it still answers. */
	if (!count || count > POGO_KBD_MAX_EVENTS) {
		if (count == POGO_KBD_RELEASE_ALL)
			pogo_kbd_release_all(kbd);
		return pogo_kbd_read_version(kbd);
	}

	ret = pogo_kbd_cmd_read(kbd, POGO_KBD_CMD_EVENTS, events, count);
	if (ret)
		return ret;

	for (i = 0; i < count; i++)
		pogo_kbd_event(kbd, events[i]);

	return 0;
}

irqreturn_t pogo_kbd_irq(int irq, void *data)
{
	struct pogo_kbd *kbd = data;

	guard(mutex)(&kbd->lock);

	if (!kbd->attached || !kbd->input || !kbd->irq_enabled)
		return IRQ_HANDLED;

	/* The bridge may be asleep: leave the line off until resume. */
	if (kbd->suspended) {
		kbd->irq_enabled = false;
		disable_irq_nosync(irq);
		kbd->irq_pending = true;
		return IRQ_HANDLED;
	}

	if (!pogo_kbd_read_events(kbd)) {
		kbd->err_count = 0;
		return IRQ_HANDLED;
	}

	if (++kbd->err_count >= POGO_KBD_FAIL_LIMIT) {
		dev_err(&kbd->client->dev,
			"keyboard not answering, interrupt off until it is attached again\n");
		kbd->irq_enabled = false;
		disable_irq_nosync(irq);
	}

	return IRQ_HANDLED;
}
