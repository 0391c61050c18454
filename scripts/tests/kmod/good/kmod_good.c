// SPDX-License-Identifier: GPL-2.0
/*
 * Smallest module that passes every check: a platform driver with an OF
 * match table and one described parameter.
 */

#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>

static unsigned int greeting_count = 1;
module_param(greeting_count, uint, 0444);
MODULE_PARM_DESC(greeting_count, "Times to greet on probe (default 1)");

static int kmod_good_probe(struct platform_device *pdev)
{
	unsigned int i;

	for (i = 0; i < greeting_count; i++)
		dev_info(&pdev->dev, "bound\n");
	return 0;
}

static const struct of_device_id kmod_good_of_match[] = {
	{ .compatible = "vorlan,kmod-good" },
	{ }
};
MODULE_DEVICE_TABLE(of, kmod_good_of_match);

static struct platform_driver kmod_good_driver = {
	.probe = kmod_good_probe,
	.driver = {
		.name = "kmod-good",
		.of_match_table = kmod_good_of_match,
	},
};
module_platform_driver(kmod_good_driver);

MODULE_DESCRIPTION("Module build pipeline fixture that passes every check");
MODULE_LICENSE("GPL");
