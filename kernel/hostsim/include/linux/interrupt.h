/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: interrupts. A line's handlers run when the test lets the kernel
 * run after the line was asserted; the thread of a threaded handler runs
 * right after the primary one.
 */
#ifndef _HOSTSIM_LINUX_INTERRUPT_H
#define _HOSTSIM_LINUX_INTERRUPT_H

#include "linux/compiler.h"
#include "linux/irq.h"
#include "linux/irqreturn.h"
#include "linux/types.h"

struct device;

#define IRQF_TRIGGER_NONE	0x00000000
#define IRQF_TRIGGER_RISING	0x00000001
#define IRQF_TRIGGER_FALLING	0x00000002
#define IRQF_TRIGGER_HIGH	0x00000004
#define IRQF_TRIGGER_LOW	0x00000008
/* The four trigger bits combined, 0xf. */
#define IRQF_TRIGGER_MASK	(IRQF_TRIGGER_HIGH | IRQF_TRIGGER_LOW | \
				 IRQF_TRIGGER_RISING | IRQF_TRIGGER_FALLING)
#define IRQF_SHARED		0x00000080
#define IRQF_ONESHOT		0x00002000
#define IRQF_NO_SUSPEND		0x00004000
#define IRQF_NO_THREAD		0x00010000
#define IRQF_NO_AUTOEN		0x00080000

/* Receives the line number and the dev_id cookie given when the line was requested. */
typedef irqreturn_t (*irq_handler_t)(int irq, void *dev_id);

#ifdef __cplusplus
extern "C" {
#endif
/* dev is the cookie handed to handler and thread_fn and the key that free_irq uses to find this
   handler on the line. */
int __must_check request_threaded_irq(unsigned int irq, irq_handler_t handler,
				      irq_handler_t thread_fn, unsigned long flags,
				      const char *name, void *dev);
const void *free_irq(unsigned int irq, void *dev_id);
int __must_check devm_request_threaded_irq(struct device *dev, unsigned int irq,
					   irq_handler_t handler, irq_handler_t thread_fn,
					   unsigned long irqflags, const char *devname,
					   void *dev_id);
void devm_free_irq(struct device *dev, unsigned int irq, void *dev_id);
void disable_irq(unsigned int irq);
void disable_irq_nosync(unsigned int irq);
void enable_irq(unsigned int irq);
int irq_set_irq_wake(unsigned int irq, unsigned int on);
#ifdef __cplusplus
}
#endif

static inline int __must_check request_irq(unsigned int irq, irq_handler_t handler,
					   unsigned long flags, const char *name, void *dev)
{
	/* A NULL thread_fn means only the primary handler runs. */
	return request_threaded_irq(irq, handler, NULL, flags, name, dev);
}

static inline int __must_check devm_request_irq(struct device *dev, unsigned int irq,
						irq_handler_t handler, unsigned long irqflags,
						const char *devname, void *dev_id)
{
	/* Managed form of request_irq, again with no thread function. */
	return devm_request_threaded_irq(dev, irq, handler, NULL, irqflags, devname, dev_id);
}

static inline int enable_irq_wake(unsigned int irq)
{
	/* Wake enabling and disabling are irq_set_irq_wake with on set to 1 or 0. */
	return irq_set_irq_wake(irq, 1);
}

static inline int disable_irq_wake(unsigned int irq)
{
	return irq_set_irq_wake(irq, 0);
}

#endif
