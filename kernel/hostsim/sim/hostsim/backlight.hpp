// SPDX-License-Identifier: GPL-2.0-only
// The backlight class.
//
// The fake models the backlight class: registration without an update, sysfs
// `brightness` (above the maximum -EINVAL), `max_brightness`,
// `actual_brightness`, `bl_power` under `ops_lock`, updates under
// `update_lock`, unregistration clearing the operations.
#pragma once

#include <string>

struct device;

namespace hostsim {

// The backlight device of that name (class "backlight"), or nullptr; its
// sysfs files go through read_attr()/write_attr().
struct device *backlight(const std::string &name);

}  // namespace hostsim
