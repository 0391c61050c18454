// Runs imgspan_main in this process against the fake control device and
// captures what it prints.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "fake_dm.h"
#include "imgspan.h"

// Result of one in-process run: imgspan_main's return value and what it wrote to standard output
// and error.
struct run_result {
	int status;
	std::string out;
	std::string err;
};

// Rewinds first, since the run left the file offset at its end.
inline std::string slurp(FILE *f)
{
	std::string s;
	rewind(f);
	char chunk[4096];
	size_t n;
	while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0)
		s.append(chunk, n);
	return s;
}

// Calls imgspan_main in this process, so its open, ioctl and calloc calls reach the fake and the
// fake's state can be inspected once it returns.
inline run_result run_imgspan(const std::vector<std::string> &args)
{
	std::vector<std::string> store{"imgspan"};
	store.insert(store.end(), args.begin(), args.end());
	std::vector<char *> argv;
	for (auto &a : store)
		argv.push_back(a.data());
	argv.push_back(nullptr);

	// Flushing before redirecting and again after the run keeps buffered output, the test's or the
	// run's, out of the wrong destination.
	fflush(stdout);
	fflush(stderr);
	FILE *out = tmpfile();
	FILE *err = tmpfile();
	int saved_out = dup(1);
	int saved_err = dup(2);
	sigset_t saved_mask;
	// Only reads the current mask: with a null new set, SIG_SETMASK changes nothing.
	sigprocmask(SIG_SETMASK, nullptr, &saved_mask);
	dup2(fileno(out), 1);
	dup2(fileno(err), 2);
	int status = imgspan_main(static_cast<int>(store.size()), argv.data());
	fflush(stdout);
	fflush(stderr);
	// What the run blocks until its exit.
	sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
	// Descriptors 1 and 2 go back to where they pointed before the run; the temporary files stay
	// open for slurp.
	dup2(saved_out, 1);
	dup2(saved_err, 2);
	close(saved_out);
	close(saved_err);

	run_result r{status, slurp(out), slurp(err)};
	fclose(out);
	fclose(err);
	return r;
}

// A fresh fake kernel and a scratch extents file per test.
class Imgspan : public ::testing::Test {
protected:
	void SetUp() override
	{
		fake_dm::reset();
		// /dev/sda is known with size 0, which check_areas takes as no size limit.
		fake_dm::get().block_devices["/dev/sda"] = 0;
		path_ = ::testing::TempDir() + "imgspan-XXXXXX";
		int fd = mkstemp(path_.data());
		ASSERT_GE(fd, 0);
		close(fd);
	}

	void TearDown() override { unlink(path_.c_str()); }

	// Overwrites the one scratch file each time and returns its path, so a later call replaces the
	// text of an earlier one.
	const std::string &extents(const std::string &text)
	{
		FILE *f = fopen(path_.c_str(), "w");
		EXPECT_NE(f, nullptr);
		fwrite(text.data(), 1, text.size(), f);
		fclose(f);
		return path_;
	}

	run_result create(const std::string &name, const std::string &text,
			  const std::string &dev = "/dev/sda")
	{
		return run_imgspan({name, dev, extents(text)});
	}

	static std::vector<unsigned long> commands()
	{
		std::vector<unsigned long> cmds;
		for (const auto &r : fake_dm::get().requests)
			cmds.push_back(r.cmd);
		return cmds;
	}

	// The last request with that number, or null if none was sent.
	static const fake_dm::request *last(unsigned long cmd)
	{
		const fake_dm::request *found = nullptr;
		for (const auto &r : fake_dm::get().requests)
			if (r.cmd == cmd)
				found = &r;
		return found;
	}

	// The recorded request's first bytes decoded as the header struct.
	static struct dm_ioctl header(const fake_dm::request &r)
	{
		struct dm_ioctl h;
		memcpy(&h, r.bytes.data(), sizeof(h));
		return h;
	}

	std::string path_;
};
