// SPDX-License-Identifier: GPL-2.0
/*
 * Builds cleanly but declares a license other than "GPL", a parameter
 * without a description and no device table: the modinfo check must name
 * all three.
 */

#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>

static unsigned int greeting_count = 1;
module_param(greeting_count, uint, 0444);

static int kmod_bad_modinfo_probe(struct platform_device *pdev)
{
	unsigned int i;

	for (i = 0; i < greeting_count; i++)
		dev_info(&pdev->dev, "bound\n");
	return 0;
}

static const struct of_device_id kmod_bad_modinfo_of_match[] = {
	{ .compatible = "vorlan,kmod-bad-modinfo" },
	{ }
};

static struct platform_driver kmod_bad_modinfo_driver = {
	.probe = kmod_bad_modinfo_probe,
	.driver = {
		.name = "kmod-bad-modinfo",
		.of_match_table = kmod_bad_modinfo_of_match,
	},
};
module_platform_driver(kmod_bad_modinfo_driver);

MODULE_DESCRIPTION("Module build pipeline fixture with incomplete module information");
MODULE_LICENSE("Dual MIT/GPL");
