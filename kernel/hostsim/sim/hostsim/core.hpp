// SPDX-License-Identifier: GPL-2.0-only
// Starting the simulated kernel afresh; its log, WARNs and memory.
//
// The fake models WARN/BUG (a test fails on a WARN it did not take), printk
// and `dev_*` capture, `dev_err_probe` ("error %pe: msg", silent for -ENOMEM,
// deferral reason recorded as "<driver>: msg"), kmalloc with leak report,
// poison and fault injection, freeing memory that still holds queued work or
// an armed timer (WARN), mutexes with owners (a contended one is waited for).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct device;

namespace hostsim {

// Start afresh: no devices, drivers, modules, time 0, empty log. Within a
// KernelTest it first fails the test on what the kernel it replaces left
// behind, as the test's end does (check_clean()).
void reset();
// The same without the check, for a test that means to leave things behind.
void reset_discarding();

struct LogLine {
	int level;		// 0 (emerg) .. 7 (debug)
	std::string dev;	// device name, empty for printk
	std::string driver;	// what the kernel prints before the device name
	std::string text;	// message without the level prefix
	std::string str() const;
};
const std::vector<LogLine> &log();
// Number of lines whose text contains `part`.
size_t log_count(const std::string &part);
void clear_log();

struct Warning {
	std::string where;
	std::string text;
};
// WARNs not yet taken; the fixture fails a test that leaves any behind.
const std::vector<Warning> &warnings();
// Takes (accepts) the first warning containing `part`; false if none.
bool take_warning(const std::string &part);

// Allocations the simulated kernel holds (kmalloc and friends).
size_t live_allocations();
std::vector<std::string> leak_report();
// The n-th allocation from now fails (1: the next one); 0 disarms. Returns
// how many allocations the failure armed before still had to wait for (0
// once it has struck, or when none was armed).
unsigned int fail_allocation(unsigned int nth);

}  // namespace hostsim
