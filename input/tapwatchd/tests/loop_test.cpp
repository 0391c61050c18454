// The event loop of the real daemon: batches, contact reports, debug output
// and its bounds on a misbehaving controller.
#include "harness.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <linux/input.h>

namespace {

// Keeps the lines that begin with prefix, in their order.
std::vector<std::string> starting(const std::vector<std::string> &lines, const std::string &prefix)
{
	std::vector<std::string> out;
	for (const auto &s : lines)
		if (s.rfind(prefix, 0) == 0)
			out.push_back(s);
	return out;
}

// The report that closes a frame on device 0; batch waits for it by default.
const std::string syn = ev(EV_SYN, SYN_REPORT, 0);

class Loop : public ::testing::Test {
protected:
	Board b;
	Daemon d;
	// Waiting for "@ui1 create" and then for idle means both uinput devices exist and the loop is
	// parked before a test pushes anything.
	void run(const std::vector<std::string> &env = {})
	{
		b.standard();
		d.start(b, {}, env);
		d.wait_for("@ui1 create");
		d.idle();
	}
	// Sends one batch of events and returns the transcript of its handling.
	std::vector<std::string> batch(const std::string &events, const std::string &last = syn)
	{
		// Taken before sending, so since returns exactly this batch's handling.
		const size_t from = d.cursor;
		d.send("push " + events);
		d.wait_for(last);
		return d.since(from);
	}
};

// In the expectations, the pushed y (200) comes out as X, and the pushed x (100) comes out as a Y
// that counts down (1499).
TEST_F(Loop, ContactIsReportedAndReleased)
{
	run();
	auto t = batch(coord(0, 100, 200, 0, 0, 5, 6));
	EXPECT_EQ(starting(t, "@"), (std::vector<std::string>{
					    "@i2c 60 r8",
					    ev(EV_ABS, ABS_MT_SLOT, 0),
					    ev(EV_ABS, ABS_MT_TRACKING_ID, 0),
					    ev(EV_ABS, ABS_MT_POSITION_X, 200),
					    ev(EV_ABS, ABS_MT_POSITION_Y, 1499),
					    ev(EV_ABS, ABS_MT_TOUCH_MAJOR, 5),
					    ev(EV_ABS, ABS_MT_TOUCH_MINOR, 6),
					    ev(EV_KEY, BTN_TOUCH, 1),
					    ev(EV_ABS, ABS_X, 200),
					    ev(EV_ABS, ABS_Y, 1499),
					    syn,
				    }));
	// Status 3 releases the contact: tracking id -1 and BTN_TOUCH 0, without position events.
	t = batch(coord(0, 100, 200, 3));
	EXPECT_EQ(starting(t, "@"), (std::vector<std::string>{
					    "@i2c 60 r8",
					    ev(EV_ABS, ABS_MT_SLOT, 0),
					    ev(EV_ABS, ABS_MT_TRACKING_ID, -1),
					    ev(EV_KEY, BTN_TOUCH, 0),
					    syn,
				    }));
}

TEST_F(Loop, TapWithinOneBatchIsReportedDownThenUp)
{
	run();
	// Down, then up: single-touch clients see BTN_TOUCH go to 1 and back.
	auto tap = [this](const std::string &events) {
		const size_t from = d.cursor;
		d.send("push " + events);
		d.wait_for(ev(EV_ABS, ABS_MT_TRACKING_ID, -1));
		d.wait_for(syn);
		return d.since(from);
	};
	// more = 1 on the down event, so the release arrives in the same read; the lambda waits for
	// tracking id -1 first, because the first syn would otherwise end the wait one frame early.
	auto t = tap(coord(6, 100, 200, 0, 0, 0, 0, 1) + " " + coord(6, 100, 200, 3));
	EXPECT_EQ(starting(t, "@ui0"), (std::vector<std::string>{
					       ev(EV_ABS, ABS_MT_SLOT, 6),
					       ev(EV_ABS, ABS_MT_TRACKING_ID, 0),
					       ev(EV_ABS, ABS_MT_POSITION_X, 200),
					       ev(EV_ABS, ABS_MT_POSITION_Y, 1499),
					       ev(EV_ABS, ABS_MT_TOUCH_MAJOR, 0),
					       ev(EV_ABS, ABS_MT_TOUCH_MINOR, 0),
					       ev(EV_KEY, BTN_TOUCH, 1),
					       ev(EV_ABS, ABS_X, 200),
					       ev(EV_ABS, ABS_Y, 1499),
					       syn,
					       ev(EV_ABS, ABS_MT_SLOT, 6),
					       ev(EV_ABS, ABS_MT_TRACKING_ID, -1),
					       ev(EV_KEY, BTN_TOUCH, 0),
					       syn,
				       }));

	// Slot 2 held from before; a tap in slot 4 and a move of slot 2 in one
	// batch. The frame before the release carries both.
	batch(coord(2, 300, 400));
	// Tracking ids go up with each new contact: the first tap had 0, slot 2 took 1, and this tap
	// gets 2. Because slot 2 is still down when slot 4 lifts, BTN_TOUCH stays 1 and ABS_X/ABS_Y
	// follow slot 2.
	t = tap(coord(4, 100, 200, 0, 0, 0, 0, 2) + " " + coord(2, 301, 400) + " " +
		coord(4, 100, 200, 3));
	EXPECT_EQ(starting(t, "@ui0"), (std::vector<std::string>{
					       ev(EV_ABS, ABS_MT_SLOT, 4),
					       ev(EV_ABS, ABS_MT_TRACKING_ID, 2),
					       ev(EV_ABS, ABS_MT_POSITION_X, 200),
					       ev(EV_ABS, ABS_MT_POSITION_Y, 1499),
					       ev(EV_ABS, ABS_MT_TOUCH_MAJOR, 0),
					       ev(EV_ABS, ABS_MT_TOUCH_MINOR, 0),
					       ev(EV_ABS, ABS_MT_SLOT, 2),
					       ev(EV_ABS, ABS_MT_POSITION_X, 400),
					       ev(EV_ABS, ABS_MT_POSITION_Y, 1298),
					       ev(EV_ABS, ABS_MT_TOUCH_MAJOR, 0),
					       ev(EV_ABS, ABS_MT_TOUCH_MINOR, 0),
					       ev(EV_KEY, BTN_TOUCH, 1),
					       ev(EV_ABS, ABS_X, 400),
					       ev(EV_ABS, ABS_Y, 1298),
					       syn,
					       ev(EV_ABS, ABS_MT_SLOT, 4),
					       ev(EV_ABS, ABS_MT_TRACKING_ID, -1),
					       ev(EV_KEY, BTN_TOUCH, 1),
					       ev(EV_ABS, ABS_X, 400),
					       ev(EV_ABS, ABS_Y, 1298),
					       syn,
				       }));
}

TEST_F(Loop, BatchIsReadInTwoTransfersAndReportedOnce)
{
	run();
	// The first event announces two more, so the second transfer reads 2 × 8 = 16 bytes.
	auto t = batch(coord(0, 100, 200, 0, 0, 0, 0, 2) + " " + coord(1, 300, 400) + " " +
		       coord(0, 101, 201));
	EXPECT_EQ(starting(t, "@i2c"), (std::vector<std::string>{"@i2c 60 r8", "@i2c 61 r16"}));
	const auto evs = starting(t, "@ui0");
	EXPECT_EQ(std::count(evs.begin(), evs.end(), syn), 1);
	EXPECT_EQ(evs.back(), syn);
	// ABS_X 201 and ABS_Y 1498 come from slot 0's second update (101, 201), which shows the last
	// update is the one reported.
	EXPECT_EQ(std::vector<std::string>(evs.end() - 4, evs.end()),
		  (std::vector<std::string>{ev(EV_KEY, BTN_TOUCH, 1), ev(EV_ABS, ABS_X, 201),
					    ev(EV_ABS, ABS_Y, 1498), syn}));
	// Both updates of slot 0 come before the one report.
	EXPECT_EQ(std::count(evs.begin(), evs.end(), ev(EV_ABS, ABS_MT_SLOT, 0)), 2);
	EXPECT_EQ(std::count(evs.begin(), evs.end(), ev(EV_ABS, ABS_MT_SLOT, 1)), 1);
}

TEST_F(Loop, FailedReadMoreKeepsFirstEventOnly)
{
	run();
	// Makes the next transfer at 61 fail; a trailing "!" in the transcript marks a failed
	// transfer.
	d.send("fail 61 1");
	// more = 31 asks for 31 × 8 = 248 bytes, which is the r248 in the expected failed read.
	auto t = batch(coord(0, 100, 200, 0, 0, 0, 0, 31) + " " + coord(5, 300, 400));
	auto upto = std::find(t.begin(), t.end(), syn);
	std::vector<std::string> first(t.begin(), upto + 1);
	EXPECT_EQ(starting(first, "@i2c"), (std::vector<std::string>{"@i2c 60 r8", "@i2c 61 r248 !"}));
	EXPECT_EQ(std::count(first.begin(), first.end(), ev(EV_ABS, ABS_MT_SLOT, 5)), 0);
}

TEST_F(Loop, DebugPrintsEveryEventFirst)
{
	// With debug on, each raw event is printed before its decoded line and before any uinput
	// output.
	run({"VORLAN_TOUCH_DEBUG=3"});
	const std::string gesture = "0601000000000001"; // more_count 1
	const std::string touch = coord(2, 0x123, 0x456);
	auto t = batch(gesture + " " + touch);
	ASSERT_GE(t.size(), 5u);
	// Both reads come first, then, for each event, its raw bytes followed by the decoded message;
	// the touch's bytes match the packing of coord(2, 0x123, 0x456).
	EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 5),
		  (std::vector<std::string>{"@i2c 60 r8", "@i2c 61 r8", "ev 06 01 00 00 00 00 00 01",
					    "gesture sf 0 type 1 id 1",
					    "ev 08 12 45 36 00 00 00 00"}));
	EXPECT_EQ(t[5], ev(EV_ABS, ABS_MT_SLOT, 2));
}

TEST_F(Loop, StatusAndGestureMessagesWithoutDebug)
{
	run();
	// Three events, so the reads are r8 and then r16; the batch ends with BTN_TOUCH 0, since no
	// report follows.
	auto t = batch("0512340000000002 0902000000000000 86070000000000ff",
		       ev(EV_KEY, BTN_TOUCH, 0));
	EXPECT_EQ(t, (std::vector<std::string>{"@i2c 60 r8", "@i2c 61 r16", "status error 12 34",
					       "gesture sf 2 type 1 id 7",
					       ev(EV_KEY, BTN_TOUCH, 0)}));
	// No contact before or after: no report closes the batch.
	d.idle();
	// find searches the whole transcript, so this also proves that no earlier step emitted a
	// report.
	EXPECT_TRUE(d.find(syn).empty());
}

TEST_F(Loop, FailedUinputWriteLosesOneEvent)
{
	run();
	// Fails one write to device 0; the lost event is the first one (the slot), and handling
	// carries on with the next.
	d.send("fail_ui_write 0 1");
	auto t = batch(coord(0, 100, 200));
	ASSERT_GE(t.size(), 4u);
	EXPECT_EQ(std::vector<std::string>(t.begin(), t.begin() + 4),
		  (std::vector<std::string>{"@i2c 60 r8", "@ui0 write !",
					    "uinput write: Input/output error",
					    ev(EV_ABS, ABS_MT_TRACKING_ID, 0)}));
}

TEST_F(Loop, StuckLineWithFailingReadsDoesNotSpin)
{
	run();
	const size_t from = d.cursor;
	// A count of -1 keeps reads at 60 failing until "fail 60 0" resets it, and "level 0" holds the
	// line so that the loop keeps being woken.
	d.send("fail 60 -1");
	d.send("level 0");
	d.wait_for("@poll 20");
	// Waiting for two pauses shows the loop keeps pausing instead of polling with a zero timeout;
	// across both, exactly 16 failed reads appear.
	d.wait_for("@poll 20");
	std::vector<std::string> got(d.lines.begin() + static_cast<long>(from),
				     d.lines.begin() + static_cast<long>(d.cursor));
	// The edge wakes the loop; the drain gives up after a bounded number of
	// failed reads, and the next poll pauses although the line is low.
	EXPECT_EQ(starting(got, "@i2c"), std::vector<std::string>(16, "@i2c 60 r8 !"));
	EXPECT_EQ(got.back(), "@poll 20");
	EXPECT_EQ(std::count(got.begin(), got.end(), "@poll 0"), 0);

	// A controller that answers again is served at once.
	d.send("fail 60 0");
	// The line goes back to following the fake's queue, so the pushed touch wakes the loop
	// normally.
	d.send("level auto");
	d.send("push " + coord(3, 100, 200));
	EXPECT_GE(d.wait_for(ev(EV_ABS, ABS_MT_SLOT, 3)), 0);
}

// A transient bus error: the touch waiting behind it is read after the
// short pause, not after the idle timeout.
TEST_F(Loop, BurstOfFailedReadsCostsOnlyAPause)
{
	run();
	const size_t from = d.cursor;
	// Eight failed reads and then the ninth succeeds; only a single "@poll 20" pause may come
	// between them and the touch.
	d.send("fail 60 8");
	d.send("push " + coord(3, 100, 200));
	d.wait_for(ev(EV_ABS, ABS_MT_SLOT, 3));
	std::vector<std::string> got(d.lines.begin() + static_cast<long>(from),
				     d.lines.begin() + static_cast<long>(d.cursor));
	EXPECT_EQ(starting(got, "@poll"), (std::vector<std::string>{"@poll 20"}));
	std::vector<std::string> reads(8, "@i2c 60 r8 !");
	reads.push_back("@i2c 60 r8");
	EXPECT_EQ(starting(got, "@i2c"), reads);
}

TEST_F(Loop, FailedLineReadEndsThePass)
{
	run();
	// Fails the next two reads of the line's value, and each failure shows as "@values !".
	d.send("fail_values 2");
	d.send("push " + coord(0, 100, 200));
	d.wait_for("@values !");
	d.wait_for("@values !");
	// After the failures the loop goes back to its long poll without reporting; the later "edge"
	// wakes it, and the queued touch is then reported.
	EXPECT_GE(d.wait_for("@poll 1000"), 0);
	EXPECT_TRUE(d.find(syn).empty());
	d.send("edge");
	EXPECT_GE(d.wait_for(syn), 0);
}

// A lost interrupt line ends the daemon with one message, so that the init
// system can start it again; a read that would block or was interrupted
// does not.
TEST_F(Loop, LostLineEndsTheDaemon)
{
	// Each row is a command sent to the fake and the one message that must be the daemon's last
	// line; a "\n" inside a command sends two commands in one write.
	struct row {
		const char *command;
		const char *message;
	} rows[] = {
		{"unbind", "gpio123: interrupt line lost"},
		{"fail_event_read 5 1\nedge", "gpio event: Input/output error"},
		{"fail_event_read 19 1\nedge", "gpio event: No such device"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.command);
		// A fresh board and daemon for each row, since each row ends its daemon.
		Board board;
		board.standard();
		Daemon daemon;
		daemon.start(board);
		daemon.wait_for("@ui1 create");
		daemon.idle();
		const size_t from = daemon.cursor;
		daemon.send(row.command);
		// Exit status 1 is what a lost line must give; a timeout or a death by signal would give
		// -1.
		EXPECT_EQ(daemon.wait_exit(), 1);
		const std::vector<std::string> got(daemon.lines.begin() + static_cast<long>(from),
						   daemon.lines.end());
		EXPECT_EQ(std::count(got.begin(), got.end(), row.message), 1);
		ASSERT_FALSE(got.empty());
		EXPECT_EQ(got.back(), row.message);
		// At most two polls after the command, so the daemon does not loop before exiting.
		EXPECT_LE(starting(got, "@poll").size(), 2u);
	}
}

TEST_F(Loop, EventReadThatWouldBlockIsNoLoss)
{
	run();
	// 11 and 4 are EAGAIN and EINTR on Linux; unlike the errors in LostLineEndsTheDaemon, neither
	// ends the daemon.
	for (const char *err : {"11", "4"}) {
		SCOPED_TRACE(err);
		d.send(std::string("fail_event_read ") + err + " 1");
		d.send("push " + coord(3, 100, 200));
		EXPECT_GE(d.wait_for(ev(EV_ABS, ABS_MT_SLOT, 3)), 0);
		// Releasing the contact and going idle leave a clean state for the next errno.
		d.send("push " + coord(3, 100, 200, 3));
		EXPECT_GE(d.wait_for(ev(EV_ABS, ABS_MT_TRACKING_ID, -1)), 0);
		d.idle();
	}
}

TEST_F(Loop, DrainReturnsToRequestsAfterSixteenBatches)
{
	run();
	std::string evs;
	// more = 0 on each event, so the 40 events form 40 batches, each one read and one report.
	for (int i = 0; i < 40; i++)
		evs += coord(0, 100 + i, 200) + " ";
	const size_t from = d.cursor;
	d.send("push " + evs);
	d.wait_for("@poll 1000");
	std::vector<int> per_pass;
	int reads = 0;
	for (size_t i = from; i < d.cursor; i++) {
		if (d.lines[i] == "@i2c 60 r8")
			reads++;
		else if (d.lines[i].rfind("@poll", 0) == 0) {
			per_pass.push_back(reads);
			reads = 0;
		}
	}
	// 16 batches per pass, then a zero-timeout poll that returns to requests before draining on:
	// 16 + 16 + 8 = 40, with the final short pass ending in the long poll.
	EXPECT_EQ(per_pass, (std::vector<int>{16, 16, 8}));
	// Only the two passes that hit the 16-batch limit poll with a zero timeout.
	EXPECT_EQ(d.find("@poll 0").size(), 2u);
	EXPECT_EQ(d.find(syn).size(), 40u);
}

} // namespace
