// SPDX-License-Identifier: GPL-2.0-only
// Power management: wakeup capability and sources, wake interrupts, and a
// system sleep that freezes the freezable work queues, runs the drivers'
// sleep callbacks in reverse bind order, suspends interrupts and arms the
// wake interrupts of devices that may wake the system.
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/interrupt.h"
#include "linux/kernel.h"
#include "linux/pm.h"
#include "linux/pm_runtime.h"
#include "linux/pm_wakeirq.h"
#include "linux/pm_wakeup.h"
}

using namespace hostsim::detail;

namespace {

struct Pm {
	bool suspended = false;
	std::vector<int> wakeups;
	std::vector<int> armed;
};

Pm &pm()
{
	static Pm p;
	return p;
}

const struct dev_pm_ops *ops_of(struct device *dev)
{
	return dev->driver ? dev->driver->pm : nullptr;
}

void devm_pm_clear_wake_irq(void *dev)
{
	dev_pm_clear_wake_irq(static_cast<struct device *>(dev));
}

}  // namespace

namespace hostsim::detail {

static void reset_pm()
{
	pm() = Pm();
}

void pm_note_wakeup(int irq)
{
	pm().wakeups.push_back(irq);
}

bool pm_suspended()
{
	return pm().suspended;
}

int device_wake_irq(struct device *dev)
{
	return dev->hs ? dev->hs->wake_irq : -1;
}

}  // namespace hostsim::detail

namespace hostsim {

int suspend()
{
	run();
	psy_thermal_suspend();
	set_frozen(true);
	// Input devices are children of their drivers' devices: they go first.
	input_suspend();
	auto devs = pm_order();
	// device_prepare() holds a runtime reference until device_complete().
	for (auto it = devs.rbegin(); it != devs.rend(); ++it)
		pm_runtime_get_noresume(*it);
	for (auto it = devs.rbegin(); it != devs.rend(); ++it) {
		const struct dev_pm_ops *ops = ops_of(*it);
		if (ops && ops->suspend)
			WARN(ops->suspend(*it), "hostsim: suspend of %s failed", dev_name(*it));
	}
	// The late phase disables runtime PM until the early resume phase.
	for (auto it = devs.rbegin(); it != devs.rend(); ++it)
		__pm_runtime_disable(*it, false);
	// dev_pm_arm_wake_irq() for devices that may wake the system, then
	// suspend_device_irqs()
	for (struct device *dev : devs) {
		int irq = detail::device_wake_irq(dev);
		if (irq >= 0 && device_may_wakeup(dev)) {
			enable_irq_wake(irq);
			pm().armed.push_back(irq);
		}
	}
	bool quiet = irqs_suspend();
	i2c_adapters_suspend(true);
	pm().suspended = true;
	if (quiet)
		return 0;
	// A wake-up before the system is down: everything resumes again.
	resume();
	return -EBUSY;
}

void resume()
{
	for (int irq : pm().armed)
		disable_irq_wake(irq);
	pm().armed.clear();
	i2c_adapters_suspend(false);
	irqs_resume();
	pm().suspended = false;
	// Interrupts that fired meanwhile are handled before the drivers resume.
	run();
	std::vector<struct device *> devs = pm_order();
	for (struct device *dev : devs)
		pm_runtime_enable(dev);
	for (struct device *dev : devs) {
		const struct dev_pm_ops *ops = ops_of(dev);
		if (ops && ops->resume)
			WARN(ops->resume(dev), "hostsim: resume of %s failed", dev_name(dev));
	}
	for (struct device *dev : devs)
		pm_runtime_put(dev);
	set_frozen(false);
	psy_thermal_resume();
	run();
}

const std::vector<int> &wakeups()
{
	return pm().wakeups;
}

bool wakeup_enabled(struct device *dev)
{
	return device_may_wakeup(dev);
}

int wake_irq(struct device *dev)
{
	return detail::device_wake_irq(dev);
}

}  // namespace hostsim

extern "C" {

void device_set_wakeup_capable(struct device *dev, bool capable)
{
	dev_state(dev)->can_wakeup = capable;
}

int device_wakeup_enable(struct device *dev)
{
	if (!dev || !dev_state(dev)->can_wakeup)
		return -EINVAL;
	if (dev->hs->wakeup)
		return -EEXIST;
	dev->hs->wakeup = true;
	return 0;
}

void device_wakeup_disable(struct device *dev)
{
	if (!dev || !dev_state(dev)->can_wakeup)
		return;
	dev->hs->wakeup = false;
}

bool device_can_wakeup(struct device *dev)
{
	return dev_state(dev)->can_wakeup;
}

bool device_may_wakeup(struct device *dev)
{
	return dev_state(dev)->can_wakeup && dev->hs->wakeup;
}

void pm_wakeup_event(struct device *dev, unsigned int msec)
{
	(void)dev;
	(void)msec;
}

void pm_stay_awake(struct device *dev)
{
	(void)dev;
}

void pm_relax(struct device *dev)
{
	(void)dev;
}

int dev_pm_set_wake_irq(struct device *dev, int irq)
{
	if (irq < 0)
		return -EINVAL;
	if (alloc_should_fail())
		return -ENOMEM;
	if (dev_WARN_ONCE(dev, dev_state(dev)->wake_irq >= 0, "wake irq already initialized\n"))
		return -EEXIST;
	dev->hs->wake_irq = irq;
	return 0;
}

void dev_pm_clear_wake_irq(struct device *dev)
{
	dev_state(dev)->wake_irq = -1;
}

int devm_pm_set_wake_irq(struct device *dev, int irq)
{
	int ret = dev_pm_set_wake_irq(dev, irq);
	if (ret)
		return ret;
	return devm_add_action_or_reset(dev, devm_pm_clear_wake_irq, dev);
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"pm", Phase::DEVICE_MODEL, reset_pm, nullptr});

}  // namespace hostsim::detail
