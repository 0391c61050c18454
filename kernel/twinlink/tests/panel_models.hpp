// SPDX-License-Identifier: GPL-2.0-only
// The panel's hardware as the tests see it: one DSI host per link that
// records every message and fails or refuses on demand, and the TCON behind
// both links with its reset and ready lines and its power mode.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"

extern "C" {
#include "drm/drm_mipi_dsi.h"
#include "linux/errno.h"
#include "video/mipi_display.h"
}

// One message as its host saw it; result is what the transfer returned.
struct Msg {
	int link = 0;
	uint8_t type = 0;
	uint16_t flags = 0;
	std::vector<uint8_t> tx;
	size_t rx_len = 0;
	long result = 0;
	uint64_t t_ns = 0;

	bool ok() const { return result >= 0; }
};

// The ANA38401 TCON. Its ready line rises `ready_after_ms` after the supply
// is on and the reset line released (never when negative). It reports bit 2
// of its power mode after a display-on on link 0 unless `display_takes` is
// false, until the next reset or display-off. Reads of other registers are
// answered from `regs`.
class Tcon {
public:
	Tcon(hostsim::GpioChip chip, unsigned int reset, hostsim::Regulator supply)
		: chip_(chip), reset_(reset), supply_(supply) {}

	int ready_after_ms = 20;
	bool display_takes = true;
	std::map<uint8_t, std::vector<uint8_t>> regs;

	// Whether the (active-low) reset line is released, and since when. A
	// line no driver has driven yet is as the bootloader left it.
	bool released(uint64_t *since) const
	{
		auto h = chip_.history(reset_);
		if (h.empty()) {
			*since = 0;
			return chip_.level(reset_) == 1;
		}
		*since = h.back().first;
		return h.back().second == 1;
	}

	int ready() const
	{
		uint64_t since;
		if (!supply_.enabled() || ready_after_ms < 0 || !released(&since))
			return 0;
		return hostsim::now_ns() - since >= (uint64_t)ready_after_ms * 1000000;
	}

	uint8_t power_mode() const
	{
		uint64_t since;
		bool on = display_ && released(&since) && since <= display_at_;
		return 0x98 | (on ? MIPI_DSI_DCS_POWER_MODE_DISPLAY : 0);
	}

	long transfer(int link, const struct mipi_dsi_msg *m)
	{
		const uint8_t *tx = static_cast<const uint8_t *>(m->tx_buf);
		if (link == 0 && m->tx_len && m->type == MIPI_DSI_DCS_SHORT_WRITE) {
			if (tx[0] == MIPI_DCS_SET_DISPLAY_ON && display_takes) {
				display_ = true;
				display_at_ = hostsim::now_ns();
			} else if (tx[0] == MIPI_DCS_SET_DISPLAY_OFF) {
				display_ = false;
			}
		}
		if (m->type != MIPI_DSI_DCS_READ && m->type != MIPI_DSI_GENERIC_READ_REQUEST_2_PARAM)
			return (long)m->tx_len;
		std::vector<uint8_t> reply{0};
		if (m->type == MIPI_DSI_DCS_READ && tx[0] == MIPI_DCS_GET_POWER_MODE)
			reply = {power_mode()};
		else if (regs.count(tx[0]))
			reply = regs[tx[0]];
		size_t n = std::min(reply.size(), m->rx_len);
		std::copy(reply.begin(), reply.begin() + n, static_cast<uint8_t *>(m->rx_buf));
		return (long)n;
	}

private:
	hostsim::GpioChip chip_;
	unsigned int reset_;
	hostsim::Regulator supply_;
	bool display_ = false;
	uint64_t display_at_ = 0;
};

// The DSI host of one link. Like this board's hosts it refuses transfers
// until the display pipeline has started it, unless `accept_before_start`.
class Link : public hostsim::DsiHostModel {
public:
	static constexpr long REFUSED = -EIO;

	Link(int index, Tcon *tcon, std::vector<Msg> *log) : index_(index), tcon_(tcon), log_(log) {}

	struct Attached {
		std::string name;
		unsigned int lanes;
		int format;
		unsigned long mode_flags;
	};

	bool started = false;
	bool accept_before_start = false;
	int fail_attach = 0;
	// Returns the error to fail a message with, or 0 to let it through.
	std::function<long(const Msg &)> fault;
	// Runs inside detach (the panel driver's unbind is under way).
	std::function<void()> on_detach;
	std::vector<Attached> attached;

	// The n-th transfer from now (1: the next) fails with `err`.
	void fail_nth(unsigned int n, long err = -EIO)
	{
		fault = [n, err, count = 0u](const Msg &) mutable { return ++count == n ? err : 0; };
	}

	long transfer(const struct mipi_dsi_msg *m) override
	{
		Msg rec;
		rec.link = index_;
		rec.type = m->type;
		rec.flags = m->flags;
		const uint8_t *tx = static_cast<const uint8_t *>(m->tx_buf);
		rec.tx.assign(tx, tx + m->tx_len);
		rec.rx_len = m->rx_len;
		rec.t_ns = hostsim::now_ns();
		long err = fault ? fault(rec) : 0;
		if (!started && !accept_before_start)
			rec.result = REFUSED;
		else if (err)
			rec.result = err;
		else
			rec.result = tcon_->transfer(index_, m);
		log_->push_back(rec);
		return rec.result;
	}

	int attach(struct mipi_dsi_device *dsi) override
	{
		if (fail_attach)
			return fail_attach;
		attached.push_back({dsi->name, dsi->lanes, (int)dsi->format, dsi->mode_flags});
		return 0;
	}

	int detach(struct mipi_dsi_device *dsi) override
	{
		if (on_detach)
			on_detach();
		for (auto it = attached.begin(); it != attached.end(); ++it) {
			if (it->name == dsi->name) {
				attached.erase(it);
				break;
			}
		}
		return 0;
	}

	void pre_enable() override { started = true; }
	void post_disable() override { started = false; }

private:
	int index_;
	Tcon *tcon_;
	std::vector<Msg> *log_;
};
