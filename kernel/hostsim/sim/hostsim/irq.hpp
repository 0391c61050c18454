// SPDX-License-Identifier: GPL-2.0-only
// Interrupt lines.
//
// The fake models interrupt lines fed by GPIO levels, trigger types from DT
// or request flags, threaded handlers on their own contexts with ONESHOT
// masking until the thread ends, an asserted level line firing when requested
// or enabled, `disable_irq`/`free_irq` waiting for a running thread, enable
// depth with "Unbalanced enable", wake depth, devm requests, suspend with
// replay at resume; a wake-armed line stays armed through the sleep, a chip
// with `IRQCHIP_ENABLE_WAKEUP_ON_SUSPEND` (`GpioChipOptions`) turns a
// disabled one on for it, and an armed line asserted as the system goes down
// aborts the suspend.
#pragma once

#include <string>

namespace hostsim {

struct IrqInfo {
	bool requested = false;
	unsigned long flags = 0;
	std::string name;
	unsigned int type = 0;
	int depth = 0;
	int wake_depth = 0;
	unsigned int handled = 0;	// handler runs that returned IRQ_HANDLED
	unsigned int unhandled = 0;	// runs that returned IRQ_NONE
};
IrqInfo irq_info(int irq);

}  // namespace hostsim
