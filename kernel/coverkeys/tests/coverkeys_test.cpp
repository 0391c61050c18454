// SPDX-License-Identifier: GPL-2.0-only
// coverkeys on a simulated tablet: the iCE40 bridge on SPI bus 0 (CRESET_B,
// CDONE and the logic reset on SoC GPIOs, its own supply), the STM32
// keyboard behind it on an I2C bus with its interrupt on a GPIO line, and
// the MUIC on a second I2C bus.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cover_models.hpp"
#include "hostsim/test.hpp"

extern "C" {
#include "linux/errno.h"
#include "linux/firmware.h"
#include "linux/input.h"
#include "linux/interrupt.h"
#include "linux/irq.h"
#include "linux/pm_wakeup.h"
#include "linux/spi/spi.h"
#include "linux/workqueue.h"
#include "pogo_fpga_test.h"
}

namespace {

// Name of the pin controller whose GPIO chip carries every line the board uses: the bridge's
// CRESET_B, CDONE and logic reset, and the keyboard's interrupt.
const char *const TLMM = "f100000.pinctrl";
// Firmware path the bridge requests when its node has no firmware-name; the module must also list
// it as its firmware.
const char *const FW = "samsung/vorlan/pogo_fpga.fw";
// Name the input device is found by, so events can be read only after an attach has registered it.
const char *const KBD_NAME = "Samsung Book Cover Keyboard";
// Line numbers on the TLMM chip. Stm32Keyboard drives KBD_INT low while it has events, and answers
// I2C only while BRIDGE_RESET reads 0.
constexpr unsigned int CRESET = 10, CDONE = 11, BRIDGE_RESET = 12, KBD_INT = 20;
// I2C addresses of the keyboard on the bridge's bus and of the MUIC on its own bus.
constexpr uint16_t KBD_ADDR = 0x38, MUIC_ADDR = 0x25;

// Test bitstream: the same bytes are served as firmware and set as Ice40::image, so CDONE rises
// only when exactly these bytes arrive, followed by at least 13 zero bytes.
const std::vector<uint8_t> BITSTREAM = {0xff, 0x00, 0x00, 0xff, 0x7e, 0xaa, 0x99, 0x7e,
					0x51, 0x00, 0x01, 0x05, 0x92, 0x00, 0x20};

// Packs one linux,keymap cell: row in bits 31..24, column in bits 23..16, key code below. For
// example, key(1, 1, KEY_Q) is 0x01010000 | KEY_Q.
constexpr uint32_t key(uint32_t row, uint32_t col, uint32_t code)
{
	return row << 24 | col << 16 | code;
}

using Events = std::vector<hostsim::InputEvent>;

hostsim::InputEvent ev(unsigned int type, unsigned int code, int value)
{
	return {0, type, code, value};
}

// One key report in the order the driver emits it: the scan code, the key with its value (1 down,
// 0 up, 2 repeat), then a sync.
Events pressed(unsigned int scan, unsigned int code, int value)
{
	return {ev(EV_MSC, MSC_SCAN, scan), ev(EV_KEY, code, value), ev(EV_SYN, SYN_REPORT, 0)};
}

// Concatenates reports so a batch can be written as pressed(...) + pressed(...); the left operand
// is taken by value and extended.
Events operator+(Events a, const Events &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

class Cover : public hostsim::KernelTest {
public:
	void SetUp() override
	{
		KernelTest::SetUp();
		build();
	}

	// The board as the tablet's device tree describes it; tests change
	// nodes before load().
	void build(hostsim::SpiBusOptions spi_opt = {}, hostsim::GpioChipOptions chip_opt = {})
	{
		// A fresh 175-line chip on every build; chip_opt lets a test ask the chip to turn
		// wake-armed lines on during suspend.
		tlmm = hostsim::gpiochip(TLMM, 175, chip_opt);
		muic = Muic();
		// A rebuilt board gets a new input device whose event list starts empty, so the read
		// position must go back to zero with the journal.
		journal.clear();
		seen_ = 0;
		vcc = hostsim::regulator("fpga-vcc");
		vdd = hostsim::regulator("kbd-vdd");
		spi = hostsim::spi_bus("spi@880000", spi_opt);
		// CRESET_B carries flag 1, active low, so a logical 1 holds the FPGA in reset and the
		// physical line reads 1 once released. The default speed of 8 MHz is what the
		// configuration transcript checks.
		fpga = spi.device("fpga", 0)
			       .compatible("samsung,vorlan-pogo-fpga")
			       .prop_ref("creset-gpios", tlmm.node(), {CRESET, 1})
			       .prop_ref("cdone-gpios", tlmm.node(), {CDONE, 0})
			       .prop_ref("reset-gpios", tlmm.node(), {BRIDGE_RESET, 0})
			       .prop_ref("vcc-supply", vcc.node())
			       .prop_u32("spi-max-frequency", {8000000});
		muic_bus = hostsim::i2c_bus("i2c@a90000");
		muic_bus.attach(MUIC_ADDR, &muic);
		bus = hostsim::i2c_bus("i2c@a84000");
		// The level-low interrupt matches Stm32Keyboard, which holds KBD_INT at 0 for as long as
		// events, a count override or hold_irq are pending. The 8x16 matrix gives row_shift 4, so
		// scan code = row * 16 + column.
		kbd = bus.client("keyboard", KBD_ADDR)
			      .compatible("samsung,vorlan-pogo-kbd")
			      .interrupt(tlmm.node(), KBD_INT, IRQ_TYPE_LEVEL_LOW)
			      .prop_ref("samsung,pogo-fpga", fpga)
			      .prop_ref("vdd-supply", vdd.node())
			      .prop_u32("keypad,num-rows", {8})
			      .prop_u32("keypad,num-columns", {16})
			      .prop_u32("linux,keymap", {key(0, 0, KEY_ESC), key(1, 1, KEY_Q),
							 key(2, 3, KEY_A), key(7, 15, KEY_SPACE)})
			      .prop_ref("samsung,muic-i2c-bus", muic_bus.node());
		// The models are attached only after the nodes exist; both share the journal so the order
		// of bridge frames and keyboard commands can be checked.
		ice = std::make_unique<Ice40>(tlmm, CRESET, CDONE);
		ice->image = BITSTREAM;
		ice->journal = &journal;
		spi.attach(0, ice.get());
		kb = std::make_unique<Stm32Keyboard>(tlmm, KBD_INT, BRIDGE_RESET, vdd);
		kb->journal = &journal;
		bus.attach(KBD_ADDR, kb.get());
		// Registers the bitstream under FW; tests that need a bad or absent image replace or
		// remove it before load().
		hostsim::firmware_add(FW, BITSTREAM);
	}

	// Polling period 0 by default, so the MUIC is never read and attach happens only through the
	// connected attribute; detector tests pass a real period.
	int load(const hostsim::Params &params = {{"id_poll_ms", "0"}})
	{
		hostsim::populate();
		return hostsim::load_module("coverkeys", params);
	}

	struct device *fpga_dev() { return hostsim::find_device(spi.device_name(0)); }
	struct device *kbd_dev() { return hostsim::find_device(bus.device_name(KBD_ADDR)); }
	struct pogo_fpga *record() { return (struct pogo_fpga *)dev_get_drvdata(fpga_dev()); }
	int kbd_irq() { return tlmm.irq_of(KBD_INT); }

	// The EXPECT names the attribute, so a failed read is reported while the caller still gets the
	// empty string.
	std::string attr(const char *name)
	{
		std::string out;
		EXPECT_GE(hostsim::read_attr(kbd_dev(), name, &out), 0) << name;
		return out;
	}

	// Returns the write's result; a successful "1" or "0" returns 1, the byte count.
	int connect(const char *value) { return hostsim::write_attr(kbd_dev(), "connected", value); }

	// Binds the unbound `dev` with each allocation of its probe failing once.
	// A probe that still binds met a failure it may ignore (a device-tree
	// link) and is unbound again; either way nothing is left but what
	// `leftovers` rules out. Ends bound.
	void bind_sweep(struct device *dev, const char *driver,
			const std::function<void()> &leftovers)
	{
		// Allocation count before the sweep; after every failed or unbound probe the count must be
		// back to this.
		size_t base = hostsim::live_allocations();
		hostsim::sweep_allocations(
			[] {}, [&] { hostsim::bind(dev); },
			[&] {
				// A probe can still bind after an ignored failure, so it is unbound before the
				// count is compared.
				if (hostsim::driver_of(dev) == driver)
					hostsim::unbind(dev);
				EXPECT_EQ(hostsim::live_allocations(), base);
				leftovers();
			});
		// After the sweep the last bind, with no injected failure, must have bound the driver.
		EXPECT_EQ(hostsim::driver_of(dev), driver);
	}

	// Attached, the check after the attach done.
	void attach()
	{
		ASSERT_EQ(connect("1"), 1);
		// 1100 ms passes the check that follows an attach, which CheckAfterAttach places between
		// 990 and 1190 ms, so its version and mode commands fall before the clear.
		hostsim::advance_ms(1100);
		// Clearing here leaves the commands and journal holding only what the test itself causes.
		kb->commands.clear();
		journal.clear();
	}

	const hostsim::InputDevice *input() { return hostsim::input_device(KBD_NAME); }

	// Events reported since the last call.
	Events take_events()
	{
		Events out;
		// With no input device nothing is returned and seen_ stays, so reports made before
		// registration are never skipped.
		if (const hostsim::InputDevice *d = input()) {
			out.assign(d->events.begin() + seen_, d->events.end());
			seen_ = d->events.size();
		}
		return out;
	}

	// Counts 0-to-1 transitions in the line's history; last starts at -1, so the first recorded
	// level never counts. Each bridge logic-reset pulse ends in one rising edge.
	size_t rising_edges(unsigned int line)
	{
		size_t n = 0;
		int last = -1;
		for (auto [t, level] : tlmm.history(line)) {
			n += last == 0 && level == 1;
			last = level;
		}
		return n;
	}

	hostsim::GpioChip tlmm;
	hostsim::Regulator vcc, vdd;
	hostsim::SpiBus spi;
	hostsim::I2cBus bus, muic_bus;
	hostsim::Node fpga, kbd;
	Muic muic;
	std::unique_ptr<Ice40> ice;
	std::unique_ptr<Stm32Keyboard> kb;
	std::vector<std::string> journal;
	size_t seen_ = 0;
};

// ---- module ----------------------------------------------------------------

TEST_F(Cover, LoadBindsBridgeThenKeyboardAndCarriesItsMetadata)
{
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(hostsim::driver_of(fpga_dev()), "vorlan-pogo-fpga");
	EXPECT_EQ(hostsim::driver_of(kbd_dev()), "vorlan-pogo-kbd");
	// The module must advertise the default firmware path and no other.
	EXPECT_EQ(hostsim::module_info("coverkeys", "firmware"), std::vector<std::string>{FW});
	auto aliases = hostsim::module_aliases("coverkeys");
	// Both drivers must be matchable by bus name and by compatible, on SPI and on I2C.
	for (const char *a : {"spi:vorlan-pogo-fpga", "of:N*T*Csamsung,vorlan-pogo-fpga",
			      "i2c:vorlan-pogo-kbd", "of:N*T*Csamsung,vorlan-pogo-kbd"})
		EXPECT_NE(std::find(aliases.begin(), aliases.end(), a), aliases.end()) << a;
	// With a MUIC bus in the device tree, the fallback message about attaching through 'connected'
	// must not appear.
	EXPECT_EQ(hostsim::log_count("no samsung,muic-i2c-bus"), 0u);

	hostsim::unload_module("coverkeys");
	EXPECT_EQ(hostsim::driver_of(fpga_dev()), "");
	// Unloading unbinds the bridge, and the FPGA supply must end off.
	EXPECT_FALSE(vcc.enabled());
}

TEST_F(Cover, FailedRegistrationLeavesNoDriverBehind)
{
	struct Case {
		const char *what;
		std::function<void()> arm;
		int err;
	} cases[] = {
		{"spi", [] { hostsim::spi_fail_register(-EBUSY); }, -EBUSY},
		{"i2c", [] { hostsim::i2c_fail_register(-ENOMEM); }, -ENOMEM},
	};
	// Devices are populated once; each case arms a single failed driver registration for the next
	// load.
	hostsim::populate();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		c.arm();
		// The load must fail with the registration's own error, and neither driver may stay bound
		// nor the supply stay on.
		EXPECT_EQ(hostsim::load_module("coverkeys", {{"id_poll_ms", "0"}}), c.err);
		EXPECT_FALSE(hostsim::module_loaded("coverkeys"));
		EXPECT_EQ(hostsim::driver_of(fpga_dev()), "");
		EXPECT_EQ(hostsim::driver_of(kbd_dev()), "");
		EXPECT_FALSE(vcc.enabled());
	}
	// Nothing stayed registered: a later load binds both.
	EXPECT_EQ(hostsim::load_module("coverkeys", {{"id_poll_ms", "0"}}), 0);
	EXPECT_EQ(hostsim::driver_of(kbd_dev()), "vorlan-pogo-kbd");
}

// ---- bridge ----------------------------------------------------------------

TEST_F(Cover, BridgeConfiguresThroughSlaveSpi)
{
	ASSERT_EQ(load(), 0);
	EXPECT_TRUE(ice->configured);
	EXPECT_EQ(ice->configurations, 1u);
	EXPECT_EQ(ice->ignored_bitstreams, 0u);
	EXPECT_NE(record(), nullptr);
	EXPECT_EQ(hostsim::log_count("configured from samsung/vorlan/pogo_fpga.fw"), 1u);

	// CRESET_B released only once the select is active, then 1200 us, then
	// the whole image with 13 zero bytes in one transfer.
	const auto &t = spi.transcript();
	// Expected opening of the transcript: select, 1 us, 1.2 ms, one data transfer, deselect.
	std::vector<hostsim::SpiEvent> cfg(t.begin(), t.end());
	ASSERT_GE(cfg.size(), 5u);
	EXPECT_EQ(cfg[0].kind, hostsim::SpiEvent::SELECT);
	EXPECT_EQ(cfg[1].kind, hostsim::SpiEvent::DELAY);
	EXPECT_EQ(cfg[1].delay_ns, 1000u);
	EXPECT_EQ(cfg[2].kind, hostsim::SpiEvent::DELAY);
	EXPECT_EQ(cfg[2].delay_ns, 1200000u);
	EXPECT_EQ(cfg[3].kind, hostsim::SpiEvent::DATA);
	std::vector<uint8_t> expect = BITSTREAM;
	expect.resize(BITSTREAM.size() + 13, 0);
	// The image and its 13 trailing zero bytes, the 104 clocks Ice40::complete() requires, go out
	// as a single transfer at the node's 8 MHz.
	EXPECT_EQ(cfg[3].tx, expect);
	EXPECT_EQ(cfg[3].speed_hz, 8000000u);
	EXPECT_EQ(cfg[4].kind, hostsim::SpiEvent::DESELECT);
	auto creset = tlmm.history(CRESET);
	ASSERT_FALSE(creset.empty());
	EXPECT_EQ(creset.back().second, 1);	// released (active low)
	EXPECT_GT(creset.back().first, cfg[0].t_ns);
	// CRESET_B is released at least 1 ms after the select went active and before the data, as
	// Ice40 requires for it to take the bitstream.
	EXPECT_GE(creset.back().first - cfg[0].t_ns, 1000000u);
	EXPECT_LT(creset.back().first, cfg[3].t_ns);

	// The three init frames in order, as single messages.
	std::vector<std::vector<uint8_t>> init = {{0x00, 0x00, 0xff, 0xff, 0x80},
						  {0x08, 0x00, 0xff, 0xff, 0x80},
						  {0x10, 0x00, 0xff, 0xff, 0x80}};
	// Only transfers made while configured are recorded as frames, so these are the first three
	// frames after configuration.
	EXPECT_EQ(ice->frames, init);
	EXPECT_FALSE(spi.selected(0));
	EXPECT_FALSE(spi.locked());
	EXPECT_TRUE(vcc.enabled());
	EXPECT_EQ(tlmm.level(CRESET), 1);
	// After probe CRESET_B stays released and the bridge's logic reset stays asserted until a
	// keyboard attach.
	EXPECT_EQ(tlmm.level(BRIDGE_RESET), 1);	// logic held in reset
}

TEST_F(Cover, BridgeProbeFailures)
{
	struct Case {
		const char *what;
		std::function<void(Cover &)> arm;
		const char *message;
		// -1 skips the check, for the case with no CRESET_B line at all.
		int creset;	// level of CRESET_B afterwards (0: held in reset)
	} cases[] = {
		{"no CRESET_B", [](Cover &c) { c.fpga.prop("creset-gpios", ""); },
		 "no CRESET_B GPIO", -1},
		{"supply fault", [](Cover &c) { c.vcc.fail_enable(-EIO); },
		 "error -EIO: cannot enable the FPGA supply", 0},
		{"no bitstream", [](Cover &) { hostsim::firmware_remove(FW); },
		 "error -ENOENT: cannot load samsung/vorlan/pogo_fpga.fw", 0},
		{"empty bitstream", [](Cover &) { hostsim::firmware_add(FW, {}); },
		 "error -EINVAL: cannot load samsung/vorlan/pogo_fpga.fw", 0},
		{"message 1", [](Cover &c) { c.spi.fail_message(1, -ESHUTDOWN); },
		 "error -ESHUTDOWN: bitstream transfer failed", 1},
		{"CDONE stuck", [](Cover &c) { c.ice->stuck_cdone = true; c.ice->refresh_cdone(); },
		 "error -EIO: bitstream transfer failed", 1},
		{"message 2", [](Cover &c) { c.spi.fail_message(2, -ESHUTDOWN); },
		 "error -ESHUTDOWN: bitstream transfer failed", 1},
		{"bitstream", [](Cover &c) { c.ice->fail_data = -ETIMEDOUT; },
		 "error -ETIMEDOUT: bitstream transfer failed", 1},
		{"init frame 2", [](Cover &c) { c.spi.fail_message(5, -EIO); },
		 "error -EIO: init sequence failed", 1},
		{"wrong image", [](Cover &c) { c.ice->image = {0x01, 0x02}; },
		 "error -EIO: CDONE low after configuration", 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// Each case starts from a fresh simulator and board, so an armed failure cannot leak into
		// the next case.
		hostsim::reset();
		build();
		c.arm(*this);
		// A failed bridge probe still lets the module load; the bridge is left unbound with its
		// supply off and the bus unlocked.
		ASSERT_EQ(load(), 0);
		EXPECT_EQ(hostsim::driver_of(fpga_dev()), "");
		EXPECT_EQ(hostsim::log_count(c.message), 1u);
		EXPECT_EQ(hostsim::log_count("configured from"), 0u);
		EXPECT_FALSE(vcc.enabled());
		EXPECT_FALSE(spi.locked());
		EXPECT_FALSE(spi.selected(0));
		// Where the supply was never enabled CRESET_B stays held at 0; failures after
		// configuration started leave it released at 1.
		if (c.creset >= 0) {
			EXPECT_EQ(tlmm.level(CRESET), c.creset);
		}
		// The keyboard waits for a configured bridge.
		EXPECT_TRUE(hostsim::probe_deferred(kbd_dev()));
	}
	// The stuck CDONE says so itself, and stops before message 2.
	hostsim::reset();
	// The stuck-CDONE case once more, to check its own message and that no data went out at all.
	build();
	ice->stuck_cdone = true;
	ice->refresh_cdone();
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(hostsim::log_count("CDONE still high after CRESET_B"), 1u);
	for (const auto &e : spi.transcript()) {
		EXPECT_NE(e.kind, hostsim::SpiEvent::DATA);
	}
}

// A configuration that fails with the select active ends it before the bus
// lock goes, so the next device on the controller is never addressed with
// two selects active.
TEST_F(Cover, FailedConfigurationReleasesTheSelect)
{
	struct Case {
		const char *what;
		std::function<void(Cover &)> arm;
	} cases[] = {
		{"CDONE stuck", [](Cover &c) { c.ice->stuck_cdone = true; c.ice->refresh_cdone(); }},
		{"message 2", [](Cover &c) { c.spi.fail_message(2, -ESHUTDOWN); }},
		{"message 1", [](Cover &c) { c.spi.fail_message(1, -ESHUTDOWN); }},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		hostsim::reset();
		build();
		c.arm(*this);
		ASSERT_EQ(load(), 0);
		const auto &t = spi.transcript();
		ASSERT_FALSE(t.empty());
		// Whatever step failed, the last SPI event must be a deselect, so chip select 0 is never
		// left active.
		EXPECT_EQ(t.back().kind, hostsim::SpiEvent::DESELECT);
		EXPECT_FALSE(spi.selected(0));
		// The bus model counts any moment two chip selects were active at once; it must stay zero.
		EXPECT_EQ(spi.double_selects(), 0u);
	}
}

// A second SPI target that accepts every transfer, used only to compete for the bus.
struct Flash : hostsim::SpiTarget {
	int transfer(const uint8_t *, uint8_t *, unsigned int) override { return 0; }
};

// Set just before the work is queued, because the work function reads it.
struct spi_device *flash_dev;

void flash_write(struct work_struct *)
{
	uint8_t v = 0x05;
	EXPECT_EQ(spi_write(flash_dev, &v, 1), 0);
}

// The configuration holds the bus: another device's message that comes
// meanwhile goes out only after the bitstream, never between its selects.
TEST_F(Cover, OtherDevicesWaitForTheConfiguration)
{
	Flash flash;
	spi.device("flash", 1).compatible("test,spi-flash");
	spi.attach(1, &flash);
	// Static because the work may run after the lambda that queued it has returned.
	static struct work_struct w;
	INIT_WORK(&w, flash_write);
	bool queued = false;
	// Queues the competing write at the bridge's first select, which falls during configuration,
	// and only once.
	ice->on_select = [&] {
		if (!queued) {
			flash_dev = spi.sdev(1);
			queue_work(system_percpu_wq, &w);
			queued = true;
		}
	};
	ASSERT_EQ(load(), 0);
	ASSERT_TRUE(queued);
	const auto &t = spi.transcript();
	// Index of the first event of this kind on this chip select at or after from, or t.size() when
	// there is none.
	auto at = [&](unsigned int cs, hostsim::SpiEvent::Kind kind, size_t from = 0) {
		for (size_t i = from; i < t.size(); i++)
			if (t[i].cs == cs && t[i].kind == kind)
				return i;
		return t.size();
	};
	size_t bitstream = at(0, hostsim::SpiEvent::DATA);
	size_t released = at(0, hostsim::SpiEvent::DESELECT, bitstream);
	size_t other = at(1, hostsim::SpiEvent::SELECT);
	// First bridge transfer after configuration ends, the first init frame; the flash write must
	// land between the deselect and it.
	size_t first_frame = at(0, hostsim::SpiEvent::DATA, released);
	ASSERT_LT(other, t.size());
	EXPECT_GT(other, released);
	EXPECT_LT(other, first_frame);
	EXPECT_EQ(spi.double_selects(), 0u);
	EXPECT_TRUE(ice->configured);
}

TEST_F(Cover, FirmwareNameFromTheDeviceTree)
{
	// A firmware-name property replaces FW, and only that name is requested.
	fpga.prop("firmware-name", "samsung/vorlan/cover-b.fw");
	hostsim::firmware_add("samsung/vorlan/cover-b.fw", BITSTREAM);
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(hostsim::firmware_requests(),
		  std::vector<std::string>{"samsung/vorlan/cover-b.fw"});
	EXPECT_EQ(hostsim::log_count("configured from samsung/vorlan/cover-b.fw"), 1u);

	hostsim::reset();
	build();
	fpga.prop("firmware-name", "samsung/vorlan/missing.fw");
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(hostsim::log_count("cannot load samsung/vorlan/missing.fw"), 1u);
	// The firmware loader's own message for an absent file must appear as well as the driver's.
	EXPECT_EQ(hostsim::log_count("Direct firmware load for samsung/vorlan/missing.fw failed with error -2"), 1u);
}

TEST_F(Cover, SpiSettingsAreNormalised)
{
	struct Case {
		std::optional<uint32_t> dt_hz;
		uint32_t ctlr_max;
		uint32_t want_hz;
	} cases[] = {
		{std::nullopt, 0, 12000000},   {std::nullopt, 50000000, 12000000},
		{8000000, 50000000, 8000000},  {12000000, 50000000, 12000000},
		{50000000, 0, 12000000},       {8000000, 5000000, 5000000},
	};
	for (const auto &c : cases) {
		// The trace shows the device-tree frequency, 0 when it is absent.
		SCOPED_TRACE(c.dt_hz.value_or(0));
		hostsim::reset();
		hostsim::SpiBusOptions opt;
		opt.max_speed_hz = c.ctlr_max;
		build(opt);
		// Mode properties from the device tree are overridden: the test expects SPI mode 0 with
		// 8-bit words whatever is set.
		fpga.prop("spi-cpha").prop("spi-cpol").prop("spi-cs-high").prop("spi-lsb-first");
		if (c.dt_hz)
			fpga.prop_u32("spi-max-frequency", {*c.dt_hz});
		else
			fpga.prop("spi-max-frequency", "");
		ASSERT_EQ(load(), 0);
		struct spi_device *sdev = spi.sdev(0);
		ASSERT_NE(sdev, nullptr);
		// Expected speed: the device-tree value capped at 12 MHz, 12 MHz when absent, then capped
		// by a nonzero controller limit; for example, 50 MHz with no controller limit gives 12 MHz
		// and 8 MHz on a 5 MHz controller gives 5 MHz.
		EXPECT_EQ(sdev->max_speed_hz, c.want_hz);
		EXPECT_EQ(sdev->mode, (u32)SPI_MODE_0);
		EXPECT_EQ(sdev->bits_per_word, 8);
		for (const auto &e : spi.transcript())
			if (e.kind == hostsim::SpiEvent::DATA) {
				EXPECT_EQ(e.speed_hz, c.want_hz);
			}
	}
}

TEST_F(Cover, ZeroByteBitstreamSendsOnlyTheTrailingClocks)
{
	ASSERT_EQ(load(), 0);
	spi.clear_transcript();
	// The zeroed firmware struct has size 0; data points at a real byte so the loader never sees a
	// null pointer.
	static const u8 nothing[1] = {};
	struct firmware empty = {};
	empty.data = nothing;
	ice->image = {};
	// With an empty image Ice40 needs only the 13 zero bytes to raise CDONE, so the load succeeds.
	EXPECT_EQ(pogo_fpga_test_load(record(), &empty), 0);
	std::vector<std::vector<uint8_t>> data;
	for (const auto &e : spi.transcript())
		if (e.kind == hostsim::SpiEvent::DATA)
			data.push_back(e.tx);
	EXPECT_EQ(data, std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(13, 0)});
	EXPECT_FALSE(spi.selected(0));
}

TEST_F(Cover, BridgeSleepFramesAndRebind)
{
	ASSERT_EQ(load(), 0);
	ice->frames.clear();
	ASSERT_EQ(hostsim::suspend(), 0);
	// The logic reset stays asserted across suspend, as after probe.
	EXPECT_EQ(tlmm.level(BRIDGE_RESET), 1);
	hostsim::resume();
	// Suspend and resume frames differ only in the last byte, the one Ice40 journals as bridge
	// suspend or resume.
	std::vector<std::vector<uint8_t>> want = {{0x38, 0x00, 0xff, 0xff, 0x00},
						  {0x38, 0x00, 0xff, 0xff, 0x01}};
	EXPECT_EQ(ice->frames, want);

	// A failed frame is a warning only.
	spi.fail_message(1, -EIO);
	ASSERT_EQ(hostsim::suspend(), 0);
	spi.fail_message(1, -EIO);
	hostsim::resume();
	EXPECT_EQ(hostsim::log_count("suspend command failed: -5"), 1u);
	EXPECT_EQ(hostsim::log_count("resume command failed: -5"), 1u);
	EXPECT_EQ(tlmm.level(BRIDGE_RESET), 1);

	// Unbind and bind again: supply on again, configured from the start.
	hostsim::unbind(fpga_dev());
	EXPECT_FALSE(vcc.enabled());
	EXPECT_EQ(hostsim::driver_of(kbd_dev()), "");
	hostsim::bind(fpga_dev());
	hostsim::run();
	EXPECT_EQ(hostsim::driver_of(fpga_dev()), "vorlan-pogo-fpga");
	EXPECT_TRUE(vcc.enabled());
	// The second bind configures the FPGA again, a second CDONE rise.
	EXPECT_EQ(ice->configurations, 2u);
}

TEST_F(Cover, BridgeProbeSurvivesEveryAllocationFailure)
{
	ASSERT_EQ(load(), 0);
	hostsim::unbind(fpga_dev());
	// Every sweep step must leave the supply off and the SPI bus unlocked.
	bind_sweep(fpga_dev(), "vorlan-pogo-fpga", [&] {
		EXPECT_FALSE(vcc.enabled());
		EXPECT_FALSE(spi.locked());
	});
}

// ---- keyboard protocol -----------------------------------------------------

TEST_F(Cover, KeyEventsThroughTheKeymap)
{
	struct Case {
		const char *what;
		std::vector<uint8_t> bytes;
		Events want;
	} cases[] = {
		{"press", {0x23}, pressed(17, KEY_Q, 1)},
		{"press and release in one batch", {0x23, 0x22},
		 pressed(17, KEY_Q, 1) + pressed(17, KEY_Q, 0)},
		{"last row and column", {Stm32Keyboard::event(7, 15, true)}, pressed(127, KEY_SPACE, 1)},
		{"unmapped key: scan code only",
		 {Stm32Keyboard::event(3, 3, true)},
		 {ev(EV_MSC, MSC_SCAN, 51), ev(EV_SYN, SYN_REPORT, 0)}},
		{"two keys", {Stm32Keyboard::event(0, 0, true), Stm32Keyboard::event(2, 3, true)},
		 pressed(0, KEY_ESC, 1) + pressed(35, KEY_A, 1)},
	};
	ASSERT_EQ(load(), 0);
	attach();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		kb->events.insert(kb->events.end(), c.bytes.begin(), c.bytes.end());
		kb->update_irq();
		hostsim::run();
		EXPECT_EQ(take_events(), c.want);
		// Each batch is one event-count command then one event read.
		EXPECT_EQ(kb->commands, (std::vector<uint8_t>{0x03, 0x04}));
		kb->commands.clear();
		// Leave no key down for the next row.
		kb->count_override = 0xff;
		kb->update_irq();
		hostsim::run();
		take_events();
		kb->commands.clear();
	}
}

// Rows 2 and columns 1 are outside the 2x1 matrix and are dropped; only (1, 0) reports, as scan
// code 1.
TEST_F(Cover, OutOfRangeEventsAreSkipped)
{
	// 2 rows of 1 column: row_shift 0, scan index = row.
	kbd.prop_u32("keypad,num-rows", {2})
		.prop_u32("keypad,num-columns", {1})
		.prop_u32("linux,keymap", {key(0, 0, KEY_ESC), key(1, 0, KEY_Q)});
	ASSERT_EQ(load(), 0);
	attach();
	kb->push({Stm32Keyboard::event(2, 0, true), Stm32Keyboard::event(1, 1, true),
		  Stm32Keyboard::event(1, 0, true)});
	hostsim::run();
	EXPECT_EQ(take_events(), pressed(1, KEY_Q, 1));
}

TEST_F(Cover, EventCountsWithoutEvents)
{
	struct Case {
		int count;
		bool releases;
	} cases[] = {{0, false}, {0xff, true}, {101, false}};
	// Cases: count 0 and 101 (over the 100-event limit) report nothing; 0xff releases held keys.
	// Each is followed by a version read to see that the keyboard still answers.
	ASSERT_EQ(load(), 0);
	attach();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.count);
		// Presses Q (0x23: row 1, column 1, down) so the release case has a key to let go.
		kb->push({0x23});
		hostsim::run();
		take_events();
		kb->commands.clear();
		kb->count_override = c.count;
		kb->update_irq();
		hostsim::run();
		// Only the version read follows the count.
		EXPECT_EQ(kb->commands, (std::vector<uint8_t>{0x03, 0x00}));
		// Release of the Q pressed above, scan code 17 = 1 * 16 + 1.
		Events want = c.releases ? Events{ev(EV_MSC, MSC_SCAN, 17), ev(EV_KEY, KEY_Q, 0),
						  ev(EV_SYN, SYN_REPORT, 0)}
					 : Events{};
		EXPECT_EQ(take_events(), want);
		// Whatever is still down goes up before the next row.
		kb->push({0x22});
		hostsim::run();
		take_events();
		kb->commands.clear();
	}
}

// Every failed try releases held keys, pulses the bridge's logic reset and
// waits 10 ms; a read is retried without writing its command again. A
// service that gives up leaves the line low, so the next one follows.
TEST_F(Cover, FailedTransfersAreRetriedAfterABridgeReset)
{
	struct Case {
		const char *what;
		int nack_writes, nack_reads, short_reads;
		std::vector<uint8_t> commands;
		// Expected logic-reset pulses, one per failed try. Three failed tries end the service; the
		// key stays queued with the line low, so a second service runs. Commands lists only writes
		// that were acknowledged.
		size_t pulses;
	} cases[] = {
		{"write fails once", 1, 0, 0, {0x03, 0x04}, 1},
		{"read fails once", 0, 1, 0, {0x03, 0x04}, 1},
		{"short read twice", 0, 0, 2, {0x03, 0x04}, 2},
		{"three short reads", 0, 0, 3, {0x03, 0x03, 0x04}, 3},
		{"three write NACKs", 3, 0, 0, {0x03, 0x04}, 3},
	};
	ASSERT_EQ(load(), 0);
	attach();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// Edge counts are cumulative, so the difference gives this case's pulses.
		size_t before = rising_edges(BRIDGE_RESET);
		uint64_t t0 = hostsim::now_ns();
		kb->nack_writes = c.nack_writes;
		kb->nack_reads = c.nack_reads;
		kb->short_reads = c.short_reads;
		kb->push({0x23});
		hostsim::run();
		EXPECT_EQ(kb->commands, c.commands);
		EXPECT_EQ(rising_edges(BRIDGE_RESET) - before, c.pulses);
		// Each failed try waits, and the test expects at least 11 ms per pulse.
		EXPECT_GE(hostsim::now_ns() - t0, c.pulses * 11000000u);
		EXPECT_EQ(take_events(), pressed(17, KEY_Q, 1));
		kb->push({0x22});
		hostsim::run();
		take_events();
		kb->commands.clear();
	}
}

TEST_F(Cover, TenFailedServicesTurnTheInterruptOff)
{
	ASSERT_EQ(load(), 0);
	attach();
	// Nine failed services (three tries each), then a success: the count
	// starts again.
	kb->nack_writes = 9 * 3;
	// Nine services fail with three NACKs each; the tenth succeeds and clears the failure count.
	kb->push({0x23});
	hostsim::run();
	EXPECT_EQ(hostsim::log_count("keyboard not answering"), 0u);
	EXPECT_EQ(hostsim::irq_info(kbd_irq()).depth, 0);
	take_events();

	// Another nine failures after the reset count stay under the limit of ten.
	kb->nack_writes = 9 * 3;
	kb->push({0x22});
	hostsim::run();
	EXPECT_EQ(hostsim::log_count("keyboard not answering"), 0u);

	// Ten in a row: said once, and the line goes off.
	kb->nack_writes = 1000;
	// With every write NACKed, ten services fail in a row: the message appears once and the line
	// is disabled.
	kb->push({0x23});
	hostsim::run();
	EXPECT_EQ(hostsim::log_count(
			  "keyboard not answering, interrupt off until it is attached again"),
		  1u);
	EXPECT_EQ(hostsim::irq_info(kbd_irq()).depth, 1);
	// A line turned off after failures does not detach the keyboard.
	EXPECT_EQ(attr("connected"), "1\n");

	// It stays off across system sleep; a new attach turns it on.
	ASSERT_EQ(hostsim::suspend(), 0);
	hostsim::resume();
	// Resume must not turn the line back on.
	EXPECT_EQ(hostsim::irq_info(kbd_irq()).depth, 1);
	kb->nack_writes = 0;
	ASSERT_EQ(connect("0"), 1);
	ASSERT_EQ(connect("1"), 1);
	// Detach then attach re-enables the line, and the queued key is drained.
	EXPECT_EQ(hostsim::irq_info(kbd_irq()).depth, 0);
	EXPECT_TRUE(kb->events.empty());
}

TEST_F(Cover, VersionRecordIsLoggedWhenItChanges)
{
	ASSERT_EQ(load(), 0);
	ASSERT_EQ(connect("1"), 1);
	// The version is empty until the check after the attach has read it.
	EXPECT_EQ(attr("fw_version"), "\n");
	hostsim::advance_ms(1100);
	// The record {2, 5, 3, 1} is hw rev, model, minor, major, printed major first: firmware 1.3,
	// model 5, hw rev 2.
	EXPECT_EQ(hostsim::log_count("keyboard firmware 1.3, model 5, hw rev 2"), 1u);
	EXPECT_EQ(attr("fw_version"), "1.3 model 5 hw 2\n");
	kb->count_override = 0;
	kb->update_irq();
	hostsim::run();
	// A count of 0 triggers another version read; the record is unchanged, so nothing new is
	// logged.
	EXPECT_EQ(hostsim::log_count("keyboard firmware"), 1u);
	// Major byte set to 2, so the next version read differs and is logged as 2.3.
	kb->version[3] = 2;
	kb->count_override = 0;
	kb->update_irq();
	hostsim::run();
	EXPECT_EQ(hostsim::log_count("keyboard firmware 2.3, model 5, hw rev 2"), 1u);
	ASSERT_EQ(connect("0"), 1);
	// Detaching clears the stored version.
	EXPECT_EQ(attr("fw_version"), "\n");
}

// ---- keyboard probe and attach ---------------------------------------------

TEST_F(Cover, KeyboardProbeFailures)
{
	struct Case {
		const char *what;
		std::function<void(Cover &)> arm;
		// For deferred cases message is matched against the deferral reason instead of the log.
		const char *message;	// nullptr: none of the driver's own
		bool deferred;
	} cases[] = {
		{"no interrupt", [](Cover &c) { c.kbd.prop("interrupts-extended", ""); },
		 "error -EINVAL: no interrupt", false},
		{"no bridge phandle", [](Cover &c) { c.kbd.prop("samsung,pogo-fpga", ""); },
		 "error -ENODEV: no samsung,pogo-fpga", false},
		{"bridge not configured", [](Cover &c) { c.ice->image = {0x01}; },
		 "bridge FPGA not bound yet", true},
		{"9 rows", [](Cover &c) { c.kbd.prop_u32("keypad,num-rows", {9}); },
		 "error -EINVAL: matrix 9x16 too big", false},
		{"17 columns", [](Cover &c) { c.kbd.prop_u32("keypad,num-columns", {17}); },
		 "error -EINVAL: matrix 8x17 too big", false},
		{"no rows", [](Cover &c) { c.kbd.prop("keypad,num-rows", ""); },
		 "number of keypad rows/columns not specified", false},
		{"no MUIC bus", [](Cover &c) { c.kbd.prop_ref("samsung,muic-i2c-bus", c.fpga); },
		 "MUIC bus not there yet", true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		hostsim::reset();
		build();
		c.arm(*this);
		ASSERT_EQ(load(), 0);
		// Every case leaves the keyboard unbound and its interrupt never requested.
		EXPECT_EQ(hostsim::driver_of(kbd_dev()), "");
		EXPECT_EQ(hostsim::probe_deferred(kbd_dev()), c.deferred);
		if (c.deferred) {
			EXPECT_NE(hostsim::deferred_reason(kbd_dev()).find(c.message), std::string::npos)
				<< hostsim::deferred_reason(kbd_dev());
		} else {
			EXPECT_EQ(hostsim::log_count(c.message), 1u);
		}
		EXPECT_FALSE(hostsim::irq_info(kbd_irq()).requested);
	}
}

// Handler for the competing requester; it never runs, since nothing is queued on the line.
irqreturn_t other_thread(int irq, void *data)
{
	(void)irq;
	(void)data;
	return IRQ_HANDLED;
}

// A line someone else holds fails the probe with the IRQ core's own line,
// and only that one.
TEST_F(Cover, KeyboardInterruptTakenIsLoggedOnce)
{
	ASSERT_EQ(load(), 0);
	hostsim::unbind(kbd_dev());
	// Takes the keyboard's line as a oneshot threaded interrupt so the keyboard's own request
	// finds it busy.
	ASSERT_EQ(request_threaded_irq(kbd_irq(), nullptr, other_thread, IRQF_ONESHOT, "other",
				       nullptr),
		  0);
	// Bind returns 0 even though the probe failed; driver_of shows that nothing bound.
	EXPECT_EQ(hostsim::bind(kbd_dev()), 0);
	EXPECT_EQ(hostsim::driver_of(kbd_dev()), "");
	EXPECT_EQ(hostsim::log_count("error -EBUSY: request_irq("), 1u);
	// Only one EBUSY line in the whole log: the IRQ core's message, not a second one from the
	// driver.
	EXPECT_EQ(hostsim::log_count("error -EBUSY"), 1u);
	free_irq(kbd_irq(), nullptr);
}

TEST_F(Cover, KeyboardWaitsForTheBridge)
{
	// The bridge's node has no device yet.
	fpga.status("disabled");
	// With the bridge's node disabled the keyboard defers because no bridge device exists yet.
	ASSERT_EQ(load(), 0);
	EXPECT_TRUE(hostsim::probe_deferred(kbd_dev()));
	EXPECT_NE(hostsim::deferred_reason(kbd_dev()).find("bridge FPGA not there yet"),
		  std::string::npos);
	// Enabling the node and populating again binds the bridge; run() lets the deferred keyboard
	// probe retry.
	fpga.status("okay");
	hostsim::populate();
	hostsim::run();
	EXPECT_EQ(hostsim::driver_of(fpga_dev()), "vorlan-pogo-fpga");
	EXPECT_EQ(hostsim::driver_of(kbd_dev()), "vorlan-pogo-kbd");
}

// The bridge goes away just as the probing keyboard links itself to it:
// the keyboard must not keep the bridge's record, it waits for the bridge.
TEST_F(Cover, BridgeUnboundAsTheKeyboardLinksToIt)
{
	ASSERT_EQ(load(), 0);
	hostsim::unbind(kbd_dev());
	struct device *bridge = fpga_dev();
	// The hook unbinds the bridge just before the keyboard adds its device link to it.
	hostsim::before_link_add(kbd_dev(), bridge, [bridge] { hostsim::unbind(bridge); });
	hostsim::bind(kbd_dev());
	EXPECT_EQ(hostsim::driver_of(bridge), "");
	EXPECT_EQ(hostsim::driver_of(kbd_dev()), "");
	// The keyboard defers with the same reason as for a bridge that never bound.
	EXPECT_NE(hostsim::deferred_reason(kbd_dev()).find("bridge FPGA not bound yet"),
		  std::string::npos);
	// Rebinding the bridge lets the deferred keyboard bind, and attach then works with the new
	// bridge record.
	hostsim::bind(bridge);
	EXPECT_EQ(hostsim::driver_of(kbd_dev()), "vorlan-pogo-kbd");
	ASSERT_EQ(connect("1"), 1);
}

TEST_F(Cover, LargestMatrixGetsAFullKeymap)
{
	// Only two keymap entries, the first and last of 8x16; the keymap still spans all 128 scan
	// codes, so (7, 15) maps to scan 127.
	kbd.prop_u32("linux,keymap", {key(0, 0, KEY_ESC), key(7, 15, KEY_SPACE)});
	kbd.prop("samsung,muic-i2c-bus", "");
	ASSERT_EQ(load(), 0);
	// Without a MUIC bus the probe goes on and says attach is by the connected attribute only.
	EXPECT_EQ(hostsim::log_count("no samsung,muic-i2c-bus: attach through 'connected'"), 1u);
	attach();
	kb->push({Stm32Keyboard::event(7, 15, true)});
	hostsim::run();
	EXPECT_EQ(take_events(), pressed(127, KEY_SPACE, 1));
}

TEST_F(Cover, AttachRegistersTheKeyboard)
{
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(attr("connected"), "0\n");
	// Before any attach the interrupt is disabled once.
	EXPECT_EQ(hostsim::irq_info(kbd_irq()).depth, 1);
	ASSERT_EQ(connect("1"), 1);
	EXPECT_EQ(attr("connected"), "1\n");
	const hostsim::InputDevice *d = input();
	ASSERT_NE(d, nullptr);
	EXPECT_TRUE(d->registered);
	EXPECT_EQ(d->phys, "pogo/input0");
	EXPECT_EQ(d->parent, bus.device_name(KBD_ADDR));
	EXPECT_EQ(d->bustype, (unsigned)BUS_I2C);
	EXPECT_EQ(d->vendor, 0x04e8u);
	EXPECT_EQ(d->product, 0xa035u);
	EXPECT_EQ(d->version, 0u);
	EXPECT_TRUE(d->autorepeat);
	EXPECT_EQ(d->keybits, (std::vector<unsigned int>{KEY_ESC, KEY_Q, KEY_A, KEY_SPACE}));
	EXPECT_EQ(d->mscbits, std::vector<unsigned int>{MSC_SCAN});
	EXPECT_TRUE(vdd.enabled());
	EXPECT_EQ(hostsim::irq_info(kbd_irq()).depth, 0);
	EXPECT_EQ(hostsim::log_count("keyboard attached"), 1u);
	// Attach releases the bridge's logic reset, which the keyboard model needs before it answers.
	EXPECT_EQ(tlmm.level(BRIDGE_RESET), 0);

	// A second request changes nothing.
	ASSERT_EQ(connect("1"), 1);
	// A second attach registers no second input device and logs nothing.
	EXPECT_EQ(hostsim::input_devices().size(), 1u);
	EXPECT_EQ(hostsim::log_count("keyboard attached"), 1u);

	// Held keys repeat through the input core, and go up on detach.
	kb->push({0x23});
	// 300 ms is enough for the input core's autorepeat to produce at least one repeat of the held
	// key.
	hostsim::advance_ms(300);
	Events got = take_events();
	ASSERT_GE(got.size(), 4u);
	// After the press, its scan code and the sync, the fourth event is the first repeat, value 2.
	EXPECT_EQ(got[3], ev(EV_KEY, KEY_Q, 2));
	ASSERT_EQ(connect("0"), 1);
	// Detach releases the held key before the input device goes away.
	EXPECT_EQ(take_events(), pressed(17, KEY_Q, 0));
	EXPECT_FALSE(d->registered);
	EXPECT_FALSE(vdd.enabled());
	EXPECT_EQ(hostsim::irq_info(kbd_irq()).depth, 1);
	EXPECT_EQ(hostsim::log_count("keyboard detached"), 1u);
	EXPECT_EQ(attr("connected"), "0\n");
}

TEST_F(Cover, KeyboardSurvivesEveryAllocationFailure)
{
	ASSERT_EQ(load(), 0);
	hostsim::unbind(kbd_dev());
	bind_sweep(kbd_dev(), "vorlan-pogo-kbd",
		   [&] { EXPECT_FALSE(hostsim::irq_info(kbd_irq()).requested); });
	ASSERT_EQ(hostsim::driver_of(kbd_dev()), "vorlan-pogo-kbd");

	// A failed attach leaves nothing behind and tells the writer.
	int ret = 0;
	// Sweeps allocation failures through an attach request instead of a probe.
	hostsim::sweep_allocations(
		[] {}, [&] { ret = connect("1"); },
		[&] {
			// An attach that succeeded despite the failure is undone so the next step starts
			// detached.
			if (ret == 1) {
				ASSERT_EQ(connect("0"), 1);
				return;
			}
			// A failed attach reports -EIO or -ENOMEM to the writer and leaves the keyboard
			// detached, its supply off and its line disabled.
			EXPECT_TRUE(ret == -EIO || ret == -ENOMEM) << ret;
			EXPECT_EQ(attr("connected"), "0\n");
			EXPECT_FALSE(vdd.enabled());
			EXPECT_EQ(hostsim::irq_info(kbd_irq()).depth, 1);
		});
	EXPECT_EQ(ret, 1);
}

TEST_F(Cover, FailedAttachIsReportedToTheWriter)
{
	struct Case {
		const char *what;
		std::function<void(Cover &)> arm;
		int ret;
		const char *message;
	} cases[] = {
		{"supply", [](Cover &c) { c.vdd.fail_enable(-EIO); }, -EIO,
		 "cannot enable the keyboard supply: -5"},
		{"keymap", [](Cover &c) { c.kbd.prop_u32("linux,keymap", {key(8, 0, KEY_Q)}); }, -EIO,
		 "bad linux,keymap: -22"},
		{"not a boolean", [](Cover &) {}, -EINVAL, nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		hostsim::reset();
		build();
		c.arm(*this);
		ASSERT_EQ(load(), 0);
		// The case without a message writes a value that is not a boolean, which returns -EINVAL.
		EXPECT_EQ(connect(c.message ? "1" : "maybe"), c.ret);
		EXPECT_EQ(attr("connected"), "0\n");
		EXPECT_FALSE(vdd.enabled());
		if (const hostsim::InputDevice *d = input()) {
			EXPECT_FALSE(d->registered);
		}
		if (c.message) {
			EXPECT_EQ(hostsim::log_count(c.message), 1u);
		}
	}
}

TEST_F(Cover, CheckAfterAttach)
{
	struct Case {
		const char *what;
		std::function<void(Cover &)> arm;
		std::vector<uint8_t> commands;
		const char *message;
	} cases[] = {
		{"normal", [](Cover &) {}, {0x00, 0x07}, nullptr},
		{"DFU", [](Cover &c) { c.kb->mode = 2; }, {0x00, 0x07, 0x18},
		 "keyboard in DFU mode, back to its boot bank"},
		{"no answer", [](Cover &c) { c.kb->dead = true; }, {}, "keyboard does not answer"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		hostsim::reset();
		build();
		c.arm(*this);
		ASSERT_EQ(load(), 0);
		ASSERT_EQ(connect("1"), 1);
		// The check has not run 990 ms after the attach, and has run by 1190 ms.
		hostsim::advance_ms(990);
		EXPECT_TRUE(kb->commands.empty());
		hostsim::advance_ms(200);
		// Normal: version then mode. Mode 2 adds command 0x18; a dead keyboard accepts no command.
		EXPECT_EQ(kb->commands, c.commands);
		if (c.message) {
			EXPECT_EQ(hostsim::log_count(c.message), 1u);
		}
	}
}

TEST_F(Cover, DetachCancelsTheCheckAndAttachWithCdoneLowSkipsIt)
{
	ASSERT_EQ(load(), 0);
	ASSERT_EQ(connect("1"), 1);
	// Detaching halfway through the delay must cancel the pending check.
	hostsim::advance_ms(500);
	ASSERT_EQ(connect("0"), 1);
	hostsim::advance_ms(2000);
	EXPECT_TRUE(kb->commands.empty());

	size_t pulses = rising_edges(BRIDGE_RESET);
	// CDONE low at attach: the attach still succeeds and logs it, but no reset pulse and no check
	// follow.
	ice->configured = false;
	ice->refresh_cdone();
	ASSERT_EQ(connect("1"), 1);
	EXPECT_EQ(hostsim::log_count("bridge FPGA not configured (CDONE low)"), 1u);
	EXPECT_EQ(hostsim::log_count("keyboard attached"), 2u);
	EXPECT_EQ(hostsim::irq_info(kbd_irq()).depth, 0);
	EXPECT_EQ(rising_edges(BRIDGE_RESET), pulses);
	hostsim::advance_ms(2000);
	EXPECT_TRUE(kb->commands.empty());
}

TEST_F(Cover, RemoveOfAnAttachedKeyboardAndBridgeUnbind)
{
	ASSERT_EQ(load(), 0);
	attach();
	kb->push({0x23});
	hostsim::run();
	take_events();
	// Unbinding the bridge takes the keyboard first: its keys go up.
	hostsim::unbind(fpga_dev());
	// The release of Q shows the keyboard was detached before the bridge went away.
	EXPECT_EQ(take_events(), pressed(17, KEY_Q, 0));
	EXPECT_EQ(hostsim::driver_of(kbd_dev()), "");
	EXPECT_EQ(hostsim::log_count("keyboard detached"), 1u);
	EXPECT_FALSE(vdd.enabled());
	EXPECT_FALSE(vcc.enabled());
	EXPECT_FALSE(hostsim::irq_info(kbd_irq()).requested);
}

// ---- system sleep ----------------------------------------------------------

TEST_F(Cover, KeyboardSleepsInsideTheBridgesSleep)
{
	ASSERT_EQ(load(), 0);
	attach();
	ASSERT_EQ(hostsim::suspend(), 0);
	// A key while asleep: no transfer until the bridge is back.
	kb->push({0x23});
	// The line goes low during sleep, yet no I2C transfer happens before resume.
	hostsim::run();
	EXPECT_TRUE(kb->commands.empty());
	hostsim::resume();
	// The bridge resumes first, then the keyboard sends its command.
	ASSERT_GE(journal.size(), 3u);
	EXPECT_EQ(journal[0], "bridge suspend");
	EXPECT_EQ(journal[1], "bridge resume");
	EXPECT_EQ(journal[2], "keyboard command");
	EXPECT_EQ(take_events(), pressed(17, KEY_Q, 1));
	EXPECT_EQ(hostsim::irq_info(kbd_irq()).depth, 0);
}

// The wake source is armed only for a line that is on: the interrupt chip
// turns a wake-armed but disabled line on for the sleep, and a dead
// keyboard holding it low would then abort every suspend.
TEST_F(Cover, WakeIsArmedOnlyForALiveLine)
{
	struct Case {
		const char *what;
		bool attach, may_wake, dead;
		// Wake must be armed for the sleep only when attached, allowed to wake and with a live
		// line.
		int wake_depth;
	} cases[] = {
		{"detached", false, true, false, 0},
		{"attached, no wakeup", true, false, false, 0},
		{"attached", true, true, false, 1},
		{"interrupt off after failures", true, true, true, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		hostsim::reset();
		hostsim::GpioChipOptions opt;
		// Makes the chip turn wake-armed but disabled lines on for the sleep, which is what makes
		// arming a dead line harmful.
		opt.enable_wakeup_on_suspend = true;
		build({}, opt);
		ASSERT_EQ(load(), 0);
		if (c.attach)
			attach();
		if (c.may_wake) {
			ASSERT_EQ(device_wakeup_enable(kbd_dev()), 0);
		}
		if (c.dead) {
			// Its line stays low with nobody answering.
			kb->nack_writes = 1000;
			// Every NACK makes services fail until the line is turned off, with the line still
			// held low.
			kb->push({0x23});
			hostsim::run();
			ASSERT_EQ(hostsim::irq_info(kbd_irq()).depth, 1);
		}
		ASSERT_EQ(hostsim::suspend(), 0);
		// No wakeup is recorded in any case, and wake arming is undone on resume.
		EXPECT_EQ(hostsim::irq_info(kbd_irq()).wake_depth, c.wake_depth);
		EXPECT_TRUE(hostsim::wakeups().empty());
		hostsim::resume();
		EXPECT_EQ(hostsim::irq_info(kbd_irq()).wake_depth, 0);
	}
}

// ---- attach detection ------------------------------------------------------

TEST_F(Cover, DetectorNeedsTwoEqualReadings)
{
	struct Case {
		const char *what;
		// One reading per poll: the first is taken at load, each later one after 210 ms with a 200
		// ms period.
		std::vector<int> readings;	// register values; negative: read error
		bool attached;
		const char *id_adc;
	} cases[] = {
		{"cover", {0x11, 0x11}, true, "0x11\n"},
		{"upper bits ignored", {0x31, 0xf1}, true, "0x11\n"},
		{"single reading", {0x11}, false, "0x11\n"},
		{"interrupted pair", {0x11, 0x1f, 0x11}, false, "0x11\n"},
		{"failed read keeps the pair", {0x11, -EIO, 0x11}, true, "0x11\n"},
		{"failed read shows", {0x11, 0x11, -EIO}, true, "-5\n"},
		{"no cover", {0x1f, 0x1f}, false, "0x1f\n"},
		{"low code", {0x05, 0x05}, false, "0x05\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		hostsim::reset();
		build();
		muic.fail = c.readings[0] < 0 ? c.readings[0] : 0;
		// A failing first reading leaves a code of 0 behind it.
		muic.id_adc = (uint8_t)std::max(c.readings[0], 0);
		ASSERT_EQ(load({{"id_poll_ms", "200"}}), 0);
		for (size_t i = 1; i < c.readings.size(); i++) {
			muic.fail = c.readings[i] < 0 ? c.readings[i] : 0;
			if (c.readings[i] >= 0)
				muic.id_adc = (uint8_t)c.readings[i];
			hostsim::advance_ms(210);
		}
		// Exactly one MUIC read per reading: one at load, one per advance.
		EXPECT_EQ(muic.reads, c.readings.size());
		EXPECT_EQ(attr("connected"), c.attached ? "1\n" : "0\n");
		// The attribute shows the code masked to its low five bits (0xf1 reads 0x11), or the last
		// read's error; attach needs two equal codes in a row, and a failed read neither counts
		// nor breaks the pair.
		EXPECT_EQ(attr("id_adc"), c.id_adc);
	}
}

TEST_F(Cover, DetectorAndConnectedFile)
{
	// 0x11 is the cover's code; two equal readings, at load and after one poll, attach it.
	muic.id_adc = 0x11;
	ASSERT_EQ(load({{"id_poll_ms", "200"}}), 0);
	hostsim::advance_ms(210);
	EXPECT_EQ(attr("connected"), "1\n");
	// A detach by hand stands while the code stays.
	ASSERT_EQ(connect("0"), 1);
	// A manual detach stands while the code stays 0x11; no second attach is logged.
	hostsim::advance_ms(1000);
	EXPECT_EQ(attr("connected"), "0\n");
	EXPECT_EQ(hostsim::log_count("keyboard attached"), 1u);
	// The cover goes and comes back: attached again.
	muic.id_adc = 0x1f;
	// Two polls of 0x1f, then two of 0x11, give a new pair, and the cover is attached again.
	hostsim::advance_ms(420);
	muic.id_adc = 0x11;
	hostsim::advance_ms(420);
	EXPECT_EQ(attr("connected"), "1\n");
	// A code of 0x00 read twice detaches.
	muic.id_adc = 0x00;
	hostsim::advance_ms(420);
	EXPECT_EQ(attr("connected"), "0\n");
}

TEST_F(Cover, PollPeriod)
{
	struct Case {
		const char *param;
		// Expected period; a parameter of 50 is expected to poll every 100 ms.
		uint64_t period_ms;	// 0: never read
	} cases[] = {{"0", 0}, {"50", 100}, {"1000", 1000}, {"500", 500}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.param);
		hostsim::reset();
		build();
		ASSERT_EQ(load({{"id_poll_ms", c.param}}), 0);
		unsigned int first = muic.reads;
		hostsim::advance_ms(4000);
		if (c.period_ms == 0) {
			EXPECT_EQ(muic.reads, 0u);
			// With polling off nothing has been read, and the attribute shows -61.
			EXPECT_EQ(attr("id_adc"), "-61\n");
		} else {
			EXPECT_EQ(first, 1u);
			// The wheel may make each period a little longer.
			EXPECT_LE(muic.reads - first, 4000 / c.period_ms);
			// The count may fall short by up to a tenth of the nominal reads in 4000 ms, but never
			// exceeds it.
			EXPECT_GE(muic.reads - first, 4000 / c.period_ms * 9 / 10);
		}
	}
}

TEST_F(Cover, PollingStopsAtZeroForGood)
{
	ASSERT_EQ(load({{"id_poll_ms", "100"}}), 0);
	hostsim::advance_ms(500);
	// Writing the parameter returns its byte count.
	ASSERT_EQ(hostsim::write_param("coverkeys", "id_poll_ms", "0"), 1);
	hostsim::advance_ms(200);
	unsigned int reads = muic.reads;
	ASSERT_EQ(hostsim::write_param("coverkeys", "id_poll_ms", "500"), 3);
	hostsim::advance_ms(3000);
	// Once set to 0, polling does not restart even when a nonzero period is written afterwards.
	EXPECT_EQ(muic.reads, reads);
}

}  // namespace
