// Start-up of the real daemon against the fake kernel: discovery, bring-up,
// the input devices, the banner and every way start-up can fail.
#include "harness.h"

#include <csignal>
#include <cstring>
#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

// The banner a standard board prints with no environment set; its swap, invx and invy values are
// the defaults the first EnvironmentConfiguresAxes case also expects.
const std::string banner_std = "tapwatchd: /dev/i2c-3, irq gpio123, swap=1 invx=0 invy=1";

// The entries of dir in the order readdir returns them.
std::vector<std::string> dir_order(const std::string &dir, const char *prefix)
{
	std::vector<std::string> out;
	// A directory that cannot be opened gives an empty list, so the caller then expects no entries
	// at all.
	DIR *d = opendir(dir.c_str());
	if (!d)
		return out;
	// Entries stay in readdir order, unsorted, so a test can predict which one a first-match scan
	// of the same directory reaches first.
	while (dirent *e = readdir(d))
		if (!strncmp(e->d_name, prefix, strlen(prefix)))
			out.push_back(e->d_name);
	closedir(d);
	return out;
}

// Returns the log from its first line through the first line equal to last; if last never appears,
// the whole log comes back and the comparison that follows fails.
std::vector<std::string> upto(const Daemon &d, const std::string &last)
{
	std::vector<std::string> out;
	for (const auto &s : d.since(0)) {
		out.push_back(s);
		if (s == last)
			break;
	}
	return out;
}

TEST(Startup, BringsUpControllerAndDevices)
{
	Board b;
	b.standard();
	Daemon d;
	d.start(b);
	// The wake device's creation is the last line start-up is expected to log.
	d.wait_for("@ui1 create");
	// Chips are asked in directory order up to the accepted one.
	std::vector<std::string> want;
	// Each chip ahead of gpiochip1 in directory order must be asked for its info and passed over
	// before gpiochip1 is taken.
	for (const auto &n : dir_order(b.root + "/dev", "gpiochip")) {
		want.push_back("@chipinfo " + n);
		if (n == "gpiochip1")
			break;
	}
	// The rest must come in exactly this order: line request, controller exchange with its sleeps,
	// touchscreen axes and identity, banner, wake device. With the default swap the X axes span 0
	// to 2559 and the Y axes 0 to 1599.
	want.insert(want.end(), {
		"@request gpiochip1 offset 123 lines 1 consumer tapwatchd flags 0x24 attrs 0 buf 0",
		"@i2c 12", "@sleep 20000", "@i2c 60 r8", "@i2c 62", "@i2c 30 61 00",
		"@sleep 10000", "@i2c 13", "@sleep 500000", "@i2c 62", "@i2c a0 00 01",
		"@ui0 open", "@ui0 evbit 1", "@ui0 keybit 330", "@ui0 evbit 3", "@ui0 propbit 1",
		"@ui0 absbit 0", "@ui0 abs 0 0 0 2559 0 0 0",
		"@ui0 absbit 1", "@ui0 abs 1 0 0 1599 0 0 0",
		"@ui0 absbit 47", "@ui0 abs 47 0 0 9 0 0 0",
		"@ui0 absbit 57", "@ui0 abs 57 0 0 65535 0 0 0",
		"@ui0 absbit 53", "@ui0 abs 53 0 0 2559 0 0 0",
		"@ui0 absbit 54", "@ui0 abs 54 0 0 1599 0 0 0",
		"@ui0 absbit 48", "@ui0 abs 48 0 0 255 0 0 0",
		"@ui0 absbit 49", "@ui0 abs 49 0 0 255 0 0 0",
		"@ui0 setup 0018 0483 1ba9 0 STM FTS1BA90A Touchscreen 0", "@ui0 create",
		banner_std,
		"@ui1 open", "@ui1 evbit 1", "@ui1 keybit 143",
		"@ui1 setup 0006 0000 0000 0 vorlan double tap 0", "@ui1 create",
	});
	// Exact equality also rules out any extra line before the wake device's creation.
	EXPECT_EQ(upto(d, "@ui1 create"), want);
	// The daemon keeps running.
	d.idle();
	// After an idle spell the touchscreen has still been created once only, so start-up did not
	// run again.
	EXPECT_EQ(d.find("@ui0 create").size(), 1u);
}

// env goes into the daemon's environment, banner is the expected text after the irq, and xmax is
// the expected top of ABS_X and ABS_MT_POSITION_X: 2559 while swap is non-zero, 1599 when it is 0.
struct EnvCase {
	std::vector<std::string> env;
	std::string banner;
	int xmax;
};

TEST(Startup, EnvironmentConfiguresAxes)
{
	// An empty value reads as 0; 4294967296 keeps only its low 32 bits, which are 0, so swap
	// clears. Swap and invy print the parsed number as is (-3, -1), while invx prints 7 as 1.
	const EnvCase cases[] = {
		{{}, "swap=1 invx=0 invy=1", 2559},
		{{"VORLAN_TOUCH_SWAP="}, "swap=0 invx=0 invy=1", 1599},
		{{"VORLAN_TOUCH_SWAP=4294967296"}, "swap=0 invx=0 invy=1", 1599},
		{{"VORLAN_TOUCH_INVY=-1"}, "swap=1 invx=0 invy=-1", 2559},
		{{"VORLAN_TOUCH_INVX=7", "VORLAN_TOUCH_SWAP=-3"}, "swap=-3 invx=1 invy=1", 2559},
		{{"VORLAN_TOUCH_INVX=0", "VORLAN_TOUCH_INVY=0", "VORLAN_TOUCH_SWAP=1"},
		 "swap=1 invx=0 invy=0", 2559},
	};
	for (const auto &c : cases) {
		Board b;
		b.standard();
		Daemon d;
		d.start(b, {}, c.env);
		// A non-negative index means this exact banner appeared.
		EXPECT_GE(d.wait_for("tapwatchd: /dev/i2c-3, irq gpio123, " + c.banner), 0);
		// Both ABS_X (code 0) and ABS_MT_POSITION_X (code 53) must take the range swap selects.
		EXPECT_EQ(d.find("@ui0 abs 0 0 0 " + std::to_string(c.xmax) + " 0 0 0").size(), 1u);
		EXPECT_EQ(d.find("@ui0 abs 53 0 0 " + std::to_string(c.xmax) + " 0 0 0").size(), 1u);
	}
}

// what labels the trace, board damages the standard board, args form the command line, commands go
// to the fake kernel.
struct FailCase {
	const char *what;
	void (*board)(Board &);
	std::vector<std::string> args, commands;
	std::vector<std::string> tail; // last lines before the exit
};

// Gives a path of exactly len characters, "/dev/" and then len - 5 'b's, so len must be at least
// 5; 64 gives 59 'b's.
std::string long_path(size_t len)
{
	return "/dev/" + std::string(len - 5, 'b');
}

TEST(Startup, FailuresExitWithOne)
{
	// 64 and 70 characters are refused while 63 is used; the 70 case creates only a 63-character
	// file, so the length alone causes the refusal. The number after fail_ui_setup or
	// fail_ui_create picks the device, 0 the touchscreen and 1 the wake device, as the tails show.
	const FailCase cases[] = {
		{"no adapter at a84000", [](Board &b) { b.remove("/sys/bus/i2c/devices/i2c-3"); },
		 {}, {}, {"no i2c bus at a84000"}},
		{"no sysfs", [](Board &b) { b.remove("/sys"); }, {}, {}, {"no i2c bus at a84000"}},
		{"missing bus node", [](Board &) {}, {"/dev/i2c-9"}, {},
		 {"/dev/i2c-9: No such file or directory"}},
		{"bus path of 64 characters", [](Board &b) { b.file(long_path(64)); },
		 {long_path(64)}, {}, {"i2c bus path too long"}},
		{"bus path of 70 characters", [](Board &b) { b.file(long_path(70).substr(0, 63)); },
		 {long_path(70)}, {}, {"i2c bus path too long"}},
		{"no /dev", [](Board &b) { b.remove("/dev"); b.file("/bus"); }, {"{root}/bus"}, {},
		 {"cannot get gpio123"}},
		{"chip of 149 lines", [](Board &b) { b.chip("gpiochip1", "pinctrl-sm8150", 149); },
		 {}, {}, {"cannot get gpio123"}},
		{"no pinctrl label", [](Board &b) { b.chip("gpiochip1", "tlmm", 180); }, {}, {},
		 {"cannot get gpio123"}},
		{"line request refused", [](Board &) {}, {}, {"fail_line_request"},
		 {"GPIO_V2_GET_LINE_IOCTL: Device or resource busy", "cannot get gpio123"}},
		{"no uinput", [](Board &b) { b.remove("/dev/uinput"); }, {}, {},
		 {"@i2c a0 00 01", "/dev/uinput: No such file or directory"}},
		{"touchscreen setup refused", [](Board &) {}, {}, {"fail_ui_setup 0"},
		 {"@ui0 setup 0018 0483 1ba9 0 STM FTS1BA90A Touchscreen 0",
		  "uinput setup: Cannot allocate memory"}},
		{"touchscreen create refused", [](Board &) {}, {}, {"fail_ui_create 0"},
		 {"@ui0 create", "uinput setup: Cannot allocate memory"}},
		{"wake open refused", [](Board &) {}, {}, {"fail_ui_open 2"},
		 {banner_std, "/dev/uinput: Permission denied"}},
		{"wake setup refused", [](Board &) {}, {}, {"fail_ui_setup 1"},
		 {"@ui1 setup 0006 0000 0000 0 vorlan double tap 0",
		  "wake uinput setup: Cannot allocate memory"}},
		{"wake create refused", [](Board &) {}, {}, {"fail_ui_create 1"},
		 {"@ui1 create", "wake uinput setup: Cannot allocate memory"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Board b;
		b.standard();
		c.board(b);
		std::vector<std::string> args = c.args;
		// {root} is swapped for the board's root, which exists only once the board is built.
		for (auto &a : args)
			if (a.rfind("{root}", 0) == 0)
				a = b.root + a.substr(6);
		Daemon d;
		d.start(b, args, {}, c.commands);
		// Every failure path must exit with status 1.
		EXPECT_EQ(d.wait_exit(), 1);
		const auto lines = d.since(0);
		// Guards the slice below, which would start before the first line if the log were shorter
		// than the tail.
		ASSERT_GE(lines.size(), c.tail.size());
		EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.tail.size()),
						   lines.end()),
			  c.tail);
	}
}

// Returns the target of descriptor fd in process pid from its /proc link, or an empty string when
// the link cannot be read, as for a closed descriptor.
std::string fd_target(pid_t pid, int fd)
{
	char buf[4096];
	const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
	const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
	return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Standard descriptors closed at start: a descriptor the daemon opens must
// not land on one of them, or its messages go to the touch controller's
// bus. Closed ones are taken by /dev/null before anything is opened.
TEST(Startup, ClosedStandardDescriptorsCarryNoMessages)
{
	// Each set is closed in the daemon before it starts; every set includes fd 2.
	const std::vector<int> closed_sets[] = {{2}, {1, 2}, {0, 1, 2}};
	for (const auto &closed : closed_sets) {
		// The failing run checks that the exit path also writes nothing to the bus.
		for (bool fails : {false, true}) {
			SCOPED_TRACE(std::to_string(closed.size()) + " closed" +
				     (fails ? ", line request refused" : ""));
			Board b;
			b.standard();
			Daemon d;
			d.closed = closed;
			std::vector<std::string> commands;
			if (fails)
				commands.push_back("fail_line_request");
			d.start(b, {}, {}, commands);
			if (fails) {
				EXPECT_EQ(d.wait_exit(), 1);
			} else {
				d.wait_for("@ui1 create");
				d.idle();
				// Each descriptor that started closed must now lead to /dev/null.
				for (int fd : closed)
					EXPECT_EQ(fd_target(d.pid, fd), "/dev/null") << "fd " << fd;
				// With fd 2 closed, the banner must not reach the captured log.
				EXPECT_TRUE(d.find(banner_std).empty());
			}
			// The bus node is a plain file on the fake board, so a message sent through a
			// descriptor that landed on it would show here.
			std::ifstream bus(b.root + "/dev/i2c-3");
			EXPECT_EQ(std::string(std::istreambuf_iterator<char>(bus), {}), "");
		}
	}
}

TEST(Startup, BusPathOf63CharactersIsUsed)
{
	Board b;
	b.standard();
	const std::string path = long_path(63);
	b.file(path);
	Daemon d;
	d.start(b, {path, "ignored"});
	// The banner names the bus path as given, all 63 characters.
	EXPECT_GE(d.wait_for("tapwatchd: " + path + ", irq gpio123, swap=1 invx=0 invy=1"), 0);
}

TEST(Startup, ChipOf150LinesIsAccepted)
{
	Board b;
	b.standard();
	// 150 lines is accepted while 149 fails in FailuresExitWithOne.
	b.chip("gpiochip1", "pinctrl-sm8150", 150);
	Daemon d;
	d.start(b);
	EXPECT_GE(d.wait_for(banner_std), 0);
}

TEST(Startup, FirstMatchInDirectoryOrderWins)
{
	Board b;
	b.standard();
	b.adapter("i2c-5", "soc@1/geniqup@ac0000/i2c@a84000");
	b.adapter("i2c-7", "soc@0/i2c@a840000");
	b.chip("gpiochip2", "pinctrl-sdm", 200);
	b.chip("gpiochip3", "pinctrl-sdm", 150);
	std::string bus, chip;
	// Both extra adapters and both extra chips qualify, so the expected choice is whichever comes
	// first in readdir order, not the lowest number.
	for (const auto &n : dir_order(b.root + "/sys/bus/i2c/devices", "i2c-"))
		if (bus.empty() && n != "i2c-0")
			bus = n; // i2c-7 matches too: "i2c@a840000" contains the name
	for (const auto &n : dir_order(b.root + "/dev", "gpiochip"))
		if (chip.empty() && n != "gpiochip0")
			chip = n;

	Daemon d;
	d.start(b);
	EXPECT_GE(d.wait_for("@request " + chip +
			     " offset 123 lines 1 consumer tapwatchd flags 0x24 attrs 0 buf 0"),
		  0);
	EXPECT_GE(d.wait_for("tapwatchd: /dev/" + bus + ", irq gpio123, swap=1 invx=0 invy=1"), 0);
}

TEST(Startup, RefusedLineRequestTriesNoOtherChip)
{
	Board b;
	b.standard();
	// gpiochip2 qualifies too, yet a refused request ends start-up instead of moving on to it.
	b.chip("gpiochip2", "pinctrl-sdm", 200);
	Daemon d;
	d.start(b, {}, {}, {"fail_line_request"});
	EXPECT_EQ(d.wait_exit(), 1);
	size_t requests = 0;
	// d.lines holds the whole log, so this counts every line request made.
	for (const auto &s : d.lines)
		requests += s.rfind("@request ", 0) == 0;
	EXPECT_EQ(requests, 1u);
}

TEST(Startup, SilentControllerOnlyGetsMessages)
{
	Board b;
	b.standard();
	Daemon d;
	// With -1 as the count each command fails every time it is sent, as the " !" on every exchange
	// below shows.
	d.start(b, {}, {},
		{"fail 12 -1", "fail 60 -1", "fail 62 -1", "fail 30 -1", "fail 13 -1",
		 "fail a0 -1"});
	d.wait_for("@ui1 create");
	std::vector<std::string> want = {"@i2c 12 !"};
	// The ready wait polls 50 times, each a 20000 sleep and then an 8-byte read.
	for (int i = 0; i < 50; i++) {
		want.push_back("@sleep 20000");
		want.push_back("@i2c 60 r8 !");
	}
	// After giving up on the ready event, every remaining step is still tried, one failure is
	// logged and uinput is opened.
	want.insert(want.end(), {"no ready event after reset", "@i2c 62 !", "@i2c 30 61 00 !",
				 "@sleep 10000", "@i2c 13 !", "@sleep 500000", "@i2c 62 !",
				 "@i2c a0 00 01 !", "scan on failed", "@ui0 open"});
	auto lines = d.since(0);
	// The search starts at the first command because chip discovery lines come before it.
	auto first = std::find(lines.begin(), lines.end(), "@i2c 12 !");
	ASSERT_NE(first, lines.end());
	ASSERT_GE(lines.end() - first, static_cast<long>(want.size()));
	EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(want.size())), want);
	// A silent controller still gets one banner, so it does not stop start-up.
	EXPECT_EQ(d.find(banner_std).size(), 1u);
	d.idle();
}

TEST(Startup, ReadyEventAfterRetries)
{
	Board b;
	b.standard();
	Daemon d;
	d.start(b, {}, {}, {"fail 60 3"});
	d.wait_for(banner_std);
	// find matches whole lines, so the three failed reads marked " !" are counted apart from the
	// single read that succeeded.
	EXPECT_EQ(d.find("@i2c 60 r8 !").size(), 3u);
	EXPECT_EQ(d.find("@i2c 60 r8").size(), 1u);
	EXPECT_TRUE(d.find("no ready event after reset").empty());
}

TEST(Startup, ControllerWithoutReadyEvent)
{
	Board b;
	b.standard();
	Daemon d;
	d.start(b, {}, {}, {"noready"});
	d.wait_for(banner_std);
	// Every read succeeds without a ready event, so all 50 polls are made and the later commands
	// still succeed.
	EXPECT_EQ(d.find("@i2c 60 r8").size(), 50u);
	EXPECT_EQ(d.find("no ready event after reset").size(), 1u);
	EXPECT_TRUE(d.find("scan on failed").empty());
}

TEST(Startup, RequestDuringStartupAppliesAtFirstPass)
{
	Board b;
	b.standard();
	Daemon d;
	d.start(b, {}, {}, {"gate_sleep 500000"});
	// The index of "@gated" is kept to read the lines just after it.
	const long gated = d.wait_for("@gated");
	// The signal alone ends the gated sleep.
	d.signal(SIGUSR1);
	const long banner = d.wait_for(banner_std);
	const long on = d.wait_for("low power on (double tap armed)");
	// SIGUSR1 asks for low power; the request is acted on only after the banner, in the first
	// pass, not in the middle of start-up.
	EXPECT_GT(on, banner);
	EXPECT_EQ(d.find("@i2c 31 01").size(), 1u);
	// The signal ends the sleep early; the controller still gets all of it.
	ASSERT_GE(gated, 0);
	// since(gated + 1) starts at the line right after "@gated".
	const auto after = d.since(static_cast<size_t>(gated) + 1);
	ASSERT_GE(after.size(), 3u);
	EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 3),
		  (std::vector<std::string>{"@sleep interrupted", "@sleep 500000", "@i2c 62"}));
}

} // namespace
