// SPDX-License-Identifier: GPL-2.0
/*
 * Calls two functions that no module may link against: one exported to
 * nobody, one exported only to a named module. The symbol check must name both.
 */

#include <linux/fs.h>
#include <linux/kallsyms.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>

static unsigned int greeting_count = 1;
module_param(greeting_count, uint, 0444);
MODULE_PARM_DESC(greeting_count, "Times to greet on probe (default 1)");

static int kmod_unexported_probe(struct platform_device *pdev)
{
	dev_info(&pdev->dev, "%lx\n", kallsyms_lookup_name("jiffies"));
	return __kernel_write(NULL, NULL, 0, NULL) < 0 ? -EIO : 0;
}

static const struct of_device_id kmod_unexported_of_match[] = {
	{ .compatible = "vorlan,kmod-unexported" },
	{ }
};
MODULE_DEVICE_TABLE(of, kmod_unexported_of_match);

static struct platform_driver kmod_unexported_driver = {
	.probe = kmod_unexported_probe,
	.driver = {
		.name = "kmod-unexported",
		.of_match_table = kmod_unexported_of_match,
	},
};
module_platform_driver(kmod_unexported_driver);

MODULE_DESCRIPTION("Module build pipeline fixture using unexported symbols");
MODULE_LICENSE("GPL");
