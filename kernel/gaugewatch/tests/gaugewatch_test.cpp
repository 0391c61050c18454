// SPDX-License-Identifier: GPL-2.0-only
// gaugewatch on a simulated board: an SM5705 fuel gauge and charger on one
// I2C bus, the charger's nINT on line 45 of the SoC's GPIO/pin controller.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hostsim/test.hpp"
#include "sm5705.hpp"

extern "C" {
#include "linux/device/faux.h"
#include "linux/errno.h"
#include "linux/interrupt.h"
#include "linux/irq.h"
#include "linux/pinctrl/pinconf-generic.h"
#include "linux/power_supply.h"
}

namespace {

const char *const TLMM = "f100000.pinctrl";
constexpr unsigned int NINT = 45;
constexpr uint16_t FG_ADDR = 0x71;
constexpr uint16_t CHG_ADDR = 0x49;
constexpr uint32_t DESIGN_UAH = 7040000;

const char *const BAT = "gaugewatch";
const char *const CHG = "sm5705-charger";
// The 30 s poll: the timer wheel at HZ 250 fires it up to 2.048 s late.
constexpr uint64_t POLL_LATEST_MS = 32100;

class Gaugewatch : public hostsim::KernelTest {
protected:
	void SetUp() override
	{
		KernelTest::SetUp();
		build();
	}

	// The board: both nodes, design capacity on the gauge, no charger
	// interrupt in the DT unless a test adds one.
	void build()
	{
		tlmm = hostsim::gpiochip(TLMM, 175);
		bus = hostsim::i2c_bus("i2c@ac0000");
		// Only the gauge node carries the design capacity;
		// WithoutDesignCapacityChargeAndEnergyReadZero replaces it with an empty property of the
		// same name.
		fg = bus.client("fuel-gauge", FG_ADDR)
			     .compatible("siliconmitus,sm5705-fuel-gauge")
			     .prop_u32("charge-full-design-microamp-hours", {DESIGN_UAH});
		chg = bus.client("charger", CHG_ADDR).compatible("siliconmitus,sm5705-charger");
		// Attaching a model makes its address answer; SilentChipFailsTheProbe detaches one again
		// so that nothing answers there.
		bus.attach(FG_ADDR, &gauge);
		bus.attach(CHG_ADDR, &charger);
		// Wiring sets the line level from nint_low() at once; with no event pending the line
		// starts high.
		charger.wire(tlmm, NINT);
		// Default gauge words: 0x3200 is a state of charge of 50 % (whole percent in the high
		// byte), 0x1e66 reads as 3799000 µV, 0x0a00 as +1250000 µA and 0x19f0 as 259 tenths of a
		// degree, as the Conversions table checks.
		gauge.words = {{0x05, 0x3200}, {0x07, 0x1e66}, {0x08, 0x0a00}, {0x09, 0x19f0}};
		// Bit 0 of the charger status is set, so the charger reads as online unless a test changes
		// it.
		charger.regs[Sm5705Charger::STATUS] = 0x01;
	}

	// Populates the described devices, then loads the module, passing chg_int_line only when a
	// value is given. With nullopt the parameter stays unset, which reads back as "(null)". The
	// result is the module load's, which stays 0 even when a device fails to bind.
	int load(std::optional<std::string> line = std::nullopt)
	{
		hostsim::populate();
		hostsim::Params params;
		if (line)
			params.push_back({"chg_int_line", *line});
		return hostsim::load_module("gaugewatch", params);
	}

	// Looks the device up by the name the bus gives the address, so it is found whether or not a
	// driver bound.
	struct device *fg_dev() { return hostsim::find_device(bus.device_name(FG_ADDR)); }
	struct device *chg_dev() { return hostsim::find_device(bus.device_name(CHG_ADDR)); }

	hostsim::PsyRead bat(int prop) { return hostsim::psy_get(BAT, prop); }

	// Steps the clock a tick at a time until `psy` has made `n` uevents;
	// returns the time in ms.
	uint64_t until_uevent(const char *psy, size_t n)
	{
		// Each step is 4 ms, one tick at HZ 250. The 20000 steps cap the wait at 80 s, so a
		// missing uevent fails the check below instead of hanging.
		for (int i = 0; i < 20000 && uevents(psy) < n; i++)
			hostsim::advance_ms(4);
		EXPECT_EQ(uevents(psy), n);
		// Returns the absolute time in ms since the clock started; callers subtract an earlier
		// value to get an interval.
		return hostsim::now_ns() / 1000000;
	}

	// Interrupt number mapped for nINT on the SoC chip, or -1 when nothing mapped it, as
	// NoInterruptAnywhereTouchesNothing expects.
	int irq() { return tlmm.irq_of(NINT); }

	size_t uevents(const char *psy) { return hostsim::psy_uevents(psy).size(); }

	hostsim::GpioChip tlmm;
	hostsim::I2cBus bus;
	hostsim::Node fg, chg;
	Sm5705Gauge gauge;
	Sm5705Charger charger;
};

// ---- probe -----------------------------------------------------------------

TEST_F(Gaugewatch, BindsBothNodesAndRegistersTheirSupplies)
{
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(hostsim::driver_of(fg_dev()), "gaugewatch");
	EXPECT_EQ(hostsim::driver_of(chg_dev()), "gaugewatch");
	EXPECT_TRUE(hostsim::psy_registered(BAT));
	EXPECT_TRUE(hostsim::psy_registered(CHG));
	// Neither supply is a wakeup source; the chip was only read.
	EXPECT_FALSE(hostsim::psy_wakeup_source(BAT));
	EXPECT_FALSE(hostsim::psy_wakeup_source(CHG));
	// gauge.writes counts attempts, so zero shows the driver never tried to write the gauge;
	// without interrupt setup the charger gets no writes either.
	EXPECT_EQ(gauge.writes, 0);
	EXPECT_TRUE(charger.writes.empty());
	EXPECT_EQ(hostsim::log_count("error"), 0u);
}

TEST_F(Gaugewatch, SilentChipFailsTheProbe)
{
	struct Case {
		uint16_t addr;
		const char *supply;
	};
	// Each chip is made silent in turn. The other one still binds, and the error must name -ENXIO
	// exactly once.
	for (Case c : {Case{FG_ADDR, BAT}, Case{CHG_ADDR, CHG}}) {
		SCOPED_TRACE(c.supply);
		// Starting over for each case keeps the logs and devices of the previous case from
		// counting.
		hostsim::reset();
		build();
		bus.detach(c.addr);
		ASSERT_EQ(load(), 0);
		struct device *dev = hostsim::find_device(bus.device_name(c.addr));
		EXPECT_EQ(hostsim::driver_of(dev), "");
		EXPECT_FALSE(hostsim::psy_registered(c.supply));
		EXPECT_EQ(hostsim::log_count("error -ENXIO: no response\n"), 1u);
		// -ENXIO is a rejected match to the driver core: no second line.
		EXPECT_EQ(hostsim::log_count("failed with error"), 0u);
		// Nothing the failed probe allocated with devres stays attached to the device.
		EXPECT_EQ(hostsim::devres_count(dev), 0u);
	}
}

// Every allocation of a load in turn fails: nothing may leak or crash, and an
// out-of-memory probe stays silent.
TEST_F(Gaugewatch, AllocationFailuresLeaveNothingBehind)
{
	// The first lambda rebuilds a fresh board before each run. The second loads with the interrupt
	// taken from the parameter, then runs 30 s so that the poll work also executes while an
	// allocation fails.
	hostsim::sweep_allocations(
		[&] {
			hostsim::reset();
			build();
			hostsim::populate();
		},
		[&] {
			hostsim::load_module("gaugewatch",
					     {{"chg_int_line", std::string(TLMM) + ":45"}});
			hostsim::advance_ms(30000);
		},
		[] {});
}

// A client made by name through sysfs has no DT node and so no match data.
TEST_F(Gaugewatch, ClientWithoutNodeIsRefused)
{
	ASSERT_EQ(load(), 0);
	// Address 0x4a has neither a model nor a DT node. The match is by name only, so the driver
	// refuses it without a probe-failure line.
	struct device *dev = bus.new_device(CHG, 0x4a);
	ASSERT_NE(dev, nullptr);
	EXPECT_EQ(hostsim::driver_of(dev), "");
	EXPECT_EQ(hostsim::log_count("failed with error"), 0u);
}

// ---- battery properties ----------------------------------------------------

struct Conversion {
	int prop;
	uint8_t reg;
	uint16_t word;
	int value;
};

class Conversions : public Gaugewatch, public ::testing::WithParamInterface<Conversion> {};

TEST_P(Conversions, ReadsTheRegisterAndConverts)
{
	const Conversion &c = GetParam();
	// Only the register under test is overridden; the other registers keep build()'s words.
	gauge.words[c.reg] = c.word;
	ASSERT_EQ(load(), 0);
	hostsim::PsyRead r = bat(c.prop);
	EXPECT_EQ(r.ret, 0);
	EXPECT_EQ(r.val, c.value);
}

// Worked values: capacity 0x6380 is 99.5 % and reads 99, while 0xff00 is clamped to 100. Current
// 0x0a00 is 2560/2048 A = 1250000 µA, bit 15 set negates it, and 0x8000 is minus zero. Temperature
// 0x9980 is −(25 + 128/256) °C, which is −255 tenths. Charge 0x0001 is 1/256 % of 7040000 µAh,
// which is 275. Energy is 3520000 µAh × 3.85 V = 13552000.
INSTANTIATE_TEST_SUITE_P(
	Gaugewatch, Conversions,
	::testing::Values(
		Conversion{POWER_SUPPLY_PROP_CAPACITY, 0x05, 0x6380, 99},
		Conversion{POWER_SUPPLY_PROP_CAPACITY, 0x05, 0x6400, 100},
		Conversion{POWER_SUPPLY_PROP_CAPACITY, 0x05, 0xff00, 100},
		Conversion{POWER_SUPPLY_PROP_VOLTAGE_NOW, 0x07, 0x1e66, 3799000},
		Conversion{POWER_SUPPLY_PROP_VOLTAGE_NOW, 0x07, 0xffff, 7999000},
		Conversion{POWER_SUPPLY_PROP_CURRENT_NOW, 0x08, 0x0a00, 1250000},
		Conversion{POWER_SUPPLY_PROP_CURRENT_NOW, 0x08, 0x8a00, -1250000},
		Conversion{POWER_SUPPLY_PROP_CURRENT_NOW, 0x08, 0x8000, 0},
		Conversion{POWER_SUPPLY_PROP_CURRENT_NOW, 0x08, 0x6000, 0},
		Conversion{POWER_SUPPLY_PROP_TEMP, 0x09, 0x9980, -255},
		Conversion{POWER_SUPPLY_PROP_TEMP, 0x09, 0x19f0, 259},
		Conversion{POWER_SUPPLY_PROP_TEMP, 0x09, 0x8000, 0},
		Conversion{POWER_SUPPLY_PROP_TEMP, 0x09, 0x190f, 250},
		Conversion{POWER_SUPPLY_PROP_CHARGE_NOW, 0x05, 0x3200, 3520000},
		Conversion{POWER_SUPPLY_PROP_CHARGE_NOW, 0x05, 0x6400, 7040000},
		Conversion{POWER_SUPPLY_PROP_CHARGE_NOW, 0x05, 0xffff, 7040000},
		Conversion{POWER_SUPPLY_PROP_CHARGE_NOW, 0x05, 0x0001, 275},
		Conversion{POWER_SUPPLY_PROP_ENERGY_NOW, 0x05, 0x3200, 13552000}),
	[](const auto &info) {
		// Names each instance by property and word, both in decimal, so a failure points at its
		// row.
		return "prop" + std::to_string(info.param.prop) + "_word" +
		       std::to_string(info.param.word);
	});

TEST_F(Gaugewatch, FixedAndDesignProperties)
{
	ASSERT_EQ(load(), 0);
	// Fixed values come next to the design-derived ones; the energy value is 7040000 µAh × 3.85 V
	// = 27104000.
	const std::pair<int, int> expected[] = {
		{POWER_SUPPLY_PROP_PRESENT, 1},
		{POWER_SUPPLY_PROP_TECHNOLOGY, POWER_SUPPLY_TECHNOLOGY_LION},
		{POWER_SUPPLY_PROP_CHARGE_FULL_DESIGN, 7040000},
		{POWER_SUPPLY_PROP_CHARGE_FULL, 7040000},
		{POWER_SUPPLY_PROP_ENERGY_FULL_DESIGN, 27104000},
		{POWER_SUPPLY_PROP_ENERGY_FULL, 27104000},
	};
	// Cleared after load so the final check shows that none of these properties reads a register.
	gauge.reads.clear();
	for (auto [prop, value] : expected) {
		SCOPED_TRACE(prop);
		// Each property is read twice, once for the return code and once for the value; both reads
		// must answer from the same fixed data.
		EXPECT_EQ(bat(prop).ret, 0);
		EXPECT_EQ(bat(prop).val, value);
	}
	EXPECT_TRUE(gauge.reads.empty());
}

TEST_F(Gaugewatch, PowerIsVoltageTimesCurrentMagnitude)
{
	gauge.words[0x08] = 0x8a00;	// -1250 mA
	ASSERT_EQ(load(), 0);
	gauge.reads.clear();
	// The product is 3799000 µV × 1250000 µA / 10^6 = 4748750 µW, using the magnitude of the
	// negative current.
	EXPECT_EQ(bat(POWER_SUPPLY_PROP_POWER_NOW).val, 4748750);
	// Voltage is read first, then current.
	EXPECT_EQ(gauge.reads, (std::vector<uint8_t>{0x07, 0x08}));
}

TEST_F(Gaugewatch, WithoutDesignCapacityChargeAndEnergyReadZero)
{
	fg.prop("charge-full-design-microamp-hours");	// present but empty
	ASSERT_EQ(load(), 0);
	for (int prop : {POWER_SUPPLY_PROP_CHARGE_FULL_DESIGN, POWER_SUPPLY_PROP_CHARGE_FULL,
			 POWER_SUPPLY_PROP_CHARGE_NOW, POWER_SUPPLY_PROP_ENERGY_FULL_DESIGN,
			 POWER_SUPPLY_PROP_ENERGY_FULL, POWER_SUPPLY_PROP_ENERGY_NOW}) {
		SCOPED_TRACE(prop);
		EXPECT_EQ(bat(prop).ret, 0);
		EXPECT_EQ(bat(prop).val, 0);
	}
	// Capacity needs only the state-of-charge word, 0x3200 = 50 %, and not the missing design
	// value.
	EXPECT_EQ(bat(POWER_SUPPLY_PROP_CAPACITY).val, 50);
}

TEST_F(Gaugewatch, FailedReadsFailOnlyThePropertiesThatNeedThem)
{
	ASSERT_EQ(load(), 0);
	// From here on, only reads of the current register fail; the other registers keep answering.
	gauge.fail[0x08] = -EREMOTEIO;
	// A property that reads only this register returns the bus error unchanged. STATUS and
	// POWER_NOW, which combine reads, report -EIO instead.
	EXPECT_EQ(bat(POWER_SUPPLY_PROP_CURRENT_NOW).ret, -EREMOTEIO);
	EXPECT_EQ(bat(POWER_SUPPLY_PROP_STATUS).ret, -EIO);
	EXPECT_EQ(bat(POWER_SUPPLY_PROP_POWER_NOW).ret, -EIO);
	EXPECT_EQ(bat(POWER_SUPPLY_PROP_CAPACITY).ret, 0);
	EXPECT_EQ(bat(POWER_SUPPLY_PROP_CAPACITY).val, 50);
	// Both reads happen even when the first fails.
	gauge.fail = {{0x07, -EREMOTEIO}};
	gauge.reads.clear();
	EXPECT_EQ(bat(POWER_SUPPLY_PROP_POWER_NOW).ret, -EIO);
	EXPECT_EQ(gauge.reads, (std::vector<uint8_t>{0x07, 0x08}));
}

TEST_F(Gaugewatch, UnlistedPropertyIsRefusedWithoutAsking)
{
	ASSERT_EQ(load(), 0);
	gauge.reads.clear();
	// ONLINE is not on the battery's property list and CAPACITY is not on the charger's; both are
	// refused before any register access.
	EXPECT_EQ(bat(POWER_SUPPLY_PROP_ONLINE).ret, -EINVAL);
	EXPECT_EQ(hostsim::psy_get(CHG, POWER_SUPPLY_PROP_CAPACITY).ret, -EINVAL);
	EXPECT_TRUE(gauge.reads.empty());
}

// ---- STATUS ----------------------------------------------------------------

struct StatusCase {
	const char *what;
	uint16_t soc;
	uint16_t current;
	uint8_t chg_status;	// register 0x08 of the charger
	int status;
};

class Status : public Gaugewatch, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Status, FollowsChargerAndCurrent)
{
	const StatusCase &c = GetParam();
	gauge.words[0x05] = c.soc;
	gauge.words[0x08] = c.current;
	ASSERT_EQ(load(), 0);
	charger.regs[Sm5705Charger::STATUS] = c.chg_status;
	gauge.reads.clear();
	EXPECT_EQ(bat(POWER_SUPPLY_PROP_STATUS).ret, 0);
	// The state of charge first, then the current.
	EXPECT_EQ(gauge.reads, (std::vector<uint8_t>{0x05, 0x08}));
	EXPECT_EQ(bat(POWER_SUPPLY_PROP_STATUS).val, c.status);
}

// 0x6380 reads as 99, which is not above 99, so the current decides. 0x6500 is 101 % and gives
// FULL whatever the current. Current 0x003d is 61/2048 A ≈ 29.8 mA, which counts as termination,
// while 0x003e ≈ 30.3 mA is charging. Any draw while online is discharging, and a clear VBUS bit
// (0xfe, 0x00) is discharging even when full.
INSTANTIATE_TEST_SUITE_P(
	Gaugewatch, Status,
	::testing::Values(
		StatusCase{"charging at 99.5 %", 0x6380, 0x0a00, 0x01, POWER_SUPPLY_STATUS_CHARGING},
		StatusCase{"above 99 % whatever the current", 0x6500, 0x0a00, 0x01, POWER_SUPPLY_STATUS_FULL},
		StatusCase{"above 99 % while drained", 0x6500, 0x8a00, 0x01, POWER_SUPPLY_STATUS_FULL},
		StatusCase{"29 mA is termination", 0x1400, 0x003d, 0x01, POWER_SUPPLY_STATUS_FULL},
		StatusCase{"30 mA charges", 0x1400, 0x003e, 0x01, POWER_SUPPLY_STATUS_CHARGING},
		StatusCase{"zero current is termination", 0x1400, 0x8000, 0x01, POWER_SUPPLY_STATUS_FULL},
		StatusCase{"drained while online", 0x1400, 0x803e, 0x01, POWER_SUPPLY_STATUS_DISCHARGING},
		StatusCase{"drained 1 mA while online", 0x1400, 0x8003, 0x01, POWER_SUPPLY_STATUS_DISCHARGING},
		StatusCase{"offline", 0x1400, 0x0a00, 0xfe, POWER_SUPPLY_STATUS_DISCHARGING},
		StatusCase{"offline when full", 0x6500, 0x003d, 0x00, POWER_SUPPLY_STATUS_DISCHARGING}),
	[](const auto &info) {
		// Turns the description into a test name by replacing each non-alphanumeric character with
		// '_'.
		std::string s = info.param.what;
		for (char &ch : s)
			if (!isalnum((unsigned char)ch))
				ch = '_';
		return s;
	});

TEST_F(Gaugewatch, StatusWithoutChargerSupplyIsDischarging)
{
	bus.detach(CHG_ADDR);	// the charger never registers
	// 0x003d is termination current, so this would be FULL with an online charger; with no charger
	// supply the answer must be DISCHARGING.
	gauge.words[0x08] = 0x003d;
	ASSERT_EQ(load(), 0);
	EXPECT_FALSE(hostsim::psy_registered(CHG));
	EXPECT_EQ(bat(POWER_SUPPLY_PROP_STATUS).val, POWER_SUPPLY_STATUS_DISCHARGING);
}

TEST_F(Gaugewatch, StatusCountsAnUnreadableChargerAsOffline)
{
	gauge.words[0x08] = 0x003d;
	ASSERT_EQ(load(), 0);
	// Fails only the reads of the status register, so the charger's ONLINE read returns the bus
	// error itself.
	charger.fail_read[Sm5705Charger::STATUS] = -EREMOTEIO;
	EXPECT_EQ(hostsim::psy_get(CHG, POWER_SUPPLY_PROP_ONLINE).ret, -EREMOTEIO);
	// Clears the log so that only the battery read below can add to it.
	hostsim::clear_log();
	// The battery treats the unreadable charger as offline instead of failing STATUS.
	EXPECT_EQ(bat(POWER_SUPPLY_PROP_STATUS).val, POWER_SUPPLY_STATUS_DISCHARGING);
}

// ---- ONLINE ----------------------------------------------------------------

TEST_F(Gaugewatch, OnlineIsVbusBit)
{
	ASSERT_EQ(load(), 0);
	// Only bit 0 counts: 0xfe has every other bit set and is offline, while 0x01 and 0xff are
	// online.
	for (auto [reg, online] : {std::pair{0xfe, 0}, {0x01, 1}, {0xff, 1}, {0x00, 0}}) {
		charger.regs[Sm5705Charger::STATUS] = reg;
		hostsim::PsyRead r = hostsim::psy_get(CHG, POWER_SUPPLY_PROP_ONLINE);
		EXPECT_EQ(r.ret, 0);
		EXPECT_EQ(r.val, online) << "register 0x08 = " << reg;
	}
}

// ---- announcements ---------------------------------------------------------

TEST_F(Gaugewatch, AnnouncesBothSuppliesEvery30Seconds)
{
	ASSERT_EQ(load(), 0);
	// The class announces each new supply once, 10 ms after registering
	// it; the timer wheel may add a tick or two.
	hostsim::advance_ms(9);
	EXPECT_EQ(uevents(BAT), 0u);
	// After 20 ms in all, both supplies have made their first uevent.
	hostsim::advance_ms(11);
	EXPECT_EQ(uevents(BAT), 1u);
	EXPECT_EQ(uevents(CHG), 1u);
	// Then every 30 s, which the wheel at HZ 250 delays by up to 2.048 s.
	uint64_t last = 0;
	// Counts 2 to 4 are the periodic uevents. last starts at 0, the load time, so the first
	// interval is measured from the load.
	for (size_t n = 2; n <= 4; n++) {
		uint64_t at = until_uevent(BAT, n);
		EXPECT_GE(at - last, 30000u);
		EXPECT_LE(at - last, POLL_LATEST_MS);
		// The charger is announced in the same poll, so its count keeps pace with the battery's.
		EXPECT_EQ(uevents(CHG), n);
		last = at;
	}
	// The uevent carries the battery's readings.
	const auto &ev = hostsim::psy_uevents(BAT).back();
	EXPECT_EQ(ev.error, 0);
	EXPECT_EQ(ev.props.at(POWER_SUPPLY_PROP_CAPACITY), 50);
	EXPECT_EQ(ev.props.at(POWER_SUPPLY_PROP_VOLTAGE_NOW), 3799000);
	EXPECT_EQ(ev.props.at(POWER_SUPPLY_PROP_TYPE), POWER_SUPPLY_TYPE_BATTERY);
	// ONLINE is a charger property and is absent from the battery's uevent.
	EXPECT_EQ(ev.props.count(POWER_SUPPLY_PROP_ONLINE), 0u);
}

TEST_F(Gaugewatch, AnnouncementsWaitWhileFrozen)
{
	ASSERT_EQ(load(), 0);
	// The 20 ms let the registration uevent go out before the freeze.
	hostsim::advance_ms(20);
	hostsim::suspend();
	hostsim::advance_ms(90000);
	// 90 s spent frozen produce no poll uevent.
	EXPECT_EQ(uevents(BAT), 1u);
	hostsim::resume();
	// The expired work runs once at thaw and re-arms 30 s from then.
	EXPECT_EQ(uevents(BAT), 2u);
	uint64_t thawed = hostsim::now_ns() / 1000000;
	uint64_t at = until_uevent(BAT, 3);
	EXPECT_GE(at - thawed, 30000u);
	EXPECT_LE(at - thawed, POLL_LATEST_MS);
}

// ---- charger interrupt -----------------------------------------------------

TEST_F(Gaugewatch, NoInterruptAnywhereTouchesNothing)
{
	ASSERT_EQ(load(), 0);
	EXPECT_TRUE(charger.writes.empty());
	// Without an interrupt, the only charger access is one read of the status register.
	EXPECT_EQ(charger.reads, (std::vector<uint8_t>{0x08}));
	EXPECT_EQ(irq(), -1);
	// Having no interrupt anywhere is not reported: it is a valid configuration.
	EXPECT_EQ(hostsim::log_count("no VBUS interrupt"), 0u);
	// Without an interrupt the charger is not set up as a wakeup device.
	EXPECT_FALSE(hostsim::wakeup_enabled(chg_dev()));
}

TEST_F(Gaugewatch, InterruptFromTheDeviceTree)
{
	// The DT gives nINT on the SoC chip as active low.
	chg.interrupt(tlmm.node(), NINT, IRQ_TYPE_LEVEL_LOW);
	// The parameter is ignored when the DT gives an interrupt.
	ASSERT_EQ(load("no colon here"), 0);
	ASSERT_GT(irq(), 0);
	hostsim::IrqInfo info = hostsim::irq_info(irq());
	EXPECT_TRUE(info.requested);
	// Only IRQF_ONESHOT is requested, because the trigger type comes from the DT mapping; the
	// parameter path adds IRQF_TRIGGER_LOW itself.
	EXPECT_EQ(info.flags, (unsigned long)IRQF_ONESHOT);
	EXPECT_EQ(info.type, (unsigned int)IRQ_TYPE_LEVEL_LOW);
	EXPECT_EQ(info.name, CHG);
	// The parameter is never parsed here: no log line names it, no pin configuration changes and
	// the chip gets no extra reference.
	EXPECT_EQ(hostsim::log_count("chg_int_line"), 0u);
	EXPECT_TRUE(hostsim::pinconf(TLMM, "gpio45").empty());
	EXPECT_EQ(tlmm.extra_refs(), 0);
	EXPECT_TRUE(hostsim::wakeup_enabled(chg_dev()));
	EXPECT_EQ(hostsim::wake_irq(chg_dev()), irq());
}

TEST_F(Gaugewatch, SetupWritesMasksThenClearsStatus)
{
	chg.interrupt(tlmm.node(), NINT, IRQ_TYPE_LEVEL_LOW);
	charger.raise(1, 0x20);	// an old event: nINT is low at boot
	ASSERT_EQ(load(), 0);
	// Masks are written first: 0xfc leaves bits 0 and 1 of group 0 unmasked, and 0xff masks groups
	// 1 to 3 entirely.
	EXPECT_EQ(charger.writes, (std::vector<std::pair<uint8_t, uint8_t>>{
					  {0x04, 0xfc}, {0x05, 0xff}, {0x06, 0xff}, {0x07, 0xff}}));
	// The probe's status read comes first, then groups 0 to 3 in order. Reading clears them, so
	// the boot event is gone before the interrupt is requested.
	EXPECT_EQ(charger.reads, (std::vector<uint8_t>{0x08, 0x00, 0x01, 0x02, 0x03}));
	// With every status group cleared, the line is released high.
	EXPECT_EQ(tlmm.level(NINT), 1);
	// The handler never ran, so no interrupt fired during setup.
	EXPECT_EQ(hostsim::irq_info(irq()).handled + hostsim::irq_info(irq()).unhandled, 0u);
}

TEST_F(Gaugewatch, FailedMaskWriteStopsTheSetup)
{
	chg.interrupt(tlmm.node(), NINT, IRQ_TYPE_LEVEL_LOW);
	// The group 1 mask write fails.
	charger.fail_write[0x05] = -EREMOTEIO;
	ASSERT_EQ(load(), 0);
	// Setup stops at the first failure: later masks are not written, and the status groups are not
	// read or cleared.
	EXPECT_EQ(charger.writes, (std::vector<std::pair<uint8_t, uint8_t>>{{0x04, 0xfc}}));
	EXPECT_EQ(charger.reads, (std::vector<uint8_t>{0x08}));
	EXPECT_FALSE(hostsim::irq_info(irq()).requested);
	EXPECT_EQ(hostsim::log_count("no VBUS interrupt: -EREMOTEIO\n"), 1u);
	// The charger still binds, and polling keeps announcing it: 2 uevents after one poll period.
	EXPECT_EQ(hostsim::driver_of(chg_dev()), "gaugewatch");
	hostsim::advance_ms(POLL_LATEST_MS);
	EXPECT_EQ(uevents(CHG), 2u);
}

// Thread handler of the other owner of the line; it claims every interrupt.
irqreturn_t other_thread(int, void *) { return IRQ_HANDLED; }

// The request fails when another driver holds the interrupt; the wake
// interrupt fails when the I2C core already set one for a "wakeup-source"
// node. The charger binds all the same and keeps what succeeded.
TEST_F(Gaugewatch, LateSetupFailuresKeepWhatSucceeded)
{
	struct Case {
		const char *what;
		bool taken;
		const char *warning;
	};
	// Cookie passed as dev_id; free_irq needs the same pointer to release the line.
	static int other;
	for (Case c : {Case{"interrupt taken", true, "no VBUS interrupt: -EBUSY\n"},
		       Case{"wake interrupt set", false, "no VBUS interrupt: -EEXIST\n"}}) {
		SCOPED_TRACE(c.what);
		hostsim::reset();
		build();
		charger.writes.clear();
		chg.interrupt(tlmm.node(), NINT, IRQ_TYPE_LEVEL_LOW);
		if (c.taken)
			ASSERT_EQ(request_threaded_irq(tlmm.irq(NINT), nullptr, other_thread,
						       IRQF_ONESHOT, "other", &other), 0);
		else
			chg.prop("wakeup-source");
		ASSERT_EQ(load(), 0);
		EXPECT_EQ(hostsim::driver_of(chg_dev()), "gaugewatch");
		EXPECT_EQ(hostsim::log_count(c.warning), 1u);
		// All four mask writes happened before the step that failed.
		EXPECT_EQ(charger.writes.size(), 4u);
		if (c.taken) {
			EXPECT_EQ(hostsim::log_count("error -EBUSY: irq " + std::to_string(irq()) + "\n"),
				  1u);
			// With the request failed, wakeup stays disabled.
			EXPECT_FALSE(hostsim::wakeup_enabled(chg_dev()));
			EXPECT_EQ(hostsim::irq_info(irq()).name, "other");
			// Releases the borrowed line so the next case starts with it free.
			free_irq(irq(), &other);
		} else {
			EXPECT_TRUE(hostsim::take_warning("wake irq already initialized"));
			EXPECT_EQ(hostsim::irq_info(irq()).name, CHG);
			// In the -EEXIST case the requested interrupt is kept, and only the unbind releases
			// it.
			hostsim::unbind(chg_dev());
			EXPECT_FALSE(hostsim::irq_info(irq()).requested);
		}
	}
}

TEST_F(Gaugewatch, EventAnnouncesChargerChange)
{
	chg.interrupt(tlmm.node(), NINT, IRQ_TYPE_LEVEL_LOW);
	ASSERT_EQ(load(), 0);
	hostsim::advance_ms(20);
	charger.raise(0, 0x01);		// VBUS came
	hostsim::run();
	EXPECT_EQ(hostsim::irq_info(irq()).handled, 1u);
	// The thread read the status groups, which clears them, so nINT is high again.
	EXPECT_EQ(tlmm.level(NINT), 1);
	EXPECT_EQ(uevents(CHG), 2u);
	// Only the charger is announced; the battery keeps its single uevent.
	EXPECT_EQ(uevents(BAT), 1u);
	EXPECT_EQ(hostsim::psy_uevents(CHG).back().props.at(POWER_SUPPLY_PROP_ONLINE), 1);
}

TEST_F(Gaugewatch, ThreadMergesAllFourStatusGroups)
{
	chg.interrupt(tlmm.node(), NINT, IRQ_TYPE_LEVEL_LOW);
	ASSERT_EQ(load(), 0);
	hostsim::advance_ms(20);

	// A masked group's event still counts once the line is low.
	charger.regs[2] = 0x10;
	// Writing the register directly does not move the line, so the test pulls nINT low itself.
	tlmm.set_input(NINT, 0);
	hostsim::run();
	EXPECT_EQ(hostsim::irq_info(irq()).handled, 1u);
	EXPECT_EQ(uevents(CHG), 2u);

	// Nothing pending: not ours.
	tlmm.set_input(NINT, 0);
	hostsim::run();
	// With nothing pending the handler does not claim the interrupt, and the core counts it as
	// unhandled.
	EXPECT_EQ(hostsim::irq_info(irq()).unhandled, 1u);
	EXPECT_EQ(uevents(CHG), 2u);

	// Failed reads count as no event.
	for (uint8_t r : {0, 1, 2})
		charger.fail_read[r] = -EIO;
	// Group 3 still reads, but it holds 0, so no group shows an event.
	tlmm.set_input(NINT, 0);
	hostsim::run();
	EXPECT_EQ(hostsim::irq_info(irq()).unhandled, 2u);
	EXPECT_EQ(uevents(CHG), 2u);
}

TEST_F(Gaugewatch, InterruptWakesTheSystem)
{
	chg.interrupt(tlmm.node(), NINT, IRQ_TYPE_LEVEL_LOW);
	ASSERT_EQ(load(), 0);
	hostsim::advance_ms(20);
	hostsim::suspend();
	// Bit 1 of group 0 is unmasked (mask 0xfc), so the line falls while the system is suspended.
	charger.raise(0, 0x02);
	hostsim::run();
	// The wakeup is recorded for this interrupt, but the uevent waits for resume.
	EXPECT_EQ(hostsim::wakeups(), std::vector<int>{irq()});
	EXPECT_EQ(uevents(CHG), 1u);
	hostsim::resume();
	EXPECT_EQ(uevents(CHG), 2u);
}

// ---- chg_int_line ----------------------------------------------------------

struct LineCase {
	const char *label;	// chip label, as registered
	const char *param;
	unsigned int line;
};

class ChgIntLine : public Gaugewatch, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ChgIntLine, TakesTheLineFromTheParameter)
{
	const LineCase &c = GetParam();
	// A second chip of 100 lines; nINT is rewired to it, so only the parameter can name the right
	// line.
	hostsim::GpioChip chip = hostsim::gpiochip(c.label, 100);
	charger.wire(chip, c.line);
	ASSERT_EQ(load(c.param), 0);
	int irq = chip.irq_of(c.line);
	ASSERT_GT(irq, 0);
	hostsim::IrqInfo info = hostsim::irq_info(irq);
	EXPECT_TRUE(info.requested);
	// With no DT trigger type, the driver asks for low level itself.
	EXPECT_EQ(info.flags, (unsigned long)(IRQF_ONESHOT | IRQF_TRIGGER_LOW));
	// The pull on the line is disabled: its pin configuration holds just bias-disable.
	EXPECT_EQ(hostsim::pinconf(c.label, "gpio" + std::to_string(c.line)),
		  std::vector<unsigned long>{PIN_CONF_PACKED(PIN_CONFIG_BIAS_DISABLE, 0)});
	// The map and the faux device lived only during the setup.
	EXPECT_EQ(hostsim::pinctrl_maps(), 0u);
	EXPECT_EQ(hostsim::find_device("sm5705-nint"), nullptr);
	// The chip stays referenced while its line is in use.
	EXPECT_EQ(chip.extra_refs(), 1);
	EXPECT_EQ(hostsim::wake_irq(chg_dev()), irq);
	EXPECT_EQ(hostsim::log_count("no VBUS interrupt"), 0u);

	charger.raise(0, 0x01);
	hostsim::run();
	EXPECT_EQ(hostsim::irq_info(irq).handled, 1u);

	// Unbinding drops the chip reference and frees the interrupt.
	hostsim::unbind(chg_dev());
	EXPECT_EQ(chip.extra_refs(), 0);
	EXPECT_FALSE(hostsim::irq_info(irq).requested);
	// The pull stays off after unbind.
	EXPECT_EQ(hostsim::pinconf(c.label, "gpio" + std::to_string(c.line)).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Gaugewatch, ChgIntLine,
			 ::testing::Values(LineCase{"soc-gpio", "soc-gpio:45", 45},
					   LineCase{"soc-gpio", "soc-gpio:0x2d", 45},
					   LineCase{"soc-gpio", "soc-gpio:055", 45},
					   LineCase{"a:b", "a:b:7", 7},
					   LineCase{"soc-gpio", "soc-gpio:0", 0}),
			 [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(Gaugewatch, UnparsableParameterIsReportedAndSkipped)
{
	const std::string long_label(60, 'x');
	hostsim::gpiochip(long_label, 200);
	// Each parameter lacks a colon, a line or a plain non-negative number, or is too long to copy
	// whole.
	for (const std::string &param : std::vector<std::string>{"no-colon", "soc-gpio:", "", "soc-gpio:4x", "soc-gpio:-1",
				  // longer than 63: a cut copy would name line 12
				  long_label + ":123", long_label + ":1234"}) {
		SCOPED_TRACE(param);
		// Unloading before each case makes every load start afresh and log its own error lines.
		hostsim::unload_module("gaugewatch");
		hostsim::clear_log();
		ASSERT_EQ(load(param), 0);
		// The error quotes the parameter exactly as given, even when it is empty.
		EXPECT_EQ(hostsim::log_count("error -EINVAL: chg_int_line \"" + param +
					     "\": not <label>:<line>\n"), 1u);
		EXPECT_EQ(hostsim::log_count("no VBUS interrupt: -EINVAL\n"), 1u);
		EXPECT_EQ(hostsim::driver_of(chg_dev()), "gaugewatch");
		// Nothing is written to the charger, because setup gave up before the masks.
		EXPECT_TRUE(charger.writes.empty());
	}
}

TEST_F(Gaugewatch, ParameterOf63CharactersStillWorks)
{
	const std::string label(60, 'x');
	hostsim::GpioChip chip = hostsim::gpiochip(label, 20);
	charger.wire(chip, 12);
	// 60 characters plus ":12" make 63, the longest accepted parameter.
	ASSERT_EQ(load(label + ":12"), 0);
	EXPECT_TRUE(hostsim::irq_info(chip.irq_of(12)).requested);
}

TEST_F(Gaugewatch, UnknownChipDefersUntilItAppears)
{
	// No chip has this label yet.
	ASSERT_EQ(load("late-gpio:3"), 0);
	EXPECT_TRUE(hostsim::probe_deferred(chg_dev()));
	EXPECT_FALSE(hostsim::psy_registered(CHG));
	EXPECT_TRUE(hostsim::psy_registered(BAT));
	// Deferral is silent: no warning and no probe-failure line, and the battery binds regardless.
	EXPECT_EQ(hostsim::log_count("no VBUS interrupt"), 0u);
	EXPECT_EQ(hostsim::log_count("failed with error"), 0u);
	// Another successful bind retries it: still no chip.
	hostsim::unbind(fg_dev());
	// A successful bind triggers another try of the deferred charger, which defers again.
	EXPECT_EQ(hostsim::bind(fg_dev()), 1);
	EXPECT_TRUE(hostsim::probe_deferred(chg_dev()));

	hostsim::GpioChip chip = hostsim::gpiochip("late-gpio", 8);
	charger.wire(chip, 3);
	// Once the chip is registered, the deferred probe runs and the charger binds with its
	// interrupt.
	hostsim::run();
	EXPECT_EQ(hostsim::driver_of(chg_dev()), "gaugewatch");
	EXPECT_TRUE(hostsim::psy_registered(CHG));
	EXPECT_TRUE(hostsim::irq_info(chip.irq_of(3)).requested);
}

TEST_F(Gaugewatch, LineOutsideTheChipIsAnError)
{
	ASSERT_EQ(load(std::string(TLMM) + ":175"), 0);
	EXPECT_EQ(hostsim::log_count("no VBUS interrupt: -EINVAL\n"), 1u);
	EXPECT_TRUE(charger.writes.empty());
	// An out-of-range line takes no chip reference and changes no pin configuration.
	EXPECT_EQ(tlmm.extra_refs(), 0);
	EXPECT_TRUE(hostsim::pinconf(TLMM, "gpio175").empty());
}

TEST_F(Gaugewatch, BusyFauxNameFailsThePullRemoval)
{
	// Takes the faux device name that the driver uses for its temporary device.
	struct faux_device *squatter = faux_device_create("sm5705-nint", nullptr, nullptr);
	ASSERT_NE(squatter, nullptr);
	ASSERT_EQ(load(std::string(TLMM) + ":45"), 0);
	// The name clash is reported as -ENOMEM, and the pull is left unchanged.
	EXPECT_EQ(hostsim::log_count("no VBUS interrupt: -ENOMEM\n"), 1u);
	EXPECT_TRUE(charger.writes.empty());
	EXPECT_TRUE(hostsim::pinconf(TLMM, "gpio45").empty());
	// Destroyed at the end so the name does not outlive the test.
	faux_device_destroy(squatter);
}

// A line whose chip has no pin controller of its name, or that cannot
// interrupt: the charger binds without its interrupt. The faux device bound
// during the probe, so deferring here would re-run the probe at once, forever.
// Either way the temporary map and faux device are gone and the chip is not
// touched.
TEST_F(Gaugewatch, LineWithoutPinControllerOrInterrupt)
{
	struct Case {
		const char *what;
		// Chip options for the case: either no pin controller of the same name, or no interrupt
		// support.
		hostsim::GpioChipOptions opt;
		const char *warning;
	};
	for (Case c : {Case{"no pin controller", {.pinctrl = false}, "no VBUS interrupt: -ENODEV\n"},
		       Case{"no interrupt", {.irq = false}, "no VBUS interrupt: -ENXIO\n"}}) {
		SCOPED_TRACE(c.what);
		hostsim::reset();
		build();
		hostsim::GpioChip chip = hostsim::gpiochip("soc-gpio", 64, c.opt);
		charger.wire(chip, 7);
		ASSERT_EQ(load("soc-gpio:7"), 0);
		// The pinctrl core may log about the unknown controller, at most once.
		EXPECT_LE(hostsim::log_count("unknown pinctrl device"), 1u);
		EXPECT_FALSE(hostsim::probe_deferred(chg_dev()));
		EXPECT_TRUE(hostsim::psy_registered(CHG));
		EXPECT_EQ(hostsim::log_count(c.warning), 1u);
		EXPECT_EQ(hostsim::pinctrl_maps(), 0u);
		EXPECT_EQ(hostsim::find_device("sm5705-nint"), nullptr);
		EXPECT_TRUE(charger.writes.empty());
		hostsim::advance_ms(POLL_LATEST_MS);
		EXPECT_EQ(uevents(CHG), 2u);
	}
}

TEST_F(Gaugewatch, LineThatStaysLowIsNotRequested)
{
	// stuck_low alone does not move the line; update() drives it low now, before the load.
	charger.stuck_low = true;
	charger.update();
	const std::string param = std::string(TLMM) + ":45";
	ASSERT_EQ(load(param), 0);
	// The error names the parameter exactly as written.
	EXPECT_EQ(hostsim::log_count("error -EIO: " + param + " stays low\n"), 1u);
	EXPECT_EQ(hostsim::log_count("no VBUS interrupt: -EIO\n"), 1u);
	EXPECT_FALSE(hostsim::irq_info(irq()).requested);
	// ONLINE still reads 1, because the status register is unaffected.
	EXPECT_EQ(hostsim::psy_get(CHG, POWER_SUPPLY_PROP_ONLINE).val, 1);
	hostsim::advance_ms(POLL_LATEST_MS);
	EXPECT_EQ(uevents(CHG), 2u);
	// Reset so nothing after the test sees the line stuck low.
	charger.stuck_low = false;
}

TEST_F(Gaugewatch, UnreadableLineCountsAsReleased)
{
	// Every read of nINT's level fails with -EIO.
	tlmm.fail_reads(NINT, -EIO);
	ASSERT_EQ(load(std::string(TLMM) + ":45"), 0);
	EXPECT_TRUE(hostsim::irq_info(irq()).requested);
	// A failed level read counts as a released line, so the interrupt is still requested.
	EXPECT_EQ(hostsim::log_count("stays low"), 0u);
}

TEST_F(Gaugewatch, LineOnSleepingChipIsReadWithoutWarning)
{
	// A chip whose lines may sleep, such as one behind I2C.
	hostsim::GpioChip expander = hostsim::gpiochip("i2c-expander", 16, {.can_sleep = true});
	charger.wire(expander, 5);
	ASSERT_EQ(load("i2c-expander:5"), 0);
	EXPECT_TRUE(hostsim::irq_info(expander.irq_of(5)).requested);
}

// ---- unbind and module -----------------------------------------------------

TEST_F(Gaugewatch, UnbindReleasesEverything)
{
	ASSERT_EQ(load(std::string(TLMM) + ":45"), 0);
	int line_irq = irq();
	// The 20 ms let the registration uevents go out before the unbinds.
	hostsim::advance_ms(20);
	hostsim::unbind(chg_dev());
	hostsim::unbind(fg_dev());
	EXPECT_FALSE(hostsim::psy_registered(BAT));
	EXPECT_FALSE(hostsim::psy_registered(CHG));
	EXPECT_FALSE(hostsim::irq_info(line_irq).requested);
	EXPECT_EQ(hostsim::wake_irq(chg_dev()), -1);
	EXPECT_FALSE(hostsim::wakeup_enabled(chg_dev()));
	EXPECT_EQ(tlmm.extra_refs(), 0);
	EXPECT_EQ(hostsim::pending_work(), 0u);
	EXPECT_EQ(hostsim::live_allocations(), 1u);	// the parameter's copy
	EXPECT_EQ(hostsim::devres_count(chg_dev()), 0u);
	// A minute later no poll work has been queued again.
	hostsim::advance_ms(60000);
	EXPECT_EQ(hostsim::pending_work(), 0u);
}

TEST_F(Gaugewatch, ModuleMetadata)
{
	EXPECT_EQ(hostsim::module_info("gaugewatch", "description"),
		  std::vector<std::string>{"Silicon Mitus SM5705 fuel gauge and charger status"});
	EXPECT_EQ(hostsim::module_info("gaugewatch", "license"), std::vector<std::string>{"GPL"});
	EXPECT_EQ(hostsim::module_info("gaugewatch", "parm"),
		  std::vector<std::string>{"chg_int_line:charger nINT as <gpiochip label>:<line>, "
					   "when the DT has no interrupt"});
	// Each compatible gives two aliases, one exact and one ending in C* so that nodes listing
	// further compatibles also match.
	EXPECT_EQ(hostsim::module_aliases("gaugewatch"),
		  (std::vector<std::string>{"of:N*T*Csiliconmitus,sm5705-fuel-gauge",
					    "of:N*T*Csiliconmitus,sm5705-fuel-gaugeC*",
					    "of:N*T*Csiliconmitus,sm5705-charger",
					    "of:N*T*Csiliconmitus,sm5705-chargerC*"}));
}

TEST_F(Gaugewatch, ParameterIsReadOnlyAfterLoad)
{
	ASSERT_EQ(load("soc-gpio:1"), 0);
	EXPECT_EQ(hostsim::read_param("gaugewatch", "chg_int_line"), "soc-gpio:1\n");
	// The parameter is read-only in sysfs, so the write is refused with -EACCES.
	EXPECT_EQ(hostsim::write_param("gaugewatch", "chg_int_line", "other:2"), -EACCES);
	hostsim::unload_module("gaugewatch");
	ASSERT_EQ(load(), 0);
	// After a reload without the parameter, it reads back as "(null)".
	EXPECT_EQ(hostsim::read_param("gaugewatch", "chg_int_line"), "(null)\n");
}

}  // namespace
