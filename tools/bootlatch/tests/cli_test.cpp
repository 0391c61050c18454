// bootlatch as a whole process: start, the detached watcher and stop, with
// regular files and real ext4 images standing in for the partitions.

#include "syscall_stop.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

const std::string pid_file = BOOTLATCH_RUN_DIR "/bootlatch.pid";
const char usage[] = "usage: bootlatch start MISC USERDATA | bootlatch stop MISC\n";
const char uuid_a[] = "0a0a0a0a-1111-2222-3333-444444444444";
const char uuid_b[] = "0b0b0b0b-1111-2222-3333-444444444444";
constexpr int patience_ms = 10000;
constexpr int killed = 128 + SIGKILL;

struct Result {
	int status;
	std::string out, err;
};

std::string canonical(const std::string &path)
{
	char buf[PATH_MAX];
	return realpath(path.c_str(), buf) ? buf : "";
}

std::string proc_link(pid_t pid, const std::string &name)
{
	char buf[PATH_MAX];
	std::string path = "/proc/" + std::to_string(pid) + "/" + name;
	ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
	return n > 0 ? std::string(buf, n) : "";
}

std::string proc_file(pid_t pid, const std::string &name)
{
	return read_file("/proc/" + std::to_string(pid) + "/" + name);
}

// Session id and controlling terminal from /proc/PID/stat.
int stat_field(pid_t pid, int which)
{
	std::string stat = proc_file(pid, "stat");
	size_t end = stat.rfind(')');
	int session = -1, tty = -1;
	if (end == std::string::npos ||
	    sscanf(stat.c_str() + end + 1, " %*c %*d %*d %d %d", &session, &tty) != 2)
		return -1;
	return which == 0 ? session : tty;
}

int session_of(pid_t pid)
{
	return stat_field(pid, 0);
}

int tty_of(pid_t pid)
{
	return stat_field(pid, 1);
}

// Rewrites the start of a file in place, as a partition is written.
void overwrite(const std::string &path, const std::string &bytes)
{
	int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
	close(fd);
}

long monotonic_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec * 1000L + ts.tv_nsec / 1000000;
}

// Makes every later fork fail with EAGAIN, as when the process table is
// full; the leak checker, which needs a clone of its own, stays off.
void deny_fork()
{
	setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
	sock_filter filter[] = {
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 1),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) < 0 ||
	    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) < 0)
		_exit(125);
}

// Every positioned write fails with ENOSPC, as on a full device: the
// program writes nothing else that way.
void deny_misc_writes()
{
	sock_filter filter[] = {
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 0, 1),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSPC),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) < 0 ||
	    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) < 0)
		_exit(125);
}

// Every signal this process sends through a pidfd is refused with EPERM,
// as for a process it may not signal.
void deny_signals()
{
	sock_filter filter[] = {
		BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
		BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pidfd_send_signal, 0, 1),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
		BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	sock_fprog prog = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) < 0 ||
	    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) < 0)
		_exit(125);
}

// For this process only, /proc shows no other process: an empty file
// system whose "self" still leads to the process's own entry, which the
// sanitizers read. The leak checker needs more and stays off.
void without_proc()
{
	setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
	if (unshare(CLONE_NEWNS) < 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0 ||
	    mount("none", "/proc", "tmpfs", 0, nullptr) < 0 || mkdir("/proc/real", 0555) < 0 ||
	    mount("proc", "/proc/real", "proc", 0, nullptr) < 0 ||
	    symlink("real/self", "/proc/self") < 0 || symlink("real/thread-self", "/proc/thread-self") < 0)
		_exit(125);
}

// Sets a file's times to seconds before now.
void backdate(const std::string &path, int seconds)
{
	timespec times[2];
	ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &times[0]), 0);
	times[0].tv_sec -= seconds;
	times[1] = times[0];
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

bool ends_with(const std::string &text, const std::string &end)
{
	return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Standard output into a pipe whose reader has gone.
void stdout_to_closed_pipe()
{
	int p[2];
	if (pipe(p) < 0 || dup2(p[1], 1) < 0)
		_exit(125);
	close(p[0]);
	close(p[1]);
}

void stdout_to_full_device()
{
	int fd = open("/dev/full", O_WRONLY);
	if (fd < 0 || dup2(fd, 1) < 0)
		_exit(125);
	close(fd);
}

// BOOTLATCH_KILL_AT for the next start run with kill_at.
std::string kill_at_spec;

void kill_at()
{
	std::string preload = KILL_AT_LIB;
	if (*ASAN_LIB)
		preload = std::string(ASAN_LIB) + ":" + preload;
	setenv("LD_PRELOAD", preload.c_str(), 1);
	setenv("BOOTLATCH_KILL_AT", kill_at_spec.c_str(), 1);
}

std::vector<pid_t> live_children()
{
	std::vector<pid_t> live;
	for (pid_t p : children())
		if (running(p))
			live.push_back(p);
	return live;
}

void reap_all()
{
	while (waitpid(-1, nullptr, WNOHANG) > 0) {
	}
}

int hard_nofile()
{
	rlimit rl;
	return getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_max < (1 << 20) ? rl.rlim_max : 1 << 20;
}

// Descriptors inherited at half the hard limit and just below it, with the
// soft limit lowered to half the hard limit between them.
void soft_limit_between_descriptors()
{
	rlimit rl = {static_cast<rlim_t>(hard_nofile()), static_cast<rlim_t>(hard_nofile())};
	if (setrlimit(RLIMIT_NOFILE, &rl) < 0 || dup2(0, rl.rlim_max / 2 - 1) < 0 ||
	    dup2(0, rl.rlim_max - 1) < 0)
		_exit(125);
	rl.rlim_cur = rl.rlim_max / 2;
	if (setrlimit(RLIMIT_NOFILE, &rl) < 0)
		_exit(125);
}

class Bootlatch : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Orphaned watchers come back to this process, which reaps them.
		ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
		dir_ = make_temp_dir();
		ASSERT_FALSE(dir_.empty());
		misc_ = dir_ + "/misc";
		data_ = dir_ + "/data";
		misc_before_ = misc_bytes("", "");
		write_file(misc_, misc_before_);
		ASSERT_EQ(make_ext4(data_, uuid_a), 0);
		clear_pid_file();
	}

	void TearDown() override
	{
		kill_children();
		clear_pid_file();
		remove_tree(dir_);
	}

	static void clear_pid_file()
	{
		unlink(pid_file.c_str());
		rmdir(pid_file.c_str());
	}

	Result bootlatch(const std::vector<std::string> &args, const char *cwd = nullptr,
			 void (*in_child)() = nullptr)
	{
		std::vector<std::string> argv = {argv0_ ? argv0_ : program_};
		argv.insert(argv.end(), args.begin(), args.end());
		std::string n = std::to_string(runs_++);
		std::string out = dir_ + "/out" + n, err = dir_ + "/err" + n;
		pid_t pid = spawn(argv, out, err, cwd, in_child, program_.c_str());
		Result r = {wait_exit(pid, 30000), "", ""};
		r.out = read_file(out);
		r.err = read_file(err);
		return r;
	}

	// Starts a watcher and waits until it has finished daemonising.
	pid_t start()
	{
		Result r = bootlatch({"start", misc_, data_});
		EXPECT_EQ(r.status, 0) << r.err;
		pid_t pid = atoi(r.out.c_str());
		EXPECT_GT(pid, 1);
		EXPECT_EQ(r.out, std::to_string(pid) + "\n");
		EXPECT_TRUE(wait_until([&] { return detached(pid); }, patience_ms));
		return pid;
	}

	// Descriptor 2 on /dev/null is the last step of daemonising.
	static bool detached(pid_t pid)
	{
		return proc_link(pid, "fd/2") == "/dev/null";
	}

	std::string command() const { return read_bytes(misc_, 0, 32); }
	std::string rest_of_misc() const { return read_file(misc_).substr(32); }

	bool command_becomes(const std::string &text) const
	{
		return wait_until([&] { return command() == field(text); }, patience_ms);
	}

	// Clears the command the way another program would, through the node.
	void clear_command() const
	{
		int fd = open(misc_.c_str(), O_WRONLY | O_CLOEXEC);
		ASSERT_GE(fd, 0);
		char zero[32] = {};
		EXPECT_EQ(pwrite(fd, zero, sizeof zero, 0), 32);
		close(fd);
	}

	static bool exists(const std::string &path)
	{
		struct stat st;
		return lstat(path.c_str(), &st) == 0;
	}

	// Installs the program under test at path, as a package would.
	static void install_program(const std::string &path)
	{
		std::string tmp = path + ".new";
		write_file(tmp, read_file(BOOTLATCH_BIN));
		ASSERT_EQ(chmod(tmp.c_str(), 0755), 0);
		ASSERT_EQ(rename(tmp.c_str(), path.c_str()), 0);
	}

	std::string dir_, misc_, data_, misc_before_;
	std::string program_ = BOOTLATCH_BIN;
	const char *argv0_ = nullptr; // argument 0 when not the program's path
	int runs_ = 0;
};

TEST_F(Bootlatch, WrongArgumentsPrintUsage)
{
	const std::vector<std::vector<std::string>> cases = {
		{},
		{"start"},
		{"start", misc_},
		{"start", misc_, data_, data_},
		{"stop"},
		{"stop", misc_, data_},
		{"status", misc_},
		{"Start", misc_, data_},
	};
	for (const auto &args : cases) {
		std::string line;
		for (const std::string &a : args)
			line += " " + a;
		SCOPED_TRACE(line);
		Result r = bootlatch(args);
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.err, usage);
		EXPECT_EQ(r.out, "");
	}
	EXPECT_EQ(read_file(misc_), misc_before_);
	EXPECT_TRUE(children().empty());
}

TEST_F(Bootlatch, UnresolvablePathFailsBeforeAnythingChanges)
{
	for (const auto &args : std::vector<std::vector<std::string>>{
		     {"start", dir_ + "/nomisc", data_}, {"start", misc_, dir_ + "/nodata"}}) {
		Result r = bootlatch(args);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err.rfind("bootlatch: realpath: ", 0), 0u) << r.err;
		EXPECT_EQ(r.out, "");
	}
	EXPECT_EQ(read_file(misc_), misc_before_);
	EXPECT_FALSE(exists(pid_file));
}

TEST_F(Bootlatch, NoExt4NamesResolvedPathAndLeavesWatcherAlone)
{
	pid_t watcher = start();
	std::string plain = dir_ + "/plain", link = dir_ + "/link";
	write_file(plain, std::string(4096, '\0'));
	ASSERT_EQ(symlink("plain", link.c_str()), 0);

	Result r = bootlatch({"start", misc_, link});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "bootlatch: no ext4 on " + canonical(plain) + "\n");
	EXPECT_EQ(r.out, "");
	EXPECT_TRUE(running(watcher));
	EXPECT_EQ(read_file(pid_file), std::to_string(watcher) + "\n");
	EXPECT_EQ(command(), field("boot-recovery"));
}

TEST_F(Bootlatch, StartSetsEmptyCommandAndRecordsWatcher)
{
	Result r = bootlatch({"start", misc_, data_});
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.err, "");
	pid_t watcher = atoi(r.out.c_str());
	ASSERT_GT(watcher, 1);
	EXPECT_EQ(r.out, std::to_string(watcher) + "\n");
	EXPECT_TRUE(running(watcher));

	EXPECT_EQ(read_file(pid_file), r.out);
	struct stat st;
	ASSERT_EQ(lstat(pid_file.c_str(), &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
	EXPECT_EQ(st.st_mode & 022, 0u);

	EXPECT_EQ(command(), field("boot-recovery"));
	EXPECT_EQ(rest_of_misc(), misc_before_.substr(32));
}

TEST_F(Bootlatch, RelativePathsStillWorkAfterTheWatcherLeavesTheDirectory)
{
	Result r = bootlatch({"start", "misc", "./data"}, dir_.c_str());
	ASSERT_EQ(r.status, 0) << r.err;
	pid_t watcher = atoi(r.out.c_str());
	ASSERT_TRUE(wait_until([&] { return detached(watcher); }, patience_ms));
	clear_command();
	EXPECT_TRUE(command_becomes("boot-recovery"));
	ASSERT_EQ(set_ext4_uuid(data_, uuid_b), 0);
	EXPECT_EQ(wait_exit(watcher, patience_ms), 0);
	EXPECT_EQ(read_file(misc_), misc_before_);
}

TEST_F(Bootlatch, WatcherIsDetachedAndWatchesOnlyTheMiscNode)
{
	pid_t watcher = start();
	EXPECT_EQ(session_of(watcher), watcher);
	EXPECT_EQ(tty_of(watcher), 0);
	EXPECT_EQ(proc_link(watcher, "cwd"), "/");

	std::string status = proc_file(watcher, "status");
	size_t at = status.find("SigIgn:");
	ASSERT_NE(at, std::string::npos);
	unsigned long long ignored = strtoull(status.c_str() + at + 7, nullptr, 16);
	EXPECT_TRUE(ignored & (1ull << (SIGHUP - 1)));
	EXPECT_TRUE(ignored & (1ull << (SIGPIPE - 1)));

	// 0 to 2 on /dev/null, and the inotify descriptor as the only other.
	std::vector<std::string> fds;
	for (int fd = 0; fd < 64; fd++) {
		std::string target = proc_link(watcher, "fd/" + std::to_string(fd));
		if (fd <= 2)
			EXPECT_EQ(target, "/dev/null") << "fd " << fd;
		else if (!target.empty())
			fds.push_back(std::to_string(fd) + " " + target);
	}
	ASSERT_EQ(fds.size(), 1u) << (fds.empty() ? "" : fds[0] + " ...");
	EXPECT_NE(fds[0].find("anon_inode:inotify"), std::string::npos) << fds[0];

	struct stat st;
	ASSERT_EQ(stat(misc_.c_str(), &st), 0);
	char ino[64];
	snprintf(ino, sizeof ino, " ino:%lx ", static_cast<unsigned long>(st.st_ino));
	std::string info = proc_file(watcher, "fdinfo/" + fds[0].substr(0, fds[0].find(' ')));
	EXPECT_NE(info.find(ino), std::string::npos) << info;
	EXPECT_NE(info.find(" mask:a "), std::string::npos) << info; // IN_MODIFY | IN_CLOSE_WRITE
}

TEST_F(Bootlatch, WatcherClosesInheritedDescriptorsUpToTheSoftLimit)
{
	const int hard = hard_nofile();
	ASSERT_GE(hard, 128);
	Result r = bootlatch({"start", misc_, data_}, nullptr, soft_limit_between_descriptors);
	ASSERT_EQ(r.status, 0) << r.err;
	pid_t watcher = atoi(r.out.c_str());
	ASSERT_TRUE(wait_until([&] { return detached(watcher); }, patience_ms));
	EXPECT_EQ(proc_link(watcher, "fd/" + std::to_string(hard / 2 - 1)), "");
	// At or above the soft limit nothing is closed.
	EXPECT_EQ(proc_link(watcher, "fd/" + std::to_string(hard - 1)), "/dev/null");
}

TEST_F(Bootlatch, OtherCommandStaysUntilTheFieldIsEmptied)
{
	misc_before_ = misc_bytes("boot-bootloader", "");
	write_file(misc_, misc_before_);
	Result r = bootlatch({"start", misc_, data_});
	ASSERT_EQ(r.status, 0) << r.err;
	pid_t watcher = atoi(r.out.c_str());
	EXPECT_TRUE(running(watcher));
	usleep(200000);
	EXPECT_EQ(read_file(misc_), misc_before_);

	clear_command();
	EXPECT_TRUE(command_becomes("boot-recovery"));
	EXPECT_EQ(rest_of_misc(), misc_before_.substr(32));
}

TEST_F(Bootlatch, RewritesCommandClearedThroughTheNode)
{
	start();
	for (int i = 0; i < 3; i++) {
		clear_command();
		EXPECT_TRUE(command_becomes("boot-recovery")) << "round " << i;
	}
}

TEST_F(Bootlatch, RewritesCommandClearedWithoutAnyInotifyEvent)
{
	start();
	// Stores through a shared mapping raise no inotify event, so only the
	// timed pass can notice them.
	int fd = open(misc_.c_str(), O_RDWR | O_CLOEXEC);
	ASSERT_GE(fd, 0);
	void *map = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	close(fd);
	ASSERT_NE(map, MAP_FAILED);
	usleep(100000);
	memset(map, 0, 32);
	EXPECT_TRUE(command_becomes("boot-recovery"));
	munmap(map, 4096);
}

TEST_F(Bootlatch, PassesFollowEveryFiftyMilliseconds)
{
	start();
	// Each pass opens and closes the data partition once; the two events
	// alternate, so the queue never merges them.
	int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
	ASSERT_GE(in, 0);
	ASSERT_GE(inotify_add_watch(in, data_.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
	long begin = monotonic_ms(), elapsed;
	int passes = 0;
	alignas(inotify_event) char buf[4096];
	while ((elapsed = monotonic_ms() - begin) < 1000) {
		pollfd pfd = {in, POLLIN, 0};
		poll(&pfd, 1, static_cast<int>(1000 - elapsed));
		ssize_t n;
		while ((n = read(in, buf, sizeof buf)) > 0)
			for (ssize_t off = 0; off < n;) {
				auto *ev = reinterpret_cast<inotify_event *>(buf + off);
				passes += (ev->mask & IN_OPEN) != 0;
				off += sizeof(inotify_event) + ev->len;
			}
	}
	close(in);
	// Lower bound generous for a loaded machine; the upper one catches a
	// loop that spins on undrained events.
	EXPECT_GE(passes, 4) << "in " << elapsed << " ms";
	EXPECT_LE(passes, elapsed / 50 + 3) << "in " << elapsed << " ms";
}

TEST_F(Bootlatch, ChangedOrLostFileSystemEndsWatcher)
{
	struct Case {
		const char *name;
		void (*change)(const std::string &data);
		bool own_record;
	} cases[] = {
		{"new UUID", [](const std::string &d) { EXPECT_EQ(set_ext4_uuid(d, uuid_b), 0); }, true},
		{"new file system", [](const std::string &d) { EXPECT_EQ(make_ext4(d, uuid_b), 0); }, true},
		{"wiped", [](const std::string &d) { write_file(d, std::string(4096, '\0')); }, true},
		{"removed", [](const std::string &d) { unlink(d.c_str()); }, true},
		{"record with arguments", [](const std::string &d) { EXPECT_EQ(set_ext4_uuid(d, uuid_b), 0); },
		 false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		write_file(misc_, misc_before_);
		ASSERT_EQ(make_ext4(data_, uuid_a), 0);
		pid_t watcher = start();
		std::string record = misc_bytes("", "");
		if (!c.own_record) {
			record = misc_bytes("boot-recovery", "--wipe_data");
			overwrite(misc_, record);
		}
		c.change(data_);
		EXPECT_EQ(wait_exit(watcher, patience_ms), 0);
		EXPECT_FALSE(exists(pid_file));
		EXPECT_EQ(read_file(misc_), record);
	}
}

TEST_F(Bootlatch, StopEndsWatcherAndClearsOwnRecord)
{
	pid_t watcher = start();
	Result r = bootlatch({"stop", misc_});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "bootlatch: stopped " + std::to_string(watcher) + "\n");
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(wait_exit(watcher, patience_ms), killed);
	EXPECT_FALSE(exists(pid_file));
	EXPECT_EQ(read_file(misc_), misc_before_);
}

TEST_F(Bootlatch, StopEndsWatcherStartedWithLongPaths)
{
	// realpath takes arguments far longer than PATH_MAX; the watcher's
	// command line is then longer than any fixed buffer would hold.
	std::string dots;
	for (int i = 0; i < 4 * PATH_MAX; i++)
		dots += "./";
	Result r = bootlatch({"start", dir_ + "/" + dots + "misc", dir_ + "/" + dots + "data"});
	ASSERT_EQ(r.status, 0) << r.err;
	pid_t watcher = atoi(r.out.c_str());
	ASSERT_TRUE(wait_until([&] { return detached(watcher); }, patience_ms));

	r = bootlatch({"stop", misc_});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "bootlatch: stopped " + std::to_string(watcher) + "\n");
	EXPECT_EQ(wait_exit(watcher, patience_ms), killed);
	EXPECT_EQ(command(), field(""));
}

// The watcher is known by its session and command line, not by its
// executable: an upgrade, a copy or a link gives the same watcher another.
TEST_F(Bootlatch, StopEndsWatcherWhateverItsExecutable)
{
	const std::string a = dir_ + "/a", b = dir_ + "/b";
	ASSERT_EQ(mkdir(a.c_str(), 0755), 0);
	ASSERT_EQ(mkdir(b.c_str(), 0755), 0);
	install_program(a + "/bootlatch");
	ASSERT_EQ(link((a + "/bootlatch").c_str(), (b + "/bootlatch").c_str()), 0);
	const struct {
		const char *name;
		std::string starter, stopper;
		bool upgrade;
	} cases[] = {
		{"copy", a + "/bootlatch", BOOTLATCH_BIN, false},
		{"hard link", b + "/bootlatch", a + "/bootlatch", false},
		{"upgraded since", a + "/bootlatch", a + "/bootlatch", true},
		{"upgraded, stopped by another", b + "/bootlatch", BOOTLATCH_BIN, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		program_ = c.starter;
		pid_t watcher = start();
		if (c.upgrade) {
			install_program(c.starter);
			ASSERT_NE(proc_link(watcher, "exe").find(" (deleted)"), std::string::npos);
		}
		program_ = c.stopper;
		Result r = bootlatch({"stop", misc_});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "bootlatch: stopped " + std::to_string(watcher) + "\n");
		EXPECT_EQ(wait_exit(watcher, patience_ms), killed);
		EXPECT_FALSE(exists(pid_file));
		EXPECT_EQ(read_file(misc_), misc_before_);
	}
}

// Neither a file name nor argument 0 makes the watcher: a copy under a
// versioned name, a link, "exec -a" or an empty argument 0 still start one
// that stop ends and that a later start replaces.
TEST_F(Bootlatch, WatcherStartedUnderAnyNameIsStoppedOrReplaced)
{
	const std::string copy = dir_ + "/bootlatch-1.1", link = dir_ + "/latch";
	install_program(copy);
	ASSERT_EQ(symlink(BOOTLATCH_BIN, link.c_str()), 0);
	const struct {
		const char *name;
		std::string program;
		const char *argv0;
		const char *then;
	} cases[] = {
		{"copy", copy, nullptr, "stop"},
		{"link", link, nullptr, "start"},
		{"exec -a", BOOTLATCH_BIN, "boot-keeper", "stop"},
		{"empty argument 0", BOOTLATCH_BIN, "", "start"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		program_ = c.program;
		argv0_ = c.argv0;
		pid_t watcher = start();
		program_ = BOOTLATCH_BIN;
		argv0_ = nullptr;
		const bool restart = strcmp(c.then, "start") == 0;
		Result r = restart ? bootlatch({"start", misc_, data_}) : bootlatch({"stop", misc_});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "bootlatch: stopped " + std::to_string(watcher) + "\n");
		EXPECT_EQ(wait_exit(watcher, patience_ms), killed);
		if (restart) {
			pid_t second = atoi(r.out.c_str());
			EXPECT_EQ(live_children(), std::vector<pid_t>{second});
			EXPECT_EQ(read_file(pid_file), r.out);
			EXPECT_EQ(command(), field("boot-recovery"));
			EXPECT_EQ(bootlatch({"stop", misc_}).status, 0);
			EXPECT_EQ(wait_exit(second, patience_ms), killed);
		}
		EXPECT_FALSE(exists(pid_file));
		EXPECT_EQ(command(), field(""));
	}
}

// The record's time tells nothing about its watcher: the wall clock may be
// set between start and stop, as on a tablet that boots with a wrong clock
// that its time daemon then corrects.
TEST_F(Bootlatch, WatcherIsStoppedOrReplacedAfterTheClockWasSet)
{
	const struct {
		const char *name;
		int seconds_back; // the record's time, seen from the clock set since
		const char *then;
	} cases[] = {
		{"clock set forward", 60, "stop"},
		{"clock set forward, start again", 60, "start"},
		{"clock set back", -3600, "stop"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		pid_t watcher = start();
		backdate(pid_file, c.seconds_back);
		const bool restart = strcmp(c.then, "start") == 0;
		Result r = restart ? bootlatch({"start", misc_, data_}) : bootlatch({"stop", misc_});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "bootlatch: stopped " + std::to_string(watcher) + "\n");
		EXPECT_EQ(wait_exit(watcher, patience_ms), killed);
		if (restart) {
			pid_t second = atoi(r.out.c_str());
			EXPECT_EQ(live_children(), std::vector<pid_t>{second});
			EXPECT_EQ(read_file(pid_file), r.out);
			EXPECT_EQ(bootlatch({"stop", misc_}).status, 0);
			EXPECT_EQ(wait_exit(second, patience_ms), killed);
		}
		EXPECT_FALSE(exists(pid_file));
		EXPECT_EQ(command(), field(""));
	}
}

// A watcher that may still run keeps its record: stop and start then change
// nothing and fail, rather than drop the record of a watcher that would run
// on with nothing to stop it. Without /proc the recorded process cannot be
// told from a stranger; a watcher that cannot be signalled stays.
TEST_F(Bootlatch, RecordOfAWatcherThatMayStillRunIsKept)
{
	pid_t watcher = start();
	const std::string record = read_file(pid_file);
	const struct {
		const char *name;
		void (*in_child)();
		std::string line;
	} cases[] = {
		{"signal refused", deny_signals, "bootlatch: kill: Operation not permitted\n"},
		// Last: a machine that cannot hide /proc skips it.
		{"no /proc", without_proc,
		 "bootlatch: cannot check process " + std::to_string(watcher) + "\n"},
	};
	for (const auto &c : cases) {
		for (const std::string word : {"stop", "start"}) {
			SCOPED_TRACE(std::string(c.name) + ", " + word);
			std::vector<std::string> args = {word, misc_};
			if (word == "start")
				args.push_back(data_);
			Result r = bootlatch(args, nullptr, c.in_child);
			if (r.status == 125)
				GTEST_SKIP() << "cannot mount over /proc here";
			EXPECT_EQ(r.status, 1);
			EXPECT_TRUE(ends_with(r.err, c.line)) << r.err;
			EXPECT_EQ(r.out, "");
			EXPECT_TRUE(running(watcher));
			EXPECT_EQ(read_file(pid_file), record);
			EXPECT_EQ(command(), field("boot-recovery"));
			EXPECT_EQ(children().size(), 1u);
		}
	}
}

// The "inotify wd:" lines of the process's inotify descriptors: the nodes
// it watches.
std::string inotify_watches(pid_t pid)
{
	std::string lines;
	for (int fd = 0; fd < 64; fd++) {
		if (proc_link(pid, "fd/" + std::to_string(fd)) != "anon_inode:inotify")
			continue;
		std::string info = proc_file(pid, "fdinfo/" + std::to_string(fd));
		for (size_t at = info.find("inotify wd:"); at != std::string::npos;
		     at = info.find("inotify wd:", at + 1))
			lines += info.substr(at, info.find('\n', at) - at + 1);
	}
	return lines;
}

// A recorded process that runs a start command line in its own session and
// watches with inotify, but not this misc node, may be a watcher still: of
// another misc node, or of this one before its node was made anew (its
// watch went with the old node). Its record stays, and stop and start fail.
TEST_F(Bootlatch, WatcherOfAnotherNodeKeepsItsRecord)
{
	const std::string other = dir_ + "/other-misc";
	write_file(other, misc_before_);
	const struct {
		const char *name;
		std::string misc;
		bool renew; // the node is made anew under the watcher
	} cases[] = {
		{"another misc node", other, false},
		{"node made anew", misc_, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Result r = bootlatch({"start", c.misc, data_});
		ASSERT_EQ(r.status, 0) << r.err;
		const pid_t watcher = atoi(r.out.c_str());
		ASSERT_TRUE(wait_until([&] { return detached(watcher); }, patience_ms));
		ASSERT_NE(inotify_watches(watcher), "");
		if (c.renew) {
			ASSERT_EQ(unlink(misc_.c_str()), 0);
			write_file(misc_, misc_before_);
			ASSERT_TRUE(wait_until([&] { return inotify_watches(watcher).empty(); },
					       patience_ms));
		}
		const std::string record = read_file(pid_file);
		for (const std::string word : {"stop", "start"}) {
			SCOPED_TRACE(word);
			std::vector<std::string> args = {word, misc_};
			if (word == "start")
				args.push_back(data_);
			r = bootlatch(args);
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.err, "bootlatch: process " + std::to_string(watcher) +
						 " does not watch " +
						 (word == "start" ? canonical(misc_) : misc_) + "\n");
			EXPECT_EQ(r.out, "");
			EXPECT_TRUE(running(watcher));
			EXPECT_EQ(read_file(pid_file), record);
			EXPECT_EQ(live_children(), std::vector<pid_t>{watcher});
		}
		kill_children();
		clear_pid_file();
	}
}

TEST_F(Bootlatch, StopWithoutWatcherClearsOnlyTheOwnRecord)
{
	const struct {
		std::string record;
		std::string after;
	} cases[] = {
		{misc_bytes("boot-recovery", ""), misc_bytes("", "")},
		{misc_bytes("boot-recovery", "--wipe_data"), misc_bytes("boot-recovery", "--wipe_data")},
		{misc_bytes("boot-bootloader", ""), misc_bytes("boot-bootloader", "")},
	};
	for (const auto &c : cases) {
		write_file(misc_, c.record);
		Result r = bootlatch({"stop", misc_});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(read_file(misc_), c.after);
	}
}

// Sets or clears the immutable attribute, which refuses every open for
// writing, root's included.
bool set_immutable(const std::string &path, bool on)
{
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	int flags = 0;
	bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
	flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
	ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
	close(fd);
	return ok;
}

TEST_F(Bootlatch, StopFailsWhenTheOwnRecordCannotBeCleared)
{
	const std::string own = misc_bytes("boot-recovery", "");
	write_file(misc_, own);
	write_file(pid_file, "0\n");
	if (!set_immutable(misc_, true))
		GTEST_SKIP() << "no immutable files here";
	Result r = bootlatch({"stop", misc_});
	set_immutable(misc_, false);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err.rfind("bootlatch: clearing misc: ", 0), 0u) << r.err;
	EXPECT_FALSE(exists(pid_file));
	EXPECT_EQ(read_file(misc_), own);
}

TEST_F(Bootlatch, StopSignalsNothingButTheRecordedWatcher)
{
	pid_t watcher = start();

	pid_t plain = fork();
	ASSERT_GE(plain, 0);
	if (plain == 0) {
		for (;;)
			pause();
	}
	pid_t leader = fork();
	ASSERT_GE(leader, 0);
	if (leader == 0) {
		setsid();
		for (;;)
			pause();
	}
	// Same program with a start command line, blocked opening its data
	// partition, but not a session leader.
	std::string fifo = dir_ + "/fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	pid_t blocked = spawn({BOOTLATCH_BIN, "start", misc_, fifo}, "/dev/null", "/dev/null");
	ASSERT_TRUE(wait_until(
		[&] { return proc_link(blocked, "exe") == canonical(BOOTLATCH_BIN); }, patience_ms));
	ASSERT_TRUE(wait_until([&] { return session_of(leader) == leader; }, patience_ms));

	// A start command line under another name, leading its own session:
	// it looks like a watcher, but it watches no misc node, as a process
	// that got the id of an ended watcher would not.
	std::string renamed_path = dir_ + "/notbootlatch";
	ASSERT_EQ(symlink(BOOTLATCH_BIN, renamed_path.c_str()), 0);
	pid_t renamed = spawn({renamed_path, "start", misc_, fifo}, "/dev/null", "/dev/null",
			      nullptr, [] { setsid(); });
	ASSERT_TRUE(wait_until([&] { return session_of(renamed) == renamed; }, patience_ms));
	ASSERT_TRUE(wait_until(
		[&] { return proc_link(renamed, "exe") == canonical(BOOTLATCH_BIN); }, patience_ms));

	const std::string contents[] = {
		"0\n", "1\n", "-5\n", "watcher\n", "", "99999999999999999999\n",
		std::to_string(getpid()) + "\n", std::to_string(plain) + "\n",
		std::to_string(leader) + "\n", std::to_string(blocked) + "\n",
		std::to_string(renamed) + "\n",
	};
	for (const auto &c : contents) {
		SCOPED_TRACE("pid file: " + c);
		write_file(pid_file, c);
		Result r = bootlatch({"stop", misc_});
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "");
		EXPECT_FALSE(exists(pid_file));
		for (pid_t p : {watcher, plain, leader, blocked, renamed})
			EXPECT_TRUE(running(p)) << p;
	}
}

TEST_F(Bootlatch, SecondStartReplacesFirstWatcher)
{
	pid_t first = start();
	Result r = bootlatch({"start", misc_, data_});
	ASSERT_EQ(r.status, 0);
	pid_t second = atoi(r.out.c_str());
	EXPECT_EQ(r.err, "bootlatch: stopped " + std::to_string(first) + "\n");
	EXPECT_EQ(r.out, std::to_string(second) + "\n");
	EXPECT_EQ(wait_exit(first, patience_ms), killed);
	EXPECT_TRUE(running(second));
	EXPECT_EQ(read_file(pid_file), r.out);
	EXPECT_EQ(command(), field("boot-recovery"));
}

TEST_F(Bootlatch, ConcurrentStartsLeaveOneRecordedWatcher)
{
	std::vector<pid_t> starts;
	for (int i = 0; i < 4; i++)
		starts.push_back(spawn({BOOTLATCH_BIN, "start", misc_, data_}, "/dev/null", "/dev/null"));
	for (pid_t p : starts)
		EXPECT_EQ(wait_exit(p, 30000), 0);

	std::vector<pid_t> alive;
	for (pid_t p : children())
		if (running(p))
			alive.push_back(p);
	ASSERT_EQ(alive.size(), 1u);
	EXPECT_EQ(read_file(pid_file), std::to_string(alive[0]) + "\n");
	EXPECT_EQ(command(), field("boot-recovery"));
}

// The record is written whole beside its place, then renamed into it; a
// watcher that cannot be recorded either way is ended again.
TEST_F(Bootlatch, StartFailsWhenThePidFileCannotBeMade)
{
	for (const std::string &path : {pid_file + ".new", pid_file}) {
		SCOPED_TRACE(path);
		ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
		Result r = bootlatch({"start", misc_, data_});
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err.rfind("bootlatch: pid file: ", 0), 0u) << r.err;
		EXPECT_TRUE(children().empty());
		EXPECT_EQ(read_file(misc_), misc_before_);
		EXPECT_EQ(rmdir(path.c_str()), 0);
	}
}

TEST_F(Bootlatch, StartThatCannotFinishLeavesNoCommandBehind)
{
	const struct {
		const char *name;
		void (*in_child)();
		const char *message;
	} cases[] = {
		{"command cannot be written", deny_misc_writes, "bootlatch: writing misc: "},
		{"fork fails", deny_fork, "bootlatch: fork: "},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Result r = bootlatch({"start", misc_, data_}, nullptr, c.in_child);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
		EXPECT_EQ(r.out, "");
		EXPECT_TRUE(children().empty());
		EXPECT_FALSE(exists(pid_file));
		EXPECT_EQ(command(), field(""));
	}
}

// A caller that cannot read the watcher's id learns of a failure, and no
// watcher, record or command of this start stays behind: a watcher that
// was running before still runs, recorded, with its command.
TEST_F(Bootlatch, StartWhoseOutputIsLostFails)
{
	const struct {
		void (*in_child)();
		const char *err;
	} cases[] = {
		{stdout_to_closed_pipe, "bootlatch: standard output: Broken pipe\n"},
		{stdout_to_full_device, "bootlatch: standard output: No space left on device\n"},
		// /dev/null takes its place, but the caller still cannot read.
		{[] { close(1); }, "bootlatch: standard output: Bad file descriptor\n"},
	};
	for (const bool replacing : {false, true}) {
		for (const auto &c : cases) {
			SCOPED_TRACE(std::string(replacing ? "replacing, " : "") + c.err);
			const pid_t earlier = replacing ? start() : 0;
			const std::string record = read_file(pid_file);
			Result r = bootlatch({"start", misc_, data_}, nullptr, c.in_child);
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.err, c.err);
			const std::vector<pid_t> left = replacing ? std::vector<pid_t>{earlier}
								 : std::vector<pid_t>{};
			EXPECT_TRUE(wait_until([&] { return live_children() == left; }, patience_ms));
			EXPECT_EQ(read_file(pid_file), record);
			EXPECT_EQ(command(), field(replacing ? "boot-recovery" : ""));
			EXPECT_EQ(rest_of_misc(), misc_before_.substr(32));
			kill_children();
			clear_pid_file();
			write_file(misc_, misc_before_);
		}
	}
}

// A start that ends part-way, as it writes the command or as it records the
// watcher, whatever signal ends it: no watcher is left that stop could not
// end, and nothing of the start's own stays behind.
TEST_F(Bootlatch, StartEndedPartWayLeavesNoUnrecordedWatcher)
{
	for (const char *point : {"/bootlatch.pid.new", "/misc"}) {
		for (int sig : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
			SCOPED_TRACE(std::string(point) + " " + strsignal(sig));
			kill_at_spec = std::to_string(sig) + ":" + point;
			Result r = bootlatch({"start", misc_, data_}, nullptr, kill_at);
			EXPECT_EQ(r.status, 128 + sig);
			EXPECT_EQ(r.out, "");
			EXPECT_TRUE(wait_until([] { return live_children().empty(); }, patience_ms));
			EXPECT_FALSE(exists(pid_file));
			EXPECT_EQ(read_file(misc_), misc_before_);
			kill_children();
		}
	}
}

// The same at random moments: afterwards there is one recorded watcher or
// none, and stop leaves none.
TEST_F(Bootlatch, StartEndedAtAnyMomentLeavesARecordedWatcherOrNone)
{
	long begin = monotonic_ms();
	start();
	const long took = monotonic_ms() - begin;
	ASSERT_EQ(bootlatch({"stop", misc_}).status, 0);
	reap_all();

	const std::string start_err = dir_ + "/start.err";
	std::mt19937 rng(20261214);
	const int sigs[] = {SIGKILL, SIGTERM, SIGINT, SIGHUP};
	for (int i = 0; i < 60; i++) {
		const int sig = sigs[rng() % 4];
		const long delay_us = static_cast<long>(rng() % static_cast<unsigned>(took * 1000 + 1));
		SCOPED_TRACE(std::string(strsignal(sig)) + " after " + std::to_string(delay_us) + " us");
		// Not /dev/null: a watcher is detached only once it put that there.
		pid_t p = spawn({BOOTLATCH_BIN, "start", misc_, data_}, "/dev/null", start_err);
		usleep(static_cast<useconds_t>(delay_us));
		kill(p, sig);
		EXPECT_NE(wait_exit(p, 30000), -1);

		// A watcher that was not confirmed ends by itself; a recorded one
		// is detached and stays.
		std::vector<pid_t> live;
		EXPECT_TRUE(wait_until(
			[&] {
				live = live_children();
				return live.empty() || (live.size() == 1 && detached(live[0]));
			},
			patience_ms));
		if (live.size() == 1) {
			EXPECT_EQ(read_file(pid_file), std::to_string(live[0]) + "\n");
			EXPECT_EQ(command(), field("boot-recovery"));
		} else {
			EXPECT_EQ(command(), field(""));
		}
		Result r = bootlatch({"stop", misc_});
		EXPECT_EQ(r.status, 0);
		EXPECT_TRUE(wait_until([] { return live_children().empty(); }, patience_ms));
		EXPECT_EQ(command(), field(""));
		reap_all();
		if (HasFailure())
			break;
	}
}

// Opening a FIFO waits for its other end, and opening a device may do
// anything: a misc node that is neither a block device nor a regular file
// is refused before it is opened. A start that waited there would hold the
// lock, and every later start and stop would wait behind it.
TEST_F(Bootlatch, MiscThatIsNotABlockDeviceOrFileIsRefused)
{
	const std::string fifo = dir_ + "/fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	for (const std::string &misc : {fifo, std::string("/dev/null"), dir_}) {
		SCOPED_TRACE(misc);
		const std::string err = dir_ + "/err";
		pid_t p = spawn({BOOTLATCH_BIN, "start", misc, data_}, "/dev/null", err);
		const int status = wait_exit(p, patience_ms);
		ASSERT_NE(status, -1) << "start waits opening " << misc;
		EXPECT_EQ(status, 1);
		EXPECT_EQ(read_file(err), "bootlatch: " + canonical(misc) +
						  " is not a block device or regular file\n");
		EXPECT_TRUE(children().empty());
		EXPECT_FALSE(exists(pid_file));

		p = spawn({BOOTLATCH_BIN, "stop", misc}, "/dev/null", err);
		ASSERT_EQ(wait_exit(p, patience_ms), 0) << "stop waits on " << misc;
		EXPECT_EQ(read_file(err), "");
	}
}

// A watcher whose misc node is replaced by a FIFO goes on with its passes
// and still ends when the file system changes.
TEST_F(Bootlatch, WatcherWhoseMiscBecameAFifoStillEnds)
{
	const pid_t watcher = start();
	const std::string fifo = dir_ + "/fifo";
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	ASSERT_EQ(rename(fifo.c_str(), misc_.c_str()), 0);
	ASSERT_EQ(set_ext4_uuid(data_, uuid_b), 0);
	EXPECT_EQ(wait_exit(watcher, patience_ms), 0) << "watcher waits opening the FIFO";
	EXPECT_FALSE(exists(pid_file));
}

// A start that replaces a running watcher, ended at each of its system
// calls from the moment it holds the lock on, by SIGKILL or by SIGTERM:
// afterwards one watcher runs, detached, the record names it whole (the
// earlier watcher or the new one), and the command stays set.
TEST_F(Bootlatch, ReplacingStartEndedAtEachSystemCallLeavesARecordedWatcher)
{
	const std::string start_err = dir_ + "/start.err";
	start();
	std::vector<std::string> broken;
	int steps = 0;
	for (const int sig : {SIGKILL, SIGTERM}) {
		for (int step = 0;; step++) {
			// Not /dev/null: a watcher is detached only once it put that there.
			const pid_t p = spawn({BOOTLATCH_BIN, "start", misc_, data_}, "/dev/null",
					      start_err, nullptr, trace_me);
			std::string call;
			int status;
			const bool stopped = run_to_syscall(p, __NR_flock, step, &call, &status);
			if (stopped) {
				end_at_stop(p, sig);
				status = wait_exit(p, patience_ms);
			}
			ASSERT_NE(status, -1) << "start did not end after " << call;
			ASSERT_TRUE(stopped || status == 0) << "start on its own: status " << status;

			// Settled once no watcher waits to be confirmed.
			std::vector<pid_t> live;
			const bool settled = wait_until(
				[&] {
					live = live_children();
					for (pid_t w : live)
						if (!detached(w))
							return false;
					return true;
				},
				patience_ms);
			const std::string record = read_file(pid_file);
			if (!settled || live.size() != 1 || record != std::to_string(live[0]) + "\n" ||
			    command() != field("boot-recovery") ||
			    rest_of_misc() != misc_before_.substr(32)) {
				broken.push_back(std::string(strsignal(sig)) + " at " +
						 (stopped ? call + " (step " + std::to_string(step) + ")"
							  : "its end") +
						 ": " + std::to_string(live.size()) + " running, record \"" +
						 record.substr(0, record.find('\n')) + "\"");
				// The next start must replace a watcher again.
				kill_children();
				clear_pid_file();
				write_file(misc_, misc_before_);
				start();
			}
			reap_all();
			steps++;
			if (!stopped)
				break;
		}
	}
	EXPECT_GT(steps, 20);
	std::string list;
	for (const std::string &b : broken)
		list += "\n  " + b;
	EXPECT_TRUE(broken.empty()) << "no recorded watcher after" << list;
}

// A start that fails before its own watcher is recorded leaves the earlier
// one running, recorded.
TEST_F(Bootlatch, StartThatCannotReadMiscKeepsEarlierWatcher)
{
	const pid_t watcher = start();
	const std::string record = read_file(pid_file);
	write_file(misc_, std::string(40, '\0'));
	Result r = bootlatch({"start", misc_, data_});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err.rfind("bootlatch: reading misc: ", 0), 0u) << r.err;
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(live_children(), std::vector<pid_t>{watcher});
	EXPECT_EQ(read_file(pid_file), record);
}

TEST_F(Bootlatch, WatcherEndKeepsAnotherWatchersPidFile)
{
	pid_t watcher = start();
	write_file(pid_file, "12345\n");
	ASSERT_EQ(set_ext4_uuid(data_, uuid_b), 0);
	EXPECT_EQ(wait_exit(watcher, patience_ms), 0);
	EXPECT_EQ(read_file(pid_file), "12345\n");
	EXPECT_EQ(read_file(misc_), misc_before_);
}

} // namespace
