// SPDX-License-Identifier: GPL-2.0-only
// Type-C mode switches, orientation switches and retimers as
// drivers/usb/typec/mux.c and retimer.c hand them to consumers. Providers
// are device models the tests register on DT nodes; a consumer finds them
// through fwnode_connection_find_match(es): OF graph links to nodes that
// carry the kind's bool property, or phandles in a property of that name.
// A mode or orientation switch handle gathers up to three devices (each
// once) and ignores -EOPNOTSUPP from any of them; a retimer handle is the
// one device, whose errors pass through. NULL handles are no-ops.
#include <memory>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/err.h"
#include "linux/errno.h"
#include "linux/of.h"
#include "linux/property.h"
#include "linux/slab.h"
#include "linux/usb/typec_mux.h"
#include "linux/usb/typec_retimer.h"
}

#define TYPEC_MUX_MAX_DEVS 3

struct hostsim_typec_dev {
	enum Kind { MODE_SWITCH, ORIENTATION_SWITCH, RETIMER } kind;
	struct device_node *np = nullptr;
	hostsim::TypecModeSwitch *mode = nullptr;
	hostsim::TypecOrientationSwitch *orientation = nullptr;
	hostsim::TypecRetimer *retimer = nullptr;
	bool registered = true;
	int refs = 0;		// held by consumer handles

	const void *model() const
	{
		if (mode)
			return mode;
		if (orientation)
			return orientation;
		return retimer;
	}
};

// The kernel hands out the retimer device itself.
struct typec_retimer : hostsim_typec_dev {};

struct typec_mux {
	struct hostsim_typec_dev *devs[TYPEC_MUX_MAX_DEVS];
	unsigned int num;
};

struct typec_switch {
	struct hostsim_typec_dev *devs[TYPEC_MUX_MAX_DEVS];
	unsigned int num;
};

using namespace hostsim::detail;
using Kind = hostsim_typec_dev::Kind;

namespace {

std::vector<std::unique_ptr<hostsim_typec_dev>> &providers()
{
	static std::vector<std::unique_ptr<hostsim_typec_dev>> v;
	return v;
}

hostsim_typec_dev *registered(Kind kind, const struct device_node *np)
{
	for (auto &p : providers())
		if (p->registered && p->kind == kind && p->np == np)
			return p.get();
	return nullptr;
}

void add(std::unique_ptr<hostsim_typec_dev> p, const hostsim::Node &node)
{
	p->np = node.np();
	node_set_initialized(node.np(), true);
	providers().push_back(std::move(p));
	// A provider that appears lets deferred probes try again.
	device_trigger_deferred();
}

// The match callbacks of mux.c: with an id (a graph link) the node must
// carry the property; a node without a registered device defers. `data`
// lists what was matched so far, for the switches' duplicate check.
template <Kind kind>
void *match(const struct fwnode_handle *fwnode, const char *id, void *data)
{
	if (id && !fwnode_property_present(fwnode, id))
		return nullptr;
	hostsim_typec_dev *dev = registered(kind, to_of_node(fwnode));
	if (!dev)
		return ERR_PTR(-EPROBE_DEFER);
	if (data) {
		void **seen = static_cast<void **>(data);
		for (int i = 0; i < TYPEC_MUX_MAX_DEVS; i++)
			if (seen[i] == dev)
				return nullptr;
	}
	dev->refs++;
	return dev;
}

// fwnode_typec_mux_get() and fwnode_typec_switch_get() are the same walk.
template <typename Handle, Kind kind>
Handle *aggregate_get(struct fwnode_handle *fwnode, const char *con_id)
{
	auto *h = static_cast<Handle *>(kzalloc(sizeof(Handle), GFP_KERNEL));
	if (!h)
		return static_cast<Handle *>(ERR_PTR(-ENOMEM));
	void *devs[TYPEC_MUX_MAX_DEVS] = {};
	int count = fwnode_connection_find_matches(fwnode, con_id, devs, match<kind>, devs,
						   TYPEC_MUX_MAX_DEVS);
	if (count <= 0) {
		kfree(h);
		return nullptr;
	}
	for (int i = 0; i < count; i++) {
		if (!IS_ERR(devs[i]))
			continue;
		int err = (int)PTR_ERR(devs[i]);
		for (int j = 0; j < count; j++)
			if (!IS_ERR(devs[j]))
				static_cast<hostsim_typec_dev *>(devs[j])->refs--;
		kfree(h);
		return static_cast<Handle *>(ERR_PTR(err));
	}
	for (int i = 0; i < count; i++)
		h->devs[i] = static_cast<hostsim_typec_dev *>(devs[i]);
	h->num = (unsigned int)count;
	return h;
}

template <typename Handle>
void aggregate_put(Handle *h)
{
	if (IS_ERR_OR_NULL(h))
		return;
	for (unsigned int i = 0; i < h->num; i++)
		h->devs[i]->refs--;
	kfree(h);
}

int typec_refs_of(const void *model)
{
	int n = 0;
	for (auto &p : providers())
		if (p->model() == model)
			n += p->refs;
	return n;
}

}  // namespace

namespace hostsim::detail {

static void reset_typec()
{
	providers().clear();
}

static size_t typec_refs_held()
{
	size_t n = 0;
	for (auto &p : providers())
		n += (size_t)p->refs;
	return n;
}

}  // namespace hostsim::detail

namespace hostsim {

void typec_add(const Node &node, TypecModeSwitch *model)
{
	auto p = std::make_unique<hostsim_typec_dev>();
	p->kind = Kind::MODE_SWITCH;
	p->mode = model;
	add(std::move(p), node);
}

void typec_add(const Node &node, TypecOrientationSwitch *model)
{
	auto p = std::make_unique<hostsim_typec_dev>();
	p->kind = Kind::ORIENTATION_SWITCH;
	p->orientation = model;
	add(std::move(p), node);
}

void typec_add(const Node &node, TypecRetimer *model)
{
	std::unique_ptr<hostsim_typec_dev> p = std::make_unique<typec_retimer>();
	p->kind = Kind::RETIMER;
	p->retimer = model;
	add(std::move(p), node);
}

void typec_remove(const void *model)
{
	for (auto &p : providers())
		if (p->model() == model)
			p->registered = false;
}

int typec_refs(const void *model)
{
	return typec_refs_of(model);
}

}  // namespace hostsim

extern "C" {

struct typec_mux *fwnode_typec_mux_get(struct fwnode_handle *fwnode)
{
	return aggregate_get<typec_mux, Kind::MODE_SWITCH>(fwnode, "mode-switch");
}

void typec_mux_put(struct typec_mux *mux)
{
	aggregate_put(mux);
}

int typec_mux_set(struct typec_mux *mux, struct typec_mux_state *state)
{
	if (IS_ERR_OR_NULL(mux))
		return 0;
	for (unsigned int i = 0; i < mux->num; i++) {
		int ret = mux->devs[i]->mode->set(state);
		if (ret && ret != -EOPNOTSUPP)
			return ret;
	}
	return 0;
}

struct typec_switch *fwnode_typec_switch_get(struct fwnode_handle *fwnode)
{
	return aggregate_get<typec_switch, Kind::ORIENTATION_SWITCH>(fwnode, "orientation-switch");
}

void typec_switch_put(struct typec_switch *sw)
{
	aggregate_put(sw);
}

int typec_switch_set(struct typec_switch *sw, enum typec_orientation orientation)
{
	if (IS_ERR_OR_NULL(sw))
		return 0;
	for (unsigned int i = 0; i < sw->num; i++) {
		int ret = sw->devs[i]->orientation->set(orientation);
		if (ret && ret != -EOPNOTSUPP)
			return ret;
	}
	return 0;
}

struct typec_retimer *fwnode_typec_retimer_get(struct fwnode_handle *fwnode)
{
	void *dev = fwnode_connection_find_match(fwnode, "retimer-switch", nullptr,
						 match<Kind::RETIMER>);
	return static_cast<struct typec_retimer *>(dev);
}

void typec_retimer_put(struct typec_retimer *retimer)
{
	if (!IS_ERR_OR_NULL(retimer))
		retimer->refs--;
}

int typec_retimer_set(struct typec_retimer *retimer, struct typec_retimer_state *state)
{
	if (IS_ERR_OR_NULL(retimer))
		return 0;
	return retimer->retimer->set(state);
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"typec", Phase::BOARD, reset_typec,
	[](std::vector<std::string> &problems) {
		if (size_t n = typec_refs_held())
			problems.push_back(format("%zu Type-C switch references not put", n));
	}});

}  // namespace hostsim::detail
