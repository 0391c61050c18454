/*
 * Stands in for the device-mapper control device: wrapped open hands out a memory file for either
 * control path, wrapped ioctl routes requests on that descriptor to control_ioctl, and wrapped
 * calloc can be made to fail. control_ioctl records each request's bytes, checks the header, then
 * dispatches to dev_create, dev_remove, dev_suspend or table_load, which act on the device list in
 * the one state that st() returns. A table load is parsed record by record by populate and
 * add_target into an inactive table that a later resume makes live; block device sizes are checked
 * only for a device's first table. reset returns everything to its initial state and closes the
 * kept descriptor.
 */
#include "fake_dm.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/dm-ioctl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
// These names follow the linker's --wrap convention: calls to open, ioctl and calloc land in the
// __wrap_ functions, and the __real_ ones reach the library's own.
int __real_open(const char *path, int flags, ...);
int __real_ioctl(int fd, unsigned long request, ...);
void *__real_calloc(size_t n, size_t size);
int __wrap_open(const char *path, int flags, ...);
int __wrap_ioctl(int fd, unsigned long request, ...);
void *__wrap_calloc(size_t n, size_t size);
}

namespace fake_dm {
namespace {

// Plain flag: calloc may run before any C++ object is constructed.
bool g_fail_buffer_alloc;

// Ends at the data member, a few bytes short of sizeof(struct dm_ioctl); data_size bounds and the
// reply length are measured against it.
constexpr size_t header_in = offsetof(struct dm_ioctl, data);	// what the kernel copies
constexpr uint64_t max_data_size = 1048576ull * 1024;		// DM_MAX_TARGETS * DM_MAX_TARGET_PARAMS
// Upper bound on target_count; a load asking for more fails with EOVERFLOW before any record is
// read.
constexpr uint32_t max_targets = 1048576;

// One shared state, built on first call rather than at static initialization.
state &st()
{
	static state s;
	return s;
}

// The kernel's ctype is Latin-1: 0xa0 is white space too.
bool kernel_isspace(unsigned char c)
{
	// '\t' through '\r' covers tab, newline, vertical tab, form feed and carriage return.
	return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xa0;
}

// Puts the low 8 minor bits at the bottom, the major above them and the remaining minor bits from
// bit 20 up; for 253:300 that is 0x2c | 0xfd00 | 0x100000.
uint64_t encode_dev(uint32_t major, uint32_t minor)
{
	return (minor & 0xffu) | (static_cast<uint64_t>(major) << 8) |
	       (static_cast<uint64_t>(minor & ~0xffu) << 12);
}

// Finds a device by name only: a request with an empty name or a nonzero dev matches nothing,
// which callers turn into ENXIO. The pointer is into the devices vector and goes stale when that
// vector grows or shrinks.
device *lookup(const struct dm_ioctl &p)
{
	if (!p.name[0] || p.dev)
		return nullptr;
	for (auto &d : st().devices)
		if (d.name == p.name)
			return &d;
	return nullptr;
}

// Fills the reply's status fields: open_count and event_nr are reported as 0, while target_count
// and DM_ACTIVE_PRESENT_FLAG reflect the live table alone.
void dev_status(const device &d, struct dm_ioctl &p)
{
	p.flags &= ~(DM_SUSPEND_FLAG | DM_READONLY_FLAG | DM_ACTIVE_PRESENT_FLAG |
		     DM_INTERNAL_SUSPEND_FLAG);
	p.dev = encode_dev(dm_major, d.minor);
	p.open_count = 0;
	p.event_nr = 0;
	p.target_count = 0;
	if (!d.live.empty()) {
		p.target_count = static_cast<uint32_t>(d.live.size());
		p.flags |= DM_ACTIVE_PRESENT_FLAG;
	}
}

// Rejects a slash anywhere and the names control, . and ..; an empty name is refused earlier, in
// control_ioctl.
int check_name(const char *name)
{
	if (strchr(name, '/'))
		return -EINVAL;
	if (!strcmp(name, "control") || !strcmp(name, ".") || !strcmp(name, ".."))
		return -EINVAL;
	return 0;
}

// Accepts only a nonempty run of decimal digits, leading zeros included; the test before each step
// refuses a value past UINT64_MAX, so appending 6 to 1844674407370955161 fails while appending 5
// gives exactly UINT64_MAX.
bool parse_sector(const std::string &s, uint64_t *out)
{
	if (s.empty())
		return false;
	uint64_t v = 0;
	for (char c : s) {
		if (c < '0' || c > '9')
			return false;
		if (v > (UINT64_MAX - (c - '0')) / 10)
			return false;
		v = v * 10 + static_cast<uint64_t>(c - '0');
	}
	*out = v;
	return true;
}

// dm_table_add_target with the linear constructor.
int add_target(std::vector<target> &table, const char *type, uint64_t start, uint64_t len,
	       const char *params)
{
	if (!len)
		return -EINVAL;	// zero-length target
	// The end in sectors must not wrap and must stay within LLONG_MAX >> 9, so the size in bytes
	// still fits a signed 64-bit value.
	if (start + len < start || start + len > (static_cast<uint64_t>(LLONG_MAX) >> 9))
		return -EINVAL;	// too large device
	if (strcmp(type, "linear") != 0)
		return -EINVAL;	// unknown target type
	// Targets must tile the device from sector 0 with no gap: the first starts at 0 and each next
	// one where the last ended.
	uint64_t expect = table.empty() ? 0 : table.back().start + table.back().len;
	if (start != expect)
		return -EINVAL;	// gap in table

	// Parameters are split by split_args, so an escaped space stays inside the path; linear takes
	// exactly a path and a start sector.
	target t{start, len, type, split_args(params)};
	if (t.args.size() != 2)
		return -EINVAL;	// invalid argument count
	uint64_t sector;
	if (!parse_sector(t.args[1], &sector))
		return -EINVAL;	// invalid device sector
	// Only paths registered in block_devices resolve; sizes are checked later, in check_areas.
	if (!st().block_devices.count(t.args[0]))
		return -ENOENT;	// device lookup failed
	table.push_back(std::move(t));
	return 0;
}

// populate_table: walks the records by their next offsets.
int populate(const unsigned char *param, size_t param_size, std::vector<target> &table)
{
	// Copied out rather than cast, since the byte buffer need not be aligned for the struct.
	struct dm_ioctl hdr;
	memcpy(&hdr, param, sizeof(hdr));
	if (!hdr.target_count)
		return -EINVAL;

	// data_start counts from the start of the buffer and each spec's next from the start of that
	// spec; spec_off sums them. min_size starts at the header size so the first record cannot sit
	// inside the header, and after each record it becomes the distance to just past that record's
	// parameter NUL, so the next record cannot overlap those parameters.
	size_t spec_off = 0;
	uint32_t next = hdr.data_start;
	size_t min_size = sizeof(struct dm_ioctl);
	for (uint32_t i = 0; i < hdr.target_count; i++) {
		if (next < min_size)
			return -EINVAL;
		size_t remaining = param_size - spec_off;
		// Requires room for a whole spec beyond the offset: with 424 bytes sent, the first record
		// at 312 passes because 424 - 40 = 384 exceeds 312.
		if (remaining - sizeof(struct dm_target_spec) <= next)
			return -EINVAL;	// spec extends beyond the parameters
		if (next % 8)
			return -EINVAL;	// misaligned spec
		spec_off += next;

		const unsigned char *params = param + spec_off + sizeof(struct dm_target_spec);
		// The parameters must end in a NUL inside the bytes that were sent.
		const void *nul = memchr(params, 0, param_size - (spec_off + sizeof(struct dm_target_spec)));
		if (!nul)
			return -EINVAL;	// parameters not terminated
		// For "/dev/sda 4" the NUL is 50 bytes into the spec, so min_size becomes 51 and a next of
		// 48 is refused on the following pass.
		min_size = static_cast<size_t>(static_cast<const unsigned char *>(nul) -
					       (param + spec_off)) + 1;

		struct dm_target_spec spec;
		memcpy(&spec, param + spec_off, sizeof(spec));
		// The extra zero byte ends the copy, but the check below still demands a NUL within the
		// field's own DM_MAX_TYPE_NAME bytes.
		char type[DM_MAX_TYPE_NAME + 1] = {};
		memcpy(type, spec.target_type, DM_MAX_TYPE_NAME);
		if (!memchr(spec.target_type, 0, DM_MAX_TYPE_NAME))
			return -EINVAL;
		int r = add_target(table, type, spec.sector_start, spec.length,
				   reinterpret_cast<const char *>(params));
		if (r)
			return r;
		next = spec.next;
	}
	return 0;
}

// device_area_is_invalid, made when the device's queue limits are first set.
int check_areas(const std::vector<target> &table)
{
	for (const auto &t : table) {
		// Each path was accepted by add_target, so at() finds it and parse_sector cannot fail
		// here.
		uint64_t size = st().block_devices.at(t.args[0]);
		uint64_t start;
		parse_sector(t.args[1], &start);
		// A size of 0 means no limit; otherwise the area from the target's device sector for len
		// sectors must lie inside the device, so 2048 sectors from 0 on a 2047-sector device fail.
		if (size && (start >= size || start + t.len > size))
			return -EINVAL;
	}
	return 0;
}

int dev_create(struct dm_ioctl &p)
{
	int r = check_name(p.name);
	if (r)
		return r;
	// A duplicate name is refused with EBUSY, leaving the existing device untouched.
	for (const auto &d : st().devices)
		if (d.name == p.name)
			return -EBUSY;
	// The new device takes the next minor and starts with no table and no limits set; the reply
	// describes the copy now stored in the vector.
	device d{p.name, st().next_minor++, false, false, {}, {}};
	st().devices.push_back(d);
	p.flags &= ~DM_INACTIVE_PRESENT_FLAG;
	dev_status(st().devices.back(), p);
	return 0;
}

int dev_remove(struct dm_ioctl &p)
{
	device *d = lookup(p);
	if (!d)
		return -ENXIO;
	// A device held open stays unless deferred removal is asked for; close_device then removes it
	// when its last opener lets go.
	if (d->open_count) {
		if (!(p.flags & DM_DEFERRED_REMOVE))
			return -EBUSY;
		// Marked only; the flag stays set in the reply.
		d->deferred_remove = true;
		return 0;
	}
	// The index comes from pointer arithmetic, since d points into devices.
	st().devices.erase(st().devices.begin() + (d - st().devices.data()));
	p.flags &= ~DM_DEFERRED_REMOVE;
	return 0;
}

int dev_suspend(struct dm_ioctl &p)
{
	device *d = lookup(p);
	if (!d)
		return -ENXIO;
	if (p.flags & DM_SUSPEND_FLAG)
		return -EINVAL;	// never sent by the program under test
	// Resume swaps a loaded inactive table in; with none loaded the live table stays and the call
	// still succeeds. Areas are checked here only if no load has fixed the limits yet.
	if (d->has_inactive) {
		if (!d->queue_set) {
			int r = check_areas(d->inactive);
			if (r)
				return r;
			d->queue_set = true;
		}
		d->live = std::move(d->inactive);
		// clear leaves the moved-from vector certainly empty.
		d->inactive.clear();
		d->has_inactive = false;
	}
	p.flags &= ~DM_INACTIVE_PRESENT_FLAG;
	dev_status(*d, p);
	return 0;
}

int table_load(struct dm_ioctl &p, const unsigned char *param, size_t param_size)
{
	device *d = lookup(p);
	if (!d)
		return -ENXIO;
	if (p.target_count > max_targets)
		return -EOVERFLOW;
	std::vector<target> table;
	// Parsed into a local table, so a refused load leaves the device's inactive table and
	// has_inactive as they were.
	int r = populate(param, param_size, table);
	if (r)
		return r;
	// Only the first load checks areas and fixes the limits, and only then does a probing opener
	// appear; later loads skip both.
	if (!d->queue_set) {
		r = check_areas(table);
		if (r)
			return r;
		d->queue_set = true;
		if (st().probe_opens)
			d->open_count++;
	}
	d->inactive = std::move(table);
	d->has_inactive = true;
	dev_status(*d, p);
	// Set after dev_status, which leaves this flag alone, to report that an inactive table is now
	// present.
	p.flags |= DM_INACTIVE_PRESENT_FLAG;
	return 0;
}

int control_ioctl(unsigned long request, void *arg)
{
	auto *user = static_cast<unsigned char *>(arg);
	struct dm_ioctl p;
	memset(&p, 0, sizeof(p));
	// Only header_in bytes are read into p; the rest of p, data included, stays zero.
	memcpy(&p, user, header_in);

	// Recorded before any check, so refused requests show up too: the full data_size for a
	// well-formed table load, else sizeof(struct dm_ioctl), e.g. 312 + 112 bytes for a load of two
	// 56-byte records.
	bool no_params = request != DM_TABLE_LOAD;
	size_t sent = sizeof(p);
	if (!no_params && p.data_size >= header_in && p.data_size <= max_data_size)
		sent = p.data_size;
	st().requests.push_back({request, std::vector<unsigned char>(user, user + sent), 0});
	// Every exit goes through record, which stores the errno, writes a trace line when tracing is
	// on, and raises the signal set for this request number each time one completes.
	auto record = [request](int r) {
		st().requests.back().err = r < 0 ? -r : 0;
		if (st().trace_fd >= 0)
			dprintf(st().trace_fd, "%lx %d %zu\n", request, r < 0 ? -r : 0,
				st().devices.size());
		auto sig = st().raise_after.find(request);
		if (sig != st().raise_after.end())
			raise(sig->second);
		return r;
	};

	if (_IOC_TYPE(request) != DM_IOCTL)
		return record(-ENOTTY);
	unsigned int cmd = _IOC_NR(request);

	// The kernel answers with its own version, even when it refuses.
	bool version_ok = p.version[0] == kernel_version[0] && p.version[1] <= kernel_version[1];
	memcpy(user, kernel_version, sizeof(kernel_version));
	memcpy(p.version, kernel_version, sizeof(kernel_version));
	// Major must match and the minor may not exceed the kernel's, so the program's 4.48 passes and
	// 4.51 is refused.
	if (!version_ok)
		return record(-EINVAL);

	if (request != DM_DEV_CREATE && request != DM_DEV_REMOVE && request != DM_DEV_SUSPEND &&
	    request != DM_TABLE_LOAD)
		return record(-ENOTTY);
	// Holds for every supported request, not only loads: data_size must reach the data member and
	// stay within max_data_size.
	if (p.data_size < header_in || p.data_size > max_data_size)
		return record(-EINVAL);
	// Refers to the recorded request, which stays put because nothing else is appended during this
	// call; table_load parses these copied bytes.
	const std::vector<unsigned char> &bytes = st().requests.back().bytes;

	// Output-only flags are cleared before the handlers run.
	p.flags &= ~(DM_BUFFER_FULL_FLAG | DM_UEVENT_GENERATED_FLAG | DM_SECURE_DATA_FLAG |
		     DM_DATA_OUT_FLAG);
	// Create needs a name; any other request may name the device by name or by uuid, but not by
	// both.
	if (cmd == DM_DEV_CREATE_CMD) {
		if (!p.name[0])
			return record(-EINVAL);
	} else if (p.uuid[0] && p.name[0]) {
		return record(-EINVAL);
	}
	// Both strings end in a NUL whatever the caller sent.
	p.name[DM_NAME_LEN - 1] = '\0';
	p.uuid[DM_UUID_LEN - 1] = '\0';

	// An injected failure comes after all header checks and before any state change, so the device
	// list stays as it was.
	auto injected = st().fail.find(request);
	if (injected != st().fail.end())
		return record(-injected->second);

	// The caller's data_size is kept as table_load's bound while the reply is declared
	// header-only.
	uint32_t input_size = p.data_size;
	p.data_size = header_in;
	int r;
	switch (request) {
	case DM_DEV_CREATE:
		r = dev_create(p);
		break;
	case DM_DEV_REMOVE:
		r = dev_remove(p);
		break;
	case DM_DEV_SUSPEND:
		r = dev_suspend(p);
		break;
	default:
		r = table_load(p, bytes.data(), input_size);
		break;
	}
	// On failure the caller's buffer keeps what it sent, apart from the version written above.
	if (r == 0)
		memcpy(user, &p, p.data_size);
	return record(r);
}

} // namespace

// Tests read and change the shared state through this.
state &get()
{
	return st();
}

void reset()
{
	// The kept duplicate is closed before the state is replaced, which would otherwise lose it.
	if (st().fd_copy >= 0)
		close(st().fd_copy);
	st() = state{};
	g_fail_buffer_alloc = false;
}

void fail_buffer_alloc(bool on)
{
	g_fail_buffer_alloc = on;
}

// Writes extend the memory file, so a nonzero size means something was written to it; the result
// is 0 when no control path was opened.
size_t control_bytes_written()
{
	struct stat sb;
	if (st().fd_copy < 0 || fstat(st().fd_copy, &sb) < 0)
		return 0;
	return static_cast<size_t>(sb.st_size);
}

// Pointer into devices, valid until the device list next changes.
const device *find(const std::string &name)
{
	for (const auto &d : st().devices)
		if (d.name == name)
			return &d;
	return nullptr;
}

// Only the first device of that name with an opener counts; erase is followed by return, so the
// erased iterator is never used. Without deferred removal the device stays at open_count 0.
void close_device(const std::string &name)
{
	auto &devs = st().devices;
	for (auto it = devs.begin(); it != devs.end(); ++it) {
		if (it->name != name || !it->open_count)
			continue;
		if (--it->open_count == 0 && it->deferred_remove)
			devs.erase(it);
		return;
	}
}

std::vector<std::string> split_args(const std::string &params)
{
	std::vector<std::string> args;
	const char *end = params.c_str();
	for (;;) {
		while (kernel_isspace(static_cast<unsigned char>(*end)))
			end++;
		if (!*end)
			break;
		std::string arg;
		while (*end) {
			if (*end == '\\' && end[1]) {
				arg += end[1];
				end += 2;
				continue;
			}
			if (kernel_isspace(static_cast<unsigned char>(*end)))
				break;
			arg += *end++;
		}
		// Steps over the one white-space byte that ended the argument; the loop top skips any
		// further ones.
		if (*end)
			end++;
		args.push_back(arg);
	}
	return args;
}

} // namespace fake_dm

using fake_dm::get;

int __wrap_open(const char *path, int flags, ...)
{
	mode_t mode = 0;
	// The mode argument is passed only with O_CREAT or O_TMPFILE, so only then is it read.
	if (flags & (O_CREAT | O_TMPFILE)) {
		va_list ap;
		va_start(ap, flags);
		mode = va_arg(ap, mode_t);
		va_end(ap);
	}
	bool control = !strcmp(path, "/dev/mapper/control");
	bool alt = !strcmp(path, "/dev/device-mapper");
	// Other paths go to the real open untouched.
	if (!control && !alt)
		return __real_open(path, flags, mode);

	get().opened.push_back(path);
	// Every attempt on a control path is logged, even one that then fails; a missing path gives
	// ENOENT and any access mode other than read-write gives EACCES.
	if ((control && !get().mapper_control) || (alt && !get().device_mapper)) {
		errno = ENOENT;
		return -1;
	}
	if ((flags & O_ACCMODE) != O_RDWR) {
		errno = EACCES;
		return -1;
	}
	// A file, so that anything written to the control device shows.
	int fd = memfd_create("dm-control", MFD_CLOEXEC);
	if (fd < 0)
		return -1;
	// fd_copy, a close-on-exec duplicate at 100 or above, keeps the file alive after the program
	// closes its descriptor and stays clear of the standard descriptors; only the latest control
	// file is kept.
	if (get().fd_copy >= 0)
		close(get().fd_copy);
	get().fd_copy = fcntl(fd, F_DUPFD_CLOEXEC, 100);
	get().fd = fd;
	return fd;
}

int __wrap_ioctl(int fd, unsigned long request, ...)
{
	va_list ap;
	va_start(ap, request);
	void *arg = va_arg(ap, void *);
	va_end(ap);
	// Only the descriptor last handed out for a control path reaches the fake; any other goes to
	// the real ioctl.
	if (fd < 0 || fd != get().fd)
		return __real_ioctl(fd, request, arg);
	int r = fake_dm::control_ioctl(request, arg);
	// The fake returns a negative errno, turned here into the usual -1 with errno set.
	if (r < 0) {
		errno = -r;
		return -1;
	}
	return 0;
}

void *__wrap_calloc(size_t n, size_t size)
{
	// Only an allocation of exactly 1 MiB in total fails, and only while fail_buffer_alloc(true)
	// is in effect.
	if (fake_dm::g_fail_buffer_alloc && n * size == (1u << 20)) {
		errno = ENOMEM;
		return nullptr;
	}
	return __real_calloc(n, size);
}
