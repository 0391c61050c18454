#include "imgspan.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

volatile sig_atomic_t imgspan_signal;

namespace {

const char usage_text[] = "usage: imgspan name blockdev extents | imgspan -r name\n";

// Bytes the kernel's argument splitter treats as white space: its ctype
// table is Latin-1, so 0xa0 counts as well.
bool dm_is_space(unsigned char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xa0;
}

bool dm_needs_escape(unsigned char c)
{
	return c == '\\' || dm_is_space(c);
}

size_t decimal_len(unsigned long long v)
{
	size_t n = 1;
	while (v >= 10) {
		v /= 10;
		n++;
	}
	return n;
}

void put_decimal(char *dst, size_t len, unsigned long long v)
{
	for (size_t i = len; i > 0; i--) {
		dst[i - 1] = static_cast<char>('0' + v % 10);
		v /= 10;
	}
}

struct dm_ioctl *header(void *buf)
{
	return static_cast<struct dm_ioctl *>(buf);
}

int open_control()
{
	int fd = open("/dev/mapper/control", O_RDWR);
	if (fd < 0)
		fd = open("/dev/device-mapper", O_RDWR);
	if (fd < 0)
		perror("dm control");
	return fd;
}

// A device this run created must not stay behind half made and block its
// name. udev's probing may hold it open at this very moment, so the kernel
// is asked to remove it when its last opener closes it.
void discard_device(int fd, unsigned char *buf, const char *name)
{
	dm_ioctl_init(buf, name, dm_header_size);
	header(buf)->flags = DM_DEFERRED_REMOVE;
	if (ioctl(fd, DM_DEV_REMOVE, buf) < 0 && errno != ENXIO)
		perror("DM_DEV_REMOVE");
}

// Signals that end a run early: a device made so far is rolled back first.
const int interrupting[] = {SIGINT, SIGTERM, SIGHUP};

// Descriptor of the extents file while a run reads it, else -1.
volatile sig_atomic_t extents_fd = -1;

void on_signal(int sig)
{
	imgspan_signal = sig;
	// A signal just before a read from a pipe would leave that read
	// waiting: from now on the file reads as ended.
	const int saved = errno;
	if (extents_fd >= 0) {
		int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
		if (null >= 0) {
			dup2(null, extents_fd);
			close(null);
		}
	}
	errno = saved;
}

// Ends the process by the signal as if it had never been caught.
[[noreturn]] void die_by(int sig)
{
	signal(sig, SIG_DFL);
	sigset_t set;
	sigemptyset(&set);
	sigaddset(&set, sig);
	sigprocmask(SIG_UNBLOCK, &set, nullptr);
	raise(sig);
	_exit(128 + sig);
}

// Held from the moment the result is written until the run exits: a run
// whose result is out ends as that result says.
sigset_t result_signals()
{
	sigset_t set;
	sigemptyset(&set);
	for (int sig : interrupting)
		sigaddset(&set, sig);
	return set;
}

// The caller learns the device only from this line.
bool print_result(dev_t dev)
{
	if (printf("%u:%u\n", major(dev), minor(dev)) < 0 || fflush(stdout) != 0) {
		perror("imgspan: standard output");
		return false;
	}
	return true;
}

// After a failure, or a signal, once the device exists.
int roll_back(int fd, unsigned char *buf, const char *name)
{
	discard_device(fd, buf, name);
	if (imgspan_signal)
		die_by(imgspan_signal);
	return 1;
}

int run_remove(unsigned char *buf, const char *name)
{
	int fd = open_control();
	if (fd < 0)
		return 1;
	int status = 0;
	dm_ioctl_init(buf, name, dm_header_size);
	if (ioctl(fd, DM_DEV_REMOVE, buf) < 0) {
		if (errno != ENXIO) {
			perror("DM_DEV_REMOVE");
			status = 1;
		}
	} else {
		fprintf(stderr, "imgspan: %s removed\n", name);
	}
	close(fd);
	return status;
}

int create_device(int fd, unsigned char *buf, const char *name, const char *blockdev,
		  FILE *extents)
{
	if (imgspan_signal)
		die_by(imgspan_signal);
	dm_ioctl_init(buf, name, dm_header_size);
	if (ioctl(fd, DM_DEV_CREATE, buf) < 0) {
		perror("DM_DEV_CREATE");
		return 1;
	}
	if (imgspan_signal)
		return roll_back(fd, buf, name);

	table_build t;
	dm_ioctl_init(buf, name, ioctl_buf_size);
	table_begin(&t, buf, blockdev);
	extents_fd = fileno(extents);
	const int read_status = table_read(&t, extents);
	extents_fd = -1;
	if (read_status < 0 || imgspan_signal)
		return roll_back(fd, buf, name);
	table_finish(&t);
	if (ioctl(fd, DM_TABLE_LOAD, buf) < 0) {
		perror("DM_TABLE_LOAD");
		return roll_back(fd, buf, name);
	}
	if (imgspan_signal)
		return roll_back(fd, buf, name);

	// Flags 0: resume, which makes the loaded table live.
	dm_ioctl_init(buf, name, dm_header_size);
	if (ioctl(fd, DM_DEV_SUSPEND, buf) < 0) {
		perror("DM_DEV_SUSPEND");
		return roll_back(fd, buf, name);
	}
	dev_t dev = header(buf)->dev;
	const sigset_t held = result_signals();
	sigprocmask(SIG_BLOCK, &held, nullptr);
	if (imgspan_signal || !print_result(dev)) {
		// A signal held meanwhile ends the run once the device is gone.
		sigprocmask(SIG_UNBLOCK, &held, nullptr);
		return roll_back(fd, buf, name);
	}
	fprintf(stderr, "imgspan: %s = %u extents, %llu MB\n", name, t.count,
		static_cast<unsigned long long>(t.next_logical >> 20));
	return 0;
}

int run_create(unsigned char *buf, const char *name, const char *blockdev, const char *path,
	       bool stdout_closed)
{
	FILE *extents = fopen(path, "r");
	if (!extents) {
		fputs(usage_text, stderr);
		return 2;
	}
	// /dev/null holds its place, but the caller could never read the
	// result: nothing is made.
	if (stdout_closed) {
		fclose(extents);
		errno = EBADF;
		perror("imgspan: standard output");
		return 1;
	}
	// No SA_RESTART: a read from a pipe that never ends must end too.
	struct sigaction sa = {}, old[3], old_pipe;
	sa.sa_handler = on_signal;
	sigemptyset(&sa.sa_mask);
	imgspan_signal = 0;
	for (size_t i = 0; i < 3; i++)
		sigaction(interrupting[i], &sa, &old[i]);
	// A message or result that meets a closed pipe is a failed write and
	// no more: the run goes on to remove a device it made.
	sa.sa_handler = SIG_IGN;
	sigaction(SIGPIPE, &sa, &old_pipe);

	int status = 1;
	int fd = open_control();
	if (fd >= 0) {
		status = create_device(fd, buf, name, blockdev, extents);
		close(fd);
	}
	fclose(extents);
	for (size_t i = 0; i < 3; i++)
		sigaction(interrupting[i], &old[i], nullptr);
	sigaction(SIGPIPE, &old_pipe, nullptr);
	return status;
}

} // namespace

void dm_ioctl_init(void *buf, const char *name, uint32_t data_size)
{
	memset(buf, 0, dm_header_size);
	struct dm_ioctl *io = header(buf);
	io->version[0] = imgspan_dm_version[0];
	io->version[1] = imgspan_dm_version[1];
	io->version[2] = imgspan_dm_version[2];
	io->data_size = data_size;
	io->data_start = dm_header_size;
	strncpy(io->name, name, DM_NAME_LEN - 1);
}

size_t dm_escaped_len(const char *path)
{
	size_t n = 0;
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(path); *p; p++)
		n += dm_needs_escape(*p) ? 2 : 1;
	return n;
}

size_t dm_escape(char *dst, const char *path)
{
	char *d = dst;
	for (const char *p = path; *p; p++) {
		if (dm_needs_escape(static_cast<unsigned char>(*p)))
			*d++ = '\\';
		*d++ = *p;
	}
	return static_cast<size_t>(d - dst);
}

size_t table_record_size(const table_build *t, unsigned long long physical)
{
	size_t params = t->blockdev_escaped_len + 1 + decimal_len(physical / 512);
	return (sizeof(struct dm_target_spec) + params + 1 + 7) & ~size_t{7};
}

void table_begin(table_build *t, unsigned char *buf, const char *blockdev)
{
	t->buf = buf;
	t->blockdev = blockdev;
	t->blockdev_escaped_len = dm_escaped_len(blockdev);
	t->count = 0;
	t->targets = 0;
	t->next_logical = 0;
	t->used = dm_header_size;
}

int table_add(table_build *t, const extent *e)
{
	// An end past 2^64 bytes would wrap around to an earlier offset.
	if (e->logical != t->next_logical || e->physical % 512 != 0 || e->length % 512 != 0 ||
	    e->length > UINT64_MAX - e->logical) {
		fprintf(stderr, "extent %u: hole or unaligned at %llu\n", t->count, e->logical);
		return -1;
	}

	// The kernel refuses a zero-length target, and with it the table.
	if (e->length != 0) {
		unsigned long long sector = e->physical / 512;
		size_t digits = decimal_len(sector);
		size_t size = table_record_size(t, e->physical);
		if (size > table_budget - t->used) {
			fputs("too many extents\n", stderr);
			return -1;
		}

		unsigned char *rec = t->buf + t->used;
		struct dm_target_spec spec = {};
		spec.sector_start = e->logical / 512;
		spec.length = e->length / 512;
		spec.status = 0;
		spec.next = static_cast<uint32_t>(size);
		memcpy(spec.target_type, "linear", sizeof("linear"));
		memcpy(rec, &spec, sizeof(spec));

		char *p = reinterpret_cast<char *>(rec + sizeof(spec));
		p += dm_escape(p, t->blockdev);
		*p++ = ' ';
		put_decimal(p, digits, sector);
		p += digits;
		memset(p, 0, static_cast<size_t>(reinterpret_cast<char *>(rec + size) - p));

		t->used += size;
		t->targets++;
	}
	t->next_logical = e->logical + e->length;
	t->count++;
	return 0;
}

int table_read(table_build *t, FILE *extents)
{
	extent e;
	unsigned int flags;
	while (!imgspan_signal &&
	       fscanf(extents, "%llu %llu %llu %x", &e.logical, &e.physical, &e.length, &flags) ==
		       4) {
		if (t->count == max_records) {
			fprintf(stderr, "imgspan: extents: more than %u records\n", max_records);
			return -1;
		}
		if (table_add(t, &e) < 0)
			return -1;
	}
	// The caller reports a signal; a read it interrupted is no error.
	if (imgspan_signal)
		return -1;
	// A read error is no end of the list: the image would be cut short.
	if (ferror(extents)) {
		perror("imgspan: extents");
		return -1;
	}
	return 0;
}

void table_finish(table_build *t)
{
	struct dm_ioctl *io = header(t->buf);
	io->data_size = static_cast<uint32_t>(t->used);
	io->target_count = t->targets;
}

namespace {

// Closed standard descriptors are taken by /dev/null before anything else
// is opened: the control descriptor landing on 2 would get every message.
void fill_std_descriptors()
{
	for (;;) {
		int fd = open("/dev/null", O_RDWR);
		if (fd < 0)
			return;
		if (fd > 2) {
			close(fd);
			return;
		}
	}
}

} // namespace

int imgspan_main(int argc, char **argv)
{
	const bool stdout_closed = fcntl(1, F_GETFD) < 0;
	fill_std_descriptors();
	unsigned char *ioctl_buf = static_cast<unsigned char *>(calloc(1, ioctl_buf_size));
	if (!ioctl_buf) {
		fputs("imgspan: out of memory\n", stderr);
		return 1;
	}

	int status;
	const bool remove = argc == 3 && strcmp(argv[1], "-r") == 0;
	const char *name = remove ? argv[2] : argc == 4 ? argv[1] : nullptr;
	if (name && strlen(name) >= DM_NAME_LEN) {
		// Cut short, it would name another device.
		fprintf(stderr, "imgspan: name longer than %d bytes\n", DM_NAME_LEN - 1);
		status = 2;
	} else if (remove) {
		status = run_remove(ioctl_buf, name);
	} else if (name) {
		status = run_create(ioctl_buf, name, argv[2], argv[3], stdout_closed);
	} else {
		fputs(usage_text, stderr);
		status = 2;
	}
	free(ioctl_buf);
	return status;
}
