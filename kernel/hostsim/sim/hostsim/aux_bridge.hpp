// SPDX-License-Identifier: GPL-2.0-only
// DisplayPort hot-plug bridges.
//
// The fake models the DisplayPort hot-plug bridge
// (`devm_drm_dp_hpd_bridge_alloc/add`): an auxiliary device
// "aux_hpd_bridge.dp_hpd_bridge.<id>" with node references and id reuse,
// bound by its driver unless a test says otherwise;
// `drm_aux_hpd_bridge_notify` reaches the test's `HpdSink` and the bridge's
// log only while bound and while a sink (the display side that enabled
// hot-plug detection) is set, and is dropped silently otherwise.
#pragma once

#include <string>
#include <vector>

struct device;
struct device_node;

namespace hostsim {

struct HpdBridge {
	struct device *dev;		// the bridge's auxiliary device
	std::string parent;		// name of the device that allocated it
	struct device_node *np;		// node given to the allocation
	bool added;			// on the auxiliary bus
	std::vector<int> notified;	// status of each notification that reached it
};
// Bridges allocated and not yet released, oldest first.
std::vector<HpdBridge> hpd_bridges();
// Whether the bridge driver binds the bridges added from now on (it does
// unless a test says otherwise); hostsim::unbind() on a bridge unbinds it.
void hpd_bridge_driver(bool loaded);

// The display chain behind the bridges: hears every notification that a
// bound bridge passes on. status is an enum drm_connector_status.
class HpdSink {
public:
	virtual ~HpdSink() = default;
	virtual void hpd_notify(struct device *bridge, int status) = 0;
};
// The sink stands for a display side that has enabled hot-plug detection
// on the bridges; without one (nullptr) notifications are dropped.
void hpd_sink(HpdSink *sink);

}  // namespace hostsim
