// SPDX-License-Identifier: GPL-2.0-only
// Power supplies as user space sees them.
//
// The fake models registration (first announcement 10 ms later), use counts,
// `get_by_name`/`put`, `get_property` rules (-EAGAIN, -ENODEV, -EINVAL),
// `power_supply_changed` and its work: the LED trigger's read, then a uevent
// that reads every property; the thermal zone of a supply with TEMP (a read
// at registration that gets -EAGAIN, the first driver read 250 ms later,
// failed reads retried with growing delays until the zone gives up, a read
// after resume).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace hostsim {

struct PsyRead {
	int ret;
	int val;
};
bool psy_registered(const std::string &name);
// Through the power-supply core, as a sysfs read does.
PsyRead psy_get(const std::string &name, int prop);
// One per change announcement that reached user space: property -> value.
struct Uevent {
	int error = 0;	// non-zero: the uevent was dropped with this error
	std::map<int, int> props;
};
const std::vector<Uevent> &psy_uevents(const std::string &name);
bool psy_wakeup_source(const std::string &name);

}  // namespace hostsim
