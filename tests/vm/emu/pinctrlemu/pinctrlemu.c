// SPDX-License-Identifier: GPL-2.0-only
/*
 * Test-only pin controller on a "vorlan-test,pinctrl-emu" device-tree node:
 * pins and one-pin groups "gpio0".."gpio31", as a SoC's pin controller
 * names the pins of its GPIO chip. It only records the configurations set;
 * a node named like a GPIO chip's label stands in for the controller that
 * owns that chip's pins.
 *
 * debugfs pinctrl-emu/<node>/log: one line per configuration set
 * ("gpio5 param 0 arg 0", the generic pinconf parameter and argument);
 * any write empties it; "dropped" beside it counts the lines a full log
 * left out since then.
 */
#include <linux/cleanup.h>
#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/pinctrl/pinconf-generic.h>
#include <linux/pinctrl/pinconf.h>
#include <linux/pinctrl/pinctrl.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "emu.h"

#define PINS		32

struct pinctrlemu {
	struct pinctrl_desc desc;
	struct pinctrl_pin_desc pins[PINS];
	unsigned int numbers[PINS];
	struct emu_log log;
};

static struct dentry *root_dir;

static int emu_groups_count(struct pinctrl_dev *pctldev)
{
	return PINS;
}

static const char *emu_group_name(struct pinctrl_dev *pctldev, unsigned int group)
{
	struct pinctrlemu *emu = pinctrl_dev_get_drvdata(pctldev);

	return emu->pins[group].name;
}

static int emu_group_pins(struct pinctrl_dev *pctldev, unsigned int group,
			  const unsigned int **pins, unsigned int *num_pins)
{
	struct pinctrlemu *emu = pinctrl_dev_get_drvdata(pctldev);

	*pins = &emu->numbers[group];
	*num_pins = 1;
	return 0;
}

static const struct pinctrl_ops emu_pctl_ops = {
	.get_groups_count = emu_groups_count,
	.get_group_name = emu_group_name,
	.get_group_pins = emu_group_pins,
};

static int emu_config_set(struct pinctrl_dev *pctldev, unsigned int pin,
			  unsigned long *configs, unsigned int num_configs)
{
	struct pinctrlemu *emu = pinctrl_dev_get_drvdata(pctldev);
	unsigned int i;

	guard(mutex)(&emu->log.lock);
	for (i = 0; i < num_configs; i++)
		log_line(&emu->log, "%s param %u arg %u", emu->pins[pin].name,
			 pinconf_to_config_param(configs[i]),
			 pinconf_to_config_argument(configs[i]));
	return 0;
}

static int emu_config_group_set(struct pinctrl_dev *pctldev, unsigned int group,
				unsigned long *configs, unsigned int num_configs)
{
	return emu_config_set(pctldev, group, configs, num_configs);
}

static const struct pinconf_ops emu_conf_ops = {
	.is_generic = true,
	.pin_config_set = emu_config_set,
	.pin_config_group_set = emu_config_group_set,
};

static void remove_debugfs(void *dir)
{
	debugfs_remove_recursive(dir);
}

static int pinctrlemu_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct pinctrlemu *emu;
	struct pinctrl_dev *pctldev;
	struct dentry *dir;
	unsigned int i;
	int ret;

	emu = devm_kzalloc(dev, sizeof(*emu), GFP_KERNEL);
	if (!emu)
		return -ENOMEM;
	log_init(&emu->log, 0);
	for (i = 0; i < PINS; i++) {
		emu->numbers[i] = i;
		emu->pins[i].number = i;
		emu->pins[i].name = devm_kasprintf(dev, GFP_KERNEL, "gpio%u", i);
		if (!emu->pins[i].name)
			return -ENOMEM;
	}
	emu->desc.name = dev_name(dev);
	emu->desc.pins = emu->pins;
	emu->desc.npins = PINS;
	emu->desc.pctlops = &emu_pctl_ops;
	emu->desc.confops = &emu_conf_ops;
	emu->desc.owner = THIS_MODULE;

	dir = debugfs_create_dir(kbasename(dev->of_node->full_name), root_dir);
	ret = devm_add_action_or_reset(dev, remove_debugfs, dir);
	if (ret)
		return ret;
	log_create_files(dir, &emu->log);

	ret = devm_pinctrl_register_and_init(dev, &emu->desc, emu, &pctldev);
	if (ret)
		return ret;
	return pinctrl_enable(pctldev);
}

static const struct of_device_id pinctrlemu_of_match[] = {
	{ .compatible = "vorlan-test,pinctrl-emu" },
	{ }
};
MODULE_DEVICE_TABLE(of, pinctrlemu_of_match);

static struct platform_driver pinctrlemu_driver = {
	.probe = pinctrlemu_probe,
	.driver = {
		.name = "pinctrl-emu",
		.of_match_table = pinctrlemu_of_match,
	},
};

module_emu_driver(pinctrlemu_driver, root_dir, "pinctrl-emu");

MODULE_DESCRIPTION("Emulated pin controller for VM tests");
MODULE_LICENSE("GPL");
