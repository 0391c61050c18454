// SPDX-License-Identifier: GPL-2.0-only
// Interrupt lines. A line has an input level (from a GPIO line or set by the
// test) and a trigger type; an asserted, enabled line runs its primary
// handler and, when woken, its thread on a context of its own (so it can
// wait for a mutex or sleep). A ONESHOT line stays masked until its thread
// has finished, as in kernel/irq/manage.c; a line asserted when it is
// requested or enabled fires there and then.
//
// Idealised: the spurious-interrupt detector gives up after 1000 unhandled
// runs in a row instead of the kernel's 99900 of 100000.
#include <map>
#include <string>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/device.h"
#include "linux/interrupt.h"
#include "linux/kernel.h"
}

using namespace hostsim::detail;

namespace {

constexpr unsigned int NOBODY_CARED = 1000;

struct Line {
	std::string label;
	unsigned int type = IRQ_TYPE_NONE;
	int input = 1;
	bool latched = false;		// an edge waits to be handled
	bool requested = false;
	irq_handler_t handler = nullptr;
	irq_handler_t thread_fn = nullptr;
	unsigned long flags = 0;
	const char *name = nullptr;
	void *dev_id = nullptr;
	int depth = 1;
	int wake_depth = 0;
	bool suspended = false;
	bool wakeup_on_suspend = false;	// the chip's IRQCHIP_ENABLE_WAKEUP_ON_SUSPEND
	bool enabled_on_suspend = false;
	bool dead = false;		// disabled by the spurious detector
	bool thread_active = false;	// its thread runs or waits
	bool thread_again = false;	// woken again meanwhile
	unsigned int unhandled_run = 0;
	hostsim::IrqInfo stats;
};

struct Irqs {
	std::map<int, Line> lines;
	int next = 100;		// numbers as a GIC-less board would hand them out
};

Irqs &irqs()
{
	static Irqs s;
	return s;
}

Line *line(unsigned int irq)
{
	auto it = irqs().lines.find((int)irq);
	return it == irqs().lines.end() ? nullptr : &it->second;
}

bool asserted(const Line &l)
{
	if (l.latched)
		return true;
	if (l.type & IRQ_TYPE_LEVEL_LOW)
		return l.input == 0;
	if (l.type & IRQ_TYPE_LEVEL_HIGH)
		return l.input == 1;
	return false;
}

bool ready(const Line &l)
{
	if (l.thread_active && (l.flags & IRQF_ONESHOT))
		return false;
	return l.requested && l.depth == 0 && !l.suspended && !l.dead && asserted(l);
}

void account(int irq, Line &l, irqreturn_t ret)
{
	if (ret & IRQ_HANDLED) {
		l.stats.handled++;
		l.unhandled_run = 0;
		return;
	}
	l.stats.unhandled++;
	if (++l.unhandled_run >= NOBODY_CARED && asserted(l)) {
		pr_err("irq %d: nobody cared (try booting with the \"irqpoll\" option)\n", irq);
		pr_emerg("Disabling IRQ #%d\n", irq);
		l.dead = true;
	}
}

void run_thread(int irq, Line &l)
{
	if (l.thread_active) {
		l.thread_again = true;
		return;
	}
	l.thread_active = true;
	run_item(format("irq/%d-%s", irq, l.name ? l.name : ""), &l, [irq, &l] {
		do {
			l.thread_again = false;
			account(irq, l, l.thread_fn(irq, l.dev_id));
		} while (l.thread_again && l.thread_fn);
		l.thread_active = false;
	});
}

void run_handlers(int irq, Line &l)
{
	l.latched = false;
	irqreturn_t ret = IRQ_WAKE_THREAD;	// the default primary handler
	if (l.handler) {
		atomic_depth++;
		ret = l.handler(irq, l.dev_id);
		atomic_depth--;
	}
	if ((ret & IRQ_WAKE_THREAD) && l.thread_fn) {
		run_thread(irq, l);
		return;
	}
	account(irq, l, ret);
}

bool level(const Line &l)
{
	return l.type & (IRQ_TYPE_LEVEL_LOW | IRQ_TYPE_LEVEL_HIGH);
}

// An asserted level line fires as soon as it is unmasked (manage.c runs
// the handler before request_threaded_irq() returns). In atomic context
// it waits for the next run of the kernel.
void fire_if_asserted(int irq)
{
	Line *l = line(irq);
	for (unsigned int n = 0; l && !atomic_depth && level(*l) && ready(*l) && n <= NOBODY_CARED; n++)
		run_handlers(irq, *l);
}

// synchronize_irq(): waits for a thread running elsewhere.
void sync_thread(Line *l)
{
	if (l->thread_active)
		wait_item(l);
}

}  // namespace

namespace hostsim::detail {

static void reset_irqs()
{
	irqs() = Irqs();
}

int irq_create(const std::string &label, unsigned int type, bool wakeup_on_suspend)
{
	int irq = irqs().next++;
	Line &l = irqs().lines[irq];
	l.label = label;
	l.type = type;
	l.wakeup_on_suspend = wakeup_on_suspend;
	return irq;
}

bool irq_exists(int irq)
{
	return line(irq) != nullptr;
}

void irq_set_type(int irq, unsigned int type)
{
	if (Line *l = line(irq))
		if (type != IRQ_TYPE_NONE)
			l->type = type;
}

void irq_set_input(int irq, int level)
{
	Line *l = line(irq);
	if (!l || l->input == level)
		return;
	unsigned int edge = level ? IRQ_TYPE_EDGE_RISING : IRQ_TYPE_EDGE_FALLING;
	l->input = level;
	if (l->type & edge)
		l->latched = true;
	if (l->suspended && asserted(*l) && l->wake_depth)
		pm_note_wakeup(irq);
}

bool dispatch_one_irq()
{
	for (auto &[irq, l] : irqs().lines) {
		if (ready(l)) {
			run_handlers(irq, l);
			return true;
		}
	}
	return false;
}

// suspend_device_irqs(): lines stay quiet until resume; what fires meanwhile
// is replayed then, before any driver's resume callback. A wake-armed line
// that its chip turns on for the sleep (kernel/irq/pm.c) and that is
// asserted wakes the system at once: false then.
bool irqs_suspend()
{
	bool quiet = true;
	for (auto &[irq, l] : irqs().lines) {
		if (!l.requested || (l.flags & IRQF_NO_SUSPEND))
			continue;
		l.suspended = true;
		if (!l.wake_depth)
			continue;
		if (l.wakeup_on_suspend && l.depth > 0) {
			l.depth--;
			l.enabled_on_suspend = true;
		}
		if (l.depth == 0 && asserted(l)) {
			pm_note_wakeup(irq);
			quiet = false;
		}
	}
	return quiet;
}

void irqs_resume()
{
	for (auto &[irq, l] : irqs().lines) {
		l.suspended = false;
		if (l.enabled_on_suspend) {
			l.depth++;
			l.enabled_on_suspend = false;
		}
	}
}

}  // namespace hostsim::detail

namespace hostsim {

IrqInfo irq_info(int irq)
{
	Line *l = line(irq);
	if (!l)
		return {};
	IrqInfo info = l->stats;
	info.requested = l->requested;
	info.flags = l->flags;
	info.name = l->name ? l->name : "";
	info.type = l->type;
	info.depth = l->depth;
	info.wake_depth = l->wake_depth;
	return info;
}

}  // namespace hostsim

extern "C" {

int request_threaded_irq(unsigned int irq, irq_handler_t handler, irq_handler_t thread_fn,
			 unsigned long flags, const char *name, void *dev)
{
	Line *l = line(irq);
	if (!l)
		return -EINVAL;
	if (!handler && !thread_fn)
		return -EINVAL;
	if (!handler && !(flags & IRQF_ONESHOT)) {
		pr_err("Threaded irq requested with handler=NULL and !ONESHOT for %s (irq %u)\n",
		       name, irq);
		return -EINVAL;
	}
	if (l->requested) {
		pr_err("Flags mismatch irq %u. %08lx (%s) vs. %08lx (%s)\n", irq, flags, name,
		       l->flags, l->name);
		return -EBUSY;
	}
	l->requested = true;
	l->handler = handler;
	l->thread_fn = thread_fn;
	l->flags = flags;
	l->name = name;
	l->dev_id = dev;
	l->depth = (flags & IRQF_NO_AUTOEN) ? 1 : 0;
	l->dead = false;
	l->unhandled_run = 0;
	if (flags & IRQF_TRIGGER_MASK)
		l->type = flags & IRQF_TRIGGER_MASK;
	fire_if_asserted((int)irq);
	return 0;
}

const void *free_irq(unsigned int irq, void *dev_id)
{
	might_sleep();
	Line *l = line(irq);
	if (!l || !l->requested || l->dev_id != dev_id) {
		WARN(1, "Trying to free already-free IRQ %u\n", irq);
		return nullptr;
	}
	l->depth++;
	sync_thread(l);
	const char *name = l->name;
	l->requested = false;
	l->handler = nullptr;
	l->thread_fn = nullptr;
	l->dev_id = nullptr;
	l->name = nullptr;
	l->depth = 1;
	l->latched = false;
	return name;
}

struct DevmIrq {
	unsigned int irq;
	void *dev_id;
};

static void devm_irq_release(void *data)
{
	DevmIrq *d = static_cast<DevmIrq *>(data);
	free_irq(d->irq, d->dev_id);
	delete d;
}

// kernel/irq/devres.c: the devres entry comes first, and a failed request
// is logged by the helper itself.
int devm_request_threaded_irq(struct device *dev, unsigned int irq, irq_handler_t handler,
			      irq_handler_t thread_fn, unsigned long irqflags,
			      const char *devname, void *dev_id)
{
	int rc = -ENOMEM;
	if (!alloc_should_fail()) {
		rc = request_threaded_irq(irq, handler, thread_fn, irqflags,
					  devname ? devname : dev_name(dev), dev_id);
		if (!rc) {
			dev_state(dev)->devres.push_back({hostsim_device::Devres::ACTION,
							  devm_irq_release, new DevmIrq{irq, dev_id},
							  "devm_irq_release"});
			return 0;
		}
	}
	return dev_err_probe(dev, rc, "request_irq(%u) %ps %ps %s\n", irq, (void *)handler,
			     (void *)thread_fn, devname ? devname : "");
}

void devm_free_irq(struct device *dev, unsigned int irq, void *dev_id)
{
	auto &v = dev_state(dev)->devres;
	for (auto it = v.begin(); it != v.end(); ++it) {
		if (it->action != devm_irq_release)
			continue;
		DevmIrq *d = static_cast<DevmIrq *>(it->data);
		if (d->irq == irq && d->dev_id == dev_id) {
			v.erase(it);
			devm_irq_release(d);
			return;
		}
	}
	WARN_ON(1);
}

void disable_irq_nosync(unsigned int irq)
{
	if (Line *l = line(irq))
		l->depth++;
}

void disable_irq(unsigned int irq)
{
	might_sleep();
	disable_irq_nosync(irq);
	if (Line *l = line(irq))
		sync_thread(l);
}

void enable_irq(unsigned int irq)
{
	Line *l = line(irq);
	if (!l)
		return;
	if (l->depth == 0) {
		WARN(1, "Unbalanced enable for IRQ %u\n", irq);
		return;
	}
	if (--l->depth == 0)
		fire_if_asserted((int)irq);
}

int irq_set_irq_wake(unsigned int irq, unsigned int on)
{
	Line *l = line(irq);
	if (!l)
		return -EINVAL;
	if (on) {
		l->wake_depth++;
	} else if (l->wake_depth == 0) {
		WARN(1, "Unbalanced IRQ %u wake disable\n", irq);
	} else {
		l->wake_depth--;
	}
	return 0;
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"irq", Phase::CORE, reset_irqs, nullptr});

}  // namespace hostsim::detail
