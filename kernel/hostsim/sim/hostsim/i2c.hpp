// SPDX-License-Identifier: GPL-2.0-only
// I2C buses of the board and the devices on them.
//
// The fake models adapters, clients from DT (`populate()`) or by name
// (`new_device`), the I2C bus probe/remove of `i2c-core-base.c` (DT IRQ, the
// one named "irq" first, OF-match requirement, devres group, wakeup),
// transfers to device models (-EAGAIN retried per the adapter's `retries`,
// -ESHUTDOWN and a WARN while the adapter is suspended during system sleep),
// SMBus over messages, also at adapter level (`i2c_smbus_xfer`, no client),
// adapters looked up by fwnode with references that must be put, adapter
// removal (`I2cBus::remove()`, as `i2c_del_adapter()`: clients unregistered,
// then a wait for every reference, which a reference still held makes
// endless, a WARN), driver registration faults on demand.
#pragma once

#include <cstdint>
#include <string>

#include "hostsim/of.hpp"

struct device;
struct i2c_msg;

namespace hostsim {

// A device on an I2C bus. transfer() sees one i2c_transfer() at a time and
// returns the number of messages or a negative error.
class I2cTarget {
public:
	virtual ~I2cTarget() = default;
	virtual int transfer(struct i2c_msg *msgs, int num) = 0;
};

// A target with 8-bit register numbers: a write of [reg, data...] writes,
// a write of [reg] followed by a read reads from that register on.
class RegisterTarget : public I2cTarget {
public:
	int transfer(struct i2c_msg *msgs, int num) override;
	virtual int read(uint8_t reg, uint8_t *buf, unsigned int len) = 0;
	virtual int write(uint8_t reg, const uint8_t *buf, unsigned int len) = 0;
};

class I2cBus {
public:
	I2cBus() = default;
	I2cBus(Node node, int nr) : node_(node), nr_(nr) {}
	Node node() const { return node_; }
	int nr() const { return nr_; }
	// A DT child "name@addr" with reg = addr.
	Node client(const std::string &name, uint16_t addr) const;
	// The device model that answers at `addr`; nothing answers elsewhere.
	void attach(uint16_t addr, I2cTarget *target) const;
	void detach(uint16_t addr) const;
	// The adapter's `retries`: how often the core tries again after an
	// -EAGAIN (lost arbitration); its driver sets it, 0 by default.
	void retries(int n) const;
	// What "echo name addr > new_device" does: a client without a DT node.
	struct device *new_device(const std::string &name, uint16_t addr) const;
	std::string device_name(uint16_t addr) const;
	// The adapter's driver going away (i2c_del_adapter()): its clients are
	// unregistered, then the adapter, whose removal waits for every
	// reference taken with i2c_get_adapter*(). false when one is still held:
	// that wait never ends (a WARN, take_warning("i2c_del_adapter")).
	bool remove() const;

private:
	Node node_;
	int nr_ = -1;
};

I2cBus i2c_bus(const std::string &node_name);

// The next I2C driver registration fails with err.
void i2c_fail_register(int err);

}  // namespace hostsim
