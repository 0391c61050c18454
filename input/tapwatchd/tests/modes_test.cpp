// Power-mode and rotation requests sent as real signals, and the double-tap
// wake.
#include "harness.h"

#include <csignal>
#include <gtest/gtest.h>
#include <linux/input.h>

namespace {

// The messages the daemon prints when a mode is reached; tests wait on them.
const std::string on_msg = "low power on (double tap armed)";
const std::string off_msg = "low power off";
const std::string sensing_off = "sensing off (suspend)";
// The controller writes that follow "@sleep 20000" whenever low power is switched on.
const std::vector<std::string> arming = {"@i2c 39 02", "@i2c aa 00 00 04", "@i2c c0 00 00"};
const std::string syn = ev(EV_SYN, SYN_REPORT, 0);

// Concatenates the expected pieces in order, so that shared sequences such as arming are written
// once.
std::vector<std::string> cat(std::initializer_list<std::vector<std::string>> parts)
{
	std::vector<std::string> out;
	for (const auto &p : parts)
		out.insert(out.end(), p.begin(), p.end());
	return out;
}

class Modes : public ::testing::Test {
protected:
	Board b;
	Daemon d;
	// Numbers each ping, so that a pong cannot be mistaken for one from an earlier signal.
	int pings = 0;
	void SetUp() override
	{
		b.standard();
		d.start(b);
		d.wait_for("@ui1 create");
		d.idle();
	}
	// Sends sig to the idle daemon and returns what it did up to message.
	std::vector<std::string> request(int sig, const std::string &message)
	{
		// Parks the loop first, so that the signal lands while it waits and the result holds only
		// this request.
		d.idle();
		const size_t from = d.cursor;
		d.signal(sig);
		d.wait_for(message);
		return d.since(from);
	}
	// Several signals that reach the same request step; witness is the
	// message that shows the step has run.
	std::vector<std::string> together(std::initializer_list<int> sigs, const std::string &witness)
	{
		d.idle();
		// "hold" keeps the loop from handling requests until "go", so the signals collect in one
		// request step.
		d.send("hold");
		d.wait_for("@held");
		const size_t from = d.cursor;
		// One at a time: signals pending together run their handlers in
		// no order that the test could rely on.
		for (int s : sigs) {
			d.signal(s);
			// A pong answers only after the signal sent just before it, so each handler has run
			// before the next signal is sent.
			const std::string n = std::to_string(++pings);
			d.send("ping " + n);
			d.wait_for("@pong " + n);
		}
		d.send("go");
		d.wait_for(witness);
		return d.since(from);
	}
	// last is required here, because in some modes a batch ends with BTN_TOUCH 0 rather than a
	// report.
	std::vector<std::string> batch(const std::string &events, const std::string &last)
	{
		const size_t from = d.cursor;
		d.send("push " + events);
		d.wait_for(last);
		return d.since(from);
	}
};

// before holds the signal and awaited message pairs that bring a fresh daemon into the starting
// mode; want is the exact transcript of the final signal.
struct Transition {
	std::vector<std::pair<int, std::string>> before;
	int sig;
	std::vector<std::string> want;
};

TEST(ModeTransitions, CommandsWaitsAndMessages)
{
	// SIGUSR1 switches low power on, SIGHUP switches sensing off, SIGUSR2 returns to normal.
	// Leaving sensing off always starts with "@i2c a0 00 01", before the command for the new mode.
	const Transition cases[] = {
		{{}, SIGUSR1, cat({{"@i2c 31 01", "@sleep 20000"}, arming, {on_msg}})},
		{{}, SIGHUP, {"@i2c a0 00 00", sensing_off}},
		{{{SIGUSR1, on_msg}}, SIGUSR2, {"@i2c 31 00", "@sleep 20000", off_msg}},
		{{{SIGUSR1, on_msg}}, SIGHUP, {"@i2c a0 00 00", sensing_off}},
		{{{SIGHUP, sensing_off}}, SIGUSR2,
		 {"@i2c a0 00 01", "@i2c 31 00", "@sleep 20000", off_msg}},
		{{{SIGHUP, sensing_off}}, SIGUSR1,
		 cat({{"@i2c a0 00 01", "@i2c 31 01", "@sleep 20000"}, arming, {on_msg}})},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(::testing::Message() << "to signal " << c.sig << " after "
						  << c.before.size() << " requests");
		Board b;
		b.standard();
		Daemon d;
		d.start(b);
		d.wait_for("@ui1 create");
		// Each step waits for idle and for its message, so every mode change completes before the
		// next signal.
		for (const auto &[sig, msg] : c.before) {
			d.idle();
			d.signal(sig);
			d.wait_for(msg);
		}
		d.idle();
		const size_t from = d.cursor;
		d.signal(c.sig);
		d.wait_for(c.want.back());
		EXPECT_EQ(d.since(from), c.want);
	}
}

TEST_F(Modes, LowPowerReleasesContactsFirst)
{
	batch(coord(0, 100, 200) + " " + coord(1, 300, 400), syn);
	d.idle();
	// Both slots are released, with a single BTN_TOUCH 0 and one report, before any controller
	// command.
	auto t = request(SIGUSR1, on_msg);
	EXPECT_EQ(t, cat({{ev(EV_ABS, ABS_MT_SLOT, 0), ev(EV_ABS, ABS_MT_TRACKING_ID, -1),
			   ev(EV_ABS, ABS_MT_SLOT, 1), ev(EV_ABS, ABS_MT_TRACKING_ID, -1),
			   ev(EV_KEY, BTN_TOUCH, 0), syn, "@i2c 31 01", "@sleep 20000"},
			  arming,
			  {on_msg}}));
}

TEST_F(Modes, SensingOffReleasesContactsFirst)
{
	batch(coord(4, 100, 200), syn);
	auto t = request(SIGHUP, sensing_off);
	EXPECT_EQ(t, (std::vector<std::string>{ev(EV_ABS, ABS_MT_SLOT, 4),
					       ev(EV_ABS, ABS_MT_TRACKING_ID, -1),
					       ev(EV_KEY, BTN_TOUCH, 0), syn, "@i2c a0 00 00",
					       sensing_off}));
}

TEST_F(Modes, RefusedCommandsStillChangeMode)
{
	// The next write to 31 fails; the daemon logs it, still waits and arms, and reports low power
	// on.
	d.send("fail 31 1");
	auto t = request(SIGUSR1, on_msg);
	EXPECT_EQ(t, cat({{"@i2c 31 01 !", "opmode 1 failed", "@sleep 20000"}, arming, {on_msg}}));

	d.send("fail a0 1");
	t = request(SIGHUP, sensing_off);
	EXPECT_EQ(t, (std::vector<std::string>{"@i2c a0 00 00 !", "scan off failed", sensing_off}));

	d.send("fail a0 1");
	d.send("fail 31 1");
	t = request(SIGUSR2, off_msg);
	EXPECT_EQ(t, (std::vector<std::string>{"@i2c a0 00 01 !", "scan on failed", "@i2c 31 00 !",
					       "opmode 0 failed", "@sleep 20000", off_msg}));
}

TEST_F(Modes, SignalDuringTheWaitAfterOpmodeDoesNotShortenIt)
{
	// The fake holds the next 20000 sleep until a signal arrives, and the "@gated" line shows that
	// it is being held.
	d.send("gate_sleep 20000");
	d.idle();
	const size_t from = d.cursor;
	d.signal(SIGUSR1);
	d.wait_for("@gated");
	d.signal(SIGRTMIN + 1);
	d.wait_for("rotation 90");
	// After the interruption, the daemon sleeps the full 20000 again before arming, and the
	// rotation requested meanwhile takes effect only after low power is on.
	EXPECT_EQ(d.since(from), cat({{"@i2c 31 01", "@sleep 20000", "@gated", "@sleep interrupted",
				       "@sleep 20000"},
				      arming,
				      {on_msg, "rotation 90"}}));
}

TEST_F(Modes, RepeatedOrCancelledRequestsDoNothing)
{
	// Mode 0: sensing off and back before the loop looks.
	auto t = together({SIGHUP, SIGUSR2, SIGRTMIN + 1}, "rotation 90");
	// Sensing off followed by normal, starting from normal, changes no mode, so only the rotation
	// is printed.
	EXPECT_EQ(t, (std::vector<std::string>{"rotation 90"}));

	request(SIGUSR1, on_msg);
	// Low power is already on, so the repeated SIGUSR1 does nothing; of the two rotations, only
	// the last (180) is applied.
	t = together({SIGUSR1, SIGRTMIN + 1, SIGRTMIN + 2}, "rotation 180");
	EXPECT_EQ(t, (std::vector<std::string>{"rotation 180"}));
}

TEST_F(Modes, Rotation)
{
	// SIGRTMIN plus n requests a rotation of n × 90, as these expectations show.
	EXPECT_EQ(request(SIGRTMIN + 1, "rotation 90"), (std::vector<std::string>{"rotation 90"}));
	// The same rotation again is no request; the mode change witnesses the step.
	auto t = together({SIGRTMIN + 1, SIGUSR1}, on_msg);
	EXPECT_EQ(std::count(t.begin(), t.end(), "rotation 90"), 0);
	EXPECT_EQ(request(SIGRTMIN + 3, "rotation 270"), (std::vector<std::string>{"rotation 270"}));
	EXPECT_EQ(request(SIGRTMIN, "rotation 0"), (std::vector<std::string>{"rotation 0"}));
}

TEST_F(Modes, RotationReleasesContactsAndAppliesToLaterReports)
{
	batch(coord(0, 100, 200), syn);
	auto t = request(SIGRTMIN + 1, "rotation 90");
	EXPECT_EQ(t, (std::vector<std::string>{ev(EV_ABS, ABS_MT_SLOT, 0),
					       ev(EV_ABS, ABS_MT_TRACKING_ID, -1),
					       ev(EV_KEY, BTN_TOUCH, 0), syn, "rotation 90"}));
	// The same pushed contact now maps to different X and Y, and it gets the next tracking id (1)
	// after the released 0.
	t = batch(coord(0, 100, 200), syn);
	EXPECT_EQ(t, (std::vector<std::string>{
			     "@i2c 60 r8", ev(EV_ABS, ABS_MT_SLOT, 0),
			     ev(EV_ABS, ABS_MT_TRACKING_ID, 1), ev(EV_ABS, ABS_MT_POSITION_X, 161),
			     ev(EV_ABS, ABS_MT_POSITION_Y, 124), ev(EV_ABS, ABS_MT_TOUCH_MAJOR, 0),
			     ev(EV_ABS, ABS_MT_TOUCH_MINOR, 0), ev(EV_KEY, BTN_TOUCH, 1),
			     ev(EV_ABS, ABS_X, 161), ev(EV_ABS, ABS_Y, 124), syn}));
}

// A single write to device 1 carries a key press, a report, the release and a report.
const std::vector<std::string> wake_key = {
	"@ui1 write 96", ev(EV_KEY, KEY_WAKEUP, 1, 1), ev(EV_SYN, SYN_REPORT, 0, 1),
	ev(EV_KEY, KEY_WAKEUP, 0, 1), ev(EV_SYN, SYN_REPORT, 0, 1)};

// The same gesture event is only printed in normal mode, becomes the wake key in low power, and in
// sensing off only the event printed with id 1 wakes.
TEST_F(Modes, DoubleTapWakesInLowPowerOnly)
{
	// Normal mode: printed, no key.
	auto t = batch("4600000000000000", "gesture sf 1 type 1 id 0");
	d.idle();
	EXPECT_TRUE(d.find("@ui1 write 96").empty());

	request(SIGUSR1, on_msg);
	// Coordinates are dropped; nothing to report.
	t = batch(coord(0, 100, 200), ev(EV_KEY, BTN_TOUCH, 0));
	// In low power, a coordinate event gives no contact events, and the batch ends with BTN_TOUCH
	// 0 only.
	EXPECT_EQ(t, (std::vector<std::string>{"@i2c 60 r8", ev(EV_KEY, BTN_TOUCH, 0)}));

	t = batch("4600000000000000", ev(EV_KEY, BTN_TOUCH, 0));
	EXPECT_EQ(t, cat({{"@i2c 60 r8", "gesture sf 1 type 1 id 0"}, wake_key,
			  {ev(EV_KEY, BTN_TOUCH, 0)}}));

	request(SIGHUP, sensing_off);
	// Sensing off still turns this gesture into the wake key.
	t = batch("8601000000000000", ev(EV_KEY, BTN_TOUCH, 0));
	EXPECT_EQ(t, cat({{"@i2c 60 r8", "gesture sf 2 type 1 id 1"}, wake_key,
			  {ev(EV_KEY, BTN_TOUCH, 0)}}));
	// The transcript prints this one with id 0, and no key follows.
	t = batch("8600000000000000", ev(EV_KEY, BTN_TOUCH, 0));
	EXPECT_EQ(t, (std::vector<std::string>{"@i2c 60 r8", "gesture sf 2 type 1 id 0",
					       ev(EV_KEY, BTN_TOUCH, 0)}));
	// A wake changes no mode.
	d.idle();
	EXPECT_EQ(d.find(off_msg).size(), 0u);
}

TEST_F(Modes, FailedWakeWriteIsReported)
{
	request(SIGUSR1, on_msg);
	// Fails one write to device 1, so the wake key is lost and its error is printed.
	d.send("fail_ui_write 1 1");
	auto t = batch("4600000000000000", "wake uinput write: Input/output error");
	EXPECT_EQ(t, (std::vector<std::string>{"@i2c 60 r8", "gesture sf 1 type 1 id 0",
					       "@ui1 write !",
					       "wake uinput write: Input/output error"}));
}

} // namespace
