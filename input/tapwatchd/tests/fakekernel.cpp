// A fake kernel for the daemon under test, preloaded into its process. It
// serves the sysfs tree and /dev from a directory the test builds, models the
// touch controller behind I2C_RDWR, a GPIO chip with the interrupt line and
// the uinput devices, and makes sleeps virtual.
//
// Control: commands, one per line, on the descriptor named by TAPFAKE_CTL;
// they are read whenever the daemon calls into the fake, and while it waits
// in poll. Record: every observable action as one line starting with "@" on
// the descriptor named by TAPFAKE_LOG (the daemon's standard error, so the
// records and the daemon's messages keep one order).
//
// Commands:
//   push EVENT...        queue controller events (16 hex digits each); the
//                        line goes low while any wait, with a falling edge
//   noready              no ready event after the reset command
//   fail XX N            fail the next N transfers starting with byte XX
//                        (-1: all of them, 0: none)
//   level 0|1|auto       force the line level, or follow the queue
//   edge                 one more falling-edge event
//   fail_values N        fail the next N line-value reads
//   fail_line_request    refuse the line request
//   fail_ui_open K       refuse the K-th (1-based) open of /dev/uinput
//   fail_ui_setup D, fail_ui_create D, fail_ui_write D N
//                        refuse UI_DEV_SETUP, UI_DEV_CREATE or N writes on
//                        uinput device D (0: touchscreen, 1: wake)
//   gate_sleep US        block the next sleep of US microseconds until "go",
//                        or until a signal ends it early with EINTR
//   hold                 stop the waiting poll until "go", then end it as
//                        a signal would
//   mark N, ping N       answered with "@idle N"/"@busy N" (whether the
//                        daemon sat in an idle poll) and "@pong N"
//   unbind               the GPIO chip goes away: the line's poll reports
//                        hang-up and error, its reads and ioctls ENODEV
//   fail_event_read E N  fail the next N line-event reads with errno E
//
// Where the kernel checks its arguments (message flags and lengths, the line
// request, the uinput set-up order), the fake checks them the same way.
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace {

template <typename F> F next_fn(const char *name)
{
	return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using open_fn = int (*)(const char *, int, ...);
using openat_fn = int (*)(int, const char *, int, ...);
using ioctl_fn = int (*)(int, unsigned long, ...);
using write_fn = ssize_t (*)(int, const void *, size_t);
using read_fn = ssize_t (*)(int, void *, size_t);
using close_fn = int (*)(int);
using poll_fn = int (*)(pollfd *, nfds_t, int);
using opendir_fn = DIR *(*)(const char *);
using realpath_fn = char *(*)(const char *, char *);

enum Kind { k_none, k_i2c, k_chip, k_line, k_uinput };

struct Node {
	Kind kind;
	int dev;        // uinput: device index
	unsigned lines; // chip
	char label[32]; // chip
	char name[32];  // chip
};

struct Uinput {
	bool setup, created;
	int fail_write; // writes left to fail, -1 for every one
	bool absbit[ABS_CNT];
	input_absinfo abs[ABS_CNT];
};

using Event = std::array<uint8_t, 8>;

constexpr int max_fd = 1024;
constexpr int max_ui = 8;

struct Fake {
	int ctl = -1, log = -1;
	std::string root;
	std::string ctlbuf;
	Node nodes[max_fd];
	Uinput uis[max_ui];
	int n_ui;
	int fail_ui_open;   // ordinal (1-based) of the failing uinput open
	int fail_ui_setup = -1, fail_ui_create = -1;
	bool fail_line_request;
	int fail_values;
	int fail_cmd[256]; // transfers left to fail per first byte, -1 for all
	bool noready;
	std::deque<Event> fifo;
	int level = -1; // -1: low while events wait
	int line_w = -1; // write end of the line's event pipe
	unsigned edge_seq;
	long gate_sleep = -1;
	bool in_poll; // waiting in an idle poll
	bool hold;    // stop the next poll until "go"
	int line_r = -1;
	bool unbound;
	int fail_event_read, fail_event_read_errno;
};

Fake *fk;

void logf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void logf(const char *fmt, ...)
{
	char buf[512];
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(buf, sizeof buf - 1, fmt, ap);
	va_end(ap);
	if (n < 0)
		return;
	if (n > static_cast<int>(sizeof buf) - 2)
		n = sizeof buf - 2;
	buf[n++] = '\n';
	static write_fn w = next_fn<write_fn>("write");
	if (fk && fk->log >= 0)
		w(fk->log, buf, static_cast<size_t>(n));
}

int line_level()
{
	if (fk->level >= 0)
		return fk->level;
	return fk->fifo.empty() ? 1 : 0;
}

void edge()
{
	if (fk->line_w < 0)
		return;
	gpio_v2_line_event e = {};
	e.timestamp_ns = ++fk->edge_seq;
	e.id = GPIO_V2_LINE_EVENT_FALLING_EDGE;
	e.offset = 123;
	e.seqno = fk->edge_seq;
	e.line_seqno = fk->edge_seq;
	static write_fn w = next_fn<write_fn>("write");
	// A full buffer drops the event, as the kernel's does.
	if (w(fk->line_w, &e, sizeof e) < 0) {
	}
}

void command(const std::string &line)
{
	char word[32] = "";
	const char *s = line.c_str();
	int used = 0;
	if (sscanf(s, "%31s%n", word, &used) != 1)
		return;
	const char *rest = s + used;
	const int before = line_level();
	long a = 0, b = 0;
	if (!strcmp(word, "push")) {
		char hex[17];
		int n;
		while (sscanf(rest, "%16s%n", hex, &n) == 1) {
			rest += n;
			Event e{};
			for (int i = 0; i < 8; i++) {
				unsigned v = 0;
				sscanf(hex + 2 * i, "%2x", &v);
				e[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
			}
			fk->fifo.push_back(e);
		}
	} else if (!strcmp(word, "noready")) {
		fk->noready = true;
	} else if (!strcmp(word, "fail") && sscanf(rest, "%lx %ld", &a, &b) == 2) {
		fk->fail_cmd[a & 0xFF] = static_cast<int>(b);
	} else if (!strcmp(word, "level")) {
		char v[8] = "";
		sscanf(rest, "%7s", v);
		fk->level = !strcmp(v, "auto") ? -1 : atoi(v);
	} else if (!strcmp(word, "edge")) {
		edge();
	} else if (!strcmp(word, "fail_values")) {
		fk->fail_values = atoi(rest);
	} else if (!strcmp(word, "fail_ui_open")) {
		fk->fail_ui_open = atoi(rest);
	} else if (!strcmp(word, "fail_ui_setup")) {
		fk->fail_ui_setup = atoi(rest);
	} else if (!strcmp(word, "fail_ui_create")) {
		fk->fail_ui_create = atoi(rest);
	} else if (!strcmp(word, "fail_ui_write") && sscanf(rest, "%ld %ld", &a, &b) == 2) {
		if (a >= 0 && a < max_ui)
			fk->uis[a].fail_write = static_cast<int>(b);
	} else if (!strcmp(word, "fail_line_request")) {
		fk->fail_line_request = true;
	} else if (!strcmp(word, "gate_sleep")) {
		fk->gate_sleep = atol(rest);
	} else if (!strcmp(word, "mark")) {
		// Tells the test whether the daemon was idle when this arrived.
		pollfd p = {fk->line_r, POLLIN, 0};
		static poll_fn pl = next_fn<poll_fn>("poll");
		const bool idle = fk->in_poll && fk->line_r >= 0 && pl(&p, 1, 0) == 0;
		logf("@%s %s", idle ? "idle" : "busy", rest + strspn(rest, " "));
	} else if (!strcmp(word, "ping")) {
		logf("@pong %s", rest + strspn(rest, " "));
	} else if (!strcmp(word, "unbind")) {
		fk->unbound = true;
	} else if (!strcmp(word, "fail_event_read") && sscanf(rest, "%ld %ld", &a, &b) == 2) {
		fk->fail_event_read_errno = static_cast<int>(a);
		fk->fail_event_read = static_cast<int>(b);
	} else if (!strcmp(word, "hold")) {
		fk->hold = true;
	} else if (!strcmp(word, "go")) {
		// Only meaningful while gated; elsewhere it is a no-op.
	} else {
		logf("@bad command %s", s);
	}
	if (before == 1 && line_level() == 0)
		edge();
}

// Reads whatever the test has sent; with block, waits for one line first.
// Returns the last line handled.
std::string pump(bool block)
{
	static read_fn r = next_fn<read_fn>("read");
	std::string last;
	if (fk->ctl < 0)
		return last;
	for (;;) {
		size_t nl;
		while ((nl = fk->ctlbuf.find('\n')) != std::string::npos) {
			last = fk->ctlbuf.substr(0, nl);
			fk->ctlbuf.erase(0, nl + 1);
			command(last);
			if (block)
				return last;
		}
		pollfd p = {fk->ctl, POLLIN, 0};
		static poll_fn pl = next_fn<poll_fn>("poll");
		int pr = pl(&p, 1, block ? -1 : 0);
		if (pr < 0 && errno == EINTR)
			continue;
		if (pr <= 0)
			return last;
		char buf[4096];
		ssize_t n = r(fk->ctl, buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			fk->ctl = -1;
			return last;
		}
		fk->ctlbuf.append(buf, static_cast<size_t>(n));
	}
}

void setup()
{
	if (fk)
		return;
	fk = new Fake();
	const char *r = getenv("TAPFAKE_ROOT");
	fk->root = r ? r : "/nonexistent";
	const char *c = getenv("TAPFAKE_CTL");
	const char *l = getenv("TAPFAKE_LOG");
	fk->ctl = c ? atoi(c) : -1;
	fk->log = l ? atoi(l) : -1;
	pump(false);
}

Fake &state()
{
	setup();
	pump(false);
	return *fk;
}

// "/dev/..." and "/sys/..." live under the test's root; /dev/null is the
// system's own.
std::string remap(const char *path)
{
	if (!strcmp(path, "/dev/null"))
		return path;
	if (!strncmp(path, "/dev/", 5) || !strcmp(path, "/dev") || !strncmp(path, "/sys/", 5))
		return state().root + path;
	return path;
}

void track_open(int fd, const char *path)
{
	if (fd < 0 || fd >= max_fd)
		return;
	Node &n = fk->nodes[fd];
	n = Node{};
	const char *base = strrchr(path, '/');
	base = base ? base + 1 : path;
	if (strncmp(path, "/dev/", 5) != 0)
		return;
	if (!strncmp(base, "i2c-", 4)) {
		n.kind = k_i2c;
	} else if (!strncmp(base, "gpiochip", 8)) {
		n.kind = k_chip;
		snprintf(n.name, sizeof n.name, "%s", base);
		// The node's content describes the chip: "label lines".
		FILE *f = fopen(remap(path).c_str(), "r");
		if (f) {
			if (fscanf(f, "%31s %u", n.label, &n.lines) != 2)
				n.lines = 0;
			fclose(f);
		}
	} else if (!strcmp(base, "uinput")) {
		n.kind = k_uinput;
		n.dev = fk->n_ui < max_ui ? fk->n_ui : max_ui - 1;
		fk->uis[n.dev] = Uinput{};
		fk->n_ui++;
		logf("@ui%d open", n.dev);
	}
}

int do_open(const char *path, int flags, mode_t mode)
{
	static open_fn o = next_fn<open_fn>("open");
	setup();
	pump(false);
	const std::string p = remap(path);
	if (!strcmp(path, "/dev/uinput") && fk->fail_ui_open == fk->n_ui + 1) {
		fk->n_ui++;
		errno = EACCES;
		return -1;
	}
	int fd = o(p.c_str(), flags, mode);
	track_open(fd, path);
	return fd;
}

Node *node(int fd)
{
	if (fd < 0 || fd >= max_fd || !fk || fk->nodes[fd].kind == k_none)
		return nullptr;
	return &fk->nodes[fd];
}

std::string hex(const uint8_t *b, size_t n)
{
	std::string s;
	char t[4];
	for (size_t i = 0; i < n; i++) {
		snprintf(t, sizeof t, i ? " %02x" : "%02x", b[i]);
		s += t;
	}
	return s;
}

int i2c_rdwr(i2c_rdwr_ioctl_data *d)
{
	if (!d || !d->msgs || d->nmsgs == 0 || d->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS)
		return -EINVAL;
	for (unsigned i = 0; i < d->nmsgs; i++)
		if (d->msgs[i].len > 8192 || (d->msgs[i].len && !d->msgs[i].buf))
			return -EINVAL;
	const i2c_msg &w = d->msgs[0];
	// The controller understands one write, optionally followed by one
	// read; anything else is a malformed transfer.
	if (w.addr != 0x49 || w.flags != 0 || w.len == 0 || d->nmsgs > 2 ||
	    (d->nmsgs == 2 && (d->msgs[1].addr != 0x49 || d->msgs[1].flags != I2C_M_RD ||
			       d->msgs[1].len == 0))) {
		logf("@i2c malformed");
		return -EINVAL;
	}
	const uint8_t cmd = w.buf[0];
	const unsigned rlen = d->nmsgs == 2 ? d->msgs[1].len : 0;
	std::string rec = "@i2c " + hex(w.buf, w.len);
	if (rlen)
		rec += " r" + std::to_string(rlen);

	int &fail = fk->fail_cmd[cmd];
	if (fail != 0) {
		if (fail > 0)
			fail--;
		logf("%s !", rec.c_str());
		return -ENXIO;
	}
	logf("%s", rec.c_str());

	const int before = line_level();
	if (cmd == 0x12 && w.len == 1) {
		fk->fifo.clear();
		if (!fk->noready)
			fk->fifo.push_front(Event{0x49, 0x00});
	}
	if (rlen) {
		uint8_t *r = d->msgs[1].buf;
		memset(r, 0, rlen);
		// 0x60 reads the head event, 0x61 the ones behind it.
		for (unsigned off = 0; off + 8 <= rlen && !fk->fifo.empty(); off += 8) {
			memcpy(r + off, fk->fifo.front().data(), 8);
			fk->fifo.pop_front();
			if (cmd == 0x60)
				break;
		}
	}
	if (before == 1 && line_level() == 0)
		edge();
	return 0;
}

int chip_ioctl(Node &n, unsigned long req, void *arg)
{
	if (req == GPIO_GET_CHIPINFO_IOCTL) {
		auto *info = static_cast<gpiochip_info *>(arg);
		memset(info, 0, sizeof *info);
		snprintf(info->name, sizeof info->name, "%s", n.name);
		snprintf(info->label, sizeof info->label, "%s", n.label);
		info->lines = n.lines;
		logf("@chipinfo %s", n.name);
		return 0;
	}
	if (req != GPIO_V2_GET_LINE_IOCTL)
		return -ENOTTY;
	auto *lr = static_cast<gpio_v2_line_request *>(arg);
	logf("@request %s offset %u lines %u consumer %s flags 0x%llx attrs %u buf %u", n.name,
	     lr->offsets[0], lr->num_lines, lr->consumer,
	     static_cast<unsigned long long>(lr->config.flags), lr->config.num_attrs,
	     lr->event_buffer_size);
	if (lr->num_lines == 0 || lr->num_lines > GPIO_V2_LINES_MAX)
		return -EINVAL;
	for (unsigned v : lr->padding)
		if (v)
			return -EINVAL;
	for (unsigned v : lr->config.padding)
		if (v)
			return -EINVAL;
	if (lr->config.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX)
		return -EINVAL;
	for (unsigned i = 0; i < lr->num_lines; i++)
		if (lr->offsets[i] >= n.lines)
			return -EINVAL;
	const uint64_t f = lr->config.flags;
	if ((f & (GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING)) &&
	    !(f & GPIO_V2_LINE_FLAG_INPUT))
		return -EINVAL;
	if (fk->fail_line_request)
		return -EBUSY;
	int p[2];
	if (pipe2(p, O_CLOEXEC) < 0)
		return -errno;
	fcntl(p[1], F_SETFL, O_NONBLOCK);
	fk->line_w = p[1];
	fk->line_r = p[0];
	fk->nodes[p[0]] = Node{k_line, 0, 0, "", ""};
	lr->fd = p[0];
	if (line_level() == 0)
		edge();
	return 0;
}

int line_ioctl(unsigned long req, void *arg)
{
	if (req != GPIO_V2_LINE_GET_VALUES_IOCTL)
		return -ENOTTY;
	auto *v = static_cast<gpio_v2_line_values *>(arg);
	if (fk->unbound)
		return -ENODEV;
	if (v->mask == 0)
		return -EINVAL;
	if (fk->fail_values) {
		if (fk->fail_values > 0)
			fk->fail_values--;
		logf("@values !");
		return -EIO;
	}
	v->bits = static_cast<uint64_t>(line_level()) & v->mask & 1;
	return 0;
}

int uinput_ioctl(Node &n, unsigned long req, void *arg)
{
	Uinput &u = fk->uis[n.dev];
	const int d = n.dev;
	const long v = reinterpret_cast<long>(arg);
	const char *bit = nullptr;
	switch (req) {
	case UI_SET_EVBIT: bit = "evbit"; break;
	case UI_SET_KEYBIT: bit = "keybit"; break;
	case UI_SET_ABSBIT: bit = "absbit"; break;
	case UI_SET_PROPBIT: bit = "propbit"; break;
	default: break;
	}
	if (bit) {
		logf("@ui%d %s %ld", d, bit, v);
		if (u.created)
			return -EINVAL;
		if (req == UI_SET_ABSBIT && v >= 0 && v < ABS_CNT)
			u.absbit[v] = true;
		return 0;
	}
	if (req == UI_ABS_SETUP) {
		auto *s = static_cast<uinput_abs_setup *>(arg);
		const input_absinfo &a = s->absinfo;
		logf("@ui%d abs %u %d %d %d %d %d %d", d, s->code, a.value, a.minimum, a.maximum,
		     a.fuzz, a.flat, a.resolution);
		if (u.created)
			return -EINVAL;
		if (s->code > ABS_MAX)
			return -ERANGE;
		if ((a.minimum || a.maximum) && a.maximum < a.minimum)
			return -EINVAL;
		if (s->code == ABS_MT_SLOT && a.maximum > 99)
			return -EINVAL;
		u.absbit[s->code] = true;
		u.abs[s->code] = a;
		return 0;
	}
	if (req == UI_DEV_SETUP) {
		auto *s = static_cast<uinput_setup *>(arg);
		logf("@ui%d setup %04x %04x %04x %u %s %u", d, s->id.bustype, s->id.vendor,
		     s->id.product, s->id.version, s->name, s->ff_effects_max);
		if (u.created || !s->name[0])
			return -EINVAL;
		if (fk->fail_ui_setup == d)
			return -ENOMEM;
		u.setup = true;
		return 0;
	}
	if (req == UI_DEV_CREATE) {
		logf("@ui%d create", d);
		if (!u.setup)
			return -EINVAL;
		if (fk->fail_ui_create == d)
			return -ENOMEM;
		u.created = true;
		return 0;
	}
	return -ENOTTY;
}

// Waits for "go" with signals let through only inside the wait, so that one
// sent after "@gated" is seen. Returns false when a signal ended the wait.
bool gate_wait(const sigset_t *old)
{
	static read_fn r = next_fn<read_fn>("read");
	for (;;) {
		size_t nl;
		while ((nl = fk->ctlbuf.find('\n')) != std::string::npos) {
			const std::string line = fk->ctlbuf.substr(0, nl);
			fk->ctlbuf.erase(0, nl + 1);
			command(line);
			if (line == "go")
				return true;
		}
		if (fk->ctl < 0)
			return true;
		pollfd p = {fk->ctl, POLLIN, 0};
		if (ppoll(&p, 1, nullptr, old) < 0)
			return errno != EINTR;
		char buf[4096];
		const ssize_t n = r(fk->ctl, buf, sizeof buf);
		if (n <= 0) {
			fk->ctl = -1;
			return true;
		}
		fk->ctlbuf.append(buf, static_cast<size_t>(n));
	}
}

// A sleep on the virtual clock, which stands still while a sleep is gated:
// a signal that ends a gated sleep leaves all of it to sleep, and the sleep
// fails with EINTR as the kernel's does for a handled signal.
int fake_sleep(unsigned long us, unsigned long *left)
{
	state();
	logf("@sleep %lu", us);
	*left = 0;
	if (fk->gate_sleep != static_cast<long>(us))
		return 0;
	fk->gate_sleep = -1;
	sigset_t all, old;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &old);
	logf("@gated");
	const bool done = gate_wait(&old);
	sigprocmask(SIG_SETMASK, &old, nullptr);
	if (done)
		return 0;
	logf("@sleep interrupted");
	*left = us;
	errno = EINTR;
	return -1;
}

} // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
	va_list ap;
	va_start(ap, flags);
	mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
	va_end(ap);
	return do_open(path, flags, mode);
}

int open64(const char *path, int flags, ...) __attribute__((alias("open")));

int __open_2(const char *path, int flags)
{
	return do_open(path, flags, 0);
}

int ioctl(int fd, unsigned long req, ...)
{
	va_list ap;
	va_start(ap, req);
	void *arg = va_arg(ap, void *);
	va_end(ap);
	static ioctl_fn real = next_fn<ioctl_fn>("ioctl");
	state();
	Node *n = node(fd);
	int r;
	if (!n)
		return real(fd, req, arg);
	switch (n->kind) {
	case k_i2c:
		r = req == I2C_RDWR ? i2c_rdwr(static_cast<i2c_rdwr_ioctl_data *>(arg)) : -ENOTTY;
		break;
	case k_chip: r = chip_ioctl(*n, req, arg); break;
	case k_line: r = line_ioctl(req, arg); break;
	case k_uinput: r = uinput_ioctl(*n, req, arg); break;
	default: r = -ENOTTY; break;
	}
	if (r < 0) {
		errno = -r;
		return -1;
	}
	return r;
}

ssize_t write(int fd, const void *buf, size_t len)
{
	static write_fn real = next_fn<write_fn>("write");
	if (!fk)
		return real(fd, buf, len);
	state();
	Node *n = node(fd);
	if (!n || n->kind != k_uinput)
		return real(fd, buf, len);
	Uinput &u = fk->uis[n->dev];
	if (!u.created || len % sizeof(input_event) != 0) {
		logf("@ui%d bad write %zu", n->dev, len);
		errno = EINVAL;
		return -1;
	}
	if (u.fail_write) {
		if (u.fail_write > 0)
			u.fail_write--;
		logf("@ui%d write !", n->dev);
		errno = EIO;
		return -1;
	}
	const auto *ev = static_cast<const input_event *>(buf);
	if (len > sizeof *ev)
		logf("@ui%d write %zu", n->dev, len);
	for (size_t i = 0; i < len / sizeof *ev; i++)
		logf("@ui%d ev %u %u %d", n->dev, ev[i].type, ev[i].code, ev[i].value);
	return static_cast<ssize_t>(len);
}

ssize_t read(int fd, void *buf, size_t len)
{
	static read_fn real = next_fn<read_fn>("read");
	if (!fk)
		return real(fd, buf, len);
	state();
	Node *n = node(fd);
	if (!n || n->kind != k_line)
		return real(fd, buf, len);
	if (fk->unbound) {
		logf("@line read !");
		errno = ENODEV;
		return -1;
	}
	if (fk->fail_event_read) {
		fk->fail_event_read--;
		logf("@line read !");
		errno = fk->fail_event_read_errno;
		return -1;
	}
	return real(fd, buf, len);
}

int close(int fd)
{
	static close_fn real = next_fn<close_fn>("close");
	if (fk && fd >= 0 && fd < max_fd)
		fk->nodes[fd] = Node{};
	return real(fd);
}

int poll(pollfd *fds, nfds_t nfds, int timeout)
{
	static poll_fn real = next_fn<poll_fn>("poll");
	state();
	Node *n = nfds == 1 ? node(fds[0].fd) : nullptr;
	if (!n || n->kind != k_line)
		return real(fds, nfds, timeout);
	logf("@poll %d", timeout);
	if (fk->unbound) {
		fds[0].revents = POLLHUP | POLLERR;
		return 1;
	}
	// Signals reach the daemon only inside the wait itself, as they would
	// in the kernel's poll: one arriving while the fake handles a command
	// must still cut the wait short.
	sigset_t all, old;
	sigfillset(&all);
	sigprocmask(SIG_BLOCK, &all, &old);
	auto done = [&old](int r) {
		const int e = errno;
		sigprocmask(SIG_SETMASK, &old, nullptr);
		errno = e;
		return r;
	};
	// Held: the test sends its signals one by one, then "go".
	auto held = [&old] {
		if (!fk->hold)
			return false;
		fk->hold = false;
		logf("@held");
		sigprocmask(SIG_SETMASK, &old, nullptr);
		while (fk->ctl >= 0 && pump(true) != "go") {
		}
		errno = EINTR;
		return true;
	};
	if (held())
		return done(-1);
	timespec start;
	clock_gettime(CLOCK_MONOTONIC, &start);
	for (;;) {
		timespec left = {0, 0};
		if (timeout > 0) {
			timespec now;
			clock_gettime(CLOCK_MONOTONIC, &now);
			long spent = (now.tv_sec - start.tv_sec) * 1000 +
				     (now.tv_nsec - start.tv_nsec) / 1000000;
			long ms = spent >= timeout ? 0 : timeout - spent;
			left = {ms / 1000, (ms % 1000) * 1000000};
		}
		pollfd p[2] = {fds[0], {fk->ctl, POLLIN, 0}};
		int r = ppoll(p, fk->ctl >= 0 ? 2 : 1, timeout < 0 ? nullptr : &left, &old);
		if (r < 0)
			return done(r);
		fds[0].revents = p[0].revents;
		if (p[0].revents)
			return done(1);
		if (r == 0)
			return done(0);
		fk->in_poll = timeout != 0;
		pump(false);
		fk->in_poll = false;
		if (held())
			return done(-1);
		// The kernel wakes a waiting poll when the chip goes away.
		if (fk->unbound) {
			fds[0].revents = POLLHUP | POLLERR;
			return done(1);
		}
	}
}

int usleep(useconds_t us)
{
	unsigned long left;
	return fake_sleep(us, &left);
}

int nanosleep(const timespec *req, timespec *rem)
{
	const unsigned long us = static_cast<unsigned long>(req->tv_sec) * 1000000 +
				 (static_cast<unsigned long>(req->tv_nsec) + 999) / 1000;
	unsigned long left = 0;
	const int r = fake_sleep(us, &left);
	if (r < 0 && rem) {
		rem->tv_sec = static_cast<time_t>(left / 1000000);
		rem->tv_nsec = static_cast<long>(left % 1000000) * 1000;
	}
	return r;
}

DIR *opendir(const char *path)
{
	static opendir_fn real = next_fn<opendir_fn>("opendir");
	return real(remap(path).c_str());
}

char *realpath(const char *path, char *resolved)
{
	static realpath_fn real = next_fn<realpath_fn>("realpath");
	return real(remap(path).c_str(), resolved);
}

} // extern "C"
