// SPDX-License-Identifier: GPL-2.0-only
// The virtual clock and the run loop: nothing runs until a test lets it.
//
// The fake models clock, jiffies, `msecs_to_jiffies`, timers on the HZ 250
// timer wheel, `msleep` (a wheel timer) and `usleep_range` that let the
// kernel run meanwhile, `udelay`, the run loop, high-resolution timers that
// fire at their expiry (the runtime-PM autosuspend timer).
#pragma once

#include <cstdint>

namespace hostsim {

// Let the kernel run without moving the clock: timers already due, pending
// interrupts and queued work, until nothing is left to do.
void run();
// Move the clock forward, running everything that falls due in order.
void advance_ns(uint64_t ns);
inline void advance_us(uint64_t us) { advance_ns(us * 1000); }
inline void advance_ms(uint64_t ms) { advance_ns(ms * 1000000); }
uint64_t now_ns();
unsigned long jiffies();

}  // namespace hostsim
