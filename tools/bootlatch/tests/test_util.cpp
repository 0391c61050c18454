/*
 * Gives the bootlatch tests scratch directories and files, misc images and ext4 images made by the
 * e2fsprogs tools. It also controls processes through fork and exec, polling waits and /proc. A
 * pid from spawn is for the caller to reap, with wait_exit or kill_children. Process state and
 * parent come from /proc/<pid>/stat.
 */
#include "test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>

std::string make_temp_dir()
{
	const char *base = getenv("TMPDIR");
	// An empty TMPDIR counts as unset.
	std::string tmpl = std::string(base && *base ? base : "/tmp") + "/bootlatch-XXXXXX";
	// On failure this returns an empty string, and remove_tree ignores an empty string.
	if (!mkdtemp(tmpl.data()))
		return "";
	return tmpl;
}

void remove_tree(const std::string &dir)
{
	if (dir.empty())
		return;
	// FTW_DEPTH removes a directory's contents before the directory itself. FTW_PHYS removes a
	// symlink itself and never follows it to its target.
	nftw(
		dir.c_str(),
		[](const char *path, const struct stat *, int, FTW *) { return remove(path); }, 16,
		FTW_DEPTH | FTW_PHYS);
}

std::string read_file(const std::string &path)
{
	std::string s;
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	// A missing file and an empty file both give "".
	if (fd < 0)
		return s;
	char buf[4096];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		s.append(buf, n);
	close(fd);
	return s;
}

void write_file(const std::string &path, const std::string &bytes)
{
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		return;
	if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
		perror("write_file");
	close(fd);
}

std::string read_bytes(const std::string &path, long offset, size_t len)
{
	std::string s(len, '\0');
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return "";
	ssize_t n = pread(fd, s.data(), len, offset);
	close(fd);
	// A read that stops at the end of the file shrinks the result, and a failed read gives "".
	s.resize(n < 0 ? 0 : n);
	return s;
}

std::string field(const std::string &text)
{
	std::string f = text;
	f.resize(32, '\0');
	return f;
}

std::string misc_bytes(const std::string &command, const std::string &recovery, size_t size)
{
	// Bytes that must never change carry a pattern.
	std::string m(size, '\0');
	// Starting at byte 32 the pattern runs 0xA4, 0xA5, 0xA6, 0xA0 and so on (i % 7). The command
	// field overwrites bytes 0–31 and the recovery field overwrites bytes 64–95. Bytes 32–63 and
	// those from 96 on keep the pattern.
	for (size_t i = 32; i < size; i++)
		m[i] = static_cast<char>(0xA0 + i % 7);
	m.replace(0, 32, field(command));
	m.replace(64, 32, field(recovery));
	return m;
}

int run_tool(const std::vector<std::string> &argv)
{
	pid_t pid = spawn(argv, "/dev/null", "/dev/null");
	// A spawn failure and a run longer than 60 s both give -1; in the second case the tool is left
	// running.
	return pid < 0 ? -1 : wait_exit(pid, 60000);
}

int make_ext4(const std::string &path, const char *uuid)
{
	return run_tool({MKE2FS, "-q", "-F", "-t", "ext4", "-U", uuid, path, "1M"});
}

int set_ext4_uuid(const std::string &path, const char *uuid)
{
	return run_tool({TUNE2FS, "-U", uuid, path});
}

pid_t spawn(const std::vector<std::string> &argv, const std::string &out, const std::string &err,
	    const char *cwd, void (*in_child)(), const char *exe)
{
	std::vector<char *> args;
	for (const std::string &a : argv)
		args.push_back(const_cast<char *>(a.c_str()));
	args.push_back(nullptr);

	pid_t pid = fork();
	// A failed fork returns -1 here, and the parent gets the child's pid. The argument vector was
	// built before the fork, so the child only uses pointers that are already prepared.
	if (pid != 0)
		return pid;
	int in = open("/dev/null", O_RDONLY);
	int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (in < 0 || o < 0 || e < 0 || (cwd && chdir(cwd) < 0))
		_exit(126);
	dup2(in, 0);
	dup2(o, 1);
	dup2(e, 2);
	// in_child runs after the redirection, so a program stopped by trace_me already has its final
	// standard descriptors.
	if (in_child)
		in_child();
	execv(exe ? exe : args[0], args.data());
	_exit(127);
}

static long now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	// CLOCK_MONOTONIC keeps deadlines unaffected by changes to the wall clock.
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000;
}

int wait_exit(pid_t pid, int timeout_ms)
{
	long end = now_ms() + timeout_ms;
	for (;;) {
		int status;
		// WNOHANG returns 0 while the child still runs, so the loop polls every 2 ms until the
		// deadline.
		pid_t r = waitpid(pid, &status, WNOHANG);
		if (r == pid)
			return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
		if (r < 0 || now_ms() >= end)
			return -1;
		usleep(2000);
	}
}

bool wait_until(const std::function<bool()> &cond, int timeout_ms)
{
	long end = now_ms() + timeout_ms;
	for (;;) {
		if (cond())
			return true;
		if (now_ms() >= end)
			return false;
		usleep(2000);
	}
}

static bool proc_stat(pid_t pid, char *state, pid_t *ppid)
{
	char path[64], buf[512];
	snprintf(path, sizeof path, "/proc/%d/stat", pid);
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	ssize_t n = read(fd, buf, sizeof buf - 1);
	close(fd);
	if (n <= 0)
		return false;
	buf[n] = '\0';
	// The command name in parentheses may itself hold spaces or ')', so the last ')' marks where
	// the state and parent pid begin.
	const char *rest = strrchr(buf, ')');
	return rest && sscanf(rest + 1, " %c %d", state, ppid) == 2;
}

bool running(pid_t pid)
{
	char state;
	pid_t ppid;
	// 'Z' is a zombie and 'X' is a dead process, so neither counts as running.
	return pid > 0 && proc_stat(pid, &state, &ppid) && state != 'Z' && state != 'X';
}

std::vector<pid_t> children()
{
	std::vector<pid_t> list;
	DIR *d = opendir("/proc");
	if (!d)
		return list;
	pid_t self = getpid();
	while (dirent *e = readdir(d)) {
		char *end;
		long id = strtol(e->d_name, &end, 10);
		char state;
		pid_t ppid;
		// *end rejects entries of /proc whose names are not all digits.
		if (*end == '\0' && id > 0 && proc_stat(static_cast<pid_t>(id), &state, &ppid) &&
		    ppid == self)
			list.push_back(static_cast<pid_t>(id));
	}
	closedir(d);
	return list;
}

void kill_children()
{
	// Killing a child can leave its own children showing this process as their parent on a later
	// scan. Scanning therefore repeats until none remain, at most 20 times.
	for (int round = 0; round < 20; round++) {
		std::vector<pid_t> list = children();
		if (list.empty())
			return;
		for (pid_t pid : list)
			kill(pid, SIGKILL);
		for (pid_t pid : list)
			waitpid(pid, nullptr, 0);
	}
}

int open_fd_count()
{
	int count = 0;
	DIR *d = opendir("/proc/self/fd");
	if (!d)
		return -1;
	while (dirent *e = readdir(d))
		if (e->d_name[0] != '.')
			count++;
	closedir(d);
	return count;
}
