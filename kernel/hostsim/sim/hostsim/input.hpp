// SPDX-License-Identifier: GPL-2.0-only
// Input devices as user space sees them.
//
// The fake models input devices (allocate, register, unregister frees, free),
// the core's event filter (types and codes the device has, key state changes
// only, repeats pass, SYN_REPORT only behind a pending event), software
// autorepeat at 250/33 ms, held keys released on unregister and system
// suspend, an event record per device; `matrix_keypad_parse_properties` and
// `matrix_keypad_build_keymap` with their messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct device;

namespace hostsim {

struct InputEvent {
	uint64_t t_ns;
	unsigned int type;
	unsigned int code;
	int value;
	bool operator==(const InputEvent &o) const
	{
		return type == o.type && code == o.code && value == o.value;
	}
};

// A registered input device as user space sees it: identity, capabilities
// and every event that reached the handlers. Kept after unregistering.
struct InputDevice {
	std::string sysfs_name;		// "inputN"
	std::string name;
	std::string phys;
	std::string parent;
	unsigned int bustype = 0, vendor = 0, product = 0, version = 0;
	bool registered = false;
	bool autorepeat = false;	// the core's software autorepeat
	std::vector<unsigned int> evbits, keybits, mscbits;
	std::vector<InputEvent> events;
};
// Every device registered since the start, oldest first.
std::vector<const InputDevice *> input_devices();
// The newest one of that name, or nullptr.
const InputDevice *input_device(const std::string &name);

}  // namespace hostsim
