// SPDX-License-Identifier: GPL-2.0-only
// Firmware files the loader finds.
//
// The fake models the firmware loader on a file table the test fills (one
// search path): a missing file -ENOENT, an empty file -EINVAL, each with the
// loader's lines ("firmware: failed to load", "Direct firmware load ...
// failed with error"), files not released as leftovers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostsim {

// A file the loader finds under `name` (an empty one it refuses).
void firmware_add(const std::string &name, const std::vector<uint8_t> &data);
void firmware_remove(const std::string &name);
// Every name asked for, in order.
const std::vector<std::string> &firmware_requests();

}  // namespace hostsim
