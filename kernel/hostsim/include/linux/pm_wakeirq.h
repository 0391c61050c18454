/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_PM_WAKEIRQ_H
#define _HOSTSIM_LINUX_PM_WAKEIRQ_H

struct device;

#ifdef __cplusplus
extern "C" {
#endif
/* Ties irq to dev as its wake interrupt; the devm form undoes this when the device goes away. */
int dev_pm_set_wake_irq(struct device *dev, int irq);
void dev_pm_clear_wake_irq(struct device *dev);
int devm_pm_set_wake_irq(struct device *dev, int irq);
#ifdef __cplusplus
}
#endif

#endif
