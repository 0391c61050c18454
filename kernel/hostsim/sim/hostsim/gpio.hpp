// SPDX-License-Identifier: GPL-2.0-only
// GPIO chips of the board.
//
// The fake models GPIO chips with labels, line levels set by device models,
// `gpio_device` lookups and references, consumers from `<con_id>-gpios`
// (deferral while the chip is missing, -EBUSY, optional lines, DT active-low,
// `GPIOD_*` flags, NULL-descriptor no-ops, release at unbind keeping the
// level), logical and raw values (WARN on a sleeping chip's non-sleeping
// calls; setting an input is -EPERM), lines the boot loader left outputs,
// inputs whose level a device model computes at each read, read faults, a
// history of driven levels, `gpiod_to_irq`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/of.hpp"

struct device;
struct gpio_device;

namespace hostsim {

struct GpioChipOptions {
	bool can_sleep = false;
	bool irq = true;	// lines can interrupt
	bool pinctrl = true;	// a pin controller named like the chip, groups "gpioN"
	// IRQCHIP_ENABLE_WAKEUP_ON_SUSPEND: a wake-armed line that is disabled
	// is turned on for the sleep.
	bool enable_wakeup_on_suspend = false;
};

class GpioChip {
public:
	GpioChip() = default;
	GpioChip(hostsim::Node node, struct gpio_device *gdev) : node_(node), gdev_(gdev) {}
	Node node() const { return node_; }
	// The level an outside device puts on an input line.
	void set_input(unsigned int line, int level);
	// The boot loader left the line an output at `level` (before any request).
	void set_output(unsigned int line, int level);
	// The level comes from `fn` at each read instead (an input without an
	// interrupt, such as a ready line that follows a device model's state).
	void set_input_fn(unsigned int line, std::function<int()> fn);
	// The line's level: driven when an output, else the outside's.
	int level(unsigned int line) const;
	// Reads of this line fail with `err` (0 to stop).
	void fail_reads(unsigned int line, int err);
	// References taken on the gpio_device beyond the chip's own.
	int extra_refs() const;
	// The interrupt number of a line, once something has mapped it; -1 before.
	int irq_of(unsigned int line) const;
	// The interrupt number of a line, mapping it as gpiod_to_irq() does.
	int irq(unsigned int line) const;
	// Consumer side: requested by a driver, the level it drives (none while
	// an input), and every change of that level with its time.
	bool requested(unsigned int line) const;
	std::optional<int> driven(unsigned int line) const;
	std::vector<std::pair<uint64_t, int>> history(unsigned int line) const;

private:
	Node node_;
	struct gpio_device *gdev_ = nullptr;
};

// Registers a chip with `label` and a DT node of the same name under the root.
GpioChip gpiochip(const std::string &label, unsigned int ngpio, GpioChipOptions opt = {});

}  // namespace hostsim
