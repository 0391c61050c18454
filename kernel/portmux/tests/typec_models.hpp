// SPDX-License-Identifier: GPL-2.0-only
// The Type-C devices behind the tablet's USB-C connector, as the tests see
// them: each records what reaches it and fails on demand. One shared event
// list keeps the order of calls across devices and the hot-plug bridge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"

extern "C" {
#include "linux/usb/typec_altmode.h"
#include "linux/usb/typec_dp.h"
#include "linux/usb/typec_mux.h"
#include "linux/usb/typec_retimer.h"
}

// A state as a mode switch or retimer received it.
struct SentState {
	unsigned long mode = 0;
	bool alt = false;		// alternate mode present
	uint16_t svid = 0;
	int alt_mode = 0;
	bool active = false;
	bool data = false;		// DisplayPort words present
	uint32_t status = 0;
	uint32_t conf = 0;

	bool operator==(const SentState &o) const
	{
		return mode == o.mode && alt == o.alt && svid == o.svid && alt_mode == o.alt_mode &&
		       active == o.active && data == o.data && status == o.status && conf == o.conf;
	}
};

// What a DisplayPort state must look like on the wire.
inline SentState dp_state(unsigned long mode, uint32_t status, uint32_t conf)
{
	return {mode, true, USB_TYPEC_DP_SID, USB_TYPEC_DP_MODE, true, true, status, conf};
}

inline SentState plain_state(unsigned long mode)
{
	SentState s;
	s.mode = mode;
	return s;
}

inline std::ostream &operator<<(std::ostream &os, const SentState &s)
{
	os << "{mode " << s.mode;
	if (s.alt)
		os << std::hex << ", svid 0x" << s.svid << std::dec << " mode " << s.alt_mode
		   << (s.active ? " active" : " inactive");
	if (s.data)
		os << std::hex << ", status 0x" << s.status << " conf 0x" << s.conf << std::dec;
	return os << "}";
}

inline SentState capture(struct typec_altmode *alt, unsigned long mode, void *data)
{
	SentState s;
	s.mode = mode;
	if (alt) {
		s.alt = true;
		s.svid = alt->svid;
		s.alt_mode = alt->mode;
		s.active = alt->active;
	}
	if (data) {
		auto *dp = static_cast<struct typec_displayport_data *>(data);
		s.data = true;
		s.status = dp->status;
		s.conf = dp->conf;
	}
	return s;
}

// Records each state a mode switch or retimer is handed; both get the same.
template <class Provider, class State> class StateRecorder : public Provider {
public:
	StateRecorder(std::vector<std::string> *events, const char *name)
		: events_(events), name_(name)
	{
	}
	int set(State *state) override
	{
		events_->push_back(name_);
		states.push_back(capture(state->alt, state->mode, state->data));
		return fail;
	}
	std::vector<SentState> states;
	int fail = 0;

private:
	std::vector<std::string> *events_;
	const char *name_;
};

struct ModeSwitch : StateRecorder<hostsim::TypecModeSwitch, struct typec_mux_state> {
	explicit ModeSwitch(std::vector<std::string> *events) : StateRecorder(events, "mux") {}
};

struct Retimer : StateRecorder<hostsim::TypecRetimer, struct typec_retimer_state> {
	explicit Retimer(std::vector<std::string> *events) : StateRecorder(events, "retimer") {}
};

class OrientationSwitch : public hostsim::TypecOrientationSwitch {
public:
	explicit OrientationSwitch(std::vector<std::string> *events) : events_(events) {}
	int set(int orientation) override
	{
		events_->push_back("switch");
		orientations.push_back(orientation);
		return fail;
	}
	std::vector<int> orientations;
	int fail = 0;

private:
	std::vector<std::string> *events_;
};

// The display chain behind the hot-plug bridge.
class HpdSink : public hostsim::HpdSink {
public:
	explicit HpdSink(std::vector<std::string> *events) : events_(events) {}
	void hpd_notify(struct device *bridge, int status) override
	{
		(void)bridge;
		events_->push_back("hpd " + std::to_string(status));
		statuses.push_back(status);
	}
	std::vector<int> statuses;

private:
	std::vector<std::string> *events_;
};
