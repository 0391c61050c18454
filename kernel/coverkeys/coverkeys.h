/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * Galaxy Tab S5e keyboard cover: what the bridge and keyboard drivers share.
 */

#ifndef COVERKEYS_H
#define COVERKEYS_H

#include <linux/i2c.h>
#include <linux/interrupt.h>
#include <linux/mutex.h>
#include <linux/spi/spi.h>
#include <linux/types.h>
#include <linux/workqueue.h>

struct gpio_desc;
struct input_dev;
struct regulator;

/*
 * The bridge's driver data: set only once the FPGA is configured, never
 * written afterwards. The keyboard reads cdone and drives reset.
 */
struct pogo_fpga {
	struct spi_device *spi;
	struct gpio_desc *creset;
	struct gpio_desc *cdone;
	struct gpio_desc *reset;
};

extern struct spi_driver pogo_fpga_driver;

void pogo_fpga_reset_pulse(struct pogo_fpga *fpga);

#define POGO_KBD_CMD_VERSION		0x00
#define POGO_KBD_CMD_EVENT_COUNT	0x03
#define POGO_KBD_CMD_EVENTS		0x04
#define POGO_KBD_CMD_MODE		0x07
#define POGO_KBD_CMD_LEAVE_DFU		0x18

#define POGO_KBD_MAX_ROWS		8
#define POGO_KBD_MAX_COLS		16

/* One per bound keyboard; lock covers everything but the detector's own. */
struct pogo_kbd {
	struct i2c_client *client;
	struct pogo_fpga *fpga;
	struct regulator *supply;
	struct i2c_adapter *muic;
	u32 rows;
	u32 cols;
	u32 row_shift;
	u16 *keymap;
	struct mutex lock;		/* transfers, reports and the state below */
	struct input_dev *input;
	bool want;
	bool attached;
	bool irq_enabled;
	bool suspended;
	bool irq_pending;
	bool wake_enabled;
	u32 err_count;
	u16 pressed[POGO_KBD_MAX_ROWS];
	u8 version[4];
	bool version_valid;
	int last_adc;
	int adc_result;
	bool adc_attached;
	struct work_struct connect_work;
	struct delayed_work check_work;
	struct delayed_work detect_work;
};

int pogo_kbd_send(struct pogo_kbd *kbd, u8 cmd);
int pogo_kbd_cmd_read(struct pogo_kbd *kbd, u8 cmd, u8 *reply, int len);
int pogo_kbd_read_version(struct pogo_kbd *kbd);
void pogo_kbd_release_all(struct pogo_kbd *kbd);
irqreturn_t pogo_kbd_irq(int irq, void *data);

extern struct i2c_driver pogo_kbd_driver;

#endif /* COVERKEYS_H */
