#include "misc.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char *misc_path;

static const char own_command[] = "boot-recovery";

// close() must not hide why the routine failed.
static void close_keep_errno(int fd)
{
	int saved = errno;
	close(fd);
	errno = saved;
}

// A short transfer leaves errno untouched; give callers' perror a cause.
static bool complete(ssize_t got, size_t want)
{
	if (got == static_cast<ssize_t>(want))
		return true;
	if (got >= 0)
		errno = EIO;
	return false;
}

static bool usable(const struct stat &st)
{
	return S_ISBLK(st.st_mode) || S_ISREG(st.st_mode);
}

bool is_misc_node(const char *path)
{
	struct stat st;
	return stat(path, &st) == 0 && usable(st);
}

// Opening a FIFO waits for its other end, and opening a device may do
// anything: only a block device or a regular file is opened, and the open
// itself does not wait, in case the node was swapped after the check.
static int open_misc(int flags)
{
	struct stat st;
	if (stat(misc_path, &st) < 0)
		return -1;
	if (!usable(st)) {
		errno = ENOTBLK;
		return -1;
	}
	int fd = open(misc_path, flags | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return -1;
	// Reads and writes wait as usual again: the caller's flags alone.
	if (fstat(fd, &st) < 0 || !usable(st) || fcntl(fd, F_SETFL, flags) < 0) {
		close(fd);
		errno = ENOTBLK;
		return -1;
	}
	return fd;
}

int read_ext4_id(const char *path, ext4_id *id)
{
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	bool ok = complete(pread(fd, id->magic, sizeof id->magic, ext4_magic_off), sizeof id->magic);
	if (ok)
		ok = complete(pread(fd, id->uuid, sizeof id->uuid, ext4_uuid_off), sizeof id->uuid);
	close_keep_errno(fd);
	if (!ok || id->magic[0] != 0x53 || id->magic[1] != 0xEF)
		return -1;
	return 0;
}

int read_misc(uint8_t command[misc_field_len], uint8_t recovery[misc_field_len])
{
	int fd = open_misc(O_RDONLY);
	if (fd < 0)
		return -1;
	bool ok = complete(pread(fd, command, misc_field_len, misc_command_off), misc_field_len);
	if (ok)
		ok = complete(pread(fd, recovery, misc_field_len, misc_recovery_off), misc_field_len);
	close_keep_errno(fd);
	return ok ? 0 : -1;
}

int write_misc(const char *text)
{
	uint8_t field[misc_field_len] = {};
	size_t len = strlen(text);
	if (len > sizeof field) {
		errno = EINVAL;
		return -1;
	}
	memcpy(field, text, len);

	// No O_CREAT: a missing node must fail, not become a file.
	int fd = open_misc(O_WRONLY | O_SYNC);
	if (fd < 0)
		return -1;
	bool ok = complete(pwrite(fd, field, sizeof field, misc_command_off), sizeof field);
	if (ok)
		ok = fsync(fd) == 0;
	close_keep_errno(fd);
	return ok ? 0 : -1;
}

int misc_is_ours()
{
	uint8_t expected[misc_field_len] = {};
	memcpy(expected, own_command, sizeof own_command - 1);

	uint8_t command[misc_field_len], recovery[misc_field_len];
	if (read_misc(command, recovery) < 0)
		return 0;
	if (memcmp(command, expected, sizeof expected) != 0)
		return 0;
	for (uint8_t b : recovery)
		if (b != 0)
			return 0;
	return 1;
}

bool same_ext4_id(const ext4_id &a, const ext4_id &b)
{
	return memcmp(a.magic, b.magic, sizeof a.magic) == 0 &&
	       memcmp(a.uuid, b.uuid, sizeof a.uuid) == 0;
}

bool command_is_empty(const uint8_t command[misc_field_len])
{
	for (int i = 0; i < misc_field_len; i++)
		if (command[i] != 0)
			return false;
	return true;
}
