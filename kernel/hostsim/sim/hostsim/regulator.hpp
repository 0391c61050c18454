// SPDX-License-Identifier: GPL-2.0-only
// Regulators of the board.
//
// The fake models supplies on the board found through `<id>-supply` (deferral
// while missing), per-consumer enable counts with "unbalanced disables",
// boot-on supplies (off after the last consumer's disable), the dummy for an
// unnamed supply (always on), optional gets, bulk get/enable with unwind,
// devm forms, enable faults, a history of on/off switches.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/of.hpp"

struct hostsim_supply;

namespace hostsim {

struct RegulatorOptions {
	bool boot_on = false;		// left on by the boot loader, until a consumer's last disable
	int microvolts = 0;
	int min_microvolts = 0;
	int max_microvolts = 0;
};

class Regulator {
public:
	Regulator() = default;
	Regulator(Node node, struct hostsim_supply *s) : node_(node), s_(s) {}
	// Consumers name it with "<id>-supply" = <&node>.
	Node node() const { return node_; }
	bool enabled() const;
	int use_count() const;
	int microvolts() const;
	// Enabling it while off fails with `err` (0 to stop).
	void fail_enable(int err) const;
	// Every switch on (true) or off with its time.
	std::vector<std::pair<uint64_t, bool>> history() const;

private:
	Node node_;
	struct hostsim_supply *s_ = nullptr;
};

// A supply with a DT node of this name under the root.
Regulator regulator(const std::string &name, RegulatorOptions opt = {});

}  // namespace hostsim
