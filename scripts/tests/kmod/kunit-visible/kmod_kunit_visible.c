// SPDX-License-Identifier: GPL-2.0
/*
 * Clean in a kernel without KUnit; with it, VISIBLE_IF_KUNIT makes the
 * helper global without a prototype, which W=1 warns about.
 */

#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#include <kunit/visibility.h>

// A platform driver whose probe hands its device to a greet helper that logs one line per
// greeting_count, a load-time parameter that sysfs shows read-only.
static unsigned int greeting_count = 1;
module_param(greeting_count, uint, 0444);
MODULE_PARM_DESC(greeting_count, "Times to greet on probe (default 1)");

// VISIBLE_IF_KUNIT expands to static when KUnit is off and to nothing when it is on, so the
// helper's linkage follows the kernel configuration.
VISIBLE_IF_KUNIT
void kmod_kunit_visible_greet(struct device *dev)
{
	unsigned int i;

	for (i = 0; i < greeting_count; i++)
		dev_info(dev, "bound\n");
}

static int kmod_kunit_visible_probe(struct platform_device *pdev)
{
	// Probe returns 0 unconditionally, so binding succeeds even when greeting_count is 0 and
	// nothing is logged.
	kmod_kunit_visible_greet(&pdev->dev);
	return 0;
}

static const struct of_device_id kmod_kunit_visible_of_match[] = {
	{ .compatible = "vorlan,kmod-kunit-visible" },
	{ }
};
// Exports the OF aliases so the module can be loaded automatically for a matching node.
MODULE_DEVICE_TABLE(of, kmod_kunit_visible_of_match);

static struct platform_driver kmod_kunit_visible_driver = {
	.probe = kmod_kunit_visible_probe,
	.driver = {
		.name = "kmod-kunit-visible",
		.of_match_table = kmod_kunit_visible_of_match,
	},
};
module_platform_driver(kmod_kunit_visible_driver);

MODULE_DESCRIPTION("Module build pipeline fixture that builds only without KUnit");
MODULE_LICENSE("GPL");
