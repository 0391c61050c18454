// SPDX-License-Identifier: GPL-2.0-only
// Simulated SM5705: the fuel gauge's 16-bit registers and the charger's
// 8-bit registers with interrupt status that clears on read and an
// open-drain nINT that is low while an unmasked event is pending.
#pragma once

#include <cerrno>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "hostsim/hostsim.hpp"

class Sm5705Gauge : public hostsim::RegisterTarget {
public:
	std::map<uint8_t, uint16_t> words;
	std::map<uint8_t, int> fail;	// register -> error of its reads
	std::vector<uint8_t> reads;
	int writes = 0;

	int read(uint8_t reg, uint8_t *buf, unsigned int len) override
	{
		reads.push_back(reg);
		if (fail.count(reg))
			return fail[reg];
		uint16_t w = words.count(reg) ? words[reg] : 0;
		for (unsigned int i = 0; i < len; i++)
			buf[i] = i == 0 ? w & 0xff : i == 1 ? w >> 8 : 0;
		return 0;
	}

	int write(uint8_t, const uint8_t *, unsigned int) override
	{
		writes++;
		return -EIO;
	}
};

class Sm5705Charger : public hostsim::RegisterTarget {
public:
	static constexpr uint8_t STATUS = 0x08;

	uint8_t regs[16] = {};	// 0-3 interrupt status, 4-7 masks, 8 status
	std::map<uint8_t, int> fail_read, fail_write;
	std::vector<std::pair<uint8_t, uint8_t>> writes;
	std::vector<uint8_t> reads;
	bool stuck_low = false;	// nINT held low whatever the events

	// Wires nINT to a GPIO line.
	void wire(hostsim::GpioChip chip, unsigned int line)
	{
		chip_ = chip;
		line_ = line;
		wired_ = true;
		update();
	}

	// The chip notes events in a status group.
	void raise(unsigned int group, uint8_t bits)
	{
		regs[group] |= bits;
		update();
	}

	bool nint_low() const
	{
		if (stuck_low)
			return true;
		for (int n = 0; n < 4; n++)
			if (regs[n] & ~regs[4 + n])
				return true;
		return false;
	}

	void update()
	{
		if (wired_)
			chip_.set_input(line_, nint_low() ? 0 : 1);
	}

	int read(uint8_t reg, uint8_t *buf, unsigned int len) override
	{
		reads.push_back(reg);
		if (fail_read.count(reg))
			return fail_read[reg];
		for (unsigned int i = 0; i < len; i++) {
			uint8_t r = reg + i;
			buf[i] = r < sizeof(regs) ? regs[r] : 0;
			if (r < 4)
				regs[r] = 0;
		}
		update();
		return 0;
	}

	int write(uint8_t reg, const uint8_t *buf, unsigned int len) override
	{
		if (fail_write.count(reg))
			return fail_write[reg];
		for (unsigned int i = 0; i < len; i++) {
			writes.emplace_back(reg + i, buf[i]);
			if (reg + i < sizeof(regs))
				regs[reg + i] = buf[i];
		}
		update();
		return 0;
	}

private:
	hostsim::GpioChip chip_;
	unsigned int line_ = 0;
	bool wired_ = false;
};
