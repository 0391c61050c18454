/*
 * Drives imgspan_main against the fake device-mapper and checks the exact bytes of each request,
 * the devices left in the fake, the exit status and the messages. Most tests run in process
 * through the Imgspan fixture; the signal and descriptor tests use run_in_child, which forks so a
 * signal or a closed standard descriptor cannot reach the test process, and which reads the fake's
 * trace lines from a pipe. put32, put64, expected_header and append_record build the expected
 * header and 8-byte-aligned records field by field, apart from the code under test. A few tests
 * call dm_ioctl_init and the table_* functions directly to check buffer use and limits.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <cerrno>
#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <sys/syscall.h>
#include <poll.h>
#include <fstream>
#include <time.h>

#include <fcntl.h>
#include <sys/ioctl.h>

#include <gtest/gtest.h>

#include "harness.h"

namespace {

// Printed for every argument error, and for an extents file that cannot be opened.
const char usage[] = "usage: imgspan name blockdev extents | imgspan -r name\n";
// Request numbers as the fake records them in requests and in trace lines.
const unsigned long CREATE = DM_DEV_CREATE, LOAD = DM_TABLE_LOAD, SUSPEND = DM_DEV_SUSPEND,
		    REMOVE = DM_DEV_REMOVE;

// Stores x little-endian, byte by byte, at off.
void put32(std::vector<unsigned char> &v, size_t off, uint32_t x)
{
	for (int i = 0; i < 4; i++)
		v[off + i] = static_cast<unsigned char>(x >> (8 * i));
}

void put64(std::vector<unsigned char> &v, size_t off, uint64_t x)
{
	put32(v, off, static_cast<uint32_t>(x));
	put32(v, off + 4, static_cast<uint32_t>(x >> 32));
}

// The header as the kernel's UAPI lays it out, written field by field.
std::vector<unsigned char> expected_header(const std::string &name, uint32_t data_size,
					   uint32_t target_count = 0, uint32_t flags = 0)
{
	// 312 bytes: version 4.48.0, data_size, data_start 312 so records follow the header,
	// target_count, flags, and at most 127 name bytes from offset 48, so the name field always
	// ends in a zero.
	std::vector<unsigned char> h(312, 0);
	put32(h, 0, 4);
	put32(h, 4, 48);
	put32(h, 8, 0);
	put32(h, 12, data_size);
	put32(h, 16, 312);
	put32(h, 20, target_count);
	put32(h, 28, flags);
	memcpy(&h[48], name.data(), std::min<size_t>(name.size(), 127));
	return h;
}

void append_record(std::vector<unsigned char> &v, uint64_t start, uint64_t len,
		   const std::string &params)
{
	// Record size is the 40-byte spec plus parameters and NUL, rounded up to 8: "/dev/sda 4" gives
	// 40 + 11 = 51, hence 56.
	size_t size = (40 + params.size() + 1 + 7) & ~size_t{7};
	size_t off = v.size();
	v.resize(off + size, 0);
	// Start and length are in sectors; status stays 0, next is the record's own size, the type
	// sits at 24 and the parameters at 40, zero padded.
	put64(v, off, start);
	put64(v, off + 8, len);
	put32(v, off + 16, 0);
	put32(v, off + 20, static_cast<uint32_t>(size));
	memcpy(&v[off + 24], "linear", 6);
	memcpy(&v[off + 40], params.data(), params.size());
}

std::vector<unsigned char> expected_load(const std::string &name,
					 const std::vector<unsigned char> &records, uint32_t count)
{
	// data_size counts the header and every record.
	auto v = expected_header(name, static_cast<uint32_t>(312 + records.size()), count);
	v.insert(v.end(), records.begin(), records.end());
	return v;
}

TEST(DmIoctlInit, WritesOnlyTheHeader)
{
	struct row {
		size_t name_len;
		uint32_t data_size;
	} rows[] = {{3, 312}, {127, 312}, {128, 1048576}, {200, 4096}};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name_len);
		std::string name;
		for (size_t i = 0; i < r.name_len; i++)
			name += static_cast<char>('a' + i % 26);
		// The 0xa5 fill shows which bytes dm_ioctl_init wrote: the 312-byte header and none of the
		// 88 after it.
		std::vector<unsigned char> buf(400, 0xa5);
		dm_ioctl_init(buf.data(), name.c_str(), r.data_size);
		std::vector<unsigned char> head(buf.begin(), buf.begin() + 312);
		EXPECT_EQ(head, expected_header(name, r.data_size));
		// A 128- or 200-byte name is cut to 127 bytes and still terminated.
		EXPECT_EQ(buf[48 + 127], 0);
		EXPECT_EQ(std::vector<unsigned char>(buf.begin() + 312, buf.end()),
			  std::vector<unsigned char>(88, 0xa5));
	}
}

TEST_F(Imgspan, MapsOneExtent)
{
	// Extent fields are logical offset, physical offset and length in bytes, then a fourth field;
	// here 1 MiB at byte 2048 becomes 2048 sectors at sector 4.
	auto r = create("img", "0 2048 1048576 0\n");
	EXPECT_EQ(r.status, 0);
	// 253 is the fake's major and 0 the first minor it hands out.
	EXPECT_EQ(r.out, "253:0\n");
	EXPECT_EQ(r.err, "imgspan: img = 1 extents, 1 MB\n");
	// Create, then load, then resume, with create and resume carrying only the header.
	ASSERT_EQ(commands(), (std::vector<unsigned long>{CREATE, LOAD, SUSPEND}));

	const auto &reqs = fake_dm::get().requests;
	EXPECT_EQ(reqs[0].bytes, expected_header("img", 312));
	std::vector<unsigned char> recs;
	append_record(recs, 0, 2048, "/dev/sda 4");
	EXPECT_EQ(recs.size(), 56u);
	EXPECT_EQ(reqs[1].bytes, expected_load("img", recs, 1));
	// Flags 0: without DM_SUSPEND_FLAG this suspend request is a resume.
	EXPECT_EQ(reqs[2].bytes, expected_header("img", 312));

	const auto *d = fake_dm::find("img");
	ASSERT_NE(d, nullptr);
	ASSERT_EQ(d->live.size(), 1u);
	EXPECT_EQ(d->live[0].start, 0u);
	EXPECT_EQ(d->live[0].len, 2048u);
	// The fake's split of the parameters gives back the path and the sector.
	EXPECT_EQ(d->live[0].args, (std::vector<std::string>{"/dev/sda", "4"}));
}

TEST_F(Imgspan, MapsContiguousExtentsInOrder)
{
	fake_dm::get().block_devices["/dev/mmcblk0p20"] = 0;
	// Byte offsets become sectors: 4096 at 0 is 8 sectors at sector 0, 8192 at 1048576 is 16 at
	// sector 2048, and 512 at 512 is 1 at sector 1. The fourth fields 0, 1 and ff leave the
	// records alike.
	auto r = create("userdata", "0 0 4096 0\n4096 1048576 8192 1\n12288 512 512 ff\n",
			"/dev/mmcblk0p20");
	EXPECT_EQ(r.status, 0);
	// 12800 bytes in all, reported as 0 MB since the size rounds down.
	EXPECT_EQ(r.err, "imgspan: userdata = 3 extents, 0 MB\n");

	std::vector<unsigned char> recs;
	append_record(recs, 0, 8, "/dev/mmcblk0p20 0");
	append_record(recs, 8, 16, "/dev/mmcblk0p20 2048");
	append_record(recs, 24, 1, "/dev/mmcblk0p20 1");
	const auto *load = last(LOAD);
	ASSERT_NE(load, nullptr);
	EXPECT_EQ(load->bytes, expected_load("userdata", recs, 3));
	ASSERT_NE(fake_dm::find("userdata"), nullptr);
	EXPECT_EQ(fake_dm::find("userdata")->live.size(), 3u);
}

TEST_F(Imgspan, ListEndsAtFirstIncompleteRecord)
{
	// Reading stops at the first record that lacks a field or has one that does not parse, such as
	// plain text, a missing fourth field, zz or a lone -, and the run still succeeds with the
	// records before it. Line breaks and tabs separate fields like spaces, so a record may span
	// lines, and 0x1f counts as a fourth field.
	struct row {
		const char *text;
		uint32_t targets;
	} rows[] = {
		{"0 0 512 0\n512 512 512 0\nsome plain text\n1024 1024 512 0\n", 2},
		{"0 0 512 0\n512 512 512\n", 1},
		{"0 0 512 0\n512 512 512 zz\n1024 0 512 0\n", 1},
		{"0 0 512 0 -\n", 1},
		{"0\n0\n512\n0 512\n512\n512 0x1f", 2},
		{"0 0 512 0\t512 512 512 0", 2},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.text);
		// Each row starts from a fresh fake, since the fixture only prepares the first.
		fake_dm::reset();
		fake_dm::get().block_devices["/dev/sda"] = 0;
		auto r = create("img", row.text);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.err, "imgspan: img = " + std::to_string(row.targets) + " extents, 0 MB\n");
		const auto *d = fake_dm::find("img");
		ASSERT_NE(d, nullptr);
		EXPECT_EQ(d->live.size(), row.targets);
	}
}

TEST_F(Imgspan, EmptyListIsRefusedAndDeviceRemoved)
{
	// An empty file gives a load with target_count 0, which the kernel refuses; the run then
	// removes the device it made.
	auto r = create("img", "");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "DM_TABLE_LOAD: Invalid argument\n");
	EXPECT_EQ(commands(), (std::vector<unsigned long>{CREATE, LOAD, REMOVE}));
	EXPECT_EQ(last(LOAD)->bytes, expected_header("img", 312, 0));
	// The roll-back asks for deferred removal, so a device that is held open still goes later.
	EXPECT_EQ(last(REMOVE)->bytes, expected_header("img", 312, 0, DM_DEFERRED_REMOVE));
	EXPECT_EQ(fake_dm::find("img"), nullptr);
}

TEST_F(Imgspan, HoleOrMisalignedExtentRemovesDevice)
{
	// Logical offsets must run on from 0 with no gap or overlap, and physical offset and length
	// must be multiples of 512; each failure names the extent's index and logical offset.
	struct row {
		const char *text;
		const char *message;
	} rows[] = {
		{"512 0 512 0\n", "extent 0: hole or unaligned at 512\n"},
		{"0 0 4096 0\n8192 0 512 0\n", "extent 1: hole or unaligned at 8192\n"},
		{"0 0 4096 0\n2048 0 512 0\n", "extent 1: hole or unaligned at 2048\n"},
		{"0 1000 512 0\n", "extent 0: hole or unaligned at 0\n"},
		{"0 0 1000 0\n", "extent 0: hole or unaligned at 0\n"},
		{"0 0 512 0\n512 0 1000 0\n", "extent 1: hole or unaligned at 512\n"},
		// The end would wrap past 2^64 back to 0.
		{"0 0 512 0\n512 0 18446744073709551104 0\n", "extent 1: hole or unaligned at 512\n"},
		// Zero-length extents still count for the index.
		{"0 0 0 0\n0 0 512 0\n0 0 512 0\n", "extent 2: hole or unaligned at 0\n"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.text);
		fake_dm::reset();
		fake_dm::get().block_devices["/dev/sda"] = 0;
		auto r = create("img", row.text);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, row.message);
		// Found while reading, so only the create and its roll-back reach the kernel.
		EXPECT_EQ(commands(), (std::vector<unsigned long>{CREATE, REMOVE}));
		EXPECT_EQ(fake_dm::find("img"), nullptr);
	}
}

TEST_F(Imgspan, ZeroLengthExtentsGetNoTarget)
{
	// Four extents counted but two records: 4096 bytes at 2048 is 8 sectors at sector 4, and 512
	// at 8192 is 1 at sector 16; the zero-length ones add nothing, whatever their physical offset.
	auto r = create("img", "0 0 0 0\n0 2048 4096 0\n4096 0 0 0\n4096 8192 512 0\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "imgspan: img = 4 extents, 0 MB\n");
	std::vector<unsigned char> recs;
	append_record(recs, 0, 8, "/dev/sda 4");
	append_record(recs, 8, 1, "/dev/sda 16");
	EXPECT_EQ(last(LOAD)->bytes, expected_load("img", recs, 2));
	EXPECT_EQ(fake_dm::find("img")->live.size(), 2u);
}

// Zero-length extents take no room in the buffer; only the record bound
// ends an endless list of them.
TEST_F(Imgspan, RecordBound)
{
	std::string zeros;
	// Each line is 8 bytes; room for max_records + 1 of them.
	zeros.reserve(8u * (max_records + 1));
	for (uint32_t i = 0; i < max_records - 1; i++)
		zeros += "0 0 0 0\n";

	// max_records - 1 empty extents and one real one make exactly 1048576 records, which are
	// accepted.
	auto r = create("img", zeros + "0 0 512 0\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "imgspan: img = 1048576 extents, 0 MB\n");

	fake_dm::reset();
	fake_dm::get().block_devices["/dev/sda"] = 0;
	// One record more is refused while reading, before any load is sent.
	r = create("img", zeros + "0 0 512 0\n" + "512 0 512 0\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.out, "");
	EXPECT_EQ(r.err, "imgspan: extents: more than 1048576 records\n");
	EXPECT_EQ(commands(), (std::vector<unsigned long>{CREATE, REMOVE}));
	EXPECT_EQ(fake_dm::find("img"), nullptr);
}

TEST_F(Imgspan, BlockDevicePathReachesKernelIntact)
{
	// Each path must be escaped so the kernel's splitter restores it: a backslash goes before
	// white space, before a backslash and before a 0xa0 byte, which the kernel also takes as white
	// space, while the 0xc2 before it is left alone.
	struct row {
		std::string path;
		std::string escaped;
	} rows[] = {
		{"/dev/disk/by-partlabel/my disk", "/dev/disk/by-partlabel/my\\ disk"},
		{"a\tb\nc\rd\ve\ff", "a\\\tb\\\nc\\\rd\\\ve\\\ff"},
		{"C:\\dir\\", "C:\\\\dir\\\\"},
		{"nb\xc2\xa0sp", "nb\xc2\\\xa0sp"},
		{" lead", "\\ lead"},
		{"/dev/block/by-name/super", "/dev/block/by-name/super"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.escaped);
		fake_dm::reset();
		fake_dm::get().block_devices[row.path] = 0;
		// dm_escaped_len counts the bytes of the escaped form.
		EXPECT_EQ(dm_escaped_len(row.path.c_str()), row.escaped.size());
		auto r = create("img", "0 2048 1048576 0\n", row.path);
		EXPECT_EQ(r.status, 0);
		std::vector<unsigned char> recs;
		append_record(recs, 0, 2048, row.escaped + " 4");
		EXPECT_EQ(last(LOAD)->bytes, expected_load("img", recs, 1));
		const auto *d = fake_dm::find("img");
		ASSERT_NE(d, nullptr);
		ASSERT_EQ(d->live.size(), 1u);
		// Split by the fake, the arguments are the original path and the sector.
		EXPECT_EQ(d->live[0].args, (std::vector<std::string>{row.path, "4"}));
	}
}

// Records of 64 bytes ("/dev/mmcblk0p1 0") and one of 72 bytes (a
// ten-digit sector) fill the 1,048,064-byte budget exactly or pass it.
TEST_F(Imgspan, ByteBudget)
{
	const std::string dev = "/dev/mmcblk0p1";
	struct row {
		unsigned small;
		bool big_tail;
		unsigned small_after;
		bool fits;
	} rows[] = {
		{16371, false, 0, true},
		{16372, false, 0, false},
		{16370, true, 0, true},
		{16370, true, 1, false},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.small);
		fake_dm::reset();
		fake_dm::get().block_devices[dev] = 0;
		std::string text;
		uint64_t logical = 0;
		// Each extent is 512 bytes, so each record is one sector long; physical 0 gives sector 0
		// and 512000000000 the ten-digit sector 1000000000.
		auto add = [&](uint64_t physical) {
			text += std::to_string(logical) + " " + std::to_string(physical) + " 512 0\n";
			logical += 512;
		};
		for (unsigned i = 0; i < row.small; i++)
			add(0);
		if (row.big_tail)
			add(512000000000ull);
		for (unsigned i = 0; i < row.small_after; i++)
			add(0);
		unsigned count = row.small + (row.big_tail ? 1 : 0) + row.small_after;

		auto r = create("img", text, dev);
		if (row.fits) {
			EXPECT_EQ(r.status, 0);
			const auto *load = last(LOAD);
			ASSERT_NE(load, nullptr);
			// 312 + 16371 * 64 = 1048056 fits with no room for another 64 bytes, and 312 + 16370 *
			// 64 + 72 = 1048064 fits exactly.
			size_t used = 312 + 64 * row.small + (row.big_tail ? 72 : 0);
			EXPECT_EQ(header(*load).data_size, used);
			EXPECT_EQ(header(*load).target_count, count);
			EXPECT_EQ(fake_dm::find("img")->live.size(), count);
		} else {
			EXPECT_EQ(r.status, 1);
			EXPECT_EQ(r.err, "too many extents\n");
			// An over-budget table is found while building, so no load is sent.
			EXPECT_EQ(commands(), (std::vector<unsigned long>{CREATE, REMOVE}));
			EXPECT_EQ(fake_dm::find("img"), nullptr);
		}
	}
}

TEST(TableAdd, RefusedRecordLeavesBufferUntouched)
{
	// The 0x5a fill shows what table_add wrote.
	std::vector<unsigned char> buf(ioctl_buf_size, 0x5a);
	// A 1000-byte path makes each record 40 + 1003 rounded up to 1048 bytes; 999 records use
	// 1047264 bytes and a 1000th would pass the budget.
	std::string dev(1000, 'x');
	table_build t;
	dm_ioctl_init(buf.data(), "img", ioctl_buf_size);
	table_begin(&t, buf.data(), dev.c_str());
	extent e{0, 0, 512};
	// Adds one-sector extents until table_add refuses one.
	while (table_add(&t, &e) == 0)
		e.logical += 512;
	EXPECT_EQ(t.used, 312u + 999u * 1048u);
	EXPECT_EQ(t.count, 999u);
	// next_logical advances only for accepted extents, so it stops at the refused extent's offset.
	EXPECT_EQ(t.next_logical, 999u * 512u);
	for (size_t i = t.used; i < buf.size(); i++)
		ASSERT_EQ(buf[i], 0x5a) << "byte " << i;
}

// With the budget spent, a bad extent is still named as such, and an empty
// one still fits: it takes no record.
TEST(TableAdd, FullTableChecksExtentBeforeBudget)
{
	std::vector<unsigned char> buf(ioctl_buf_size);
	table_build t;
	dm_ioctl_init(buf.data(), "img", ioctl_buf_size);
	table_begin(&t, buf.data(), "/dev/mmcblk0p1");
	extent e{0, 0, 512};
	for (unsigned i = 0; i < 16371; i++, e.logical += 512)
		ASSERT_EQ(table_add(&t, &e), 0);
	// 1048056 bytes: no further 64-byte record fits the budget.
	ASSERT_EQ(t.used, 312u + 16371u * 64u);

	auto add = [&t](extent x) {
		testing::internal::CaptureStderr();
		int r = table_add(&t, &x);
		return std::make_pair(r, testing::internal::GetCapturedStderr());
	};
	const unsigned long long end = e.logical;
	// The message for a bad extent: index 16371, the first past the full table.
	auto hole = [](unsigned long long at) {
		return std::make_pair(-1, "extent 16371: hole or unaligned at " + std::to_string(at) + "\n");
	};
	// A gap and an unaligned physical offset are named as such though the table is full; only a
	// good extent runs into the budget.
	EXPECT_EQ(add({end + 512, 0, 512}), hole(end + 512));
	EXPECT_EQ(add({end, 1000, 512}), hole(end));
	EXPECT_EQ(add({end, 0, 512}), std::make_pair(-1, std::string("too many extents\n")));

	// An empty extent adds to count but not to targets or used.
	EXPECT_EQ(add({end, 0, 0}), std::make_pair(0, std::string()));
	EXPECT_EQ(t.count, 16372u);
	EXPECT_EQ(t.targets, 16371u);
	EXPECT_EQ(t.used, 312u + 16371u * 64u);
}

TEST_F(Imgspan, NameMustFitTheHeader)
{
	// A device named by exactly 127 n's exists beforehand.
	fake_dm::get().devices.push_back({std::string(127, 'n'), 0, false, false, {}, {}});
	struct row {
		size_t len;
		bool remove;
		int status;
	} rows[] = {
		{127, false, 1}, // fits, but the name is taken
		{128, false, 2},
		{200, false, 2},
		{128, true, 2},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(std::to_string(row.len) + (row.remove ? " remove" : " create"));
		// Only the request and open logs are cleared, so the earlier device stays for every row.
		fake_dm::get().requests.clear();
		fake_dm::get().opened.clear();
		std::string name(row.len, 'n');
		// 127 bytes fits and reaches the kernel, which finds the name taken; 128 or more is
		// refused before any control path is opened, for create and remove alike.
		auto r = row.remove ? run_imgspan({"-r", name}) : create(name, "0 2048 1048576 0\n");
		EXPECT_EQ(r.status, row.status);
		EXPECT_EQ(r.out, "");
		if (row.status == 2) {
			EXPECT_EQ(r.err, "imgspan: name longer than 127 bytes\n");
			EXPECT_TRUE(fake_dm::get().opened.empty());
		}
	}
	// The device that a cut name would have addressed is still there.
	EXPECT_NE(fake_dm::find(std::string(127, 'n')), nullptr);
	EXPECT_EQ(fake_dm::get().devices.size(), 1u);
}

TEST_F(Imgspan, ThreeArgumentsAlwaysCreate)
{
	// With three arguments the first is always the name, even -r.
	auto r = run_imgspan({"-r", "/dev/sda", extents("0 0 512 0\n")});
	EXPECT_EQ(r.status, 0);
	EXPECT_NE(fake_dm::find("-r"), nullptr);
}

TEST_F(Imgspan, Remove)
{
	// A missing device is not an error for remove: the fake's ENXIO gives status 0 and no message,
	// while a refusal such as EBUSY fails the run.
	struct row {
		bool exists;
		int fail;
		int status;
		const char *err;
	} rows[] = {
		{true, 0, 0, "imgspan: img removed\n"},
		{false, 0, 0, ""},
		{true, EBUSY, 1, "DM_DEV_REMOVE: Device or resource busy\n"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.err);
		fake_dm::reset();
		if (row.exists)
			fake_dm::get().devices.push_back({"img", 0, false, false, {}, {}});
		if (row.fail)
			fake_dm::get().fail[REMOVE] = row.fail;
		auto r = run_imgspan({"-r", "img"});
		EXPECT_EQ(r.status, row.status);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, row.err);
		ASSERT_EQ(commands(), (std::vector<unsigned long>{REMOVE}));
		// A plain remove sends only the header with flags 0, unlike the roll-back with its
		// deferred flag.
		EXPECT_EQ(fake_dm::get().requests[0].bytes, expected_header("img", 312));
	}
}

TEST_F(Imgspan, ControlDeviceFallback)
{
	// /dev/mapper/control is tried first and /dev/device-mapper only when it is missing; with both
	// gone, create and remove fail alike.
	struct row {
		bool mapper_control;
		bool device_mapper;
		std::vector<std::string> opened;
		int status;
	} rows[] = {
		{true, true, {"/dev/mapper/control"}, 0},
		{false, true, {"/dev/mapper/control", "/dev/device-mapper"}, 0},
		{false, false, {"/dev/mapper/control", "/dev/device-mapper"}, 1},
	};
	for (const auto &row : rows) {
		for (bool remove : {false, true}) {
			SCOPED_TRACE(std::to_string(row.opened.size()) + (remove ? " remove" : " create"));
			fake_dm::reset();
			fake_dm::get().block_devices["/dev/sda"] = 0;
			fake_dm::get().mapper_control = row.mapper_control;
			fake_dm::get().device_mapper = row.device_mapper;
			auto r = remove ? run_imgspan({"-r", "img"}) : create("img", "0 0 512 0\n");
			EXPECT_EQ(r.status, row.status);
			EXPECT_EQ(fake_dm::get().opened, row.opened);
			if (row.status) {
				EXPECT_EQ(r.err, "dm control: No such file or directory\n");
			}
		}
	}
}

TEST_F(Imgspan, WrongUsage)
{
	// Two arguments need exactly -r first, so -R and -rx are usage errors; four arguments are too
	// many, and a missing extents file counts as well. None of these opens a control path.
	std::vector<std::vector<std::string>> rows = {
		{},
		{"img"},
		{"-r"},
		{"-R", "img"},
		{"-rx", "img"},
		{"img", "/dev/sda"},
		{"-r", "img", "/dev/sda", "extents"},
		{"img", "/dev/sda", "/nonexistent/extents"},
	};
	for (const auto &args : rows) {
		SCOPED_TRACE(args.size());
		fake_dm::reset();
		auto r = run_imgspan(args);
		EXPECT_EQ(r.status, 2);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, usage);
		EXPECT_TRUE(fake_dm::get().opened.empty());
	}
}

TEST_F(Imgspan, BufferAllocationFails)
{
	// Only the 1 MiB allocation fails; the run reports it before opening any control path, so no
	// device is made.
	fake_dm::fail_buffer_alloc(true);
	auto r = create("img", "0 0 512 0\n");
	fake_dm::fail_buffer_alloc(false);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "imgspan: out of memory\n");
	EXPECT_TRUE(fake_dm::get().opened.empty());
}

// Each row makes the fake refuse at a different step; once the create has succeeded the run
// removes the device, so no row leaves a device.
TEST_F(Imgspan, KernelRefusals)
{
	struct row {
		const char *what;
		const char *name;
		const char *blockdev;
		uint64_t dev_sectors;
		unsigned long fail_cmd;
		int fail_errno;
		const char *err;
		std::vector<unsigned long> cmds;
	} rows[] = {
		{"name with slash", "a/b", "/dev/sda", 0, 0, 0,
		 "DM_DEV_CREATE: Invalid argument\n", {CREATE}},
		{"no such block device", "img", "/dev/sdz", 0, 0, 0,
		 "DM_TABLE_LOAD: No such file or directory\n", {CREATE, LOAD, REMOVE}},
		{"extent past the device end", "img", "/dev/sda", 2047, 0, 0,
		 "DM_TABLE_LOAD: Invalid argument\n", {CREATE, LOAD, REMOVE}},
		{"resume refused", "img", "/dev/sda", 0, SUSPEND, EIO,
		 "DM_DEV_SUSPEND: Input/output error\n", {CREATE, LOAD, SUSPEND, REMOVE}},
		{"create refused", "img", "/dev/sda", 0, CREATE, EACCES,
		 "DM_DEV_CREATE: Permission denied\n", {CREATE}},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		fake_dm::reset();
		// 2047 sectors is one short of the 2048-sector extent; 0 means no limit.
		fake_dm::get().block_devices["/dev/sda"] = row.dev_sectors;
		if (row.fail_cmd)
			fake_dm::get().fail[row.fail_cmd] = row.fail_errno;
		// A 1 MiB extent from 0 on the row's block device.
		auto r = create(row.name, "0 0 1048576 0\n", row.blockdev);
		EXPECT_EQ(r.status, 1);
		EXPECT_EQ(r.out, "");
		EXPECT_EQ(r.err, row.err);
		EXPECT_EQ(commands(), row.cmds);
		EXPECT_TRUE(fake_dm::get().devices.empty());
	}
}

TEST_F(Imgspan, UnreadableExtentsFileFailsTheRun)
{
	// The directory passes the usage check; the read error comes after the create and is followed
	// by its roll-back.
	auto r = run_imgspan({"img", "/dev/sda", ::testing::TempDir()});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "imgspan: extents: Is a directory\n");
	EXPECT_EQ(commands(), (std::vector<unsigned long>{CREATE, REMOVE}));
	EXPECT_EQ(fake_dm::find("img"), nullptr);
}

// The fake is only worth its checks: a table it accepts must be one the
// kernel accepts, so each of these changes to a good table is refused.
TEST_F(Imgspan, FakeRefusesWhatTheKernelRefuses)
{
	std::vector<unsigned char> good(ioctl_buf_size);
	table_build t;
	dm_ioctl_init(good.data(), "img", ioctl_buf_size);
	table_begin(&t, good.data(), "/dev/sda");
	// Two targets, 2048 sectors from sector 4 and then one sector from sector 0: 56-byte records
	// at 312 and 368, the first one's parameters at 352.
	extent a{0, 2048, 1048576}, b{1048576, 0, 512};
	ASSERT_EQ(table_add(&t, &a), 0);
	ASSERT_EQ(table_add(&t, &b), 0);
	table_finish(&t);
	ASSERT_EQ(t.used, 312u + 56 + 56);

	using buf = std::vector<unsigned char>;
	// Offsets changed: 4 is the version minor, 12 data_size, 16 data_start, 20 target_count; 312
	// is the first record's start, 312 + 8 its length, 312 + 20 its next, 312 + 24 its type, 352
	// its parameters, and 368 the second record's start. 304 ends short of the header, 316 and 60
	// are not multiples of 8, 48 lands before the end of the first record's parameters at byte 51
	// of it, and a data_size of 413 leaves 45 bytes for the second record.
	struct row {
		const char *what;
		void (*change)(buf &);
		int err;
	} rows[] = {
		{"unchanged", [](buf &) {}, 0},
		{"newer interface", [](buf &v) { put32(v, 4, 51); }, EINVAL},
		{"data_size below the header", [](buf &v) { put32(v, 12, 304); }, EINVAL},
		{"no targets", [](buf &v) { put32(v, 20, 0); }, EINVAL},
		{"records inside the header", [](buf &v) { put32(v, 16, 304); }, EINVAL},
		{"misaligned first record", [](buf &v) { put32(v, 16, 316); }, EINVAL},
		{"misaligned next", [](buf &v) { put32(v, 312 + 20, 60); }, EINVAL},
		{"next inside the record", [](buf &v) { put32(v, 312 + 20, 48); }, EINVAL},
		{"zero-length target", [](buf &v) { put64(v, 312 + 8, 0); }, EINVAL},
		{"first target not at 0", [](buf &v) { put64(v, 312, 1); }, EINVAL},
		{"gap", [](buf &v) { put64(v, 368, 2049); }, EINVAL},
		{"unknown target type", [](buf &v) { memcpy(&v[312 + 24], "striped", 8); }, EINVAL},
		{"white space in the path", [](buf &v) { memcpy(&v[352], "/dev/s a 4", 10); }, EINVAL},
		{"sector not a number", [](buf &v) { memcpy(&v[352], "/dev/sda x", 10); }, EINVAL},
		{"unknown block device", [](buf &v) { memcpy(&v[352], "/dev/sdb 4", 10); }, ENOENT},
		{"parameters cut off", [](buf &v) { put32(v, 12, 312 + 56 + 45); }, EINVAL},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		fake_dm::reset();
		fake_dm::get().block_devices["/dev/sda"] = 0;
		fake_dm::get().devices.push_back({"img", 0, false, false, {}, {}});
		// open and ioctl here are the wrapped ones, so the request goes straight to the fake.
		int fd = open("/dev/mapper/control", O_RDWR);
		ASSERT_GE(fd, 0);
		buf v = good;
		row.change(v);
		int r = ioctl(fd, DM_TABLE_LOAD, v.data());
		int err = errno;
		close(fd);
		if (row.err) {
			EXPECT_EQ(r, -1);
			EXPECT_EQ(err, row.err);
			// A refused load leaves no inactive table behind.
			EXPECT_FALSE(fake_dm::find("img")->has_inactive);
		} else {
			EXPECT_EQ(r, 0);
			EXPECT_EQ(fake_dm::find("img")->inactive.size(), 2u);
		}
	}
}

TEST_F(Imgspan, ExistingDeviceOfSameNameIsLeftAlone)
{
	// Minor 7 marks the device as made before the run.
	fake_dm::get().devices.push_back({"img", 7, false, false, {}, {}});
	auto r = create("img", "0 0 512 0\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "DM_DEV_CREATE: Device or resource busy\n");
	// The run did not make it, so it sends no remove.
	EXPECT_EQ(commands(), (std::vector<unsigned long>{CREATE}));
	ASSERT_NE(fake_dm::find("img"), nullptr);
	EXPECT_EQ(fake_dm::find("img")->minor, 7u);
}

// udev may open a device as soon as its first table is loaded; the
// roll-back then cannot remove it at once, only when udev lets go.
TEST_F(Imgspan, RollBackOfAnOpenDeviceIsDeferred)
{
	// The first load then holds the device open, and the resume is made to fail.
	fake_dm::get().probe_opens = true;
	fake_dm::get().fail[SUSPEND] = EIO;
	auto r = create("img", "0 0 512 0\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "DM_DEV_SUSPEND: Input/output error\n");
	EXPECT_EQ(commands(), (std::vector<unsigned long>{CREATE, LOAD, SUSPEND, REMOVE}));
	EXPECT_EQ(last(REMOVE)->err, 0);
	// The remove succeeds but only marks the device, which goes once its last opener closes.
	EXPECT_EQ(last(REMOVE)->bytes, expected_header("img", 312, 0, DM_DEFERRED_REMOVE));
	ASSERT_NE(fake_dm::find("img"), nullptr);
	EXPECT_TRUE(fake_dm::find("img")->deferred_remove);
	fake_dm::close_device("img");
	EXPECT_EQ(fake_dm::find("img"), nullptr);
}

TEST_F(Imgspan, FailedRollBackIsReported)
{
	// Both the failure and the failed roll-back are printed, in that order.
	fake_dm::get().fail[SUSPEND] = EIO;
	fake_dm::get().fail[REMOVE] = EPERM;
	auto r = create("img", "0 0 512 0\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, "DM_DEV_SUSPEND: Input/output error\nDM_DEV_REMOVE: Operation not permitted\n");
	EXPECT_EQ(commands(), (std::vector<unsigned long>{CREATE, LOAD, SUSPEND, REMOVE}));
}

// A run in a child process, which a signal may end: its wait status, what
// it printed, the fake's trace of its requests, one "number errno devices"
// line each, and the bytes it wrote to the control device. during runs in
// the parent while the child is at work, given the child and the trace read
// so far; prepare runs in the child just before the program, with standard
// output and error on files.
struct child_run {
	int ws;
	std::string out, err;
	std::vector<std::string> trace;
	size_t control_bytes;
};

child_run run_in_child(const std::vector<std::string> &args,
		       const std::function<void(pid_t, const std::vector<std::string> &)> &during =
			       nullptr,
		       void (*prepare)() = nullptr)
{
	int p[2];
	// The pipe carries the fake's trace lines from child to parent.
	EXPECT_EQ(pipe(p), 0);
	FILE *out = tmpfile();
	FILE *err = tmpfile();
	// Flushed before fork so buffered output is not written twice.
	fflush(stdout);
	fflush(stderr);
	pid_t pid = fork();
	if (pid == 0) {
		close(p[0]);
		// The trace end moves to 100 or above, close-on-exec, so closing or reopening low
		// descriptors in prepare or in the run cannot hit it.
		const int trace = fcntl(p[1], F_DUPFD_CLOEXEC, 100);
		close(p[1]);
		fake_dm::get().trace_fd = trace;
		dup2(fileno(out), 1);
		dup2(fileno(err), 2);
		if (prepare)
			prepare();
		std::vector<std::string> store{"imgspan"};
		store.insert(store.end(), args.begin(), args.end());
		std::vector<char *> argv;
		for (auto &a : store)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		int status = imgspan_main(static_cast<int>(store.size()), argv.data());
		fflush(stdout); // as exit would
		// Sent last and marked control, so the parent keeps it out of the trace.
		dprintf(trace, "control %zu\n", fake_dm::control_bytes_written());
		// _exit skips the framework's exit-time work in the forked copy.
		_exit(status);
	}
	close(p[1]);
	child_run r{};
	std::string partial;
	char chunk[256];
	ssize_t n;
	// Reads until the child's exit closes the last write end; each complete line is either the
	// final control count or a trace line, after which during runs with the trace so far.
	while ((n = read(p[0], chunk, sizeof chunk)) > 0) {
		partial.append(chunk, static_cast<size_t>(n));
		size_t nl;
		while ((nl = partial.find('\n')) != std::string::npos) {
			const std::string line = partial.substr(0, nl);
			partial.erase(0, nl + 1);
			if (line.rfind("control ", 0) == 0) {
				r.control_bytes = std::stoul(line.substr(8));
				continue;
			}
			r.trace.push_back(line);
			if (during)
				during(pid, r.trace);
		}
	}
	close(p[0]);
	// Reaped only after end of file, so the trace is complete.
	waitpid(pid, &r.ws, 0);
	r.out = slurp(out);
	r.err = slurp(err);
	fclose(out);
	fclose(err);
	return r;
}

bool wait_for(const std::function<bool()> &cond)
{
	// Up to 5000 tries 2 ms apart, about ten seconds.
	for (int i = 0; i < 5000; i++) {
		if (cond())
			return true;
		usleep(2000);
	}
	return false;
}

// Same format as the fake's trace lines: request in hex, errno, devices left.
std::string traced(unsigned long cmd, int err, size_t devices)
{
	char line[64];
	snprintf(line, sizeof line, "%lx %d %zu", cmd, err, devices);
	return line;
}

// SIGINT, SIGTERM or SIGHUP once the device exists: the device is rolled
// back like after any failure, then the signal ends the run as usual.
TEST_F(Imgspan, SignalRollsBackTheDevice)
{
	struct row {
		int sig;
		unsigned long after;
		std::vector<std::string> trace;
	} rows[] = {
		{SIGINT, CREATE, {traced(CREATE, 0, 1), traced(REMOVE, 0, 0)}},
		{SIGTERM, LOAD, {traced(CREATE, 0, 1), traced(LOAD, 0, 1), traced(REMOVE, 0, 0)}},
		{SIGHUP, SUSPEND,
		 {traced(CREATE, 0, 1), traced(LOAD, 0, 1), traced(SUSPEND, 0, 1),
		  traced(REMOVE, 0, 0)}},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.sig);
		fake_dm::reset();
		fake_dm::get().block_devices["/dev/sda"] = 0;
		// The fake raises the signal in the child right after the named request completes.
		fake_dm::get().raise_after[row.after] = row.sig;
		auto r = run_in_child({"img", "/dev/sda", extents("0 0 512 0\n")});
		EXPECT_TRUE(WIFSIGNALED(r.ws) && WTERMSIG(r.ws) == row.sig) << r.ws;
		EXPECT_EQ(r.out, "");
		// The remove comes after the signal and leaves 0 devices; the child then dies of that
		// signal rather than exiting.
		EXPECT_EQ(r.trace, row.trace);
	}
}

TEST_F(Imgspan, SignalEndsAWaitForExtents)
{
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	// The writer stays open and silent: the run waits in its read.
	auto r = run_in_child({"img", "/dev/sda", "/dev/fd/" + std::to_string(p[0])},
			      [](pid_t child, const std::vector<std::string> &trace) {
				      // The first trace line is the create, so the signal arrives while the run
				      // waits for extents; the trace shows the remove that follows.
				      if (trace.size() == 1)
					      kill(child, SIGTERM);
			      });
	close(p[0]);
	close(p[1]);
	EXPECT_TRUE(WIFSIGNALED(r.ws) && WTERMSIG(r.ws) == SIGTERM) << r.ws;
	EXPECT_EQ(r.trace, (std::vector<std::string>{traced(CREATE, 0, 1), traced(REMOVE, 0, 0)}));
}

// Runs in the child before the program, leaving descriptor 2 free for the next open.
void close_stderr()
{
	close(2);
}

// Leaves descriptors 0 and 2 free, the lowest numbers the next open can take.
void close_stdin_and_stderr()
{
	close(0);
	close(2);
}

// Standard descriptors closed at entry: the control descriptor must not
// land on one of them, or messages go to the device-mapper.
TEST_F(Imgspan, ClosedStandardDescriptorsCarryNoMessages)
{
	struct row {
		const char *what;
		void (*prepare)();
		const char *text;
		int status;
		std::vector<std::string> trace;
	} rows[] = {
		{"no stderr", close_stderr, "0 0 512 0\n", 0,
		 {traced(CREATE, 0, 1), traced(LOAD, 0, 1), traced(SUSPEND, 0, 1)}},
		{"no stderr, hole", close_stderr, "512 0 512 0\n", 1,
		 {traced(CREATE, 0, 1), traced(REMOVE, 0, 0)}},
		{"no stdin or stderr", close_stdin_and_stderr, "0 0 512 0\n", 0,
		 {traced(CREATE, 0, 1), traced(LOAD, 0, 1), traced(SUSPEND, 0, 1)}},
		{"no stdin or stderr, hole", close_stdin_and_stderr, "512 0 512 0\n", 1,
		 {traced(CREATE, 0, 1), traced(REMOVE, 0, 0)}},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		fake_dm::reset();
		fake_dm::get().block_devices["/dev/sda"] = 0;
		auto r = run_in_child({"img", "/dev/sda", extents(row.text)}, nullptr, row.prepare);
		EXPECT_TRUE(WIFEXITED(r.ws) && WEXITSTATUS(r.ws) == row.status) << r.ws;
		EXPECT_EQ(r.trace, row.trace);
		// No byte reached the control file in any row, error messages included.
		EXPECT_EQ(r.control_bytes, 0u);
		// The device number still reaches standard output after a success.
		EXPECT_EQ(r.out, row.status ? "" : "253:0\n");
	}
}

// Writes to /dev/full fail with ENOSPC; 125 marks a setup failure, distinct from the program's
// statuses.
void stdout_to_full_device()
{
	int fd = open("/dev/full", O_WRONLY);
	if (fd < 0 || dup2(fd, 1) < 0)
		_exit(125);
	close(fd);
}

// Standard output becomes a pipe whose read end is closed, so writes fail with EPIPE.
void stdout_to_closed_pipe()
{
	int p[2];
	if (pipe(p) < 0 || dup2(p[1], 1) < 0)
		_exit(125);
	close(p[0]);
	close(p[1]);
}

void close_stdout()
{
	close(1);
}

// The device number is the run's result: when it cannot be written, the
// run fails and leaves no device, and with standard output closed at entry
// no device is made at all. Removing prints nothing there and still works.
TEST_F(Imgspan, ResultThatCannotBeWrittenFailsTheRun)
{
	struct row {
		const char *what;
		void (*prepare)();
		bool remove;
		int status;
		const char *err;
		std::vector<std::string> trace;
	} rows[] = {
		{"full", stdout_to_full_device, false, 1,
		 "imgspan: standard output: No space left on device\n",
		 {traced(CREATE, 0, 1), traced(LOAD, 0, 1), traced(SUSPEND, 0, 1),
		  traced(REMOVE, 0, 0)}},
		{"closed pipe", stdout_to_closed_pipe, false, 1,
		 "imgspan: standard output: Broken pipe\n",
		 {traced(CREATE, 0, 1), traced(LOAD, 0, 1), traced(SUSPEND, 0, 1),
		  traced(REMOVE, 0, 0)}},
		{"closed at entry", close_stdout, false, 1,
		 "imgspan: standard output: Bad file descriptor\n", {}},
		{"closed at entry, remove", close_stdout, true, 0, "", {traced(REMOVE, ENXIO, 0)}},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		fake_dm::reset();
		fake_dm::get().block_devices["/dev/sda"] = 0;
		const std::vector<std::string> args =
			row.remove ? std::vector<std::string>{"-r", "img"}
				   : std::vector<std::string>{"img", "/dev/sda", extents("0 0 512 0\n")};
		auto r = run_in_child(args, nullptr, row.prepare);
		EXPECT_TRUE(WIFEXITED(r.ws) && WEXITSTATUS(r.ws) == row.status) << r.ws;
		EXPECT_EQ(r.err, row.err);
		// Closed at entry, create sends nothing, while the remove row still runs and gets ENXIO
		// since no such device exists.
		EXPECT_EQ(r.trace, row.trace);
		EXPECT_EQ(r.control_bytes, 0u);
	}
}

// Standard error becomes a pipe with no reader.
void stderr_to_closed_pipe()
{
	int p[2];
	if (pipe(p) < 0 || dup2(p[1], 2) < 0)
		_exit(125);
	close(p[0]);
	close(p[1]);
}

// Messages to a standard error whose reader has gone are lost, and that is
// all: a failed run still removes the device it made, and every run ends as
// its own result says.
TEST_F(Imgspan, ClosedPipeOnStandardErrorLeavesNoDevice)
{
	struct row {
		const char *what;
		const char *blockdev;
		const char *text;
		unsigned long fail_cmd;
		int status;
		std::vector<std::string> trace;
	} rows[] = {
		{"hole", "/dev/sda", "512 0 512 0\n", 0, 1,
		 {traced(CREATE, 0, 1), traced(REMOVE, 0, 0)}},
		{"table refused", "/dev/sdz", "0 0 512 0\n", 0, 1,
		 {traced(CREATE, 0, 1), traced(LOAD, ENOENT, 1), traced(REMOVE, 0, 0)}},
		{"resume refused", "/dev/sda", "0 0 512 0\n", SUSPEND, 1,
		 {traced(CREATE, 0, 1), traced(LOAD, 0, 1), traced(SUSPEND, EIO, 1),
		  traced(REMOVE, 0, 0)}},
		{"made", "/dev/sda", "0 0 512 0\n", 0, 0,
		 {traced(CREATE, 0, 1), traced(LOAD, 0, 1), traced(SUSPEND, 0, 1)}},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		fake_dm::reset();
		fake_dm::get().block_devices["/dev/sda"] = 0;
		if (row.fail_cmd)
			fake_dm::get().fail[row.fail_cmd] = EIO;
		auto r = run_in_child({"img", row.blockdev, extents(row.text)}, nullptr,
				      stderr_to_closed_pipe);
		// On failure, names the signal if one ended the child.
		EXPECT_TRUE(WIFEXITED(r.ws) && WEXITSTATUS(r.ws) == row.status)
			<< (WIFSIGNALED(r.ws) ? strsignal(WTERMSIG(r.ws)) : "exit") << " " << r.ws;
		EXPECT_EQ(r.trace, row.trace);
		EXPECT_EQ(r.out, row.status ? "" : "253:0\n");
	}
}

// Write end of a full pipe, made standard output of the next child run.
int full_pipe = -1;

// Moves the full pipe's write end onto descriptor 1 in the child.
void stdout_to_full_pipe()
{
	if (dup2(full_pipe, 1) < 0)
		_exit(125);
	close(full_pipe);
}

// Whether the process waits in a write to its standard output.
bool writing_stdout(pid_t pid)
{
	// The file starts with the syscall number and then its first argument in hex, which for write
	// is the descriptor.
	std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
	long nr = -1;
	std::string fd;
	f >> nr >> fd;
	return nr == __NR_write && fd == "0x1";
}

// A signal that comes once the result is on its way does not end the run:
// the caller gets the device it was told of.
TEST_F(Imgspan, SignalWhileTheResultIsWrittenIsHeld)
{
	int p[2];
	// Non-blocking while filling, so the loop below stops when the 4096-byte pipe is full instead
	// of waiting.
	ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
	ASSERT_GT(fcntl(p[1], F_SETPIPE_SZ, 4096), 0);
	const std::string filler(4096, 'x');
	std::string got;
	ssize_t n;
	size_t filled = 0;
	while ((n = write(p[1], filler.data(), filler.size())) > 0)
		filled += static_cast<size_t>(n);
	ASSERT_EQ(fcntl(p[1], F_SETFL, 0), 0); // the run's writes must wait
	full_pipe = p[1];

	bool sent = false, writer_closed = false;
	auto r = run_in_child(
		{"img", "/dev/sda", extents("0 0 512 0\n")},
		[&](pid_t child, const std::vector<std::string> &trace) {
			// Acts once, after the third trace line, the resume; closing the parent's write end
			// lets the read below see end of file when the child exits.
			if (trace.size() != 3 || writer_closed)
				return;
			close(p[1]);
			writer_closed = true;
			// Waits until the child blocks writing to descriptor 1, then signals it and drains the
			// pipe, which lets that write finish.
			if (!wait_for([&] { return writing_stdout(child); }))
				return;
			kill(child, SIGTERM);
			sent = true;
			char chunk[4096];
			while (true) {
				pollfd pfd = {p[0], POLLIN, 0};
				// Gives up after 10 seconds without data.
				if (poll(&pfd, 1, 10000) <= 0)
					break;
				ssize_t got_n = read(p[0], chunk, sizeof chunk);
				if (got_n <= 0)
					break;
				got.append(chunk, static_cast<size_t>(got_n));
			}
		},
		stdout_to_full_pipe);
	close(p[0]);
	if (!writer_closed)
		close(p[1]);
	ASSERT_TRUE(sent) << "the run never waited in its write";
	EXPECT_TRUE(WIFEXITED(r.ws) && WEXITSTATUS(r.ws) == 0) << r.ws;
	// What follows the filler bytes is the device number, written in full.
	EXPECT_EQ(got.substr(std::min(filled, got.size())), "253:0\n");
	// No remove: the run keeps the device it reported.
	EXPECT_EQ(r.trace, (std::vector<std::string>{traced(CREATE, 0, 1), traced(LOAD, 0, 1),
						      traced(SUSPEND, 0, 1)}));
}

TEST_F(Imgspan, ReportsDeviceNumberAndSize)
{
	// Minors 300 and 1048575 need more than 8 bits, so the printed minor must be rebuilt from the
	// split device number. Sizes round down to whole MiB: 1048064 bytes is 0 MB, and 4294967296 +
	// 1572864 bytes is 4097.5 MiB, printed as 4097.
	struct row {
		uint32_t minor;
		const char *text;
		const char *out;
		const char *err;
	} rows[] = {
		{0, "0 0 1048064 0\n", "253:0\n", "imgspan: img = 1 extents, 0 MB\n"},
		{300, "0 0 1048576 0\n", "253:300\n", "imgspan: img = 1 extents, 1 MB\n"},
		{1048575, "0 0 4294967296 0\n4294967296 0 1572864 0\n", "253:1048575\n",
		 "imgspan: img = 2 extents, 4097 MB\n"},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.out);
		fake_dm::reset();
		fake_dm::get().block_devices["/dev/sda"] = 0;
		// Sets the minor the fake hands out next.
		fake_dm::get().next_minor = row.minor;
		auto r = create("img", row.text);
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.out, row.out);
		EXPECT_EQ(r.err, row.err);
	}
}

} // namespace
