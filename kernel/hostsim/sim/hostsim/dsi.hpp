// SPDX-License-Identifier: GPL-2.0-only
// MIPI DSI hosts of the board.
//
// The fake models the MIPI DSI bus: hosts are test models on DT nodes
// (`hostsim::dsi_host`) whose device has a driver that can be unbound and
// bound again (the consumers of its device links unbound first); its probe
// registers the host, with a device per available child node with `reg`
// ("<host>.<reg>", type from the compatible), its remove unregisters it,
// detaching and unregistering every device still on it; matching by OF table,
// else type against the driver's name; `mipi_dsi_device_register_full`
// (channel above 3 refused, the caller's node reference held by the device
// and dropped at release, kept by the caller on failure), devm forms,
// attach/detach, `of_find_mipi_dsi_host_by_node`; the DCS helpers as the 7.2
// core builds them (type by length, LPM only from the device's mode flags,
// -ENODATA for an empty power-mode reply, the multi helpers skipping after an
// error with the core's log lines).
#pragma once

#include <string>
#include <vector>

#include "hostsim/of.hpp"

struct device;
struct hostsim_dsi_host;
struct mipi_dsi_device;
struct mipi_dsi_host;
struct mipi_dsi_msg;

namespace hostsim {

// The device model of a DSI host controller. transfer() sees every message
// that reaches the host (rx_buf has room for rx_len bytes) and returns what
// the host's transfer operation returns: bytes sent or received, or a
// negative error. The other hooks are what a display driver does to the
// host around the panel's callbacks (see DisplayPipeline).
class DsiHostModel {
public:
	virtual ~DsiHostModel() = default;
	virtual int attach(struct mipi_dsi_device *dsi) { (void)dsi; return 0; }
	virtual int detach(struct mipi_dsi_device *dsi) { (void)dsi; return 0; }
	virtual long transfer(const struct mipi_dsi_msg *msg) = 0;
	virtual void pre_enable() {}
	virtual void enable() {}
	virtual void disable() {}
	virtual void post_disable() {}
};

class DsiHost {
public:
	DsiHost() = default;
	explicit DsiHost(hostsim_dsi_host *h) : h_(h) {}
	Node node() const;
	struct device *dev() const;
	struct mipi_dsi_host *host() const;
	// Binds the host's driver, whose probe registers the host with the DSI
	// core: a device for each available child node with "reg" (named
	// "<host device>.<reg>"); then deferred probes are tried again.
	// hostsim::unbind() and bind_driver() on dev() unbind and bind it again.
	// Returns the probe's result (it fails only on an injected allocation
	// failure).
	int add() const;
	// Unbinds the host's driver: the consumers of its device links go
	// first, then its remove unregisters the host, which detaches and
	// unregisters the devices still on it.
	void remove() const;
	std::vector<struct mipi_dsi_device *> devices() const;

private:
	hostsim_dsi_host *h_ = nullptr;
};

// A host controller on the DT node "name@unit" under the root, with a device
// named "<unit>.<name>" as a platform device would be; its driver is not
// bound until add().
DsiHost dsi_host(const std::string &node_name, DsiHostModel *model);

}  // namespace hostsim
