// Runs the real daemon against the fake kernel and reads its transcript.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The board the daemon looks at: the sysfs adapters and /dev of a temporary
// root that the fake kernel serves.
struct Board {
	std::string root;
	Board();
	~Board();
	Board(const Board &) = delete;
	Board &operator=(const Board &) = delete;
	// An I2C adapter whose device-tree node resolves to node.
	void adapter(const std::string &name, const std::string &node);
	void chip(const std::string &name, const std::string &label, unsigned lines);
	void file(const std::string &path, const std::string &content = "");
	void remove(const std::string &path);
	// The tablet: i2c-0 elsewhere, i2c-3 at a84000, a small PMIC chip and the
	// 180-line pinctrl chip, uinput.
	void standard();
};

struct Daemon {
	pid_t pid = -1;
	int ctl = -1, log = -1;
	// Standard descriptors the daemon starts with closed; the fake's record
	// then goes to descriptor 4 when 2 is among them.
	std::vector<int> closed;
	std::vector<std::string> lines;
	size_t cursor = 0;
	int marks = 0;

	// env: "NAME=value" entries added to a clean environment; commands are
	// queued for the fake before the daemon runs.
	void start(const Board &b, const std::vector<std::string> &args = {},
		   const std::vector<std::string> &env = {},
		   const std::vector<std::string> &commands = {});
	~Daemon();
	void send(const std::string &command);
	void signal(int sig);
	// Reads until line appears after the cursor and moves the cursor past
	// it. Returns its index, -1 (and a test failure) when it never comes.
	long wait_for(const std::string &line);
	// Waits until the daemon sits in its idle poll with nothing pending.
	void idle();
	// Reads everything up to the daemon's exit; returns its exit status,
	// or -1 when it did not exit by itself.
	int wait_exit();
	// The lines from index from up to the cursor, without the loop's polls and marks.
	std::vector<std::string> since(size_t from) const;
	// The indices of lines equal to line.
	std::vector<size_t> find(const std::string &line) const;
	// The whole transcript, for failure messages.
	std::string dump() const;

private:
	std::string partial;
	bool read_more(int timeout_ms);
};

// Transcript line of an input event written to uinput device dev.
std::string ev(int type, int code, int value, int dev = 0);
// One controller event as the fake's "push" command takes it.
std::string coord(int slot, int x, int y, int status = 0, int type = 0, int major = 0,
		  int minor = 0, int more = 0);
