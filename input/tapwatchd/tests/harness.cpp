/*
 * Builds a temporary filesystem root for the fake kernel to serve, starts the daemon binary under
 * that fake through LD_PRELOAD, and turns the fake's output into a line transcript that tests wait
 * on. Board creates and fills the root, and Daemon::start passes its path to the child through the
 * environment, along with a control pipe on descriptor 3 and a log pipe. Commands go from the test
 * to the fake over the control pipe, and transcript lines come back over the log pipe into lines,
 * which read_more fills. wait_for, idle and wait_exit move cursor forward, and since slices lines
 * relative to it, so a test records cursor before acting and then reads only what followed. ev and
 * coord format the strings that tests compare against or push.
 */
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Walked in start so that the child's environment starts from the parent's, minus the variables
// the harness sets itself.
extern char **environ;

// Generous: only a hung daemon ever reaches it.
constexpr int deadline_ms = 30000;

Board::Board()
{
	// mkdtemp replaces the XXXXXX in place, so the template must be a writable array rather than a
	// string literal.
	char tmpl[] = "/tmp/tapwatchd-test-XXXXXX";
	const char *r = mkdtemp(tmpl);
	// An empty root tells the destructor that there is nothing to remove.
	root = r ? r : "";
	fs::create_directories(root + "/sys/bus/i2c/devices");
	fs::create_directories(root + "/dev");
}

Board::~Board()
{
	std::error_code ec;
	if (!root.empty())
		fs::remove_all(root, ec);
}

void Board::adapter(const std::string &name, const std::string &node)
{
	// The device-tree node lives under the same root, so the of_node symlink resolves inside the
	// fake tree; node may contain slashes, and create_directories builds every level.
	const std::string target = root + "/firmware/devicetree/base/" + node;
	fs::create_directories(target);
	fs::create_directories(root + "/sys/bus/i2c/devices/" + name);
	fs::create_symlink(target, root + "/sys/bus/i2c/devices/" + name + "/of_node");
	// An empty /dev entry for the adapter, next to its sysfs directory.
	file("/dev/" + name);
}

void Board::chip(const std::string &name, const std::string &label, unsigned lines)
{
	// The chip node's content is its label and line count, for example "pinctrl-sm8150 180\n".
	file("/dev/" + name, label + " " + std::to_string(lines) + "\n");
}

void Board::file(const std::string &path, const std::string &content)
{
	// Overwrites any existing file; the parent directory must already exist, because ofstream
	// creates none.
	std::ofstream(root + path) << content;
}

void Board::remove(const std::string &path)
{
	std::error_code ec;
	// Errors are ignored, so removing a path that is not there is a no-op.
	fs::remove_all(root + path, ec);
}

void Board::standard()
{
	adapter("i2c-0", "soc@0/geniqup@8c0000/i2c@880000");
	adapter("i2c-3", "soc@0/geniqup@ac0000/i2c@a84000");
	chip("gpiochip0", "pm8150-gpio", 10);
	chip("gpiochip1", "pinctrl-sm8150", 180);
	file("/dev/uinput");
}

void Daemon::start(const Board &b, const std::vector<std::string> &args,
		   const std::vector<std::string> &env, const std::vector<std::string> &commands)
{
	// A daemon that died must fail the test, not kill it.
	::signal(SIGPIPE, SIG_IGN);
	// c carries commands to the fake, l carries its transcript back; both ends are close-on-exec
	// until the child moves the ones it keeps.
	int c[2], l[2];
	ASSERT_EQ(pipe2(c, O_CLOEXEC), 0);
	ASSERT_EQ(pipe2(l, O_CLOEXEC), 0);

	std::vector<std::string> envs;
	// Each strncmp length equals the length of its prefix (13, 11, 8), so any inherited
	// VORLAN_TOUCH_, LD_PRELOAD and TAPFAKE_ setting is dropped and only env can set them.
	for (char **e = environ; *e; e++)
		if (strncmp(*e, "VORLAN_TOUCH_", 13) && strncmp(*e, "LD_PRELOAD=", 11) &&
		    strncmp(*e, "TAPFAKE_", 8))
			envs.push_back(*e);
	std::string preload = FAKEKERNEL_LIB;
	// The sanitizer runtime has to come first in the preload list, so it goes ahead of the fake
	// when it is configured.
	if (*ASAN_LIB)
		preload = std::string(ASAN_LIB) + ":" + preload;
	envs.push_back("LD_PRELOAD=" + preload);
	envs.push_back("TAPFAKE_ROOT=" + b.root);
	const bool no_stderr = std::find(closed.begin(), closed.end(), 2) != closed.end();
	// With stderr among the closed descriptors, the log moves to 4, which the child's dup2 leaves
	// open.
	const int log_fd = no_stderr ? 4 : 2;
	envs.push_back("TAPFAKE_CTL=3");
	envs.push_back("TAPFAKE_LOG=" + std::to_string(log_fd));
	for (const auto &e : env)
		envs.push_back(e);
	std::vector<char *> envp;
	for (auto &e : envs)
		envp.push_back(e.data());
	envp.push_back(nullptr);

	std::vector<std::string> argv_s = {TAPWATCHD_BIN};
	argv_s.insert(argv_s.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (auto &a : argv_s)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	// Queued before fork, so the fake finds them as soon as it reads descriptor 3; no one reads
	// the pipe yet, so a batch larger than the pipe's buffer would block here.
	for (const auto &cmd : commands) {
		std::string line = cmd + "\n";
		ASSERT_EQ(::write(c[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
	}

	pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		// Out of the way first, so that neither lands on the other's
		// number; dup2 from another number clears close-on-exec.
		const int lg = fcntl(l[1], F_DUPFD_CLOEXEC, 10);
		const int ct = fcntl(c[0], F_DUPFD_CLOEXEC, 10);
		// dup2 onto a free number gives the new descriptor without close-on-exec, so only these
		// two survive execve.
		dup2(lg, log_fd);
		dup2(ct, 3);
		// Runs after the dup2 calls, so the daemon starts with exactly these descriptors closed.
		for (int fd : closed)
			::close(fd);
		execve(argv[0], argv.data(), envp.data());
		// Reached only when execve fails; 127 becomes the exit status that wait_exit reports.
		_exit(127);
	}
	::close(c[0]);
	::close(l[1]);
	// The parent has closed its copies of the child's ends, so once the daemon exits, log reads
	// end of file and read_more returns false.
	ctl = c[1];
	log = l[0];
}

Daemon::~Daemon()
{
	if (pid > 0) {
		// Kills and reaps a daemon still running; wait_exit sets pid to -1, so a daemon that has
		// already been reaped is skipped.
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	if (ctl >= 0)
		::close(ctl);
	if (log >= 0)
		::close(log);
}

void Daemon::send(const std::string &command)
{
	std::string line = command + "\n";
	ASSERT_EQ(::write(ctl, line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

void Daemon::signal(int sig)
{
	ASSERT_EQ(kill(pid, sig), 0);
}

// Monotonic, so deadlines are unaffected when the wall clock is changed.
static long now_ms()
{
	timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

bool Daemon::read_more(int timeout_ms)
{
	pollfd p = {log, POLLIN, 0};
	// Returns false on timeout or a poll error, which is how the wait loops detect their deadline.
	if (poll(&p, 1, timeout_ms) <= 0)
		return false;
	char buf[8192];
	ssize_t n = ::read(log, buf, sizeof buf);
	// Zero means every writer has closed, which is how the daemon's exit shows up.
	if (n <= 0)
		return false;
	std::string &part = partial;
	part.append(buf, static_cast<size_t>(n));
	size_t nl;
	// Only complete lines are moved to lines; a tail without a newline stays in partial until a
	// later read completes it.
	while ((nl = part.find('\n')) != std::string::npos) {
		lines.push_back(part.substr(0, nl));
		part.erase(0, nl + 1);
	}
	return true;
}

std::string Daemon::dump() const
{
	std::string all;
	for (const auto &s : lines)
		all += "  " + s + "\n";
	return all;
}

// The 30-second deadline runs from the call, not per read.
long Daemon::wait_for(const std::string &line)
{
	const long end = now_ms() + deadline_ms;
	for (;;) {
		// A match returns its index and leaves cursor one past it; lines skipped on the way are
		// consumed too, so a later wait_for never sees them.
		for (; cursor < lines.size(); cursor++)
			if (lines[cursor] == line)
				return static_cast<long>(cursor++);
		long left = end - now_ms();
		// The remaining time shrinks with each read, so a steady stream of unrelated lines cannot
		// extend the deadline.
		if (left <= 0 || !read_more(static_cast<int>(left)))
			break;
	}
	ADD_FAILURE() << "never saw \"" << line << "\" in:\n" << dump();
	return -1;
}

// Each try sends a fresh mark number, and the fake answers "@idle N" or "@busy N" for it; a busy
// answer starts another try, and an idle one returns.
void Daemon::idle()
{
	for (int tries = 0; tries < 1000; tries++) {
		const std::string m = std::to_string(++marks);
		send("mark " + m);
		// Replies are searched from the cursor as it stood when this mark was sent, and because
		// they match only the new number, an answer to an earlier mark is never taken.
		const size_t from = cursor;
		const long end = now_ms() + deadline_ms;
		for (;;) {
			for (size_t i = from; i < lines.size(); i++) {
				if (lines[i] == "@idle " + m) {
					cursor = i + 1;
					return;
				}
				if (lines[i] == "@busy " + m) {
					cursor = i + 1;
					goto again;
				}
			}
			long left = end - now_ms();
			if (left <= 0 || !read_more(static_cast<int>(left))) {
				ADD_FAILURE() << "daemon never went idle:\n" << dump();
				return;
			}
		}
	// The empty statement gives the label something to attach to before the for loop closes.
	again:;
	}
	ADD_FAILURE() << "daemon never went idle";
}

int Daemon::wait_exit()
{
	const long end = now_ms() + deadline_ms;
	// Drains the log until end of file, so the transcript holds everything the daemon wrote before
	// it died.
	while (now_ms() < end && read_more(static_cast<int>(end - now_ms()))) {
	}
	int st = 0;
	for (;;) {
		// Polls with WNOHANG every millisecond rather than blocking, so that a daemon that does
		// not exit costs at most the deadline.
		pid_t r = waitpid(pid, &st, WNOHANG);
		if (r == pid)
			break;
		if (now_ms() >= end)
			return -1;
		usleep(1000);
	}
	// The child has been reaped, so the destructor must not signal or wait on this pid again.
	pid = -1;
	// Everything read counts as consumed, so since covers the whole transcript up to the exit.
	cursor = lines.size();
	// A death by signal also gives -1, the same value as a timeout.
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<std::string> Daemon::since(size_t from) const
{
	std::vector<std::string> out;
	for (size_t i = from; i < cursor && i < lines.size(); i++) {
		const std::string &s = lines[i];
		// Drops the loop's own poll, mark, idle, busy and pong chatter, so a comparison sees only
		// what the daemon did.
		if (s.rfind("@poll", 0) == 0 || s.rfind("@mark", 0) == 0 ||
		    s.rfind("@idle", 0) == 0 || s.rfind("@busy", 0) == 0 ||
		    s.rfind("@pong", 0) == 0)
			continue;
		out.push_back(s);
	}
	return out;
}

std::vector<size_t> Daemon::find(const std::string &line) const
{
	std::vector<size_t> out;
	for (size_t i = 0; i < lines.size(); i++)
		if (lines[i] == line)
			out.push_back(i);
	return out;
}

std::string ev(int type, int code, int value, int dev)
{
	// The format is "@ui<dev> ev <type> <code> <value>"; for example ev(EV_SYN, SYN_REPORT, 0)
	// gives "@ui0 ev 0 0 0".
	return "@ui" + std::to_string(dev) + " ev " + std::to_string(type) + " " +
	       std::to_string(code) + " " + std::to_string(value);
}

std::string coord(int slot, int x, int y, int status, int type, int major, int minor, int more)
{
	unsigned char b[8];
	// Status occupies the top two bits, and slot starts at bit 2 with room up to 15 before
	// reaching them.
	b[0] = static_cast<unsigned char>((status << 6) | (slot << 2));
	// x and y are 12-bit: bytes 1 and 2 hold their high eight bits, and byte 3 packs both low
	// nibbles. For coord(2, 0x123, 0x456): b0 = 2<<2 = 08, b1 = 12, b2 = 45, b3 = 36, giving
	// "0812453600000000".
	b[1] = static_cast<unsigned char>(x >> 4);
	b[2] = static_cast<unsigned char>(y >> 4);
	b[3] = static_cast<unsigned char>(((x & 0x0F) << 4) | (y & 0x0F));
	b[4] = static_cast<unsigned char>(major);
	b[5] = static_cast<unsigned char>(minor);
	// type is split across two bytes: its upper bits go to the top of byte 6 and its low two bits
	// to the top of byte 7, leaving the low six bits of byte 7 for more.
	b[6] = static_cast<unsigned char>((type >> 2) << 6);
	b[7] = static_cast<unsigned char>(((type & 3) << 6) | more);
	// 16 hex digits plus the terminator; each snprintf writes two digits and a NUL, and the next
	// call overwrites that NUL.
	char out[17];
	for (int i = 0; i < 8; i++)
		snprintf(out + 2 * i, 3, "%02x", b[i]);
	return out;
}
