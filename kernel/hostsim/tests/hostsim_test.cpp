// SPDX-License-Identifier: GPL-2.0-only
// hostsim's own rules, where a fault would hide from the driver tests: devres
// order, deferral re-tries, work-queue pending and cancel rules, interrupts,
// kernel string helpers, module parameters, the SPI core, the firmware
// loader and the input core.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostsim/test.hpp"

extern "C" {
#include "drm/bridge/aux-bridge.h"
#include "linux/auxiliary_bus.h"
#include "linux/delay.h"
#include "linux/firmware.h"
#include "linux/device.h"
#include "linux/i2c.h"
#include "linux/input.h"
#include "linux/input/matrix_keypad.h"
#include "linux/gpio/consumer.h"
#include "linux/interrupt.h"
#include "linux/irq.h"
#include "linux/jiffies.h"
#include "linux/kstrtox.h"
#include "linux/mutex.h"
#include "linux/of.h"
#include "linux/of_graph.h"
#include "linux/property.h"
#include "linux/platform_device.h"
#include "linux/power_supply.h"
#include "linux/regulator/consumer.h"
#include "linux/slab.h"
#include "linux/spi/spi.h"
#include "linux/sprintf.h"
#include "linux/string.h"
#include "linux/sysfs.h"
#include "linux/usb/typec_mux.h"
#include "linux/usb/typec_retimer.h"
#include "linux/workqueue.h"

// The module tests compare these counters across a load and an unload: a load adds one to
// simmod_inits, and after the unload simmod_exits has caught up with it.
extern int simmod_inits, simmod_exits;
// Accessors that read the module's parameter values back after a load, a sysfs write or an unload;
// after an unload the test expects level 3 and enabled false, and limit keeps 10 when a write to
// it is refused.
int simmod_level(void);
bool simmod_enabled(void);
unsigned int simmod_limit(void);
}

namespace {

using hostsim::KernelTest;

// Fixture for the single-device tests: KernelTest gives each test a fresh simulated kernel, and
// device() supplies a client to hang devres, attributes and bridges on.
class Hostsim : public KernelTest {
protected:
	// A device to hang resources on: an I2C client made by name.
	struct device *device()
	{
		// The client sits at address 0x10 on bus 0, so the log and the HPD bridge name its device
		// "0-0010".
		hostsim::I2cBus bus = hostsim::i2c_bus("i2c@0");
		return bus.new_device("thing", 0x10);
	}
};

// File-level because record() is a plain callback that can only reach globals; each test that uses
// it clears it first, since it keeps its contents from earlier tests.
std::vector<int> order;

// A devm action callback: the pointer carries a small integer cast through long, which has pointer
// width, so the order of runs can be compared as numbers.
void record(void *data)
{
	order.push_back((int)(long)data);
}

// The group holds action 2, a 16-byte allocation and action 3; action 1 comes before it and action
// 4 after it, which shows both the newest-first order and the group boundary.
TEST_F(Hostsim, DevresReleasesNewestFirstAndGroupsOnlyTheirOwn)
{
	order.clear();
	struct device *dev = device();
	ASSERT_EQ(devm_add_action(dev, record, (void *)1), 0);
	void *group = devres_open_group(dev, nullptr, GFP_KERNEL);
	ASSERT_NE(group, nullptr);
	ASSERT_EQ(devm_add_action(dev, record, (void *)2), 0);
	ASSERT_NE(devm_kzalloc(dev, 16, GFP_KERNEL), nullptr);
	ASSERT_EQ(devm_add_action(dev, record, (void *)3), 0);
	// Three resources are inside the group: action 2, the allocation and action 3; the group's own
	// markers do not count, and only 3 then 2 run.
	EXPECT_EQ(devres_release_group(dev, group), 3);
	EXPECT_EQ(order, (std::vector<int>{3, 2}));
	ASSERT_EQ(devm_add_action(dev, record, (void *)4), 0);
	// The group is already gone, so release_all runs only what is left, newest first: 4 then 1;
	// the group's allocation was freed with it, so no bytes stay live.
	devres_release_all(dev);
	EXPECT_EQ(order, (std::vector<int>{3, 2, 4, 1}));
	EXPECT_EQ(hostsim::live_allocations(), 0u);
}

// The sweep fails each allocation of the act once, checks after each, and
// ends with the attempt that ran through.
// What a case leaves: a reset forgets the allocation, so the test frees it.
void *left_behind;

// A table's cases start afresh with reset(): each kernel that a reset
// replaces is judged as the test's last one is.
TEST_F(Hostsim, ResetJudgesTheKernelItReplaces)
{
	// left labels the trace, leave() makes the leftover, and problem is the text that reset() must
	// report as a failure.
	struct Case {
		const char *left;
		void (*leave)();
		const char *problem;
	};
	const Case cases[] = {
		{"32 bytes", [] { left_behind = kmalloc(32, GFP_KERNEL); }, "leaked 32 bytes"},
		{"a WARN", [] { WARN_ON(1); }, "unexpected WARN"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.left);
		// reset() reports the leftover as a non-fatal gtest failure; catching it here keeps this
		// test passing while still checking that the failure happened.
		EXPECT_NONFATAL_FAILURE(
			{
				c.leave();
				hostsim::reset();
			},
			c.problem);
		free(left_behind);
		left_behind = nullptr;
		// Making the same leftover again shows that reset_discarding() drops it without a failure,
		// unlike reset().
		c.leave();
		hostsim::reset_discarding();
		free(left_behind);
		left_behind = nullptr;
	}
}

// The sweep takes a setup, an act and a check: the act's three kmalloc calls each fail in turn,
// and got records 1 for success and 0 for failure at each position.
TEST_F(Hostsim, SweepFailsEveryAllocationOnce)
{
	std::vector<int> got;
	std::vector<std::vector<int>> checked;
	int setups = 0;
	unsigned int failed = hostsim::sweep_allocations(
		[&] {
			setups++;
			got.clear();
		},
		[&] {
			for (int i = 0; i < 3; i++) {
				void *p = kmalloc(8, GFP_KERNEL);
				got.push_back(p != nullptr);
				kfree(p);
			}
		},
		[&] { checked.push_back(got); });
	// Three allocations give three failing runs; setup runs once more for the final run that goes
	// through, so it counts 4.
	EXPECT_EQ(failed, 3u);
	EXPECT_EQ(setups, 4);
	// Run k fails only the k-th allocation: run 1 gives {0,1,1}, run 2 {1,0,1}, run 3 {1,1,0}; the
	// check ran for these three runs only, and got is left from the final run, {1,1,1}.
	EXPECT_EQ(checked, (std::vector<std::vector<int>>{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}));
	EXPECT_EQ(got, (std::vector<int>{1, 1, 1}));
	// The sweep must leave no failure armed for the next code; fail_allocation(0) returns 0 here
	// as it does once an armed failure has been used up.
	EXPECT_EQ(hostsim::fail_allocation(0), 0u);
}

// fail_allocation(1) makes the next allocation fail, which is the devres node itself, so neither
// call can register its action.
TEST_F(Hostsim, AddActionOrResetRunsTheActionWhenItCannotAdd)
{
	order.clear();
	struct device *dev = device();
	hostsim::fail_allocation(1);
	// The _or_reset form runs action 7 at once when it cannot add it, so the caller's cleanup
	// still happens.
	EXPECT_EQ(devm_add_action_or_reset(dev, record, (void *)7), -ENOMEM);
	EXPECT_EQ(order, std::vector<int>{7});
	hostsim::fail_allocation(1);
	// The plain form only returns -ENOMEM: action 8 never runs, and the device holds no resources
	// afterwards.
	EXPECT_EQ(devm_add_action(dev, record, (void *)8), -ENOMEM);
	EXPECT_EQ(order, std::vector<int>{7});
	EXPECT_EQ(hostsim::devres_count(dev), 0u);
}

// ---- deferral ----------------------------------------------------------------

bool provider_bound;
// Counts every call to consumer_probe, deferred ones included, so the test can tell a retry from a
// first probe.
int consumer_probes;

int provider_probe(struct i2c_client *)
{
	provider_bound = true;
	return 0;
}

// Defers until provider_probe has set provider_bound, which models a consumer waiting for its
// provider.
int consumer_probe(struct i2c_client *)
{
	consumer_probes++;
	return provider_bound ? 0 : -EPROBE_DEFER;
}

// The consumer driver registers first and defers; registering the provider's driver must then
// queue a retry of the deferred probe.
TEST_F(Hostsim, DeferredProbeIsRetriedAfterEachSuccessfulBind)
{
	provider_bound = false;
	consumer_probes = 0;
	hostsim::I2cBus bus = hostsim::i2c_bus("i2c@0");
	bus.client("consumer", 0x20).compatible("test,consumer");
	bus.client("provider", 0x21).compatible("test,provider");
	hostsim::populate();

	// Only the compatible field is set; the empty entry ends the table. Static storage keeps the
	// tables and drivers alive while the driver core uses them.
	static const struct of_device_id consumer_ids[] = {{"", "", "test,consumer", nullptr}, {}};
	static const struct of_device_id provider_ids[] = {{"", "", "test,provider", nullptr}, {}};
	static struct i2c_driver consumer = {};
	consumer.driver.name = "consumer";
	consumer.driver.of_match_table = consumer_ids;
	consumer.probe = consumer_probe;
	static struct i2c_driver provider = {};
	provider.driver.name = "provider";
	provider.driver.of_match_table = provider_ids;
	provider.probe = provider_probe;

	// Registering probes the matching device at once, and that probe defers because no provider is
	// bound yet.
	ASSERT_EQ(i2c_register_driver(nullptr, &consumer), 0);
	struct device *dev = hostsim::find_device(bus.device_name(0x20));
	EXPECT_TRUE(hostsim::probe_deferred(dev));
	EXPECT_EQ(consumer_probes, 1);
	// A deferral is no error for the log.
	EXPECT_EQ(hostsim::log_count("failed"), 0u);

	ASSERT_EQ(i2c_register_driver(nullptr, &provider), 0);
	// A successful bind only queues the retry; hostsim::run() executes that queued work, and only
	// then is the probe count 2.
	EXPECT_EQ(consumer_probes, 1);	// the re-try is queued work
	hostsim::run();
	EXPECT_EQ(consumer_probes, 2);
	EXPECT_EQ(hostsim::driver_of(dev), "consumer");
	EXPECT_FALSE(hostsim::probe_deferred(dev));

	// Deleting a driver unbinds its devices, so the consumer shows no driver afterwards.
	i2c_del_driver(&provider);
	i2c_del_driver(&consumer);
	EXPECT_EQ(hostsim::driver_of(dev), "");
}

TEST_F(Hostsim, FailedProbeIsLoggedExceptRejectedMatches)
{
	hostsim::I2cBus bus = hostsim::i2c_bus("i2c@0");
	bus.client("a", 0x20).compatible("test,a");
	bus.client("b", 0x21).compatible("test,b");
	hostsim::populate();
	// Each match entry's data carries an errno, and the probe returns it as its result, so the
	// compatible decides how each device fails.
	static const struct of_device_id ids[] = {
		{"", "", "test,a", (void *)(long)-EIO}, {"", "", "test,b", (void *)(long)-ENODEV}, {}};
	static struct i2c_driver drv = {};
	drv.driver.name = "failing";
	drv.driver.of_match_table = ids;
	drv.probe = [](struct i2c_client *c) {
		return (int)(long)of_device_get_match_data(&c->dev);
	};
	ASSERT_EQ(i2c_register_driver(nullptr, &drv), 0);
	// -EIO (-5) is logged with the driver's name; -ENODEV (-19) counts as the driver turning the
	// device down and leaves no line in the log.
	EXPECT_EQ(hostsim::log_count("probe with driver failing failed with error -5\n"), 1u);
	EXPECT_EQ(hostsim::log_count("failed with error -19"), 0u);
	i2c_del_driver(&drv);
}

int pin_probes;

// The driver core allocates the device's pin record before the probe: when
// that fails, the probe fails with -ENOMEM without the driver being called.
TEST_F(Hostsim, PinRecordComesBeforeTheProbe)
{
	// Counts calls into the driver's probe; it must stay 0 while the core's own allocation fails
	// first.
	pin_probes = 0;
	hostsim::I2cBus bus = hostsim::i2c_bus("i2c@0");
	bus.client("a", 0x20).compatible("test,a");
	hostsim::populate();
	static const struct of_device_id ids[] = {{"", "", "test,a", nullptr}, {}};
	static struct i2c_driver drv = {};
	drv.driver.name = "pins";
	drv.driver.of_match_table = ids;
	drv.probe = [](struct i2c_client *) {
		pin_probes++;
		return 0;
	};
	// Arms a failure for the first allocation in the bind path, which the core makes before
	// calling the probe.
	hostsim::fail_allocation(1);
	ASSERT_EQ(i2c_register_driver(nullptr, &drv), 0);
	// The armed failure was used up by the failed bind, so no failure is left waiting.
	EXPECT_EQ(hostsim::fail_allocation(0), 0u);
	EXPECT_EQ(pin_probes, 0);
	EXPECT_EQ(hostsim::log_count("probe with driver pins failed with error -12\n"), 1u);
	struct device *dev = hostsim::find_device(bus.device_name(0x20));
	// The failed attempt leaves no devres entries behind on the device.
	EXPECT_EQ(hostsim::devres_count(dev), 0u);
	// bind() returns 1 when the device ends up bound and 0 when its probe defers, as the other
	// tests show; here the retry succeeds and calls the probe once.
	EXPECT_EQ(hostsim::bind(dev), 1);
	EXPECT_EQ(pin_probes, 1);
	i2c_del_driver(&drv);
}

int adapter_client_removes;

// Removing an adapter unbinds and unregisters its clients, then waits for
// every reference to it: one that its holder keeps makes the removal hang.
TEST_F(Hostsim, AdapterRemovalWaitsForItsReferences)
{
	// Two adapters: i2c@0 is removed while a reference is held, and i2c@1 is removed after its
	// reference is given back.
	adapter_client_removes = 0;
	hostsim::I2cBus bus = hostsim::i2c_bus("i2c@0");
	hostsim::I2cBus other = hostsim::i2c_bus("i2c@1");
	bus.client("a", 0x20).compatible("test,a");
	hostsim::populate();
	static const struct of_device_id ids[] = {{"", "", "test,a", nullptr}, {}};
	static struct i2c_driver drv = {};
	drv.driver.name = "on-adapter";
	drv.driver.of_match_table = ids;
	drv.probe = [](struct i2c_client *) { return 0; };
	drv.remove = [](struct i2c_client *) { adapter_client_removes++; };
	ASSERT_EQ(i2c_register_driver(nullptr, &drv), 0);
	std::string client = bus.device_name(0x20);
	ASSERT_EQ(hostsim::driver_of(hostsim::find_device(client)), "on-adapter");

	struct fwnode_handle *fw = of_fwnode_handle(bus.node().np());
	// Looking up the adapter by its firmware node takes a reference, which the removal below must
	// wait for.
	struct i2c_adapter *held = i2c_get_adapter_by_fwnode(fw);
	ASSERT_NE(held, nullptr);
	// remove() returns false when the removal stays stuck waiting for references; the clients are
	// already unbound and gone by then.
	EXPECT_FALSE(bus.remove());
	EXPECT_TRUE(hostsim::take_warning("i2c_del_adapter() waits for 1 reference(s)"));
	EXPECT_EQ(adapter_client_removes, 1);
	EXPECT_EQ(hostsim::find_device(client), nullptr);
	// Once removal has started, the adapter can no longer be found by its node, even though a
	// reference to it is still out.
	EXPECT_EQ(i2c_get_adapter_by_fwnode(fw), nullptr);
	i2c_put_adapter(held);

	// Nobody holding it, the removal completes.
	struct i2c_adapter *put_back =
		i2c_get_adapter_by_fwnode(of_fwnode_handle(other.node().np()));
	i2c_put_adapter(put_back);
	EXPECT_TRUE(other.remove());
	EXPECT_TRUE(hostsim::warnings().empty());
	i2c_del_driver(&drv);
}

int platform_probes, platform_removes;

TEST_F(Hostsim, PlatformDevicesComeFromTheRootAndBindByCompatible)
{
	// The disabled node must get no device, and the node of another compatible must get a device
	// but no driver.
	platform_probes = platform_removes = 0;
	hostsim::dt_root().child("portmux").compatible("test,mux");
	hostsim::dt_root().child("sensor@5000").compatible("test,other").reg(0x5000);
	hostsim::dt_root().child("off").compatible("test,mux").status("disabled");
	hostsim::populate();
	ASSERT_NE(hostsim::find_device("portmux"), nullptr);
	// A node with reg 0x5000 gets a device named by the address in hex followed by the node name,
	// "5000.sensor"; a node without reg keeps its plain name.
	ASSERT_NE(hostsim::find_device("5000.sensor"), nullptr);
	EXPECT_EQ(hostsim::find_device("off"), nullptr);

	static const struct of_device_id ids[] = {{"", "", "test,mux", nullptr}, {}};
	static struct platform_driver drv = {};
	drv.driver.name = "mux";
	drv.driver.of_match_table = ids;
	drv.probe = [](struct platform_device *) { return ++platform_probes, 0; };
	drv.remove = [](struct platform_device *) { platform_removes++; };
	// Registered with no owner module and the module name "simmod", as the platform driver macro
	// would pass them.
	ASSERT_EQ(__platform_driver_register(&drv, nullptr, "simmod"), 0);
	EXPECT_EQ(hostsim::driver_of(hostsim::find_device("portmux")), "mux");
	EXPECT_EQ(hostsim::driver_of(hostsim::find_device("5000.sensor")), "");
	// Unregistering the driver removes the one device it bound, so probe and remove each ran once.
	platform_driver_unregister(&drv);
	EXPECT_EQ(platform_probes, 1);
	EXPECT_EQ(platform_removes, 1);
}

struct gpio_desc *reset_gpio, *spare_gpio;

// reset is a required output that starts logically high, and spare is optional, so a missing
// "spare-gpios" gives NULL rather than an error; either error is passed on as the probe's result.
int gpio_probe(struct platform_device *pdev)
{
	reset_gpio = devm_gpiod_get(&pdev->dev, "reset", GPIOD_OUT_HIGH);
	if (IS_ERR(reset_gpio))
		return (int)PTR_ERR(reset_gpio);
	spare_gpio = devm_gpiod_get_optional(&pdev->dev, "spare", GPIOD_IN);
	return IS_ERR(spare_gpio) ? (int)PTR_ERR(spare_gpio) : 0;
}

// The panel node first has no GPIO properties at all, then gets a reset line on a chip that
// registers only later.
TEST_F(Hostsim, GpioConsumersFollowActiveLowAndAreReleasedOnUnbind)
{
	hostsim::Node panel = hostsim::dt_root().child("panel").compatible("test,panel");
	hostsim::populate();
	static const struct of_device_id ids[] = {{"", "", "test,panel", nullptr}, {}};
	static struct platform_driver drv = {};
	drv.driver.name = "panel";
	drv.driver.of_match_table = ids;
	drv.probe = gpio_probe;
	struct device *dev = hostsim::find_device("panel");

	// No property: a required line fails, and nothing is left requested.
	ASSERT_EQ(__platform_driver_register(&drv, nullptr, "simmod"), 0);
	EXPECT_EQ(hostsim::driver_of(dev), "");
	// With no "reset-gpios" the required get fails with -ENOENT (-2), which the core logs as a
	// failed probe.
	EXPECT_EQ(hostsim::log_count("failed with error -2"), 1u);

	// The chip is not there yet: deferral, until it registers.
	hostsim::Node later = hostsim::dt_root().child("later-gpio");
	panel.prop_ref("reset-gpios", later, {4, 1});	// GPIO_ACTIVE_LOW
	hostsim::unbind(dev);
	// A driver's bind file tries once: nothing retries it later.
	EXPECT_EQ(hostsim::bind_driver(dev), -EAGAIN);
	EXPECT_FALSE(hostsim::probe_deferred(dev));
	EXPECT_EQ(hostsim::bind(dev), 0);
	EXPECT_TRUE(hostsim::probe_deferred(dev));
	// Registering the chip makes the pending deferred probe worth retrying; run() carries out the
	// retry.
	hostsim::GpioChip chip = hostsim::gpiochip("later-gpio", 8);
	hostsim::run();
	ASSERT_EQ(hostsim::driver_of(dev), "panel");
	// A second bind through the bind file on a bound device is refused with -EBUSY.
	EXPECT_EQ(hostsim::bind_driver(dev), -EBUSY);
	EXPECT_TRUE(chip.requested(4));
	// Requested as GPIOD_OUT_HIGH on an active-low line, so the chip drives a physical 0.
	EXPECT_EQ(chip.driven(4), 0);	// logical 1 on an active-low line
	EXPECT_EQ(spare_gpio, nullptr);
	// spare is NULL from the optional get; set and get on a NULL descriptor do nothing, and the
	// get reads 0.
	EXPECT_EQ(gpiod_set_value(spare_gpio, 1), 0);
	EXPECT_EQ(gpiod_get_value(spare_gpio), 0);

	hostsim::advance_ms(5);
	// Logical 0 on the active-low line drives a physical 1 at 5 ms.
	gpiod_set_value_cansleep(reset_gpio, 0);
	EXPECT_EQ(gpiod_get_value(reset_gpio), 0);
	EXPECT_EQ(chip.level(4), 1);
	// Each history entry is (time in ns, physical level): 0 from the request at time 0, then 1
	// from the set at 5 ms, 5000000 ns.
	EXPECT_EQ(chip.history(4), (std::vector<std::pair<uint64_t, int>>{{0, 0}, {5000000, 1}}));

	hostsim::unbind(dev);
	// Unbinding releases the devm-requested line, and the chip keeps the last level it was driven
	// to.
	EXPECT_FALSE(chip.requested(4));
	EXPECT_EQ(chip.level(4), 1);
	platform_driver_unregister(&drv);
}

// Two handles from one device to the same supply each count their own enables, so the supply stays
// on until both handles have disabled it.
TEST_F(Hostsim, RegulatorsCountPerConsumerAndFallBackToADummy)
{
	hostsim::Regulator vdd = hostsim::regulator("vdd-reg");
	hostsim::Regulator vio = hostsim::regulator("vio-reg", {.boot_on = true});
	hostsim::dt_root().child("cam").compatible("test,cam")
		.prop_ref("vdd-supply", vdd.node()).prop_ref("vio-supply", vio.node());
	hostsim::populate();
	struct device *dev = hostsim::find_device("cam");

	struct regulator *a = regulator_get(dev, "vdd");
	struct regulator *b = regulator_get(dev, "vdd");
	ASSERT_FALSE(IS_ERR(a));
	EXPECT_EQ(regulator_enable(a), 0);
	EXPECT_EQ(regulator_enable(b), 0);
	hostsim::advance_ms(3);
	// One of the two enables has been taken back, so vdd is still on.
	EXPECT_EQ(regulator_disable(a), 0);
	EXPECT_TRUE(vdd.enabled());
	// A second disable through handle a exceeds its own count: -EIO and an "unbalanced disables"
	// warning, and the supply stays on because b still holds it.
	EXPECT_EQ(regulator_disable(a), -EIO);
	EXPECT_TRUE(hostsim::take_warning("unbalanced disables for vdd-reg"));
	EXPECT_EQ(regulator_disable(b), 0);
	EXPECT_FALSE(vdd.enabled());
	// Entries are (time in ns, on): on at 0, off at 3 ms once b disabled it too.
	EXPECT_EQ(vdd.history(), (std::vector<std::pair<uint64_t, bool>>{{0, true}, {3000000, false}}));

	// Left on by the boot loader: reads enabled with no consumer.
	struct regulator *io = regulator_get(dev, "vio");
	EXPECT_EQ(regulator_is_enabled(io), 1);

	// No "vana-supply" property: a plain get falls back to a dummy regulator that reads enabled
	// and logs the fallback, while the optional get returns -ENODEV.
	struct regulator *dummy = regulator_get(dev, "vana");
	EXPECT_EQ(hostsim::log_count("supply vana not found, using dummy regulator"), 1u);
	EXPECT_EQ(regulator_is_enabled(dummy), 1);
	EXPECT_EQ(regulator_get_optional(dev, "vana"), ERR_PTR(-ENODEV));

	// A bulk enable that fails part-way takes back what it switched on.
	struct regulator_bulk_data bulk[] = {{"vdd", a, 0, 0}, {"vio", io, 0, 0}};
	// vdd now fails its next enable; the bulk call must report that error, log it by name and
	// leave vio with no enable of its own.
	vdd.fail_enable(-ETIMEDOUT);
	EXPECT_EQ(regulator_bulk_enable(2, bulk), -ETIMEDOUT);
	EXPECT_EQ(hostsim::log_count("Failed to enable vdd: -ETIMEDOUT"), 1u);
	// vio's count stays at 0, so the bulk call did not leave it switched on after vdd failed.
	EXPECT_EQ(vio.use_count(), 0);

	// Each handle is put separately, the dummy one included.
	regulator_put(a);
	regulator_put(b);
	regulator_put(io);
	regulator_put(dummy);
}

// panel has two ports, each linked to a DSI node; the sensor's endpoint sits under a "ports" node
// and links to a disabled node.
TEST_F(Hostsim, GraphLinksEndpointsAndKeepsNodeReferencesBalanced)
{
	hostsim::Node root = hostsim::dt_root();
	hostsim::Node panel = root.child("panel").compatible("test,panel");
	hostsim::Node dsi0 = root.child("dsi@0");
	hostsim::Node dsi1 = root.child("dsi@1");
	hostsim::Node sensor = root.child("sensor");
	sensor.child("ports");
	hostsim::Node csi = root.child("csi").status("disabled");
	hostsim::connect(panel.endpoint(0), dsi0.endpoint(0));
	hostsim::connect(panel.endpoint(1), dsi1.endpoint(0));
	hostsim::connect(sensor.endpoint(0, 2), csi.endpoint(0));

	// Port 1 with endpoint -1 takes any endpoint of the port; the result holds a reference, so
	// dsi1's count goes from 1 to 2 until it is put.
	struct device_node *remote = of_graph_get_remote_node(panel.np(), 1, -1);
	EXPECT_EQ(remote, dsi1.np());
	EXPECT_EQ(dsi1.refcount(), 2);
	of_node_put(remote);
	// panel has no port 2, so the lookup finds nothing.
	EXPECT_EQ(of_graph_get_remote_node(panel.np(), 2, -1), nullptr);

	int n = 0;
	struct device_node *ep;
	// The loop macro handles the node references as it walks, which the refcount check at the end
	// confirms.
	for_each_endpoint_of_node(panel.np(), ep)
		n++;
	EXPECT_EQ(n, 2);

	// Under "ports"; a disabled remote counts only when asked for.
	struct fwnode_handle *fw = of_fwnode_handle(sensor.np());
	// The sensor's only endpoint has id 2, so an exact lookup of endpoint 0 fails.
	EXPECT_EQ(fwnode_graph_get_endpoint_by_id(fw, 0, 0, 0), nullptr);
	// ENDPOINT_NEXT accepts the next higher id, but the remote node is disabled, so the lookup
	// still fails without DEVICE_DISABLED.
	EXPECT_EQ(fwnode_graph_get_endpoint_by_id(fw, 0, 0, FWNODE_GRAPH_ENDPOINT_NEXT), nullptr);
	struct fwnode_handle *e = fwnode_graph_get_endpoint_by_id(
		fw, 0, 0, FWNODE_GRAPH_ENDPOINT_NEXT | FWNODE_GRAPH_DEVICE_DISABLED);
	ASSERT_NE(e, nullptr);
	struct fwnode_endpoint parsed;
	// The parsed endpoint gives port 0 and id 2, matching sensor.endpoint(0, 2).
	EXPECT_EQ(fwnode_graph_parse_endpoint(e, &parsed), 0);
	EXPECT_EQ(parsed.port, 0u);
	EXPECT_EQ(parsed.id, 2u);
	// The port's parent is the device node itself, not the "ports" node between them.
	struct fwnode_handle *parent = fwnode_graph_get_port_parent(e);
	EXPECT_EQ(parent, fw);
	fwnode_handle_put(parent);
	fwnode_handle_put(e);

	// Every get above was matched with a put, so each node is back to the single reference the
	// tree holds.
	for (const hostsim::Node &node : {panel, dsi0, dsi1, sensor, csi})
		EXPECT_EQ(node.refcount(), 1) << node.path();
}

// ---- Type-C switches and the DisplayPort hot-plug bridge ----------------------

struct Mux : hostsim::TypecModeSwitch {
	// Records each mode it is given and returns ret, so a test can make one switch fail or report
	// "not supported".
	int set(struct typec_mux_state *state) override
	{
		modes.push_back(state->mode);
		return ret;
	}
	std::vector<unsigned long> modes;
	int ret = 0;
};

struct Retimer : hostsim::TypecRetimer {
	// Returns ret for every state, so the test controls what the retimer core passes back.
	int set(struct typec_retimer_state *) override { return ret; }
	int ret = 0;
};

// conn links to several nodes by endpoint and, later, to one more by a "mode-switch" phandle; each
// check below changes which of them a lookup may use.
TEST_F(Hostsim, TypecLookupsFollowTheKernelsConnectionRules)
{
	hostsim::Node root = hostsim::dt_root();
	hostsim::Node conn = root.child("connector");
	hostsim::Node a = root.child("a").prop("mode-switch");
	hostsim::Node plain = root.child("plain");		// no "mode-switch"
	hostsim::Node off = root.child("off").prop("mode-switch").status("disabled");
	hostsim::Node ref = root.child("ref");			// reached by phandle
	hostsim::connect(conn.endpoint(1), plain.endpoint(0));
	hostsim::connect(conn.endpoint(2), off.endpoint(0));
	struct fwnode_handle *fw = of_fwnode_handle(conn.np());

	// Links only to a node without the property and to a disabled one: no
	// handle, and NULL handles do nothing.
	EXPECT_EQ(fwnode_typec_mux_get(fw), nullptr);
	EXPECT_EQ(fwnode_typec_retimer_get(fw), nullptr);
	EXPECT_EQ(typec_mux_set(nullptr, nullptr), 0);
	EXPECT_EQ(typec_retimer_set(nullptr, nullptr), 0);
	typec_mux_put(nullptr);
	typec_switch_put(nullptr);
	typec_retimer_put(nullptr);

	// A phandle needs no property, but defers until its device registers.
	hostsim::connect(conn.endpoint(0), a.endpoint(0));
	// a is reached through two endpoints but must count as one device when the handles are made.
	hostsim::connect(conn.endpoint(3), a.endpoint(1));	// the same device twice
	conn.prop_ref("mode-switch", ref);
	Mux ma, mref, mplain;
	hostsim::typec_add(a, &ma);
	hostsim::typec_add(plain, &mplain);
	// The phandle target has no switch registered yet, so the lookup defers, and the switches
	// already found hold no references afterwards.
	EXPECT_EQ(fwnode_typec_mux_get(fw), ERR_PTR(-EPROBE_DEFER));
	EXPECT_EQ(hostsim::typec_refs(&ma), 0);
	hostsim::typec_add(ref, &mref);
	struct typec_mux *mux = fwnode_typec_mux_get(fw);
	ASSERT_FALSE(IS_ERR_OR_NULL(mux));
	// Each usable switch gets one reference: a once despite its two endpoints, ref once, and plain
	// none because it lacks the property.
	EXPECT_EQ(hostsim::typec_refs(&ma), 1);
	EXPECT_EQ(hostsim::typec_refs(&mref), 1);
	EXPECT_EQ(hostsim::typec_refs(&mplain), 0);

	// Every device gets the state; "not supported" counts as done.
	struct typec_mux_state st = {nullptr, 4, nullptr};
	ma.ret = -EOPNOTSUPP;
	// a returns -EOPNOTSUPP, which counts as done, so the combined result is 0.
	EXPECT_EQ(typec_mux_set(mux, &st), 0);
	mref.ret = -EIO;
	// ref's -EIO is returned, but a still got the state, so each set reaches every switch even
	// when one of them fails.
	EXPECT_EQ(typec_mux_set(mux, &st), -EIO);
	EXPECT_EQ(ma.modes, (std::vector<unsigned long>{4, 4}));
	EXPECT_EQ(mref.modes, (std::vector<unsigned long>{4, 4}));
	EXPECT_TRUE(mplain.modes.empty());
	// Putting the mux drops the reference on both switches.
	typec_mux_put(mux);
	EXPECT_EQ(hostsim::typec_refs(&ma), 0);
	EXPECT_EQ(hostsim::typec_refs(&mref), 0);

	// A retimer's errors pass through as they are.
	hostsim::Node rt = root.child("rt").prop("retimer-switch");
	hostsim::connect(conn.endpoint(4), rt.endpoint(0));
	EXPECT_EQ(fwnode_typec_retimer_get(fw), ERR_PTR(-EPROBE_DEFER));
	Retimer r;
	hostsim::typec_add(rt, &r);
	struct typec_retimer *retimer = fwnode_typec_retimer_get(fw);
	ASSERT_FALSE(IS_ERR_OR_NULL(retimer));
	r.ret = -EOPNOTSUPP;
	struct typec_retimer_state rst = {nullptr, 1, nullptr};
	// Unlike the mux, the retimer passes -EOPNOTSUPP back unchanged.
	EXPECT_EQ(typec_retimer_set(retimer, &rst), -EOPNOTSUPP);
	typec_retimer_put(retimer);

	// An unregistered device is looked up no more.
	hostsim::typec_remove(&mref);
	EXPECT_EQ(fwnode_typec_mux_get(fw), ERR_PTR(-EPROBE_DEFER));

	// Every lookup above dropped its node references, so each node is back to one.
	for (const hostsim::Node &node : {conn, a, plain, off, ref, rt})
		EXPECT_EQ(node.refcount(), 1) << node.path();
}

struct Sink : hostsim::HpdSink {
	// Records each status the bridge passes on, for comparison with the bridge's own record.
	void hpd_notify(struct device *, int status) override { statuses.push_back(status); }
	std::vector<int> statuses;
};

// Notifications are sent before the bridge is added, while it is bound, with no sink, and after it
// is unbound; only the one sent while bound with a sink may arrive.
TEST_F(Hostsim, HpdBridgePassesNotificationsOnlyWhileBoundAndEnabled)
{
	Sink sink;
	hostsim::hpd_sink(&sink);
	hostsim::Node np = hostsim::dt_root().child("dp");
	struct device *parent = device();

	// Allocating the bridge takes a reference on its node, so the count goes from 1 to 2.
	struct auxiliary_device *adev = devm_drm_dp_hpd_bridge_alloc(parent, np.np());
	ASSERT_FALSE(IS_ERR(adev));
	EXPECT_EQ(np.refcount(), 2);
	// Not added yet: nothing bound it.
	drm_aux_hpd_bridge_notify(&adev->dev, connector_status_connected);
	ASSERT_EQ(devm_drm_dp_hpd_bridge_add(parent, adev), 0);
	// The auxiliary device is named from the driver, the device name and id 0, and the bridge
	// driver binds to it when it is added.
	EXPECT_EQ(hostsim::find_device("aux_hpd_bridge.dp_hpd_bridge.0"), &adev->dev);
	EXPECT_EQ(hostsim::driver_of(&adev->dev), "aux_hpd_bridge");
	drm_aux_hpd_bridge_notify(&adev->dev, connector_status_disconnected);
	// Without a display side that enabled detection, the bridge drops it.
	hostsim::hpd_sink(nullptr);
	drm_aux_hpd_bridge_notify(&adev->dev, connector_status_connected);
	hostsim::hpd_sink(&sink);
	hostsim::unbind(&adev->dev);
	// After the unbind the bridge is no longer bound, so this notification is dropped as well.
	drm_aux_hpd_bridge_notify(&adev->dev, connector_status_connected);
	EXPECT_EQ(sink.statuses, (std::vector<int>{connector_status_disconnected}));
	// The bridge's own record holds what it passed on and its parent's name, "0-0010".
	ASSERT_EQ(hostsim::hpd_bridges().size(), 1u);
	EXPECT_EQ(hostsim::hpd_bridges()[0].notified, sink.statuses);
	EXPECT_EQ(hostsim::hpd_bridges()[0].parent, "0-0010");

	// Released with the parent's resources; the next one takes the id again.
	devres_release_all(parent);
	EXPECT_TRUE(hostsim::hpd_bridges().empty());
	EXPECT_EQ(np.refcount(), 1);
	// With the bridge driver off, the new device is added but stays unbound, so its notification
	// goes nowhere and the sink still holds one status.
	hostsim::hpd_bridge_driver(false);
	adev = devm_drm_dp_hpd_bridge_alloc(parent, nullptr);
	ASSERT_FALSE(IS_ERR(adev));
	// The first bridge was released, so its id 0 is free and is given out again.
	EXPECT_EQ(adev->id, 0u);
	ASSERT_EQ(devm_drm_dp_hpd_bridge_add(parent, adev), 0);
	EXPECT_EQ(hostsim::driver_of(&adev->dev), "");
	drm_aux_hpd_bridge_notify(&adev->dev, connector_status_connected);
	EXPECT_EQ(sink.statuses.size(), 1u);
	devres_release_all(parent);
}

// ---- sysfs -------------------------------------------------------------------

int attr_value;
// Set to -1 before the driver is deleted so the test can tell "remove never ran" from the 0 or 1
// that attr_remove() stores.
int remove_saw_attr;

// sysfs_emit formats into the page buffer that sysfs hands to show.
ssize_t value_show(struct device *, struct device_attribute *, char *buf)
{
	return sysfs_emit(buf, "%d\n", attr_value);
}

// Base 0 lets kstrtoint take "0x11" as 17; on success the whole write counts as consumed, and a
// parse error is returned as it is.
ssize_t value_store(struct device *, struct device_attribute *, const char *buf, size_t count)
{
	int ret = kstrtoint(buf, 0, &attr_value);
	return ret ? ret : (ssize_t)count;
}

// Reads the attribute from inside remove; the test expects this to fail, so the driver's groups
// are gone before remove runs.
void attr_remove(struct i2c_client *client)
{
	std::string out;
	remove_saw_attr = hostsim::read_attr(&client->dev, "value", &out) == 0;
}

// The attribute belongs to the driver's dev_groups, so it exists only while the driver is bound.
TEST_F(Hostsim, DriverAttributesLiveFromProbeToBeforeRemove)
{
	static struct device_attribute attr = {};
	attr.attr.name = "value";
	attr.attr.mode = 0644;
	attr.show = value_show;
	attr.store = value_store;
	static struct attribute *attrs[] = {&attr.attr, nullptr};
	static struct attribute_group group = {};
	group.attrs = attrs;
	static const struct attribute_group *groups[] = {&group, nullptr};
	// id_table matching by name: "thing" is the name that device() gives the client, so
	// registering the driver binds it.
	static const struct i2c_device_id ids[] = {{"thing", 0}, {}};
	static struct i2c_driver drv = {};
	drv.driver.name = "attrs";
	drv.driver.dev_groups = groups;
	drv.id_table = ids;
	drv.probe = [](struct i2c_client *) { return 0; };
	drv.remove = attr_remove;

	struct device *dev = device();
	std::string out;
	// Before any driver binds, the file does not exist.
	EXPECT_EQ(hostsim::read_attr(dev, "value", &out), -ENOENT);
	ASSERT_EQ(i2c_register_driver(nullptr, &drv), 0);
	attr_value = 5;
	ASSERT_EQ(hostsim::read_attr(dev, "value", &out), 0);
	EXPECT_EQ(out, "5\n");
	// The write returns 5, the length of "0x11\n", and stores 17.
	EXPECT_EQ(hostsim::write_attr(dev, "value", "0x11\n"), 5);
	EXPECT_EQ(attr_value, 17);
	EXPECT_EQ(hostsim::write_attr(dev, "value", "x"), -EINVAL);
	// An empty write never reaches the store.
	EXPECT_EQ(hostsim::write_attr(dev, "value", ""), 0);
	EXPECT_EQ(attr_value, 17);
	remove_saw_attr = -1;
	i2c_del_driver(&drv);
	EXPECT_EQ(remove_saw_attr, 0);
}

// Returned by the group's is_visible() callback; 0 hides the file, and any other value is the mode
// the file gets.
umode_t visible_mode;

// kernfs checks the mode on open, for root as well: a store behind a
// read-only mode is never reached, nor a show behind a write-only one.
TEST_F(Hostsim, AttributeModesAreEnforcedForRootToo)
{
	static struct device_attribute attr = {};
	attr.attr.name = "value";
	attr.show = value_show;
	attr.store = value_store;
	static struct attribute *attrs[] = {&attr.attr, nullptr};
	static struct attribute_group group = {};
	group.attrs = attrs;
	group.is_visible = [](struct kobject *, struct attribute *, int) { return visible_mode; };
	static const struct attribute_group *groups[] = {&group, nullptr};
	static const struct i2c_device_id ids[] = {{"thing", 0}, {}};
	static struct i2c_driver drv = {};
	drv.driver.name = "modes";
	drv.driver.dev_groups = groups;
	drv.id_table = ids;
	drv.probe = [](struct i2c_client *) { return 0; };

	// read and write are the expected results; a successful write returns 2, the length of "7\n".
	struct Case {
		umode_t mode;
		int read, write;
	} cases[] = {
		{0444, 0, -EACCES},
		{0200, -EACCES, 2},
		{0644, 0, 2},
		{0, -ENOENT, -ENOENT},	// hidden by is_visible()
	};
	struct device *dev = device();
	for (const Case &c : cases) {
		visible_mode = c.mode;
		// The driver is registered anew for each case, so is_visible() is asked again with the new
		// mode.
		ASSERT_EQ(i2c_register_driver(nullptr, &drv), 0);
		attr_value = 5;
		std::string out;
		EXPECT_EQ(hostsim::read_attr(dev, "value", &out), c.read) << std::oct << c.mode;
		EXPECT_EQ(hostsim::write_attr(dev, "value", "7\n"), c.write) << std::oct << c.mode;
		// The store runs only when the write is allowed, so the value becomes 7 only then and
		// otherwise keeps the 5 set above.
		EXPECT_EQ(attr_value, c.write > 0 ? 7 : 5) << std::oct << c.mode;
		i2c_del_driver(&drv);
	}
	// A world-writable file loses the bit for others, with a WARN.
	visible_mode = 0666;
	ASSERT_EQ(i2c_register_driver(nullptr, &drv), 0);
	EXPECT_TRUE(hostsim::take_warning("Attribute value: Invalid permissions 0666"));
	i2c_del_driver(&drv);
}

// ---- device links ------------------------------------------------------------

std::vector<std::string> dl_events;
// Flags that dl_probe passes to device_link_add(); the fixture sets DL_FLAG_AUTOREMOVE_CONSUMER
// before each test.
u32 dl_flags;
// When true, dl_probe defers while its supplier is unbound; when false, it links and binds anyway.
bool dl_wait_for_supplier;
// The last link dl_probe made, so a test can check its status and flags after binding.
struct device_link *dl_link;
// What device_link_add() gave the probe: the link's state and the supplier's.
int dl_status_at_add = -1, dl_supplier_at_add = -1;

// Only the device named "kbd" has a supplier, the device named "bridge"; every other device probes
// without a link.
const char *dl_supplier_name(struct device *dev)
{
	return !strcmp(dev_name(dev), "kbd") ? "bridge" : nullptr;
}

// Records the link's status and the supplier's link status at the moment of device_link_add(),
// because both change later; a refused link fails the probe with -EINVAL.
int dl_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	if (const char *sup = dl_supplier_name(dev)) {
		struct device *supplier = hostsim::find_device(sup);
		if (dl_wait_for_supplier && !device_is_bound(supplier))
			return -EPROBE_DEFER;
		dl_link = device_link_add(dev, supplier, dl_flags);
		if (!dl_link)
			return -EINVAL;
		dl_status_at_add = dl_link->status;
		dl_supplier_at_add = supplier->links.status;
	}
	dl_events.push_back(std::string("probe ") + dev_name(dev));
	return 0;
}

// Records removes into the same event list, so tests can check unbind order.
void dl_remove(struct platform_device *pdev)
{
	dl_events.push_back(std::string("remove ") + dev_name(pdev->dev.hs ? &pdev->dev : nullptr));
}

// suspend and resume callbacks record their order, which a managed link must put consumer first on
// suspend and supplier first on resume.
int dl_suspend(struct device *dev)
{
	dl_events.push_back(std::string("suspend ") + dev_name(dev));
	return 0;
}

int dl_resume(struct device *dev)
{
	dl_events.push_back(std::string("resume ") + dev_name(dev));
	return 0;
}

// The two drivers share probe, remove and PM callbacks and differ only in name and match table, so
// every device records into the same event list.
class DeviceLinks : public KernelTest {
protected:
	struct platform_driver drv = {}, bridge_drv = {};
	struct dev_pm_ops pm = {};
	const struct of_device_id bridge_ids[2] = {{"", "", "test,bridge", nullptr}, {}};
	const struct of_device_id ids[4] = {{"", "", "test,kbd", nullptr},
					    {"", "", "test,pmic", nullptr},
					    {"", "", "test,sensor", nullptr}, {}};

	void SetUp() override
	{
		// The globals that dl_probe reads survive between tests, so they are reset here after the
		// base fixture's setup.
		KernelTest::SetUp();
		dl_events.clear();
		dl_flags = DL_FLAG_AUTOREMOVE_CONSUMER;
		dl_link = nullptr;
		dl_wait_for_supplier = true;
		pm.suspend = dl_suspend;
		pm.resume = dl_resume;
		drv.driver.name = "linked";
		drv.driver.of_match_table = ids;
		drv.driver.pm = &pm;
		drv.probe = dl_probe;
		drv.remove = dl_remove;
		// Copied from drv after drv is filled in, so the bridge driver gets the same callbacks;
		// only its name and table are changed below.
		bridge_drv = drv;
		bridge_drv.driver.name = "bridge";
		bridge_drv.driver.of_match_table = bridge_ids;
	}
	// Both drivers are unregistered before the base fixture's teardown.
	void TearDown() override
	{
		platform_driver_unregister(&drv);
		platform_driver_unregister(&bridge_drv);
		KernelTest::TearDown();
	}
	struct device *dev(const char *name) { return hostsim::find_device(name); }
};

TEST_F(DeviceLinks, AManagedLinkOrdersUnbindAndSystemSleep)
{
	// kbd is added first: without the link it would suspend last.
	hostsim::dt_root().child("kbd").compatible("test,kbd");
	hostsim::dt_root().child("bridge").compatible("test,bridge");
	hostsim::populate();
	struct device *kbd = dev("kbd"), *bridge = dev("bridge");
	ASSERT_EQ(__platform_driver_register(&bridge_drv, nullptr, "simmod"), 0);
	ASSERT_EQ(__platform_driver_register(&drv, nullptr, "simmod"), 0);
	// Running queued work finishes any probes that deferred during registration.
	hostsim::run();
	EXPECT_EQ(hostsim::driver_of(kbd), "linked");
	ASSERT_NE(dl_link, nullptr);
	EXPECT_EQ(dl_link->status, DL_STATE_ACTIVE);
	// A link made without DL_FLAG_STATELESS is managed by the driver core, so DL_FLAG_MANAGED is
	// added to the flags given.
	EXPECT_EQ(dl_link->flags, DL_FLAG_AUTOREMOVE_CONSUMER | DL_FLAG_MANAGED);

	dl_events.clear();
	hostsim::suspend();
	hostsim::resume();
	EXPECT_EQ(dl_events, (std::vector<std::string>{"suspend kbd", "suspend bridge",
						       "resume bridge", "resume kbd"}));

	// The consumer goes before its supplier, and the link with it.
	dl_events.clear();
	// Unbinding the supplier unbinds its consumer first.
	hostsim::unbind(bridge);
	EXPECT_EQ(dl_events, (std::vector<std::string>{"remove kbd", "remove bridge"}));
	dl_events.clear();
	// AUTOREMOVE_CONSUMER dropped the link when kbd was unbound, so binding the bridge again does
	// not bring kbd back.
	EXPECT_EQ(hostsim::bind(bridge), 1);
	EXPECT_EQ(dl_events, std::vector<std::string>{"probe bridge"});
	EXPECT_EQ(hostsim::driver_of(kbd), "");
	// The consumer that checks its supplier waits for it.
	hostsim::unbind(bridge);
	// With the bridge unbound, kbd's own check defers its probe.
	EXPECT_EQ(hostsim::bind(kbd), 0);
	EXPECT_TRUE(hostsim::probe_deferred(kbd));
	// Binding the supplier retries the deferred consumer, which is bound afterwards with no run()
	// call.
	hostsim::bind(bridge);
	EXPECT_EQ(hostsim::driver_of(kbd), "linked");
}

TEST_F(DeviceLinks, AConsumerThatBindsWithoutItsSupplierIsAWarning)
{
	// kbd's probe now links to an unbound bridge instead of deferring.
	dl_wait_for_supplier = false;
	hostsim::dt_root().child("kbd").compatible("test,kbd");
	hostsim::dt_root().child("bridge").compatible("test,bridge");
	hostsim::populate();
	ASSERT_EQ(__platform_driver_register(&drv, nullptr, "simmod"), 0);
	// The link is left in the consumer-probe state while the supplier is not bound, which the core
	// warns about.
	EXPECT_TRUE(hostsim::take_warning("DL_STATE_CONSUMER_PROBE"));
	platform_driver_unregister(&drv);
	EXPECT_TRUE(hostsim::warnings().empty());
	// Without AUTOREMOVE_CONSUMER a managed link outlives the binding and
	// holds the next probe until the supplier is bound.
	dl_flags = 0;
	ASSERT_EQ(__platform_driver_register(&drv, nullptr, "simmod"), 0);
	EXPECT_TRUE(hostsim::take_warning("DL_STATE_CONSUMER_PROBE"));
	platform_driver_unregister(&drv);
	EXPECT_TRUE(hostsim::take_warning("DEV_UNBINDING"));
	ASSERT_EQ(__platform_driver_register(&drv, nullptr, "simmod"), 0);
	EXPECT_TRUE(hostsim::probe_deferred(dev("kbd")));
	// The core checks the surviving link before probe and defers kbd with the reason it records.
	EXPECT_EQ(hostsim::deferred_reason(dev("kbd")), "platform: supplier bridge not ready\n");
	// Registering the bridge driver binds the supplier, and run() lets the deferred kbd retry.
	ASSERT_EQ(__platform_driver_register(&bridge_drv, nullptr, "simmod"), 0);
	hostsim::run();
	EXPECT_EQ(hostsim::driver_of(dev("kbd")), "linked");
}

TEST_F(DeviceLinks, FlagsThatContradictAndCyclesAreRefused)
{
	hostsim::dt_root().child("a").compatible("test,none");
	hostsim::dt_root().child("b").compatible("test,none");
	hostsim::populate();
	struct device *a = dev("a"), *b = dev("b");
	// STATELESS cannot be combined with AUTOREMOVE_CONSUMER, AUTOPROBE_CONSUMER cannot be combined
	// with AUTOREMOVE_SUPPLIER, and a device cannot be its own supplier.
	EXPECT_EQ(device_link_add(a, b, DL_FLAG_STATELESS | DL_FLAG_AUTOREMOVE_CONSUMER), nullptr);
	EXPECT_EQ(device_link_add(a, b, DL_FLAG_AUTOPROBE_CONSUMER | DL_FLAG_AUTOREMOVE_SUPPLIER),
		  nullptr);
	EXPECT_EQ(device_link_add(a, a, 0), nullptr);
	struct device_link *l = device_link_add(a, b, DL_FLAG_STATELESS);
	ASSERT_NE(l, nullptr);
	// A stateless link tracks no driver state, so its status stays DL_STATE_NONE.
	EXPECT_EQ(l->status, DL_STATE_NONE);
	// b already depends on a, so linking a back to b would make a cycle.
	EXPECT_EQ(device_link_add(b, a, DL_FLAG_STATELESS), nullptr);	// a cycle
	// Adding the same stateless link again returns the existing link with one more reference, so
	// it takes two deletes to drop it.
	EXPECT_EQ(device_link_add(a, b, DL_FLAG_STATELESS), l);		// one more reference
	device_link_del(l);
	device_link_del(l);
	// A managed link is the driver core's to drop.
	l = device_link_add(a, b, 0);
	ASSERT_NE(l, nullptr);
	// A managed link with neither device bound starts dormant, and device_link_del() refuses to
	// drop it with a warning.
	EXPECT_EQ(l->status, DL_STATE_DORMANT);
	device_link_del(l);
	EXPECT_TRUE(hostsim::take_warning("Unable to drop a managed device link reference"));
}

// The sensor is listed before the pmic, so only the links inferred from its supply, GPIO and
// "power-supplies" properties can make it probe after the pmic.
TEST_F(DeviceLinks, TheDeviceTreeMakesConsumersWaitForTheirSuppliers)
{
	// Listed first, so without links the sensor would bind first.
	hostsim::Node sensor = hostsim::dt_root().child("sensor").compatible("test,sensor");
	hostsim::Node pmic = hostsim::dt_root().child("pmic").compatible("test,pmic");
	// Providers without a device are ready from the start.
	hostsim::Regulator ldo = hostsim::regulator("ldo");
	hostsim::GpioChip tlmm = hostsim::gpiochip("tlmm", 8);
	sensor.prop_ref("vdd-supply", pmic).prop_ref("vio-supply", ldo.node())
		.prop_ref("reset-gpios", tlmm.node(), {1, 0});
	// A supplier node whose device is yet to come: the camera waits.
	hostsim::Node hub = hostsim::dt_root().child("hub").compatible("test,hub");
	hostsim::Node late = hub.child("late").compatible("test,pmic");
	// late is a child of hub and no driver matches "test,hub", so late never gets a device and the
	// camera can never stop waiting.
	hostsim::dt_root().child("camera").compatible("test,sensor").prop_ref("power-supplies", late);
	hostsim::populate();
	ASSERT_EQ(__platform_driver_register(&drv, nullptr, "simmod"), 0);
	hostsim::run();
	// The pmic probes first, and the sensor follows; the tree's order alone would give the
	// opposite.
	EXPECT_EQ(dl_events, (std::vector<std::string>{"probe pmic", "probe sensor"}));
	EXPECT_TRUE(hostsim::probe_deferred(dev("camera")));
	// Checked before a driver is set: the bus names it.
	EXPECT_EQ(hostsim::deferred_reason(dev("camera")), "platform: wait for supplier /hub/late\n");

	dl_events.clear();
	hostsim::unbind(dev("pmic"));
	// The inferred link makes the pmic's unbind take the sensor down first.
	EXPECT_EQ(dl_events, (std::vector<std::string>{"remove sensor", "remove pmic"}));
	// The inferred link brings the consumer back with its supplier.
	dl_events.clear();
	hostsim::bind(dev("pmic"));
	EXPECT_EQ(dl_events, (std::vector<std::string>{"probe pmic", "probe sensor"}));
}

// The suppliers of a device's child nodes get proxy links that hold
// nothing back and go when it binds; a driver that links to such a
// supplier gets that link back as a permanent one, still "consumer probe"
// from the check before probe even while the supplier is on its way out.
TEST_F(DeviceLinks, ChildNodesSuppliersGetProxyLinksThatADriverMakesPermanent)
{
	// Graph links run between the bridge and connector child nodes of kbd and pmic, so kbd and
	// pmic get their suppliers through a child node, and the links form cycles back to the bridge.
	hostsim::Node bridge = hostsim::dt_root().child("bridge").compatible("test,bridge");
	hostsim::Node kbd = hostsim::dt_root().child("kbd").compatible("test,kbd");
	hostsim::Node pmic = hostsim::dt_root().child("pmic").compatible("test,pmic");
	hostsim::connect(kbd.child("connector").endpoint(0), bridge.endpoint(0));
	hostsim::connect(pmic.child("connector").endpoint(0), bridge.endpoint(1));
	hostsim::populate();
	ASSERT_EQ(__platform_driver_register(&bridge_drv, nullptr, "simmod"), 0);

	// kbd probes once the bridge's unbind is past its check of the links.
	hostsim::during_unbind(dev("bridge"), [&] {
		ASSERT_EQ(__platform_driver_register(&drv, nullptr, "simmod"), 0);
	});
	hostsim::unbind(dev("bridge"));
	// The link dl_probe got back was in consumer-probe state, with the supplier already unbinding.
	EXPECT_EQ(dl_status_at_add, DL_STATE_CONSUMER_PROBE);
	EXPECT_EQ(dl_supplier_at_add, DL_DEV_UNBINDING);
	ASSERT_NE(dl_link, nullptr);
	// The link carries only DL_FLAG_MANAGED, even though dl_probe asked for AUTOREMOVE_CONSUMER.
	EXPECT_EQ(dl_link->flags, DL_FLAG_MANAGED);
	// The consumer bound on a supplier that then went: what a driver must
	// not let happen.
	EXPECT_EQ(hostsim::driver_of(dev("kbd")), "linked");
	EXPECT_TRUE(hostsim::take_warning("DL_STATE_SUPPLIER_UNBIND"));
	// pmic has no supplier named by dl_supplier_name(), so it binds without a link from a driver.
	EXPECT_EQ(hostsim::driver_of(dev("pmic")), "linked");

	// The permanent link orders the next binding; pmic's proxy is gone.
	hostsim::unbind(dev("kbd"));
	// With the bridge unbound, the permanent link defers kbd with its recorded reason.
	EXPECT_EQ(hostsim::bind(dev("kbd")), 0);
	EXPECT_EQ(hostsim::deferred_reason(dev("kbd")), "platform: supplier bridge not ready\n");
	dl_events.clear();
	EXPECT_EQ(hostsim::bind(dev("bridge")), 1);
	hostsim::unbind(dev("bridge"));
	// Binding the bridge brings kbd with it, and unbinding removes kbd before the bridge, while
	// pmic, which has no such link, stays bound.
	EXPECT_EQ(dl_events, (std::vector<std::string>{"probe bridge", "probe kbd", "remove kbd",
						       "remove bridge"}));
	EXPECT_EQ(hostsim::driver_of(dev("pmic")), "linked");
	// The cycle fixes are logged each time they are made; four lines are expected over this test.
	EXPECT_EQ(hostsim::log_count("Fixed dependency cycle(s)"), 4u);
}

TEST_F(DeviceLinks, DependencyCyclesInTheDeviceTreeAreRelaxed)
{
	hostsim::Node x = hostsim::dt_root().child("x").compatible("test,sensor");
	hostsim::Node y = hostsim::dt_root().child("y").compatible("test,sensor");
	// Each node's endpoint refers to the other, so the inferred dependencies form a cycle that
	// must be relaxed or neither would probe.
	hostsim::connect(x.endpoint(0), y.endpoint(0));
	hostsim::populate();
	ASSERT_EQ(__platform_driver_register(&drv, nullptr, "simmod"), 0);
	hostsim::run();
	// With the cycle relaxed, both probe in the order the tree lists them, and two cycle fixes are
	// logged.
	EXPECT_EQ(dl_events, (std::vector<std::string>{"probe x", "probe y"}));
	EXPECT_EQ(hostsim::log_count("Fixed dependency cycle(s)"), 2u);
}

// ---- power supplies ------------------------------------------------------------

std::vector<uint64_t> temp_reads;
// Returned after the value is filled in, so the same callback serves both the succeeding and the
// failing thermal zone.
int temp_error;

// Rejects every property but TEMP, records the read time in whole milliseconds and always reports
// 250.
int temp_get(struct power_supply *, enum power_supply_property psp,
	     union power_supply_propval *val)
{
	if (psp != POWER_SUPPLY_PROP_TEMP)
		return -EINVAL;
	temp_reads.push_back(hostsim::now_ns() / 1000000);
	val->intval = 250;
	return temp_error;
}

// Parameterized with the value temp_get returns: 0 for a working sensor and -EIO for a failing
// one.
class PowerSupplyThermal : public Hostsim,
			   public ::testing::WithParamInterface<int> {};

// A supply with TEMP gets a thermal zone: its first read that reaches the
// driver comes about 250 ms after registration (the one at 16 ms is the
// first uevent's); a failing one is retried with growing delays until the zone
// gives up.
TEST_P(PowerSupplyThermal, ZoneReadsTemp)
{
	temp_reads.clear();
	temp_error = GetParam();
	static enum power_supply_property props[] = {POWER_SUPPLY_PROP_TEMP};
	static struct power_supply_desc desc = {};
	desc.name = "battery";
	desc.type = POWER_SUPPLY_TYPE_BATTERY;
	desc.properties = props;
	desc.num_properties = 1;
	desc.get_property = temp_get;
	// The supply hangs on a fresh I2C client; nothing is read during registration itself.
	struct power_supply *psy = power_supply_register(device(), &desc, nullptr);
	ASSERT_FALSE(IS_ERR(psy));
	EXPECT_TRUE(temp_reads.empty());
	hostsim::advance_ms(300);
	// The two reads come at 16 ms and at 256 ms, about 250 ms after registration, and the second
	// one is the zone's first read.
	EXPECT_EQ(temp_reads, (std::vector<uint64_t>{16, 256}));
	// 600000 ms is ten minutes of simulated time: a working sensor gets no more reads, since
	// nothing polls the zone.
	hostsim::advance_ms(600000);
	if (!temp_error) {
		EXPECT_EQ(temp_reads.size(), 2u);
	} else {
		EXPECT_EQ(hostsim::log_count("Temperature check failed (-5)"), 1u);
		EXPECT_EQ(hostsim::log_count("Unable to get temperature, disabling!"), 1u);
		size_t n = temp_reads.size();
		// A failing read is retried with growing delays; more than ten tries happen before the
		// zone gives up.
		EXPECT_GT(n, 10u);
		hostsim::advance_ms(200000);
		// Once the zone has given up, 200 more seconds bring no further reads.
		EXPECT_EQ(temp_reads.size(), n);
	}
	power_supply_unregister(psy);
}

INSTANTIATE_TEST_SUITE_P(Hostsim, PowerSupplyThermal, ::testing::Values(0, -EIO));

// ---- I2C ---------------------------------------------------------------------

struct Flaky : hostsim::RegisterTarget {
	// Counts down the transfers that still fail with -EAGAIN before one goes through.
	int again = 0;		// this many transfers lose arbitration first
	// Counts every transfer attempt, failed or not, so the test can see how many retries the core
	// made.
	int tries = 0;
	int transfer(struct i2c_msg *msgs, int num) override
	{
		tries++;
		if (again > 0) {
			again--;
			return -EAGAIN;
		}
		return RegisterTarget::transfer(msgs, num);
	}
	int read(uint8_t, uint8_t *buf, unsigned int len) override
	{
		// Every read returns 0x5a bytes, the value the SMBus read is expected to give.
		memset(buf, 0x5a, len);
		return 0;
	}
	int write(uint8_t, const uint8_t *, unsigned int) override { return 0; }
};

int probed_irq;
struct i2c_client *probed_client;

TEST_F(Hostsim, I2cCoreTakesTheIrqNamedIrqRetriesAndRefusesWhileSuspended)
{
	hostsim::GpioChip tlmm = hostsim::gpiochip("tlmm", 8);
	hostsim::I2cBus bus = hostsim::i2c_bus("i2c@0");
	uint32_t ph = tlmm.node().phandle();
	// interrupts-extended holds (phandle, line, trigger) triples for the chip node.
	bus.client("named", 0x20).compatible("test,chip")
		.prop_u32("interrupts-extended", {ph, 3, IRQ_TYPE_LEVEL_LOW, ph, 5, IRQ_TYPE_LEVEL_LOW})
		.prop_strings("interrupt-names", {"wake", "irq"});
	bus.client("unnamed", 0x21).compatible("test,chip")
		.prop_u32("interrupts-extended", {ph, 3, IRQ_TYPE_LEVEL_LOW, ph, 5, IRQ_TYPE_LEVEL_LOW});
	Flaky chip;
	bus.attach(0x20, &chip);
	hostsim::populate();
	static const struct of_device_id ids[] = {{"", "", "test,chip", nullptr}, {}};
	static struct i2c_driver drv = {};
	drv.driver.name = "chip";
	drv.driver.of_match_table = ids;
	drv.probe = [](struct i2c_client *c) {
		if (c->addr == 0x20)
			probed_client = c;
		else
			probed_irq = c->irq;
		return 0;
	};
	ASSERT_EQ(i2c_register_driver(nullptr, &drv), 0);
	EXPECT_EQ(probed_client->irq, tlmm.irq(5));
	EXPECT_EQ(probed_irq, tlmm.irq(3));

	// -EAGAIN is tried again as often as the adapter says.
	chip.again = 2;
	// The adapter starts with no retries, so the first -EAGAIN is returned after a single try.
	EXPECT_EQ(i2c_smbus_read_byte_data(probed_client, 0x01), -EAGAIN);
	EXPECT_EQ(chip.tries, 1);
	bus.retries(2);
	chip.tries = 0;
	chip.again = 2;
	// With two retries the transfer is tried up to 3 times: two -EAGAIN results, then the read
	// returns 0x5a.
	EXPECT_EQ(i2c_smbus_read_byte_data(probed_client, 0x01), 0x5a);
	EXPECT_EQ(chip.tries, 3);

	// Between the noirq phases of system sleep the adapter refuses.
	hostsim::suspend();
	// Each transfer during the sleep fails with -ESHUTDOWN, but only one warning is left for the
	// two calls.
	EXPECT_EQ(i2c_smbus_read_byte_data(probed_client, 0x01), -ESHUTDOWN);
	EXPECT_EQ(i2c_smbus_read_byte_data(probed_client, 0x01), -ESHUTDOWN);
	EXPECT_TRUE(hostsim::take_warning("Transfer while suspended"));
	EXPECT_TRUE(hostsim::warnings().empty());
	hostsim::resume();
	EXPECT_EQ(i2c_smbus_read_byte_data(probed_client, 0x01), 0x5a);
	i2c_del_driver(&drv);
}

// ---- work queues -------------------------------------------------------------

int runs;

// A shared work function: every run adds to the global count, which each test resets first.
void count_run(struct work_struct *)
{
	runs++;
}

// At 250 Hz, 100 ms is 25 jiffies and the item fires on tick 26, at 104 ms; the second queue call
// returns false and keeps that expiry.
TEST_F(Hostsim, QueueingAPendingItemNeitherQueuesNorMovesIt)
{
	runs = 0;
	struct delayed_work dw;
	INIT_DELAYED_WORK(&dw, count_run);
	// 25 ticks: the wheel fires on the 26th.
	EXPECT_TRUE(queue_delayed_work(system_wq, &dw, msecs_to_jiffies(100)));
	EXPECT_FALSE(queue_delayed_work(system_wq, &dw, msecs_to_jiffies(10)));
	hostsim::advance_ms(103);
	EXPECT_EQ(runs, 0);
	hostsim::advance_ms(1);
	EXPECT_EQ(runs, 1);
	// mod_delayed_work does move it, and says whether it was pending.
	EXPECT_FALSE(mod_delayed_work(system_wq, &dw, msecs_to_jiffies(100)));
	EXPECT_TRUE(mod_delayed_work(system_wq, &dw, msecs_to_jiffies(20)));
	// From 104 ms the moved item fires one tick after its 5 ticks, at 24 ms later, 128 ms.
	hostsim::advance_ms(24);
	EXPECT_EQ(runs, 2);
	// Delay 0 queues at once.
	EXPECT_TRUE(queue_delayed_work(system_wq, &dw, 0));
	hostsim::run();
	EXPECT_EQ(runs, 3);
}

TEST_F(Hostsim, CancelDisableAndFlush)
{
	runs = 0;
	struct delayed_work dw;
	INIT_DELAYED_WORK(&dw, count_run);
	// Cancelling an idle item returns false; cancelling a queued one returns true and it never
	// runs.
	EXPECT_FALSE(cancel_delayed_work(&dw));
	queue_delayed_work(system_wq, &dw, 5);
	EXPECT_TRUE(cancel_delayed_work_sync(&dw));
	hostsim::advance_ms(100);
	EXPECT_EQ(runs, 0);

	queue_delayed_work(system_wq, &dw, 5);
	// Disabling a pending item cancels it and returns true; queue and mod then refuse it until
	// enable_delayed_work() is called.
	EXPECT_TRUE(disable_delayed_work_sync(&dw));
	EXPECT_FALSE(queue_delayed_work(system_wq, &dw, 0));
	EXPECT_FALSE(mod_delayed_work(system_wq, &dw, 0));
	hostsim::advance_ms(100);
	EXPECT_EQ(runs, 0);
	EXPECT_TRUE(enable_delayed_work(&dw));
	EXPECT_TRUE(queue_delayed_work(system_wq, &dw, 0));

	struct work_struct w;
	INIT_WORK(&w, count_run);
	// Flushing an idle item returns false; flushing a queued one runs it and returns true.
	EXPECT_FALSE(flush_work(&w));
	queue_work(system_wq, &w);
	EXPECT_TRUE(flush_work(&w));
	EXPECT_EQ(runs, 1);
	// run() executes the delayed item re-queued with delay 0 above, bringing the count to 2.
	hostsim::run();
	EXPECT_EQ(runs, 2);
}

TEST_F(Hostsim, FreezableQueuesHoldTheirItemsWhileFrozen)
{
	runs = 0;
	struct delayed_work frozen, plain;
	INIT_DELAYED_WORK(&frozen, count_run);
	INIT_DELAYED_WORK(&plain, count_run);
	// Both items fall due during the sleep, but only the plain one runs; the freezable queue holds
	// its item until resume.
	queue_delayed_work(system_freezable_wq, &frozen, msecs_to_jiffies(100));
	queue_delayed_work(system_wq, &plain, msecs_to_jiffies(100));
	hostsim::suspend();
	hostsim::advance_ms(1000);
	EXPECT_EQ(runs, 1);
	hostsim::resume();
	EXPECT_EQ(runs, 2);
}

TEST_F(Hostsim, FreeingMemoryWithPendingWorkWarns)
{
	struct delayed_work *dw = (struct delayed_work *)kzalloc(sizeof(*dw), GFP_KERNEL);
	INIT_DELAYED_WORK(dw, count_run);
	queue_delayed_work(system_wq, dw, 10);
	// Cancelling before freeing leaves no pending timer, so the free raises no warning.
	cancel_delayed_work(dw);
	kfree(dw);
	EXPECT_TRUE(hostsim::warnings().empty());

	dw = (struct delayed_work *)kzalloc(sizeof(*dw), GFP_KERNEL);
	INIT_DELAYED_WORK(dw, count_run);
	queue_delayed_work(system_wq, dw, 10);
	// Freeing the item while its timer is armed warns, and the simulator drops the work so nothing
	// runs on freed memory.
	kfree(dw);
	EXPECT_TRUE(hostsim::take_warning("freeing memory with an armed timer still pending"));
	EXPECT_EQ(hostsim::pending_work(), 0u);
}

// ---- time --------------------------------------------------------------------

TEST_F(Hostsim, JiffiesRunAt250Hz)
{
	// At 250 Hz a jiffy is 4 ms and conversions round up: 1 and 4 ms give 1 jiffy, 5 ms gives 2,
	// and 30 s gives 7500.
	EXPECT_EQ(msecs_to_jiffies(1), 1u);
	EXPECT_EQ(msecs_to_jiffies(4), 1u);
	EXPECT_EQ(msecs_to_jiffies(5), 2u);
	EXPECT_EQ(msecs_to_jiffies(30000), 7500u);
	unsigned long start = hostsim::jiffies();
	hostsim::advance_ms(1000);
	EXPECT_EQ(hostsim::jiffies() - start, 250u);
	// Each test starts with the clock at 0 ns, so one second of advance reads 1000000000 ns.
	EXPECT_EQ(hostsim::now_ns(), 1000000000u);
}

int fired_at_ms;

// Records when the timer callback ran, in whole milliseconds.
void note_fire(struct timer_list *)
{
	fired_at_ms = (int)(hostsim::now_ns() / 1000000);
}

// The timer wheel rounds an expiry up to the granularity of the level its
// timeout falls in, and a level-0 timer fires one tick after its expiry.
TEST_F(Hostsim, TimersFireWhenTheWheelExpiresThem)
{
	// Each case starts start_ms into a fresh kernel and arms a timer ticks jiffies ahead; fires_ms
	// is when it must run.
	struct Case {
		unsigned int start_ms;
		unsigned long ticks;
		int fires_ms;
	} cases[] = {
		{0, 0, 4},		// due now: the next tick
		{0, 1, 8},
		{0, 62, 252},		// level 0, 4 ms steps
		{0, 63, 256},		// level 1, 32 ms steps
		{100, 63, 384},
		// 30 s falls in level 3, 2048 ms steps counted in absolute
		// jiffies (which start 264 ticks past a step).
		{0, 7500, 31712},
		{20000, 7500, 50144},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.ticks);
		// Each case gets a fresh kernel, so its clock starts from zero and earlier timers cannot
		// fire.
		hostsim::reset();
		hostsim::advance_ms(c.start_ms);
		struct timer_list t;
		timer_setup(&t, note_fire, 0);
		fired_at_ms = -1;
		// Worked cases: 62 ticks is level 0 and fires one tick later, 63 x 4 = 252 ms; 63 ticks is
		// level 1 and rounds up to 64, 256 ms; starting at 25 ticks, 88 rounds up to 96, 384 ms.
		mod_timer(&t, jiffies + c.ticks);
		hostsim::advance_ms(60000);
		EXPECT_EQ(fired_at_ms, c.fires_ms);
	}
	// msleep() is such a timer, usleep_range() is not.
	hostsim::reset();
	// msleep(20) is 5 ticks plus one on the wheel, 24 ms.
	msleep(20);
	EXPECT_EQ(hostsim::now_ns(), 24000000u);
	// usleep_range() advances by its minimum, 1.5 ms, to 25.5 ms.
	usleep_range(1500, 3000);
	EXPECT_EQ(hostsim::now_ns(), 25500000u);
	// msleep(1) is 1 tick from jiffy 6, due at 7, fired on tick 8, which is 32 ms.
	msleep(1);
	EXPECT_EQ(hostsim::now_ns(), 32000000u);
}

// ---- interrupts --------------------------------------------------------------

int thread_runs;
int releases_after;

irqreturn_t level_thread(int, void *data)
{
	hostsim::GpioChip *chip = static_cast<hostsim::GpioChip *>(data);
	if (!releases_after)
		return IRQ_NONE;
	if (++thread_runs == releases_after)
		chip->set_input(3, 1);
	return IRQ_HANDLED;
}

TEST_F(Hostsim, LevelInterruptRefiresWhileAsserted)
{
	thread_runs = 0;
	releases_after = 3;
	hostsim::GpioChip chip = hostsim::gpiochip("gpio", 8);
	int irq = chip.irq(3);
	// A threaded handler with no primary handler must be ONESHOT; without it the request fails and
	// is logged.
	EXPECT_EQ(request_threaded_irq(irq, nullptr, level_thread, IRQF_TRIGGER_LOW, "x", &chip),
		  -EINVAL);
	EXPECT_EQ(hostsim::log_count("handler=NULL and !ONESHOT"), 1u);
	ASSERT_EQ(request_threaded_irq(irq, nullptr, level_thread, IRQF_ONESHOT | IRQF_TRIGGER_LOW,
				       "x", &chip), 0);
	// The line is held low, so the level interrupt keeps firing until the thread raises the line
	// on its third run.
	chip.set_input(3, 0);
	hostsim::run();
	EXPECT_EQ(thread_runs, 3);

	// Disabled, the asserted line does not run the thread.
	disable_irq(irq);
	releases_after = 0;
	chip.set_input(3, 0);
	hostsim::run();
	EXPECT_EQ(thread_runs, 3);
	enable_irq(irq);
	// The second enable has no matching disable, which warns.
	enable_irq(irq);
	EXPECT_TRUE(hostsim::take_warning("Unbalanced enable for IRQ"));
	// Nobody handles the line: the spurious detector gives up.
	hostsim::run();
	EXPECT_EQ(hostsim::log_count("nobody cared"), 1u);
	EXPECT_EQ(hostsim::irq_info(irq).unhandled, 1000u);
	free_irq(irq, &chip);
	// Raising the line again after the free leaves the chip idle for the next test.
	chip.set_input(3, 1);
}

// ---- what runs while a driver sleeps or waits ---------------------------------

std::vector<std::string> events;
// The lock that the work items and interrupt threads below contend for; the Sleeps fixture
// initializes it before each test.
struct mutex shared_lock;

// Records the time the item ran, in whole milliseconds.
void note_time(struct work_struct *)
{
	events.push_back("work at " + std::to_string(hostsim::now_ns() / 1000000) + " ms");
}

// Blocks until the lock is free, so the test can see when it got it.
void locking_work(struct work_struct *)
{
	mutex_lock(&shared_lock);
	events.push_back("work has the lock");
	mutex_unlock(&shared_lock);
}

// Sleeps inside a work item, so the test can see what else runs meanwhile.
void sleeping_work(struct work_struct *)
{
	events.push_back("work sleeps");
	msleep(20);
	events.push_back("work woke at " + std::to_string(hostsim::now_ns() / 1000000) + " ms");
}

// Fixture for the tests of what runs while a driver sleeps or waits: it clears the event list and
// initializes shared_lock.
class Sleeps : public KernelTest {
protected:
	void SetUp() override
	{
		KernelTest::SetUp();
		events.clear();
		mutex_init(&shared_lock);
	}
};

TEST_F(Sleeps, WhatFallsDueDuringASleepRunsMeanwhile)
{
	struct delayed_work dw;
	INIT_DELAYED_WORK(&dw, note_time);
	// 8 ms is 2 ticks, fired on the third tick at 12 ms; the msleep(20) is 5 ticks plus one, 24
	// ms.
	queue_delayed_work(system_wq, &dw, msecs_to_jiffies(8));
	msleep(20);
	events.push_back("sleep over at " + std::to_string(hostsim::now_ns() / 1000000) + " ms");
	// Both are wheel timers: 2 and 5 ticks, plus one.
	EXPECT_EQ(events, (std::vector<std::string>{"work at 12 ms", "sleep over at 24 ms"}));

	// A sleep inside a work item lets the sleeper go on meanwhile.
	events.clear();
	struct work_struct w;
	INIT_WORK(&w, sleeping_work);
	queue_work(system_wq, &w);
	// Queued at 24 ms, the 4 ms item is due at jiffy 7 and fires on tick 8, 32 ms; the 20 ms sleep
	// begun at 24 ms ends at 48 ms.
	queue_delayed_work(system_wq, &dw, msecs_to_jiffies(4));
	hostsim::run();
	EXPECT_EQ(events, (std::vector<std::string>{"work sleeps", "work at 32 ms",
						    "work woke at 48 ms"}));
}

TEST_F(Sleeps, AnItemWaitsForAMutexTheSleeperHoldsUntilItsRelease)
{
	struct work_struct w;
	INIT_WORK(&w, locking_work);
	mutex_lock(&shared_lock);
	queue_work(system_wq, &w);
	// The sleep lets the work item start; it blocks on the lock, so it logs nothing and is no
	// longer pending.
	msleep(10);
	EXPECT_TRUE(events.empty());
	EXPECT_TRUE(work_busy_pending(&w) == false);
	events.push_back("unlocking");
	// Unlocking lets the waiting item run at once, before the next statement, so its event falls
	// between the two pushed here.
	mutex_unlock(&shared_lock);
	events.push_back("unlocked");
	EXPECT_EQ(events, (std::vector<std::string>{"unlocking", "work has the lock", "unlocked"}));
}

void locking_sleeper(struct work_struct *)
{
	mutex_lock(&shared_lock);
	msleep(20);
	events.push_back("sleeper done");
	mutex_unlock(&shared_lock);
}

// cancel_work_sync() from one item waits for another that waits for a
// mutex a third one holds, and all three get through.
TEST_F(Sleeps, SyncCancelWaitsForAnItemThatWaitsForAMutex)
{
	// Static because a lambda passed as a work function cannot capture, so it can only reach
	// waiter through static storage.
	static struct work_struct sleeper, waiter, canceller;
	INIT_WORK(&sleeper, locking_sleeper);
	INIT_WORK(&waiter, locking_work);
	INIT_WORK(&canceller, [](struct work_struct *) {
		cancel_work_sync(&waiter);
		events.push_back("cancel returned");
	});
	// The sleeper holds the lock through its sleep, the waiter blocks on it, and the canceller
	// waits for the waiter; each finishes in turn.
	queue_work(system_wq, &sleeper);
	queue_work(system_wq, &waiter);
	queue_work(system_wq, &canceller);
	hostsim::run();
	EXPECT_EQ(events, (std::vector<std::string>{"sleeper done", "work has the lock",
						    "cancel returned"}));
}

TEST_F(Sleeps, WaitingForAnItemThatWaitsForTheWaitersMutexIsADeadlock)
{
	struct work_struct w;
	INIT_WORK(&w, locking_work);
	// The caller holds the lock the item needs, and cancel_work_sync() waits for that item, which
	// is reported as a deadlock.
	mutex_lock(&shared_lock);
	queue_work(system_wq, &w);
	msleep(1);
	cancel_work_sync(&w);
	EXPECT_TRUE(hostsim::take_warning("deadlock"));
	mutex_unlock(&shared_lock);
	// The item stays stuck instead of running on freed state.
	EXPECT_TRUE(events.empty());

	// flush_work() of a queued item that takes the flusher's lock.
	INIT_WORK(&w, locking_work);
	mutex_lock(&shared_lock);
	queue_work(system_wq, &w);
	flush_work(&w);
	EXPECT_TRUE(hostsim::take_warning("deadlock"));
	mutex_unlock(&shared_lock);
	EXPECT_TRUE(events.empty());
}

irqreturn_t locking_thread(int, void *data)
{
	hostsim::GpioChip *chip = static_cast<hostsim::GpioChip *>(data);
	mutex_lock(&shared_lock);
	events.push_back("thread at " + std::to_string(hostsim::now_ns() / 1000000) + " ms");
	chip->set_input(3, 1);
	mutex_unlock(&shared_lock);
	return IRQ_HANDLED;
}

TEST_F(Sleeps, AnAssertedLevelInterruptFiresWhenRequested)
{
	hostsim::GpioChip chip = hostsim::gpiochip("gpio", 8);
	int irq = chip.irq(3);
	// The line is already low when the interrupt is requested, so the thread runs during the
	// request, at 0 ms.
	chip.set_input(3, 0);
	ASSERT_EQ(request_threaded_irq(irq, nullptr, locking_thread,
				       IRQF_ONESHOT | IRQF_TRIGGER_LOW, "x", &chip), 0);
	EXPECT_EQ(events, std::vector<std::string>{"thread at 0 ms"});
	free_irq(irq, &chip);

	// Requested under the lock its thread takes: the thread waits for it,
	// and the line stays masked meanwhile.
	events.clear();
	// The count from the first request, to compare against after the second.
	unsigned int runs_before = hostsim::irq_info(irq).handled;
	chip.set_input(3, 0);
	mutex_lock(&shared_lock);
	ASSERT_EQ(request_threaded_irq(irq, nullptr, locking_thread,
				       IRQF_ONESHOT | IRQF_TRIGGER_LOW, "x", &chip), 0);
	// The thread is blocked on the lock, and the line stays masked meanwhile, so it does not fire
	// again and the handled count does not grow.
	usleep_range(5000, 6000);
	EXPECT_TRUE(events.empty());
	EXPECT_EQ(hostsim::irq_info(irq).handled, runs_before);
	// Unlocking lets the thread run at 5 ms, once.
	mutex_unlock(&shared_lock);
	EXPECT_EQ(events, std::vector<std::string>{"thread at 5 ms"});
	EXPECT_EQ(hostsim::irq_info(irq).handled, runs_before + 1);
	free_irq(irq, &chip);
}

TEST_F(Sleeps, FreeingAnInterruptWaitsForItsThread)
{
	hostsim::GpioChip chip = hostsim::gpiochip("gpio", 8);
	int irq = chip.irq(3);
	ASSERT_EQ(request_threaded_irq(irq, nullptr, locking_thread,
				       IRQF_ONESHOT | IRQF_TRIGGER_LOW, "x", &chip), 0);
	// The thread fires and blocks on the lock the caller holds; free_irq() waits for the thread,
	// which is reported as a deadlock.
	mutex_lock(&shared_lock);
	chip.set_input(3, 0);
	msleep(1);
	free_irq(irq, &chip);
	EXPECT_TRUE(hostsim::take_warning("deadlock"));
	mutex_unlock(&shared_lock);
	EXPECT_TRUE(events.empty());
}

// ---- strings -----------------------------------------------------------------

TEST_F(Hostsim, KstrtoFollowsTheKernel)
{
	// Worked cases: "055" with base 0 is octal 45; one trailing newline is allowed but two are
	// not; "0x" has no digits; "09" is not octal; 4294967296 is 2^32, one past unsigned int.
	struct Case {
		const char *s;
		unsigned int base;
		int ret;
		unsigned int value;
	};
	for (Case c : {Case{"45", 0, 0, 45}, {"0x2d", 0, 0, 45}, {"055", 0, 0, 45},
		       {"45\n", 0, 0, 45}, {"45\n\n", 0, -EINVAL, 0}, {"", 0, -EINVAL, 0},
		       {"0x", 0, -EINVAL, 0}, {"-1", 0, -EINVAL, 0}, {"+7", 10, 0, 7},
		       {"4294967296", 10, -ERANGE, 0}, {"2d", 16, 0, 45}, {"0x2d", 16, 0, 45},
		       {"09", 0, -EINVAL, 0}, {" 1", 10, -EINVAL, 0}}) {
		SCOPED_TRACE(c.s);
		unsigned int v = 0;
		EXPECT_EQ(kstrtouint(c.s, c.base, &v), c.ret);
		// The value is checked only on success; a failing call may leave it as it was.
		if (!c.ret) {
			EXPECT_EQ(v, c.value);
		}
	}
	bool b;
	// kstrtobool needs a second character after 'o' to tell on from off, so "o" alone is refused;
	// "Yes please" is accepted as yes.
	EXPECT_EQ(kstrtobool("on", &b), 0);
	EXPECT_TRUE(b);
	EXPECT_EQ(kstrtobool("off", &b), 0);
	EXPECT_FALSE(b);
	EXPECT_EQ(kstrtobool("o", &b), -EINVAL);
	EXPECT_EQ(kstrtobool("Yes please", &b), 0);
	EXPECT_EQ(kstrtobool("enable", &b), 0);
	EXPECT_TRUE(b);
	EXPECT_EQ(kstrtobool("Disable", &b), 0);
	EXPECT_FALSE(b);
	int i;
	// The most negative int parses, while one past the most positive int is out of range.
	EXPECT_EQ(kstrtoint("-2147483648", 0, &i), 0);
	EXPECT_EQ(i, -2147483647 - 1);
	EXPECT_EQ(kstrtoint("2147483648", 0, &i), -ERANGE);
}

TEST_F(Hostsim, StrscpyAndSysfsStreq)
{
	char buf[4];
	// strscpy takes the array size from buf, 4 bytes: "abc" fits and returns 3; "abcd" is cut to
	// "abc" and returns -E2BIG.
	EXPECT_EQ(strscpy(buf, "abc"), 3);
	EXPECT_STREQ(buf, "abc");
	EXPECT_EQ(strscpy(buf, "abcd"), -E2BIG);
	EXPECT_STREQ(buf, "abc");
	// sysfs_streq ignores one trailing newline on either string, but not two, and a prefix is no
	// match.
	EXPECT_TRUE(sysfs_streq("dp\n", "dp"));
	EXPECT_TRUE(sysfs_streq("dp", "dp\n"));
	EXPECT_FALSE(sysfs_streq("dp\n\n", "dp"));
	EXPECT_FALSE(sysfs_streq("d", "dp"));
}

TEST_F(Hostsim, PrintfKnowsTheKernelExtensions)
{
	char buf[64];
	// %pe prints an error pointer's errno by name when it has one and as a number when it does
	// not.
	hostsim_snprintf(buf, sizeof(buf), "%pe %pe %pe", ERR_PTR(-EPROBE_DEFER), ERR_PTR(-EIO),
			 ERR_PTR(-4000));
	EXPECT_STREQ(buf, "-EPROBE_DEFER -EIO -4000");
	// Every name of lib/errname.c, from both of its tables.
	hostsim_snprintf(buf, sizeof(buf), "%pe %pe %pe %pe", ERR_PTR(-105), ERR_PTR(-133),
			 ERR_PTR(-530), ERR_PTR(-531));
	EXPECT_STREQ(buf, "-ENOBUFS -EHWPOISON -ERECALLCONFLICT -531");
	const unsigned char bytes[] = {0xde, 0xad, 0x01};
	// %*ph prints the bytes in hex separated by spaces, and the rest are standard conversions.
	hostsim_snprintf(buf, sizeof(buf), "%*ph|%02x|%04llx|%zd|%-3s|", 3, bytes, 7, 0xabcULL,
			 (ssize_t)-5, "a");
	EXPECT_STREQ(buf, "de ad 01|07|0abc|-5|a  |");
	// Like snprintf, it returns the full length, 9, while the 4-byte buffer keeps 3 characters and
	// the terminator.
	EXPECT_EQ(hostsim_snprintf(buf, 4, "%s", "truncated"), 9);
	EXPECT_STREQ(buf, "tru");
}

TEST_F(Hostsim, DevErrProbeFollowsTheDriverCore)
{
	struct device *dev = device();
	// The line carries the device's bus and name, then "error -EIO: " before the message, at log
	// level 3.
	EXPECT_EQ(dev_err_probe(dev, -EIO, "no %s\n", "vddlcd"), -EIO);
	EXPECT_EQ(hostsim::log().back().str(), "i2c 0-0010: error -EIO: no vddlcd\n");
	EXPECT_EQ(hostsim::log().back().level, 3);
	size_t lines = hostsim::log().size();
	// -ENOMEM and -EPROBE_DEFER return their errors but add no line to the log.
	EXPECT_EQ(dev_err_probe(dev, -ENOMEM, "no memory\n"), -ENOMEM);
	EXPECT_EQ(dev_err_probe(dev, -EPROBE_DEFER, "waiting\n"), -EPROBE_DEFER);
	EXPECT_EQ(hostsim::log().size(), lines);
}

// ---- modules -----------------------------------------------------------------

TEST_F(Hostsim, ParametersAreParsedAtLoadAndRestoredAtUnload)
{
	int inits = simmod_inits;
	// "0x10" parses as 16; the unknown "bogus" is logged and ignored rather than failing the load.
	ASSERT_EQ(hostsim::load_module("simmod", {{"level", "0x10"}, {"enabled", "y"}, {"bogus", "1"}}),
		  0);
	EXPECT_EQ(simmod_inits, inits + 1);
	EXPECT_EQ(simmod_level(), 16);
	EXPECT_TRUE(simmod_enabled());
	EXPECT_EQ(hostsim::log_count("simmod: unknown parameter 'bogus' ignored"), 1u);
	// Reads come back in sysfs form: the number in decimal and the bool as "Y", each with a
	// newline.
	EXPECT_EQ(hostsim::read_param("simmod", "level"), "16\n");
	EXPECT_EQ(hostsim::read_param("simmod", "enabled"), "Y\n");
	// Writable ones take sysfs writes, with a trailing newline.
	EXPECT_EQ(hostsim::write_param("simmod", "level", "-4\n"), 3);
	EXPECT_EQ(simmod_level(), -4);
	// limit is unsigned, so "-4" is refused and it keeps 10; enabled refuses writes with -EACCES.
	EXPECT_EQ(hostsim::write_param("simmod", "limit", "-4"), -EINVAL);
	EXPECT_EQ(simmod_limit(), 10u);
	EXPECT_EQ(hostsim::write_param("simmod", "enabled", "n"), -EACCES);
	hostsim::unload_module("simmod");
	EXPECT_EQ(simmod_exits, simmod_inits);
	// After the unload, the parameters read back their defaults.
	EXPECT_EQ(simmod_level(), 3);
	EXPECT_FALSE(simmod_enabled());

	// 4294967296 overflows the unsigned limit: the load fails with -ERANGE, logs the value, and
	// the module is not left loaded.
	EXPECT_EQ(hostsim::load_module("simmod", {{"limit", "4294967296"}}), -ERANGE);
	EXPECT_EQ(hostsim::log_count("simmod: `4294967296' invalid for parameter `limit'\n"), 1u);
	EXPECT_FALSE(hostsim::module_loaded("simmod"));

	// Without "=": a bool is set, a number refused.
	EXPECT_EQ(hostsim::load_module("simmod", {{"limit", std::nullopt}}), -EINVAL);
	EXPECT_EQ(hostsim::log_count("simmod: `' invalid for parameter `limit'\n"), 1u);
	ASSERT_EQ(hostsim::load_module("simmod", {{"enabled", std::nullopt}}), 0);
	EXPECT_TRUE(simmod_enabled());
	hostsim::unload_module("simmod");
}

TEST_F(Hostsim, ModuleMetadataAndAliases)
{
	// The module declares one firmware file, three parameters and one I2C alias.
	EXPECT_EQ(hostsim::module_info("simmod", "firmware"), std::vector<std::string>{"sim/one.fw"});
	EXPECT_EQ(hostsim::module_info("simmod", "parm").size(), 3u);
	EXPECT_EQ(hostsim::module_aliases("simmod"), std::vector<std::string>{"i2c:simchip"});
}

// ---- SPI ---------------------------------------------------------------------

struct Recorder : hostsim::SpiTarget {
	// Records each chip-select change and each data phase, and marks a phase "rx" when it has no
	// transmit buffer.
	std::vector<std::string> seen;
	// Returned by every data phase, so a test can make the transfer fail.
	int fail = 0;
	void select(bool active) override { seen.push_back(active ? "cs on" : "cs off"); }
	int transfer(const uint8_t *tx, uint8_t *, unsigned int len) override
	{
		seen.push_back("data " + std::to_string(len) + (tx ? "" : " rx"));
		return fail;
	}
};

// The controller allows 10 MHz and 8- or 16-bit words; device a at chip select 0 asks for CPHA,
// device b at 1 asks for 20 MHz.
class Spi : public KernelTest {
protected:
	void SetUp() override
	{
		KernelTest::SetUp();
		hostsim::SpiBusOptions opt;
		opt.max_speed_hz = 10000000;
		opt.bits_per_word_mask = SPI_BPW_MASK(8) | SPI_BPW_MASK(16);
		bus = hostsim::spi_bus("spi@0", opt);
		bus.device("a", 0).compatible("test,a").prop("spi-cpha");
		bus.device("b", 1).compatible("test,b").prop_u32("spi-max-frequency", {20000000});
		bus.attach(0, &a);
		bus.attach(1, &b);
		hostsim::populate();
	}

	hostsim::SpiBus bus;
	Recorder a, b;
};

TEST_F(Spi, DevicesComeFromTheTreeWithTheirInitialSetup)
{
	struct spi_device *da = bus.sdev(0), *db = bus.sdev(1);
	ASSERT_NE(da, nullptr);
	ASSERT_NE(db, nullptr);
	// Device names follow the bus number and chip select, so bus 0, select 0 is "spi0.0".
	EXPECT_STREQ(dev_name(&da->dev), "spi0.0");
	EXPECT_EQ(da->mode, (u32)SPI_CPHA);
	EXPECT_EQ(da->bits_per_word, 8);
	// a gives no frequency and gets the controller's 10 MHz; b's 20 MHz is clamped to that limit.
	EXPECT_EQ(da->max_speed_hz, 10000000u);	// none given: the controller's
	EXPECT_EQ(db->max_speed_hz, 10000000u);	// clamped to it

	// Mode bits the controller lacks are refused, word sizes checked.
	da->mode = SPI_3WIRE;
	EXPECT_EQ(spi_setup(da), -EINVAL);
	EXPECT_EQ(hostsim::log_count("setup: unsupported mode bits 10"), 1u);
	da->mode = SPI_MODE_3;
	// 12-bit words are not in the controller's mask; setting bits_per_word to 0 makes setup pick
	// the default of 8.
	da->bits_per_word = 12;
	EXPECT_EQ(spi_setup(da), -EINVAL);
	da->bits_per_word = 0;
	EXPECT_EQ(spi_setup(da), 0);
	EXPECT_EQ(da->bits_per_word, 8);
}

TEST_F(Spi, ChipSelectFollowsTheMessage)
{
	struct spi_device *da = bus.sdev(0);
	uint8_t buf[4] = {1, 2, 3, 4};
	struct spi_transfer x[3] = {};
	x[0].tx_buf = buf;
	x[0].len = 2;
	// The middle transfer has no buffers and only waits its 50 us, so the clock moves 50000 ns and
	// no data phase is recorded.
	x[0].cs_change = 1;	// not the last: the select drops between
	x[1].delay.value = 50;	// bufferless: only the delay
	x[2].rx_buf = buf;
	x[2].len = 2;
	struct spi_message m;
	spi_message_init_with_transfers(&m, x, 3);
	uint64_t t0 = hostsim::now_ns();
	EXPECT_EQ(spi_sync(da, &m), 0);
	EXPECT_EQ(a.seen, (std::vector<std::string>{"cs on", "data 2", "cs off", "cs on",
						     "data 2 rx", "cs off"}));
	EXPECT_EQ(hostsim::now_ns() - t0, 50000u);
	// actual_length counts the bytes moved, 2 + 2; the delay-only transfer adds none.
	EXPECT_EQ(m.actual_length, 4u);

	// cs_change on the last transfer keeps the select; a failure drops it.
	a.seen.clear();
	struct spi_transfer keep = {};
	keep.tx_buf = buf;
	keep.len = 1;
	keep.cs_change = 1;
	spi_message_init_with_transfers(&m, &keep, 1);
	EXPECT_EQ(spi_sync(da, &m), 0);
	EXPECT_TRUE(bus.selected(0));
	a.fail = -EIO;
	// The select is still active from the previous message, so no new "cs on" is recorded; the
	// failure drops the select and logs -5.
	EXPECT_EQ(spi_sync(da, &m), -EIO);
	EXPECT_FALSE(bus.selected(0));
	EXPECT_EQ(hostsim::log_count("SPI transfer failed: -5"), 1u);
	EXPECT_EQ(a.seen, (std::vector<std::string>{"cs on", "data 1", "data 1", "cs off"}));
}

struct spi_device *waiting_dev;
bool waiting_done;

// Runs in a work item so its write can block on the locked bus while the test goes on.
void send_on_b(struct work_struct *)
{
	uint8_t v = 0x5a;
	EXPECT_EQ(spi_write(waiting_dev, &v, 1), 0);
	waiting_done = true;
}

TEST_F(Spi, TheBusLockHoldsOtherDevicesBack)
{
	struct spi_device *da = bus.sdev(0);
	waiting_dev = bus.sdev(1);
	waiting_done = false;
	static struct work_struct w;
	INIT_WORK(&w, send_on_b);
	// The bus lock keeps every device but a off the bus until spi_bus_unlock().
	spi_bus_lock(da->controller);
	struct spi_transfer keep = {};
	keep.cs_change = 1;
	struct spi_message m;
	spi_message_init_with_transfers(&m, &keep, 1);
	// cs_change on the only transfer keeps a selected after the message.
	EXPECT_EQ(spi_sync_locked(da, &m), 0);
	queue_work(system_percpu_wq, &w);
	// The sleep lets the work item start; its write must wait on the bus lock, so b sees nothing.
	usleep_range(1000, 1000);
	EXPECT_FALSE(waiting_done);
	EXPECT_TRUE(b.seen.empty());
	struct spi_transfer end = {};
	spi_message_init_with_transfers(&m, &end, 1);
	// A transfer without cs_change ends a's select before the unlock.
	EXPECT_EQ(spi_sync_locked(da, &m), 0);
	spi_bus_unlock(da->controller);
	// Unlocking lets b's waiting write finish, and at no point were two devices selected at once.
	EXPECT_TRUE(waiting_done);
	EXPECT_EQ(b.seen, (std::vector<std::string>{"cs on", "data 1", "cs off"}));
	EXPECT_EQ(bus.double_selects(), 0u);
}

TEST_F(Spi, ALockLeftHeldIsALeftover)
{
	spi_bus_lock(bus.sdev(0)->controller);
	// check_clean() reports state a test left behind; a held bus lock is one such item.
	auto problems = hostsim::check_clean();
	ASSERT_EQ(problems.size(), 1u);
	EXPECT_EQ(problems[0], "SPI bus 0 still locked");
	spi_bus_unlock(bus.sdev(0)->controller);
}

// ---- firmware loader -----------------------------------------------------------

TEST_F(Hostsim, FirmwareLoaderRefusesMissingAndEmptyFiles)
{
	hostsim::firmware_add("one.bin", {1, 2, 3});
	hostsim::firmware_add("empty.bin", {});
	const struct firmware *fw = nullptr;
	ASSERT_EQ(request_firmware(&fw, "one.bin", nullptr), 0);
	EXPECT_EQ(fw->size, 3u);
	EXPECT_EQ(fw->data[2], 3);
	// A firmware file still held counts as left behind, so the check reports it before the
	// release.
	auto problems = hostsim::check_clean();
	EXPECT_NE(std::find(problems.begin(), problems.end(), "1 firmware files not released"),
		  problems.end());
	release_firmware(fw);

	// A missing file fails with -ENOENT and logs -2; on failure fw is set to NULL.
	EXPECT_EQ(request_firmware(&fw, "none.bin", nullptr), -ENOENT);
	EXPECT_EQ(fw, nullptr);
	EXPECT_EQ(hostsim::log_count("Direct firmware load for none.bin failed with error -2"), 1u);
	// A file that exists but is empty is refused with -EINVAL, and fw is again NULL.
	EXPECT_EQ(request_firmware(&fw, "empty.bin", nullptr), -EINVAL);
	EXPECT_EQ(fw, nullptr);
	// Releasing NULL is accepted and does nothing.
	release_firmware(nullptr);
}

// ---- input -------------------------------------------------------------------

TEST_F(Hostsim, InputCoreFiltersEventsAndRepeatsHeldKeys)
{
	struct input_dev *in = input_allocate_device();
	ASSERT_NE(in, nullptr);
	in->name = "test keys";
	input_set_capability(in, EV_KEY, KEY_A);
	input_set_capability(in, EV_MSC, MSC_SCAN);
	// EV_REP turns on the core's key repeat for held keys.
	__set_bit(EV_REP, in->evbit);
	ASSERT_EQ(input_register_device(in), 0);
	const hostsim::InputDevice *d = hostsim::input_device("test keys");
	ASSERT_NE(d, nullptr);
	// Builds an expected event with the first field 0, so only type, code and value are compared.
	auto ev = [](unsigned int t, unsigned int c, int v) { return hostsim::InputEvent{0, t, c, v}; };

	// Filtered out: a sync with nothing pending, KEY_Q missing from keybit, KEY_RESERVED, and a
	// release of an already released key; only the MSC_SCAN event and the press pass.
	input_event(in, EV_SYN, SYN_REPORT, 0);		// nothing pending: dropped
	input_event(in, EV_KEY, KEY_Q, 1);		// not in keybit
	input_event(in, EV_KEY, KEY_RESERVED, 1);
	input_event(in, EV_MSC, MSC_SCAN, 7);		// passes
	input_sync(in);
	input_event(in, EV_KEY, KEY_A, 0);		// no change
	input_sync(in);
	input_report_key(in, KEY_A, 1);
	input_sync(in);
	std::vector<hostsim::InputEvent> want = {ev(EV_MSC, MSC_SCAN, 7), ev(EV_SYN, SYN_REPORT, 0),
						 ev(EV_KEY, KEY_A, 1), ev(EV_SYN, SYN_REPORT, 0)};
	EXPECT_EQ(d->events, want);

	// 250 ms, then every 33 ms; unregistering releases the key.
	hostsim::advance_ms(249);
	EXPECT_EQ(d->events.size(), 4u);
	// By 289 ms exactly one repeat has come: KEY_A with value 2, followed by a sync that the core
	// adds, with value 1.
	hostsim::advance_ms(40);
	want.push_back(ev(EV_KEY, KEY_A, 2));
	want.push_back(ev(EV_SYN, SYN_REPORT, 1));	// the core's sync, not a driver's
	EXPECT_EQ(d->events, want);
	// By 325 ms a second repeat and its sync make 8 events.
	hostsim::advance_ms(36);
	EXPECT_EQ(d->events.size(), 8u);
	// Unregistering reports the held key released, and no repeat follows afterwards.
	input_unregister_device(in);
	EXPECT_FALSE(d->registered);
	EXPECT_EQ(d->events[d->events.size() - 2], ev(EV_KEY, KEY_A, 0));
	hostsim::advance_ms(500);
	EXPECT_EQ(d->events.back(), ev(EV_SYN, SYN_REPORT, 1));
}

TEST_F(Hostsim, MatrixKeymapFollowsTheMatrixKeymapRules)
{
	hostsim::dt_root().child("keys").compatible("test,keys")
		.prop_u32("keypad,num-rows", {2})
		.prop_u32("linux,keymap", {1u << 24 | 2u << 16 | KEY_A});
	hostsim::populate();
	struct device *dev = hostsim::find_device("keys");
	ASSERT_NE(dev, nullptr);
	unsigned int rows, cols;
	// Rows are given but columns are not, so parsing fails with -EINVAL and a log line.
	EXPECT_EQ(matrix_keypad_parse_properties(dev, &rows, &cols), -EINVAL);
	EXPECT_EQ(hostsim::log_count("number of keypad rows/columns not specified"), 1u);

	struct input_dev *in = input_allocate_device();
	// 2 rows of 1 << 2 entries: 3 columns round up to a row shift of 2, so the map has 8 slots.
	unsigned short map[2 << 2] = {};
	// With no parent device the keymap cannot be read, so the build fails with -EINVAL and a
	// warning.
	EXPECT_EQ(matrix_keypad_build_keymap(nullptr, nullptr, 2, 3, map, in), -EINVAL);
	EXPECT_TRUE(hostsim::take_warning(""));
	in->dev.parent = dev;
	EXPECT_EQ(matrix_keypad_build_keymap(nullptr, nullptr, 2, 3, map, in), 0);
	// Row 1, column 2 sits at index 1 << 2 | 2 = 6, and keycodemax covers all 8 slots.
	EXPECT_EQ(map[1 << 2 | 2], KEY_A);	// row_shift 2 for 3 columns
	EXPECT_EQ(in->keycodemax, 8u);
	EXPECT_TRUE(test_bit(KEY_A, in->keybit));
	// With only 1 row, the entry's row 1 is out of range, and the entry is rejected and logged.
	EXPECT_EQ(matrix_keypad_build_keymap(nullptr, nullptr, 1, 3, map, in), -EINVAL);
	EXPECT_EQ(hostsim::log_count("invalid keymap entry"), 1u);
	input_free_device(in);
}

// ---- wake-up on an interrupt chip that enables wake lines for the sleep --------

irqreturn_t never(int, void *)
{
	return IRQ_HANDLED;
}

TEST_F(Hostsim, AWakeArmedLineTheChipEnablesForTheSleepAbortsIt)
{
	hostsim::GpioChipOptions opt;
	opt.enable_wakeup_on_suspend = true;
	hostsim::GpioChip tlmm = hostsim::gpiochip("tlmm", 8, opt);
	int irq = tlmm.irq(3);
	// IRQF_NO_AUTOEN leaves the line disabled after the request, and the chip enables wake-armed
	// lines for the sleep.
	ASSERT_EQ(request_threaded_irq(irq, nullptr, never,
				       IRQF_ONESHOT | IRQF_NO_AUTOEN | IRQF_TRIGGER_LOW, "t", nullptr),
		  0);
	tlmm.set_input(3, 0);
	// The line is asserted but disabled and not armed for wake, so the suspend goes through.
	EXPECT_EQ(hostsim::suspend(), 0);	// disabled, not armed: stays quiet
	hostsim::resume();
	irq_set_irq_wake(irq, 1);
	// Once armed, the line is enabled for the sleep and, being asserted, aborts it with -EBUSY and
	// records a wake-up.
	EXPECT_EQ(hostsim::suspend(), -EBUSY);
	EXPECT_EQ(hostsim::wakeups(), std::vector<int>{irq});
	// After the aborted sleep the line is disabled again at depth 1, and the handler never ran.
	EXPECT_EQ(hostsim::irq_info(irq).depth, 1);	// off again after the sleep
	EXPECT_EQ(hostsim::irq_info(irq).handled, 0u);
	// Disarming the wake before freeing leaves nothing armed afterwards.
	irq_set_irq_wake(irq, 0);
	free_irq(irq, nullptr);
}

}  // namespace
