// SPDX-License-Identifier: GPL-2.0-only
/*
 * Test-only Type-C providers on "vorlan-test,typec-emu" device-tree nodes:
 * a node with "mode-switch" registers a mode switch, with "retimer-switch"
 * a retimer, with "orientation-switch" an orientation switch. Each records
 * every state handed to it and fails on demand.
 *
 * debugfs typec-emu/<node>/:
 *   log   one line per call: "mode 5 alt ff01:1 status 0x88 conf 0x800",
 *         "mode 1", "orientation 2"; " -> errno" when it failed; any
 *         write empties it
 *   fail  errno that every following call returns; "0" stops
 *   refs  reference count of the provider's device
 */
#include <linux/cleanup.h>
#include <linux/debugfs.h>
#include <linux/device.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/property.h>
#include <linux/slab.h>
#include <linux/uaccess.h>
#include <linux/usb/typec_altmode.h>
#include <linux/usb/typec_dp.h>
#include <linux/usb/typec_mux.h>
#include <linux/usb/typec_retimer.h>

#define LOG_SIZE	8192

enum provider { MUX, RETIMER, SWITCH };

struct typecemu {
	struct device *dev;
	enum provider kind;
	struct mutex lock;	/* log and fail */
	char log[LOG_SIZE];
	size_t log_len;
	int fail;
	struct dentry *dir;
};

static struct dentry *root_dir;

static __printf(2, 3) void emu_log(struct typecemu *emu, const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	emu->log_len += vscnprintf(emu->log + emu->log_len, LOG_SIZE - emu->log_len,
				   fmt, args);
	va_end(args);
}

/* Record a state; the DP words only for the DisplayPort alternate mode. */
static int record_state(struct typecemu *emu, unsigned long mode,
			struct typec_altmode *alt, void *data)
{
	struct typec_displayport_data *dp = data;

	guard(mutex)(&emu->lock);
	/* A full log keeps its start; the checks empty it often. */
	if (emu->log_len > LOG_SIZE - 80)
		return emu->fail;
	emu_log(emu, "mode %lu", mode);
	if (alt)
		emu_log(emu, " alt %04x:%u", alt->svid, alt->mode);
	if (alt && alt->svid == USB_TYPEC_DP_SID && dp)
		emu_log(emu, " status 0x%x conf 0x%x", dp->status, dp->conf);
	if (emu->fail)
		emu_log(emu, " -> %d", emu->fail);
	emu_log(emu, "\n");
	return emu->fail;
}

static int mux_set(struct typec_mux_dev *mux, struct typec_mux_state *state)
{
	return record_state(typec_mux_get_drvdata(mux), state->mode, state->alt,
			    state->data);
}

static int retimer_set(struct typec_retimer *retimer, struct typec_retimer_state *state)
{
	return record_state(typec_retimer_get_drvdata(retimer), state->mode, state->alt,
			    state->data);
}

static int switch_set(struct typec_switch_dev *sw, enum typec_orientation orientation)
{
	struct typecemu *emu = typec_switch_get_drvdata(sw);

	guard(mutex)(&emu->lock);
	if (emu->log_len > LOG_SIZE - 80)
		return emu->fail;
	emu_log(emu, "orientation %d", orientation);
	if (emu->fail)
		emu_log(emu, " -> %d", emu->fail);
	emu_log(emu, "\n");
	return emu->fail;
}

/* --- debugfs ------------------------------------------------------------ */

static ssize_t log_read(struct file *f, char __user *ubuf, size_t len, loff_t *pos)
{
	struct typecemu *emu = file_inode(f)->i_private;

	guard(mutex)(&emu->lock);
	return simple_read_from_buffer(ubuf, len, pos, emu->log, emu->log_len);
}

static ssize_t log_write(struct file *f, const char __user *ubuf, size_t len, loff_t *pos)
{
	struct typecemu *emu = file_inode(f)->i_private;

	guard(mutex)(&emu->lock);
	emu->log_len = 0;
	return len;
}

static const struct file_operations log_fops = {
	.owner = THIS_MODULE,
	.read = log_read,
	.write = log_write,
	.llseek = default_llseek,
};

static int fail_get(void *data, u64 *val)
{
	struct typecemu *emu = data;

	guard(mutex)(&emu->lock);
	*val = (u64)(s64)emu->fail;
	return 0;
}

static int fail_set(void *data, u64 val)
{
	struct typecemu *emu = data;
	s64 err = (s64)val;

	if (err > 0 || err < -MAX_ERRNO)
		return -EINVAL;
	guard(mutex)(&emu->lock);
	emu->fail = err;
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE_SIGNED(fail_fops, fail_get, fail_set, "%lld\n");

/* Reference count of the class device the framework registered under ours. */
static int refs_get(void *data, u64 *val)
{
	struct typecemu *emu = data;
	struct device *child;

	child = device_find_any_child(emu->dev);
	if (!child)
		return -ENODEV;
	/* Less the lookup's own. */
	*val = kref_read(&child->kobj.kref) - 1;
	put_device(child);
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE(refs_fops, refs_get, NULL, "%llu\n");

/* --- the providers ------------------------------------------------------- */

static void put_mux(void *mux)
{
	typec_mux_unregister(mux);
}

static void put_retimer(void *retimer)
{
	typec_retimer_unregister(retimer);
}

static void put_switch(void *sw)
{
	typec_switch_unregister(sw);
}

static int register_provider(struct typecemu *emu)
{
	struct device *dev = emu->dev;
	struct typec_retimer_desc rdesc = {
		.fwnode = dev_fwnode(dev), .set = retimer_set, .drvdata = emu,
	};
	struct typec_switch_desc sdesc = {
		.fwnode = dev_fwnode(dev), .set = switch_set, .drvdata = emu,
	};
	struct typec_mux_desc mdesc = {
		.fwnode = dev_fwnode(dev), .set = mux_set, .drvdata = emu,
	};
	void *h;

	switch (emu->kind) {
	case MUX:
		h = typec_mux_register(dev, &mdesc);
		return PTR_ERR_OR_ZERO(h) ?: devm_add_action_or_reset(dev, put_mux, h);
	case RETIMER:
		h = typec_retimer_register(dev, &rdesc);
		return PTR_ERR_OR_ZERO(h) ?: devm_add_action_or_reset(dev, put_retimer, h);
	case SWITCH:
		h = typec_switch_register(dev, &sdesc);
		return PTR_ERR_OR_ZERO(h) ?: devm_add_action_or_reset(dev, put_switch, h);
	}
	return -EINVAL;
}

static void remove_debugfs(void *dir)
{
	debugfs_remove_recursive(dir);
}

static int typecemu_probe(struct platform_device *pdev)
{
	static const char *const props[] = {
		[MUX] = "mode-switch",
		[RETIMER] = "retimer-switch",
		[SWITCH] = "orientation-switch",
	};
	struct device *dev = &pdev->dev;
	struct typecemu *emu;
	unsigned int i;
	int ret;

	emu = devm_kzalloc(dev, sizeof(*emu), GFP_KERNEL);
	if (!emu)
		return -ENOMEM;
	emu->dev = dev;
	mutex_init(&emu->lock);
	for (i = 0; i < ARRAY_SIZE(props); i++)
		if (device_property_present(dev, props[i]))
			break;
	if (i == ARRAY_SIZE(props))
		return dev_err_probe(dev, -EINVAL, "no provider property\n");
	emu->kind = i;

	emu->dir = debugfs_create_dir(kbasename(dev->of_node->full_name), root_dir);
	ret = devm_add_action_or_reset(dev, remove_debugfs, emu->dir);
	if (ret)
		return ret;
	debugfs_create_file("log", 0600, emu->dir, emu, &log_fops);
	debugfs_create_file_unsafe("fail", 0600, emu->dir, emu, &fail_fops);
	debugfs_create_file_unsafe("refs", 0400, emu->dir, emu, &refs_fops);

	return register_provider(emu);
}

static const struct of_device_id typecemu_of_match[] = {
	{ .compatible = "vorlan-test,typec-emu" },
	{ }
};
MODULE_DEVICE_TABLE(of, typecemu_of_match);

static struct platform_driver typecemu_driver = {
	.probe = typecemu_probe,
	.driver = {
		.name = "typec-emu",
		.of_match_table = typecemu_of_match,
	},
};

static int __init typecemu_init(void)
{
	int ret;

	root_dir = debugfs_create_dir("typec-emu", NULL);
	ret = platform_driver_register(&typecemu_driver);
	if (ret)
		debugfs_remove_recursive(root_dir);
	return ret;
}
module_init(typecemu_init);

static void __exit typecemu_exit(void)
{
	platform_driver_unregister(&typecemu_driver);
	debugfs_remove_recursive(root_dir);
}
module_exit(typecemu_exit);

MODULE_DESCRIPTION("Emulated Type-C mode switch, retimer and orientation switch for VM tests");
MODULE_LICENSE("GPL");
