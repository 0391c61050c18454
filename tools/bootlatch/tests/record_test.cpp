// Misc record and ext4 identity routines on regular files standing in for
// the partitions.

#include "misc.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

namespace {

// SetUp points misc_path at "misc" inside a fresh scratch directory but does not create that file;
// each test writes it when it needs it. TearDown then requires that the number of open descriptors
// is back to the count taken at the start.
class Record : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The count is taken before the directory is made, so it is the baseline for TearDown.
		fds_ = open_fd_count();
		dir_ = make_temp_dir();
		ASSERT_FALSE(dir_.empty());
		misc_ = dir_ + "/misc";
		// misc_path points into misc_ and stays valid only while this fixture lives.
		misc_path = misc_.c_str();
	}
	void TearDown() override
	{
		// This is cleared before misc_ is destroyed, so no pointer into it is left behind.
		misc_path = nullptr;
		remove_tree(dir_);
		// Every routine closes what it opened, on every path.
		EXPECT_EQ(open_fd_count(), fds_);
	}

	std::string dir_, misc_;
	int fds_ = 0;
};

std::string own_command()
{
	// This is the 32-byte command field that write_misc("boot-recovery") must leave in the file.
	return field("boot-recovery");
}

// s is taken by value, so the string passed in stays unchanged.
std::string with_byte(std::string s, size_t at, char v)
{
	s[at] = v;
	return s;
}

struct RecordCase {
	const char *name;
	std::string bytes;
	int ours;
};

// The record counts as ours only when bytes 0–31 hold exactly the zero-padded command and bytes
// 64–95 are all zero. A file of 96 bytes is long enough, one of 95 is not, and a missing file
// gives 0. Changing byte 13, the first byte after the 13 characters of text, also breaks the
// match.
TEST_F(Record, OwnRecordIsExactlyTheCommandWithoutArguments)
{
	const std::string own = misc_bytes("boot-recovery", "");
	const RecordCase cases[] = {
		{"own record", own, 1},
		{"argument byte at 64", with_byte(own, 64, 'x'), 0},
		{"argument byte at 95", with_byte(own, 95, 1), 0},
		{"byte after the text", with_byte(own, 13, 'x'), 0},
		{"byte at the field's end", with_byte(own, 31, 1), 0},
		{"other command", misc_bytes("boot-bootloader", ""), 0},
		{"prefix only", misc_bytes("boot-recover", ""), 0},
		{"empty command", misc_bytes("", ""), 0},
		{"96 bytes", own.substr(0, 96), 1},
		{"95 bytes", own.substr(0, 95), 0},
	};
	for (const RecordCase &c : cases) {
		// write_file truncates, so a shorter case does not inherit bytes from the case before it.
		write_file(misc_, c.bytes);
		EXPECT_EQ(misc_is_ours(), c.ours) << c.name;
	}
	remove(misc_.c_str());
	EXPECT_EQ(misc_is_ours(), 0) << "missing device";
}

TEST_F(Record, ReadMiscReturnsCommandAndRecoveryHead)
{
	write_file(misc_, misc_bytes("boot-bootloader", "--wipe_data"));
	uint8_t command[32], recovery[32];
	// read_misc takes bytes 0–31 and 64–95. A file too short for either field, or a missing file,
	// makes it return -1.
	ASSERT_EQ(read_misc(command, recovery), 0);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(command), 32), field("boot-bootloader"));
	EXPECT_EQ(std::string(reinterpret_cast<char *>(recovery), 32), field("--wipe_data"));

	write_file(misc_, misc_bytes("", "").substr(0, 95));
	EXPECT_EQ(read_misc(command, recovery), -1);
	write_file(misc_, misc_bytes("", "").substr(0, 31));
	EXPECT_EQ(read_misc(command, recovery), -1);
	remove(misc_.c_str());
	EXPECT_EQ(read_misc(command, recovery), -1);
}

TEST_F(Record, EmptyMeansAllThirtyTwoBytesZero)
{
	uint8_t command[32] = {};
	EXPECT_TRUE(command_is_empty(command));
	command[31] = 1;
	EXPECT_FALSE(command_is_empty(command));
}

TEST_F(Record, WriteMiscTouchesOnlyTheCommandField)
{
	const std::string before = misc_bytes("boot-bootloader", "--args");
	write_file(misc_, before);

	// The pattern in bytes 32 and up proves that nothing past the command field was rewritten.
	// Writing "" zeroes the whole field.
	ASSERT_EQ(write_misc("boot-recovery"), 0);
	std::string after = read_file(misc_);
	ASSERT_EQ(after.size(), before.size());
	EXPECT_EQ(after.substr(0, 32), own_command());
	EXPECT_EQ(after.substr(32), before.substr(32));

	ASSERT_EQ(write_misc(""), 0);
	after = read_file(misc_);
	EXPECT_EQ(after.substr(0, 32), std::string(32, '\0'));
	EXPECT_EQ(after.substr(32), before.substr(32));
}

TEST_F(Record, WriteMiscNeverCreatesTheDevice)
{
	// SetUp never creates the file, so write_misc has nothing to open here.
	EXPECT_EQ(write_misc("boot-recovery"), -1);
	struct stat st;
	EXPECT_NE(stat(misc_.c_str(), &st), 0);
}

TEST_F(Record, WriteMiscRefusesTextLongerThanTheField)
{
	const std::string before = misc_bytes("", "");
	write_file(misc_, before);
	// 33 bytes cannot fit in a 32-byte field, so the call fails and the file stays byte for byte
	// the same.
	EXPECT_EQ(write_misc(std::string(33, 'x').c_str()), -1);
	EXPECT_EQ(read_file(misc_), before);
}

class Identity : public Record {
protected:
	// A superblock area whose only set bytes are the given magic and a UUID.
	std::string superblock(uint8_t m0, uint8_t m1, size_t size = 1144)
	{
		// Bounds checks skip any magic or UUID byte that lies past size, so shorter areas can be
		// built by truncation.
		std::string s(size, '\0');
		const size_t magic = ext4_magic_off, uuid = ext4_uuid_off;
		if (size > magic)
			s[magic] = static_cast<char>(m0);
		if (size > magic + 1)
			s[magic + 1] = static_cast<char>(m1);
		for (size_t i = 0; i < 16 && uuid + i < size; i++)
			s[uuid + i] = static_cast<char>(0x10 + i);
		return s;
	}
};

TEST_F(Identity, MagicAndLengthDecide)
{
	const std::string data = dir_ + "/data";
	struct Case {
		const char *name;
		std::string bytes;
		int result;
	} cases[] = {
		{"ext4 magic, rest zero", superblock(0x53, 0xEF), 0},
		{"magic bytes swapped", superblock(0xEF, 0x53), -1},
		{"no magic", superblock(0, 0), -1},
		{"one byte short of the UUID", superblock(0x53, 0xEF, 1143), -1},
		{"ends inside the magic", superblock(0x53, 0xEF, 1081), -1},
		{"empty", "", -1},
	};
	for (const Case &c : cases) {
		write_file(data, c.bytes);
		ext4_id id;
		EXPECT_EQ(read_ext4_id(data.c_str(), &id), c.result) << c.name;
	}
	ext4_id id;
	EXPECT_EQ(read_ext4_id((dir_ + "/missing").c_str(), &id), -1);
}

TEST_F(Identity, AllZeroUuidIsAnIdentity)
{
	const std::string data = dir_ + "/data";
	// A zero UUID next to a valid magic still reads as an identity.
	std::string s(2048, '\0');
	s[ext4_magic_off] = 0x53;
	s[ext4_magic_off + 1] = static_cast<char>(0xEF);
	write_file(data, s);
	ext4_id id;
	ASSERT_EQ(read_ext4_id(data.c_str(), &id), 0);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(id.uuid), 16), std::string(16, '\0'));
}

TEST_F(Identity, EveryUuidByteCounts)
{
	const std::string data = dir_ + "/data";
	write_file(data, superblock(0x53, 0xEF));
	ext4_id a, b;
	ASSERT_EQ(read_ext4_id(data.c_str(), &a), 0);
	ASSERT_EQ(read_ext4_id(data.c_str(), &b), 0);
	// Two reads of the same file compare equal. Flipping one bit of any UUID byte, or of a magic
	// byte, makes them differ.
	EXPECT_TRUE(same_ext4_id(a, b));
	for (int i = 0; i < 16; i++) {
		ext4_id c = a;
		c.uuid[i] ^= 1;
		EXPECT_FALSE(same_ext4_id(a, c)) << "uuid byte " << i;
	}
	ext4_id c = a;
	c.magic[1] ^= 1;
	EXPECT_FALSE(same_ext4_id(a, c));
}

TEST_F(Identity, ReadsTheUuidOfARealFileSystem)
{
	const std::string data = dir_ + "/data";
	ASSERT_EQ(make_ext4(data, "00112233-4455-6677-8899-aabbccddeeff"), 0);
	ext4_id id;
	ASSERT_EQ(read_ext4_id(data.c_str(), &id), 0);
	// The bytes appear in the same order as the hex digits of the UUID text given to the tool.
	const uint8_t want[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
				  0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
	EXPECT_EQ(memcmp(id.uuid, want, 16), 0);

	// Changing only the last UUID byte with tune2fs is enough to change the identity.
	ASSERT_EQ(set_ext4_uuid(data, "00112233-4455-6677-8899-aabbccddeef0"), 0);
	ext4_id changed;
	ASSERT_EQ(read_ext4_id(data.c_str(), &changed), 0);
	EXPECT_FALSE(same_ext4_id(id, changed));
}

} // namespace
