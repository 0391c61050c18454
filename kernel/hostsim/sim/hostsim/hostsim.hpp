// SPDX-License-Identifier: GPL-2.0-only
// The test side of hostsim: drive the simulated kernel and its board.
//
// Include this (and gtest, and the standard library) before any kernel
// header: kernel headers define macros that C++ code after them may trip on.
#pragma once

#include <cstdint>
#include <functional>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct device;
struct device_node;
struct gpio_device;
struct hostsim_node;
struct hostsim_clock;
struct hostsim_supply;
struct i2c_msg;
struct spi_device;
struct dentry;
struct drm_panel;
struct hostsim_dsi_host;
struct mipi_dsi_device;
struct mipi_dsi_host;
struct media_device;
struct mipi_dsi_msg;
struct typec_mux_state;
struct typec_retimer_state;
struct v4l2_subdev;
struct v4l2_subdev_format;
struct v4l2_subdev_frame_size_enum;
struct v4l2_subdev_mbus_code_enum;
struct v4l2_subdev_selection;
struct v4l2_subdev_state;
struct workqueue_struct;

namespace hostsim {

// ---- the kernel as a whole -------------------------------------------------

// Start afresh: no devices, drivers, modules, time 0, empty log.
void reset();

// Let the kernel run without moving the clock: timers already due, pending
// interrupts and queued work, until nothing is left to do.
void run();
// Move the clock forward, running everything that falls due in order.
void advance_ns(uint64_t ns);
inline void advance_us(uint64_t us) { advance_ns(us * 1000); }
inline void advance_ms(uint64_t ms) { advance_ns(ms * 1000000); }
uint64_t now_ns();
unsigned long jiffies();
// Queued work items plus armed timers, hostsim's own included.
size_t pending_work();
// Work items queued or waiting on their timer for the queue `wq`.
size_t pending_work_on(const struct workqueue_struct *wq);

// System sleep: freezes the freezable work queues and suspends interrupts;
// wake-armed lines that fire meanwhile are recorded as wake-ups. A
// wake-armed line that is on and asserted as the system goes down wakes it
// at once: everything resumes again and suspend() returns -EBUSY.
int suspend();
void resume();
const std::vector<int> &wakeups();

// ---- log, warnings, memory -------------------------------------------------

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

// ---- modules ---------------------------------------------------------------

// A parameter without a value is one given without "=" (a bool reads it as
// true, the others refuse it).
using Params = std::vector<std::pair<std::string, std::optional<std::string>>>;
// Load with parameters as given on the modprobe line; returns init's result.
int load_module(const std::string &name, const Params &params = {});
// rmmod: 0, -ENOENT when not loaded, -EWOULDBLOCK while a reference is
// held (a CSI receiver holds the module of the sub-device it has bound).
int unload_module(const std::string &name);
// References held on the module (try_module_get()).
int module_refcount(const std::string &name);
bool module_loaded(const std::string &name);
std::vector<std::string> module_info(const std::string &name, const std::string &tag);
// Aliases as modpost derives them from the module's device tables.
std::vector<std::string> module_aliases(const std::string &name);
// /sys/module/<m>/parameters/<p>: read gives the text, write the result.
std::optional<std::string> read_param(const std::string &mod, const std::string &param);
int write_param(const std::string &mod, const std::string &param, const std::string &value);

// ---- devices ---------------------------------------------------------------

struct device *find_device(const std::string &name);
// Name of the bound driver, empty when unbound.
std::string driver_of(const struct device *dev);
void unbind(struct device *dev);
// /sys/bus/<bus>/drivers_probe: the bus tries its drivers; 1 if one bound.
// A deferral is queued and retried when another device binds.
int bind(struct device *dev);
// /sys/bus/<bus>/drivers/<driver>/bind for the first matching driver: 0,
// or the probe's error, with a deferral as -EAGAIN and never retried.
int bind_driver(struct device *dev);
bool probe_deferred(const struct device *dev);
// What dev_err_probe() recorded for the last deferral, as debugfs's
// devices_deferred shows it: "<driver>: <message>" (the bus name before a
// driver is set).
std::string deferred_reason(const struct device *dev);
size_t devres_count(struct device *dev);
// Runs fn once, as the next device_link_add() from consumer to supplier
// starts: what another CPU could do in that instant (an unbind, say).
void before_link_add(struct device *consumer, struct device *supplier, std::function<void()> fn);
// sysfs attribute access on a device; read returns the text or an error.
int read_attr(struct device *dev, const std::string &attr, std::string *out);
int write_attr(struct device *dev, const std::string &attr, const std::string &value);
bool wakeup_enabled(struct device *dev);
int wake_irq(struct device *dev);

// Runtime PM of a device as the PM core keeps it.
struct RuntimePm {
	bool enabled = false;
	int disable_depth = 0;
	bool active = false;		// status RPM_ACTIVE
	int usage = 0;			// usage count
	int error = 0;			// runtime_error latched by a failed callback
	bool autosuspend = false;
	int delay_ms = 0;
	uint64_t timer_ns = 0;		// autosuspend timer expiry, 0 when not armed
	// Every change to active (true) or suspended (false), with its time.
	std::vector<std::pair<uint64_t, bool>> history;
};
RuntimePm runtime_pm(struct device *dev);

// ---- device tree -----------------------------------------------------------

// A handle on a node of the simulated device tree; the builder methods
// return the same handle so calls can be chained.
class Node {
public:
	Node() = default;
	explicit Node(hostsim_node *n) : n_(n) {}
	Node child(const std::string &name) const;	// "name@unit"
	Node compatible(std::initializer_list<std::string> compats) const;
	Node compatible(const std::string &compat) const { return compatible({compat}); }
	Node prop(const std::string &name) const;	// boolean
	Node prop(const std::string &name, const std::string &value) const;
	Node prop_strings(const std::string &name, std::initializer_list<std::string> list) const;
	Node prop_u32(const std::string &name, std::initializer_list<uint32_t> cells) const;
	Node prop_u64(const std::string &name, std::initializer_list<uint64_t> values) const;
	Node prop_ref(const std::string &name, const Node &target,
		      std::initializer_list<uint32_t> args = {}) const;
	Node reg(uint32_t addr) const { return prop_u32("reg", {addr}); }
	Node status(const std::string &s) const { return prop("status", s); }
	// interrupts-extended = <&controller line type>
	Node interrupt(const Node &controller, uint32_t line, uint32_t type) const;
	// port@<port>/endpoint@<ep> of an OF graph, created on first use
	// (under "ports" when the node has a "ports" child).
	Node endpoint(uint32_t port, uint32_t ep = 0) const;
	uint32_t phandle() const;
	std::string path() const;
	struct device_node *np() const;
	int refcount() const;
	explicit operator bool() const { return n_ != nullptr; }

private:
	hostsim_node *n_ = nullptr;
};

Node dt_root();
// Links two endpoints with remote-endpoint both ways.
void connect(const Node &a, const Node &b);
// Create the devices the tree describes, as the kernel does at boot:
// platform devices for the root's children with a compatible, I2C clients
// under I2C buses. Nodes added later need another call.
void populate();

// ---- board: GPIO and pin control -------------------------------------------

struct GpioChipOptions {
	bool can_sleep = false;
	bool irq = true;	// lines can interrupt
	bool pinctrl = true;	// a pin controller named like the chip, groups "gpioN"
	// IRQCHIP_ENABLE_WAKEUP_ON_SUSPEND: a wake-armed line that is disabled
	// is turned on for the sleep.
	bool enable_wakeup_on_suspend = false;
};

class GpioChip {
public:
	GpioChip() = default;
	GpioChip(hostsim::Node node, struct gpio_device *gdev) : node_(node), gdev_(gdev) {}
	Node node() const { return node_; }
	// The level an outside device puts on an input line.
	void set_input(unsigned int line, int level);
	// The boot loader left the line an output at `level` (before any request).
	void set_output(unsigned int line, int level);
	// The level comes from `fn` at each read instead (an input without an
	// interrupt, such as a ready line that follows a device model's state).
	void set_input_fn(unsigned int line, std::function<int()> fn);
	// The line's level: driven when an output, else the outside's.
	int level(unsigned int line) const;
	// Reads of this line fail with `err` (0 to stop).
	void fail_reads(unsigned int line, int err);
	// References taken on the gpio_device beyond the chip's own.
	int extra_refs() const;
	// The interrupt number of a line, once something has mapped it; -1 before.
	int irq_of(unsigned int line) const;
	// The interrupt number of a line, mapping it as gpiod_to_irq() does.
	int irq(unsigned int line) const;
	// Consumer side: requested by a driver, the level it drives (none while
	// an input), and every change of that level with its time.
	bool requested(unsigned int line) const;
	std::optional<int> driven(unsigned int line) const;
	std::vector<std::pair<uint64_t, int>> history(unsigned int line) const;

private:
	Node node_;
	struct gpio_device *gdev_ = nullptr;
};

// Registers a chip with `label` and a DT node of the same name under the root.
GpioChip gpiochip(const std::string &label, unsigned int ngpio, GpioChipOptions opt = {});
// Configs applied to a pin group of a pin controller, in order.
std::vector<unsigned long> pinconf(const std::string &ctrl, const std::string &group);
// Pin-control map tables still registered.
size_t pinctrl_maps();

// ---- board: regulators ----------------------------------------------------

struct RegulatorOptions {
	bool boot_on = false;		// left on by the boot loader, until a consumer's last disable
	int microvolts = 0;
	int min_microvolts = 0;
	int max_microvolts = 0;
};

class Regulator {
public:
	Regulator() = default;
	Regulator(Node node, struct hostsim_supply *s) : node_(node), s_(s) {}
	// Consumers name it with "<id>-supply" = <&node>.
	Node node() const { return node_; }
	bool enabled() const;
	int use_count() const;
	int microvolts() const;
	// Enabling it while off fails with `err` (0 to stop).
	void fail_enable(int err) const;
	// Every switch on (true) or off with its time.
	std::vector<std::pair<uint64_t, bool>> history() const;

private:
	Node node_;
	struct hostsim_supply *s_ = nullptr;
};

// A supply with a DT node of this name under the root.
Regulator regulator(const std::string &name, RegulatorOptions opt = {});

// ---- board: clocks ---------------------------------------------------------

class Clock {
public:
	Clock() = default;
	Clock(Node node, struct hostsim_clock *c) : node_(node), c_(c) {}
	// Consumers name it with "clocks" = <&node>.
	Node node() const { return node_; }
	unsigned long rate() const;
	bool enabled() const;
	int enable_count() const;
	int prepare_count() const;
	// Enabling it fails with `err` (0 to stop).
	void fail_enable(int err) const;
	// Every switch on (true) or off with its time.
	std::vector<std::pair<uint64_t, bool>> history() const;

private:
	Node node_;
	struct hostsim_clock *c_ = nullptr;
};

// A fixed-rate clock with a DT node of this name under the root.
Clock clock(const std::string &name, unsigned long rate);

// ---- V4L2 sub-devices ---------------------------------------------------------

// A CSI-2 receiver of the board, standing for its driver: a DT node with an
// endpoint that links to the sensor's, and an async notifier that waits for
// the sub-device on that link. start() registers the notifier; the
// sub-device binds when both are there, and unbinds when either goes.
class CsiReceiver {
public:
	explicit CsiReceiver(const std::string &name);
	~CsiReceiver();
	Node node() const { return node_; }
	Node endpoint() const;
	void start();
	void stop();
	struct v4l2_subdev *subdev() const { return sd_; }
	int bound_count() const { return bound_; }
	int unbound_count() const { return unbound_; }
	// The receiver's stream start and stop: the sub-device's s_stream
	// through the core's call wrapper, or enable/disable_streams.
	int s_stream(int enable);
	int enable_streams(uint32_t pad, uint64_t mask);
	int disable_streams(uint32_t pad, uint64_t mask);

	void notify_bound(struct v4l2_subdev *sd);
	void notify_unbind(struct v4l2_subdev *sd);
	// The media device its sub-devices' entities are registered with
	// while it has them bound (it holds their modules meanwhile).
	struct media_device *media_dev() const { return mdev_.get(); }

private:
	std::unique_ptr<struct media_device> mdev_;
	Node node_;
	struct v4l2_subdev *sd_ = nullptr;
	bool started_ = false;
	int bound_ = 0;
	int unbound_ = 0;
};

// An open sub-device node: its try state and the ioctls on it, each through
// the core's checks with the state locked, as the ioctl path runs them.
class SubdevFile {
public:
	explicit SubdevFile(struct v4l2_subdev *sd);
	~SubdevFile();
	int open_result() const { return open_ret_; }
	int get_fmt(struct v4l2_subdev_format *f);
	int set_fmt(struct v4l2_subdev_format *f);
	int enum_mbus_code(struct v4l2_subdev_mbus_code_enum *c);
	int enum_frame_size(struct v4l2_subdev_frame_size_enum *f);
	int get_selection(struct v4l2_subdev_selection *s);
	struct v4l2_subdev_state *try_state() const { return try_; }

private:
	struct v4l2_subdev_state *state_for(uint32_t which);
	struct v4l2_subdev *sd_;
	struct v4l2_subdev_state *try_ = nullptr;
	int open_ret_ = 0;
};

// A control of the sub-device's handler, as VIDIOC_QUERY_EXT_CTRL shows it.
struct CtrlInfo {
	int ret = 0;			// -EINVAL when there is no such control
	int type = 0;
	int64_t minimum = 0, maximum = 0, default_value = 0;
	uint64_t step = 0;
	unsigned long flags = 0;
	int64_t value = 0;
	std::string name;
};
CtrlInfo ctrl_info(struct v4l2_subdev *sd, uint32_t id);
// VIDIOC_S_EXT_CTRLS of one control; on success *value reads back what was set.
int ctrl_set(struct v4l2_subdev *sd, uint32_t id, int64_t value, int64_t *result = nullptr);

// ---- board: interrupts -----------------------------------------------------

struct IrqInfo {
	bool requested = false;
	unsigned long flags = 0;
	std::string name;
	unsigned int type = 0;
	int depth = 0;
	int wake_depth = 0;
	unsigned int handled = 0;	// handler runs that returned IRQ_HANDLED
	unsigned int unhandled = 0;	// runs that returned IRQ_NONE
};
IrqInfo irq_info(int irq);

// ---- board: I2C ------------------------------------------------------------

// A device on an I2C bus. transfer() sees one i2c_transfer() at a time and
// returns the number of messages or a negative error.
class I2cTarget {
public:
	virtual ~I2cTarget() = default;
	virtual int transfer(struct i2c_msg *msgs, int num) = 0;
};

// A target with 8-bit register numbers: a write of [reg, data...] writes,
// a write of [reg] followed by a read reads from that register on.
class RegisterTarget : public I2cTarget {
public:
	int transfer(struct i2c_msg *msgs, int num) override;
	virtual int read(uint8_t reg, uint8_t *buf, unsigned int len) = 0;
	virtual int write(uint8_t reg, const uint8_t *buf, unsigned int len) = 0;
};

class I2cBus {
public:
	I2cBus() = default;
	I2cBus(Node node, int nr) : node_(node), nr_(nr) {}
	Node node() const { return node_; }
	int nr() const { return nr_; }
	// A DT child "name@addr" with reg = addr.
	Node client(const std::string &name, uint16_t addr) const;
	// The device model that answers at `addr`; nothing answers elsewhere.
	void attach(uint16_t addr, I2cTarget *target) const;
	void detach(uint16_t addr) const;
	// The adapter's `retries`: how often the core tries again after an
	// -EAGAIN (lost arbitration); its driver sets it, 0 by default.
	void retries(int n) const;
	// What "echo name addr > new_device" does: a client without a DT node.
	struct device *new_device(const std::string &name, uint16_t addr) const;
	std::string device_name(uint16_t addr) const;
	// The adapter's driver going away (i2c_del_adapter()): its clients are
	// unregistered, then the adapter, whose removal waits for every
	// reference taken with i2c_get_adapter*(). false when one is still held:
	// that wait never ends (a WARN, take_warning("i2c_del_adapter")).
	bool remove() const;

private:
	Node node_;
	int nr_ = -1;
};

I2cBus i2c_bus(const std::string &node_name);

// ---- board: SPI ------------------------------------------------------------

// A device on an SPI bus, behind one chip select.
class SpiTarget {
public:
	virtual ~SpiTarget() = default;
	// Its chip select going active (true) or inactive.
	virtual void select(bool active) { (void)active; }
	// One transfer with the clock running: tx is null when nothing is sent
	// (zeros), rx null when nothing is kept. A negative return fails it.
	virtual int transfer(const uint8_t *tx, uint8_t *rx, unsigned int len) = 0;
};

// What happened on a bus, in order, with the virtual time.
struct SpiEvent {
	enum Kind { SELECT, DESELECT, DATA, DELAY } kind = DATA;
	uint64_t t_ns = 0;
	unsigned int cs = 0;
	std::vector<uint8_t> tx;	// DATA: the bytes sent (zeros for rx only)
	uint32_t speed_hz = 0;		// DATA
	unsigned int bits = 0;		// DATA: bits per word
	uint64_t delay_ns = 0;		// DELAY
};

struct SpiBusOptions {
	uint32_t max_speed_hz = 50000000;	// 0: no limit of its own
	uint32_t min_speed_hz = 0;
	uint32_t mode_bits = 0xf;		// CPHA, CPOL, CS_HIGH, LSB_FIRST
	uint32_t bits_per_word_mask = 0;	// 0: any word size
	uint16_t num_cs = 4;
};

class SpiBus {
public:
	SpiBus() = default;
	SpiBus(Node node, int nr) : node_(node), nr_(nr) {}
	Node node() const { return node_; }
	int nr() const { return nr_; }
	// A DT child "name@cs" with reg = cs.
	Node device(const std::string &name, unsigned int cs) const;
	void attach(unsigned int cs, SpiTarget *target) const;
	// The nth message from now (1: the next) is refused with err before it
	// starts, as a controller that is not running refuses it.
	void fail_message(unsigned int nth, int err) const;
	const std::vector<SpiEvent> &transcript() const;
	void clear_transcript() const;
	bool selected(unsigned int cs) const;
	// Selects that went active while another select was active.
	unsigned int double_selects() const;
	bool locked() const;
	std::string device_name(unsigned int cs) const;
	struct spi_device *sdev(unsigned int cs) const;

private:
	Node node_;
	int nr_ = -1;
};

SpiBus spi_bus(const std::string &node_name, SpiBusOptions opt = {});
// The next SPI driver registration fails with err.
void spi_fail_register(int err);
// The next I2C driver registration fails with err.
void i2c_fail_register(int err);

// ---- firmware files --------------------------------------------------------

// A file the loader finds under `name` (an empty one it refuses).
void firmware_add(const std::string &name, const std::vector<uint8_t> &data);
void firmware_remove(const std::string &name);
// Every name asked for, in order.
const std::vector<std::string> &firmware_requests();

// ---- input -----------------------------------------------------------------

struct InputEvent {
	uint64_t t_ns;
	unsigned int type;
	unsigned int code;
	int value;
	bool operator==(const InputEvent &o) const
	{
		return type == o.type && code == o.code && value == o.value;
	}
};

// A registered input device as user space sees it: identity, capabilities
// and every event that reached the handlers. Kept after unregistering.
struct InputDevice {
	std::string sysfs_name;		// "inputN"
	std::string name;
	std::string phys;
	std::string parent;
	unsigned int bustype = 0, vendor = 0, product = 0, version = 0;
	bool registered = false;
	bool autorepeat = false;	// the core's software autorepeat
	std::vector<unsigned int> evbits, keybits, mscbits;
	std::vector<InputEvent> events;
};
// Every device registered since the start, oldest first.
std::vector<const InputDevice *> input_devices();
// The newest one of that name, or nullptr.
const InputDevice *input_device(const std::string &name);

// ---- power supplies --------------------------------------------------------

struct PsyRead {
	int ret;
	int val;
};
bool psy_registered(const std::string &name);
// Through the power-supply core, as a sysfs read does.
PsyRead psy_get(const std::string &name, int prop);
// One per change announcement that reached user space: property -> value.
struct Uevent {
	int error = 0;	// non-zero: the uevent was dropped with this error
	std::map<int, int> props;
};
const std::vector<Uevent> &psy_uevents(const std::string &name);
bool psy_wakeup_source(const std::string &name);

// ---- board: Type-C switches ------------------------------------------------

// Device models for the Type-C mode switch, orientation switch and retimer
// providers. set() sees every call that reaches the device; a negative
// return fails it.
class TypecModeSwitch {
public:
	virtual ~TypecModeSwitch() = default;
	virtual int set(struct typec_mux_state *state) = 0;
};

class TypecOrientationSwitch {
public:
	virtual ~TypecOrientationSwitch() = default;
	virtual int set(int orientation) = 0;	// enum typec_orientation
};

class TypecRetimer {
public:
	virtual ~TypecRetimer() = default;
	virtual int set(struct typec_retimer_state *state) = 0;
};

// Registers the model as a provider on `node` (its fwnode), as the
// provider's driver would, and lets deferred probes try again. Consumers
// find it through an OF graph link to a node with "mode-switch",
// "orientation-switch" or "retimer-switch", or through a phandle in a
// property of that name.
void typec_add(const Node &node, TypecModeSwitch *model);
void typec_add(const Node &node, TypecOrientationSwitch *model);
void typec_add(const Node &node, TypecRetimer *model);
// Unregisters it: later look-ups defer. Handles taken before still reach it.
void typec_remove(const void *model);
// References that consumer handles hold on the model's registrations.
int typec_refs(const void *model);

// ---- DisplayPort hot-plug bridges ------------------------------------------

struct HpdBridge {
	struct device *dev;		// the bridge's auxiliary device
	std::string parent;		// name of the device that allocated it
	struct device_node *np;		// node given to the allocation
	bool added;			// on the auxiliary bus
	std::vector<int> notified;	// status of each notification that reached it
};
// Bridges allocated and not yet released, oldest first.
std::vector<HpdBridge> hpd_bridges();
// Whether the bridge driver binds the bridges added from now on (it does
// unless a test says otherwise); hostsim::unbind() on a bridge unbinds it.
void hpd_bridge_driver(bool loaded);

// The display chain behind the bridges: hears every notification that a
// bound bridge passes on. status is an enum drm_connector_status.
class HpdSink {
public:
	virtual ~HpdSink() = default;
	virtual void hpd_notify(struct device *bridge, int status) = 0;
};
// The sink stands for a display side that has enabled hot-plug detection
// on the bridges; without one (nullptr) notifications are dropped.
void hpd_sink(HpdSink *sink);

// ---- board: MIPI DSI hosts -------------------------------------------------

// The device model of a DSI host controller. transfer() sees every message
// that reaches the host (rx_buf has room for rx_len bytes) and returns what
// the host's transfer operation returns: bytes sent or received, or a
// negative error. The other hooks are what a display driver does to the
// host around the panel's callbacks (see DisplayPipeline).
class DsiHostModel {
public:
	virtual ~DsiHostModel() = default;
	virtual int attach(struct mipi_dsi_device *dsi) { (void)dsi; return 0; }
	virtual int detach(struct mipi_dsi_device *dsi) { (void)dsi; return 0; }
	virtual long transfer(const struct mipi_dsi_msg *msg) = 0;
	virtual void pre_enable() {}
	virtual void enable() {}
	virtual void disable() {}
	virtual void post_disable() {}
};

class DsiHost {
public:
	DsiHost() = default;
	explicit DsiHost(hostsim_dsi_host *h) : h_(h) {}
	Node node() const;
	struct device *dev() const;
	struct mipi_dsi_host *host() const;
	// Binds the host's driver, whose probe registers the host with the DSI
	// core: a device for each available child node with "reg" (named
	// "<host device>.<reg>"); then deferred probes are tried again.
	// hostsim::unbind() and bind_driver() on dev() unbind and bind it again.
	// Returns the probe's result (it fails only on an injected allocation
	// failure).
	int add() const;
	// Unbinds the host's driver: the consumers of its device links go
	// first, then its remove unregisters the host, which detaches and
	// unregisters the devices still on it.
	void remove() const;
	std::vector<struct mipi_dsi_device *> devices() const;

private:
	hostsim_dsi_host *h_ = nullptr;
};

// A host controller on the DT node "name@unit" under the root, with a device
// named "<unit>.<name>" as a platform device would be; its driver is not
// bound until add().
DsiHost dsi_host(const std::string &node_name, DsiHostModel *model);

// ---- DRM panels and the display pipeline ----------------------------------

struct Mode {
	std::string name;
	int clock;
	int hdisplay, hsync_start, hsync_end, htotal;
	int vdisplay, vsync_start, vsync_end, vtotal;
	unsigned int flags;
	unsigned int type;
	int width_mm, height_mm;
	int vrefresh;
};

// The display driver in front of a panel: finds it with of_drm_find_panel()
// and calls the drm_panel_* wrappers in the order of the 7.2 bridge chain.
// Turning on: with prepare_prev_first the hosts' pre_enable runs before the
// panel's prepare, else after it; then the hosts' enable, then the panel's.
// Turning off: the panel's disable, the hosts' disable; then with
// prepare_prev_first the panel's unprepare before the hosts' post_disable,
// else after it.
class DisplayPipeline {
public:
	explicit DisplayPipeline(std::vector<DsiHostModel *> hosts) : hosts_(std::move(hosts)) {}
	~DisplayPipeline();
	DisplayPipeline(const DisplayPipeline &) = delete;
	DisplayPipeline &operator=(const DisplayPipeline &) = delete;
	// Finds the panel of `panel_node` (its error: -EPROBE_DEFER while none
	// is registered) and gives it a debugfs directory ("dri/<n>/DSI-1").
	int attach(const Node &panel_node);
	// Removes the directory; the panel is not called.
	void detach();
	void enable();
	void disable();
	// The panel's get_modes on a fresh DSI connector: its result, the
	// probed modes and the connector's physical size.
	int modes(std::vector<Mode> *out, int *width_mm = nullptr, int *height_mm = nullptr);
	struct drm_panel *panel() const { return panel_; }
	const std::string &debugfs_dir() const { return dir_path_; }

private:
	std::vector<DsiHostModel *> hosts_;
	struct drm_panel *panel_ = nullptr;
	struct dentry *dir_ = nullptr;
	std::string dir_path_;
	unsigned long boot_ = 0;
};

// Panels in the registry.
size_t drm_panels();

// ---- backlight class -------------------------------------------------------

// The backlight device of that name (class "backlight"), or nullptr; its
// sysfs files go through read_attr()/write_attr().
struct device *backlight(const std::string &name);

// ---- debugfs ---------------------------------------------------------------

// Paths are relative to the debugfs root. Each call opens the file, does
// one write() (or read() calls of `chunk` bytes until one returns 0) and
// closes it; the result is write()'s, or read()'s error.
long debugfs_write(const std::string &path, const std::string &text);
long debugfs_write(const std::string &path, const void *buf, size_t len);
long debugfs_read(const std::string &path, std::string *out, size_t chunk = 4096);
bool debugfs_exists(const std::string &path);
// The mode a file was created with; 0 when there is none.
unsigned int debugfs_mode(const std::string &path);
// A user-space buffer whose pages are not mapped: copies to and from it fail.
void *user_fault_ptr();

}  // namespace hostsim
