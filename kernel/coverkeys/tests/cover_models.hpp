// SPDX-License-Identifier: GPL-2.0-only
// The keyboard cover's hardware for the host tests: the iCE40 bridge on
// SPI, the STM32 keyboard behind it on I2C, and the tablet's MUIC.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"

extern "C" {
#include "linux/errno.h"
#include "linux/i2c.h"
}

// iCE40 slave-SPI configuration: the FPGA takes a bitstream only when
// CRESET_B is released while its chip select is already active, and
// raises CDONE when the whole image and at least 104 further clocks
// (13 bytes) arrived before the select ends. Holding CRESET_B clears the
// configuration. Once configured, every transfer is a bridge frame.
class Ice40 : public hostsim::SpiTarget {
public:
	Ice40(hostsim::GpioChip chip, unsigned int creset, unsigned int cdone)
		: chip_(chip), creset_(creset), cdone_(cdone)
	{
		chip_.set_input(cdone_, 0);
	}

	std::vector<uint8_t> image;	// the bitstream it accepts
	bool stuck_cdone = false;	// CDONE high whatever happens
	int fail_data = 0;		// the next data transfer fails with this

	bool configured = false;
	unsigned int configurations = 0;
	// Configuration data with CRESET_B released too early or late.
	unsigned int ignored_bitstreams = 0;
	std::vector<std::vector<uint8_t>> frames;
	// Shared with the keyboard: who saw what, in order.
	std::vector<std::string> *journal = nullptr;
	// Called as its select goes active.
	std::function<void()> on_select;

	void select(bool active) override
	{
		if (active && on_select)
			on_select();
		if (active) {
			reset_at_select_ = in_reset();
			if (reset_at_select_)
				set_configured(false);
			loading_ = false;
			data_.clear();
			return;
		}
		if (loading_ && complete())
			set_configured(true);
		loading_ = false;
	}

	int transfer(const uint8_t *tx, uint8_t *rx, unsigned int len) override
	{
		(void)rx;
		if (fail_data) {
			int err = fail_data;
			fail_data = 0;
			return err;
		}
		std::vector<uint8_t> bytes(len, 0);
		if (tx)
			bytes.assign(tx, tx + len);
		if (configured) {
			frames.push_back(bytes);
			if (journal && len == 5)
				journal->push_back(bytes[4] == 0x00 ? "bridge suspend" :
						   bytes[4] == 0x01 ? "bridge resume" : "bridge init");
			return 0;
		}
		if (!reset_at_select_ || in_reset()) {
			ignored_bitstreams++;
			return 0;
		}
		loading_ = true;
		data_.insert(data_.end(), bytes.begin(), bytes.end());
		return 0;
	}

	void refresh_cdone() { chip_.set_input(cdone_, configured || stuck_cdone); }

private:
	bool in_reset() const { return chip_.level(creset_) == 0; }

	bool complete() const
	{
		if (data_.size() < image.size() + 13)
			return false;
		if (!std::equal(image.begin(), image.end(), data_.begin()))
			return false;
		return std::all_of(data_.begin() + image.size(), data_.end(),
				   [](uint8_t b) { return b == 0; });
	}

	void set_configured(bool on)
	{
		if (on && !configured)
			configurations++;
		configured = on;
		refresh_cdone();
	}

	hostsim::GpioChip chip_;
	unsigned int creset_, cdone_;
	bool reset_at_select_ = false;
	bool loading_ = false;
	std::vector<uint8_t> data_;
};

// The STM32 keyboard: one-byte commands, each reply read on its own. It
// answers only while powered and while the bridge logic runs, and holds its
// interrupt line low while it has something to tell.
class Stm32Keyboard : public hostsim::I2cTarget {
public:
	Stm32Keyboard(hostsim::GpioChip chip, unsigned int irq_line, unsigned int bridge_reset,
		      hostsim::Regulator vdd)
		: chip_(chip), irq_(irq_line), bridge_reset_(bridge_reset), vdd_(vdd)
	{
		update_irq();
	}

	std::deque<uint8_t> events;
	int count_override = -1;	// one count reply of this value
	uint8_t version[4] = {2, 5, 3, 1};	// hw rev, model, firmware minor, major
	uint8_t mode = 1;
	bool dead = false;		// answers nothing
	int nack_writes = 0;		// the next n writes are not acknowledged
	int nack_reads = 0;		// the next n reads are not acknowledged
	int short_reads = 0;		// the next n reads end early
	bool hold_irq = false;		// keeps its line low regardless

	std::vector<uint8_t> commands;	// every command accepted
	std::vector<std::string> *journal = nullptr;
	unsigned int reads = 0;		// reads answered

	static uint8_t event(unsigned int row, unsigned int col, bool down)
	{
		return (uint8_t)(row << 5 | col << 1 | (down ? 1 : 0));
	}

	void push(std::initializer_list<uint8_t> bytes)
	{
		events.insert(events.end(), bytes);
		update_irq();
	}

	void update_irq()
	{
		bool pending = !events.empty() || count_override >= 0 || hold_irq;
		chip_.set_input(irq_, pending ? 0 : 1);
	}

	int transfer(struct i2c_msg *msgs, int num) override
	{
		if (num != 1)
			return -EIO;
		struct i2c_msg &m = msgs[0];
		if (dead || !vdd_.enabled() || chip_.level(bridge_reset_) != 0)
			return -ENXIO;
		if (!(m.flags & I2C_M_RD)) {
			if (nack_writes > 0) {
				nack_writes--;
				return -ENXIO;
			}
			if (m.len != 1)
				return -EIO;
			cmd_ = m.buf[0];
			commands.push_back(cmd_);
			if (journal)
				journal->push_back("keyboard command");
			return 1;
		}
		if (nack_reads > 0) {
			nack_reads--;
			return -ENXIO;
		}
		if (short_reads > 0) {
			short_reads--;
			return 0;
		}
		reply(m.buf, m.len);
		reads++;
		update_irq();
		return 1;
	}

private:
	void reply(uint8_t *buf, unsigned int len)
	{
		std::fill(buf, buf + len, 0);
		switch (cmd_) {
		case 0x00:
			std::copy(version, version + std::min(len, 4u), buf);
			break;
		case 0x03:
			if (count_override >= 0) {
				buf[0] = (uint8_t)count_override;
				count_override = -1;
			} else {
				buf[0] = (uint8_t)std::min<size_t>(events.size(), 100);
			}
			break;
		case 0x04:
			for (unsigned int i = 0; i < len && !events.empty(); i++) {
				buf[i] = events.front();
				events.pop_front();
			}
			break;
		case 0x07:
			buf[0] = mode;
			break;
		default:
			break;
		}
	}

	hostsim::GpioChip chip_;
	unsigned int irq_, bridge_reset_;
	hostsim::Regulator vdd_;
	uint8_t cmd_ = 0xff;
};

// The MUIC: register 0x09 holds the ID-ADC code of what sits on the pogo
// connector.
class Muic : public hostsim::RegisterTarget {
public:
	uint8_t id_adc = 0x1f;
	int fail = 0;			// reads fail with this
	unsigned int reads = 0;

	int read(uint8_t reg, uint8_t *buf, unsigned int len) override
	{
		reads++;
		if (fail)
			return fail;
		for (unsigned int i = 0; i < len; i++)
			buf[i] = reg + i == 0x09 ? id_adc : 0;
		return 0;
	}

	int write(uint8_t, const uint8_t *, unsigned int) override { return -EIO; }
};
