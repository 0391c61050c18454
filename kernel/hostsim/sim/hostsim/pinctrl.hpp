// SPDX-License-Identifier: GPL-2.0-only
// Pin control of the board.
//
// The fake models pin controllers (named like their GPIO chip, groups
// `gpioN`), the map registry (kept by pointer), handles cached per device,
// states, group configs that persist, `pinctrl_bind_pins` before probe (the
// device's pin record allocated first, device-managed, and kept only with a
// default state; a failed allocation fails the probe with -ENOMEM), the faux
// bus.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hostsim {

// Configs applied to a pin group of a pin controller, in order.
std::vector<unsigned long> pinconf(const std::string &ctrl, const std::string &group);
// Pin-control map tables still registered.
size_t pinctrl_maps();

}  // namespace hostsim
