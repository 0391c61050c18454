// SPDX-License-Identifier: GPL-2.0-only
/*
 * Test-only interrupt controller on a "vorlan-test,irq-emu" device-tree
 * node (two cells: line and trigger, the trigger ignored), built on the
 * kernel's interrupt simulator, so a node's "interrupts" can name a line
 * that the guest raises.
 *
 * debugfs irq-emu/<node>/raise: write a line number to fire it once; the
 * write fails with -EINVAL for a line nobody has mapped.
 */
#include <linux/cleanup.h>
#include <linux/debugfs.h>
#include <linux/interrupt.h>
#include <linux/irq.h>
#include <linux/irq_sim.h>
#include <linux/irqdomain.h>
#include <linux/module.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#define IRQEMU_LINES	32

static struct dentry *root_dir;

static ssize_t raise_write(struct file *f, const char __user *ubuf, size_t len,
			   loff_t *pos)
{
	struct irq_domain *domain = file_inode(f)->i_private;
	unsigned int line, virq;
	int ret;

	ret = kstrtouint_from_user(ubuf, len, 0, &line);
	if (ret)
		return ret;
	if (line >= IRQEMU_LINES)
		return -EINVAL;
	virq = irq_find_mapping(domain, line);
	if (!virq)
		return -EINVAL;
	ret = irq_set_irqchip_state(virq, IRQCHIP_STATE_PENDING, true);
	return ret ? ret : len;
}

static const struct file_operations raise_fops = {
	.owner = THIS_MODULE,
	.write = raise_write,
};

static void irqemu_remove_debugfs(void *dir)
{
	debugfs_remove_recursive(dir);
}

static int irqemu_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct irq_domain *domain;
	struct dentry *dir;

	domain = devm_irq_domain_create_sim(dev, dev_fwnode(dev), IRQEMU_LINES);
	if (IS_ERR(domain))
		return PTR_ERR(domain);

	dir = debugfs_create_dir(kbasename(dev->of_node->full_name), root_dir);
	debugfs_create_file("raise", 0200, dir, domain, &raise_fops);
	return devm_add_action_or_reset(dev, irqemu_remove_debugfs, dir);
}

static const struct of_device_id irqemu_of_match[] = {
	{ .compatible = "vorlan-test,irq-emu" },
	{ }
};
MODULE_DEVICE_TABLE(of, irqemu_of_match);

static struct platform_driver irqemu_driver = {
	.probe = irqemu_probe,
	.driver = {
		.name = "irq-emu",
		.of_match_table = irqemu_of_match,
		/* Interrupt users hold mappings in its domain. */
		.suppress_bind_attrs = true,
	},
};

static int __init irqemu_init(void)
{
	int ret;

	root_dir = debugfs_create_dir("irq-emu", NULL);
	ret = platform_driver_register(&irqemu_driver);
	if (ret)
		debugfs_remove_recursive(root_dir);
	return ret;
}
module_init(irqemu_init);

static void __exit irqemu_exit(void)
{
	platform_driver_unregister(&irqemu_driver);
	debugfs_remove_recursive(root_dir);
}
module_exit(irqemu_exit);

MODULE_DESCRIPTION("Emulated interrupt controller for VM tests");
MODULE_LICENSE("GPL");
