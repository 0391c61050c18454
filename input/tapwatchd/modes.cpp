// Power-mode and rotation requests, and the double-tap wake.
#include "tapwatchd.h"

#include <cstdio>
#include <linux/input.h>
#include <unistd.h>

// Moves the controller to mode w. Open contacts are lifted first for any mode other than normal,
// because handle_contact drops every coordinate event outside normal mode and would never release
// them. Sensing off only stops scanning. Leaving it restarts scanning before the mode write, and
// the 20 ms pause comes before the double-tap writes. lpm is set even when a transfer fails, so
// request_step does not retry that switch.
static void set_mode(int w, int *active_mask)
{
	if (w != lpm_normal && *active_mask)
		lift_all(active_mask);

	if (w == lpm_sensing_off) {
		if (xfer(cmd_scan_off, sizeof cmd_scan_off, nullptr, 0) != 0)
			fputs("scan off failed\n", stderr);
		lpm = lpm_sensing_off;
		fputs("sensing off (suspend)\n", stderr);
		return;
	}

	if (lpm == lpm_sensing_off && xfer(cmd_scan_on, sizeof cmd_scan_on, nullptr, 0) != 0)
		fputs("scan on failed\n", stderr);
	const uint8_t opmode[] = {0x31, static_cast<uint8_t>(w == lpm_doubletap ? 0x01 : 0x00)};
	if (xfer(opmode, sizeof opmode, nullptr, 0) != 0)
		fprintf(stderr, "opmode %d failed\n", w);
	sleep_us(20000);

	if (w == lpm_doubletap) {
		static const uint8_t arm1[] = {0x39, 0x02};
		static const uint8_t arm2[] = {0xAA, 0x00, 0x00, 0x04};
		static const uint8_t arm3[] = {0xC0, 0x00, 0x00};
		xfer(arm1, sizeof arm1, nullptr, 0);
		xfer(arm2, sizeof arm2, nullptr, 0);
		xfer(arm3, sizeof arm3, nullptr, 0);
		lpm = lpm_doubletap;
		fprintf(stderr, "low power %s\n", "on (double tap armed)");
	} else {
		lpm = lpm_normal;
		fprintf(stderr, "low power %s\n", "off");
	}
}

void request_step(int *active_mask)
{
	// One reading of each word, so that a signal arriving mid-step cannot
	// split a transition between two requested values.
	const int w = want_lpm;
	const int r = want_rot;

	if (w != lpm)
		set_mode(w, active_mask);

	if (r != rot) {
		if (*active_mask)
			lift_all(active_mask);
		rot = r;
		fprintf(stderr, "rotation %d\n", r * 90);
	}
}

// Acts only outside normal mode. A gesture with sf 1 and type 1 in its first byte, or with id byte
// 1, sends one KEY_WAKEUP press and one release, each followed by its own SYN_REPORT, in a single
// write to the wake device.
void wake_test(const fts_event &e)
{
	if (lpm == lpm_normal)
		return;
	const int sf = e.b[0] >> 6, type = (e.b[0] >> 2) & 0x0F, id = e.b[1];
	if (!((sf == 1 && type == 1) || id == 1))
		return;

	input_event evs[4] = {};
	evs[0].type = EV_KEY;
	evs[0].code = KEY_WAKEUP;
	evs[0].value = 1;
	evs[1].type = EV_SYN;
	evs[1].code = SYN_REPORT;
	evs[2].type = EV_KEY;
	evs[2].code = KEY_WAKEUP;
	evs[2].value = 0;
	evs[3].type = EV_SYN;
	evs[3].code = SYN_REPORT;
	if (write(wake_ui, evs, sizeof evs) != static_cast<ssize_t>(sizeof evs))
		perror("wake uinput write");
}
