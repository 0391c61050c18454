// SPDX-License-Identifier: GPL-2.0-only
// Runtime PM of a device.
//
// The fake models the runtime-PM state machine of `runtime.c`: usage count
// with "Runtime PM usage count underflow!", disable depth, status set only
// while disabled (or with a latched error), a failed callback's error latched
// until the status is set again, idle and suspend requests on the freezable
// queue, the autosuspend hrtimer at last-busy plus the delay (a timer due
// earlier is left running), an idle check when the delay or `use_autosuspend`
// changes (which suspends at once while the delay has not passed),
// `pm_runtime_get_if_active` (-EINVAL while disabled),
// `pm_runtime_force_suspend/resume`; no parents, children, suppliers or QoS.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct device;

namespace hostsim {

// Runtime PM of a device as the PM core keeps it.
struct RuntimePm {
	bool enabled = false;
	int disable_depth = 0;
	bool active = false;		// status RPM_ACTIVE
	int usage = 0;			// usage count
	int error = 0;			// runtime_error latched by a failed callback
	bool autosuspend = false;
	int delay_ms = 0;
	uint64_t timer_ns = 0;		// autosuspend timer expiry, 0 when not armed
	// Every change to active (true) or suspended (false), with its time.
	std::vector<std::pair<uint64_t, bool>> history;
};
RuntimePm runtime_pm(struct device *dev);

}  // namespace hostsim
