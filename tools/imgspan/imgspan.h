// imgspan: map a list of extents on one block device as a device-mapper
// linear device, or remove such a device by name.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <sys/ioctl.h>

#include <linux/dm-ioctl.h>

// The kernel header may be older than the interface we speak; only the
// layout and the request numbers are taken from it, and both are pinned.
static_assert(sizeof(struct dm_ioctl) == 312, "dm_ioctl header must be 312 bytes");
static_assert(sizeof(struct dm_target_spec) == 40, "dm_target_spec must be 40 bytes");
static_assert(DM_DEV_CREATE == 0xc138fd03u);
static_assert(DM_DEV_REMOVE == 0xc138fd04u);
static_assert(DM_DEV_SUSPEND == 0xc138fd06u);
static_assert(DM_TABLE_LOAD == 0xc138fd09u);

inline constexpr uint32_t imgspan_dm_version[3] = {4, 48, 0};

inline constexpr size_t ioctl_buf_size = 1u << 20;
inline constexpr size_t dm_header_size = sizeof(struct dm_ioctl);
// Records may fill the buffer up to this many bytes, header included.
inline constexpr size_t table_budget = ioctl_buf_size - 512;
// Records read from one extents file at most. Zero-length extents take no
// buffer space, so without this an endless file would never end the run;
// no real image comes near it. It also keeps the 32-bit count from wrapping.
inline constexpr uint32_t max_records = 1u << 20;

// One line of the extents file, in bytes.
struct extent {
	unsigned long long logical;
	unsigned long long physical;
	unsigned long long length;
};

// State of one table build inside ioctl_buf.
struct table_build {
	unsigned char *buf;
	const char *blockdev;	// path as given; escaped when written
	size_t blockdev_escaped_len;
	uint32_t count;		// extents accepted, zero-length ones included
	uint32_t targets;	// target records written
	uint64_t next_logical;	// also the total size in bytes so far
	size_t used;		// buffer bytes used, header included
};

// Set by the handler of SIGINT, SIGTERM and SIGHUP while a device is being
// made: the signal's number, 0 while none came.
extern volatile sig_atomic_t imgspan_signal;

// Clears the header and sets version, data_size, data_start and the
// name (cut to 127 characters); the bytes behind the header stay.
void dm_ioctl_init(void *buf, const char *name, uint32_t data_size);

// Length of path once white space and backslashes carry a backslash, so
// that the kernel's argument splitting gives back exactly path.
size_t dm_escaped_len(const char *path);
// Writes the escaped path (no terminator) to dst; returns bytes written.
size_t dm_escape(char *dst, const char *path);

// Size of the target record for one extent: spec, parameter string and
// its terminator, rounded up to 8.
size_t table_record_size(const table_build *t, unsigned long long physical);

// Prepares t for a build into buf, behind a header already initialised.
void table_begin(table_build *t, unsigned char *buf, const char *blockdev);

// Checks one extent against the table so far and appends its record.
// Prints the reason and returns -1 when the extent cannot be taken.
int table_add(table_build *t, const extent *e);

// Reads extents until the list ends and adds each; -1 as table_add, or
// with a message when the file cannot be read or holds more than
// max_records records; without one once imgspan_signal is set.
int table_read(table_build *t, FILE *extents);

// Sets data_size and target_count of the header for the load.
void table_finish(table_build *t);

// The whole program; returns the exit status. While it makes a device,
// SIGPIPE is ignored; from the moment the new device's number is written,
// SIGINT, SIGTERM and SIGHUP stay blocked: they wait for the exit.
int imgspan_main(int argc, char **argv);
