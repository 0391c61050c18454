// SPDX-License-Identifier: GPL-2.0-only
// The camera sensor on its I2C bus: 16-bit register addresses (high byte
// first), 8-bit registers that auto-increment, the chip id and gain limits
// it reports, and a log of every write it accepted. It answers only while
// powered (the board says when), and fails chosen accesses on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "hostsim/hostsim.hpp"

extern "C" {
#include "linux/errno.h"
#include "linux/i2c.h"
}

class CamSensor : public hostsim::I2cTarget {
public:
	struct Write {
		uint64_t t;			// ns
		uint16_t addr;
		std::vector<uint8_t> data;
		// The bytes as one big-endian value.
		uint64_t value() const
		{
			uint64_t v = 0;
			for (uint8_t b : data)
				v = v << 8 | b;
			return v;
		}
	};

	CamSensor()
	{
		set16(0x0000, 0x48ab);	// chip id
		set16(0x0084, 32);	// smallest analogue gain code
		set16(0x0086, 512);	// largest
	}

	void set16(uint16_t addr, uint16_t v)
	{
		regs[addr] = v >> 8;
		regs[uint16_t(addr + 1)] = v;
	}

	uint16_t get16(uint16_t addr) const
	{
		return uint16_t(reg(addr) << 8 | reg(uint16_t(addr + 1)));
	}

	uint8_t reg(uint16_t addr) const
	{
		auto it = regs.find(addr);
		return it == regs.end() ? 0 : it->second;
	}

	int transfer(struct i2c_msg *msgs, int num) override
	{
		if (!powered || !powered()) {
			nacks++;
			return -ENXIO;
		}
		if (num < 1 || (msgs[0].flags & I2C_M_RD) || msgs[0].len < 2)
			return -EIO;
		uint16_t addr = uint16_t(msgs[0].buf[0] << 8 | msgs[0].buf[1]);
		if (num == 1) {
			Write w{hostsim::now_ns(), addr, {}};
			for (int i = 2; i < msgs[0].len; i++)
				w.data.push_back(msgs[0].buf[i]);
			if (fail_all || fail_write.count(addr))
				return fail_all ? fail_all : fail_write[addr];
			if (int err = fail_if ? fail_if(w) : 0)
				return err;
			for (size_t i = 0; i < w.data.size(); i++)
				regs[uint16_t(addr + i)] = w.data[i];
			writes.push_back(w);
			return 1;
		}
		if (num != 2 || !(msgs[1].flags & I2C_M_RD) || msgs[0].len != 2)
			return -EIO;
		if (fail_all || fail_read.count(addr))
			return fail_all ? fail_all : fail_read[addr];
		for (int i = 0; i < msgs[1].len; i++)
			msgs[1].buf[i] = reg(uint16_t(addr + i));
		return 2;
	}

	// Writes to `addr` from `from` on.
	std::vector<Write> writes_to(uint16_t addr, size_t from = 0) const
	{
		std::vector<Write> out;
		for (size_t i = from; i < writes.size(); i++)
			if (writes[i].addr == addr)
				out.push_back(writes[i]);
		return out;
	}

	std::map<uint16_t, uint8_t> regs;
	std::vector<Write> writes;
	std::function<bool()> powered;
	// Accesses refused while unpowered.
	int nacks = 0;
	// Failures: every access, or writes and reads starting at an address.
	int fail_all = 0;
	std::map<uint16_t, int> fail_write;
	std::map<uint16_t, int> fail_read;
	// Or a write the test picks: the error to fail it with, or 0.
	std::function<int(const Write &)> fail_if;
};
