// SPDX-License-Identifier: GPL-2.0-only
/*
 * Test-only SPI controller bound to a "vorlan-test,spi-emu" device-tree
 * node, with an iCE40 FPGA in slave-SPI configuration mode behind its
 * one chip select. The SPI core instantiates the devices from the node's children.
 * The node is also a GPIO controller with the FPGA's two configuration
 * pins: line 0 its CRESET_B input, line 1 its CDONE output.
 *
 * The FPGA enters configuration when CRESET_B rises while its chip select
 * is active. It then takes every byte sent while the select stays active,
 * and once the select goes inactive it checks them: the sync word first,
 * the wake-up command last, at least 49 clocks behind it, nothing sent
 * before 1200 us after the release. Only then CDONE rises. CRESET_B low
 * resets it.
 *
 * debugfs spi-emu/<node>/:
 *   record     one line per event: "creset low|high", "cs on|off",
 *              "configuring" (CRESET_B rose with the select active),
 *              "xfer LEN mode M bits B hz H: first bytes",
 *              "cdone high: N bitstream bytes, C trailing clocks" or
 *              "not configured: reason", "creset freed";
 *              any write empties it
 *   bitstream  every byte of the last configuration, as received
 *   cdone_stuck  "1" holds CDONE high whatever happens
 *   fail       "errno" fails every transfer with data, "0" stops
 */
#include <linux/cleanup.h>
#include <linux/debugfs.h>
#include <linux/gpio/driver.h>
#include <linux/kernel.h>
#include <linux/ktime.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/spi/spi.h>
#include <linux/string.h>
#include <linux/uaccess.h>
#include <linux/vmalloc.h>

#include "emu.h"

#define RECORD_SIZE	SZ_64K
#define CONFIG_MAX	SZ_1M
#define SHOWN_BYTES	8
#define PIN_CRESET	0
#define PIN_CDONE	1
/* What the iCE40 asks for around the bitstream */
#define CLEAR_US	1200
#define MIN_CLOCKS	49

static const u8 sync_word[] = { 0x7e, 0xaa, 0x99, 0x7e };
static const u8 wakeup[] = { 0x01, 0x06 };

enum ice40_state { ICE40_UNCONFIGURED, ICE40_RESET, ICE40_CONFIG, ICE40_USER };

struct spiemu {
	struct device *dev;
	struct gpio_chip gc;
	struct mutex lock;		/* everything below */
	enum ice40_state state;
	bool creset;			/* CRESET_B pin level */
	bool cs;			/* chip select active */
	bool cdone;
	bool cdone_stuck;
	bool broken;			/* select dropped or data too early */
	ktime_t released;
	u8 *config;
	size_t config_len;
	int fail;
	char *record;
	size_t record_len;
};

static struct dentry *root_dir;

static __printf(2, 3) void emu_record(struct spiemu *emu, const char *fmt, ...)
{
	va_list args;

	/* A full record keeps its start; the checks empty it often. */
	if (emu->record_len + 128 >= RECORD_SIZE)
		return;
	va_start(args, fmt);
	emu->record_len += vscnprintf(emu->record + emu->record_len,
				      RECORD_SIZE - emu->record_len, fmt, args);
	va_end(args);
}

/* --- the iCE40 ------------------------------------------------------------ */

static const u8 *find_last(const u8 *buf, size_t len, const u8 *pat, size_t n)
{
	size_t i;

	if (len < n)
		return NULL;
	for (i = len - n + 1; i--;)
		if (!memcmp(buf + i, pat, n))
			return buf + i;
	return NULL;
}

/* The select went inactive after configuration data: judge it. */
static void ice40_end_config(struct spiemu *emu)
{
	const u8 *end = find_last(emu->config, emu->config_len, wakeup, sizeof(wakeup));
	size_t bitstream, clocks;

	emu->state = ICE40_UNCONFIGURED;
	if (emu->broken) {
		emu_record(emu, "not configured: select dropped or data too early\n");
		return;
	}
	if (emu->config_len < sizeof(sync_word) ||
	    memcmp(emu->config, sync_word, sizeof(sync_word))) {
		emu_record(emu, "not configured: no sync word\n");
		return;
	}
	if (!end) {
		emu_record(emu, "not configured: no wake-up command\n");
		return;
	}
	bitstream = end + sizeof(wakeup) - emu->config;
	clocks = 8 * (emu->config_len - bitstream);
	if (clocks < MIN_CLOCKS) {
		emu_record(emu, "not configured: %zu trailing clocks\n", clocks);
		return;
	}
	emu->state = ICE40_USER;
	emu->cdone = true;
	emu_record(emu, "cdone high: %zu bitstream bytes, %zu trailing clocks\n",
		   bitstream, clocks);
}

static void ice40_set_creset(struct spiemu *emu, bool level)
{
	if (level == emu->creset)
		return;
	emu->creset = level;
	emu_record(emu, "creset %s\n", level ? "high" : "low");
	if (!level) {
		emu->state = ICE40_RESET;
		emu->cdone = false;
		return;
	}
	if (!emu->cs) {
		/* It would boot from a flash that is not there. */
		emu->state = ICE40_UNCONFIGURED;
		emu_record(emu, "not selected at release: no configuration\n");
		return;
	}
	emu->state = ICE40_CONFIG;
	emu->broken = false;
	emu->config_len = 0;
	emu->released = ktime_get();
	emu_record(emu, "configuring\n");
}

static void ice40_select(struct spiemu *emu, bool active)
{
	if (active == emu->cs)
		return;
	emu->cs = active;
	emu_record(emu, "cs %s\n", active ? "on" : "off");
	if (active || emu->state != ICE40_CONFIG)
		return;
	if (!emu->config_len) {
		emu->broken = true;
		return;
	}
	ice40_end_config(emu);
}

static void ice40_take(struct spiemu *emu, const u8 *buf, unsigned int len)
{
	if (emu->state != ICE40_CONFIG)
		return;
	if (!emu->config_len &&
	    ktime_us_delta(ktime_get(), emu->released) < CLEAR_US)
		emu->broken = true;
	if (!buf || emu->config_len + len > CONFIG_MAX) {
		emu->broken = true;
		return;
	}
	memcpy(emu->config + emu->config_len, buf, len);
	emu->config_len += len;
}

/* --- the controller ------------------------------------------------------- */

static void emu_set_cs(struct spi_device *spi, bool level)
{
	struct spiemu *emu = spi_controller_get_devdata(spi->controller);

	guard(mutex)(&emu->lock);
	ice40_select(emu, level == !!(spi->mode & SPI_CS_HIGH));
}

static int emu_transfer_one(struct spi_controller *ctlr, struct spi_device *spi,
			    struct spi_transfer *xfer)
{
	struct spiemu *emu = spi_controller_get_devdata(ctlr);
	const u8 *tx = xfer->tx_buf;
	unsigned int i;

	guard(mutex)(&emu->lock);
	emu_record(emu, "xfer %u mode %u bits %u hz %u:", xfer->len, spi->mode,
		   xfer->bits_per_word, xfer->speed_hz);
	for (i = 0; tx && i < min(xfer->len, SHOWN_BYTES); i++)
		emu_record(emu, " %02x", tx[i]);
	emu_record(emu, "%s%s\n", tx && xfer->len > SHOWN_BYTES ? " ..." : "",
		   emu->fail ? " failed" : "");
	if (emu->fail)
		return emu->fail;
	if (emu->cs)
		ice40_take(emu, tx, xfer->len);
	if (xfer->rx_buf)
		memset(xfer->rx_buf, 0, xfer->len);
	return 0;
}

/* --- the FPGA's pins ------------------------------------------------------ */

static int pin_get_direction(struct gpio_chip *gc, unsigned int offset)
{
	return offset == PIN_CRESET ? GPIO_LINE_DIRECTION_OUT : GPIO_LINE_DIRECTION_IN;
}

static int pin_get(struct gpio_chip *gc, unsigned int offset)
{
	struct spiemu *emu = gpiochip_get_data(gc);

	guard(mutex)(&emu->lock);
	if (offset == PIN_CRESET)
		return emu->creset;
	return emu->cdone || emu->cdone_stuck;
}

static int pin_set(struct gpio_chip *gc, unsigned int offset, int value)
{
	struct spiemu *emu = gpiochip_get_data(gc);

	if (offset != PIN_CRESET)
		return -EPERM;
	guard(mutex)(&emu->lock);
	ice40_set_creset(emu, value);
	return 0;
}

static int pin_direction_output(struct gpio_chip *gc, unsigned int offset, int value)
{
	return pin_set(gc, offset, value);
}

/* CRESET_B let go floats up to its pull-up. */
static int pin_direction_input(struct gpio_chip *gc, unsigned int offset)
{
	return offset == PIN_CRESET ? pin_set(gc, offset, 1) : 0;
}

static void pin_free(struct gpio_chip *gc, unsigned int offset)
{
	struct spiemu *emu = gpiochip_get_data(gc);

	if (offset != PIN_CRESET)
		return;
	scoped_guard(mutex, &emu->lock)
		emu_record(emu, "creset freed\n");
	dev_info(emu->dev, "CRESET_B freed\n");
}

static const char *const pin_names[] = { "creset", "cdone" };

/* --- debugfs -------------------------------------------------------------- */

static ssize_t record_read(struct file *f, char __user *ubuf, size_t len, loff_t *pos)
{
	struct spiemu *emu = file_inode(f)->i_private;

	guard(mutex)(&emu->lock);
	return simple_read_from_buffer(ubuf, len, pos, emu->record, emu->record_len);
}

static ssize_t record_write(struct file *f, const char __user *ubuf, size_t len,
			    loff_t *pos)
{
	struct spiemu *emu = file_inode(f)->i_private;

	guard(mutex)(&emu->lock);
	emu->record_len = 0;
	return len;
}

static const struct file_operations record_fops = {
	.owner = THIS_MODULE,
	.read = record_read,
	.write = record_write,
	.llseek = default_llseek,
};

static ssize_t bitstream_read(struct file *f, char __user *ubuf, size_t len, loff_t *pos)
{
	struct spiemu *emu = file_inode(f)->i_private;

	guard(mutex)(&emu->lock);
	return simple_read_from_buffer(ubuf, len, pos, emu->config, emu->config_len);
}

static const struct file_operations bitstream_fops = {
	.owner = THIS_MODULE,
	.read = bitstream_read,
	.llseek = default_llseek,
};

static ssize_t int_write(struct file *f, const char __user *ubuf, size_t len,
			 loff_t *pos, bool is_fail)
{
	struct spiemu *emu = file_inode(f)->i_private;
	int val, ret;

	ret = kstrtoint_from_user(ubuf, len, 0, &val);
	if (ret)
		return ret;
	guard(mutex)(&emu->lock);
	if (is_fail)
		emu->fail = -abs(val);
	else
		emu->cdone_stuck = val;
	return len;
}

static ssize_t fail_write(struct file *f, const char __user *ubuf, size_t len,
			  loff_t *pos)
{
	return int_write(f, ubuf, len, pos, true);
}

static ssize_t stuck_write(struct file *f, const char __user *ubuf, size_t len,
			   loff_t *pos)
{
	return int_write(f, ubuf, len, pos, false);
}

static const struct file_operations fail_fops = {
	.owner = THIS_MODULE,
	.write = fail_write,
};

static const struct file_operations stuck_fops = {
	.owner = THIS_MODULE,
	.write = stuck_write,
};

static void emu_remove_debugfs(void *dir)
{
	debugfs_remove_recursive(dir);
}

static void emu_free_config(void *config)
{
	vfree(config);
}

/* --- probe ---------------------------------------------------------------- */

static int emu_add_pins(struct spiemu *emu)
{
	struct gpio_chip *gc = &emu->gc;

	gc->label = dev_name(emu->dev);
	gc->parent = emu->dev;
	gc->owner = THIS_MODULE;
	gc->base = -1;
	gc->ngpio = ARRAY_SIZE(pin_names);
	gc->names = pin_names;
	gc->can_sleep = true;
	gc->get_direction = pin_get_direction;
	gc->direction_input = pin_direction_input;
	gc->direction_output = pin_direction_output;
	gc->get = pin_get;
	gc->set = pin_set;
	gc->free = pin_free;
	return devm_gpiochip_add_data(emu->dev, gc, emu);
}

static int emu_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct spi_controller *ctlr;
	struct spiemu *emu;
	struct dentry *dir;
	int ret;

	ctlr = devm_spi_alloc_host(dev, sizeof(*emu));
	if (!ctlr)
		return -ENOMEM;
	emu = spi_controller_get_devdata(ctlr);
	emu->dev = dev;
	mutex_init(&emu->lock);
	/* Pulled up: the FPGA tried its flash at power-on and found none. */
	emu->creset = true;
	emu->record = devm_kzalloc(dev, RECORD_SIZE, GFP_KERNEL);
	emu->config = vmalloc(CONFIG_MAX);
	if (!emu->record || !emu->config) {
		vfree(emu->config);
		return -ENOMEM;
	}
	ret = devm_add_action_or_reset(dev, emu_free_config, emu->config);
	if (ret)
		return ret;

	dir = debugfs_create_dir(kbasename(dev->of_node->full_name), root_dir);
	ret = devm_add_action_or_reset(dev, emu_remove_debugfs, dir);
	if (ret)
		return ret;
	debugfs_create_file("record", 0600, dir, emu, &record_fops);
	debugfs_create_file("bitstream", 0400, dir, emu, &bitstream_fops);
	debugfs_create_file("cdone_stuck", 0200, dir, emu, &stuck_fops);
	debugfs_create_file("fail", 0200, dir, emu, &fail_fops);

	/* The pins first: the FPGA's driver asks for them when it binds. */
	ret = emu_add_pins(emu);
	if (ret)
		return ret;

	ctlr->dev.of_node = dev->of_node;
	ctlr->bus_num = -1;
	ctlr->num_chipselect = 1;
	ctlr->mode_bits = SPI_CPOL | SPI_CPHA | SPI_CS_HIGH | SPI_LSB_FIRST;
	ctlr->bits_per_word_mask = SPI_BPW_MASK(8);
	ctlr->max_speed_hz = 50000000;
	ctlr->set_cs = emu_set_cs;
	ctlr->transfer_one = emu_transfer_one;
	return devm_spi_register_controller(dev, ctlr);
}

static const struct of_device_id emu_of_match[] = {
	{ .compatible = "vorlan-test,spi-emu" },
	{ }
};
MODULE_DEVICE_TABLE(of, emu_of_match);

static struct platform_driver emu_driver = {
	.probe = emu_probe,
	.driver = {
		.name = "spi-emu",
		.of_match_table = emu_of_match,
	},
};

module_emu_driver(emu_driver, root_dir, "spi-emu");

MODULE_DESCRIPTION("Emulated SPI controller with an iCE40 in slave-SPI configuration, for VM tests");
MODULE_LICENSE("GPL");
