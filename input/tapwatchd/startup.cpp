// Configuration, signals, board discovery, controller bring-up and the two
// input devices.
#include "tapwatchd.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <linux/gpio.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

// Orientation defaults, overridden by read_env; transform only tests swap, invx and invy for
// non-zero, so any integer from the environment works.
int swap = 1, invx = 0, invy = 1, debug = 0;
int i2c, gpio, ui, wake_ui;
// Written only by on_signal and read once per pass by request_step; lpm and rot hold the mode and
// rotation last applied.
volatile sig_atomic_t want_lpm = 0, want_rot = 0;
int lpm = 0, rot = 0;
// Next tracking id; handle_contact keeps it in 0..65535, the range declared for
// ABS_MT_TRACKING_ID.
int track = 0;
int lastx[n_slots], lasty[n_slots];

int env_int(const char *s)
{
	// Only the low 32 bits count, so "4294967296" reads as 0.
	return static_cast<int>(static_cast<uint32_t>(strtol(s, nullptr, 10)));
}

void read_env()
{
	const char *s;
	if ((s = getenv("VORLAN_TOUCH_SWAP")))
		swap = env_int(s);
	if ((s = getenv("VORLAN_TOUCH_INVX")))
		invx = env_int(s) != 0;
	if ((s = getenv("VORLAN_TOUCH_INVY")))
		invy = env_int(s);
	if ((s = getenv("VORLAN_TOUCH_DEBUG")))
		debug = env_int(s) != 0;
}

// Read once before any handler is installed: the handler itself only
// compares numbers.
static const int rt_min = SIGRTMIN;

// Only stores a request for request_step to apply. SIGRTMIN to SIGRTMIN+3 select rotation 0 to 3
// (logged as r*90 degrees), SIGHUP sensing off and SIGUSR1 double tap. Any other installed signal,
// here SIGUSR2, selects normal mode.
void on_signal(int sig)
{
	if (sig >= rt_min && sig <= rt_min + 3)
		want_rot = sig - rt_min;
	else if (sig == SIGHUP)
		want_lpm = lpm_sensing_off;
	else if (sig == SIGUSR1)
		want_lpm = lpm_doubletap;
	else
		want_lpm = lpm_normal;
}

void install_signals()
{
	// No SA_RESTART: a request must cut the loop's poll short.
	struct sigaction sa = {};
	sa.sa_handler = on_signal;
	sigemptyset(&sa.sa_mask);
	sa.sa_flags = 0;
	const int sigs[] = {SIGUSR1, SIGUSR2, SIGHUP, SIGRTMIN, SIGRTMIN + 1,
			    SIGRTMIN + 2, SIGRTMIN + 3};
	for (int s : sigs)
		sigaction(s, &sa, nullptr);
}

// Picks the first I2C adapter whose resolved of_node path contains the fixed node name and writes
// its /dev path; returns -1 when none matches or sysfs cannot be opened.
int find_bus(char path[64])
{
	DIR *d = opendir("/sys/bus/i2c/devices");
	if (!d)
		return -1;
	char link[4096], node[4096];
	while (dirent *de = readdir(d)) {
		if (strncmp(de->d_name, "i2c-", 4) != 0)
			continue;
		snprintf(link, sizeof link, "/sys/bus/i2c/devices/%s/of_node", de->d_name);
		if (!realpath(link, node) || !strstr(node, "i2c@a84000"))
			continue;
		// A cut path would name some other node.
		if (snprintf(path, 64, "/dev/%s", de->d_name) >= 64)
			continue;
		closedir(d);
		return 0;
	}
	closedir(d);
	return -1;
}

// Opens the first chip that can carry the interrupt line; -1 when none does.
static int open_pinctrl_chip(DIR *d)
{
	char path[300];
	while (dirent *de = readdir(d)) {
		if (strncmp(de->d_name, "gpiochip", 8) != 0)
			continue;
		snprintf(path, sizeof path, "/dev/%s", de->d_name);
		int fd = open(path, O_RDWR);
		if (fd < 0)
			continue;
		gpiochip_info info = {};
		// Needs at least 150 lines, enough for irq_line 123, and a label containing pinctrl; other
		// chips are closed and skipped.
		if (ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0 && info.lines >= 150 &&
		    strstr(info.label, "pinctrl"))
			return fd;
		close(fd);
	}
	return -1;
}

// Requests irq_line as an input with falling-edge events and returns the line descriptor that the
// loop polls and reads; the chip descriptor is closed either way.
int get_irq_line()
{
	DIR *d = opendir("/dev");
	if (!d)
		return -1;
	int chip = open_pinctrl_chip(d);
	if (chip < 0) {
		closedir(d);
		return -1;
	}
	gpio_v2_line_request req = {};
	req.offsets[0] = irq_line;
	req.num_lines = 1;
	strcpy(req.consumer, "tapwatchd");
	req.config.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_FALLING;
	int fd = -1;
	if (ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &req) < 0)
		perror("GPIO_V2_GET_LINE_IOCTL");
	else
		fd = req.fd;
	close(chip);
	closedir(d);
	return fd < 0 ? -1 : fd;
}

static void send_cmd(std::initializer_list<uint8_t> bytes)
{
	xfer(bytes.begin(), static_cast<uint16_t>(bytes.size()), nullptr, 0);
}

// The controller's waits. usleep ends early on any handled signal (our
// handlers do not restart calls), so sleep out whatever is left.
void sleep_us(long us)
{
	// Example: 1,500,000 us gives 1 s and 500,000,000 ns; nanosleep writes the remainder into t,
	// so a retry sleeps only what is left.
	timespec t = {us / 1000000, (us % 1000000) * 1000};
	while (nanosleep(&t, &t) < 0 && errno == EINTR) {
	}
}

// Waits for the ready event in 20 ms steps with at most 50 reads, and carries on with a message if
// none comes. The later command bytes and pauses go out without checking their results, and
// scanning is switched on last.
void bring_up()
{
	xfer(cmd_reset, sizeof cmd_reset, nullptr, 0);
	bool ready = false;
	for (int i = 0; i < 50 && !ready; i++) {
		sleep_us(20000);
		fts_event e;
		ready = xfer(cmd_read_event, sizeof cmd_read_event, e.b, sizeof e.b) == 0 &&
			ev_is_ready(e);
	}
	if (!ready)
		fputs("no ready event after reset\n", stderr);
	send_cmd({0x62});
	send_cmd({0x30, 0x61, 0x00});
	sleep_us(10000);
	send_cmd({0x13});
	sleep_us(500000);
	send_cmd({0x62});
	if (xfer(cmd_scan_on, sizeof cmd_scan_on, nullptr, 0) != 0)
		fputs("scan on failed\n", stderr);
}

// Declares code as an absolute axis ranging 0..max; neither ioctl result is checked.
void abs_setup(int code, int max)
{
	ioctl(ui, UI_SET_ABSBIT, code);
	uinput_abs_setup s = {};
	s.code = static_cast<uint16_t>(code);
	s.absinfo.value = 0;
	s.absinfo.minimum = 0;
	s.absinfo.maximum = max;
	ioctl(ui, UI_ABS_SETUP, &s);
}

int create_touchscreen()
{
	ui = open("/dev/uinput", O_WRONLY);
	if (ui < 0) {
		perror("/dev/uinput");
		return -1;
	}
	ioctl(ui, UI_SET_EVBIT, EV_KEY);
	ioctl(ui, UI_SET_KEYBIT, BTN_TOUCH);
	ioctl(ui, UI_SET_EVBIT, EV_ABS);
	ioctl(ui, UI_SET_PROPBIT, INPUT_PROP_DIRECT);

	// Position axes take out_w and out_h, which follow swap, so read_env must have run already;
	// transform reports within these same ranges.
	abs_setup(ABS_X, out_w());
	abs_setup(ABS_Y, out_h());
	abs_setup(ABS_MT_SLOT, n_slots - 1);
	abs_setup(ABS_MT_TRACKING_ID, 65535);
	abs_setup(ABS_MT_POSITION_X, out_w());
	abs_setup(ABS_MT_POSITION_Y, out_h());
	abs_setup(ABS_MT_TOUCH_MAJOR, 255);
	abs_setup(ABS_MT_TOUCH_MINOR, 255);

	uinput_setup s = {};
	s.id.bustype = BUS_I2C;
	s.id.vendor = 0x0483;
	s.id.product = 0x1ba9;
	s.id.version = 0;
	strcpy(s.name, "STM FTS1BA90A Touchscreen");
	s.ff_effects_max = 0;
	// Every bit and axis must be declared before UI_DEV_CREATE; only after it does the device
	// exist for emit.
	if (ioctl(ui, UI_DEV_SETUP, &s) < 0 || ioctl(ui, UI_DEV_CREATE) < 0) {
		perror("uinput setup");
		return -1;
	}
	return 0;
}

int create_wake_device()
{
	wake_ui = open("/dev/uinput", O_WRONLY);
	if (wake_ui < 0) {
		perror("/dev/uinput");
		return -1;
	}
	ioctl(wake_ui, UI_SET_EVBIT, EV_KEY);
	ioctl(wake_ui, UI_SET_KEYBIT, KEY_WAKEUP);

	uinput_setup s = {};
	s.id.bustype = BUS_VIRTUAL;
	strcpy(s.name, "vorlan double tap");
	if (ioctl(wake_ui, UI_DEV_SETUP, &s) < 0 || ioctl(wake_ui, UI_DEV_CREATE) < 0) {
		perror("wake uinput setup");
		return -1;
	}
	return 0;
}

// Closed standard descriptors are taken by /dev/null before anything else
// is opened: the bus landing on 2 would get every message as a write to
// the controller.
static void fill_std_descriptors()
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

// Standard descriptors are filled before any open, and signals are installed before bring_up. A
// request arriving during start-up therefore waits in want_lpm or want_rot until the first pass.
// Every exit returns 1, including the one after run_loop, which ends only when the interrupt line
// is lost.
int tapwatchd_main(int argc, char **argv)
{
	fill_std_descriptors();
	read_env();
	install_signals();

	char bus[64];
	if (argc > 1) {
		// A cut path would name some other node.
		if (strlen(argv[1]) >= sizeof bus) {
			fputs("i2c bus path too long\n", stderr);
			return 1;
		}
		strcpy(bus, argv[1]);
	} else if (find_bus(bus) < 0) {
		fputs("no i2c bus at a84000\n", stderr);
		return 1;
	}

	i2c = open(bus, O_RDWR);
	if (i2c < 0) {
		perror(bus);
		return 1;
	}

	gpio = get_irq_line();
	if (gpio < 0) {
		fprintf(stderr, "cannot get gpio%d\n", irq_line);
		return 1;
	}

	bring_up();

	if (create_touchscreen() < 0)
		return 1;
	fprintf(stderr, "tapwatchd: %s, irq gpio%d, swap=%d invx=%d invy=%d\n", bus,
		irq_line, swap, invx, invy);
	if (create_wake_device() < 0)
		return 1;

	// No slot is down at start; the same mask passes through request_step, the drain and lift_all.
	int active_mask = 0;
	run_loop(&active_mask);
	return 1;
}
