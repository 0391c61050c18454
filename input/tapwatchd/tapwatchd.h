// tapwatchd: user-space driver of the STM FTS1BA90A touch controller.
#pragma once

#include <csignal>
#include <cstdint>

// Controller link and event record.

constexpr uint16_t fts_addr = 0x49;

constexpr uint8_t cmd_reset[] = {0x12};
constexpr uint8_t cmd_read_event[] = {0x60};
constexpr uint8_t cmd_read_more[] = {0x61};
constexpr uint8_t cmd_scan_on[] = {0xA0, 0x00, 0x01};
constexpr uint8_t cmd_scan_off[] = {0xA0, 0x00, 0x00};

enum { kind_coord = 0, kind_status = 1, kind_gesture = 2 };

struct fts_event {
	uint8_t b[8];
};

constexpr int max_more = 31;

inline int ev_kind(const fts_event &e) { return e.b[0] & 0x03; }
inline int ev_slot(const fts_event &e) { return (e.b[0] >> 2) & 0x0F; }
inline int ev_touch_status(const fts_event &e) { return e.b[0] >> 6; }
inline int ev_x(const fts_event &e) { return (e.b[1] << 4) | (e.b[3] >> 4); }
inline int ev_y(const fts_event &e) { return (e.b[2] << 4) | (e.b[3] & 0x0F); }
inline int ev_touch_type(const fts_event &e)
{
	return ((e.b[6] >> 6) << 2) | (e.b[7] >> 6);
}
inline int ev_more_count(const fts_event &e)
{
	int n = e.b[7] & 0x3F;
	return n > max_more ? max_more : n;
}
// Types 0, 3 and 6 are contacts; release status 3 ends one regardless.
inline bool ev_is_contact(const fts_event &e)
{
	return ((0x49 >> ev_touch_type(e)) & 1) && ev_touch_status(e) != 3;
}
inline bool ev_is_ready(const fts_event &e)
{
	return e.b[0] == 0x49 && e.b[1] == 0x00;
}
inline bool ev_is_status_error(const fts_event &e)
{
	return ev_kind(e) == kind_status && (e.b[0] & 0x3C) == 0x04;
}

// One combined I2C_RDWR transfer to the controller: write w, then read rlen
// bytes into r when rlen is not 0. Returns 0 or the negated errno.
int xfer(const uint8_t *w, uint16_t wlen, uint8_t *r, uint16_t rlen);

// Daemon state.

constexpr int n_slots = 10;
constexpr int native_w = 1599;
constexpr int native_h = 2559;
constexpr int irq_line = 123;

extern int swap, invx, invy, debug;
extern int i2c, gpio, ui, wake_ui;
extern volatile sig_atomic_t want_lpm, want_rot;
extern int lpm, rot;
extern int track;
extern int lastx[n_slots], lasty[n_slots];

enum { lpm_normal = 0, lpm_doubletap = 1, lpm_sensing_off = 2 };

// Start-up.

int env_int(const char *s);
void read_env();
void on_signal(int sig);
void install_signals();
int find_bus(char path[64]);
int get_irq_line();
void sleep_us(long us);
void bring_up();
void abs_setup(int code, int max);
int create_touchscreen();
int create_wake_device();
int tapwatchd_main(int argc, char **argv);

// Event loop and contact reporting.

// W and H: the declared maxima of ABS_X and ABS_Y.
inline int out_w() { return swap ? native_h : native_w; }
inline int out_h() { return swap ? native_w : native_h; }

void transform(int x, int y, int *ox, int *oy);
void emit(int type, int code, int value);
// Returns true when the event wrote contact data (a tracking id, position or size).
bool handle_event(const fts_event &e, int *active_mask);
void close_batch(int prev, int active_mask, bool wrote_contact);
void lift_all(int *active_mask);
// One pass: requests, wait, drain. stalled carries a read-failure pause
// into the next pass. Returns -1 when the interrupt line is lost.
int loop_pass(int *active_mask, bool *stalled);
// Returns only when the interrupt line is lost.
void run_loop(int *active_mask);

// Power modes, rotation and wake.

void request_step(int *active_mask);
void wake_test(const fts_event &e);
