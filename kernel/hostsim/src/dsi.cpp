// SPDX-License-Identifier: GPL-2.0-only
// The MIPI DSI bus of drivers/gpu/drm/drm_mipi_dsi.c: hosts (test models on
// DT nodes), their devices from child nodes or from drivers, attach and
// detach, and the DCS helpers with the 7.2 core's packet types, LPM flag,
// error mapping and log lines.
#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "drm/drm_mipi_dsi.h"
#include "linux/kernel.h"
#include "linux/of.h"
#include "linux/slab.h"
#include "linux/string.h"
#include "video/mipi_display.h"
}

// Models the MIPI DSI bus. Each host is a test model on a device-tree node, added as a device on a
// private bus whose one driver registers the host with the DSI core on probe and unregisters it on
// remove. Registering a host creates a bus device for each available child node with a reg
// property. Drivers may register devices too, and both kinds share one list and bind to
// mipi_dsi_bus_type drivers by OF compatible or by type name. Attach, detach and transfers reach
// the host's DsiHostModel through the host ops. DCS helpers pick the packet type from the payload
// length, add the low-power flag from the device's mode flags, and their *_multi forms stop at a
// context's first error.
struct hostsim_dsi_host {
	struct device dev;		// the host controller's device
	struct mipi_dsi_host host;
	hostsim::DsiHostModel *model;
	hostsim::Node node;
	bool registered = false;
	bool driver_wanted = false;	// add() was called: its driver may bind
};

using namespace hostsim::detail;

namespace {

// Process-wide bus state, replaced by reset_dsi. hosts owns the host wrappers, and devices lists
// both board-made and driver-made devices.
struct Dsi {
	bool host_driver_registered = false;
	std::vector<std::unique_ptr<hostsim_dsi_host>> hosts;
	std::vector<struct mipi_dsi_host *> registered;	// in registration order
	std::vector<struct mipi_dsi_device *> devices;	// on the bus
	std::set<struct mipi_dsi_device *> from_dt;	// made from a host's child node
};

Dsi &ds()
{
	static Dsi d;
	return d;
}

// Valid only for hosts made by dsi_host(), whose mipi_dsi_host is embedded in a hostsim_dsi_host.
hostsim_dsi_host *host_of(struct mipi_dsi_host *host)
{
	return container_of(host, hostsim_dsi_host, host);
}

int host_attach(struct mipi_dsi_host *host, struct mipi_dsi_device *dsi)
{
	return host_of(host)->model->attach(dsi);
}

int host_detach(struct mipi_dsi_host *host, struct mipi_dsi_device *dsi)
{
	return host_of(host)->model->detach(dsi);
}

ssize_t host_transfer(struct mipi_dsi_host *host, const struct mipi_dsi_msg *msg)
{
	return host_of(host)->model->transfer(msg);
}

// The ops of every host made by dsi_host(). Each forwards to the host's model, whose return value
// becomes the core's result.
const struct mipi_dsi_host_ops host_ops = {
	.attach = host_attach,
	.detach = host_detach,
	.transfer = host_transfer,
};

void host_dev_release(struct device *dev)
{
	(void)dev;	// owned by the board
}

// The host controllers' driver: probe registers the host with the DSI core,
// remove unregisters it, as a host driver does. Its devices sit on a bus of
// their own, named like the platform bus, so no module's driver matches them.
int host_bus_match(struct device *dev, const struct device_driver *drv)
{
	(void)drv;
	// driver_wanted is false until DsiHost::add(), so the device_add in dsi_host() binds nothing.
	return container_of(dev, hostsim_dsi_host, dev)->driver_wanted;
}

int host_bus_probe(struct device *dev)
{
	hostsim_dsi_host *h = container_of(dev, hostsim_dsi_host, dev);
	// Registration creates the devices of the host's child nodes, so their drivers can probe
	// inside this call.
	int ret = mipi_dsi_host_register(&h->host);
	if (!ret)
		h->registered = true;
	return ret;
}

void host_bus_remove(struct device *dev)
{
	hostsim_dsi_host *h = container_of(dev, hostsim_dsi_host, dev);
	mipi_dsi_host_unregister(&h->host);
	h->registered = false;
}

const struct bus_type host_bus = {
	.name = "platform",
	.match = host_bus_match,
	.probe = host_bus_probe,
	.remove = host_bus_remove,
};

// Registered by the first dsi_host() call. host_bus_match ignores its name.
struct device_driver host_driver = {
	.name = "dsi-host",
	.bus = &host_bus,
};

// OF compatible first, then the device's type against the driver's name.
int dsi_match(struct device *dev, const struct device_driver *drv)
{
	struct mipi_dsi_device *dsi = to_mipi_dsi_device(dev);
	if (dev->of_node && drv->of_match_table && of_match_node(drv->of_match_table, dev->of_node))
		return 1;
	// The type comes from the compatible with the vendor prefix stripped, so "acme,panel-x" gives
	// "panel-x" and matches a driver of that name without an OF table.
	return !strcmp(dsi->name, drv->name);
}

int dsi_probe(struct device *dev)
{
	struct mipi_dsi_driver *drv = to_mipi_dsi_driver(dev->driver);
	// Every driver on this bus must set probe; remove is optional.
	return drv->probe(to_mipi_dsi_device(dev));
}

void dsi_remove(struct device *dev)
{
	struct mipi_dsi_driver *drv = to_mipi_dsi_driver(dev->driver);
	if (drv->remove)
		drv->remove(to_mipi_dsi_device(dev));
}

// Driver-registered devices come from kzalloc. Both release functions also drop the node reference
// the device took over.
void dsi_release(struct device *dev)
{
	struct mipi_dsi_device *dsi = to_mipi_dsi_device(dev);
	of_node_put(dev->of_node);
	kfree(dsi);
}

void board_release(struct device *dev)
{
	// Board devices come from new, so they are freed with delete to match.
	struct mipi_dsi_device *dsi = to_mipi_dsi_device(dev);
	of_node_put(dev->of_node);
	delete dsi;
}

// Unlists a device and clears its board mark without touching the device core. Every removal path
// calls it before the device can be freed.
void forget(struct mipi_dsi_device *dsi)
{
	auto &v = ds().devices;
	v.erase(std::remove(v.begin(), v.end(), dsi), v.end());
	ds().from_dt.erase(dsi);
}

// mipi_dsi_device_register_full(). Devices made from the host's child
// nodes belong to the board: their memory is not the drivers' to free.
struct mipi_dsi_device *register_device(struct mipi_dsi_host *host,
					const struct mipi_dsi_device_info *info, bool board)
{
	if (!info) {
		dev_err(host->dev, "invalid mipi_dsi_device_info pointer\n");
		return (struct mipi_dsi_device *)ERR_PTR(-EINVAL);
	}
	// Channels 0 to 3 are accepted; 4 and above give -EINVAL.
	if (info->channel > 3) {
		dev_err(host->dev, "invalid virtual channel: %u\n", info->channel);
		return (struct mipi_dsi_device *)ERR_PTR(-EINVAL);
	}
	struct mipi_dsi_device *dsi;
	if (board) {
		dsi = new mipi_dsi_device();
	} else {
		dsi = static_cast<struct mipi_dsi_device *>(
			kzalloc(sizeof(struct mipi_dsi_device), GFP_KERNEL));
		if (!dsi) {
			dev_err(host->dev, "failed to allocate DSI device %ld\n", (long)-ENOMEM);
			return (struct mipi_dsi_device *)ERR_PTR(-ENOMEM);
		}
	}
	dsi->host = host;
	dsi->dev.bus = &mipi_dsi_bus_type;
	dsi->dev.parent = host->dev;
	// The release function matches the allocator chosen above.
	dsi->dev.release = board ? board_release : dsi_release;
	device_initialize(&dsi->dev);
	// The device takes over the caller's node reference.
	dsi->dev.of_node = info->node;
	dsi->dev.fwnode = of_fwnode_handle(info->node);
	dsi->channel = info->channel;
	strscpy(dsi->name, info->type);
	// A device on channel 0 of the host "1.dsi" is named "1.dsi.0".
	dev_set_name(&dsi->dev, "%s.%d", dev_name(host->dev), dsi->channel);
	// Listed before device_add, which may bind and probe a driver at once.
	ds().devices.push_back(dsi);
	if (board)
		ds().from_dt.insert(dsi);
	int ret = device_add(&dsi->dev);
	// On failure the device is unlisted and freed with the matching allocator. The node reference
	// is not dropped and stays the caller's.
	if (ret) {
		dev_err(host->dev, "failed to add DSI device %d\n", ret);
		forget(dsi);
		if (board)
			delete dsi;
		else
			kfree(dsi);
		return (struct mipi_dsi_device *)ERR_PTR(ret);
	}
	return dsi;
}

// of_mipi_dsi_device_add(): type from the compatible, channel from reg.
void add_from_node(struct mipi_dsi_host *host, struct device_node *np)
{
	struct mipi_dsi_device_info info = {};
	const char *compat;
	u32 reg;
	// Without a compatible the child is skipped, and host registration goes on with the next
	// child.
	if (of_property_read_string(np, "compatible", &compat)) {
		dev_err(host->dev, "modalias failure on %pOF\n", np);
		return;
	}
	// Only the text after the first comma is kept; a compatible without a comma is used whole.
	// strscpy truncates to the size of info.type.
	const char *comma = strchr(compat, ',');
	strscpy(info.type, comma ? comma + 1 : compat);
	if (of_property_read_u32(np, "reg", &reg)) {
		dev_err(host->dev, "device node %pOF has no valid reg property: %d\n", np, -EINVAL);
		return;
	}
	// reg values above 3 are rejected later by register_device.
	info.channel = reg;
	// A new reference for the device, dropped by its release.
	info.node = of_node_get(np);
	register_device(host, &info, true);
}

ssize_t device_transfer(struct mipi_dsi_device *dsi, struct mipi_dsi_msg *msg)
{
	const struct mipi_dsi_host_ops *ops = dsi->host->ops;
	if (!ops || !ops->transfer)
		return -ENOSYS;
	// A device in low-power mode has each of its messages flagged for low-power transmission.
	if (dsi->mode_flags & MIPI_DSI_MODE_LPM)
		msg->flags |= MIPI_DSI_MSG_USE_LPM;
	return ops->transfer(dsi->host, msg);
}

int dcs_simple(struct mipi_dsi_device *dsi, u8 cmd)
{
	ssize_t err = mipi_dsi_dcs_write(dsi, cmd, NULL, 0);
	// A lone command byte goes as a short write. A non-negative transfer result becomes 0.
	return err < 0 ? (int)err : 0;
}

void dcs_multi(struct mipi_dsi_multi_context *ctx, int (*fn)(struct mipi_dsi_device *),
	       const char *what)
{
	// Once a context holds an error, later steps send nothing, so only the first failure is kept
	// and logged.
	if (ctx->accum_err)
		return;
	int ret = fn(ctx->dsi);
	if (ret < 0) {
		ctx->accum_err = ret;
		dev_err(&ctx->dsi->dev, "sending DCS %s failed: %d\n", what, ctx->accum_err);
	}
}

void devm_detach(void *arg)
{
	mipi_dsi_detach(static_cast<struct mipi_dsi_device *>(arg));
}

void devm_unregister(void *arg)
{
	mipi_dsi_device_unregister(static_cast<struct mipi_dsi_device *>(arg));
}

}  // namespace

extern "C" const struct bus_type mipi_dsi_bus_type = {
	.name = "mipi-dsi",
	.match = dsi_match,
	.probe = dsi_probe,
	.remove = dsi_remove,
};

namespace hostsim::detail {

static void reset_dsi()
{
	// Unbinding a host unbinds its links' consumers first.
	for (auto &h : ds().hosts) {
		// Deleting a host device unbinds the host driver, whose remove unregisters the host and
		// every device on it. The put does not free the host, because host_dev_release does
		// nothing.
		device_del(&h->dev);
		put_device(&h->dev);
	}
	// Unregistered only if a dsi_host() call registered it.
	if (ds().host_driver_registered)
		driver_unregister(&host_driver);
	// Devices a driver registered and never unregistered: take them off
	// the bus; their memory is the leak check's to report.
	for (struct mipi_dsi_device *dsi : std::vector<struct mipi_dsi_device *>(ds().devices))
		device_del(&dsi->dev);
	// Replacing the state destroys the host wrappers. Leftover driver devices are not freed here.
	ds() = Dsi();
}

// Devices a driver registered and left on the bus, and devices still
// attached to their host.
static size_t dsi_leftovers()
{
	size_t n = 0;
	// A board device counts only while attached; a driver-made device counts whenever it is still
	// listed. One attached board device plus one driver device gives 2.
	for (struct mipi_dsi_device *dsi : ds().devices)
		if (!ds().from_dt.count(dsi) || dsi->attached)
			n++;
	return n;
}

}  // namespace hostsim::detail

namespace hostsim {

DsiHost dsi_host(const std::string &node_name, DsiHostModel *model)
{
	// The host driver is registered on the first call only.
	if (!ds().host_driver_registered) {
		WARN_ON(driver_register(&host_driver));
		ds().host_driver_registered = true;
	}
	auto h = std::make_unique<hostsim_dsi_host>();
	h->model = model;
	h->node = dt_root().child(node_name);
	// A node "dsi@1" gives the device name "1.dsi"; a node without '@' keeps its own name, such as
	// "dsi".
	std::string base = node_name.substr(0, node_name.find('@'));
	std::string unit = node_name.find('@') == std::string::npos
				   ? "" : node_name.substr(node_name.find('@') + 1);
	device_initialize(&h->dev);
	h->dev.bus = &host_bus;
	dev_set_name(&h->dev, "%s", unit.empty() ? base.c_str() : (unit + "." + base).c_str());
	h->dev.of_node = h->node.np();
	h->dev.fwnode = of_fwnode_handle(h->dev.of_node);
	h->dev.release = host_dev_release;
	WARN_ON(device_add(&h->dev));
	h->host.dev = &h->dev;
	h->host.ops = &host_ops;
	// The pointer stays valid while the unique_ptr sits in ds().hosts, which is until reset_dsi.
	hostsim_dsi_host *raw = h.get();
	ds().hosts.push_back(std::move(h));
	return DsiHost(raw);
}

Node DsiHost::node() const
{
	return h_->node;
}

struct device *DsiHost::dev() const
{
	return &h_->dev;
}

struct mipi_dsi_host *DsiHost::host() const
{
	return &h_->host;
}

int DsiHost::add() const
{
	// Set before binding so that host_bus_match accepts the driver. The bind result is returned.
	h_->driver_wanted = true;
	return bind_driver(&h_->dev);
}

void DsiHost::remove() const
{
	// Unbinds first, which unregisters the host; the flag is cleared only after that.
	unbind(&h_->dev);
	h_->driver_wanted = false;
}

std::vector<struct mipi_dsi_device *> DsiHost::devices() const
{
	std::vector<struct mipi_dsi_device *> out;
	// Returns board and driver devices alike, in registration order.
	for (struct mipi_dsi_device *dsi : ds().devices)
		if (dsi->host == &h_->host)
			out.push_back(dsi);
	return out;
}

}  // namespace hostsim

extern "C" {

int mipi_dsi_host_register(struct mipi_dsi_host *host)
{
	for (struct device_node *np : node_children(host->dev->of_node)) {
		// Only available children with a reg property become devices. Their errors do not fail
		// registration, which always returns 0.
		if (of_device_is_available(np) && of_property_present(np, "reg"))
			add_from_node(host, np);
	}
	// Listed only after its children are created, so of_find_mipi_dsi_host_by_node does not find
	// this host while their drivers probe.
	ds().registered.push_back(host);
	return 0;
}

// Detaches and unregisters every device on the host, then forgets it. Each
// unregistration can unbind a driver that removes devices of other hosts, so
// the host's children are looked up afresh each time, as walking the host's
// own children does in the kernel.
void mipi_dsi_host_unregister(struct mipi_dsi_host *host)
{
	for (;;) {
		auto &d = ds().devices;
		auto it = std::find_if(d.begin(), d.end(),
				       [&](struct mipi_dsi_device *dsi) { return dsi->host == host; });
		if (it == d.end())
			break;
		struct mipi_dsi_device *dsi = *it;
		// An attached device is detached through the host ops before it is unregistered.
		if (dsi->attached)
			mipi_dsi_detach(dsi);
		mipi_dsi_device_unregister(dsi);
	}
	auto &r = ds().registered;
	r.erase(std::remove(r.begin(), r.end(), host), r.end());
}

struct mipi_dsi_host *of_find_mipi_dsi_host_by_node(struct device_node *node)
{
	// Returns the first registered host on the node, or NULL.
	for (struct mipi_dsi_host *host : ds().registered)
		if (host->dev->of_node == node)
			return host;
	return NULL;
}

// On success the device holds the caller's node reference and drops it at
// release; on failure the reference stays the caller's.
struct mipi_dsi_device *mipi_dsi_device_register_full(struct mipi_dsi_host *host,
						      const struct mipi_dsi_device_info *info)
{
	return register_device(host, info, false);
}

void mipi_dsi_device_unregister(struct mipi_dsi_device *dsi)
{
	forget(dsi);
	device_unregister(&dsi->dev);
}

struct mipi_dsi_device *devm_mipi_dsi_device_register_full(struct device *dev,
							   struct mipi_dsi_host *host,
							   const struct mipi_dsi_device_info *info)
{
	struct mipi_dsi_device *dsi = mipi_dsi_device_register_full(host, info);
	if (IS_ERR(dsi))
		return dsi;
	// If the action cannot be registered, the reset unregisters the device at once.
	int ret = devm_add_action_or_reset(dev, devm_unregister, dsi);
	if (ret)
		return (struct mipi_dsi_device *)ERR_PTR(ret);
	return dsi;
}

int mipi_dsi_attach(struct mipi_dsi_device *dsi)
{
	const struct mipi_dsi_host_ops *ops = dsi->host->ops;
	if (!ops || !ops->attach)
		return -ENOSYS;
	// attached is set only when the host op succeeds, and its error is returned unchanged.
	int ret = ops->attach(dsi->host, dsi);
	if (ret)
		return ret;
	dsi->attached = true;
	return 0;
}

int mipi_dsi_detach(struct mipi_dsi_device *dsi)
{
	const struct mipi_dsi_host_ops *ops = dsi->host->ops;
	// Detaching a device that is not attached warns and returns -EINVAL.
	if (WARN_ON(!dsi->attached))
		return -EINVAL;
	if (!ops || !ops->detach)
		return -ENOSYS;
	// The flag is cleared before the op runs, so it stays clear even if the host's detach fails.
	dsi->attached = false;
	return ops->detach(dsi->host, dsi);
}

int devm_mipi_dsi_attach(struct device *dev, struct mipi_dsi_device *dsi)
{
	int ret = mipi_dsi_attach(dsi);
	if (ret)
		return ret;
	// If the action cannot be registered, the reset detaches the device again.
	return devm_add_action_or_reset(dev, devm_detach, dsi);
}

int mipi_dsi_set_maximum_return_packet_size(struct mipi_dsi_device *dsi, u16 value)
{
	// Little-endian: a value of 256 is sent as {0x00, 0x01}.
	u8 tx[2] = {(u8)(value & 0xff), (u8)(value >> 8)};
	struct mipi_dsi_msg msg = {};
	msg.channel = (u8)dsi->channel;
	msg.type = MIPI_DSI_SET_MAXIMUM_RETURN_PACKET_SIZE;
	msg.tx_len = sizeof(tx);
	msg.tx_buf = tx;
	ssize_t ret = device_transfer(dsi, &msg);
	return ret < 0 ? (int)ret : 0;
}

// The type follows the length: 1 byte short, 2 bytes short with a
// parameter, longer ones long.
ssize_t mipi_dsi_dcs_write_buffer(struct mipi_dsi_device *dsi, const void *data, size_t len)
{
	struct mipi_dsi_msg msg = {};
	msg.channel = (u8)dsi->channel;
	msg.tx_buf = data;
	msg.tx_len = len;
	switch (len) {
	// An empty payload returns -EINVAL without a transfer. Otherwise the transfer's result is
	// returned as is.
	case 0:
		return -EINVAL;
	case 1:
		msg.type = MIPI_DSI_DCS_SHORT_WRITE;
		break;
	case 2:
		msg.type = MIPI_DSI_DCS_SHORT_WRITE_PARAM;
		break;
	default:
		msg.type = MIPI_DSI_DCS_LONG_WRITE;
		break;
	}
	return device_transfer(dsi, &msg);
}

ssize_t mipi_dsi_dcs_write(struct mipi_dsi_device *dsi, u8 cmd, const void *data, size_t len)
{
	// The command is prepended to the data. With one parameter byte the buffer has 2 bytes and
	// goes as a short write with a parameter; with two it has 3 and goes as a long write.
	std::vector<u8> tx(1 + len);
	tx[0] = cmd;
	if (len)
		memcpy(tx.data() + 1, data, len);
	return mipi_dsi_dcs_write_buffer(dsi, tx.data(), tx.size());
}

ssize_t mipi_dsi_dcs_read(struct mipi_dsi_device *dsi, u8 cmd, void *data, size_t len)
{
	struct mipi_dsi_msg msg = {};
	msg.channel = (u8)dsi->channel;
	msg.type = MIPI_DSI_DCS_READ;
	msg.tx_buf = &cmd;
	msg.tx_len = 1;
	msg.rx_buf = data;
	msg.rx_len = len;
	// Returns the transfer's result, with the reply written to data.
	return device_transfer(dsi, &msg);
}

int mipi_dsi_dcs_get_power_mode(struct mipi_dsi_device *dsi, u8 *mode)
{
	ssize_t err = mipi_dsi_dcs_read(dsi, MIPI_DCS_GET_POWER_MODE, mode, sizeof(*mode));
	// A read of no bytes becomes -ENODATA, errors pass through, and any positive count gives 0.
	if (err <= 0)
		return err == 0 ? -ENODATA : (int)err;
	return 0;
}

int mipi_dsi_dcs_enter_sleep_mode(struct mipi_dsi_device *dsi)
{
	return dcs_simple(dsi, MIPI_DCS_ENTER_SLEEP_MODE);
}

int mipi_dsi_dcs_exit_sleep_mode(struct mipi_dsi_device *dsi)
{
	return dcs_simple(dsi, MIPI_DCS_EXIT_SLEEP_MODE);
}

int mipi_dsi_dcs_set_display_off(struct mipi_dsi_device *dsi)
{
	return dcs_simple(dsi, MIPI_DCS_SET_DISPLAY_OFF);
}

int mipi_dsi_dcs_set_display_on(struct mipi_dsi_device *dsi)
{
	return dcs_simple(dsi, MIPI_DCS_SET_DISPLAY_ON);
}

void mipi_dsi_dcs_write_buffer_multi(struct mipi_dsi_multi_context *ctx, const void *data,
				     size_t len)
{
	if (ctx->accum_err)
		return;
	ssize_t ret = mipi_dsi_dcs_write_buffer(ctx->dsi, data, len);
	if (ret < 0) {
		ctx->accum_err = (int)ret;
		// Logs the failed payload as hex bytes alongside the error.
		dev_err(&ctx->dsi->dev, "sending dcs data %*ph failed: %d\n", (int)len, data,
			ctx->accum_err);
	}
}

void mipi_dsi_dcs_exit_sleep_mode_multi(struct mipi_dsi_multi_context *ctx)
{
	dcs_multi(ctx, mipi_dsi_dcs_exit_sleep_mode, "EXIT_SLEEP_MODE");
}

void mipi_dsi_dcs_enter_sleep_mode_multi(struct mipi_dsi_multi_context *ctx)
{
	dcs_multi(ctx, mipi_dsi_dcs_enter_sleep_mode, "ENTER_SLEEP_MODE");
}

void mipi_dsi_dcs_set_display_off_multi(struct mipi_dsi_multi_context *ctx)
{
	dcs_multi(ctx, mipi_dsi_dcs_set_display_off, "SET_DISPLAY_OFF");
}

void mipi_dsi_dcs_set_display_on_multi(struct mipi_dsi_multi_context *ctx)
{
	dcs_multi(ctx, mipi_dsi_dcs_set_display_on, "SET_DISPLAY_ON");
}

int mipi_dsi_driver_register_full(struct mipi_dsi_driver *drv, struct module *owner)
{
	// Setting the bus makes dsi_match and dsi_probe handle this driver.
	drv->driver.bus = &mipi_dsi_bus_type;
	drv->driver.owner = owner;
	return driver_register(&drv->driver);
}

void mipi_dsi_driver_unregister(struct mipi_dsi_driver *drv)
{
	driver_unregister(&drv->driver);
}

}  // extern "C"

namespace hostsim::detail {

// The check reports the dsi_leftovers() count, for example "1 DSI devices still registered by a
// driver or attached".
const Registration registration({"dsi", Phase::BOARD_DEVICES, reset_dsi,
	[](std::vector<std::string> &problems) {
		if (size_t n = dsi_leftovers())
			problems.push_back(format("%zu DSI devices still registered by a driver or attached", n));
	}});

}  // namespace hostsim::detail
