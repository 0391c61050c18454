// SPDX-License-Identifier: GPL-2.0-only
// Clocks of the board.
//
// The fake models fixed-rate clocks on the board found through `clocks` (and
// `clock-names`), -EPROBE_DEFER while a referenced one is not registered,
// optional gets (NULL clock, every call a no-op), prepare and enable counts
// per handle and per clock with WARNs on unbalanced disables, enable faults,
// a history of on/off switches.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/of.hpp"

struct hostsim_clock;

namespace hostsim {

class Clock {
public:
	Clock() = default;
	Clock(Node node, struct hostsim_clock *c) : node_(node), c_(c) {}
	// Consumers name it with "clocks" = <&node>.
	Node node() const { return node_; }
	unsigned long rate() const;
	bool enabled() const;
	int enable_count() const;
	int prepare_count() const;
	// Enabling it fails with `err` (0 to stop).
	void fail_enable(int err) const;
	// Every switch on (true) or off with its time.
	std::vector<std::pair<uint64_t, bool>> history() const;

private:
	Node node_;
	struct hostsim_clock *c_ = nullptr;
};

// A fixed-rate clock with a DT node of this name under the root.
Clock clock(const std::string &name, unsigned long rate);

}  // namespace hostsim
