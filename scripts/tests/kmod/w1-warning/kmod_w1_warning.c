// SPDX-License-Identifier: GPL-2.0
/*
 * Holds an unused constant, which only W=1 warns about: the build must
 * fail on it.
 */

#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>

// A platform driver matching one OF compatible string, whose probe logs one line per
// greeting_count, a load-time parameter that sysfs shows read-only; no code in the file reads the
// character array declared here.
static const char kmod_w1_warning_unused[] = "never read";

static unsigned int greeting_count = 1;
module_param(greeting_count, uint, 0444);
MODULE_PARM_DESC(greeting_count, "Times to greet on probe (default 1)");

static int kmod_w1_warning_probe(struct platform_device *pdev)
{
	unsigned int i;

	// With greeting_count 0 the loop body never runs and probe still returns 0.
	for (i = 0; i < greeting_count; i++)
		dev_info(&pdev->dev, "bound\n");
	return 0;
}

static const struct of_device_id kmod_w1_warning_of_match[] = {
	{ .compatible = "vorlan,kmod-w1-warning" },
	{ }
};
MODULE_DEVICE_TABLE(of, kmod_w1_warning_of_match);

static struct platform_driver kmod_w1_warning_driver = {
	.probe = kmod_w1_warning_probe,
	.driver = {
		.name = "kmod-w1-warning",
		.of_match_table = kmod_w1_warning_of_match,
	},
};
// Expands to module init and exit functions that register and unregister the driver.
module_platform_driver(kmod_w1_warning_driver);

MODULE_DESCRIPTION("Module build pipeline fixture with a W=1 warning");
MODULE_LICENSE("GPL");
