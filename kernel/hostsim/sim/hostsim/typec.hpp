// SPDX-License-Identifier: GPL-2.0-only
// Type-C switch providers of the board.
//
// The fake models Type-C mode switches, orientation switches and retimers:
// providers are test models registered on DT nodes (`typec_add`, which
// re-tries deferred probes); `fwnode_typec_*_get` through
// `fwnode_connection_find_match(es)` (OF graph links to nodes with
// "mode-switch", "orientation-switch" or "retimer-switch", phandles in a
// property of that name without the check; NULL without a connection,
// -EPROBE_DEFER while a provider is missing); mux and switch handles gather
// up to three devices once each and ignore -EOPNOTSUPP, retimer errors pass
// through; set/put on NULL do nothing; references counted per provider.
#pragma once


#include "hostsim/of.hpp"

struct device;
struct typec_mux_state;
struct typec_retimer_state;

namespace hostsim {

// Device models for the Type-C mode switch, orientation switch and retimer
// providers. set() sees every call that reaches the device; a negative
// return fails it.
class TypecModeSwitch {
public:
	virtual ~TypecModeSwitch() = default;
	virtual int set(struct typec_mux_state *state) = 0;
};

class TypecOrientationSwitch {
public:
	virtual ~TypecOrientationSwitch() = default;
	virtual int set(int orientation) = 0;	// enum typec_orientation
};

class TypecRetimer {
public:
	virtual ~TypecRetimer() = default;
	virtual int set(struct typec_retimer_state *state) = 0;
};

// Registers the model as a provider on `node` (its fwnode), as the
// provider's driver would, and lets deferred probes try again. Consumers
// find it through an OF graph link to a node with "mode-switch",
// "orientation-switch" or "retimer-switch", or through a phandle in a
// property of that name.
void typec_add(const Node &node, TypecModeSwitch *model);
void typec_add(const Node &node, TypecOrientationSwitch *model);
void typec_add(const Node &node, TypecRetimer *model);
// Unregisters it: later look-ups defer. Handles taken before still reach it.
void typec_remove(const void *model);
// References that consumer handles hold on the model's registrations.
int typec_refs(const void *model);

}  // namespace hostsim
