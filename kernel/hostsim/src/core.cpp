// SPDX-License-Identifier: GPL-2.0-only
// WARN/BUG, the kernel log, tracked memory and lock checks.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/bug.h"
#include "linux/dev_printk.h"
#include "linux/device.h"
#include "linux/kernel.h"
#include "linux/lockdep.h"
#include "linux/mutex.h"
#include "linux/slab.h"
}

namespace hostsim::detail {

// Counts the spinning locks currently held. While it is nonzero, might_sleep warns and a held
// mutex is not waited for.
int atomic_depth;

namespace {

// seq comes from alloc_seq and starts at 1 after each reset; leak_report() prints it with the
// size.
struct Alloc {
	size_t size;
	unsigned long seq;
};

// reset_core() replaces all of this at once. fail_nth is the countdown read by
// alloc_should_fail(), and 0 means off.
struct Core {
	std::vector<LogLine> log;
	std::vector<Warning> warnings;
	std::map<const void *, Alloc> allocs;
	unsigned long alloc_seq = 0;
	unsigned int fail_nth = 0;
};

Core &core()
{
	static Core c;
	return c;
}

// Starts at 1 and goes up on every reset, so a value saved before a reset no longer matches after
// it.
unsigned long boot_id = 1;

// Poison for fresh, unzeroed allocations: reads of it show up in tests.
constexpr unsigned char ALLOC_POISON = 0xa5;

}  // namespace

static void reset_core()
{
	core() = Core();
	atomic_depth = 0;
	boot_id++;
}

// Every line is kept for the test. It is also printed to stderr when HOSTSIM_LOG is set to any
// value.
void log_line(int level, const std::string &dev, const std::string &driver, const std::string &text)
{
	core().log.push_back({level, dev, driver, text});
	if (getenv("HOSTSIM_LOG"))
		fprintf(stderr, "[%d] %s\n", level, core().log.back().str().c_str());
}

// A null device is logged under a placeholder name with no driver.
void dev_vlog(int level, const struct device *dev, const char *fmt, va_list args)
{
	std::string text = vformat(fmt, args);
	if (!dev) {
		log_line(level, "(NULL device *)", "", text);
		return;
	}
	log_line(level, dev_name(dev), dev_driver_string(dev), text);
}

// A countdown where the nth call fails. With fail_nth 3, calls one and two see 2 and 1 and
// succeed, the third reaches 0 and fails, and later calls succeed because 0 means off.
bool alloc_should_fail()
{
	Core &c = core();
	if (!c.fail_nth)
		return false;
	return --c.fail_nth == 0;
}

}  // namespace hostsim::detail

using namespace hostsim::detail;

namespace hostsim {

// With no device only the text is given; otherwise "driver dev: text", leaving the driver out when
// it is empty.
std::string LogLine::str() const
{
	if (dev.empty())
		return text;
	return (driver.empty() ? "" : driver + " ") + dev + ": " + text;
}

const std::vector<LogLine> &log()
{
	return core().log;
}

// Only the text is searched, not the device or driver; an empty part matches every line.
size_t log_count(const std::string &part)
{
	size_t n = 0;
	for (const auto &l : core().log)
		if (l.text.find(part) != std::string::npos)
			n++;
	return n;
}

void clear_log()
{
	core().log.clear();
}

const std::vector<Warning> &warnings()
{
	return core().warnings;
}

// Removes only the first matching warning, so a test consumes each WARN it expects. Warnings left
// over are reported by the leftover check.
bool take_warning(const std::string &part)
{
	auto &w = core().warnings;
	for (auto it = w.begin(); it != w.end(); ++it) {
		if (it->text.find(part) != std::string::npos) {
			w.erase(it);
			return true;
		}
	}
	return false;
}

size_t live_allocations()
{
	return core().allocs.size();
}

// Ordered by pointer value, the map's key, not by allocation order.
std::vector<std::string> leak_report()
{
	std::vector<std::string> out;
	for (const auto &[p, a] : core().allocs)
		out.push_back(detail::format("%zu bytes (allocation #%lu)", a.size, a.seq));
	return out;
}

// Sets the countdown and returns what was left of the previous one. For example,
// fail_allocation(2), then one kmalloc, then fail_allocation(0) returns 1.
unsigned int fail_allocation(unsigned int nth)
{
	unsigned int left = core().fail_nth;
	core().fail_nth = nth;
	return left;
}

}  // namespace hostsim

extern "C" {

unsigned long hostsim_boot_id(void)
{
	return boot_id;
}

// Logged at level 4 with an empty device, so LogLine::str() shows the text alone.
void hostsim_warn(const char *file, int line, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string text = vformat(fmt, ap);
	va_end(ap);
	std::string where = std::string(file) + ":" + std::to_string(line);
	core().warnings.push_back({where, text});
	log_line(4, "", "", "WARNING: " + where + ": " + text);
}

// Prints to stderr and aborts without touching the log.
void hostsim_bug(const char *file, int line, const char *cond)
{
	fprintf(stderr, "kernel BUG at %s:%d: %s\n", file, line, cond);
	abort();
}

void hostsim_might_sleep(const char *file, int line)
{
	if (atomic_depth)
		hostsim_warn(file, line, "BUG: sleeping function called from invalid context");
}

// A leading \001 followed by a nonzero byte is a level prefix. A digit 0 to 7 picks the level,
// anything else keeps 4, and both bytes are skipped either way. The return value is the length of
// the text without the prefix.
int _printk(const char *fmt, ...)
{
	int level = 4;
	if (fmt[0] == '\001' && fmt[1]) {
		if (fmt[1] >= '0' && fmt[1] <= '7')
			level = fmt[1] - '0';
		fmt += 2;
	}
	va_list ap;
	va_start(ap, fmt);
	std::string text = vformat(fmt, ap);
	va_end(ap);
	log_line(level, "", "", text);
	return (int)text.size();
}

// Any level string without a digit 0 to 7 after \001 is logged at 4.
void _dev_printk(const char *level, const struct device *dev, const char *fmt, ...)
{
	int lvl = (level[0] == '\001' && level[1] >= '0' && level[1] <= '7') ? level[1] - '0' : 4;
	va_list ap;
	va_start(ap, fmt);
	dev_vlog(lvl, dev, fmt, ap);
	va_end(ap);
}

// Each expansion defines a variadic device logger with a fixed level: err 3, warn 4, notice 5,
// info 6.
#define DEV_LOG(fn, lvl)							\
	void fn(const struct device *dev, const char *fmt, ...)		\
	{									\
		va_list ap;							\
		va_start(ap, fmt);						\
		dev_vlog(lvl, dev, fmt, ap);					\
		va_end(ap);							\
	}
DEV_LOG(_dev_err, 3)
DEV_LOG(_dev_warn, 4)
DEV_LOG(_dev_notice, 5)
DEV_LOG(_dev_info, 6)

// drivers/base/core.c: deferral is recorded with the driver's name before
// it (dd.c, and only debug-logged), -ENOMEM
// stays silent, anything else is an error line "error %pe: <message>".
int dev_err_probe(const struct device *dev, int err, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	std::string msg = vformat(fmt, ap);
	va_end(ap);
	if (err == -EPROBE_DEFER) {
		set_deferred_reason(dev, std::string(dev_driver_string(dev)) + ": " + msg);
	} else if (err != -ENOMEM) {
		_dev_err(dev, "error %pe: %s", ERR_PTR(err), msg.c_str());
	}
	// err is returned unchanged, so callers can write return dev_err_probe(...).
	return err;
}

// ---- memory ----

void *kmalloc(size_t size, gfp_t flags)
{
	Core &c = core();
	if (alloc_should_fail())
		return NULL;
	// A zero-size request still gets a distinct pointer to track, instead of a possible NULL that
	// would read as failure.
	void *p = malloc(size ? size : 1);
	if (!p)
		return NULL;
	// Zeroed only with __GFP_ZERO; otherwise the memory is poisoned. A zero size writes nothing.
	memset(p, (flags & __GFP_ZERO) ? 0 : ALLOC_POISON, size);
	c.allocs[p] = {size, ++c.alloc_seq};
	return p;
}

void kfree(const void *p)
{
	if (!p)
		return;
	Core &c = core();
	auto it = c.allocs.find(p);
	// A pointer not in the map was never allocated here or was already freed. It only warns and is
	// not passed to free().
	if (it == c.allocs.end()) {
		hostsim_warn(__FILE__, __LINE__, "kfree of unknown or freed pointer %p", p);
		return;
	}
	std::string what;
	// memory_drop_pending() reports in `what` anything still pending inside the block. The block
	// is freed anyway after the warning.
	if (memory_drop_pending(p, it->second.size, &what))
		hostsim_warn(__FILE__, __LINE__, "freeing memory with %s still pending", what.c_str());
	c.allocs.erase(it);
	free(const_cast<void *>(p));
}

// Gives the size that was requested, or 0 for a pointer not tracked here.
size_t ksize(const void *p)
{
	auto it = core().allocs.find(p);
	return it == core().allocs.end() ? 0 : it->second.size;
}

// Always allocates a new block, even to shrink. A null p behaves like kmalloc(), and on failure
// NULL is returned with the old block still valid. The copy takes the smaller size, so 16 bytes
// shrunk to 8 copies 8.
void *krealloc(const void *p, size_t new_size, gfp_t flags)
{
	void *n = kmalloc(new_size, flags);
	if (!n || !p)
		return n;
	size_t old = ksize(p);
	memcpy(n, p, old < new_size ? old : new_size);
	kfree(p);
	return n;
}

// ---- locks ----

void hostsim_lock_init(struct hostsim_lock *l, const char *name, int atomic)
{
	l->name = name;
	l->held = 0;
	l->atomic = atomic;
	l->owner = nullptr;
}

// A mutex held by another context is waited for; a spinning lock, or any
// lock taken in atomic context, cannot wait here: taking it held is a WARN.
void hostsim_lock_acquire(struct hostsim_lock *l, const char *file, int line)
{
	if (!l->atomic)
		hostsim_might_sleep(file, line);
	Ctx *me = current_ctx();
	// A mutex held by another context, outside atomic context, is handed to wait_lock(), and this
	// call returns without touching held or owner.
	if (l->held && !l->atomic && !atomic_depth && l->owner != me) {
		wait_lock(l);
		return;
	}
	// A re-take by the owner, or of a held spinning lock, warns but still counts up, so each take
	// needs its own release.
	if (l->held)
		hostsim_warn(file, line, "possible recursive locking detected: %s", l->name);
	l->held++;
	l->owner = me;
	if (l->atomic)
		atomic_depth++;
}

void hostsim_lock_release(struct hostsim_lock *l, const char *file, int line)
{
	// An unbalanced release only warns and changes nothing.
	if (!l->held) {
		hostsim_warn(file, line, "bad unlock balance detected: %s", l->name);
		return;
	}
	l->held--;
	if (l->atomic)
		atomic_depth--;
	// The owner is cleared only at the last release, and only a mutex calls lock_released().
	if (!l->held) {
		l->owner = nullptr;
		if (!l->atomic)
			lock_released();
	}
}

void hostsim_lock_assert_held(const struct hostsim_lock *l, const char *file, int line)
{
	// Checks only that someone holds it, not that the caller does.
	if (!l->held)
		hostsim_warn(file, line, "lockdep_assert_held(%s) failed", l->name ? l->name : "?");
}

// Does nothing; the devres action only ties the mutex to the device's lifetime.
static void devm_mutex_release(void *lock)
{
	(void)lock;
}

int __devm_mutex_init(struct device *dev, struct mutex *lock, const char *name)
{
	hostsim_lock_init(&lock->hs, name, 0);
	return devm_add_action_or_reset(dev, devm_mutex_release, lock);
}

}  // extern "C"

namespace hostsim::detail {

// Runs in the CORE phase. Every live allocation and every warning not taken becomes a problem.
const Registration registration({"core", Phase::CORE, reset_core,
	[](std::vector<std::string> &problems) {
		for (const auto &leak : hostsim::leak_report())
			problems.push_back("leaked " + leak);
		for (const auto &w : hostsim::warnings())
			problems.push_back("unexpected WARN at " + w.where + ": " + w.text);
	}});

}  // namespace hostsim::detail
