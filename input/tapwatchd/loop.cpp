// The event loop: wait for the interrupt line, drain the controller and turn
// its events into multi-touch reports.
#include "tapwatchd.h"

#include <cerrno>
#include <cstdio>
#include <linux/gpio.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

// A controller that holds the line low while its reads fail must not keep
// the daemon spinning: after this many failures in a row the pass ends and
// the next poll waits a short pause, so that a passing bus error costs
// milliseconds, not the idle timeout.
constexpr int max_read_fails = 8;
constexpr int retry_pause_ms = 20;
// Batches per pass, so that a line held low cannot starve the request step.
constexpr int max_batches = 16;
constexpr int idle_timeout_ms = 1000;

void emit(int type, int code, int value)
{
	input_event ev = {};
	ev.type = static_cast<uint16_t>(type);
	ev.code = static_cast<uint16_t>(code);
	ev.value = value;
	if (write(ui, &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev))
		perror("uinput write");
}

void transform(int x, int y, int *ox, int *oy)
{
	int X, Y;
	if (swap) {
		X = invx ? native_h - y : y;
		Y = invy ? native_w - x : x;
	} else {
		X = invx ? native_w - x : x;
		Y = invy ? native_h - y : y;
	}
	const int W = out_w(), H = out_h();
	switch (rot) {
	case 1:
		*ox = W - (W * Y) / H;
		*oy = (H * X) / W;
		break;
	case 2:
		*ox = W - X;
		*oy = H - Y;
		break;
	case 3:
		*ox = (W * Y) / H;
		*oy = H - (H * X) / W;
		break;
	default:
		*ox = X;
		*oy = Y;
		break;
	}
}

// Slots whose contact began in the batch being handled and has not yet been
// reported in a frame of its own.
static int began_mask;

// Ends the frame so far with the single-touch state and a report.
static void report_frame(int active_mask)
{
	emit(EV_KEY, BTN_TOUCH, active_mask ? 1 : 0);
	if (active_mask) {
		const int j = __builtin_ctz(static_cast<unsigned>(active_mask));
		emit(EV_ABS, ABS_X, lastx[j]);
		emit(EV_ABS, ABS_Y, lasty[j]);
	}
}

// A coordinate event: a contact's position and size in its slot, or its
// release. Returns true when it wrote contact data.
static bool handle_contact(const fts_event &e, int *active_mask)
{
	const int slot = ev_slot(e);
	if (lpm != lpm_normal || slot >= n_slots)
		return false;

	int X, Y;
	transform(ev_x(e), ev_y(e), &X, &Y);

	const int bit = 1 << slot;
	if (!ev_is_contact(e)) {
		// A tap that began in this batch is reported down before it
		// goes up: in one frame single-touch clients would never see
		// BTN_TOUCH 1.
		if ((*active_mask & bit) && (began_mask & bit)) {
			report_frame(*active_mask);
			emit(EV_SYN, SYN_REPORT, 0);
			began_mask = 0;
		}
		emit(EV_ABS, ABS_MT_SLOT, slot);
		if (!(*active_mask & bit))
			return false;
		emit(EV_ABS, ABS_MT_TRACKING_ID, -1);
		*active_mask &= ~bit;
		return true;
	}
	emit(EV_ABS, ABS_MT_SLOT, slot);
	if (!(*active_mask & bit)) {
		emit(EV_ABS, ABS_MT_TRACKING_ID, track);
		// Ids wrap at 16 bits; keeping track itself there avoids overflow.
		track = (track + 1) & 0xFFFF;
		*active_mask |= bit;
		began_mask |= bit;
	}
	emit(EV_ABS, ABS_MT_POSITION_X, X);
	emit(EV_ABS, ABS_MT_POSITION_Y, Y);
	lastx[slot] = X;
	lasty[slot] = Y;
	emit(EV_ABS, ABS_MT_TOUCH_MAJOR, e.b[4]);
	emit(EV_ABS, ABS_MT_TOUCH_MINOR, e.b[5]);
	return true;
}

bool handle_event(const fts_event &e, int *active_mask)
{
	const uint8_t *b = e.b;
	if (debug)
		fprintf(stderr, "ev %02x %02x %02x %02x %02x %02x %02x %02x\n", b[0], b[1],
			b[2], b[3], b[4], b[5], b[6], b[7]);

	switch (ev_kind(e)) {
	case kind_coord:
		return handle_contact(e, active_mask);
	case kind_status:
		if (ev_is_status_error(e))
			fprintf(stderr, "status error %02x %02x\n", b[1], b[2]);
		return false;
	case kind_gesture:
		fprintf(stderr, "gesture sf %d type %d id %d\n", b[0] >> 6, (b[0] >> 2) & 0x0F,
			b[1]);
		wake_test(e);
		return false;
	default:
		return false;
	}
}

void close_batch(int prev, int active_mask, bool wrote_contact)
{
	began_mask = 0;
	report_frame(active_mask);
	// A tap that began and ended within the batch still needs its report.
	if (active_mask || prev || wrote_contact)
		emit(EV_SYN, SYN_REPORT, 0);
}

void lift_all(int *active_mask)
{
	for (int i = 0; i < n_slots; i++) {
		if (!(*active_mask & (1 << i)))
			continue;
		emit(EV_ABS, ABS_MT_SLOT, i);
		emit(EV_ABS, ABS_MT_TRACKING_ID, -1);
	}
	*active_mask = 0;
	emit(EV_KEY, BTN_TOUCH, 0);
	emit(EV_SYN, SYN_REPORT, 0);
}

// 1 when the line reads low, 0 when high, -1 when it cannot be read.
static int line_low()
{
	gpio_v2_line_values v = {};
	v.mask = 1;
	if (ioctl(gpio, GPIO_V2_LINE_GET_VALUES_IOCTL, &v) < 0)
		return -1;
	return (v.bits & 1) ? 0 : 1;
}

// One batch: the first event and whatever the controller says follows it.
// Returns -1 when the first read fails.
static int read_batch(int *active_mask)
{
	fts_event buf[1 + max_more];
	const int prev = *active_mask;
	if (xfer(cmd_read_event, sizeof cmd_read_event, buf[0].b, sizeof buf[0].b) != 0)
		return -1;
	int n = ev_more_count(buf[0]);
	if (n && xfer(cmd_read_more, sizeof cmd_read_more, buf[1].b,
		      static_cast<uint16_t>(n * sizeof(fts_event))) != 0)
		n = 0;
	bool wrote = false;
	for (int i = 0; i <= n; i++)
		wrote |= handle_event(buf[i], active_mask);
	close_batch(prev, *active_mask, wrote);
	return 0;
}

// Returns true when the pass ended on read failures.
static bool drain(int *active_mask)
{
	int fails = 0;
	for (int batches = 0; batches < max_batches;) {
		if (line_low() != 1)
			return false;
		if (read_batch(active_mask) < 0) {
			if (++fails >= max_read_fails)
				return true;
			continue;
		}
		fails = 0;
		batches++;
	}
	return false;
}

int loop_pass(int *active_mask, bool *stalled)
{
	request_step(active_mask);

	int timeout = idle_timeout_ms;
	if (line_low() == 1)
		timeout = *stalled ? retry_pause_ms : 0;
	pollfd p = {gpio, POLLIN, 0};
	if (poll(&p, 1, timeout) > 0) {
		// The chip went away (unbound): every later poll would return
		// at once. Ending lets the init system start the daemon afresh.
		if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
			fprintf(stderr, "gpio%d: interrupt line lost\n", irq_line);
			return -1;
		}
		gpio_v2_line_event le;
		if (read(gpio, &le, sizeof le) < 0 && errno != EINTR && errno != EAGAIN) {
			perror("gpio event");
			return -1;
		}
	}
	*stalled = drain(active_mask);
	return 0;
}

void run_loop(int *active_mask)
{
	bool stalled = false;
	while (loop_pass(active_mask, &stalled) == 0) {
	}
}
