// SPDX-License-Identifier: GPL-2.0-only
/*
 * Test-only I2C adapter bound to a "vorlan-test,i2c-emu" device-tree node.
 * The I2C core instantiates the real clients from the node's children; the
 * adapter answers at each child's address from the register model that the
 * child's compatible names (models.h) and NAKs every other address.
 *
 * debugfs i2c-emu/<adapter node>/:
 *   log          one line per message ("71 w 05", "71 r 00 32",
 *                "71 r -> -5"); any write empties it
 *   dropped      lines a full log left out since it was last emptied
 *   instantiate  write a child node's name to create its client by hand
 *                (for disabled nodes), "-name" to remove its client,
 *                whoever made it
 *   <child node>/regs  read: "reg value" for every register not 0; write the
 *                same form to set registers
 *   <child node>/fail  "errno" fails every message to the chip,
 *                "reg errno" those that start at reg; "0" stops
 */
#include <linux/cleanup.h>
#include <linux/debugfs.h>
#include <linux/i2c.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include "emu.h"
#include "i2cemu.h"

#define I2CEMU_MODEL(name) &name,
static const struct i2cemu_model *const models[] = {
#include "models.h"
};
#undef I2CEMU_MODEL

// One per adapter node. log.lock guards the log and every chip's regs, ptr, fail and fail_reg, so
// bus transfers and debugfs access never interleave. clients only serializes the "instantiate"
// file. chips holds one entry per child, but num_chips counts only the children that model_of
// matched.
struct i2cemu {
	struct i2c_adapter adap;
	struct emu_log log;		/* its lock: registers and pointers too */
	struct mutex clients;		/* "instantiate" */
	struct i2cemu_chip *chips;
	unsigned int num_chips;
	struct dentry *dir;
};

static struct dentry *root_dir;

// A failed read logs no data bytes, since its buffer was never filled; a write logs its bytes even
// when it failed. Example: a read of two bytes from 0x71 that failed with -5 logs "71 r -> -5".
static void emu_log_msg(struct i2cemu *emu, const struct i2c_msg *msg, int err)
{
	u16 i;

	log_add(&emu->log, "%02x %c", msg->addr, msg->flags & I2C_M_RD ? 'r' : 'w');
	if (!err || !(msg->flags & I2C_M_RD))
		for (i = 0; i < msg->len; i++)
			log_add(&emu->log, " %02x", msg->buf[i]);
	if (err)
		log_add(&emu->log, " -> %d", err);
	log_end(&emu->log);
}

// Linear search by bus address; if two children share an address, the first one in chips wins.
static struct i2cemu_chip *emu_chip(struct i2cemu *emu, u16 addr)
{
	unsigned int i;

	for (i = 0; i < emu->num_chips; i++)
		if (emu->chips[i].addr == addr)
			return &emu->chips[i];
	return NULL;
}

static bool clears_on_read(const struct i2cemu_model *m, unsigned int reg)
{
	unsigned int i;

	for (i = 0; i < m->num_clear_on_read; i++)
		if (m->clear_on_read[i] == reg)
			return true;
	return false;
}

static unsigned int reg_bytes(const struct i2cemu_model *m)
{
	return m->reg_bytes ?: 1;
}

/* Bit position of byte N of a register's value on the bus. */
static unsigned int byte_shift(const struct i2cemu_model *m, unsigned int n)
{
	// For width 2: big-endian gives byte 0 a shift of 8 and byte 1 a shift of 0, so the high byte
	// goes first; little-endian gives shifts of 0 and 8. For width 1 the shift is always 0.
	return 8 * (m->big_endian ? m->width - 1 - n : n);
}

// Byte i comes from register ptr + i/w, wrapping at num_regs. A clear-on-read register is zeroed
// only once its last byte has been read. Example: the fuel gauge has ptr 0x05 holding 0x3200 and
// width 2, so a 2-byte read returns "00 32" and leaves ptr at 0x06.
static void chip_read(struct i2cemu_chip *chip, u8 *buf, u16 len)
{
	const struct i2cemu_model *m = chip->model;
	unsigned int w = m->width;
	unsigned int reg;
	u16 i;

	for (i = 0; i < len; i++) {
		reg = (chip->ptr + i / w) % chip->num_regs;
		buf[i] = chip->regs[reg] >> byte_shift(m, i % w);
		if (i % w == w - 1 && clears_on_read(m, reg))
			chip->regs[reg] = 0;
	}
	// The pointer moves past every register touched, even a partly read one: with w=2 and len=3,
	// it advances by 2.
	chip->ptr = (chip->ptr + DIV_ROUND_UP(len, w)) % chip->num_regs;
}

/* Register a write starts at, or -1 when it carries no full address. */
static int write_reg(const struct i2cemu_chip *chip, const u8 *buf, u16 len)
{
	unsigned int n = reg_bytes(chip->model);

	if (len < n)
		return -1;
	// Example: with two address bytes, "00 84" gives register 0x0084.
	return n == 2 ? buf[0] << 8 | buf[1] : buf[0];
}

// An address-only write (len == n) just sets the pointer for a following read. Each data byte
// replaces only its own 8 bits, so a partial register keeps its other byte. Example: width 2 and
// bytes 05 aa bb cc set register 0x05 to 0xbbaa and the low byte of 0x06 to 0xcc, leaving ptr at
// 0x06, because the advance rounds down.
static void chip_write(struct i2cemu_chip *chip, const u8 *buf, u16 len)
{
	const struct i2cemu_model *m = chip->model;
	unsigned int n = reg_bytes(m), w = m->width;
	unsigned int reg, shift;
	int start = write_reg(chip, buf, len);
	u16 i;

	// A write too short to carry an address changes nothing, yet the message still succeeds.
	if (start < 0)
		return;
	chip->ptr = start;
	for (i = 0; i < len - n; i++) {
		reg = (chip->ptr + i / w) % chip->num_regs;
		shift = byte_shift(m, i % w);
		chip->regs[reg] = (chip->regs[reg] & ~(0xff << shift)) | buf[i + n] << shift;
	}
	chip->ptr = (chip->ptr + (len - n) / w) % chip->num_regs;
}

// An injected error applies to the register the message starts at: the address carried by a write,
// or else the current pointer, which is the case for reads and address-less writes. A fail value
// of 0 never fails anything.
static int chip_fails(struct i2cemu_chip *chip, const struct i2c_msg *msg)
{
	int reg = chip->ptr;

	if (!(msg->flags & I2C_M_RD) && write_reg(chip, msg->buf, msg->len) >= 0)
		reg = write_reg(chip, msg->buf, msg->len);
	if (chip->fail && (chip->fail_reg < 0 || chip->fail_reg == reg))
		return chip->fail;
	return 0;
}

static int chip_xfer(struct i2cemu_chip *chip, struct i2c_msg *msg)
{
	if (chip->model->xfer)
		return chip->model->xfer(chip, msg);
	if (msg->flags & I2C_M_RD)
		chip_read(chip, msg->buf, msg->len);
	else
		chip_write(chip, msg->buf, msg->len);
	return 0;
}

// Holding the lock across all messages keeps a write-then-read pair atomic with respect to the
// pointer. An unknown address NAKs with -ENXIO. A ten-bit address also gives -ENXIO, overriding
// any injected error. The transfer stops at the first failing message and returns that error, but
// the messages before it have already taken effect.
static int emu_xfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	struct i2cemu *emu = i2c_get_adapdata(adap);
	struct i2cemu_chip *chip;
	int i, err;

	guard(mutex)(&emu->log.lock);
	for (i = 0; i < num; i++) {
		chip = emu_chip(emu, msgs[i].addr);
		err = chip ? chip_fails(chip, &msgs[i]) : -ENXIO;
		if (msgs[i].flags & I2C_M_TEN)
			err = -ENXIO;
		if (!err)
			err = chip_xfer(chip, &msgs[i]);
		emu_log_msg(emu, &msgs[i], err);
		if (err)
			return err;
	}
	return num;
}

static u32 emu_func(struct i2c_adapter *adap)
{
	// With SMBus emulation, the I2C core turns SMBus calls into plain messages for emu_xfer.
	return I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
}

static const struct i2c_algorithm emu_algo = {
	.xfer = emu_xfer,
	.functionality = emu_func,
};

/* --- debugfs ------------------------------------------------------------ */

static char *user_text(const char __user *ubuf, size_t len)
{
	// The copy is NUL-terminated and capped at one page; callers free it through __free(kfree).
	if (len > PAGE_SIZE)
		return ERR_PTR(-EINVAL);
	return memdup_user_nul(ubuf, len);
}

static int regs_show(struct seq_file *s, void *unused)
{
	struct i2cemu_chip *chip = s->private;
	unsigned int reg;

	guard(mutex)(&chip->emu->log.lock);
	// Registers holding 0 are skipped. The field widths follow the model: the fuel gauge shows
	// "0x05 0x3200", the camsensor "0x0000 0x48".
	for (reg = 0; reg < chip->num_regs; reg++)
		if (chip->regs[reg])
			seq_printf(s, "0x%0*x 0x%0*x\n", reg_bytes(chip->model) * 2, reg,
				   chip->model->width * 2, chip->regs[reg]);
	return 0;
}

static int regs_open(struct inode *inode, struct file *f)
{
	return single_open(f, regs_show, inode->i_private);
}

// Each non-empty line is "reg value"; %i also accepts 0x and octal forms. The file position is
// ignored. If a line is rejected, the lines before it stay applied.
static ssize_t regs_write(struct file *f, const char __user *ubuf, size_t len,
			  loff_t *pos)
{
	struct i2cemu_chip *chip = file_inode(f)->i_private;
	char *text __free(kfree) = user_text(ubuf, len);
	unsigned int reg, val;
	char *cur, *line;

	if (IS_ERR(text))
		return PTR_ERR(text);
	guard(mutex)(&chip->emu->log.lock);
	cur = text;
	while ((line = strsep(&cur, "\n"))) {
		if (!*strim(line))
			continue;
		// The value must fit the register width. For width 1, 0x100 >> 8 is 1, so it is rejected.
		if (sscanf(line, "%i %i", &reg, &val) != 2 || reg >= chip->num_regs ||
		    val >> (8 * chip->model->width))
			return -EINVAL;
		chip->regs[reg] = val;
	}
	return len;
}

static const struct file_operations regs_fops = {
	.owner = THIS_MODULE,
	.open = regs_open,
	.read = seq_read,
	.write = regs_write,
	.llseek = seq_lseek,
	.release = single_release,
};

static int fail_show(struct seq_file *s, void *unused)
{
	struct i2cemu_chip *chip = s->private;

	guard(mutex)(&chip->emu->log.lock);
	if (chip->fail_reg >= 0)
		seq_printf(s, "0x%02x %d\n", chip->fail_reg, chip->fail);
	else
		seq_printf(s, "%d\n", chip->fail);
	return 0;
}

static int fail_open(struct inode *inode, struct file *f)
{
	return single_open(f, fail_show, inode->i_private);
}

// "errno" stores fail_reg -1; "reg errno" limits the failure to that register. The sign is
// normalized, so "5" and "-5" both store -5. A final errno of 0 turns failing off.
static ssize_t fail_write(struct file *f, const char __user *ubuf, size_t len,
			  loff_t *pos)
{
	struct i2cemu_chip *chip = file_inode(f)->i_private;
	char *text __free(kfree) = user_text(ubuf, len);
	int a, b, n;

	if (IS_ERR(text))
		return PTR_ERR(text);
	n = sscanf(text, "%i %i", &a, &b);
	if (n < 1 || (n == 2 && (a < 0 || a >= chip->num_regs)))
		return -EINVAL;
	guard(mutex)(&chip->emu->log.lock);
	chip->fail_reg = n == 2 ? a : -1;
	chip->fail = -abs(n == 2 ? b : a);
	return len;
}

static const struct file_operations fail_fops = {
	.owner = THIS_MODULE,
	.open = fail_open,
	.read = seq_read,
	.write = fail_write,
	.llseek = seq_lseek,
	.release = single_release,
};

static struct i2cemu_chip *chip_by_name(struct i2cemu *emu, const char *name)
{
	unsigned int i;

	// Matched against the last component of the node's full name, unit address included.
	for (i = 0; i < emu->num_chips; i++)
		if (!strcmp(kbasename(emu->chips[i].np->full_name), name))
			return &emu->chips[i];
	return NULL;
}

static int chip_instantiate(struct i2cemu_chip *chip)
{
	struct i2c_board_info info = { };
	struct i2c_client *client;
	int ret;

	// -EBUSY covers only a client made through this file.
	if (chip->client)
		return -EBUSY;
	ret = of_i2c_get_board_info(&chip->emu->adap.dev, chip->np, &info);
	if (ret)
		return ret;
	client = i2c_new_client_device(&chip->emu->adap, &info);
	if (IS_ERR(client))
		return PTR_ERR(client);
	chip->client = client;
	return 0;
}

/* The client made here, or else the one the I2C core made from the node. */
static int chip_remove_client(struct i2cemu_chip *chip)
{
	struct i2c_client *client = chip->client;

	if (client) {
		chip->client = NULL;
		i2c_unregister_device(client);
		return 0;
	}
	client = of_find_i2c_device_by_node(chip->np);
	if (!client)
		return -ENOENT;
	i2c_unregister_device(client);
	put_device(&client->dev);
	return 0;
}

static ssize_t instantiate_write(struct file *f, const char __user *ubuf, size_t len,
				 loff_t *pos)
{
	struct i2cemu *emu = file_inode(f)->i_private;
	char *text __free(kfree) = user_text(ubuf, len);
	struct i2cemu_chip *chip;
	bool remove;
	char *name;
	int ret = 0;

	if (IS_ERR(text))
		return PTR_ERR(text);
	name = strim(text);
	remove = *name == '-';
	// A leading '-' both selects removal and is skipped, since the bool adds 0 or 1 to the
	// pointer. Looking up without the clients mutex relies on chips not changing after probe.
	chip = chip_by_name(emu, name + remove);
	if (!chip)
		return -ENOENT;

	guard(mutex)(&emu->clients);
	if (!remove)
		ret = chip_instantiate(chip);
	else
		ret = chip_remove_client(chip);
	return ret ? ret : len;
}

static const struct file_operations instantiate_fops = {
	.owner = THIS_MODULE,
	.write = instantiate_write,
};

/* --- the adapter --------------------------------------------------------- */

static const struct i2cemu_model *model_of(struct device_node *np)
{
	unsigned int i;

	// The first entry of models whose compatible the node carries wins.
	for (i = 0; i < ARRAY_SIZE(models); i++)
		if (of_device_is_compatible(np, models[i]->compatible))
			return models[i];
	return NULL;
}

static int chip_init(struct device *dev, struct i2cemu *emu, struct i2cemu_chip *chip,
		     struct device_node *np, const struct i2cemu_model *model)
{
	struct dentry *dir;
	unsigned int i;
	u32 addr;
	int ret;

	// The node's "reg" is the bus address that emu_chip matches messages against.
	ret = of_property_read_u32(np, "reg", &addr);
	if (ret)
		return ret;
	chip->emu = emu;
	chip->np = np;
	chip->model = model;
	chip->addr = addr;
	chip->fail_reg = -1;
	// Every possible register address is backed: 1 << 8 gives 256 entries for one address byte, 1
	// << 16 gives 65536 for two. Each default's reg must therefore lie below num_regs.
	chip->num_regs = 1 << (8 * reg_bytes(model));
	chip->regs = devm_kcalloc(dev, chip->num_regs, sizeof(*chip->regs),
				  GFP_KERNEL);
	if (!chip->regs)
		return -ENOMEM;
	for (i = 0; i < model->num_defaults; i++)
		chip->regs[model->defaults[i].reg] = model->defaults[i].val;

	// Created under the adapter's directory, so emu_remove_debugfs removes it together with that
	// directory.
	dir = debugfs_create_dir(kbasename(np->full_name), emu->dir);
	debugfs_create_file("regs", 0600, dir, chip, &regs_fops);
	debugfs_create_file("fail", 0600, dir, chip, &fail_fops);
	return 0;
}

static void emu_remove_debugfs(void *dir)
{
	debugfs_remove_recursive(dir);
}

static int emu_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct device_node *np = dev->of_node;
	const struct i2cemu_model *model;
	struct i2cemu *emu;
	int ret;

	emu = devm_kzalloc(dev, sizeof(*emu), GFP_KERNEL);
	if (!emu)
		return -ENOMEM;
	// Sized for every child, though children without a known model get no chip; their addresses
	// then NAK.
	emu->chips = devm_kcalloc(dev, of_get_child_count(np), sizeof(*emu->chips),
				  GFP_KERNEL);
	if (!emu->chips)
		return -ENOMEM;
	log_init(&emu->log, 0);
	mutex_init(&emu->clients);

	emu->dir = debugfs_create_dir(kbasename(np->full_name), root_dir);
	ret = devm_add_action_or_reset(dev, emu_remove_debugfs, emu->dir);
	if (ret)
		return ret;
	log_create_files(emu->dir, &emu->log);
	debugfs_create_file("instantiate", 0200, emu->dir, emu, &instantiate_fops);

	/* Disabled children too: "instantiate" makes their clients. */
	for_each_child_of_node_scoped(np, child) {
		model = model_of(child);
		if (!model)
			continue;
		ret = chip_init(dev, emu, &emu->chips[emu->num_chips], child, model);
		// Any failure aborts probe, and devm undoes the allocations and debugfs.
		if (ret)
			return dev_err_probe(dev, ret, "%pOF: no address\n", child);
		emu->num_chips++;
	}

	emu->adap.owner = THIS_MODULE;
	emu->adap.algo = &emu_algo;
	emu->adap.dev.parent = dev;
	emu->adap.dev.of_node = np;
	snprintf(emu->adap.name, sizeof(emu->adap.name), "i2c-emu %s",
		 kbasename(np->full_name));
	i2c_set_adapdata(&emu->adap, emu);
	// The adapter is registered last because registration lets the I2C core create clients from
	// the children, and those may transfer at once. By then every chip and its registers must be
	// ready.
	return devm_i2c_add_adapter(dev, &emu->adap);
}

static const struct of_device_id emu_of_match[] = {
	{ .compatible = "vorlan-test,i2c-emu" },
	{ }
};
MODULE_DEVICE_TABLE(of, emu_of_match);

static struct platform_driver emu_driver = {
	.probe = emu_probe,
	.driver = {
		.name = "i2c-emu",
		.of_match_table = emu_of_match,
	},
};

module_emu_driver(emu_driver, root_dir, "i2c-emu");

MODULE_DESCRIPTION("Emulated I2C adapter with register models, for VM tests");
MODULE_LICENSE("GPL");
