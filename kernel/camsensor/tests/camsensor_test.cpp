// SPDX-License-Identifier: GPL-2.0-only
// camsensor on a simulated board: the sensor on an I2C bus with its 24 MHz
// clock, three supplies and an active-low reset line, its CSI-2 endpoint
// linked to a receiver that binds it through async registration and drives
// it as the camera stack would.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/test.hpp"
#include "sensor_model.hpp"

extern "C" {
#include "linux/errno.h"
#include "linux/pm_runtime.h"
#include "media/v4l2-ctrls.h"
#include "media/v4l2-subdev.h"
}

// Rectangles compare and print by their members.
static bool operator==(const struct v4l2_rect &a, const struct v4l2_rect &b)
{
	return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

static std::ostream &operator<<(std::ostream &os, const struct v4l2_rect &r)
{
	return os << "(" << r.left << ", " << r.top << ", " << r.width << "x" << r.height << ")";
}

namespace {

constexpr uint16_t ADDR = 0x2d;
constexpr unsigned int RESET_LINE = 9;
constexpr uint32_t GPIO_ACTIVE_LOW = 1;
constexpr uint64_t MS = 1000000;
// The autosuspend timer may fire up to a quarter of its delay late.
constexpr uint64_t AUTOSUSPEND_LATEST_MS = 1250;

constexpr uint32_t SGRBG10 = MEDIA_BUS_FMT_SGRBG10_1X10;

struct RegVal {
	uint16_t addr;
	uint8_t val;
};

// Written at every stream start before the mode's list.
const RegVal global_regs[] = {
	{0x0a02, 0x7f}, {0x3b45, 0x01}, {0x3264, 0x01}, {0x3290, 0x10},
	{0x0b05, 0x01}, {0x3069, 0xc7}, {0x3074, 0x06}, {0x3075, 0x32},
	{0x3068, 0xf7}, {0x30c6, 0x01}, {0x301f, 0x20}, {0x306b, 0x9a},
	{0x3091, 0x1f}, {0x306e, 0x71}, {0x306f, 0x28}, {0x306d, 0x08},
	{0x3084, 0x16}, {0x3070, 0x0f}, {0x306a, 0x79}, {0x30b0, 0xff},
	{0x30c2, 0x05}, {0x30c4, 0x06}, {0x3081, 0x07}, {0x307b, 0x85},
	{0x307a, 0x0a}, {0x3079, 0x0a}, {0x308a, 0x20}, {0x308b, 0x08},
	{0x308c, 0x0b}, {0x392f, 0x01}, {0x3930, 0x00}, {0x3924, 0x7f},
	{0x3925, 0xfd}, {0x3c08, 0xff}, {0x3c09, 0xff}, {0x3c31, 0xff},
	{0x3c32, 0xff},
};

// The mode lists: one register, its value in 3264x2448, 1632x1224, 800x600.
struct ModeReg {
	uint16_t addr;
	uint8_t val[3];
};

const ModeReg mode_regs[] = {
	{0x0136, {0x18, 0x18, 0x18}}, {0x0137, {0x00, 0x00, 0x00}},
	{0x0301, {0x04, 0x04, 0x04}}, {0x0305, {0x06, 0x06, 0x06}},
	{0x0306, {0x00, 0x00, 0x00}}, {0x0307, {0x8c, 0x8c, 0x8c}},
	{0x3c1f, {0x00, 0x00, 0x00}}, {0x030d, {0x06, 0x06, 0x06}},
	{0x030e, {0x00, 0x00, 0x00}}, {0x030f, {0xa7, 0xa7, 0xa7}},
	{0x3c17, {0x00, 0x00, 0x00}}, {0x0340, {0x09, 0x09, 0x02}},
	{0x0341, {0xe2, 0xe2, 0x78}}, {0x0342, {0x0e, 0x0e, 0x0e}},
	{0x0343, {0x68, 0x68, 0x68}}, {0x0344, {0x00, 0x00, 0x00}},
	{0x0345, {0x08, 0x08, 0x28}}, {0x0346, {0x00, 0x00, 0x00}},
	{0x0347, {0x08, 0x08, 0x20}}, {0x0348, {0x0c, 0x0c, 0x0c}},
	{0x0349, {0xc7, 0xc7, 0xa7}}, {0x034a, {0x09, 0x09, 0x09}},
	{0x034b, {0x97, 0x97, 0x7f}}, {0x034c, {0x0c, 0x06, 0x03}},
	{0x034d, {0xc0, 0x60, 0x20}}, {0x034e, {0x09, 0x04, 0x02}},
	{0x034f, {0x90, 0xc8, 0x58}}, {0x0381, {0x01, 0x01, 0x01}},
	{0x0383, {0x01, 0x01, 0x01}}, {0x0385, {0x01, 0x01, 0x01}},
	{0x0387, {0x01, 0x03, 0x07}}, {0x0900, {0x00, 0x01, 0x01}},
	{0x0901, {0x00, 0x22, 0x44}}, {0x0204, {0x00, 0x00, 0x00}},
	{0x0205, {0x20, 0x20, 0x20}}, {0x0200, {0x0d, 0x0d, 0x0d}},
	{0x0201, {0xd8, 0xd8, 0xd8}}, {0x0202, {0x00, 0x00, 0x00}},
	{0x0203, {0x02, 0x02, 0x02}}, {0x0820, {0x02, 0x02, 0x02}},
	{0x0821, {0x9c, 0x9c, 0x9c}}, {0x0822, {0x00, 0x00, 0x00}},
	{0x0823, {0x00, 0x00, 0x00}}, {0x0112, {0x0a, 0x0a, 0x0a}},
	{0x0113, {0x0a, 0x0a, 0x0a}}, {0x0114, {0x03, 0x03, 0x03}},
	{0x3929, {0x3f, 0x3f, 0x3f}}, {0x0101, {0x00, 0x00, 0x00}},
	{0x3941, {0x0e, 0x0e, 0x0e}}, {0x3942, {0x11, 0x11, 0x11}},
};

struct Mode {
	uint32_t width, height;
	int64_t hblank, vblank_min, vblank_max, exposure_max, exposure_def;
	struct v4l2_rect crop;
};

const Mode modes[] = {
	{3264, 2448, 424, 82, 63087, 2526, 2000, {8, 8, 3264, 2448}},
	{1632, 1224, 2056, 1306, 64311, 2526, 2000, {8, 8, 3264, 2448}},
	{800, 600, 2888, 32, 64935, 628, 600, {40, 32, 3200, 2400}},
};

struct BoardOptions {
	unsigned long mclk_rate = 24000000;
	bool clock = true;
	bool reset = true;
	bool endpoint = true;
	bool link_frequencies = true;
};

class Camsensor : public hostsim::KernelTest {
public:
	void TearDown() override
	{
		release();
		KernelTest::TearDown();
	}

	// A fresh kernel for the next case of a table, the last one judged as
	// a test's end judges it.
	void restart()
	{
		release();
		hostsim::reset();
		sensor = CamSensor();
		mclk = hostsim::Clock();
	}

	// The open node goes before the kernel's leftovers are checked; after
	// the unload every enable of the clock and the supplies is undone.
	void release()
	{
		file.reset();
		// The receiver holds the module while it has the sensor bound.
		rx.reset();
		hostsim::unload_module("camsensor");
		if (mclk.node()) {
			EXPECT_EQ(mclk.enable_count(), 0);
			EXPECT_EQ(mclk.prepare_count(), 0);
			for (const hostsim::Regulator *r : {&vddio, &vdda, &vddd})
				EXPECT_EQ(r->use_count(), 0);
		}
	}

	void build(const BoardOptions &o = {})
	{
		opt = o;
		tlmm = hostsim::gpiochip("f100000.pinctrl", 175);
		mclk = hostsim::clock("mclk", o.mclk_rate);
		vddio = hostsim::regulator("vddio");
		vdda = hostsim::regulator("vdda");
		vddd = hostsim::regulator("vddd");
		bus = hostsim::i2c_bus("i2c@ac4000");
		node = bus.client("camera", ADDR).compatible("samsung,camsensor")
			       .prop_ref("vddio-supply", vddio.node())
			       .prop_ref("vdda-supply", vdda.node())
			       .prop_ref("vddd-supply", vddd.node());
		if (o.clock)
			node.prop_ref("clocks", mclk.node());
		if (o.reset)
			node.prop_ref("reset-gpios", tlmm.node(), {RESET_LINE, GPIO_ACTIVE_LOW});
		rx = std::make_unique<hostsim::CsiReceiver>("csi@ac6a000");
		if (o.endpoint) {
			ep = node.endpoint(0).prop_u32("data-lanes", {1, 2, 3, 4});
			if (o.link_frequencies)
				ep.prop_u64("link-frequencies", {334000000});
			hostsim::connect(ep, rx->endpoint());
		}
		bus.attach(ADDR, &sensor);
		sensor.powered = [this] { return on(); };
		rx->start();
	}

	int load()
	{
		hostsim::populate();
		return hostsim::load_module("camsensor");
	}

	// Board and module as a device ships them; the sensor is bound.
	void bring_up(const BoardOptions &o = {})
	{
		build(o);
		ASSERT_EQ(load(), 0);
		ASSERT_EQ(hostsim::driver_of(dev()), "camsensor");
		ASSERT_NE(sd(), nullptr);
		file = std::make_unique<hostsim::SubdevFile>(sd());
		ASSERT_EQ(file->open_result(), 0);
	}

	// Powered and out of reset: the sensor answers.
	bool on() const
	{
		bool supplies = vddio.enabled() && vdda.enabled() && vddd.enabled();
		bool out_of_reset = !opt.reset || tlmm.driven(RESET_LINE) == 1;
		return supplies && mclk.enabled() && out_of_reset;
	}

	// Off as probe and power-off leave it: reset held, clock and supplies off.
	bool off() const
	{
		// A line nobody drives leaves the sensor in reset (a pull-down).
		bool in_reset = !opt.reset || tlmm.driven(RESET_LINE).value_or(0) == 0;
		return in_reset && !mclk.enabled() && !vddio.enabled() && !vdda.enabled() &&
		       !vddd.enabled();
	}

	struct device *dev() { return hostsim::find_device(bus.device_name(ADDR)); }
	struct v4l2_subdev *sd() { return rx->subdev(); }
	hostsim::RuntimePm rpm() { return hostsim::runtime_pm(dev()); }

	int64_t ctrl(uint32_t id) { return hostsim::ctrl_info(sd(), id).value; }

	int set_fmt(uint32_t which, uint32_t width, uint32_t height,
		    struct v4l2_subdev_format *out = nullptr, uint32_t code = SGRBG10)
	{
		struct v4l2_subdev_format f = {};
		f.which = which;
		f.format.width = width;
		f.format.height = height;
		f.format.code = code;
		int ret = file->set_fmt(&f);
		if (out)
			*out = f;
		return ret;
	}

	struct v4l2_mbus_framefmt get_fmt(uint32_t which)
	{
		struct v4l2_subdev_format f = {};
		f.which = which;
		EXPECT_EQ(file->get_fmt(&f), 0);
		return f.format;
	}

	struct v4l2_rect crop(uint32_t which)
	{
		struct v4l2_subdev_selection s = {};
		s.which = which;
		s.target = V4L2_SEL_TGT_CROP;
		EXPECT_EQ(file->get_selection(&s), 0);
		return s.r;
	}

	// The time the sensor last went off, or 0.
	uint64_t last_off_ns() const
	{
		auto h = vddd.history();
		return !h.empty() && !h.back().second ? h.back().first : 0;
	}

	BoardOptions opt;
	hostsim::GpioChip tlmm;
	hostsim::Clock mclk;
	hostsim::Regulator vddio, vdda, vddd;
	hostsim::I2cBus bus;
	hostsim::Node node, ep;
	CamSensor sensor;
	std::unique_ptr<hostsim::CsiReceiver> rx;
	std::unique_ptr<hostsim::SubdevFile> file;
};

}  // namespace

// ---- probe -------------------------------------------------------------------

// Probe identifies the sensor, registers it and hands it to runtime PM
// without holding a reference: the idle check that setting the autosuspend
// delay runs powers the sensor off there and then, not a second later.
TEST_F(Camsensor, ProbeIdentifiesRegistersAndPowersOff)
{
	bring_up();
	EXPECT_EQ(rx->bound_count(), 1);
	EXPECT_STREQ(sd()->name, "camsensor 0-002d");
	EXPECT_EQ(sd()->entity.function, (uint32_t)MEDIA_ENT_F_CAM_SENSOR);
	EXPECT_TRUE(sd()->flags & V4L2_SUBDEV_FL_HAS_DEVNODE);
	EXPECT_EQ(sd()->entity.num_pads, 1);
	EXPECT_EQ(sd()->entity.pads[0].flags, MEDIA_PAD_FL_SOURCE);
	EXPECT_EQ(sd()->state_lock, sd()->ctrl_handler->lock);

	EXPECT_TRUE(off());
	EXPECT_EQ(hostsim::now_ns(), last_off_ns()) << "not powered off within probe";
	hostsim::RuntimePm pm = rpm();
	EXPECT_TRUE(pm.enabled);
	EXPECT_FALSE(pm.active);
	EXPECT_EQ(pm.usage, 0);
	EXPECT_TRUE(pm.autosuspend);
	EXPECT_EQ(pm.delay_ms, 1000);
	EXPECT_EQ(pm.timer_ns, 0u);
	// Probe only reads: the chip id, then the gain limits.
	EXPECT_TRUE(sensor.writes.empty());
	EXPECT_EQ(hostsim::log_count("error"), 0u);
	EXPECT_EQ(hostsim::log_count("fail"), 0u);
}

// Power-on: supplies, 1 ms, clock, 1 ms, out of reset, 10 ms before the
// first access; power-off: reset, 1 ms, clock off, supplies off. A board
// without a reset line keeps every wait.
TEST_F(Camsensor, PowerSequences)
{
	for (bool reset : {true, false}) {
		SCOPED_TRACE(reset ? "with reset line" : "without reset line");
		restart();
		BoardOptions o;
		o.reset = reset;
		bring_up(o);

		auto supply = vdda.history();
		auto clock = mclk.history();
		ASSERT_EQ(supply.size(), 2u);
		ASSERT_EQ(clock.size(), 2u);
		uint64_t t_on = supply[0].first, t_off = supply[1].first;
		EXPECT_EQ(vddio.history(), supply);
		EXPECT_EQ(vddd.history(), supply);
		EXPECT_EQ(clock[0], std::make_pair(t_on + 1 * MS, true));
		EXPECT_EQ(clock[1].second, false);
		if (reset) {
			auto line = tlmm.history(RESET_LINE);
			// Requested in reset, released 2 ms after the supplies, reset
			// again at power-off, 1 ms before the clock stops.
			ASSERT_EQ(line.size(), 3u);
			EXPECT_EQ(line[0].second, 0);
			EXPECT_EQ(line[1], std::make_pair(t_on + 2 * MS, 1));
			EXPECT_EQ(line[2].second, 0);
			EXPECT_EQ(clock[1].first, line[2].first + 1 * MS);
		}
		EXPECT_GE(clock[1].first, t_on + 12 * MS);
		EXPECT_EQ(t_off, clock[1].first);
		EXPECT_EQ(sensor.nacks, 0) << "accessed before it was ready";
	}
}

struct ProbeFailure {
	const char *name;
	BoardOptions board;
	std::function<void(Camsensor &)> setup;
	int err;				// probe's result; -EPROBE_DEFER defers
	std::vector<const char *> messages;	// in this order
	bool powered;				// was powered on during probe
};

void PrintTo(const ProbeFailure &c, std::ostream *os)
{
	*os << c.name;
}

class ProbeFailures : public Camsensor, public ::testing::WithParamInterface<ProbeFailure> {
public:
	void set(std::function<void(Camsensor &)> f) { f(*this); }
};

// Each failure reports its messages, fails the probe with its error and
// leaves the sensor off with nothing held.
TEST_P(ProbeFailures, ReportAndUndo)
{
	const ProbeFailure &c = GetParam();
	build(c.board);
	if (c.setup)
		set(c.setup);
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(hostsim::driver_of(dev()), "");
	EXPECT_EQ(sd(), nullptr);
	if (c.err == -EPROBE_DEFER) {
		EXPECT_TRUE(hostsim::probe_deferred(dev()));
		EXPECT_EQ(hostsim::deferred_reason(dev()),
			  std::string("camsensor: ") + c.messages.back() + "\n");
	} else {
		std::string last = std::string(c.messages.back());
		bool found = false;
		for (const auto &l : hostsim::log())
			if (l.text.find(last) != std::string::npos) {
				found = true;
				EXPECT_NE(l.text.find(std::string("error ")), std::string::npos) << l.text;
			}
		EXPECT_TRUE(found) << last;
	}
	// The messages, in order.
	size_t at = 0;
	const auto &log = hostsim::log();
	for (const char *m : c.messages) {
		if (c.err == -EPROBE_DEFER && m == c.messages.back())
			break;
		while (at < log.size() && log[at].text.find(m) == std::string::npos)
			at++;
		EXPECT_LT(at, log.size()) << "missing or out of order: " << m;
	}
	EXPECT_TRUE(off());
	EXPECT_EQ(!vddio.history().empty(), c.powered);
	EXPECT_EQ(hostsim::devres_count(dev()), 0u);
	EXPECT_EQ(node.refcount(), 1);
	EXPECT_EQ(ep ? ep.refcount() : 1, 1);
}

std::string probe_failure_name(const ::testing::TestParamInfo<ProbeFailure> &info)
{
	return info.param.name;
}

BoardOptions mclk_rate(unsigned long rate)
{
	BoardOptions o;
	o.mclk_rate = rate;
	return o;
}

BoardOptions without(bool BoardOptions::*what)
{
	BoardOptions o;
	o.*what = false;
	return o;
}

const ProbeFailure probe_failures[] = {
	{"ClockAt19200000", mclk_rate(19200000), nullptr, -EINVAL,
	 {"MCLK clock frequency 19200000 is not supported"}, false},
	{"NoClock", without(&BoardOptions::clock), nullptr, -ENOENT,
	 {"failed to get MCLK clock"}, false},
	{"ClockFrequencyZero", {}, [](Camsensor &t) { t.node.prop_u32("clock-frequency", {0}); },
	 -EINVAL, {"failed to get MCLK clock"}, false},
	{"TwoLanes", {}, [](Camsensor &t) { t.ep.prop_u32("data-lanes", {1, 2}); }, -EINVAL,
	 {"invalid number of data lanes: 2", "failed to check HW configuration"}, false},
	{"No334MHz", {}, [](Camsensor &t) { t.ep.prop_u64("link-frequencies", {400000000}); },
	 -ENOENT, {"no matching link frequencies found", "failed to check HW configuration"}, false},
	{"NoLinkFrequencies", without(&BoardOptions::link_frequencies), nullptr, -ENODATA,
	 {"no link frequencies in firmware", "failed to check HW configuration"}, false},
	{"ParallelBus", {}, [](Camsensor &t) { t.ep.prop_u32("bus-type", {5}); }, -ENXIO,
	 {"failed to check HW configuration"}, false},
	{"NoEndpoint", without(&BoardOptions::endpoint), nullptr, -EINVAL,
	 {"failed to check HW configuration"}, false},
	// A reset line on a GPIO chip that is not there yet.
	{"ResetChipMissing", {},
	 [](Camsensor &t) {
		 hostsim::Node chip = hostsim::dt_root().child("gpio-expander");
		 t.node.prop_ref("reset-gpios", chip, {3, GPIO_ACTIVE_LOW});
	 },
	 -EPROBE_DEFER, {"cannot get reset GPIO"}, false},
	{"SupplyMissing", {},
	 [](Camsensor &t) {
		 t.node.prop_ref("vdda-supply", hostsim::dt_root().child("pmic-ldo9"));
	 },
	 -EPROBE_DEFER, {"failed to get supply regulators"}, false},
	{"SupplyEnableFails", {}, [](Camsensor &t) { t.vdda.fail_enable(-EIO); }, -EIO,
	 {"failed to power on"}, true},
	{"ClockEnableFails", {}, [](Camsensor &t) { t.mclk.fail_enable(-EIO); }, -EIO,
	 {"failed to power on"}, true},
	{"ChipIdUnreadable", {}, [](Camsensor &t) { t.sensor.fail_read[0x0000] = -EIO; }, -EIO,
	 {"Error reading reg 0x0000: -5", "failed to read chip id: -5", "failed to find sensor"},
	 true},
	{"ChipIdMismatch", {}, [](Camsensor &t) { t.sensor.set16(0x0000, 0x48aa); }, -ENODEV,
	 {"chip id mismatch: expected 0x48ab, read 0x48aa", "failed to find sensor"}, true},
	{"BadOrientation", {}, [](Camsensor &t) { t.node.prop_u32("orientation", {5}); }, -EINVAL,
	 {"Unsupported device orientation: 5", "failed to parse device properties"}, true},
	{"BadRotation", {}, [](Camsensor &t) { t.node.prop_u32("rotation", {360}); }, -EINVAL,
	 {"Unsupported device rotation: 360", "failed to parse device properties"}, true},
};

INSTANTIATE_TEST_SUITE_P(Camsensor, ProbeFailures, ::testing::ValuesIn(probe_failures),
			 probe_failure_name);

// A failed power-on leaves the reset line asserted; a supply failure never
// starts the clock.
TEST_F(Camsensor, PowerOnFailureKeepsResetAndClock)
{
	build();
	vddd.fail_enable(-EIO);
	ASSERT_EQ(load(), 0);
	EXPECT_TRUE(mclk.history().empty());
	for (const auto &[t, level] : tlmm.history(RESET_LINE)) {
		EXPECT_EQ(level, 0) << "released at " << t;
	}
	EXPECT_TRUE(off());
}

// Without a firmware node the default clock cannot be found and its rate
// is unknown, so probe waits for the clock before anything else.
TEST_F(Camsensor, ClientWithoutNodeWaitsForItsClock)
{
	build();
	ASSERT_EQ(load(), 0);
	struct device *d = bus.new_device("camsensor", 0x3c);
	ASSERT_NE(d, nullptr);
	EXPECT_TRUE(hostsim::probe_deferred(d));
	EXPECT_EQ(hostsim::deferred_reason(d), "camsensor: failed to get MCLK clock\n");
}

// Every allocation of probe in turn fails, the control handler's included:
// probe fails with -ENOMEM, undoes everything and crashes nowhere.
TEST_F(Camsensor, AllocationFailuresLeaveNothingBehind)
{
	unsigned int failed = 0;
	int ret = 0;
	hostsim::sweep_allocations(
		[&] {
			restart();
			build();
			hostsim::populate();
		},
		[&] { ret = hostsim::load_module("camsensor"); },
		[&] {
			if (ret != 0 || hostsim::driver_of(dev()) != "camsensor") {
				failed++;
				EXPECT_TRUE(off());
				// Only the driver core reports it.
				EXPECT_EQ(hostsim::log_count("error"),
					  hostsim::log_count("failed with error -12"));
			}
		});
	EXPECT_GT(failed, 10u);
	EXPECT_EQ(ret, 0);
	EXPECT_EQ(hostsim::driver_of(dev()), "camsensor");
}

struct GainLimits {
	uint16_t min, max;
	int read_error;
	int64_t want_min, want_max;
};

// The limits the sensor reports are taken only when they make sense; the
// default gain is the smallest code.
TEST_F(Camsensor, GainLimits)
{
	const GainLimits cases[] = {
		{16, 512, 0, 32, 512},	  // minimum below 32
		{64, 2048, 0, 32, 512},	  // maximum above 1024
		{64, 64, 0, 32, 512},	  // minimum not below maximum
		{64, 1024, 0, 64, 1024},
		{32, 33, 0, 32, 33},
		{64, 1024, -EIO, 32, 512},
	};
	for (const GainLimits &c : cases) {
		SCOPED_TRACE(::testing::Message() << c.min << ".." << c.max << " err " << c.read_error);
		restart();
		build();
		sensor.set16(0x0084, c.min);
		sensor.set16(0x0086, c.max);
		if (c.read_error)
			sensor.fail_read[0x0086] = c.read_error;
		ASSERT_EQ(load(), 0);
		ASSERT_NE(sd(), nullptr);
		hostsim::CtrlInfo gain = hostsim::ctrl_info(sd(), V4L2_CID_ANALOGUE_GAIN);
		EXPECT_EQ(gain.minimum, c.want_min);
		EXPECT_EQ(gain.maximum, c.want_max);
		EXPECT_EQ(gain.default_value, c.want_min);
		EXPECT_EQ(gain.value, c.want_min);
	}
}

// ---- streaming -----------------------------------------------------------------

struct Expected {
	uint16_t addr;
	uint64_t value;
	size_t bytes;
};

// What a start writes in mode `m` with the controls at their defaults.
std::vector<Expected> start_writes(size_t m)
{
	std::vector<Expected> want = {{0x0100, 0, 1}, {0xfcfc, 0x4000, 2}, {0x6010, 0x0001, 2}};
	for (const RegVal &r : global_regs)
		want.push_back({r.addr, r.val, 1});
	for (const ModeReg &r : mode_regs)
		want.push_back({r.addr, r.val[m], 1});
	want.push_back({0x0340, (uint64_t)(modes[m].height + modes[m].vblank_min), 2});
	want.push_back({0x0204, 32, 2});
	want.push_back({0x0202, (uint64_t)modes[m].exposure_def, 2});
	want.push_back({0x0600, 0, 2});
	want.push_back({0x0100, 1, 1});
	return want;
}

void expect_writes(const std::vector<CamSensor::Write> &got, size_t from,
		   const std::vector<Expected> &want)
{
	ASSERT_EQ(got.size() - from, want.size());
	for (size_t i = 0; i < want.size(); i++) {
		const CamSensor::Write &w = got[from + i];
		EXPECT_EQ(w.addr, want[i].addr) << "write " << i;
		EXPECT_EQ(w.value(), want[i].value) << "write " << i << std::hex << " to 0x" << w.addr;
		EXPECT_EQ(w.data.size(), want[i].bytes) << "write " << i;
	}
}

// Each mode's start: standby, the two set-up words, 3 ms, the global list,
// the mode's list, the controls in creation order, streaming last. The stop
// goes to standby; the sensor powers off a second after it.
TEST_F(Camsensor, StartAndStopInEachMode)
{
	for (size_t m = 0; m < std::size(modes); m++) {
		SCOPED_TRACE(modes[m].width);
		restart();
		bring_up();
		ASSERT_EQ(set_fmt(V4L2_SUBDEV_FORMAT_ACTIVE, modes[m].width, modes[m].height), 0);
		ASSERT_TRUE(sensor.writes.empty());

		ASSERT_EQ(rx->s_stream(1), 0);
		expect_writes(sensor.writes, 0, start_writes(m));
		EXPECT_GE(sensor.writes[3].t - sensor.writes[2].t, 3 * MS);
		EXPECT_TRUE(v4l2_subdev_is_streaming(sd()));
		EXPECT_EQ(rpm().usage, 1);

		size_t n = sensor.writes.size();
		ASSERT_EQ(rx->s_stream(0), 0);
		expect_writes(sensor.writes, n, {{0x0100, 0, 1}});
		EXPECT_FALSE(v4l2_subdev_is_streaming(sd()));
		EXPECT_EQ(rpm().usage, 0);
		uint64_t stop = hostsim::now_ns();
		hostsim::advance_ms(999);
		EXPECT_TRUE(on());
		hostsim::advance_ms(AUTOSUSPEND_LATEST_MS - 999);
		EXPECT_TRUE(off());
		EXPECT_GE(last_off_ns(), stop + 1000 * MS);
	}
}

// The vertical blanking set while the sensor is off reaches it at the next
// start, after the mode list's default frame length.
TEST_F(Camsensor, FrameLengthFollowsTheBlanking)
{
	bring_up();
	ASSERT_EQ(hostsim::ctrl_set(sd(), V4L2_CID_VBLANK, 500), 0);
	EXPECT_TRUE(sensor.writes.empty());
	ASSERT_EQ(rx->s_stream(1), 0);
	auto fl = sensor.writes_to(0x0340);
	ASSERT_EQ(fl.size(), 2u);
	EXPECT_EQ(fl[0].value(), 0x09u);	// the list's high byte, then 0x0341
	EXPECT_EQ(fl[1].value(), 2448u + 500u);
	EXPECT_EQ(sensor.get16(0x0340), 2948);
}

struct StartFailure {
	const char *name;
	std::function<int(const CamSensor::Write &)> fail;
	uint16_t last_written;	// the last write that reached the sensor, 0 for none
};

// A start that fails anywhere logs it, writes nothing after the failing
// step, drops its power reference (the sensor goes off a second later) and
// leaves the stream stopped, so the next start works.
TEST_F(Camsensor, StartFailures)
{
	const StartFailure cases[] = {
		{"sensor gone", [](const CamSensor::Write &) { return -ENXIO; }, 0},
		{"set-up word",
		 [](const CamSensor::Write &w) { return w.addr == 0xfcfc ? -EIO : 0; }, 0x0100},
		{"global list",
		 [](const CamSensor::Write &w) { return w.addr == 0x3069 ? -EIO : 0; }, 0x0b05},
		{"mode list",
		 [](const CamSensor::Write &w) { return w.addr == 0x0900 ? -EIO : 0; }, 0x0387},
		{"control",
		 [](const CamSensor::Write &w) {
			 return w.addr == 0x0204 && w.data.size() == 2 ? -EIO : 0;
		 },
		 0x0340},
		{"streaming",
		 [](const CamSensor::Write &w) {
			 return w.addr == 0x0100 && w.value() == 1 ? -EIO : 0;
		 },
		 0x0600},
	};
	for (const StartFailure &c : cases) {
		SCOPED_TRACE(c.name);
		restart();
		bring_up();
		sensor.fail_if = c.fail;
		int err = c.fail(CamSensor::Write{0, 0x0100, {1}}) == -ENXIO ? -ENXIO : -EIO;
		EXPECT_EQ(rx->s_stream(1), err);
		EXPECT_EQ(hostsim::log_count("failed to start streaming: " + std::to_string(err)), 1u);
		if (c.last_written) {
			ASSERT_FALSE(sensor.writes.empty()) << "nothing written";
			EXPECT_EQ(sensor.writes.back().addr, c.last_written);
		} else {
			EXPECT_TRUE(sensor.writes.empty());
		}
		EXPECT_FALSE(v4l2_subdev_is_streaming(sd()));
		EXPECT_EQ(rpm().usage, 0);
		hostsim::advance_ms(AUTOSUSPEND_LATEST_MS);
		EXPECT_TRUE(off());

		sensor.fail_if = nullptr;
		sensor.writes.clear();
		ASSERT_EQ(rx->s_stream(1), 0);
		expect_writes(sensor.writes, 0, start_writes(0));
		ASSERT_EQ(rx->s_stream(0), 0);
	}
}

// A stop whose standby write fails is logged and reported as done: the
// reference is dropped once, the stream is marked stopped and can start
// again, through s_stream and through the stream calls alike.
TEST_F(Camsensor, FailedStopStillStops)
{
	for (bool streams_api : {false, true}) {
		SCOPED_TRACE(streams_api ? "enable/disable_streams" : "s_stream");
		restart();
		bring_up();
		auto start = [&] { return streams_api ? rx->enable_streams(0, 1) : rx->s_stream(1); };
		auto stop = [&] { return streams_api ? rx->disable_streams(0, 1) : rx->s_stream(0); };
		ASSERT_EQ(start(), 0);
		sensor.fail_all = -EIO;
		EXPECT_EQ(stop(), 0);
		EXPECT_EQ(hostsim::log_count("failed to stop streaming: -5"), 1u);
		EXPECT_EQ(hostsim::log_count("disabling streaming failed"), 0u);
		EXPECT_FALSE(v4l2_subdev_is_streaming(sd()));
		EXPECT_EQ(rpm().usage, 0);
		hostsim::advance_ms(AUTOSUSPEND_LATEST_MS);
		EXPECT_TRUE(off());

		sensor.fail_all = 0;
		EXPECT_EQ(start(), 0);
		EXPECT_EQ(rpm().usage, 1);
		EXPECT_EQ(stop(), 0);
		EXPECT_EQ(hostsim::log_count("underflow"), 0u);
	}
}

// A supply that cannot be enabled fails the start without a message and
// without a reference. The PM core then keeps the error: later starts fail
// with -EINVAL until runtime PM is set up again (a new probe).
TEST_F(Camsensor, ResumeFailureIsKept)
{
	bring_up();
	vdda.fail_enable(-EIO);
	EXPECT_EQ(rx->s_stream(1), -EIO);
	EXPECT_TRUE(mclk.history().size() == 2u) << "clock touched";
	EXPECT_EQ(rpm().usage, 0);
	EXPECT_EQ(rpm().error, -EIO);
	EXPECT_EQ(hostsim::log_count("failed to start streaming"), 0u);
	vdda.fail_enable(0);
	EXPECT_EQ(rx->s_stream(1), -EINVAL);
	EXPECT_TRUE(off());

	hostsim::unbind(dev());
	ASSERT_EQ(hostsim::bind(dev()), 1);
	ASSERT_NE(sd(), nullptr);
	EXPECT_EQ(rx->s_stream(1), 0);
	EXPECT_EQ(rx->s_stream(0), 0);
}

// ---- controls ------------------------------------------------------------------

struct CtrlCase {
	const char *name;
	uint32_t id;
	int64_t value;
	int ret;
	int64_t result;		// the control's value afterwards
	uint16_t reg;		// written while powered, 0 for none
	uint64_t written;
};

const CtrlCase ctrl_cases[] = {
	{"exposure", V4L2_CID_EXPOSURE, 1000, 0, 1000, 0x0202, 1000},
	{"exposure above range", V4L2_CID_EXPOSURE, 99999, 0, 2526, 0x0202, 2526},
	{"exposure below range", V4L2_CID_EXPOSURE, 0, 0, 2, 0x0202, 2},
	{"gain", V4L2_CID_ANALOGUE_GAIN, 100, 0, 100, 0x0204, 100},
	{"gain above range", V4L2_CID_ANALOGUE_GAIN, 1000, 0, 512, 0x0204, 512},
	{"frame length", V4L2_CID_VBLANK, 1000, 0, 1000, 0x0340, 2448 + 1000},
	{"colour bars", V4L2_CID_TEST_PATTERN, 2, 0, 2, 0x0600, 2},
	{"pattern out of menu", V4L2_CID_TEST_PATTERN, 5, -ERANGE, 0, 0, 0},
	{"horizontal blanking", V4L2_CID_HBLANK, 500, -EACCES, 424, 0, 0},
	{"pixel rate", V4L2_CID_PIXEL_RATE, 1, -EACCES, 280000000, 0, 0},
	{"link frequency", V4L2_CID_LINK_FREQ, 0, -EACCES, 0, 0, 0},
};

// While streaming a change is written at once; while the sensor is off it
// is only kept, and the reference count is never touched for it.
TEST_F(Camsensor, ControlWrites)
{
	for (bool streaming : {true, false}) {
		for (const CtrlCase &c : ctrl_cases) {
			SCOPED_TRACE(::testing::Message() << c.name << (streaming ? " streaming" : " off"));
			restart();
			bring_up();
			if (streaming) {
				ASSERT_EQ(rx->s_stream(1), 0);
			}
			size_t from = sensor.writes.size();
			int usage = rpm().usage;
			int64_t got = -1;
			EXPECT_EQ(hostsim::ctrl_set(sd(), c.id, c.value, &got), c.ret);
			EXPECT_EQ(ctrl(c.id), c.result);
			if (!c.ret) {
				EXPECT_EQ(got, c.result);
			}
			if (streaming && c.reg) {
				ASSERT_EQ(sensor.writes.size(), from + 1);
				EXPECT_EQ(sensor.writes.back().addr, c.reg);
				EXPECT_EQ(sensor.writes.back().value(), c.written);
				EXPECT_EQ(sensor.writes.back().data.size(), 2u);
			} else {
				EXPECT_EQ(sensor.writes.size(), from);
			}
			EXPECT_EQ(rpm().usage, usage);
			EXPECT_EQ(on(), streaming);
		}
	}
}

// "Disabled" is written too once a pattern was on.
TEST_F(Camsensor, TestPatternOff)
{
	bring_up();
	ASSERT_EQ(rx->s_stream(1), 0);
	ASSERT_EQ(hostsim::ctrl_set(sd(), V4L2_CID_TEST_PATTERN, 2), 0);
	ASSERT_EQ(hostsim::ctrl_set(sd(), V4L2_CID_TEST_PATTERN, 0), 0);
	EXPECT_EQ(sensor.writes.back().addr, 0x0600);
	EXPECT_EQ(sensor.writes.back().value(), 0u);
}

// A longer frame allows a longer exposure; the default stays.
TEST_F(Camsensor, BlankingMovesTheExposureLimit)
{
	bring_up();
	ASSERT_EQ(hostsim::ctrl_set(sd(), V4L2_CID_VBLANK, 1000), 0);
	hostsim::CtrlInfo e = hostsim::ctrl_info(sd(), V4L2_CID_EXPOSURE);
	EXPECT_EQ(e.maximum, 3444);
	EXPECT_EQ(e.default_value, 2000);
	EXPECT_EQ(e.value, 2000);
	ASSERT_EQ(hostsim::ctrl_set(sd(), V4L2_CID_EXPOSURE, 3444), 0);
	// Shortening the frame again clamps the exposure with it.
	ASSERT_EQ(hostsim::ctrl_set(sd(), V4L2_CID_VBLANK, 82), 0);
	EXPECT_EQ(ctrl(V4L2_CID_EXPOSURE), 2526);
	ASSERT_EQ(rx->s_stream(1), 0);
	EXPECT_EQ(sensor.writes_to(0x0202).back().value(), 2526u);
}

// A write the sensor refuses fails the change: the old value stays and the
// control's reference is dropped again.
TEST_F(Camsensor, FailedControlWriteKeepsTheValue)
{
	bring_up();
	ASSERT_EQ(rx->s_stream(1), 0);
	sensor.fail_write[0x0202] = -EIO;
	EXPECT_EQ(hostsim::ctrl_set(sd(), V4L2_CID_EXPOSURE, 1000), -EIO);
	EXPECT_EQ(ctrl(V4L2_CID_EXPOSURE), 2000);
	EXPECT_EQ(rpm().usage, 1);
	EXPECT_EQ(hostsim::log_count("Error writing reg 0x0202: -5"), 1u);
}

// With runtime PM disabled the PM core answers -EINVAL: the sensor counts as
// not powered, the value is kept and nothing is written or counted.
TEST_F(Camsensor, ControlWhileRuntimePmIsDisabled)
{
	bring_up();
	pm_runtime_disable(dev());
	EXPECT_EQ(hostsim::ctrl_set(sd(), V4L2_CID_EXPOSURE, 1000), 0);
	EXPECT_EQ(ctrl(V4L2_CID_EXPOSURE), 1000);
	EXPECT_TRUE(sensor.writes.empty());
	EXPECT_EQ(rpm().usage, 0);
	EXPECT_EQ(hostsim::log_count("underflow"), 0u);
	pm_runtime_enable(dev());
}

// The control set at probe: ranges of the full-size mode, read-only flags,
// orientation and rotation only when the board gives them.
TEST_F(Camsensor, ControlSet)
{
	build();
	node.prop_u32("orientation", {1}).prop_u32("rotation", {180});
	ASSERT_EQ(load(), 0);
	ASSERT_NE(sd(), nullptr);
	struct Want {
		uint32_t id;
		int type;
		int64_t min, max, def;
		bool read_only;
	};
	const Want want[] = {
		{V4L2_CID_LINK_FREQ, V4L2_CTRL_TYPE_INTEGER_MENU, 0, 0, 0, true},
		{V4L2_CID_PIXEL_RATE, V4L2_CTRL_TYPE_INTEGER64, 280000000, 280000000, 280000000, true},
		{V4L2_CID_HBLANK, V4L2_CTRL_TYPE_INTEGER, 424, 424, 424, true},
		{V4L2_CID_VBLANK, V4L2_CTRL_TYPE_INTEGER, 82, 63087, 82, false},
		{V4L2_CID_ANALOGUE_GAIN, V4L2_CTRL_TYPE_INTEGER, 32, 512, 32, false},
		{V4L2_CID_EXPOSURE, V4L2_CTRL_TYPE_INTEGER, 2, 2526, 2000, false},
		{V4L2_CID_TEST_PATTERN, V4L2_CTRL_TYPE_MENU, 0, 4, 0, false},
		{V4L2_CID_CAMERA_ORIENTATION, V4L2_CTRL_TYPE_MENU, 0, 2, 1, true},
		{V4L2_CID_CAMERA_SENSOR_ROTATION, V4L2_CTRL_TYPE_INTEGER, 180, 180, 180, true},
	};
	for (const Want &w : want) {
		hostsim::CtrlInfo c = hostsim::ctrl_info(sd(), w.id);
		SCOPED_TRACE(c.name);
		ASSERT_EQ(c.ret, 0) << std::hex << w.id;
		EXPECT_EQ(c.type, w.type);
		EXPECT_EQ(c.minimum, w.min);
		EXPECT_EQ(c.maximum, w.max);
		EXPECT_EQ(c.default_value, w.def);
		EXPECT_EQ(c.value, w.def);
		EXPECT_EQ(!!(c.flags & V4L2_CTRL_FLAG_READ_ONLY), w.read_only);
	}
	struct v4l2_ctrl *pattern = v4l2_ctrl_find(sd()->ctrl_handler, V4L2_CID_TEST_PATTERN);
	ASSERT_NE(pattern, nullptr);
	const char *const names[] = {"Disabled", "Solid colour", "Colour bars",
				     "Fade to grey colour bars", "PN9"};
	for (int i = 0; i < 5; i++) {
		EXPECT_STREQ(pattern->qmenu[i], names[i]);
	}
	struct v4l2_ctrl *link = v4l2_ctrl_find(sd()->ctrl_handler, V4L2_CID_LINK_FREQ);
	ASSERT_NE(link, nullptr);
	EXPECT_EQ(link->qmenu_int[0], 334000000);
}

TEST_F(Camsensor, NoOrientationOrRotationWithoutProperties)
{
	bring_up();
	EXPECT_EQ(hostsim::ctrl_info(sd(), V4L2_CID_CAMERA_ORIENTATION).ret, -EINVAL);
	EXPECT_EQ(hostsim::ctrl_info(sd(), V4L2_CID_CAMERA_SENSOR_ROTATION).ret, -EINVAL);
}

// ---- formats and selections ----------------------------------------------------------

struct SizeCase {
	uint32_t width, height;
	size_t mode;
};

// The nearest mode by the sum of the width and height differences; ties go
// to the later row.
const SizeCase size_cases[] = {
	{1920, 1080, 1}, {640, 480, 2},	 {2448, 1836, 1}, {1216, 912, 2}, {5000, 5000, 0},
	{0, 0, 2},	 {3264, 2448, 0}, {1632, 1224, 1}, {800, 600, 2},
};

// An ACTIVE request picks the mode, moves the blanking and exposure ranges
// and values to it, and stores the format and the mode's crop; a TRY one
// stores them in the file's state and touches no control.
TEST_F(Camsensor, NearestSize)
{
	for (const SizeCase &c : size_cases) {
		SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
		const Mode &m = modes[c.mode];
		restart();
		bring_up();

		struct v4l2_subdev_format f;
		ASSERT_EQ(set_fmt(V4L2_SUBDEV_FORMAT_TRY, c.width, c.height, &f), 0);
		EXPECT_EQ(f.format.width, m.width);
		EXPECT_EQ(f.format.height, m.height);
		EXPECT_EQ(get_fmt(V4L2_SUBDEV_FORMAT_TRY).width, m.width);
		EXPECT_EQ(crop(V4L2_SUBDEV_FORMAT_TRY), m.crop);
		EXPECT_EQ(get_fmt(V4L2_SUBDEV_FORMAT_ACTIVE).width, 3264u);
		EXPECT_EQ(ctrl(V4L2_CID_HBLANK), 424);

		ASSERT_EQ(set_fmt(V4L2_SUBDEV_FORMAT_ACTIVE, c.width, c.height, &f), 0);
		EXPECT_EQ(f.format.width, m.width);
		EXPECT_EQ(f.format.height, m.height);
		struct v4l2_mbus_framefmt active = get_fmt(V4L2_SUBDEV_FORMAT_ACTIVE);
		EXPECT_EQ(active.width, m.width);
		EXPECT_EQ(active.height, m.height);
		EXPECT_EQ(crop(V4L2_SUBDEV_FORMAT_ACTIVE), m.crop);

		hostsim::CtrlInfo hb = hostsim::ctrl_info(sd(), V4L2_CID_HBLANK);
		EXPECT_EQ(hb.minimum, m.hblank);
		EXPECT_EQ(hb.maximum, m.hblank);
		EXPECT_EQ(hb.value, m.hblank);
		hostsim::CtrlInfo vb = hostsim::ctrl_info(sd(), V4L2_CID_VBLANK);
		EXPECT_EQ(vb.minimum, m.vblank_min);
		EXPECT_EQ(vb.maximum, m.vblank_max);
		EXPECT_EQ(vb.default_value, m.vblank_min);
		EXPECT_EQ(vb.value, m.vblank_min);
		hostsim::CtrlInfo ex = hostsim::ctrl_info(sd(), V4L2_CID_EXPOSURE);
		EXPECT_EQ(ex.minimum, 2);
		EXPECT_EQ(ex.maximum, m.exposure_max);
		EXPECT_EQ(ex.default_value, m.exposure_def);
		EXPECT_EQ(ex.value, m.exposure_def);
		EXPECT_TRUE(sensor.writes.empty());
	}
}

// The one code and the fixed fields; what else the caller passed stays.
TEST_F(Camsensor, FormatFields)
{
	bring_up();
	for (uint32_t which : {V4L2_SUBDEV_FORMAT_TRY, V4L2_SUBDEV_FORMAT_ACTIVE}) {
		struct v4l2_subdev_format f = {};
		f.which = which;
		f.format.width = 1632;
		f.format.height = 1224;
		f.format.code = MEDIA_BUS_FMT_SRGGB10_1X10;
		f.format.field = V4L2_FIELD_ANY;
		f.format.colorspace = V4L2_COLORSPACE_SRGB;
		f.format.quantization = V4L2_QUANTIZATION_LIM_RANGE;
		f.format.xfer_func = V4L2_XFER_FUNC_DEFAULT;
		f.format.flags = 0x0001;
		ASSERT_EQ(file->set_fmt(&f), 0);
		for (const struct v4l2_mbus_framefmt &r : {f.format, get_fmt(which)}) {
			EXPECT_EQ(r.code, SGRBG10);
			EXPECT_EQ(r.field, (uint32_t)V4L2_FIELD_NONE);
			EXPECT_EQ(r.colorspace, (uint32_t)V4L2_COLORSPACE_RAW);
			EXPECT_EQ(r.ycbcr_enc, V4L2_YCBCR_ENC_DEFAULT);
			EXPECT_EQ(r.quantization, V4L2_QUANTIZATION_FULL_RANGE);
			EXPECT_EQ(r.xfer_func, V4L2_XFER_FUNC_NONE);
			EXPECT_EQ(r.flags, 0x0001);
		}
	}
}

// While streaming an ACTIVE change is refused and changes nothing but the
// caller's copy; a TRY change still works.
TEST_F(Camsensor, ActiveFormatIsBusyWhileStreaming)
{
	bring_up();
	ASSERT_EQ(rx->s_stream(1), 0);
	ASSERT_EQ(hostsim::ctrl_set(sd(), V4L2_CID_VBLANK, 700), 0);
	struct v4l2_subdev_format f;
	EXPECT_EQ(set_fmt(V4L2_SUBDEV_FORMAT_ACTIVE, 640, 480, &f), -EBUSY);
	EXPECT_EQ(f.format.width, 800u);
	EXPECT_EQ(get_fmt(V4L2_SUBDEV_FORMAT_ACTIVE).width, 3264u);
	EXPECT_EQ(crop(V4L2_SUBDEV_FORMAT_ACTIVE), modes[0].crop);
	EXPECT_EQ(ctrl(V4L2_CID_VBLANK), 700);
	EXPECT_EQ(ctrl(V4L2_CID_HBLANK), 424);

	size_t n = sensor.writes.size();
	EXPECT_EQ(set_fmt(V4L2_SUBDEV_FORMAT_TRY, 640, 480, &f), 0);
	EXPECT_EQ(get_fmt(V4L2_SUBDEV_FORMAT_TRY).width, 800u);
	EXPECT_EQ(ctrl(V4L2_CID_VBLANK), 700);
	EXPECT_EQ(sensor.writes.size(), n);
}

// Stop, resize, start within the autosuspend delay: the sensor is still
// powered while the range changes run the control callback (for the
// horizontal blanking too, which writes nothing), and every switch works.
TEST_F(Camsensor, ModeSwitchRightAfterStop)
{
	for (size_t from = 0; from < std::size(modes); from++) {
		for (size_t to = 0; to < std::size(modes); to++) {
			SCOPED_TRACE(::testing::Message() << modes[from].width << " -> " << modes[to].width);
			restart();
			bring_up();
			ASSERT_EQ(set_fmt(V4L2_SUBDEV_FORMAT_ACTIVE, modes[from].width,
					  modes[from].height), 0);
			ASSERT_EQ(rx->s_stream(1), 0);
			ASSERT_EQ(rx->s_stream(0), 0);
			hostsim::advance_ms(500);
			ASSERT_TRUE(on());
			EXPECT_EQ(set_fmt(V4L2_SUBDEV_FORMAT_ACTIVE, modes[to].width,
					  modes[to].height), 0);
			EXPECT_EQ(get_fmt(V4L2_SUBDEV_FORMAT_ACTIVE).width, modes[to].width);
			EXPECT_EQ(ctrl(V4L2_CID_HBLANK), modes[to].hblank);
			EXPECT_EQ(hostsim::ctrl_info(sd(), V4L2_CID_EXPOSURE).maximum,
				  modes[to].exposure_max);
			EXPECT_EQ(rpm().usage, 0);
			size_t n = sensor.writes.size();
			ASSERT_EQ(rx->s_stream(1), 0);
			std::vector<Expected> want = start_writes(to);
			expect_writes(sensor.writes, n, want);
			ASSERT_EQ(rx->s_stream(0), 0);
		}
	}
}

// init_state: the full-size format and its crop, in the active state and in
// the try state of every file.
TEST_F(Camsensor, InitialState)
{
	bring_up();
	for (uint32_t which : {V4L2_SUBDEV_FORMAT_TRY, V4L2_SUBDEV_FORMAT_ACTIVE}) {
		struct v4l2_mbus_framefmt f = get_fmt(which);
		EXPECT_EQ(f.width, 3264u);
		EXPECT_EQ(f.height, 2448u);
		EXPECT_EQ(f.code, SGRBG10);
		EXPECT_EQ(f.field, (uint32_t)V4L2_FIELD_NONE);
		EXPECT_EQ(f.colorspace, (uint32_t)V4L2_COLORSPACE_RAW);
		EXPECT_EQ(crop(which), modes[0].crop);
	}
}

TEST_F(Camsensor, Enumerations)
{
	bring_up();
	for (uint32_t which : {V4L2_SUBDEV_FORMAT_TRY, V4L2_SUBDEV_FORMAT_ACTIVE}) {
		struct v4l2_subdev_mbus_code_enum code = {};
		code.which = which;
		ASSERT_EQ(file->enum_mbus_code(&code), 0);
		EXPECT_EQ(code.code, SGRBG10);
		code.index = 1;
		EXPECT_EQ(file->enum_mbus_code(&code), -EINVAL);

		for (uint32_t i = 0; i < 4; i++) {
			struct v4l2_subdev_frame_size_enum fse = {};
			fse.which = which;
			fse.index = i;
			fse.code = SGRBG10;
			if (i == 3) {
				EXPECT_EQ(file->enum_frame_size(&fse), -EINVAL);
				continue;
			}
			ASSERT_EQ(file->enum_frame_size(&fse), 0);
			EXPECT_EQ(fse.min_width, modes[i].width);
			EXPECT_EQ(fse.max_width, modes[i].width);
			EXPECT_EQ(fse.min_height, modes[i].height);
			EXPECT_EQ(fse.max_height, modes[i].height);
		}
		struct v4l2_subdev_frame_size_enum other = {};
		other.which = which;
		other.code = MEDIA_BUS_FMT_SBGGR10_1X10;
		EXPECT_EQ(file->enum_frame_size(&other), -EINVAL);
	}
	// The core refuses a second pad or an unknown `which` before the driver.
	struct v4l2_subdev_mbus_code_enum code = {};
	code.pad = 1;
	EXPECT_EQ(file->enum_mbus_code(&code), -EINVAL);
	code.pad = 0;
	code.which = 2;
	EXPECT_EQ(file->enum_mbus_code(&code), -EINVAL);
}

TEST_F(Camsensor, Selections)
{
	bring_up();
	ASSERT_EQ(set_fmt(V4L2_SUBDEV_FORMAT_ACTIVE, 800, 600), 0);
	struct Case {
		uint32_t target;
		int ret;
		struct v4l2_rect r;
	};
	const Case cases[] = {
		{V4L2_SEL_TGT_CROP, 0, {40, 32, 3200, 2400}},
		{V4L2_SEL_TGT_CROP_DEFAULT, 0, {8, 8, 3264, 2448}},
		{V4L2_SEL_TGT_CROP_BOUNDS, 0, {0, 0, 3280, 2464}},
		{V4L2_SEL_TGT_NATIVE_SIZE, 0, {0, 0, 3280, 2464}},
		{V4L2_SEL_TGT_COMPOSE, -EINVAL, {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.target);
		struct v4l2_subdev_selection s = {};
		s.which = V4L2_SUBDEV_FORMAT_ACTIVE;
		s.target = c.target;
		EXPECT_EQ(file->get_selection(&s), c.ret);
		if (!c.ret) {
			EXPECT_EQ(s.r, c.r);
		}
	}
	// The try state keeps its own crop.
	EXPECT_EQ(crop(V4L2_SUBDEV_FORMAT_TRY), modes[0].crop);
}

// ---- unbind and system sleep -------------------------------------------------------

// The driver core resumes the sensor for an unbind and drops its reference
// before remove, which leaves it powered (autosuspend): remove powers it
// off. The receiver loses the sub-device.
TEST_F(Camsensor, UnbindOfASuspendedSensor)
{
	bring_up();
	file.reset();
	ASSERT_TRUE(off());
	hostsim::unbind(dev());
	EXPECT_EQ(rx->unbound_count(), 1);
	EXPECT_EQ(rx->subdev(), nullptr);
	auto h = vdda.history();
	ASSERT_EQ(h.size(), 4u) << "not powered on and off for the unbind";
	EXPECT_TRUE(h[2].second);
	EXPECT_FALSE(h[3].second);
	EXPECT_TRUE(off());
	EXPECT_EQ(mclk.enable_count(), 0);
	EXPECT_EQ(hostsim::pending_work(), 0u);
}

// Right after a stop the sensor is still on: the unbind finds it active and
// remove powers it off once.
TEST_F(Camsensor, UnbindOfAPoweredSensor)
{
	bring_up();
	file.reset();
	ASSERT_EQ(rx->s_stream(1), 0);
	ASSERT_EQ(rx->s_stream(0), 0);
	size_t switches = vdda.history().size();
	hostsim::unbind(dev());
	EXPECT_EQ(vdda.history().size(), switches + 1);
	EXPECT_TRUE(off());
	EXPECT_EQ(hostsim::pending_work(), 0u);
}

// The receiver registers the sensor's entity with its media device and holds
// the module while it has the sensor: rmmod is refused until it lets go.
TEST_F(Camsensor, ReceiverHoldsTheModule)
{
	bring_up();
	file.reset();
	EXPECT_EQ(sd()->entity.graph_obj.mdev, rx->media_dev());
	EXPECT_EQ(hostsim::module_refcount("camsensor"), 1);
	EXPECT_EQ(hostsim::unload_module("camsensor"), -EWOULDBLOCK);
	EXPECT_EQ(hostsim::driver_of(dev()), "camsensor");
	struct v4l2_subdev *held = sd();
	rx->stop();
	EXPECT_EQ(held->entity.graph_obj.mdev, nullptr);
	EXPECT_EQ(hostsim::module_refcount("camsensor"), 0);
	EXPECT_EQ(hostsim::unload_module("camsensor"), 0);
	EXPECT_EQ(hostsim::driver_of(dev()), "");
}

// Unbinding while streaming: the stream's runtime-PM reference goes with the
// binding (the PM core keeps the usage count across it), and so does
// autosuspend. After a rebind nothing holds the sensor, and probe powers it
// off there and then, as on a first bind.
TEST_F(Camsensor, UnbindWhileStreamingThenRebind)
{
	bring_up();
	file.reset();
	ASSERT_EQ(rx->s_stream(1), 0);
	ASSERT_EQ(rpm().usage, 1);
	hostsim::unbind(dev());
	EXPECT_TRUE(off());
	EXPECT_EQ(rpm().usage, 0);
	EXPECT_FALSE(rpm().autosuspend);

	ASSERT_EQ(hostsim::bind(dev()), 1);
	ASSERT_EQ(hostsim::driver_of(dev()), "camsensor");
	EXPECT_EQ(rpm().usage, 0);
	EXPECT_TRUE(off());
	EXPECT_EQ(hostsim::now_ns(), last_off_ns()) << "not powered off within probe";
	hostsim::advance_ms(2000);
	EXPECT_TRUE(off());
}

// System sleep powers a streaming sensor off and on again, and leaves an
// idle one alone.
TEST_F(Camsensor, SystemSleep)
{
	bring_up();
	size_t switches = vdda.history().size();
	hostsim::suspend();
	hostsim::resume();
	EXPECT_EQ(vdda.history().size(), switches);
	EXPECT_TRUE(off());

	ASSERT_EQ(rx->s_stream(1), 0);
	hostsim::suspend();
	EXPECT_TRUE(off());
	hostsim::resume();
	EXPECT_TRUE(on());
	EXPECT_EQ(rpm().usage, 1);
	EXPECT_TRUE(v4l2_subdev_is_streaming(sd()));
	ASSERT_EQ(rx->s_stream(0), 0);
	hostsim::advance_ms(AUTOSUSPEND_LATEST_MS);
	EXPECT_TRUE(off());
}
