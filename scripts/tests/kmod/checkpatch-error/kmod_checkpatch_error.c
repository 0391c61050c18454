// SPDX-License-Identifier: GPL-2.0
/*
 * Compiles cleanly but breaks the coding style: checkpatch must fail it.
 */

#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>

// A platform driver that binds to devices matching its one OF compatible string and, on each
// probe, logs one line per greeting_count, a load-time parameter that sysfs shows read-only.
static unsigned int greeting_count = 1;
module_param(greeting_count, uint, 0444);
MODULE_PARM_DESC(greeting_count, "Times to greet on probe (default 1)");

static int kmod_checkpatch_error_probe(struct platform_device *pdev){
	unsigned int i;

	// With greeting_count 0 nothing is logged, and probe still returns 0, so the bind succeeds
	// either way.
	for (i = 0; i < greeting_count; i++) {
		dev_info(&pdev->dev, "bound\n");
	}
	return 0;
}

// The empty entry ends the table; OF matching stops at it.
static const struct of_device_id kmod_checkpatch_error_of_match[] = {
	{ .compatible = "vorlan,kmod-checkpatch-error" },
	{ }
};
MODULE_DEVICE_TABLE(of, kmod_checkpatch_error_of_match);

static struct platform_driver kmod_checkpatch_error_driver = {
	.probe = kmod_checkpatch_error_probe,
	.driver = {
		.name = "kmod-checkpatch-error",
		.of_match_table = kmod_checkpatch_error_of_match,
	},
};
module_platform_driver(kmod_checkpatch_error_driver);

MODULE_DESCRIPTION("Module build pipeline fixture breaking the coding style");
MODULE_LICENSE("GPL");
