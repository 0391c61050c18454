// The real binary as a process: only what it does before and without a
// device-mapper, since this machine has none.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Outcome of one run of the binary: the exit code, or -1 when a signal ended it, and everything it
// wrote to standard output and error.
struct proc_result {
	int status;
	std::string out;
	std::string err;
};

// Reads from the descriptor's current offset until end of file or a read error, whichever comes
// first.
std::string read_all(int fd)
{
	std::string s;
	char chunk[4096];
	ssize_t n;
	while ((n = read(fd, chunk, sizeof(chunk))) > 0)
		s.append(chunk, static_cast<size_t>(n));
	return s;
}

proc_result run(const std::vector<std::string> &args)
{
	// IMGSPAN_BINARY names the executable; store owns the strings, so the char pointers in argv
	// stay valid through execv.
	std::vector<std::string> store{IMGSPAN_BINARY};
	store.insert(store.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (auto &a : store)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	FILE *out = tmpfile();
	FILE *err = tmpfile();
	pid_t pid = fork();
	// In the child the two temporary files replace standard output and error; exit status 127
	// reports an exec failure.
	if (pid == 0) {
		dup2(fileno(out), 1);
		dup2(fileno(err), 2);
		execv(argv[0], argv.data());
		_exit(127);
	}
	int ws = 0;
	waitpid(pid, &ws, 0);
	// The child shared these files' offsets and left them at the end, so both are rewound before
	// reading.
	lseek(fileno(out), 0, SEEK_SET);
	lseek(fileno(err), 0, SEEK_SET);
	proc_result r{WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, read_all(fileno(out)),
		      read_all(fileno(err))};
	fclose(out);
	fclose(err);
	return r;
}

// True when either control path the program tries exists on this machine.
bool has_device_mapper()
{
	struct stat sb;
	return stat("/dev/mapper/control", &sb) == 0 || stat("/dev/device-mapper", &sb) == 0;
}

class ImgspanProcess : public ::testing::Test {
protected:
	void SetUp() override
	{
		path_ = ::testing::TempDir() + "imgspan-cli-XXXXXX";
		int fd = mkstemp(path_.data());
		ASSERT_GE(fd, 0);
		// One complete extent, so a create run gets past its extents file and stops at the control
		// device.
		ASSERT_EQ(write(fd, "0 0 512 0\n", 10), 10);
		close(fd);
	}
	void TearDown() override { unlink(path_.c_str()); }
	std::string path_;
};

TEST_F(ImgspanProcess, UsageExitsTwo)
{
	// Wrong argument counts and an extents file that cannot be opened all count as usage errors.
	std::vector<std::vector<std::string>> rows = {
		{}, {"-r"}, {"name", "/dev/sda"}, {"-r", "name", "x", "y"},
		{"name", "/dev/sda", "/nonexistent/extents"},
	};
	for (const auto &args : rows) {
		SCOPED_TRACE(args.size());
		auto r = run(args);
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "usage: imgspan name blockdev extents | imgspan -r name\n");
	}
}

TEST_F(ImgspanProcess, NoControlDeviceExitsOne)
{
	if (has_device_mapper())
		GTEST_SKIP() << "a real device-mapper is present";
	// One create and one remove: both need the control device, so both fail the same way.
	for (const auto &args : std::vector<std::vector<std::string>>{
		     {"img", "/dev/sda", path_}, {"-r", "img"}}) {
		SCOPED_TRACE(args.size());
		auto r = run(args);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, "dm control: No such file or directory\n");
	}
}

} // namespace
