// The daemon's routines on their own: event decoding, configuration, the
// coordinate transform, slot reporting, batch closing and the wake test.
#include "tapwatchd.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

// Fills e.b from the front with the listed bytes and leaves the rest zero; the list must not be
// longer than e.b.
fts_event bytes(std::initializer_list<uint8_t> b)
{
	fts_event e = {};
	size_t i = 0;
	for (uint8_t v : b)
		e.b[i++] = v;
	return e;
}

TEST(Event, MoreCountIsSixBitsCappedAt31)
{
	// 0xC3 gives 3, so the top two bits are dropped; 0x25 keeps 37 in its low six bits and is
	// capped to 31.
	const std::pair<uint8_t, int> cases[] = {
		{0x00, 0}, {0x03, 3}, {0xC3, 3}, {0x1F, 31}, {0x20, 31}, {0x25, 31}, {0xFF, 31}};
	for (auto [b7, want] : cases)
		EXPECT_EQ(ev_more_count(bytes({0, 0, 0, 0, 0, 0, 0, b7})), want) << int(b7);
}

TEST(Event, ReadyIsFirstTwoBytesOnly)
{
	// Only bytes 0 and 1 decide, 0x49 then 0x00, whatever follows them.
	EXPECT_TRUE(ev_is_ready(bytes({0x49, 0x00})));
	EXPECT_TRUE(ev_is_ready(bytes({0x49, 0x00, 0xFF, 0x12, 0x34, 0x56, 0x78, 0x9A})));
	EXPECT_FALSE(ev_is_ready(bytes({0x49, 0x01})));
	EXPECT_FALSE(ev_is_ready(bytes({0x45, 0x00})));
}

TEST(Event, CoordinatesAreTwelveBitsUnclamped)
{
	// x takes byte 1 as its high eight bits and the high nibble of byte 3 as its low four; y takes
	// byte 2 and the low nibble of byte 3. So 0x12 0x34 0x56 gives x 0x125 and y 0x346, and 4095
	// returns unclamped although the axes end at 2559 and 1599.
	const fts_event e = bytes({0x00, 0x64, 0xC8, 0x00});
	EXPECT_EQ(ev_x(e), 1600);
	EXPECT_EQ(ev_y(e), 3200);
	const fts_event f = bytes({0x00, 0xFF, 0xFF, 0xFF});
	EXPECT_EQ(ev_x(f), 4095);
	EXPECT_EQ(ev_y(f), 4095);
	const fts_event g = bytes({0x00, 0x12, 0x34, 0x56});
	EXPECT_EQ(ev_x(g), 0x125);
	EXPECT_EQ(ev_y(g), 0x346);
}

TEST(Event, ContactOrRelease)
{
	// Among these cases only types 0, 3 and 6 are contacts, and status 3 makes any of them a
	// release.
	struct {
		int type, status;
		bool contact;
	} cases[] = {
		{0, 0, true}, {3, 0, true}, {6, 2, true}, {3, 3, false}, {0, 3, false},
		{1, 0, false}, {2, 0, false}, {15, 0, false}, {6, 1, true}, {9, 0, false},
	};
	for (auto c : cases) {
		fts_event e = {};
		// Status sits in the top two bits of byte 0; the type's high bits sit in the top two bits
		// of byte 6 and its low two bits in the top two bits of byte 7.
		e.b[0] = static_cast<uint8_t>(c.status << 6);
		e.b[6] = static_cast<uint8_t>((c.type >> 2) << 6);
		e.b[7] = static_cast<uint8_t>((c.type & 3) << 6);
		EXPECT_EQ(ev_touch_type(e), c.type);
		EXPECT_EQ(ev_is_contact(e), c.contact) << "type " << c.type << " status " << c.status;
	}
}

TEST(Event, StatusErrorIsStatusTypeOne)
{
	// The top two bits of byte 0 do not matter: 0x05 and 0xC5 both count.
	EXPECT_TRUE(ev_is_status_error(bytes({0x05})));
	EXPECT_TRUE(ev_is_status_error(bytes({0xC5})));
	EXPECT_FALSE(ev_is_status_error(bytes({0x09})));
	EXPECT_FALSE(ev_is_status_error(bytes({0x04}))); // a coordinate event
	EXPECT_FALSE(ev_is_status_error(bytes({0x49, 0x00})));
}

TEST(Xfer, FailureIsNegatedErrno)
{
	// xfer works on the global i2c descriptor; with -1 the ioctl fails with EBADF, returned
	// negated.
	i2c = -1;
	const uint8_t cmd[] = {0x60};
	uint8_t r[8];
	EXPECT_EQ(xfer(cmd, 1, r, 8), -EBADF);
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	// A pipe is a valid descriptor without the I2C ioctl, so the result is -ENOTTY even with no
	// read buffer.
	i2c = p[0];
	EXPECT_EQ(xfer(cmd, 1, nullptr, 0), -ENOTTY);
	close(p[0]);
	close(p[1]);
}

TEST(Env, LowThirtyTwoBitsOfStrtol)
{
	// env_int keeps the low 32 bits of strtol's result: 4294967297 is 2^32 + 1 and gives 1; an
	// overflowing string makes strtol return LONG_MAX, whose low 32 bits are all ones with a
	// 64-bit long, so -1. Leading spaces are skipped and trailing text ignored.
	const std::pair<const char *, int> cases[] = {
		{"", 0},         {"-1", -1},         {"7", 7},
		{"4294967296", 0}, {"4294967297", 1}, {"abc", 0},
		{"12abc", 12},   {" 3", 3},          {"99999999999999999999999", -1},
	};
	for (auto [s, want] : cases)
		EXPECT_EQ(env_int(s), want) << '"' << s << '"';
}

TEST(Signals, HandlerStoresRequests)
{
	// The handler only stores requests in these globals, so they are cleared first.
	want_lpm = 0;
	want_rot = 0;
	// SIGHUP asks for mode 2, SIGUSR1 for 1 and SIGUSR2 for 0.
	on_signal(SIGHUP);
	EXPECT_EQ(want_lpm, 2);
	on_signal(SIGUSR1);
	EXPECT_EQ(want_lpm, 1);
	on_signal(SIGUSR2);
	EXPECT_EQ(want_lpm, 0);
	on_signal(SIGUSR1);
	// SIGTERM replaces the pending SIGUSR1 request with 0.
	on_signal(SIGTERM);
	EXPECT_EQ(want_lpm, 0);
	// SIGRTMIN + n for n from 3 down to 0 stores rotation n and leaves want_lpm alone.
	for (int n = 3; n >= 0; n--) {
		on_signal(SIGRTMIN + n);
		EXPECT_EQ(want_rot, n);
	}
	EXPECT_EQ(want_lpm, 0);
	on_signal(SIGRTMIN + 4); // not a rotation
	// The loop already left 0 here, so this shows only that no other value is stored.
	EXPECT_EQ(want_rot, 0);
}

struct Config {
	int swap, invx, invy, rot;
};

// Writes the daemon's global axis settings; they outlast the test, so callers put the defaults
// back.
void configure(Config c)
{
	swap = c.swap;
	invx = c.invx;
	invy = c.invy;
	rot = c.rot;
}

TEST(Transform, AxesAndRotation)
{
	// With the defaults swap puts raw y on X and invy flips raw x into Y, so (100, 200) gives X
	// 200 and Y 1599 - 100 = 1499. In portrait invx gives 1599 - 4095 = -2496.
	struct {
		Config c;
		int x, y, X, Y;
	} cases[] = {
		// The defaults: landscape, Y inverted.
		{{1, 0, 1, 0}, 100, 200, 200, 1499},
		{{1, 0, 1, 1}, 100, 200, 161, 124},
		{{1, 0, 1, 2}, 100, 200, 2359, 100},
		{{1, 0, 1, 3}, 100, 200, 2398, 1475},
		{{1, 0, 1, 1}, 4095, 100, 6553, 62},
		{{1, 1, 0, 0}, 100, 200, 2359, 100},
		{{1, 0, 0, 0}, 100, 200, 200, 100},
		// Portrait.
		{{0, 0, 0, 0}, 100, 200, 100, 200},
		{{0, 1, 0, 0}, 4095, 0, -2496, 0},
		{{0, 0, 1, 0}, 100, 200, 100, 2359},
		{{0, 0, 0, 1}, 100, 200, 1599 - (1599 * 200) / 2559, (2559 * 100) / 1599},
		{{0, 0, 0, 3}, 100, 200, (1599 * 200) / 2559, 2559 - (2559 * 100) / 1599},
		// A non-zero swap or invy other than 1 acts as set.
		{{-5, 0, -1, 0}, 100, 200, 200, 1499},
		// Beyond the native ranges nothing is clamped.
		{{1, 0, 1, 2}, 4095, 4095, 2559 - 4095, 1599 - (1599 - 4095)},
		{{1, 0, 1, 3}, 4095, 4095, (2559 * (1599 - 4095)) / 1599, 1599 - (1599 * 4095) / 2559},
	};
	for (auto t : cases) {
		configure(t.c);
		int X = 0, Y = 0;
		// Both start at 0 so that a result transform never writes shows up.
		transform(t.x, t.y, &X, &Y);
		EXPECT_EQ(X, t.X) << "swap " << t.c.swap << " invx " << t.c.invx << " invy "
				  << t.c.invy << " rot " << t.c.rot << " x " << t.x << " y " << t.y;
		EXPECT_EQ(Y, t.Y) << "swap " << t.c.swap << " invx " << t.c.invx << " invy "
				  << t.c.invy << " rot " << t.c.rot << " x " << t.x << " y " << t.y;
	}
	// Later tests, the Reports fixture among them, rely on these defaults.
	configure({1, 0, 1, 0});
}

using Ev = std::tuple<int, int, int>;

// Points the touchscreen and wake devices at pipes and reads back what the
// routines write.
class Reports : public ::testing::Test {
protected:
	// p carries the touchscreen's events and w the wake device's; index 0 is read by the test and
	// index 1 given to the writers. mask holds one bit per held slot, kept by handle_event.
	int p[2] = {-1, -1}, w[2] = {-1, -1};
	int mask = 0;

	void SetUp() override
	{
		// Non-blocking, so reading an empty pipe returns at once and ends events().
		ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
		ASSERT_EQ(pipe2(w, O_NONBLOCK), 0);
		ui = p[1];
		wake_ui = w[1];
		// Shared globals are reset so every case starts from defaults, with no held slot and
		// tracking id 0.
		configure({1, 0, 1, 0});
		lpm = 0;
		track = 0;
		debug = 0;
		for (int i = 0; i < n_slots; i++)
			lastx[i] = lasty[i] = 0;
	}
	void TearDown() override
	{
		for (int fd : {p[0], p[1], w[0], w[1]})
			close(fd);
	}
	std::vector<Ev> events(int fd)
	{
		std::vector<Ev> out;
		input_event e;
		// Stops at the first read that is not one whole input_event, normally -1 once the pipe is
		// empty.
		while (read(fd, &e, sizeof e) == static_cast<ssize_t>(sizeof e))
			out.emplace_back(e.type, e.code, e.value);
		return out;
	}
	std::vector<Ev> events() { return events(p[0]); }
	// One batch of events through the same steps as the loop.
	void batch(std::initializer_list<fts_event> evs)
	{
		// close_batch compares the mask from before the batch with the one after it; wrote records
		// whether any event wrote something.
		const int prev = mask;
		bool wrote = false;
		for (const auto &e : evs)
			wrote |= handle_event(e, &mask);
		close_batch(prev, mask, wrote);
	}
};

// Packs an event the way the decoders read it: status in bits 7-6 of byte 0 and slot in bits 5-2,
// x and y split as in CoordinatesAreTwelveBitsUnclamped, major and minor in bytes 4 and 5, type as
// in ContactOrRelease.
fts_event touch(int slot, int x, int y, int status = 0, int type = 0, int major = 0, int minor = 0)
{
	fts_event e = {};
	e.b[0] = static_cast<uint8_t>((status << 6) | (slot << 2));
	e.b[1] = static_cast<uint8_t>(x >> 4);
	e.b[2] = static_cast<uint8_t>(y >> 4);
	e.b[3] = static_cast<uint8_t>(((x & 0x0F) << 4) | (y & 0x0F));
	e.b[4] = static_cast<uint8_t>(major);
	e.b[5] = static_cast<uint8_t>(minor);
	e.b[6] = static_cast<uint8_t>((type >> 2) << 6);
	e.b[7] = static_cast<uint8_t>((type & 3) << 6);
	return e;
}

// Status 3 at (0, 0) ends the contact in slot.
fts_event release(int slot) { return touch(slot, 0, 0, 3); }

const Ev syn{EV_SYN, SYN_REPORT, 0};
Ev btn(int v) { return {EV_KEY, BTN_TOUCH, v}; }
Ev abs_ev(int code, int v) { return {EV_ABS, code, v}; }

TEST_F(Reports, ContactLifeCycle)
{
	// Raw (100, 200) comes out as (200, 1499) with the default swap and invy; the first contact
	// gets tracking id 0 and bit 0 of mask.
	batch({touch(0, 100, 200, 0, 0, 12, 9)});
	EXPECT_EQ(events(), (std::vector<Ev>{
				    abs_ev(ABS_MT_SLOT, 0), abs_ev(ABS_MT_TRACKING_ID, 0),
				    abs_ev(ABS_MT_POSITION_X, 200), abs_ev(ABS_MT_POSITION_Y, 1499),
				    abs_ev(ABS_MT_TOUCH_MAJOR, 12), abs_ev(ABS_MT_TOUCH_MINOR, 9),
				    btn(1), abs_ev(ABS_X, 200), abs_ev(ABS_Y, 1499), syn}));
	EXPECT_EQ(mask, 1);

	// A move keeps the tracking id.
	batch({touch(0, 110, 210, 0, 3, 13, 10)});
	// Raw (110, 210) gives (210, 1489), with no tracking id sent.
	EXPECT_EQ(events(), (std::vector<Ev>{
				    abs_ev(ABS_MT_SLOT, 0), abs_ev(ABS_MT_POSITION_X, 210),
				    abs_ev(ABS_MT_POSITION_Y, 1489), abs_ev(ABS_MT_TOUCH_MAJOR, 13),
				    abs_ev(ABS_MT_TOUCH_MINOR, 10), btn(1), abs_ev(ABS_X, 210),
				    abs_ev(ABS_Y, 1489), syn}));

	batch({release(0)});
	// The release sends tracking id -1 for the slot, then BTN_TOUCH 0 and SYN.
	EXPECT_EQ(events(), (std::vector<Ev>{abs_ev(ABS_MT_SLOT, 0),
					     abs_ev(ABS_MT_TRACKING_ID, -1), btn(0), syn}));
	EXPECT_EQ(mask, 0);
	// track now holds the next id, and lastx and lasty keep the last reported position.
	EXPECT_EQ(track, 1);
	EXPECT_EQ(lastx[0], 210);
	EXPECT_EQ(lasty[0], 1489);
}

TEST_F(Reports, ReleaseTypesEndAContact)
{
	batch({touch(4, 1, 1)});
	events();
	batch({touch(4, 1, 1, 0, 1)}); // touch type 1: not a contact
	// Status 0 with type 1 ends the contact just as status 3 does.
	EXPECT_EQ(events(), (std::vector<Ev>{abs_ev(ABS_MT_SLOT, 4),
					     abs_ev(ABS_MT_TRACKING_ID, -1), btn(0), syn}));
}

TEST_F(Reports, BatchesWithoutContactsEndWithoutReport)
{
	batch({release(2)});
	// Releasing an empty slot still selects it and sends BTN_TOUCH 0, but no SYN follows.
	EXPECT_EQ(events(), (std::vector<Ev>{abs_ev(ABS_MT_SLOT, 2), btn(0)}));
	batch({bytes({0x05, 0x11, 0x22}), bytes({0x06, 0x01}), bytes({0x03})});
	// Events that are not touches produce only the batch's BTN_TOUCH 0.
	EXPECT_EQ(events(), (std::vector<Ev>{btn(0)}));
	EXPECT_EQ(mask, 0);
}

TEST_F(Reports, TapWithinOneBatchIsReportedDownThenUp)
{
	batch({touch(1, 100, 200), release(1)});
	// The contact gets its own SYN before the release, so a reader sees down and then up from one
	// batch.
	EXPECT_EQ(events(), (std::vector<Ev>{
				    abs_ev(ABS_MT_SLOT, 1), abs_ev(ABS_MT_TRACKING_ID, 0),
				    abs_ev(ABS_MT_POSITION_X, 200), abs_ev(ABS_MT_POSITION_Y, 1499),
				    abs_ev(ABS_MT_TOUCH_MAJOR, 0), abs_ev(ABS_MT_TOUCH_MINOR, 0),
				    btn(1), abs_ev(ABS_X, 200), abs_ev(ABS_Y, 1499), syn,
				    abs_ev(ABS_MT_SLOT, 1), abs_ev(ABS_MT_TRACKING_ID, -1), btn(0),
				    syn}));
	EXPECT_EQ(mask, 0);
}

TEST_F(Reports, SlotsBeyondNineAreDropped)
{
	// Slot 3 is held with lastx and lasty still 0 from SetUp; slots 12 and 15 change nothing.
	mask = 1 << 3;
	batch({touch(12, 100, 200), release(15)});
	EXPECT_EQ(mask, 1 << 3);
	// Only the batch close for the contact already held in slot 3.
	EXPECT_EQ(events(), (std::vector<Ev>{btn(1), abs_ev(ABS_X, 0), abs_ev(ABS_Y, 0), syn}));
}

TEST_F(Reports, LowPowerDropsCoordinates)
{
	for (int mode : {1, 2}) {
		// Any non-zero lpm keeps contacts out of the slots: only BTN_TOUCH 0 goes out and mask
		// stays empty.
		lpm = mode;
		batch({touch(0, 100, 200), touch(1, 5, 5)});
		EXPECT_EQ(events(), (std::vector<Ev>{btn(0)})) << "mode " << mode;
		EXPECT_EQ(mask, 0);
	}
}

TEST_F(Reports, SingleTouchFollowsLowestActiveSlot)
{
	// Slot 3 at raw (300, 30) becomes (30, 1299).
	batch({touch(7, 700, 70), touch(3, 300, 30)});
	auto evs = events();
	ASSERT_GE(evs.size(), 4u);
	// Slot 3 outranks slot 7 whatever the order of arrival.
	EXPECT_EQ(std::vector<Ev>(evs.end() - 4, evs.end()),
		  (std::vector<Ev>{btn(1), abs_ev(ABS_X, 30), abs_ev(ABS_Y, 1599 - 300), syn}));

	// Once slot 3 is released the single-touch position moves to slot 7: raw (710, 71) gives (71,
	// 889).
	batch({touch(7, 710, 71), release(3)});
	evs = events();
	ASSERT_GE(evs.size(), 4u);
	EXPECT_EQ(std::vector<Ev>(evs.end() - 4, evs.end()),
		  (std::vector<Ev>{btn(1), abs_ev(ABS_X, 71), abs_ev(ABS_Y, 1599 - 710), syn}));
	EXPECT_EQ(mask, 1 << 7);
}

TEST_F(Reports, TrackingIdsWrapAfter65536Contacts)
{
	// The 65536 contacts go to /dev/null so the pipe does not fill.
	const int sink = open("/dev/null", O_WRONLY);
	ASSERT_GE(sink, 0);
	ui = sink;
	for (int i = 0; i < 65536; i++) {
		handle_event(touch(0, 1, 1), &mask);
		handle_event(release(0), &mask);
	}
	close(sink);
	ui = p[1];
	handle_event(touch(0, 1, 1), &mask);
	auto evs = events();
	ASSERT_GE(evs.size(), 2u);
	// evs[0] is the slot selection; after 65536 ids the next one wraps to 0.
	EXPECT_EQ(evs[1], abs_ev(ABS_MT_TRACKING_ID, 0));
	handle_event(touch(1, 1, 1), &mask);
	evs = events();
	ASSERT_GE(evs.size(), 2u);
	EXPECT_EQ(evs[1], abs_ev(ABS_MT_TRACKING_ID, 1));
}

TEST_F(Reports, LiftAllReleasesEverySlot)
{
	batch({touch(2, 10, 10), touch(5, 20, 20)});
	events();
	// Saved to show lift_all neither uses up a tracking id nor clears a stored position.
	const int t = track, x = lastx[5];
	lift_all(&mask);
	// Held slots are released in ascending order, closed by one BTN_TOUCH 0 and one SYN.
	EXPECT_EQ(events(), (std::vector<Ev>{abs_ev(ABS_MT_SLOT, 2),
					     abs_ev(ABS_MT_TRACKING_ID, -1),
					     abs_ev(ABS_MT_SLOT, 5),
					     abs_ev(ABS_MT_TRACKING_ID, -1), btn(0), syn}));
	EXPECT_EQ(mask, 0);
	EXPECT_EQ(track, t);
	EXPECT_EQ(lastx[5], x);
}

TEST_F(Reports, FailedWriteLosesOnlyThatEvent)
{
	ui = -1;
	batch({touch(0, 1, 1)});
	// Writes to -1 fail, yet slot 0 is still recorded as held.
	EXPECT_EQ(mask, 1);
	ui = p[1];
	batch({release(0)});
	// Because mask kept slot 0, the release is reported in full.
	EXPECT_EQ(events(), (std::vector<Ev>{abs_ev(ABS_MT_SLOT, 0),
					     abs_ev(ABS_MT_TRACKING_ID, -1), btn(0), syn}));
}

TEST_F(Reports, WakeTest)
{
	struct {
		uint8_t b0, b1;
		bool wakes;
	} cases[] = {
		{0x46, 0, true},  // sf 1, type 1
		{0x42, 0, false}, // sf 1, type 0
		{0x86, 0, false}, // sf 2, type 1
		{0x86, 1, true},  // id 1 whatever sf and type
		{0x02, 1, true},
		{0xC2, 2, false},
	};
	// One KEY_WAKEUP press and release, each followed by SYN.
	const std::vector<Ev> wake = {{EV_KEY, KEY_WAKEUP, 1}, syn, {EV_KEY, KEY_WAKEUP, 0}, syn};
	for (auto c : cases) {
		for (int mode : {0, 1, 2}) {
			lpm = mode;
			wake_test(bytes({c.b0, c.b1}));
			// Only low power, mode 1 or 2, lets a waking event send anything.
			const bool want = c.wakes && mode != 0;
			// One write of all four events.
			input_event all[5];
			// Asking for five records shows that exactly four were written at once: 96 bytes is
			// four 24-byte input_event records on a 64-bit build, and -1 is the empty non-blocking
			// pipe.
			ssize_t n = read(w[0], all, sizeof all);
			EXPECT_EQ(n, want ? 96 : -1) << std::hex << int(c.b0) << " " << int(c.b1)
						      << " mode " << mode;
			if (n == 96) {
				std::vector<Ev> got;
				for (int i = 0; i < 4; i++)
					got.emplace_back(all[i].type, all[i].code, all[i].value);
				EXPECT_EQ(got, wake);
			}
		}
	}
	// wake_test writes nothing to the touchscreen pipe.
	EXPECT_TRUE(events().empty());
}

} // namespace
