// SPDX-License-Identifier: GPL-2.0-only
// The device tree, its builder, and the devices it describes.
//
// The fake models the device tree (nodes, unit addresses, big-endian cells,
// phandles, `status`), node references, OF match tables, the OF and fwnode
// property API (with `device_get_named_child_node`, `fwnode_find_reference`
// and `fwnode_connection_find_match(es)`), DT interrupts
// (`interrupts-extended`, or `interrupts` with `interrupt-parent`), the OF
// graph (ports, endpoints, remote links; OF and fwnode forms) with a builder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

struct device;
struct device_node;
struct hostsim_node;

namespace hostsim {

// A handle on a node of the simulated device tree; the builder methods
// return the same handle so calls can be chained.
class Node {
public:
	Node() = default;
	explicit Node(hostsim_node *n) : n_(n) {}
	Node child(const std::string &name) const;	// "name@unit"
	Node compatible(std::initializer_list<std::string> compats) const;
	Node compatible(const std::string &compat) const { return compatible({compat}); }
	Node prop(const std::string &name) const;	// boolean
	Node prop(const std::string &name, const std::string &value) const;
	Node prop_strings(const std::string &name, std::initializer_list<std::string> list) const;
	Node prop_u32(const std::string &name, std::initializer_list<uint32_t> cells) const;
	Node prop_u64(const std::string &name, std::initializer_list<uint64_t> values) const;
	Node prop_ref(const std::string &name, const Node &target,
		      std::initializer_list<uint32_t> args = {}) const;
	Node reg(uint32_t addr) const { return prop_u32("reg", {addr}); }
	Node status(const std::string &s) const { return prop("status", s); }
	// interrupts-extended = <&controller line type>
	Node interrupt(const Node &controller, uint32_t line, uint32_t type) const;
	// port@<port>/endpoint@<ep> of an OF graph, created on first use
	// (under "ports" when the node has a "ports" child).
	Node endpoint(uint32_t port, uint32_t ep = 0) const;
	uint32_t phandle() const;
	std::string path() const;
	struct device_node *np() const;
	int refcount() const;
	explicit operator bool() const { return n_ != nullptr; }

private:
	hostsim_node *n_ = nullptr;
};

Node dt_root();
// Links two endpoints with remote-endpoint both ways.
void connect(const Node &a, const Node &b);
// Create the devices the tree describes, as the kernel does at boot:
// platform devices for the root's children with a compatible, I2C clients
// under I2C buses. Nodes added later need another call.
void populate();

}  // namespace hostsim
