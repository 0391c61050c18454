// SPDX-License-Identifier: GPL-2.0-only
// SPI buses of the board and the devices on them.
//
// The fake models controllers with mode bits, word sizes and speed limits,
// devices from DT children (`spi-max-frequency`, mode flags) with the initial
// setup, the spi bus probe (DT IRQ), `spi_setup()` rules (unsupported mode
// bits, word size 0 to 8, speed clamped), messages as
// `spi_transfer_one_message()` runs them (select at the start, bufferless
// transfers only wait their delay, `cs_change` inside a message and on its
// last transfer, a failed transfer ends the select), the bus lock as a mutex
// that other devices' messages wait for, `spi_write_then_read` as one
// message, per-bus transcripts and refused messages, selects left active and
// bus locks left held as leftovers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hostsim/of.hpp"

struct device;
struct spi_device;

namespace hostsim {

// A device on an SPI bus, behind one chip select.
class SpiTarget {
public:
	virtual ~SpiTarget() = default;
	// Its chip select going active (true) or inactive.
	virtual void select(bool active) { (void)active; }
	// One transfer with the clock running: tx is null when nothing is sent
	// (zeros), rx null when nothing is kept. A negative return fails it.
	virtual int transfer(const uint8_t *tx, uint8_t *rx, unsigned int len) = 0;
};

// What happened on a bus, in order, with the virtual time.
struct SpiEvent {
	enum Kind { SELECT, DESELECT, DATA, DELAY } kind = DATA;
	uint64_t t_ns = 0;
	unsigned int cs = 0;
	std::vector<uint8_t> tx;	// DATA: the bytes sent (zeros for rx only)
	uint32_t speed_hz = 0;		// DATA
	unsigned int bits = 0;		// DATA: bits per word
	uint64_t delay_ns = 0;		// DELAY
};

struct SpiBusOptions {
	uint32_t max_speed_hz = 50000000;	// 0: no limit of its own
	uint32_t min_speed_hz = 0;
	uint32_t mode_bits = 0xf;		// CPHA, CPOL, CS_HIGH, LSB_FIRST
	uint32_t bits_per_word_mask = 0;	// 0: any word size
	uint16_t num_cs = 4;
};

class SpiBus {
public:
	SpiBus() = default;
	SpiBus(Node node, int nr) : node_(node), nr_(nr) {}
	Node node() const { return node_; }
	int nr() const { return nr_; }
	// A DT child "name@cs" with reg = cs.
	Node device(const std::string &name, unsigned int cs) const;
	void attach(unsigned int cs, SpiTarget *target) const;
	// The nth message from now (1: the next) is refused with err before it
	// starts, as a controller that is not running refuses it.
	void fail_message(unsigned int nth, int err) const;
	const std::vector<SpiEvent> &transcript() const;
	void clear_transcript() const;
	bool selected(unsigned int cs) const;
	// Selects that went active while another select was active.
	unsigned int double_selects() const;
	bool locked() const;
	std::string device_name(unsigned int cs) const;
	struct spi_device *sdev(unsigned int cs) const;

private:
	Node node_;
	int nr_ = -1;
};

SpiBus spi_bus(const std::string &node_name, SpiBusOptions opt = {});
// The next SPI driver registration fails with err.
void spi_fail_register(int err);

}  // namespace hostsim
