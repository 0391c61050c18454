// A device-mapper control device for host tests. open, ioctl and calloc
// are wrapped at link time; requests on the control descriptor are checked
// the way the 7.2 kernel's dm-ioctl and dm-table code checks them, recorded
// byte for byte, and applied to a small model of mapped devices.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fake_dm {

inline constexpr uint32_t dm_major = 253;
inline constexpr uint32_t kernel_version[3] = {4, 50, 0};

struct target {
	uint64_t start;
	uint64_t len;
	std::string type;
	std::vector<std::string> args;	// as the kernel splits and unescapes them
};

struct device {
	std::string name;
	uint32_t minor;
	bool queue_set;		// a table was loaded once: limits are fixed
	bool has_inactive;
	std::vector<target> live;
	std::vector<target> inactive;
	uint32_t open_count = 0;	// openers of its block device
	bool deferred_remove = false;	// goes when the last opener closes
};

struct request {
	unsigned long cmd;
	std::vector<unsigned char> bytes;	// what the kernel copied in
	int err;				// 0 or the errno returned
};

struct state {
	bool mapper_control = true;	// "/dev/mapper/control" exists
	bool device_mapper = false;	// "/dev/device-mapper" exists
	std::vector<std::string> opened;	// control paths tried, in order
	int fd = -1;
	int fd_copy = -1;	// keeps what was written to the control device

	// Block devices the kernel can look up: path to size in sectors.
	std::map<std::string, uint64_t> block_devices;

	std::vector<device> devices;
	uint32_t next_minor = 0;

	std::vector<request> requests;
	std::map<unsigned long, int> fail;	// request number to errno

	// The block device appears with the first table load; udev's probing
	// may hold it open at once, as this models.
	bool probe_opens = false;

	// For runs in a child process: each request as "number errno devices"
	// on this descriptor, and a signal raised once a given request is done.
	int trace_fd = -1;
	std::map<unsigned long, int> raise_after;	// request number to signal
};

state &get();
void reset();

// Fails the 1 MiB buffer allocation while set.
void fail_buffer_alloc(bool on);

const device *find(const std::string &name);

// Bytes written to the last control descriptor opened, which should be none.
size_t control_bytes_written();

// The last opener of the named device closes it.
void close_device(const std::string &name);

// The kernel's argument splitter (dm_split_args), for checks in tests.
std::vector<std::string> split_args(const std::string &params);

} // namespace fake_dm
