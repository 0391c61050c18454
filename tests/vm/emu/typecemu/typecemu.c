// SPDX-License-Identifier: GPL-2.0-only
/*
 * Test-only Type-C providers on "vorlan-test,typec-emu" device-tree nodes:
 * a node with "mode-switch" registers a mode switch, with "retimer-switch"
 * a retimer, with "orientation-switch" an orientation switch. Each records
 * every state handed to it and fails on demand.
 *
 * debugfs typec-emu/<node>/:
 *   log      one line per call: "mode 5 alt ff01:1 status 0x88 conf 0x800",
 *            "mode 1", "orientation 2"; " -> errno" when it failed; any
 *            write empties it
 *   dropped  lines a full log left out since it was last emptied
 *   fail     errno that every following call returns; "0" stops
 *   refs     reference count of the provider's device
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

#include "emu.h"

enum provider { MUX, RETIMER, SWITCH };

struct typecemu {
	struct device *dev;
	enum provider kind;
	struct emu_log log;
	int fail;		/* under log.lock */
	struct dentry *dir;
};

static struct dentry *root_dir;

/* Record a state; the DP words only for the DisplayPort alternate mode. */
static int record_state(struct typecemu *emu, unsigned long mode,
			struct typec_altmode *alt, void *data)
{
	struct typec_displayport_data *dp = data;

	guard(mutex)(&emu->log.lock);
	log_add(&emu->log, "mode %lu", mode);
	if (alt)
		log_add(&emu->log, " alt %04x:%u", alt->svid, alt->mode);
	if (alt && alt->svid == USB_TYPEC_DP_SID && dp)
		log_add(&emu->log, " status 0x%x conf 0x%x", dp->status, dp->conf);
	if (emu->fail)
		log_add(&emu->log, " -> %d", emu->fail);
	log_end(&emu->log);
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

	guard(mutex)(&emu->log.lock);
	log_add(&emu->log, "orientation %d", orientation);
	if (emu->fail)
		log_add(&emu->log, " -> %d", emu->fail);
	log_end(&emu->log);
	return emu->fail;
}

/* --- debugfs ------------------------------------------------------------ */

static int fail_get(void *data, u64 *val)
{
	struct typecemu *emu = data;

	guard(mutex)(&emu->log.lock);
	*val = (u64)(s64)emu->fail;
	return 0;
}

static int fail_set(void *data, u64 val)
{
	struct typecemu *emu = data;
	s64 err = (s64)val;

	if (err > 0 || err < -MAX_ERRNO)
		return -EINVAL;
	guard(mutex)(&emu->log.lock);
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
	log_init(&emu->log, 0);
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
	log_create_files(emu->dir, &emu->log);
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

module_emu_driver(typecemu_driver, root_dir, "typec-emu");

MODULE_DESCRIPTION("Emulated Type-C mode switch, retimer and orientation switch for VM tests");
MODULE_LICENSE("GPL");
