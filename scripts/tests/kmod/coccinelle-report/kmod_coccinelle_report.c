// SPDX-License-Identifier: GPL-2.0
/*
 * Requests a threaded interrupt with no primary handler and without
 * IRQF_ONESHOT, which the kernel's irqf_oneshot semantic patch reports;
 * everything else passes.
 */

#include <linux/interrupt.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/platform_device.h>

static irqreturn_t kmod_coccinelle_report_thread(int irq, void *data)
{
	return IRQ_HANDLED;
}

static int kmod_coccinelle_report_probe(struct platform_device *pdev)
{
	int irq;

	irq = platform_get_irq(pdev, 0);
	if (irq < 0)
		return irq;
	return devm_request_threaded_irq(&pdev->dev, irq, NULL,
					 kmod_coccinelle_report_thread,
					 IRQF_TRIGGER_LOW, "kmod-coccinelle-report",
					 pdev);
}

static const struct of_device_id kmod_coccinelle_report_of_match[] = {
	{ .compatible = "vorlan,kmod-coccinelle-report" },
	{ }
};
MODULE_DEVICE_TABLE(of, kmod_coccinelle_report_of_match);

static struct platform_driver kmod_coccinelle_report_driver = {
	.probe = kmod_coccinelle_report_probe,
	.driver = {
		.name = "kmod-coccinelle-report",
		.of_match_table = kmod_coccinelle_report_of_match,
	},
};
module_platform_driver(kmod_coccinelle_report_driver);

MODULE_DESCRIPTION("Module build pipeline fixture with a coccinelle report");
MODULE_LICENSE("GPL");
