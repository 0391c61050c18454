// SPDX-License-Identifier: GPL-2.0-only
// The I2C core: adapters and DT clients, the i2c bus with the probe and
// remove of drivers/i2c/i2c-core-base.c, transfers to the test's device
// models and SMBus emulated over messages.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/i2c.h"
#include "linux/kernel.h"
#include "linux/of.h"
#include "linux/pm_wakeirq.h"
#include "linux/pm_wakeup.h"
#include "linux/string.h"
}

using namespace hostsim::detail;

namespace {

// An adapter plus the test's device models. targets maps a 7-bit or 10-bit address to the model
// that answers transfers to it.
struct Adapter {
	struct i2c_adapter adap = {};
	std::map<uint16_t, hostsim::I2cTarget *> targets;
	int refs = 0;		// taken by i2c_get_adapter*()
	// Set by I2cBus::remove(). It keeps the adapter out of fwnode lookups and stops reset_i2c()
	// from deleting its device a second time.
	bool deleted = false;	// i2c_del_adapter() has run (or hangs)
};

// adapters is only appended to, and each adapter's nr is its index at creation, so I2cBus finds
// its adapter with at(nr_).
struct I2c {
	std::vector<std::unique_ptr<Adapter>> adapters;
	std::vector<struct i2c_client *> clients;
	// A one-shot errno for the next i2c_register_driver(), set by i2c_fail_register().
	int fail_register = 0;
};

I2c &i2c()
{
	static I2c s;
	return s;
}

// Maps a driver's i2c_adapter pointer back to its wrapper by a linear scan. The nullptr for an
// adapter not created here makes i2c_transfer() return -EINVAL.
Adapter *adapter_of(struct i2c_adapter *adap)
{
	for (auto &a : i2c().adapters)
		if (&a->adap == adap)
			return a.get();
	return nullptr;
}

extern const struct bus_type i2c_bus_type;

// i2c_device_probe(): the interrupt named "irq", else the first one.
int irq_index(struct device_node *np)
{
	// With interrupt-names = "wake", "irq" the index is 1; without a name "irq" it is 0.
	int index = of_property_match_string(np, "interrupt-names", "irq");
	return index < 0 ? 0 : index;
}

struct i2c_client *verify_client(struct device *dev)
{
	// Devices on other buses give nullptr, so match and probe decline them.
	return dev->bus == &i2c_bus_type ? to_i2c_client(dev) : nullptr;
}

const struct of_device_id *of_match_sysfs(const struct of_device_id *matches,
					  const struct i2c_client *client)
{
	// Matches the client name against the whole compatible, then against the part after the comma:
	// "vendor,chip" matches a client named "chip".
	for (; matches && matches->compatible[0]; matches++) {
		if (sysfs_streq(client->name, matches->compatible))
			return matches;
		const char *name = strchr(matches->compatible, ',');
		name = name ? name + 1 : matches->compatible;
		if (sysfs_streq(client->name, name))
			return matches;
	}
	return nullptr;
}

const struct of_device_id *i2c_of_match(const struct of_device_id *matches,
					struct i2c_client *client)
{
	if (!matches)
		return nullptr;
	// Matching by the device's DT node comes first; the name fallback covers clients made without
	// a node, as by I2cBus::new_device().
	const struct of_device_id *m = of_match_device(matches, &client->dev);
	return m ? m : of_match_sysfs(matches, client);
}

const struct i2c_device_id *match_id(const struct i2c_device_id *id,
				     const struct i2c_client *client)
{
	for (; id && id->name[0]; id++)
		if (!strcmp(client->name, id->name))
			return id;
	return nullptr;
}

int i2c_device_match(struct device *dev, const struct device_driver *drv)
{
	struct i2c_client *client = verify_client(dev);
	if (!client)
		return 0;
	if (i2c_of_match(drv->of_match_table, client))
		return 1;
	// Falls back on the driver's I2C ID table, by exact name.
	return match_id(to_i2c_driver(drv)->id_table, client) != nullptr;
}

int i2c_device_probe(struct device *dev)
{
	struct i2c_client *client = verify_client(dev);
	int status;
	if (!client)
		return 0;
	// A nonzero init_irq wins. Otherwise the DT interrupt is used, and any error other than
	// -EPROBE_DEFER leaves the client with irq 0, meaning none.
	client->irq = client->init_irq;
	if (!client->irq) {
		int irq = dev->of_node ? of_irq_get(dev->of_node, irq_index(dev->of_node)) : -ENOENT;
		if (irq == -EPROBE_DEFER)
			return dev_err_probe(dev, irq, "can't get irq\n");
		client->irq = irq < 0 ? 0 : irq;
	}
	struct i2c_driver *driver = to_i2c_driver(dev->driver);
	// An I2C ID table is not mandatory if an OF match table is given.
	if (!driver->id_table && !i2c_of_match(dev->driver->of_match_table, client))
		return -ENODEV;
	// Set only for nodes with "wakeup-source"; a failure to attach the wake IRQ only warns and
	// does not fail the probe.
	if (client->flags & I2C_CLIENT_WAKE) {
		device_init_wakeup(&client->dev, true);
		status = client->irq > 0 ? dev_pm_set_wake_irq(dev, client->irq) : 0;
		if (status)
			dev_warn(&client->dev, "failed to set up wakeup irq\n");
	}
	// Everything the driver allocates through devm during probe falls in this group, so a failed
	// probe or a later remove releases exactly that.
	client->devres_group_id = devres_open_group(&client->dev, nullptr, GFP_KERNEL);
	if (!client->devres_group_id) {
		status = -ENOMEM;
		goto err_clear_wakeup_irq;
	}
	// A driver with no probe callback fails with -EINVAL.
	status = driver->probe ? driver->probe(client) : -EINVAL;
	// The group stays open: what the driver adds later goes with it too.
	if (!status)
		return 0;
	// The failure path undoes the steps in reverse: first the devres group, then the wake IRQ and
	// wakeup state.
	devres_release_group(&client->dev, client->devres_group_id);
err_clear_wakeup_irq:
	dev_pm_clear_wake_irq(&client->dev);
	device_init_wakeup(&client->dev, false);
	return status;
}

void i2c_device_remove(struct device *dev)
{
	struct i2c_client *client = to_i2c_client(dev);
	struct i2c_driver *driver = to_i2c_driver(dev->driver);
	// The driver's remove runs before the group is released, so its devm resources still exist
	// while it tears down.
	if (driver->remove)
		driver->remove(client);
	devres_release_group(&client->dev, client->devres_group_id);
	dev_pm_clear_wake_irq(&client->dev);
	device_init_wakeup(&client->dev, false);
	// Cleared so that the next probe resolves the interrupt again.
	client->irq = 0;
}

const struct bus_type i2c_bus_type = {
	.name = "i2c",
	.match = i2c_device_match,
	.probe = i2c_device_probe,
	.remove = i2c_device_remove,
};

void client_release(struct device *dev)
{
	// Runs when the last device reference goes; it frees the client that new_client() allocated
	// with new.
	delete to_i2c_client(dev);
}

struct i2c_client *new_client(Adapter *a, const char *name, uint16_t addr,
			      struct device_node *np)
{
	struct i2c_client *client = new i2c_client();
	client->addr = addr;
	client->adapter = &a->adap;
	sized_strscpy(client->name, name, sizeof(client->name));
	client->dev.parent = &a->adap.dev;
	client->dev.bus = &i2c_bus_type;
	client->dev.of_node = np;
	client->dev.fwnode = of_fwnode_handle(np);
	client->dev.release = client_release;
	if (np && of_property_read_bool(np, "wakeup-source"))
		client->flags |= I2C_CLIENT_WAKE;
	device_initialize(&client->dev);
	// Adapter 0, address 0x50 gives "0-0050"; populate() and I2cBus::device_name() build the same
	// string.
	dev_set_name(&client->dev, "%d-%04x", a->adap.nr, addr);
	i2c().clients.push_back(client);
	// On failure, put_device() drops the only reference, so client_release() frees the client, and
	// its entry leaves the list.
	if (device_add(&client->dev)) {
		put_device(&client->dev);
		i2c().clients.pop_back();
		return nullptr;
	}
	return client;
}

// of_modalias(): the compatible without its vendor prefix.
std::string modalias(struct device_node *np)
{
	// compatible "vendor,chip" gives "chip"; a node without compatible gives its node name.
	const char *compat = nullptr;
	if (of_property_read_string(np, "compatible", &compat))
		return np->name;
	const char *comma = strchr(compat, ',');
	return comma ? comma + 1 : compat;
}

int smbus_xfer(const struct i2c_client *client, struct i2c_msg *msgs, int num)
{
	int ret = i2c_transfer(client->adapter, msgs, num);
	if (ret < 0)
		return ret;
	// i2c_transfer() counts completed messages, so a short count becomes -EIO and a full one
	// becomes 0.
	return ret == num ? 0 : -EIO;
}

}  // namespace

namespace hostsim::detail {

// The controller drivers mark their adapters suspended in the noirq phase
// of system sleep and resumed in its first resume phase.
void i2c_adapters_suspend(bool suspended)
{
	for (auto &a : i2c().adapters) {
		a->adap.hs_suspended = suspended;
		// Clearing the reported flag lets each new suspension warn once more.
		a->adap.hs_suspend_reported = false;
	}
}

static size_t i2c_adapter_refs()
{
	size_t n = 0;
	for (auto &a : i2c().adapters)
		n += a->refs;
	return n;
}

static void reset_i2c()
{
	// Clients are removed before their parent adapters, and the whole state is then replaced,
	// which also drops targets and any pending fail_register.
	for (struct i2c_client *c : i2c().clients) {
		device_del(&c->dev);
		put_device(&c->dev);
	}
	for (auto &a : i2c().adapters)
		if (!a->deleted)
			device_del(&a->adap.dev);
	i2c() = I2c();
}

}  // namespace hostsim::detail

namespace hostsim {

int RegisterTarget::transfer(struct i2c_msg *msgs, int num)
{
	// Register protocol: the first message must be a write that starts with the register number.
	if (num < 1 || (msgs[0].flags & I2C_M_RD) || msgs[0].len < 1)
		return -EIO;
	uint8_t reg = msgs[0].buf[0];
	int ret = 0;
	// One message writes the bytes after the register, so {0x10, 0xAA} calls write(0x10, {0xAA},
	// 1). A write of the register followed by a read reads msgs[1].len bytes from it; any other
	// shape gives -EIO.
	if (num == 1)
		ret = write(reg, msgs[0].buf + 1, msgs[0].len - 1);
	else if (num == 2 && (msgs[1].flags & I2C_M_RD) && msgs[0].len == 1)
		ret = read(reg, msgs[1].buf, msgs[1].len);
	else
		return -EIO;
	// Success reports the message count, as i2c_transfer() expects.
	return ret < 0 ? ret : num;
}

void i2c_fail_register(int err)
{
	i2c().fail_register = err;
}

I2cBus i2c_bus(const std::string &node_name)
{
	auto a = std::make_unique<Adapter>();
	a->adap.nr = (int)i2c().adapters.size();
	// One address cell and no size cells, so each child's reg is a bare address.
	Node node = dt_root().child(node_name).prop_u32("#address-cells", {1}).prop_u32("#size-cells", {0});
	a->adap.dev.of_node = node.np();
	a->adap.dev.fwnode = of_fwnode_handle(node.np());
	snprintf(a->adap.name, sizeof(a->adap.name), "%s", node_name.c_str());
	device_initialize(&a->adap.dev);
	dev_set_name(&a->adap.dev, "i2c-%d", a->adap.nr);
	device_set_kset(&a->adap.dev, "i2c-adapter");
	device_add(&a->adap.dev);
	i2c().adapters.push_back(std::move(a));
	return I2cBus(node, i2c().adapters.back()->adap.nr);
}

// i2c_del_adapter(): the adapter's clients are unregistered (their drivers
// unbind), then its device, and the call waits until every reference to
// that device is gone. Nothing here can put a reference while it waits: one
// still held makes the wait endless, a WARN.
bool I2cBus::remove() const
{
	Adapter *a = i2c().adapters.at(nr_).get();
	// A second remove() does nothing and reports success.
	if (a->deleted)
		return true;
	auto &clients = i2c().clients;
	// Iterates over a copy because matching clients are erased from the live list as it goes.
	for (struct i2c_client *c : std::vector<struct i2c_client *>(clients)) {
		if (c->adapter != &a->adap)
			continue;
		clients.erase(std::find(clients.begin(), clients.end(), c));
		device_unregister(&c->dev);
	}
	a->deleted = true;
	device_del(&a->adap.dev);
	run();
	if (a->refs) {
		WARN(1, "%s: i2c_del_adapter() waits for %d reference(s) that nobody puts\n",
		     dev_name(&a->adap.dev), a->refs);
		// false tells the test that the adapter's removal would never return.
		return false;
	}
	return true;
}

Node I2cBus::client(const std::string &name, uint16_t addr) const
{
	// "eeprom" at 0x50 gives node "eeprom@50" with reg 0x50.
	return node_.child(detail::format("%s@%x", name.c_str(), addr)).reg(addr);
}

void I2cBus::attach(uint16_t addr, I2cTarget *target) const
{
	i2c().adapters.at(nr_)->targets[addr] = target;
}

void I2cBus::detach(uint16_t addr) const
{
	i2c().adapters.at(nr_)->targets.erase(addr);
}

void I2cBus::retries(int n) const
{
	i2c().adapters.at(nr_)->adap.retries = n;
}

struct device *I2cBus::new_device(const std::string &name, uint16_t addr) const
{
	// Made without a DT node, so i2c_of_match() can only match it by name.
	struct i2c_client *c = new_client(i2c().adapters.at(nr_).get(), name.c_str(), addr, nullptr);
	run();
	return c ? &c->dev : nullptr;
}

std::string I2cBus::device_name(uint16_t addr) const
{
	return detail::format("%d-%04x", nr_, addr);
}

// of_platform_populate() for the root, of_i2c_register_devices() for every
// bus: one device per available node.
void populate()
{
	// Platform and SPI devices are created before the clients of every I2C bus.
	detail::populate_platform();
	detail::populate_spi();
	for (auto &a : i2c().adapters) {
		struct device_node *bus = a->adap.dev.of_node;
		for (struct device_node *np : node_children(bus)) {
			if (!of_device_is_available(np))
				continue;
			u32 addr;
			if (of_property_read_u32(np, "reg", &addr))
				continue;
			std::string name = detail::format("%d-%04x", a->adap.nr, addr);
			// A client that already exists is skipped, so populate() can run again after nodes are
			// added.
			if (detail::find_device(name))
				continue;
			new_client(a.get(), modalias(np).c_str(), (uint16_t)addr, np);
		}
	}
	run();
}

}  // namespace hostsim

extern "C" {

int i2c_register_driver(struct module *owner, struct i2c_driver *driver)
{
	// Fails once and clears itself, so the next registration goes through.
	if (int err = i2c().fail_register) {
		i2c().fail_register = 0;
		return err;
	}
	driver->driver.owner = owner;
	driver->driver.bus = &i2c_bus_type;
	return driver_register(&driver->driver);
}

void i2c_del_driver(struct i2c_driver *driver)
{
	driver_unregister(&driver->driver);
}

// __i2c_transfer(): a suspended adapter refuses (and says so once per
// suspension); -EAGAIN is tried again up to `retries` times.
//
// Idealised: the adapter's timeout does not cut the retries short.
int i2c_transfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num)
{
	might_sleep();
	Adapter *a = adapter_of(adap);
	if (!a || num < 1)
		return -EINVAL;
	// A suspended adapter refuses with -ESHUTDOWN and warns only on the first refusal.
	if (adap->hs_suspended) {
		if (!adap->hs_suspend_reported) {
			adap->hs_suspend_reported = true;
			WARN(1, "%s %s: Transfer while suspended\n", dev_driver_string(&adap->dev),
			     dev_name(&adap->dev));
		}
		return -ESHUTDOWN;
	}
	// Only the first message's address picks the target; the model gets the whole message array.
	auto it = a->targets.find(msgs[0].addr);
	if (it == a->targets.end())
		return -ENXIO;	// no ACK
	int ret = 0;
	// Makes retries + 1 attempts at most: with retries = 2 the model is called up to 3 times, and
	// only -EAGAIN leads to another try.
	for (int attempt = 0; attempt <= adap->retries; attempt++) {
		ret = it->second->transfer(msgs, num);
		if (ret != -EAGAIN)
			break;
	}
	return ret;
}

int i2c_transfer_buffer_flags(const struct i2c_client *client, char *buf, int count, u16 flags)
{
	struct i2c_msg msg = {client->addr, flags, (u16)count, (u8 *)buf};
	int ret = i2c_transfer(client->adapter, &msg, 1);
	// Success gives the byte count; anything else is passed through as returned.
	return ret == 1 ? count : ret;
}

s32 i2c_smbus_read_byte(const struct i2c_client *client)
{
	u8 v;
	struct i2c_msg m = {client->addr, I2C_M_RD, 1, &v};
	int ret = smbus_xfer(client, &m, 1);
	// A byte value from 0 to 255 on success, a negative errno on failure.
	return ret ? ret : v;
}

s32 i2c_smbus_write_byte(const struct i2c_client *client, u8 value)
{
	struct i2c_msg m = {client->addr, 0, 1, &value};
	return smbus_xfer(client, &m, 1);
}

s32 i2c_smbus_read_byte_data(const struct i2c_client *client, u8 command)
{
	u8 v;
	struct i2c_msg m[2] = {{client->addr, 0, 1, &command}, {client->addr, I2C_M_RD, 1, &v}};
	int ret = smbus_xfer(client, m, 2);
	return ret ? ret : v;
}

s32 i2c_smbus_write_byte_data(const struct i2c_client *client, u8 command, u8 value)
{
	u8 buf[2] = {command, value};
	struct i2c_msg m = {client->addr, 0, 2, buf};
	return smbus_xfer(client, &m, 1);
}

// SMBus words are little-endian on the wire.
s32 i2c_smbus_read_word_data(const struct i2c_client *client, u8 command)
{
	u8 v[2];
	struct i2c_msg m[2] = {{client->addr, 0, 1, &command}, {client->addr, I2C_M_RD, 2, v}};
	int ret = smbus_xfer(client, m, 2);
	// The wire bytes 0x34, 0x12 give 0x1234.
	return ret ? ret : v[0] | v[1] << 8;
}

s32 i2c_smbus_write_word_data(const struct i2c_client *client, u8 command, u16 value)
{
	u8 buf[3] = {command, (u8)value, (u8)(value >> 8)};
	struct i2c_msg m = {client->addr, 0, 3, buf};
	return smbus_xfer(client, &m, 1);
}

s32 i2c_smbus_read_i2c_block_data(const struct i2c_client *client, u8 command, u8 length,
				  u8 *values)
{
	// SMBus blocks hold at most 32 bytes; buf below holds the command plus 32 bytes.
	if (length > 32)
		length = 32;
	struct i2c_msg m[2] = {{client->addr, 0, 1, &command},
			       {client->addr, I2C_M_RD, length, values}};
	int ret = smbus_xfer(client, m, 2);
	return ret ? ret : length;
}

s32 i2c_smbus_write_i2c_block_data(const struct i2c_client *client, u8 command, u8 length,
				   const u8 *values)
{
	if (length > 32)
		length = 32;
	u8 buf[33];
	buf[0] = command;
	memcpy(buf + 1, values, length);
	struct i2c_msg m = {client->addr, 0, (u16)(length + 1), buf};
	return smbus_xfer(client, &m, 1);
}

// The SMBus transfers drivers make without a client, emulated over
// messages as i2c_smbus_xfer_emulated() does.
s32 i2c_smbus_xfer(struct i2c_adapter *adapter, u16 addr, unsigned short flags, char read_write,
		   u8 command, int protocol, union i2c_smbus_data *data)
{
	// Of the caller's flags, only ten-bit addressing reaches the messages.
	u16 mflags = flags & I2C_M_TEN;
	u8 out[3] = {command, 0, 0};
	// Preset as the read shape: a write of the command, then a read. Each case trims this to what
	// it needs.
	struct i2c_msg m[2] = {{addr, mflags, 1, out}, {addr, (u16)(mflags | I2C_M_RD), 0, nullptr}};
	int num = 2;
	bool rd = read_write == I2C_SMBUS_READ;
	switch (protocol) {
	case I2C_SMBUS_BYTE:
		// A byte read is one read message into data->byte; a byte write sends the command byte
		// alone.
		m[0].flags |= rd ? I2C_M_RD : 0;
		m[0].buf = rd ? &data->byte : out;
		num = 1;
		break;
	case I2C_SMBUS_BYTE_DATA:
		if (rd) {
			m[1].len = 1;
			m[1].buf = &data->byte;
		} else {
			out[1] = data->byte;
			m[0].len = 2;
			num = 1;
		}
		break;
	case I2C_SMBUS_WORD_DATA:
		if (rd) {
			m[1].len = 2;
			// The word is read into out[1..2] and put together little-endian after the transfer.
			m[1].buf = out + 1;
		} else {
			out[1] = (u8)data->word;
			out[2] = (u8)(data->word >> 8);
			m[0].len = 3;
			num = 1;
		}
		break;
	default:
		dev_err(&adapter->dev, "Unsupported transaction %d\n", protocol);
		return -EOPNOTSUPP;
	}
	int ret = i2c_transfer(adapter, m, num);
	if (ret < 0)
		return ret;
	if (ret != num)
		return -EIO;
	if (rd && protocol == I2C_SMBUS_WORD_DATA)
		data->word = out[1] | out[2] << 8;
	return 0;
}

struct i2c_adapter *i2c_get_adapter_by_fwnode(struct fwnode_handle *fwnode)
{
	for (auto &a : i2c().adapters) {
		// A NULL fwnode never matches, and deleted adapters are not found. A match takes both a
		// device reference and a counted one, which i2c_put_adapter() gives back.
		if (fwnode && !a->deleted && a->adap.dev.fwnode == fwnode) {
			get_device(&a->adap.dev);
			a->refs++;
			return &a->adap;
		}
	}
	return nullptr;
}

void i2c_put_adapter(struct i2c_adapter *adap)
{
	if (!adap)
		return;
	Adapter *a = adapter_of(adap);
	// A put without a matching get warns and changes nothing.
	if (WARN_ON(!a || a->refs <= 0))
		return;
	a->refs--;
	put_device(&adap->dev);
}

const struct i2c_device_id *i2c_client_get_device_id(const struct i2c_client *client)
{
	// NULL while no driver is bound; otherwise the bound driver's ID entry for this client name,
	// or NULL if the driver matched only by DT.
	if (!client->dev.driver)
		return nullptr;
	return match_id(to_i2c_driver(client->dev.driver)->id_table, client);
}

}  // extern "C"

namespace hostsim::detail {

// Resets with the BOARD_DEVICES phase; the check reports adapter references that were never put.
const Registration registration({"i2c", Phase::BOARD_DEVICES, reset_i2c,
	[](std::vector<std::string> &problems) {
		if (size_t n = i2c_adapter_refs())
			problems.push_back(format("%zu I2C adapter references not put", n));
	}});

}  // namespace hostsim::detail
