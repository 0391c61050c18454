// SPDX-License-Identifier: GPL-2.0-only
// Type-C mode switches, orientation switches and retimers as
// drivers/usb/typec/mux.c and retimer.c hand them to consumers. Providers
// are device models the tests put on DT nodes; each node gets a device whose
// driver registers the node's switches when it binds and unregisters them,
// freeing its state, when it unbinds (or the device of an ancestor node
// registers them, as a parent does for its child nodes). A consumer finds them through
// fwnode_connection_find_match(es): OF graph links to nodes that carry the
// kind's bool property, or phandles in a property of that name. A mode or
// orientation switch handle gathers up to three devices (each once) and
// ignores -EOPNOTSUPP from any of them; a retimer handle is the one device,
// whose errors pass through. NULL handles are no-ops. As in the kernel, a
// handle keeps the switch device but not the driver state behind its
// callback: a set through a handle whose provider went away reads freed
// memory, which AddressSanitizer reports.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/device.h"
#include "linux/err.h"
#include "linux/errno.h"
#include "linux/kernel.h"
#include "linux/of.h"
#include "linux/property.h"
#include "linux/slab.h"
#include "linux/usb/typec_mux.h"
#include "linux/usb/typec_retimer.h"
}

#define TYPEC_MUX_MAX_DEVS 3

// What a provider's driver keeps for one switch it registered: the
// callback's data, freed when the driver unbinds.
struct hostsim_typec_drvdata {
	struct device_node *np = nullptr;	// the switch's own node
	hostsim::TypecModeSwitch *mode = nullptr;
	hostsim::TypecOrientationSwitch *orientation = nullptr;
	hostsim::TypecRetimer *retimer = nullptr;

	const void *model() const
	{
		if (mode)
			return mode;
		if (orientation)
			return orientation;
		return retimer;
	}
};

// A switch device of the Type-C class: it outlives its registration while
// consumer handles hold it.
struct hostsim_typec_dev {
	enum Kind { MODE_SWITCH, ORIENTATION_SWITCH, RETIMER } kind;
	struct device_node *np = nullptr;
	const void *model = nullptr;
	struct hostsim_typec_drvdata *drvdata = nullptr;
	const struct hostsim_typec_provider *owner = nullptr;	// registered it
	bool registered = true;
	int refs = 0;		// held by consumer handles
};

// The device on a provider node and the switches its driver registers.
struct hostsim_typec_provider {
	struct device dev;
	hostsim::Node node;
	std::vector<hostsim_typec_drvdata> serves;
	bool driver_wanted = true;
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

struct Typec {
	bool driver_registered = false;
	std::vector<std::unique_ptr<hostsim_typec_provider>> devices;
	std::vector<std::unique_ptr<hostsim_typec_dev>> switches;
};

Typec &tc()
{
	static Typec t;
	return t;
}

std::vector<std::unique_ptr<hostsim_typec_dev>> &providers()
{
	return tc().switches;
}

hostsim_typec_dev *registered(Kind kind, const struct device_node *np)
{
	for (auto &p : providers())
		if (p->registered && p->kind == kind && p->np == np)
			return p.get();
	return nullptr;
}

Kind kind_of(const hostsim_typec_drvdata &d)
{
	if (d.mode)
		return Kind::MODE_SWITCH;
	if (d.orientation)
		return Kind::ORIENTATION_SWITCH;
	return Kind::RETIMER;
}

hostsim_typec_provider *provider_of(struct device *dev)
{
	return container_of(dev, hostsim_typec_provider, dev);
}

// typec_mux_register() and friends, from the provider's probe.
void register_switch(hostsim_typec_provider *p, const hostsim_typec_drvdata &d)
{
	std::unique_ptr<hostsim_typec_dev> sw;
	if (kind_of(d) == Kind::RETIMER)
		sw = std::make_unique<typec_retimer>();
	else
		sw = std::make_unique<hostsim_typec_dev>();
	sw->kind = kind_of(d);
	sw->np = d.np;
	sw->owner = p;
	sw->model = d.model();
	sw->drvdata = new hostsim_typec_drvdata(d);
	providers().push_back(std::move(sw));
}

void provider_release(struct device *dev)
{
	(void)dev;	// owned by the board
}

// The providers' driver. Its devices sit on a bus of their own, named like
// the platform bus, so no module's driver matches them.
int provider_match(struct device *dev, const struct device_driver *drv)
{
	(void)drv;
	return provider_of(dev)->driver_wanted;
}

int provider_probe(struct device *dev)
{
	hostsim_typec_provider *p = provider_of(dev);
	for (const hostsim_typec_drvdata &d : p->serves)
		register_switch(p, d);
	return 0;
}

// Unregisters the switches and frees what their callbacks use; handles
// that consumers still hold keep the switch device only.
void provider_remove(struct device *dev)
{
	hostsim_typec_provider *p = provider_of(dev);
	for (auto &sw : providers()) {
		if (!sw->registered || sw->owner != p)
			continue;
		sw->registered = false;
		delete sw->drvdata;
	}
}

const struct bus_type provider_bus = {
	.name = "platform",
	.match = provider_match,
	.probe = provider_probe,
	.remove = provider_remove,
};

struct device_driver provider_driver = {
	.name = "typec-switch",
	.bus = &provider_bus,
};

// The device on a DT node "name@unit", named "<unit>.<name>" as a platform
// device would be.
hostsim_typec_provider *provider_device(const hostsim::Node &node)
{
	for (auto &p : tc().devices)
		if (p->node.np() == node.np())
			return p.get();
	if (!tc().driver_registered) {
		WARN_ON(driver_register(&provider_driver));
		tc().driver_registered = true;
	}
	auto p = std::make_unique<hostsim_typec_provider>();
	p->node = node;
	std::string name = node.path().substr(node.path().rfind('/') + 1);
	size_t at = name.find('@');
	if (at != std::string::npos)
		name = name.substr(at + 1) + "." + name.substr(0, at);
	device_initialize(&p->dev);
	p->dev.bus = &provider_bus;
	dev_set_name(&p->dev, "%s", name.c_str());
	p->dev.of_node = node.np();
	p->dev.fwnode = of_fwnode_handle(node.np());
	p->dev.release = provider_release;
	hostsim_typec_provider *raw = p.get();
	tc().devices.push_back(std::move(p));
	return raw;
}

// The model's switch on `node`: its driver binds (or, bound already,
// registers the new switch) and deferred probes try again.
void add(const hostsim::Node &node, hostsim_typec_drvdata d, const hostsim::Node &registrar)
{
	d.np = node.np();
	hostsim_typec_provider *p = provider_device(registrar ? registrar : node);
	bool known = std::any_of(p->serves.begin(), p->serves.end(),
				 [&](const hostsim_typec_drvdata &s) { return s.model() == d.model(); });
	if (!known) {
		p->serves.push_back(d);
		if (p->dev.driver)
			register_switch(p, d);
	}
	p->driver_wanted = true;
	if (!p->dev.hs || !p->dev.hs->added)
		WARN_ON(device_add(&p->dev));
	else if (!p->dev.driver)
		device_attach(&p->dev);
	device_trigger_deferred();
}

hostsim_typec_provider *provider_serving(const void *model)
{
	for (auto &p : tc().devices)
		for (const hostsim_typec_drvdata &d : p->serves)
			if (d.model() == model)
				return p.get();
	return nullptr;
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
		if (p->model == model)
			n += p->refs;
	return n;
}

}  // namespace

namespace hostsim::detail {

static void reset_typec()
{
	// Consumers of the providers' links are unbound first.
	for (auto &p : tc().devices) {
		if (p->dev.hs && p->dev.hs->added)
			device_del(&p->dev);
		if (p->dev.hs)
			put_device(&p->dev);
	}
	if (tc().driver_registered)
		driver_unregister(&provider_driver);
	for (auto &sw : providers())
		if (sw->registered)
			delete sw->drvdata;
	tc() = Typec();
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

void typec_add(const Node &node, TypecModeSwitch *model, const Node &registrar)
{
	hostsim_typec_drvdata d;
	d.mode = model;
	add(node, d, registrar);
}

void typec_add(const Node &node, TypecOrientationSwitch *model, const Node &registrar)
{
	hostsim_typec_drvdata d;
	d.orientation = model;
	add(node, d, registrar);
}

void typec_add(const Node &node, TypecRetimer *model, const Node &registrar)
{
	hostsim_typec_drvdata d;
	d.retimer = model;
	add(node, d, registrar);
}

void typec_remove(const void *model)
{
	if (hostsim_typec_provider *p = provider_serving(model)) {
		unbind(&p->dev);
		p->driver_wanted = false;
	}
}

struct device *typec_device(const void *model)
{
	hostsim_typec_provider *p = provider_serving(model);
	return p ? &p->dev : nullptr;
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
		int ret = mux->devs[i]->drvdata->mode->set(state);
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
		int ret = sw->devs[i]->drvdata->orientation->set(orientation);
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
	return retimer->drvdata->retimer->set(state);
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"typec", Phase::BOARD_DEVICES, reset_typec,
	[](std::vector<std::string> &problems) {
		if (size_t n = typec_refs_held())
			problems.push_back(format("%zu Type-C switch references not put", n));
	}});

}  // namespace hostsim::detail
