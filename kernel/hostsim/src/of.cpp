// SPDX-License-Identifier: GPL-2.0-only
// The device tree: nodes with big-endian cell properties and phandles, the
// OF and fwnode property API, match tables, node references and the DT
// interrupt resolver. Tests build the tree with hostsim::Node.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/device.h"
#include "linux/irq.h"
#include "linux/kernel.h"
#include "linux/of.h"
#include "linux/of_graph.h"
#include "linux/property.h"
}

// One node of the tree. Each node is heap-allocated and owned through its parent's children
// vector, or as the tree root, so its address and the strings inside it stay fixed while the tree
// exists.
struct hostsim_node {
	// The kernel-visible node; its hs member points back to this wrapper, and hs() uses that to
	// get from a device_node to its properties.
	struct device_node np = {};
	// Unlike of_get_child_by_name(), which strips the part after '@', Node::child() compares this
	// full name.
	std::string name;	// with unit address
	// The root is "/", a child of the root is "/name" and deeper nodes are "parent/name", for
	// example "/soc/i2c@1000".
	std::string path;
	// Properties as raw bytes in insertion order, with numbers stored as big-endian 32-bit cells;
	// an empty value is a boolean property.
	std::vector<std::pair<std::string, std::vector<uint8_t>>> props;
	std::vector<std::unique_ptr<hostsim_node>> children;
	// Null only for the root; the interrupt-parent search and node_initialized() stop there.
	hostsim_node *parent = nullptr;
	// Zero until Node::phandle() assigns the next number from the tree; assigned values start at
	// 1.
	uint32_t phandle = 0;
	// Starts at 1 for the tree's own hold. of_node_put() only warns when it falls below 1 and
	// never frees the node.
	int refs = 1;
	bool initialized = false;	// a provider without a device serves it

	// Linear search by exact name; the pointer stays valid until set() replaces that property or
	// the tree is reset.
	const std::vector<uint8_t> *find(const std::string &prop) const
	{
		for (const auto &[n, v] : props)
			if (n == prop)
				return &v;
		return nullptr;
	}

	// Replaces the value of an existing property in place, keeping its position, or appends a new
	// one.
	void set(const std::string &prop, std::vector<uint8_t> value)
	{
		for (auto &[n, v] : props) {
			if (n == prop) {
				v = std::move(value);
				return;
			}
		}
		props.emplace_back(prop, std::move(value));
	}
};

using namespace hostsim::detail;

namespace {

// The global tree: the root and the counter that hands out phandles.
struct Tree {
	std::unique_ptr<hostsim_node> root;
	uint32_t next_phandle = 1;
};

Tree &tree()
{
	// One instance for the process; reset_of() replaces its contents.
	static Tree t;
	return t;
}

// Creates a node and links it under parent, or installs it as the root when parent is null; any
// previous root is dropped.
hostsim_node *make_node(hostsim_node *parent, const std::string &name)
{
	auto n = std::make_unique<hostsim_node>();
	n->name = name;
	n->parent = parent;
	// Only direct children of the root are special-cased, so that their path becomes "/name" and
	// not "//name".
	n->path = !parent ? "/" : (parent->parent ? parent->path + "/" : "/") + name;
	n->np.hs = n.get();
	n->np.parent = parent ? &parent->np : nullptr;
	hostsim_node *raw = n.get();
	if (parent)
		parent->children.push_back(std::move(n));
	else
		tree().root = std::move(n);
	// Pointers into std::string stay valid: the node never moves.
	raw->np.name = raw->name.c_str();
	// full_name is set to the node name with unit address, not to the path.
	raw->np.full_name = raw->name.c_str();
	return raw;
}

hostsim_node *hs(const struct device_node *np)
{
	return np ? np->hs : nullptr;
}

uint32_t be32(const uint8_t *p)
{
	// Reads four bytes as one big-endian cell, for example 00 00 01 02 gives 0x102.
	return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

std::vector<uint32_t> cells(const std::vector<uint8_t> &v)
{
	std::vector<uint32_t> out;
	// Whole cells only: a trailing 1 to 3 bytes are ignored, so a 6-byte value gives one cell.
	for (size_t i = 0; i + 4 <= v.size(); i += 4)
		out.push_back(be32(&v[i]));
	return out;
}

// Strings of a string-list property.
std::vector<std::string> strings(const std::vector<uint8_t> &v)
{
	// Each NUL ends one string, and empty strings between two NULs are kept. Bytes after the last
	// NUL are dropped, so a value without a final NUL yields nothing for its last string.
	std::vector<std::string> out;
	std::string cur;
	for (uint8_t c : v) {
		if (c) {
			cur += (char)c;
		} else {
			out.push_back(cur);
			cur.clear();
		}
	}
	return out;
}

// Depth-first search from n in child order; the first node with that phandle wins.
hostsim_node *by_phandle(hostsim_node *n, uint32_t ph)
{
	if (!n)
		return nullptr;
	if (n->phandle == ph)
		return n;
	for (auto &c : n->children)
		if (hostsim_node *f = by_phandle(c.get(), ph))
			return f;
	return nullptr;
}

// The score of the best-matching compatible: earlier in the node's list wins.
int compat_score(const hostsim_node *n, const char *compat)
{
	// A node without compatible scores 0, the same as no match, so callers treat any positive
	// score as a match.
	const auto *v = n->find("compatible");
	if (!v)
		return 0;
	auto list = strings(*v);
	for (size_t i = 0; i < list.size(); i++)
		if (!strcasecmp(list[i].c_str(), compat))
			return INT_MAX / 2 - (int)(i << 2);
	return 0;
}

}  // namespace

namespace hostsim::detail {

static void reset_of()
{
	// Drops the whole tree, including every node pointer handed out, and restarts phandles at 1;
	// the new root has an empty name and the path "/".
	tree() = Tree();
	make_node(nullptr, "");
}

struct device_node *node_by_path(const std::string &path)
{
	// Depth-first search with an explicit stack, comparing whole paths; it returns the node
	// without taking a reference.
	std::vector<hostsim_node *> todo{tree().root.get()};
	while (!todo.empty()) {
		hostsim_node *n = todo.back();
		todo.pop_back();
		if (n->path == path)
			return &n->np;
		for (auto &c : n->children)
			todo.push_back(c.get());
	}
	return nullptr;
}

std::vector<struct device_node *> node_children(struct device_node *np)
{
	std::vector<struct device_node *> out;
	// Direct children only, in creation order, with no reference taken; np must not be null.
	for (auto &c : np->hs->children)
		out.push_back(&c->np);
	return out;
}

// interrupts-extended = <&ctrl line type>, or interrupts = <line type> with
// interrupt-parent found up the tree. An interrupt controller that has not
// registered yet defers.
int of_irq_resolve(struct device_node *np, int index)
{
	// Unlike of_irq_get() callers might expect, np must not be null here.
	hostsim_node *n = hs(np);
	std::vector<uint32_t> spec;
	hostsim_node *ctrl = nullptr;
	if (const auto *v = n->find("interrupts-extended")) {
		auto c = cells(*v);
		// Each interrupts-extended entry is three cells (phandle, line, type), so index 1 needs at
		// least 6 cells and reads cells 3 to 5. The controller's #interrupt-cells is not
		// consulted.
		if ((size_t)(index + 1) * 3 > c.size())
			return -EINVAL;
		ctrl = by_phandle(tree().root.get(), c[index * 3]);
		spec = {c[index * 3 + 1], c[index * 3 + 2]};
	} else if (const auto *iv = n->find("interrupts")) {
		auto c = cells(*iv);
		// Each interrupts entry is two cells (line, type), so index 2 needs 6 cells.
		if ((size_t)(index + 1) * 2 > c.size())
			return -EINVAL;
		// The search starts at the node itself, so a node's own interrupt-parent wins over any
		// ancestor's; cells().at(0) throws on an interrupt-parent with no whole cell.
		for (hostsim_node *p = n; p && !ctrl; p = p->parent)
			if (const auto *pv = p->find("interrupt-parent"))
				ctrl = by_phandle(tree().root.get(), cells(*pv).at(0));
		spec = {c[index * 2], c[index * 2 + 1]};
	} else {
		return -EINVAL;
	}
	// Also reached when the phandle names no node, or when no interrupt-parent exists up to the
	// root.
	if (!ctrl)
		return -EINVAL;
	// Only GPIO controllers serve interrupts here. A node that no GPIO device has claimed yet
	// makes the caller defer, even if it never becomes one.
	struct gpio_device *gdev = gpio_by_node(&ctrl->np);
	if (!gdev)
		return -EPROBE_DEFER;
	// Only the sense bits of the type cell are passed on.
	return gpio_line_irq(gdev, spec[0], spec[1] & IRQ_TYPE_SENSE_MASK);
}

namespace {

bool ends_with(const std::string &s, const std::string &suffix)
{
	// The string must be longer than the suffix, so "-gpios" alone does not end with "-gpios" but
	// "reset-gpios" does.
	return s.size() > suffix.size() && !s.compare(s.size() - suffix.size(), suffix.size(), suffix);
}

// phandle + #<cells_name> argument cells, repeated.
void phandles_with_args(const std::vector<uint8_t> &v, const char *cells_name,
			std::vector<hostsim_node *> *out)
{
	// Walks the list entry by entry and appends each target, duplicates included; node_suppliers()
	// removes them later.
	auto c = cells(v);
	for (size_t i = 0; i < c.size();) {
		hostsim_node *target = by_phandle(tree().root.get(), c[i]);
		// The first cell that names no node ends the walk, because the count of argument cells
		// after it is unknown.
		if (!target)
			return;
		out->push_back(target);
		// A target without the #cells property is taken to have 2 argument cells.
		uint32_t n = 2;
		if (cells_name)
			if (const auto *nv = target->find(cells_name))
				n = cells(*nv).at(0);
		// Without cells_name every cell is a phandle. Example: <&gpio 5 0 &gpio 6 0> with
		// #gpio-cells = <2> reads phandles at cells 0 and 3.
		i += 1 + (cells_name ? n : 0);
	}
}

bool pinctrl_state_prop(const std::string &name)
{
	// Matches "pinctrl-" followed by digits only, so "pinctrl-0" counts while "pinctrl-",
	// "pinctrl-names" and "pinctrl-0a" do not.
	if (name.compare(0, 8, "pinctrl-") || name.size() == 8)
		return false;
	return name.find_first_not_of("0123456789", 8) == std::string::npos;
}

bool gpio_prop(const std::string &name)
{
	// nr-gpios ends in "-gpios" but holds a count, not phandles.
	if (name == "nr-gpios")
		return false;
	return name == "gpios" || name == "gpio" || ends_with(name, "-gpios") ||
	       ends_with(name, "-gpio");
}

hostsim_node *port_parent(hostsim_node *endpoint)
{
	// From an endpoint up to its port, then to the port's owner. A "ports" container is skipped,
	// so both dev/port@0/endpoint and dev/ports/port@0/endpoint give dev.
	hostsim_node *port = endpoint ? endpoint->parent : nullptr;
	hostsim_node *p = port ? port->parent : nullptr;
	if (p && p->name == "ports")
		p = p->parent;
	return p;
}

bool is_port(const hostsim_node *n)
{
	// "ports" fails both tests, so the container itself is never taken for a port.
	return n->name == "port" || !n->name.compare(0, 5, "port@");
}

}  // namespace

// The nodes whose devices this node's device depends on, from the
// properties of/property.c links: interrupts, *-gpios, *-supply,
// power-supplies, pinctrl-N, and the remote ends of its own OF graph.
std::vector<struct device_node *> node_suppliers(struct device_node *np)
{
	// np must not be null. Targets are collected in property order, then graph remote ends, and
	// deduplicated at the end.
	hostsim_node *n = hs(np);
	std::vector<hostsim_node *> out;
	for (const auto &[name, v] : n->props) {
		if (name == "interrupts-extended") {
			phandles_with_args(v, "#interrupt-cells", &out);
		} else if (name == "interrupts" && !n->find("interrupts-extended")) {
			// Only the nearest interrupt-parent counts, starting with the node itself; its cells
			// are read as bare phandles.
			for (hostsim_node *p = n; p; p = p->parent) {
				if (const auto *pv = p->find("interrupt-parent")) {
					phandles_with_args(*pv, nullptr, &out);
					break;
				}
			}
		} else if (ends_with(name, "-supply")) {
			// Only the first cell is used; at(0) throws when the property holds no whole cell.
			if (hostsim_node *t = by_phandle(tree().root.get(), cells(v).at(0)))
				out.push_back(t);
		} else if (name == "power-supplies" || pinctrl_state_prop(name)) {
			phandles_with_args(v, nullptr, &out);
		} else if (gpio_prop(name)) {
			phandles_with_args(v, "#gpio-cells", &out);
		}
	}
	std::vector<hostsim_node *> ports;
	// Ports may sit directly under the node or under a "ports" child, and both places are scanned.
	for (auto &c : n->children) {
		if (is_port(c.get()))
			ports.push_back(c.get());
		else if (c->name == "ports")
			for (auto &p : c->children)
				if (is_port(p.get()))
					ports.push_back(p.get());
	}
	for (hostsim_node *port : ports)
		for (auto &ep : port->children)
			if (const auto *rv = ep->find("remote-endpoint"))
				if (hostsim_node *p = port_parent(by_phandle(tree().root.get(), cells(*rv).at(0))))
					out.push_back(p);
	std::vector<struct device_node *> nps;
	// Drops the node itself (for example a graph looping back to its own ports) and repeated
	// suppliers, keeping the order of first appearance.
	for (hostsim_node *t : out)
		if (t != n && std::find(nps.begin(), nps.end(), &t->np) == nps.end())
			nps.push_back(&t->np);
	return nps;
}

void node_set_initialized(struct device_node *np, bool on)
{
	// A null node is ignored.
	if (hostsim_node *n = hs(np))
		n->initialized = on;
}

// Served by a provider that has no device, itself or through an ancestor.
bool node_initialized(const struct device_node *np)
{
	// Any flagged ancestor counts, so flagging a controller node also covers every node below it.
	for (const hostsim_node *n = hs(np); n; n = n->parent)
		if (n->initialized)
			return true;
	return false;
}

std::string node_path(const struct device_node *np)
{
	// np must not be null.
	return hs(np)->path;
}

}  // namespace hostsim::detail

namespace hostsim {

Node dt_root()
{
	// The root exists only after reset_of() has run.
	return Node(tree().root.get());
}

// Gets or creates: an existing child with exactly this name, unit address included, is reused, so
// repeated calls build one node.
Node Node::child(const std::string &name) const
{
	for (auto &c : n_->children)
		if (c->name == name)
			return Node(c.get());
	return Node(make_node(n_, name));
}

Node Node::compatible(std::initializer_list<std::string> compats) const
{
	return prop_strings("compatible", compats);
}

Node Node::prop_strings(const std::string &name, std::initializer_list<std::string> list) const
{
	// Each string is written followed by a NUL, giving the layout that strings() reads back; an
	// empty list makes an empty, boolean property.
	std::vector<uint8_t> v;
	for (const auto &c : list) {
		v.insert(v.end(), c.begin(), c.end());
		v.push_back(0);
	}
	n_->set(name, v);
	return *this;
}

Node Node::prop(const std::string &name) const
{
	// An empty value: of_property_read_bool() reports true, while the u32 and string readers
	// return -ENODATA.
	n_->set(name, {});
	return *this;
}

Node Node::prop(const std::string &name, const std::string &value) const
{
	std::vector<uint8_t> v(value.begin(), value.end());
	v.push_back(0);
	n_->set(name, v);
	return *this;
}

// /bits/ 64 cells: each value as two big-endian cells, high one first.
Node Node::prop_u64(const std::string &name, std::initializer_list<uint64_t> list) const
{
	std::vector<uint8_t> v;
	// Eight bytes per value, most significant first; 0x100000002 becomes 00 00 00 01 00 00 00 02.
	for (uint64_t c : list)
		for (int shift = 56; shift >= 0; shift -= 8)
			v.push_back(c >> shift);
	n_->set(name, v);
	return *this;
}

Node Node::prop_u32(const std::string &name, std::initializer_list<uint32_t> list) const
{
	std::vector<uint8_t> v;
	for (uint32_t c : list) {
		v.push_back(c >> 24);
		v.push_back(c >> 16);
		v.push_back(c >> 8);
		v.push_back(c);
	}
	n_->set(name, v);
	return *this;
}

Node Node::prop_ref(const std::string &name, const Node &target,
		    std::initializer_list<uint32_t> args) const
{
	// Asking the target for its phandle assigns one on first use, so any node can be referenced
	// without preparing it.
	std::vector<uint32_t> c{target.phandle()};
	c.insert(c.end(), args.begin(), args.end());
	std::vector<uint8_t> v;
	for (uint32_t x : c) {
		v.push_back(x >> 24);
		v.push_back(x >> 16);
		v.push_back(x >> 8);
		v.push_back(x);
	}
	n_->set(name, v);
	return *this;
}

Node Node::interrupt(const Node &controller, uint32_t line, uint32_t type) const
{
	// Always the three-cell interrupts-extended form that of_irq_resolve() reads as (phandle,
	// line, type).
	return prop_ref("interrupts-extended", controller, {line, type});
}

// Ports go under a "ports" child when the node has one.
Node Node::endpoint(uint32_t port, uint32_t ep) const
{
	// If there are several "ports" children, the loop leaves the last one as the parent.
	Node parent = *this;
	for (auto &c : n_->children)
		if (c->name == "ports")
			parent = Node(c.get());
	// Unit addresses are hex, so port 10 becomes "port@a"; child() reuses an existing port or
	// endpoint with the same name.
	Node p = parent.child(detail::format("port@%x", port)).reg(port);
	return p.child(detail::format("endpoint@%x", ep)).reg(ep);
}

void connect(const Node &a, const Node &b)
{
	// Links both ways, so either end resolves its peer, and each end gets a phandle if it had
	// none.
	a.prop_ref("remote-endpoint", b);
	b.prop_ref("remote-endpoint", a);
}

uint32_t Node::phandle() const
{
	// Assigned once and mirrored into a "phandle" property; numbers grow for each node that is
	// referenced first, and a tree reset restarts them at 1.
	if (!n_->phandle) {
		n_->phandle = tree().next_phandle++;
		prop_u32("phandle", {n_->phandle});
	}
	return n_->phandle;
}

std::string Node::path() const
{
	return n_->path;
}

struct device_node *Node::np() const
{
	// A Node without a wrapped node gives a null device_node.
	return n_ ? &n_->np : nullptr;
}

int Node::refcount() const
{
	return n_->refs;
}

}  // namespace hostsim

extern "C" {

struct device_node *of_node_get(struct device_node *node)
{
	// Null is passed through and returned unchanged.
	if (node)
		node->hs->refs++;
	return node;
}

void of_node_put(struct device_node *node)
{
	// The count still drops below 1; the node stays in the tree.
	if (node)
		WARN(--node->hs->refs < 1, "OF: ERROR: of_node_release() detected bad of_node_put() on %s\n",
		     node->hs->path.c_str());
}

const struct of_device_id *of_match_node(const struct of_device_id *matches,
					 const struct device_node *node)
{
	const struct of_device_id *best = nullptr;
	int best_score = 0;
	// A null table or node never matches.
	if (!matches || !node)
		return nullptr;
	// The table ends at an entry whose name, type and compatible are all empty.
	for (; matches->name[0] || matches->type[0] || matches->compatible[0]; matches++) {
		// Only compatible strings score; an entry that sets only name or type scores 0 and is
		// never chosen.
		int score = matches->compatible[0] ? compat_score(node->hs, matches->compatible) : 0;
		// A strict comparison keeps the earliest of equal entries. The node's list order decides,
		// not the table's: for a node with "a,x", "a,y", the entry "a,x" wins even when listed
		// after "a,y".
		if (score > best_score) {
			best = matches;
			best_score = score;
		}
	}
	return best;
}

const struct of_device_id *of_match_device(const struct of_device_id *matches,
					   const struct device *dev)
{
	// dev itself must not be null.
	if (!matches || !dev->of_node)
		return nullptr;
	return of_match_node(matches, dev->of_node);
}

const void *of_device_get_match_data(const struct device *dev)
{
	// Only a bound driver's table is consulted, so this returns null before probe binds a driver.
	if (!dev->driver)
		return nullptr;
	const struct of_device_id *m = of_match_device(dev->driver->of_match_table, dev);
	return m ? m->data : nullptr;
}

const void *device_get_match_data(const struct device *dev)
{
	return of_device_get_match_data(dev);
}

int of_device_is_compatible(const struct device_node *node, const char *compat)
{
	return node && compat_score(node->hs, compat) > 0;
}

bool of_device_is_available(const struct device_node *node)
{
	if (!node)
		return false;
	const auto *v = node->hs->find("status");
	if (!v)
		return true;
	auto s = strings(*v);
	// Only the first string counts, and only "okay" or "ok" enable the node; an empty status value
	// disables it.
	return !s.empty() && (s[0] == "okay" || s[0] == "ok");
}

bool of_property_present(const struct device_node *np, const char *propname)
{
	return np && np->hs->find(propname);
}

bool of_property_read_bool(const struct device_node *np, const char *propname)
{
	return of_property_present(np, propname);
}

int of_property_read_u32_array(const struct device_node *np, const char *propname,
			       u32 *out_values, size_t sz)
{
	if (!np)
		return -EINVAL;
	const auto *v = np->hs->find(propname);
	if (!v)
		return -EINVAL;
	// An empty, boolean property holds no cells to read.
	if (v->empty())
		return -ENODATA;
	// At least sz cells must be present, while extra cells are ignored; an 8-byte property read
	// with sz = 3 gives -EOVERFLOW.
	if (v->size() < sz * 4)
		return -EOVERFLOW;
	for (size_t i = 0; i < sz; i++)
		out_values[i] = be32(&(*v)[i * 4]);
	return 0;
}

// The index of `string` in a string list: -EINVAL without the property,
// -ENODATA when it is not listed.
int of_property_match_string(const struct device_node *np, const char *propname,
			     const char *string)
{
	const auto *v = np ? np->hs->find(propname) : nullptr;
	if (!v)
		return -EINVAL;
	auto list = strings(*v);
	for (size_t i = 0; i < list.size(); i++)
		if (list[i] == string)
			return (int)i;
	return -ENODATA;
}

int of_property_read_string(const struct device_node *np, const char *propname,
			    const char **out_string)
{
	if (!np)
		return -EINVAL;
	const auto *v = np->hs->find(propname);
	if (!v)
		return -EINVAL;
	if (v->empty())
		return -ENODATA;
	// The value must end with NUL; only its first string is returned when it holds a list.
	if (v->back() != 0)
		return -EILSEQ;
	*out_string = reinterpret_cast<const char *>(v->data());
	return 0;
}

struct device_node *of_get_child_by_name(const struct device_node *node, const char *name)
{
	if (!node)
		return nullptr;
	for (auto &c : node->hs->children) {
		// The part before '@' is compared, so "i2c" finds "i2c@1000". Availability is not checked,
		// and the first match gets a reference.
		std::string base = c->name.substr(0, c->name.find('@'));
		if (base == name)
			return of_node_get(&c->np);
	}
	return nullptr;
}

struct device_node *of_get_parent(const struct device_node *node)
{
	// The root's parent is null, and of_node_get() passes null through.
	return node ? of_node_get(node->parent) : nullptr;
}

struct device_node *of_parse_phandle(const struct device_node *np, const char *phandle_name,
				     int index)
{
	if (!np)
		return nullptr;
	const auto *v = np->hs->find(phandle_name);
	if (!v)
		return nullptr;
	// The index counts cells, so this fits only lists without argument cells: in <&a 1 &b>, index
	// 2 reaches b.
	auto c = cells(*v);
	if (index < 0 || (size_t)index >= c.size())
		return nullptr;
	// A cell that names no node gives null.
	hostsim_node *t = by_phandle(tree().root.get(), c[index]);
	return t ? of_node_get(&t->np) : nullptr;
}

int of_irq_get(struct device_node *dev, int index)
{
	return of_irq_resolve(dev, index);
}

struct fwnode_handle *__dev_fwnode(struct device *dev)
{
	// An explicit fwnode wins; otherwise the OF node's handle is used.
	return dev->fwnode ? dev->fwnode : of_fwnode_handle(dev->of_node);
}

bool fwnode_property_present(const struct fwnode_handle *fwnode, const char *propname)
{
	return of_property_present(to_of_node(fwnode), propname);
}

// A NULL array asks for the number of elements, as the fwnode API does.
static int fwnode_read_array(const struct fwnode_handle *fwnode, const char *propname,
			     size_t elem, void *val, size_t nval)
{
	if (!fwnode)
		return -EINVAL;
	// The handle must belong to an OF node.
	const auto *v = to_of_node(fwnode)->hs->find(propname);
	if (!v)
		return -EINVAL;
	if (v->empty())
		return -ENODATA;
	// With no buffer, the result is the element count, or -EINVAL when the length is not a
	// multiple of the element size: 12 bytes give 3 u32 elements but -EINVAL for u64.
	if (!val)
		return v->size() % elem ? -EINVAL : (int)(v->size() / elem);
	if (v->size() < nval * elem)
		return -EOVERFLOW;
	// Each element is assembled big-endian from elem bytes; elem is only ever 4 or 8 here.
	for (size_t i = 0; i < nval; i++) {
		uint64_t x = 0;
		for (size_t b = 0; b < elem; b++)
			x = x << 8 | (*v)[i * elem + b];
		if (elem == 4)
			static_cast<u32 *>(val)[i] = (u32)x;
		else
			static_cast<u64 *>(val)[i] = x;
	}
	return 0;
}

int fwnode_property_read_u32_array(const struct fwnode_handle *fwnode, const char *propname,
				   u32 *val, size_t nval)
{
	return fwnode_read_array(fwnode, propname, 4, val, nval);
}

int fwnode_property_read_u64_array(const struct fwnode_handle *fwnode, const char *propname,
				   u64 *val, size_t nval)
{
	return fwnode_read_array(fwnode, propname, 8, val, nval);
}

int fwnode_property_read_string(const struct fwnode_handle *fwnode, const char *propname,
				const char **val)
{
	if (!fwnode)
		return -EINVAL;
	return of_property_read_string(to_of_node(fwnode), propname, val);
}

struct fwnode_handle *fwnode_handle_get(struct fwnode_handle *fwnode)
{
	if (fwnode)
		of_node_get(to_of_node(fwnode));
	return fwnode;
}

void fwnode_handle_put(struct fwnode_handle *fwnode)
{
	if (fwnode)
		of_node_put(to_of_node(fwnode));
}

struct fwnode_handle *fwnode_get_parent(const struct fwnode_handle *fwnode)
{
	return fwnode ? of_fwnode_handle(of_get_parent(to_of_node(fwnode))) : nullptr;
}

struct fwnode_handle *fwnode_get_next_parent(struct fwnode_handle *fwnode)
{
	// The parent's reference is taken before the child's is dropped, which allows loops walking up
	// with one held reference.
	struct fwnode_handle *parent = fwnode_get_parent(fwnode);
	fwnode_handle_put(fwnode);
	return parent;
}

bool fwnode_device_is_available(const struct fwnode_handle *fwnode)
{
	// Error pointers count as unavailable, like null.
	return !IS_ERR_OR_NULL(fwnode) && of_device_is_available(to_of_node(fwnode));
}

// Only available children count, matched by name without unit address.
struct fwnode_handle *device_get_named_child_node(const struct device *dev, const char *childname)
{
	// Children are scanned in creation order; the first available match gets a reference.
	struct device_node *np = to_of_node(dev_fwnode(dev));
	if (!np)
		return nullptr;
	for (auto &c : np->hs->children)
		if (c->name.substr(0, c->name.find('@')) == childname &&
		    of_device_is_available(&c->np))
			return of_fwnode_handle(of_node_get(&c->np));
	return nullptr;
}

// The index-th phandle of a list property without argument cells.
struct fwnode_handle *fwnode_find_reference(const struct fwnode_handle *fwnode,
					    const char *name, unsigned int index)
{
	struct device_node *np = of_parse_phandle(to_of_node(fwnode), name, (int)index);
	// An error pointer rather than null marks the end, which ref_devcon_matches() tests with
	// IS_ERR().
	return np ? of_fwnode_handle(np) : (struct fwnode_handle *)ERR_PTR(-ENOENT);
}

// drivers/base/property.c: OF graph links first, where the remote device
// must be available and `match` gets con_id to check the node's kind; then
// the phandles of the con_id property, where `match` gets no id.
static unsigned int graph_devcon_matches(const struct fwnode_handle *fwnode, const char *con_id,
					 void *data, devcon_match_fn_t match, void **matches,
					 unsigned int matches_len)
{
	unsigned int count = 0;
	struct fwnode_handle *ep;
	// The iterator holds a reference on the current endpoint and drops it when it advances.
	fwnode_graph_for_each_endpoint(fwnode, ep) {
		// With a buffer the search stops once it is full; without one every match is counted.
		if (matches && count >= matches_len) {
			// Leaving the loop early must drop the reference the iterator holds.
			fwnode_handle_put(ep);
			break;
		}
		struct fwnode_handle *node = fwnode_graph_get_remote_port_parent(ep);
		// A missing remote end gives null, which also counts as unavailable.
		if (!fwnode_device_is_available(node)) {
			fwnode_handle_put(node);
			continue;
		}
		void *ret = match(node, con_id, data);
		// The match callback's result is kept but the node reference is not.
		fwnode_handle_put(node);
		if (ret) {
			if (matches)
				matches[count] = ret;
			count++;
		}
	}
	return count;
}

static unsigned int ref_devcon_matches(const struct fwnode_handle *fwnode, const char *con_id,
				       void *data, devcon_match_fn_t match, void **matches,
				       unsigned int matches_len)
{
	unsigned int count = 0;
	// Walks the con_id phandles by index until fwnode_find_reference() reports none.
	for (unsigned int i = 0;; i++) {
		// Checked before each lookup, so a full buffer ends the walk without resolving the next
		// phandle.
		if (matches && count >= matches_len)
			break;
		struct fwnode_handle *node = fwnode_find_reference(fwnode, con_id, i);
		if (IS_ERR(node))
			break;
		void *ret = match(node, nullptr, data);
		fwnode_handle_put(node);
		if (ret) {
			if (matches)
				matches[count] = ret;
			count++;
		}
	}
	return count;
}

void *fwnode_connection_find_match(const struct fwnode_handle *fwnode, const char *con_id,
				   void *data, devcon_match_fn_t match)
{
	void *ret;
	if (!fwnode || !match)
		return nullptr;
	// Graph links come first, and references are searched only when no graph link matched.
	if (graph_devcon_matches(fwnode, con_id, data, match, &ret, 1))
		return ret;
	return ref_devcon_matches(fwnode, con_id, data, match, &ret, 1) ? ret : nullptr;
}

int fwnode_connection_find_matches(const struct fwnode_handle *fwnode, const char *con_id,
				   void *data, devcon_match_fn_t match, void **matches,
				   unsigned int matches_len)
{
	if (!fwnode || !match)
		return -EINVAL;
	unsigned int n = graph_devcon_matches(fwnode, con_id, data, match, matches, matches_len);
	// Reference matches go after the graph matches in the same buffer and share its remaining
	// room; without a buffer both passes just count.
	if (matches) {
		matches += n;
		matches_len -= n;
	}
	return (int)(n + ref_devcon_matches(fwnode, con_id, data, match, matches, matches_len));
}

// ---- OF graph (drivers/of/property.c) ----

static u32 reg_of(const hostsim_node *n)
{
	// A missing or short reg reads as 0, so an unnumbered "port" is port 0 and its single
	// "endpoint" is endpoint 0.
	const auto *v = n->find("reg");
	return v && v->size() >= 4 ? be32(v->data()) : 0;
}

static std::string base_name(const hostsim_node *n)
{
	return n->name.substr(0, n->name.find('@'));
}

static std::vector<hostsim_node *> ports_of(const hostsim_node *n)
{
	const hostsim_node *holder = n;
	// With several "ports" children the last one is used; without one, ports are taken from the
	// node itself.
	for (auto &c : n->children)
		if (c->name == "ports")
			holder = c.get();
	std::vector<hostsim_node *> out;
	for (auto &c : holder->children)
		if (base_name(c.get()) == "port")
			out.push_back(c.get());
	return out;
}

static std::vector<hostsim_node *> endpoints_of(const hostsim_node *n)
{
	std::vector<hostsim_node *> out;
	// Ports in child order, then endpoints within each port; this order drives
	// of_graph_get_next_endpoint().
	for (hostsim_node *port : ports_of(n))
		for (auto &c : port->children)
			if (base_name(c.get()) == "endpoint")
				out.push_back(c.get());
	return out;
}

int of_graph_parse_endpoint(const struct device_node *node, struct of_endpoint *endpoint)
{
	// The output is zeroed before the checks, so it is clear even on -EINVAL.
	memset(endpoint, 0, sizeof(*endpoint));
	if (!node || !node->parent)
		return -EINVAL;
	endpoint->local_node = node;
	// The port number is the reg of the endpoint's parent node.
	endpoint->port = reg_of(node->parent->hs);
	endpoint->id = reg_of(node->hs);
	return 0;
}

struct device_node *of_graph_get_port_by_id(struct device_node *node, u32 id)
{
	// node must not be null. The first port whose reg equals id gets a reference.
	for (hostsim_node *p : ports_of(node->hs))
		if (reg_of(p) == id)
			return of_node_get(&p->np);
	return nullptr;
}

// Drops the reference on prev, takes one on the result.
struct device_node *of_graph_get_next_endpoint(const struct device_node *parent,
					       struct device_node *prev)
{
	if (!parent)
		return nullptr;
	auto eps = endpoints_of(parent->hs);
	size_t i = 0;
	if (prev) {
		// A prev that is not an endpoint of parent leaves i past the end, so the walk ends and
		// returns null.
		while (i < eps.size() && &eps[i]->np != prev)
			i++;
		i++;
		// prev's reference is dropped even when no next endpoint exists.
		of_node_put(prev);
	}
	return i < eps.size() ? of_node_get(&eps[i]->np) : nullptr;
}

struct device_node *of_graph_get_endpoint_by_regs(const struct device_node *parent,
						  int port_reg, int reg)
{
	for (hostsim_node *ep : endpoints_of(parent->hs)) {
		// -1 is a wildcard for either number; the first endpoint in port order that fits wins.
		if ((port_reg == -1 || reg_of(ep->parent) == (u32)port_reg) &&
		    (reg == -1 || reg_of(ep) == (u32)reg))
			return of_node_get(&ep->np);
	}
	return nullptr;
}

struct device_node *of_graph_get_remote_endpoint(const struct device_node *node)
{
	// Only the first cell of remote-endpoint is read.
	return of_parse_phandle(node, "remote-endpoint", 0);
}

// The device of a port: up from the port, past a "ports" node if any.
struct device_node *of_graph_get_port_parent(struct device_node *node)
{
	if (!node)
		return nullptr;
	// From a port to its owner, skipping one "ports" container.
	hostsim_node *n = node->hs->parent;
	if (n && n->name == "ports")
		n = n->parent;
	// Consumes the caller's reference on node, so callers pass in one they own.
	of_node_put(node);
	return n ? of_node_get(&n->np) : nullptr;
}

struct device_node *of_graph_get_remote_port_parent(const struct device_node *node)
{
	struct device_node *ep = of_graph_get_remote_endpoint(node);
	if (!ep)
		return nullptr;
	// The reference on the port from of_get_parent() is handed to of_graph_get_port_parent(),
	// which drops it.
	struct device_node *port = of_get_parent(ep);
	of_node_put(ep);
	return of_graph_get_port_parent(port);
}

struct device_node *of_graph_get_remote_port(const struct device_node *node)
{
	struct device_node *ep = of_graph_get_remote_endpoint(node);
	if (!ep)
		return nullptr;
	struct device_node *port = of_get_parent(ep);
	of_node_put(ep);
	return port;
}

struct device_node *of_graph_get_remote_node(const struct device_node *node, u32 port,
					     u32 endpoint)
{
	struct device_node *ep = of_graph_get_endpoint_by_regs(node, (int)port, (int)endpoint);
	if (!ep)
		return nullptr;
	struct device_node *remote = of_graph_get_remote_port_parent(ep);
	of_node_put(ep);
	// A disabled remote device counts as none.
	if (remote && !of_device_is_available(remote)) {
		of_node_put(remote);
		return nullptr;
	}
	return remote;
}

struct fwnode_handle *fwnode_graph_get_next_endpoint(const struct fwnode_handle *fwnode,
						     struct fwnode_handle *prev)
{
	return of_fwnode_handle(of_graph_get_next_endpoint(to_of_node(fwnode), to_of_node(prev)));
}

struct fwnode_handle *fwnode_graph_get_port_parent(const struct fwnode_handle *fwnode)
{
	// of_get_parent() takes the reference on the port that of_graph_get_port_parent() then drops.
	struct device_node *port = of_get_parent(to_of_node(fwnode));
	return of_fwnode_handle(of_graph_get_port_parent(port));
}

struct fwnode_handle *fwnode_graph_get_remote_port_parent(const struct fwnode_handle *fwnode)
{
	return of_fwnode_handle(of_graph_get_remote_port_parent(to_of_node(fwnode)));
}

struct fwnode_handle *fwnode_graph_get_remote_port(const struct fwnode_handle *fwnode)
{
	return of_fwnode_handle(of_graph_get_remote_port(to_of_node(fwnode)));
}

struct fwnode_handle *fwnode_graph_get_remote_endpoint(const struct fwnode_handle *fwnode)
{
	return of_fwnode_handle(of_graph_get_remote_endpoint(to_of_node(fwnode)));
}

// The exact endpoint, or with ENDPOINT_NEXT the lowest id above it; remote
// devices that are disabled count only with DEVICE_DISABLED.
struct fwnode_handle *fwnode_graph_get_endpoint_by_id(const struct fwnode_handle *fwnode,
						      u32 port, u32 endpoint, unsigned long flags)
{
	hostsim_node *best = nullptr;
	// The handle must belong to an OF node.
	for (hostsim_node *ep : endpoints_of(to_of_node(fwnode)->hs)) {
		if (reg_of(ep->parent) != port)
			continue;
		// Unless DEVICE_DISABLED is set, endpoints whose remote device is missing or disabled are
		// skipped.
		if (!(flags & FWNODE_GRAPH_DEVICE_DISABLED)) {
			struct device_node *remote = of_graph_get_remote_port_parent(&ep->np);
			bool ok = remote && of_device_is_available(remote);
			of_node_put(remote);
			if (!ok)
				continue;
		}
		u32 id = reg_of(ep);
		// An exact id returns at once, even if a higher candidate was seen first.
		if (id == endpoint)
			return of_fwnode_handle(of_node_get(&ep->np));
		// Keeps the lowest id above the one asked for: with endpoints 0, 2 and 5 and endpoint = 1,
		// ENDPOINT_NEXT yields 2.
		if ((flags & FWNODE_GRAPH_ENDPOINT_NEXT) && id > endpoint &&
		    (!best || id < reg_of(best)))
			best = ep;
	}
	return best ? of_fwnode_handle(of_node_get(&best->np)) : nullptr;
}

int fwnode_graph_parse_endpoint(const struct fwnode_handle *fwnode,
				struct fwnode_endpoint *endpoint)
{
	struct of_endpoint ep;
	int ret = of_graph_parse_endpoint(to_of_node(fwnode), &ep);
	// The output is cleared before the result is checked, so it is zeroed even on error.
	memset(endpoint, 0, sizeof(*endpoint));
	if (ret)
		return ret;
	endpoint->port = ep.port;
	endpoint->id = ep.id;
	endpoint->local_fwnode = fwnode;
	return 0;
}

}  // extern "C"

namespace hostsim::detail {

// Registers reset_of() under "of" in the DEVICE_MODEL phase, with no leftover check.
const Registration registration({"of", Phase::DEVICE_MODEL, reset_of, nullptr});

}  // namespace hostsim::detail
