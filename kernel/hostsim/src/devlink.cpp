// SPDX-License-Identifier: GPL-2.0-only
// Device links as drivers/base/core.c keeps them: device_link_add() with its
// flags, managed links that hold a consumer's probe until its supplier is
// bound and unbind the consumer before the supplier, and the links the
// device tree implies (fw_devlink): a consumer waits for a supplier node
// that will become a device, links of a dependency cycle are relaxed, and
// the suppliers of a device's descendant nodes get sync-state-only proxy
// links from the device (which device_link_add() turns into permanent ones
// when the driver asks for the same pair).
//
// Not modelled: runtime PM (DL_FLAG_PM_RUNTIME and DL_FLAG_RPM_ACTIVE are
// accepted and change nothing), sync_state(), the link's own class device,
// fw_devlink's give-up after the deferred-probe timeout. fw_devlink links
// when a device probes rather than when it or its supplier is added, until
// it has bound once. A supplier node "will become a device" when it has a
// compatible, is available and sits under the root or under a node that has
// a device; one that a test provider serves without a device (a GPIO chip,
// regulator) is ready.
#include <algorithm>
#include <functional>
#include <set>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/device.h"
#include "linux/kernel.h"
#include "linux/of.h"
}

using namespace hostsim::detail;

namespace {

enum { DEV_NO_DRIVER, DEV_PROBING, DEV_BOUND, DEV_UNBINDING };

constexpr u32 MANAGED_LINK_FLAGS = DL_FLAG_AUTOREMOVE_CONSUMER | DL_FLAG_AUTOREMOVE_SUPPLIER |
				   DL_FLAG_AUTOPROBE_CONSUMER | DL_FLAG_SYNC_STATE_ONLY |
				   DL_FLAG_INFERRED | DL_FLAG_CYCLE;
constexpr u32 VALID_FLAGS = MANAGED_LINK_FLAGS | DL_FLAG_STATELESS | DL_FLAG_PM_RUNTIME |
			    DL_FLAG_RPM_ACTIVE;
constexpr u32 MARKER_FLAGS = DL_FLAG_INFERRED | DL_FLAG_CYCLE | DL_FLAG_MANAGED;
constexpr u32 FW_DEVLINK_FLAGS = DL_FLAG_INFERRED | DL_FLAG_AUTOPROBE_CONSUMER;
// A link of a dependency cycle only holds back the supplier's sync_state().
constexpr u32 FW_DEVLINK_CYCLE_FLAGS = DL_FLAG_INFERRED | DL_FLAG_SYNC_STATE_ONLY | DL_FLAG_CYCLE;
// What a descendant node needs, on its ancestor's behalf.
constexpr u32 FW_DEVLINK_PROXY_FLAGS = DL_FLAG_INFERRED | DL_FLAG_SYNC_STATE_ONLY;

struct Links {
	std::vector<struct device_link *> all;
	// before_link_add(): the pair and what to run
	struct device *hook_consumer = nullptr, *hook_supplier = nullptr;
	std::function<void()> hook;
	std::set<std::pair<const void *, const void *>> cycles_told;
	// Nodes whose device has bound: fw_devlink is done with their suppliers.
	std::set<const struct device_node *> purged;
	unsigned long pm_seq = 0;
};

Links &links()
{
	static Links l;
	return l;
}

struct device_link *link_add(struct device *consumer, struct device *supplier, u32 flags);

bool has(const struct device_link *link, u32 flag)
{
	return link->flags & flag;
}

int status(const struct device *dev)
{
	return dev->hs ? dev->hs->links_status : DEV_NO_DRIVER;
}

void set_status(struct device *dev, int st)
{
	dev_state(dev)->links_status = st;
	dev->links.status = (enum dl_dev_state)st;
}

std::vector<struct device_link *> consumers_of(const struct device *dev)
{
	std::vector<struct device_link *> out;
	for (struct device_link *l : links().all)
		if (l->supplier == dev)
			out.push_back(l);
	return out;
}

std::vector<struct device_link *> suppliers_of(const struct device *dev)
{
	std::vector<struct device_link *> out;
	for (struct device_link *l : links().all)
		if (l->consumer == dev)
			out.push_back(l);
	return out;
}

bool sync_state_only(u32 flags)
{
	return (flags & ~MARKER_FLAGS) == DL_FLAG_SYNC_STATE_ONLY;
}

// Whether `target` is `dev`, one of its descendants or of its consumers.
bool is_dependent(struct device *dev, struct device *target)
{
	if (dev == target)
		return true;
	for (struct device *d : all_devices())
		if (d->parent == dev && is_dependent(d, target))
			return true;
	for (struct device_link *l : consumers_of(dev))
		if (!sync_state_only(l->flags) && is_dependent(l->consumer, target))
			return true;
	return false;
}

void init_status(struct device_link *link)
{
	int sup = status(link->supplier), con = status(link->consumer);
	if (sup == DEV_PROBING)
		link->status = con == DEV_PROBING ? DL_STATE_CONSUMER_PROBE : DL_STATE_DORMANT;
	else if (sup == DEV_BOUND)
		link->status = con == DEV_PROBING ? DL_STATE_CONSUMER_PROBE :
			       con == DEV_BOUND ? DL_STATE_ACTIVE : DL_STATE_AVAILABLE;
	else if (sup == DEV_UNBINDING)
		link->status = DL_STATE_SUPPLIER_UNBIND;
	else
		link->status = DL_STATE_DORMANT;
}

// The consumer and everything that depends on it go to the end of the
// system sleep order: suspended first, resumed last.
void reorder_to_tail(struct device *dev, std::set<struct device *> *seen)
{
	if (!seen->insert(dev).second)
		return;
	dev_state(dev)->pm_seq = ++links().pm_seq;
	for (struct device *d : all_devices())
		if (d->parent == dev)
			reorder_to_tail(d, seen);
	for (struct device_link *l : consumers_of(dev))
		if (!sync_state_only(l->flags))
			reorder_to_tail(l->consumer, seen);
}

void link_free(struct device_link *link)
{
	auto &a = links().all;
	a.erase(std::remove(a.begin(), a.end(), link), a.end());
	put_device(link->consumer);
	put_device(link->supplier);
	delete link;
}

void link_put(struct device_link *link)
{
	if (--link->hs_refs == 0)
		link_free(link);
}

void drop_managed(struct device_link *link)
{
	link->flags &= ~DL_FLAG_MANAGED;
	link->status = DL_STATE_NONE;
	link_put(link);
}

// An existing link takes the flags of a new request as core.c merges them.
struct device_link *update(struct device_link *link, u32 flags)
{
	if (has(link, DL_FLAG_INFERRED) && !(flags & DL_FLAG_INFERRED))
		link->flags &= ~DL_FLAG_INFERRED;
	if (flags & DL_FLAG_PM_RUNTIME)
		link->flags |= DL_FLAG_PM_RUNTIME;
	if (flags & DL_FLAG_STATELESS) {
		link->hs_refs++;
		link->flags |= DL_FLAG_STATELESS;
		return link;
	}
	if (flags & DL_FLAG_AUTOREMOVE_SUPPLIER) {
		if (has(link, DL_FLAG_AUTOREMOVE_CONSUMER)) {
			link->flags &= ~DL_FLAG_AUTOREMOVE_CONSUMER;
			link->flags |= DL_FLAG_AUTOREMOVE_SUPPLIER;
		}
	} else if (!(flags & DL_FLAG_AUTOREMOVE_CONSUMER)) {
		link->flags &= ~(DL_FLAG_AUTOREMOVE_CONSUMER | DL_FLAG_AUTOREMOVE_SUPPLIER);
	}
	if (!has(link, DL_FLAG_MANAGED)) {
		link->hs_refs++;
		link->flags |= DL_FLAG_MANAGED;
		init_status(link);
	}
	if (has(link, DL_FLAG_SYNC_STATE_ONLY) && !(flags & DL_FLAG_SYNC_STATE_ONLY)) {
		link->flags &= ~DL_FLAG_SYNC_STATE_ONLY;
		std::set<struct device *> seen;
		reorder_to_tail(link->consumer, &seen);
	}
	return link;
}

// ---- fw_devlink ----

struct device *device_of_node(const struct device_node *np)
{
	for (struct device *d : all_devices())
		if (d->of_node == np)
			return d;
	return nullptr;
}

bool may_become_device(struct device_node *np)
{
	if (!of_property_present(np, "compatible") || !of_device_is_available(np))
		return false;
	return !np->parent || !np->parent->parent || device_of_node(np->parent);
}

// Whether `from` depends on `on` through the supplier properties.
bool depends_on(struct device_node *from, struct device_node *on, std::set<struct device_node *> *seen)
{
	if (from == on)
		return true;
	if (!seen->insert(from).second || node_initialized(from))
		return false;
	for (struct device_node *s : node_suppliers(from))
		if (depends_on(s, on, seen))
			return true;
	return false;
}

bool in_cycle(struct device_node *con, struct device_node *sup)
{
	std::set<struct device_node *> seen;
	if (!depends_on(sup, con, &seen))
		return false;
	if (links().cycles_told.insert({con, sup}).second)
		pr_info("%s: Fixed dependency cycle(s) with %s\n", node_path(con).c_str(),
			node_path(sup).c_str());
	return true;
}

struct device_link *find_link(struct device *consumer, struct device *supplier)
{
	for (struct device_link *l : consumers_of(supplier))
		if (l->consumer == consumer)
			return l;
	return nullptr;
}

void link_to(struct device *dev, struct device *sup_dev, u32 flags, struct device_node *np)
{
	if (sup_dev == dev || find_link(dev, sup_dev))
		return;
	if (!link_add(dev, sup_dev, flags))
		dev_err(dev, "Failed to create device link (0x%x) with supplier %s for %s\n",
			flags, dev_name(sup_dev), node_path(np).c_str());
}

// Proxy links for the suppliers of the available descendants of `np`: they
// order nothing and go when the device binds, unless its driver asks for
// the same pair, and a supplier without a device is not waited for.
void link_descendants(struct device *dev, struct device_node *np)
{
	for (struct device_node *child : node_children(np)) {
		if (!of_device_is_available(child))
			continue;
		for (struct device_node *sup : node_suppliers(child)) {
			if (node_initialized(sup))
				continue;
			in_cycle(child, sup);
			if (struct device *sup_dev = device_of_node(sup))
				link_to(dev, sup_dev, FW_DEVLINK_PROXY_FLAGS, child);
		}
		link_descendants(dev, child);
	}
}

// Links to suppliers that have a device; the first supplier node that
// will only become one later is returned. A supplier in a dependency cycle
// gets a sync-state-only link, which holds nothing back. Once the device
// has bound, its node's supplier list is gone (fwnode_links_purge_suppliers())
// and nothing more is linked or waited for.
struct device_node *fw_devlink(struct device *dev)
{
	if (!dev->of_node || links().purged.count(dev->of_node))
		return nullptr;
	struct device_node *waiting = nullptr;
	for (struct device_node *sup : node_suppliers(dev->of_node)) {
		if (node_initialized(sup))
			continue;
		bool cycle = in_cycle(dev->of_node, sup);
		struct device *sup_dev = device_of_node(sup);
		if (!sup_dev) {
			if (!cycle && !waiting && may_become_device(sup))
				waiting = sup;
			continue;
		}
		link_to(dev, sup_dev, cycle ? FW_DEVLINK_CYCLE_FLAGS : FW_DEVLINK_FLAGS, dev->of_node);
	}
	link_descendants(dev, dev->of_node);
	return waiting;
}

// A consumer that defers gives back the probe state of its links.
void missing_supplier(struct device *dev)
{
	for (struct device_link *l : suppliers_of(dev))
		if (l->status == DL_STATE_CONSUMER_PROBE)
			l->status = DL_STATE_AVAILABLE;
}

void no_driver(struct device *dev)
{
	auto sup = suppliers_of(dev);
	for (auto it = sup.rbegin(); it != sup.rend(); ++it) {
		struct device_link *l = *it;
		if (!has(l, DL_FLAG_MANAGED))
			continue;
		if (has(l, DL_FLAG_AUTOREMOVE_CONSUMER)) {
			drop_managed(l);
			continue;
		}
		if (l->status != DL_STATE_CONSUMER_PROBE && l->status != DL_STATE_ACTIVE)
			continue;
		if (status(l->supplier) == DEV_BOUND) {
			l->status = DL_STATE_AVAILABLE;
		} else {
			WARN_ON(status(l->supplier) != DEV_UNBINDING && !has(l, DL_FLAG_SYNC_STATE_ONLY));
			l->status = DL_STATE_DORMANT;
		}
	}
	set_status(dev, DEV_NO_DRIVER);
}

bool busy(struct device *dev)
{
	bool ret = false;
	for (struct device_link *l : consumers_of(dev)) {
		if (!has(l, DL_FLAG_MANAGED))
			continue;
		if (l->status == DL_STATE_CONSUMER_PROBE || l->status == DL_STATE_ACTIVE) {
			ret = true;
			break;
		}
		l->status = DL_STATE_SUPPLIER_UNBIND;
	}
	set_status(dev, DEV_UNBINDING);
	return ret;
}

}  // namespace

namespace hostsim {

void before_link_add(struct device *consumer, struct device *supplier, std::function<void()> fn)
{
	links().hook_consumer = consumer;
	links().hook_supplier = supplier;
	links().hook = std::move(fn);
}

}  // namespace hostsim

namespace hostsim::detail {

static void reset_devlinks()
{
	for (struct device_link *l : links().all)
		delete l;
	links() = Links();
}

// really_probe(): before the driver is even set.
int devlink_check_suppliers(struct device *dev)
{
	if (struct device_node *sup = fw_devlink(dev))
		return dev_err_probe(dev, -EPROBE_DEFER, "wait for supplier %s\n",
				     node_path(sup).c_str());
	for (struct device_link *l : suppliers_of(dev)) {
		if (!has(l, DL_FLAG_MANAGED))
			continue;
		if (l->status != DL_STATE_AVAILABLE && !has(l, DL_FLAG_SYNC_STATE_ONLY)) {
			missing_supplier(dev);
			return dev_err_probe(dev, -EPROBE_DEFER, "supplier %s not ready\n",
					     dev_name(l->supplier));
		}
		l->status = DL_STATE_CONSUMER_PROBE;
	}
	set_status(dev, DEV_PROBING);
	return 0;
}

// device_links_no_driver()
void devlink_probe_failed(struct device *dev)
{
	for (struct device_link *l : consumers_of(dev))
		if (has(l, DL_FLAG_MANAGED) &&
		    (l->status == DL_STATE_CONSUMER_PROBE || l->status == DL_STATE_ACTIVE))
			l->status = DL_STATE_DORMANT;
	no_driver(dev);
}

// device_links_driver_bound()
void devlink_bound(struct device *dev)
{
	if (dev->of_node && device_of_node(dev->of_node) == dev)
		links().purged.insert(dev->of_node);
	for (struct device_link *l : consumers_of(dev)) {
		if (!has(l, DL_FLAG_MANAGED))
			continue;
		if (l->status == DL_STATE_CONSUMER_PROBE || l->status == DL_STATE_ACTIVE)
			continue;
		WARN_ON(l->status != DL_STATE_DORMANT);
		l->status = DL_STATE_AVAILABLE;
		if (has(l, DL_FLAG_AUTOPROBE_CONSUMER))
			deferred_add(l->consumer);
	}
	for (struct device_link *l : suppliers_of(dev)) {
		if (!has(l, DL_FLAG_MANAGED))
			continue;
		if (has(l, DL_FLAG_SYNC_STATE_ONLY)) {
			drop_managed(l);
			continue;
		}
		// A link made in probe to a supplier that is not bound.
		WARN_ON(l->status != DL_STATE_CONSUMER_PROBE);
		l->status = DL_STATE_ACTIVE;
	}
	set_status(dev, DEV_BOUND);
}

// __device_release_driver(): bound consumers go first. The kernel waits
// for a consumer that is probing (wait_for_device_probe(), or
// device_links_busy() again and again for a sync-state-only link); a probe
// up this stack cannot be waited for, so the unbind goes on as one that had
// passed its check just before that probe began.
void devlink_unbind_consumers(struct device *dev)
{
	while (busy(dev)) {
restart:
		for (struct device_link *l : consumers_of(dev)) {
			if (!has(l, DL_FLAG_MANAGED))
				continue;
			int st = l->status;
			if (has(l, DL_FLAG_SYNC_STATE_ONLY) && st != DL_STATE_CONSUMER_PROBE)
				continue;
			l->status = DL_STATE_SUPPLIER_UNBIND;
			if (st == DL_STATE_ACTIVE) {
				struct device *consumer = get_device(l->consumer);
				device_release_driver(consumer);
				put_device(consumer);
				goto restart;
			}
		}
	}
}

// device_links_driver_cleanup()
void devlink_unbound(struct device *dev)
{
	for (struct device_link *l : consumers_of(dev)) {
		if (!has(l, DL_FLAG_MANAGED))
			continue;
		WARN_ON(has(l, DL_FLAG_AUTOREMOVE_CONSUMER));
		WARN_ON(l->status != DL_STATE_SUPPLIER_UNBIND);
		if (l->status == DL_STATE_SUPPLIER_UNBIND && has(l, DL_FLAG_AUTOREMOVE_SUPPLIER)) {
			drop_managed(l);
			continue;
		}
		l->status = DL_STATE_DORMANT;
	}
	no_driver(dev);
}

// device_links_purge(), when the device goes away.
void devlink_purge(struct device *dev)
{
	auto sup = suppliers_of(dev);
	for (auto it = sup.rbegin(); it != sup.rend(); ++it) {
		WARN_ON((*it)->status == DL_STATE_ACTIVE);
		link_free(*it);
	}
	auto con = consumers_of(dev);
	for (auto it = con.rbegin(); it != con.rend(); ++it) {
		WARN_ON((*it)->status != DL_STATE_DORMANT && (*it)->status != DL_STATE_NONE);
		link_free(*it);
	}
}

void pm_added(struct device *dev)
{
	dev_state(dev)->pm_seq = ++links().pm_seq;
}

void pm_move_to_tail(struct device *dev)
{
	std::set<struct device *> seen;
	reorder_to_tail(dev, &seen);
}

std::vector<struct device *> pm_order()
{
	std::vector<struct device *> out = bound_devices();
	std::stable_sort(out.begin(), out.end(), [](struct device *a, struct device *b) {
		return a->hs->pm_seq < b->hs->pm_seq;
	});
	return out;
}

}  // namespace hostsim::detail

extern "C" {

struct device_link *device_link_add(struct device *consumer, struct device *supplier, u32 flags)
{
	if (links().hook && consumer == links().hook_consumer && supplier == links().hook_supplier) {
		std::function<void()> fn = std::move(links().hook);
		links().hook = nullptr;
		fn();
	}
	return link_add(consumer, supplier, flags);
}

}  // extern "C"

namespace {

struct device_link *link_add(struct device *consumer, struct device *supplier, u32 flags)
{
	if (!consumer || !supplier || consumer == supplier || (flags & ~VALID_FLAGS) ||
	    ((flags & DL_FLAG_STATELESS) && (flags & MANAGED_LINK_FLAGS)) ||
	    ((flags & DL_FLAG_AUTOPROBE_CONSUMER) &&
	     (flags & (DL_FLAG_AUTOREMOVE_CONSUMER | DL_FLAG_AUTOREMOVE_SUPPLIER))))
		return nullptr;
	if (!(flags & DL_FLAG_STATELESS))
		flags |= DL_FLAG_MANAGED;
	if ((flags & DL_FLAG_SYNC_STATE_ONLY) && !sync_state_only(flags))
		return nullptr;
	if (!supplier->hs || !supplier->hs->added ||
	    (!(flags & DL_FLAG_SYNC_STATE_ONLY) && is_dependent(consumer, supplier)))
		return nullptr;
	if ((flags & DL_FLAG_SYNC_STATE_ONLY) && status(consumer) != DEV_NO_DRIVER &&
	    status(consumer) != DEV_PROBING)
		return nullptr;
	if (flags & DL_FLAG_AUTOREMOVE_SUPPLIER)
		flags &= ~DL_FLAG_AUTOREMOVE_CONSUMER;
	if (struct device_link *link = find_link(consumer, supplier))
		return update(link, flags);
	if (alloc_should_fail())
		return nullptr;

	struct device_link *link = new device_link{};
	link->supplier = get_device(supplier);
	link->consumer = get_device(consumer);
	link->flags = flags;
	link->hs_refs = 1;
	if (flags & DL_FLAG_STATELESS)
		link->status = DL_STATE_NONE;
	else
		init_status(link);
	links().all.push_back(link);
	if (!(flags & DL_FLAG_SYNC_STATE_ONLY)) {
		std::set<struct device *> seen;
		reorder_to_tail(consumer, &seen);
	}
	return link;
}

}  // namespace

extern "C" {

void device_link_del(struct device_link *link)
{
	if (has(link, DL_FLAG_STATELESS))
		link_put(link);
	else if (!link->consumer->hs || !link->consumer->hs->added)
		link_free(link);
	else
		WARN(1, "Unable to drop a managed device link reference\n");
}

void device_link_remove(void *consumer, struct device *supplier)
{
	if (WARN_ON(consumer == supplier))
		return;
	if (struct device_link *link = find_link(static_cast<struct device *>(consumer), supplier))
		device_link_del(link);
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"devlink", Phase::DEVICE_MODEL, reset_devlinks, nullptr});

}  // namespace hostsim::detail
