// SPDX-License-Identifier: GPL-2.0-only
// Shared between the fakes; never seen by module code or tests.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include "linux/device.h"
#include "linux/lockdep.h"
#include "linux/of.h"
#include "linux/workqueue.h"
}

namespace hostsim::detail {

// Each subsystem registers how it starts afresh and what a test must not
// leave behind of it; hostsim::reset() and check_clean() walk the
// registrations by phase, then by name, so that the order does not depend on
// the link order. A subsystem not linked into a test has nothing to reset.
enum class Phase {
	CONTEXTS,	// work items and threads still running are abandoned
	BOARD_DEVICES,	// devices on the buses, deleted while the device model
			// and everything they may still hold are there
	BOARD,		// what the board provides and the test registered
	DEVICE_MODEL,	// devices, links, the device tree, power management
	CORE,		// memory, log, clock, queues, interrupts
	BOOT,		// what a fresh kernel sets up before a test starts
};

struct Subsystem {
	const char *name;
	Phase phase;
	void (*reset)();
	// Adds a line for each thing a test left behind; may be null.
	void (*leftovers)(std::vector<std::string> &problems);
};

// hostsim.cpp: a static object in the subsystem's file registers it.
struct Registration {
	explicit Registration(const Subsystem &s);
};

const std::vector<Subsystem> &subsystems();

// module.cpp
void unload_all_modules();
// v4l2_subdev.cpp: stops the CSI receivers, which hold the modules of their
// sub-devices.
void release_module_holders();

// lib.cpp: the kernel's printf, with its extensions
std::string vformat(const char *fmt, va_list args);
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// core.cpp
void log_line(int level, const std::string &dev, const std::string &driver, const std::string &text);
void dev_vlog(int level, const struct device *dev, const char *fmt, va_list args);
bool alloc_should_fail();
// Simulated code may not sleep while this is non-zero (hard IRQ, spinlock).
extern int atomic_depth;

// time.cpp / workqueue.cpp
uint64_t now_ns();
void sleep_ns(uint64_t ns);
void fire_due_timers();          // runs every timer due by now
bool next_timer_tick(uint64_t *tick);
uint64_t current_tick();
size_t armed_timers();
// High-resolution timers, one per key; fn runs in atomic context.
void hrtimer_arm(const void *key, uint64_t expires_ns, std::function<void()> fn);
bool hrtimer_cancel(const void *key);
bool hrtimer_armed(const void *key);
bool next_event(uint64_t *ns);
std::vector<struct timer_list *> armed_timer_list();
bool timers_drop(const void *p, size_t size);
bool run_one_work();
size_t pending_work();           // queued items and armed timers
void set_frozen(bool frozen);
// Names what is still queued or armed inside [p, p + size) and takes it off,
// so that freeing the memory cannot be followed by a use of it.
bool memory_drop_pending(const void *p, size_t size, std::string *what);

// sched.cpp: contexts for work items and interrupt threads
struct Ctx;
Ctx *current_ctx();
// Runs fn on a context of its own until it finishes or parks.
void run_item(const std::string &what, const void *key, std::function<void()> fn);
// The context running the item `key`, if it is running or parked.
Ctx *item_runner(const void *key);
bool running_here(const void *key);
// Waits until the item `key` running elsewhere finishes.
void wait_item(const void *key);
// Waits for a mutex another context holds; returns owning it.
void wait_lock(struct hostsim_lock *l);
void lock_released();

// irq.cpp
bool dispatch_one_irq();
int irq_create(const std::string &name, unsigned int type, bool wakeup_on_suspend = false);
void irq_set_input(int irq, int level);
void irq_set_type(int irq, unsigned int type);
bool irqs_suspend();
void irqs_resume();
bool irq_exists(int irq);

// device.cpp
void device_set_kset(struct device *dev, const std::string &kset);
std::vector<struct device *> bound_devices();   // in bind order
std::vector<struct device *> all_devices();     // added, in order
struct device *find_device(const std::string &name);
void device_trigger_deferred();
size_t devres_count(struct device *dev);
void set_deferred_reason(const struct device *dev, const std::string &reason);
// puts a device on the deferred-probe list
void deferred_add(struct device *dev);

// devlink.cpp: device links, managed ones as drivers/base/core.c keeps
// them, and the ones the device tree implies
int devlink_check_suppliers(struct device *dev);
void devlink_probe_failed(struct device *dev);
void devlink_bound(struct device *dev);
void devlink_unbind_consumers(struct device *dev);
void devlink_unbound(struct device *dev);
void devlink_purge(struct device *dev);
// The system sleep order: device_add() order, a deferred device and a new
// link's consumer moved to the end. pm_order() gives the bound devices in
// resume order (suspend is the reverse).
void pm_added(struct device *dev);
void pm_move_to_tail(struct device *dev);
std::vector<struct device *> pm_order();

// platform.cpp: devices for the DT root's children
void populate_platform();

// pinctrl.cpp: run before a driver's probe
int pinctrl_bind_pins(struct device *dev);
// A controller named `name` with pin groups "gpio0" .. "gpio<n-1>"
void pinctrl_register_controller(const std::string &name, unsigned int ngroups);

// of.cpp
struct device_node *node_by_path(const std::string &path);
std::vector<struct device_node *> node_children(struct device_node *np);
int of_irq_resolve(struct device_node *np, int index);
std::vector<struct device_node *> node_suppliers(struct device_node *np);
void node_set_initialized(struct device_node *np, bool on);
bool node_initialized(const struct device_node *np);
std::string node_path(const struct device_node *np);

// gpio.cpp: interrupt number of a chip's line for the DT irq resolver
struct gpio_device *gpio_by_node(const struct device_node *np);
int gpio_line_irq(struct gpio_device *gdev, unsigned int line, unsigned int type);

// power_supply.cpp
void psy_thermal_suspend();
void psy_thermal_resume();

// i2c.cpp
void i2c_adapters_suspend(bool suspended);

// spi.cpp
void populate_spi();

// input.cpp
void input_suspend();

// runtime_pm.cpp: what the driver core and system sleep do
void rpm_reinit(struct device *dev);
void rpm_forget(struct device *dev);
// debugfs.cpp: the directory at `path`, made as needed
struct dentry *debugfs_mkdir_p(const std::string &path);

// pm.cpp
int device_wake_irq(struct device *dev);
void pm_note_wakeup(int irq);
bool pm_suspended();

}  // namespace hostsim::detail

// What the device model keeps for each struct device.
struct hostsim_device {
	struct Devres {
		enum Kind { ACTION, MEMORY, GROUP_OPEN, GROUP_CLOSE } kind;
		void (*action)(void *);
		void *data;
		const char *name;
	};

	std::string name;
	std::string kset;		// bus or class: names are unique within it
	int refs = 1;
	bool added = false;
	std::vector<Devres> devres;
	bool deferred = false;
	std::string deferred_reason;
	unsigned long bind_seq = 0;	// order of binding, 0 while unbound
	unsigned long pm_seq = 0;	// place in the system sleep order
	int links_status = 0;		// DL_DEV_*
	bool groups_added = false;
	// power management
	bool can_wakeup = false;
	bool wakeup = false;
	int wake_irq = -1;
	// pin control: the handle kept from binding, if any
	struct pinctrl *pins = nullptr;
	// runtime PM (runtime_pm.cpp); runtime PM starts disabled, suspended
	struct Rpm {
		int usage = 0;
		int disable_depth = 1;
		int status = 2;			// enum rpm_status
		int last_status = -1;
		int runtime_error = 0;
		int autosuspend_delay = 0;	// ms
		bool use_autosuspend = false;
		bool timer_autosuspends = false;
		bool request_pending = false;
		bool needs_force_resume = false;
		bool idle_notification = false;
		int request = 0;
		uint64_t last_busy = 0;
		uint64_t timer_expires = 0;	// 0: not armed
		std::vector<std::pair<uint64_t, int>> history;	// time, status
	} rpm;
};

namespace hostsim::detail {
struct hostsim_device *dev_state(struct device *dev);
}
