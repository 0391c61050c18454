// SPDX-License-Identifier: GPL-2.0-only
// Type-C switch providers of the board.
//
// The fake models Type-C mode switches, orientation switches and retimers:
// providers are test models on DT nodes (`typec_add`), each node a device
// whose driver registers its switches when it binds and, when it unbinds
// (its link consumers first), unregisters them and frees the state their
// callbacks use, so a set through a handle taken before is a use after free
// that ASan reports; `fwnode_typec_*_get` through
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

// Puts the model on `node`: the node's device ("<unit>.<name>", made on
// the first call) binds its driver, which registers the model's switch, and
// deferred probes try again. With `registrar` (an ancestor of `node`), that
// node's device registers the switch for `node`, which has no device of its
// own. Consumers find it through an OF graph link to a node with
// "mode-switch", "orientation-switch" or "retimer-switch", or through a
// phandle in a property of that name.
void typec_add(const Node &node, TypecModeSwitch *model, const Node &registrar = Node());
void typec_add(const Node &node, TypecOrientationSwitch *model, const Node &registrar = Node());
void typec_add(const Node &node, TypecRetimer *model, const Node &registrar = Node());
// Unbinds the driver of the model's device (the consumers of its device
// links first): its switches are unregistered and later look-ups defer.
// typec_add() or hostsim::bind_driver() on typec_device() binds it again.
void typec_remove(const void *model);
// The device whose driver registers the model's switch.
struct device *typec_device(const void *model);
// References that consumer handles hold on the model's registrations.
int typec_refs(const void *model);

}  // namespace hostsim
