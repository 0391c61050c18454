// SPDX-License-Identifier: GPL-2.0
/*
 * Names a constant the way a datasheet does, which checkpatch --strict
 * flags as a CHECK; the waiver next to this file lets it pass.
 */

#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>

static const unsigned int greetDelayMs = 10;

static unsigned int greeting_count = 1;
module_param(greeting_count, uint, 0444);
MODULE_PARM_DESC(greeting_count, "Times to greet on probe (default 1)");

static int kmod_waived_probe(struct platform_device *pdev)
{
	unsigned int i;

	for (i = 0; i < greeting_count; i++)
		dev_info(&pdev->dev, "bound after %u ms\n", greetDelayMs);
	return 0;
}

static const struct of_device_id kmod_waived_of_match[] = {
	{ .compatible = "vorlan,kmod-waived" },
	{ }
};
MODULE_DEVICE_TABLE(of, kmod_waived_of_match);

static struct platform_driver kmod_waived_driver = {
	.probe = kmod_waived_probe,
	.driver = {
		.name = "kmod-waived",
		.of_match_table = kmod_waived_of_match,
	},
};
module_platform_driver(kmod_waived_driver);

MODULE_DESCRIPTION("Module build pipeline fixture with a waived checkpatch CHECK");
MODULE_LICENSE("GPL");
