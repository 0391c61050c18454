// SPDX-License-Identifier: GPL-2.0-only
// portmux on a simulated board: a "samsung,portmux" node whose "connector"
// child links through its OF graph to a mode switch, a retimer and an
// orientation switch, with the display chain listening behind the hot-plug
// bridge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/test.hpp"
#include "typec_models.hpp"

extern "C" {
#include "linux/errno.h"
#include "linux/mod_devicetable.h"
#include "linux/platform_device.h"
#include "drm/drm_connector.h"
}

namespace {

constexpr int CONNECTED = connector_status_connected;
constexpr int DISCONNECTED = connector_status_disconnected;

enum Link { MUX, RETIMER, SWITCH };

class Portmux : public hostsim::KernelTest {
protected:
	void SetUp() override
	{
		KernelTest::SetUp();
		build();
	}

	// The board: the connector linked to the devices in `linked`.
	void build(std::vector<Link> linked = {MUX, RETIMER, SWITCH}, bool with_connector = true)
	{
		hostsim::Node root = hostsim::dt_root();
		node = root.child("usb-c-dp").compatible("samsung,portmux");
		mux_node = root.child("mux").prop("mode-switch");
		retimer_node = root.child("retimer").prop("retimer-switch");
		switch_node = root.child("orientation").prop("orientation-switch");
		if (with_connector) {
			connector = node.child("connector");
			hostsim::Node remote[] = {mux_node, retimer_node, switch_node};
			for (Link l : linked)
				hostsim::connect(connector.endpoint(l), remote[l].endpoint(0));
		}
		hostsim::hpd_sink(&sink);
	}

	// A fresh kernel and devices, for tests that go through several boards.
	void restart()
	{
		hostsim::reset();
		events.clear();
		mux.states.clear();
		retimer.states.clear();
		sw.orientations.clear();
		sink.statuses.clear();
		mux.fail = retimer.fail = sw.fail = 0;
	}

	void add(Link l)
	{
		switch (l) {
		case MUX:
			hostsim::typec_add(mux_node, &mux);
			break;
		case RETIMER:
			hostsim::typec_add(retimer_node, &retimer);
			break;
		case SWITCH:
			hostsim::typec_add(switch_node, &sw);
			break;
		}
	}

	const void *model(Link l) const
	{
		return l == MUX ? (const void *)&mux : l == RETIMER ? (const void *)&retimer : &sw;
	}

	// References the driver holds on each device.
	std::vector<int> refs() const
	{
		return {hostsim::typec_refs(model(MUX)), hostsim::typec_refs(model(RETIMER)),
			hostsim::typec_refs(model(SWITCH))};
	}

	int load(std::vector<Link> links = {MUX, RETIMER, SWITCH})
	{
		for (Link l : links)
			add(l);
		hostsim::populate();
		return hostsim::load_module("portmux");
	}

	struct device *dev() { return hostsim::find_device("usb-c-dp"); }

	int write(const std::string &file, const std::string &text)
	{
		return hostsim::write_attr(dev(), file, text);
	}

	std::string read(const std::string &file)
	{
		std::string out;
		EXPECT_EQ(hostsim::read_attr(dev(), file, &out), 0) << file;
		return out;
	}

	// The hot-plug bridge that the bound device made.
	hostsim::HpdBridge bridge()
	{
		auto all = hostsim::hpd_bridges();
		EXPECT_EQ(all.size(), 1u);
		return all.empty() ? hostsim::HpdBridge{} : all[0];
	}

	size_t sent() const { return mux.states.size() + retimer.states.size(); }

	hostsim::Node node, connector, mux_node, retimer_node, switch_node;
	std::vector<std::string> events;
	ModeSwitch mux{&events};
	Retimer retimer{&events};
	OrientationSwitch sw{&events};
	HpdSink sink{&events};
};

// ---- binding -----------------------------------------------------------------

TEST_F(Portmux, BindsWithoutProgrammingAnything)
{
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(hostsim::driver_of(dev()), "portmux");
	EXPECT_EQ(read("mode"), "safe\n");
	EXPECT_EQ(read("orientation"), "none\n");
	EXPECT_EQ(read("hpd"), "0\n");
	EXPECT_TRUE(events.empty());

	hostsim::HpdBridge b = bridge();
	EXPECT_EQ(b.parent, "usb-c-dp");
	EXPECT_EQ(b.np, connector.np());
	EXPECT_TRUE(b.added);
	EXPECT_EQ(hostsim::driver_of(b.dev), "aux_hpd_bridge");
	EXPECT_TRUE(b.notified.empty());

	EXPECT_EQ(refs(), (std::vector<int>{1, 1, 1}));
	// The probe's own reference to the connector is gone; the bridge keeps one.
	EXPECT_EQ(connector.refcount(), 2);
	EXPECT_EQ(hostsim::log_count("error"), 0u);
}

TEST_F(Portmux, ModuleMatchesItsCompatible)
{
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(hostsim::module_aliases("portmux"),
		  (std::vector<std::string>{"of:N*T*Csamsung,portmux", "of:N*T*Csamsung,portmuxC*"}));
	EXPECT_EQ(hostsim::module_info("portmux", "description"),
		  (std::vector<std::string>{
			  "Galaxy Tab S5e USB-C DisplayPort alt mode, driven from userspace"}));
	EXPECT_EQ(hostsim::module_info("portmux", "license"), (std::vector<std::string>{"GPL"}));
}

TEST_F(Portmux, NoConnectorNodeFailsWithoutABridge)
{
	restart();
	build({}, false);
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(hostsim::driver_of(dev()), "");
	EXPECT_EQ(hostsim::log_count("error -ENODEV: no connector node\n"), 1u);
	EXPECT_EQ(hostsim::log_count("failed with error"), 0u);
	EXPECT_TRUE(hostsim::hpd_bridges().empty());
	EXPECT_EQ(hostsim::devres_count(dev()), 0u);
}

// A link whose provider has not registered yet defers the probe with its
// reason and gives back all that was taken; the provider's arrival binds.
TEST_F(Portmux, MissingProviderDefersUntilItRegisters)
{
	struct Case {
		Link missing;
		const char *reason;
	};
	for (Case c : {Case{MUX, "portmux: no mode-switch\n"},
		       Case{RETIMER, "portmux: no retimer-switch\n"},
		       Case{SWITCH, "portmux: no orientation-switch\n"}}) {
		SCOPED_TRACE(c.reason);
		restart();
		build();
		std::vector<Link> present;
		for (Link l : {MUX, RETIMER, SWITCH})
			if (l != c.missing)
				present.push_back(l);
		ASSERT_EQ(load(present), 0);
		EXPECT_TRUE(hostsim::probe_deferred(dev()));
		EXPECT_EQ(hostsim::deferred_reason(dev()), c.reason);
		EXPECT_TRUE(hostsim::hpd_bridges().empty());
		EXPECT_EQ(hostsim::devres_count(dev()), 0u);
		EXPECT_EQ(refs(), (std::vector<int>{0, 0, 0}));
		// Neither the probe nor the released bridge keeps the connector.
		EXPECT_EQ(connector.refcount(), 1);
		EXPECT_EQ(hostsim::log_count("error"), 0u);

		add(c.missing);
		hostsim::run();
		EXPECT_EQ(hostsim::driver_of(dev()), "portmux");
		EXPECT_EQ(refs(), (std::vector<int>{1, 1, 1}));
		EXPECT_TRUE(events.empty());
	}
}

// A connector that is not linked to one of the devices binds all the same,
// and the writes go to the devices that are there.
TEST_F(Portmux, AbsentLinkIsNoError)
{
	for (Link absent : {MUX, RETIMER, SWITCH}) {
		SCOPED_TRACE(absent);
		restart();
		std::vector<Link> linked;
		for (Link l : {MUX, RETIMER, SWITCH})
			if (l != absent)
				linked.push_back(l);
		build(linked);
		ASSERT_EQ(load(), 0);
		ASSERT_EQ(hostsim::driver_of(dev()), "portmux");

		EXPECT_EQ(write("mode", "dp-c"), 4);
		EXPECT_EQ(write("orientation", "normal"), 6);
		EXPECT_EQ(write("hpd", "1"), 1);
		EXPECT_EQ(mux.states.size(), absent == MUX ? 0u : 2u);
		EXPECT_EQ(retimer.states.size(), absent == RETIMER ? 0u : 2u);
		EXPECT_EQ(sw.orientations.size(), absent == SWITCH ? 0u : 1u);
		EXPECT_EQ(read("orientation"), "normal\n");
		EXPECT_EQ(sink.statuses, (std::vector<int>{CONNECTED}));
	}
}

TEST_F(Portmux, UnbindReleasesEverythingAndSwitchesNothingBack)
{
	ASSERT_EQ(load(), 0);
	ASSERT_EQ(write("mode", "dp-d"), 4);
	ASSERT_EQ(write("hpd", "1"), 1);
	events.clear();

	hostsim::unbind(dev());
	EXPECT_TRUE(events.empty());
	EXPECT_TRUE(hostsim::hpd_bridges().empty());
	EXPECT_EQ(refs(), (std::vector<int>{0, 0, 0}));
	EXPECT_EQ(connector.refcount(), 1);
	std::string out;
	EXPECT_NE(hostsim::read_attr(dev(), "mode", &out), 0);

	// A new binding starts over.
	ASSERT_EQ(hostsim::bind(dev()), 1);
	EXPECT_EQ(read("mode"), "safe\n");
	EXPECT_EQ(read("hpd"), "0\n");
	EXPECT_TRUE(events.empty());
}

// A switch provider's driver that unbinds frees what its callbacks use, and
// nothing tells the switch's users: the driver core has to unbind the
// connector first, or the next write calls into freed memory. Nothing binds
// the connector again by itself; once the provider is back, its bind file
// does.
TEST_F(Portmux, ProviderUnbindUnbindsTheConnectorFirst)
{
	for (Link gone : {MUX, RETIMER, SWITCH}) {
		SCOPED_TRACE(gone);
		restart();
		build();
		ASSERT_EQ(load(), 0);
		ASSERT_EQ(write("mode", "dp-c"), 4);
		events.clear();
		struct device *provider = hostsim::typec_device(model(gone));
		ASSERT_NE(provider, nullptr);

		hostsim::unbind(provider);
		EXPECT_NE(write("mode", "dp-d"), 4);
		EXPECT_NE(write("orientation", "reverse"), 7);
		EXPECT_TRUE(events.empty());
		EXPECT_EQ(hostsim::driver_of(dev()), "");
		EXPECT_TRUE(hostsim::hpd_bridges().empty());
		EXPECT_EQ(refs(), (std::vector<int>{0, 0, 0}));

		EXPECT_EQ(hostsim::bind_driver(dev()), -EAGAIN);
		ASSERT_EQ(hostsim::bind_driver(provider), 0);
		EXPECT_EQ(hostsim::driver_of(dev()), "");
		ASSERT_EQ(hostsim::bind_driver(dev()), 0);
		EXPECT_EQ(write("mode", "dp-d"), 4);
		EXPECT_EQ(write("orientation", "reverse"), 7);
		EXPECT_EQ(events, (std::vector<std::string>{"mux", "retimer", "switch"}));
		EXPECT_EQ(refs(), (std::vector<int>{1, 1, 1}));
	}
}

// A provider whose driver unbinds while the connector probes: a link made
// only after the handles were taken would not hold the connector back, and
// the next write would call into freed memory. The probe defers instead,
// and binds once the provider is back.
TEST_F(Portmux, ProviderUnbindDuringProbeDefersIt)
{
	struct Case {
		Link gone;
		const char *reason;
	};
	for (Case c : {Case{MUX, "portmux: mux not bound\n"},
		       Case{RETIMER, "portmux: retimer not bound\n"},
		       Case{SWITCH, "portmux: orientation not bound\n"}}) {
		SCOPED_TRACE(c.reason);
		restart();
		build();
		for (Link l : {MUX, RETIMER, SWITCH})
			add(l);
		hostsim::populate();
		struct device *provider = hostsim::typec_device(model(c.gone));
		ASSERT_NE(provider, nullptr);
		hostsim::before_link_add(dev(), provider, [&] { hostsim::unbind(provider); });

		ASSERT_EQ(hostsim::load_module("portmux"), 0);
		EXPECT_EQ(hostsim::driver_of(provider), "");
		EXPECT_TRUE(hostsim::probe_deferred(dev()));
		EXPECT_EQ(hostsim::deferred_reason(dev()), c.reason);
		EXPECT_NE(write("mode", "dp-c"), 4);
		EXPECT_TRUE(hostsim::hpd_bridges().empty());
		EXPECT_EQ(refs(), (std::vector<int>{0, 0, 0}));
		EXPECT_EQ(hostsim::devres_count(dev()), 0u);

		ASSERT_EQ(hostsim::bind_driver(provider), 0);
		hostsim::run();
		EXPECT_EQ(hostsim::driver_of(dev()), "portmux");
		EXPECT_EQ(write("mode", "dp-c"), 4);
		EXPECT_EQ(write("orientation", "reverse"), 7);
		EXPECT_EQ(events, (std::vector<std::string>{"mux", "retimer", "switch"}));
	}
}

// A provider whose unbind has passed its check of the device links when
// the connector's probe begins: fw_devlink's link to it does not hold the
// probe back, and the driver core does not look at it again. Handles
// taken now would outlive the provider's state. The probe defers instead,
// and binds once the provider is back.
TEST_F(Portmux, ProbeDuringAProviderUnbindDefersIt)
{
	struct Case {
		Link gone;
		const char *reason;
	};
	for (Case c : {Case{MUX, "portmux: mux not bound\n"},
		       Case{RETIMER, "portmux: retimer not bound\n"},
		       Case{SWITCH, "portmux: orientation not bound\n"}}) {
		SCOPED_TRACE(c.reason);
		restart();
		build();
		for (Link l : {MUX, RETIMER, SWITCH})
			add(l);
		hostsim::populate();
		struct device *provider = hostsim::typec_device(model(c.gone));
		ASSERT_NE(provider, nullptr);
		hostsim::during_unbind(provider, [&] {
			ASSERT_EQ(hostsim::load_module("portmux"), 0);
		});

		hostsim::unbind(provider);
		// The driver core's own warning: fw_devlink's link was probing
		// when the provider's unbind had already checked it.
		EXPECT_TRUE(hostsim::take_warning("DL_STATE_SUPPLIER_UNBIND"));
		EXPECT_EQ(hostsim::driver_of(provider), "");
		ASSERT_EQ(hostsim::driver_of(dev()), "");
		EXPECT_TRUE(hostsim::probe_deferred(dev()));
		EXPECT_EQ(hostsim::deferred_reason(dev()), c.reason);
		EXPECT_TRUE(hostsim::hpd_bridges().empty());
		EXPECT_EQ(refs(), (std::vector<int>{0, 0, 0}));

		ASSERT_EQ(hostsim::bind_driver(provider), 0);
		EXPECT_EQ(hostsim::driver_of(dev()), "portmux");
		EXPECT_EQ(write("mode", "dp-c"), 4);
		EXPECT_EQ(write("orientation", "reverse"), 7);
		EXPECT_EQ(events, (std::vector<std::string>{"mux", "retimer", "switch"}));
	}
}

// A provider that is there without its driver: no link is made to it, so
// the probe's deferral leaves the driver core's link checks content.
TEST_F(Portmux, ProviderWithoutItsDriverDefersTheProbe)
{
	for (Link l : {MUX, RETIMER, SWITCH})
		add(l);
	hostsim::typec_remove(&retimer);
	ASSERT_EQ(load({}), 0);
	EXPECT_EQ(hostsim::deferred_reason(dev()), "portmux: retimer not bound\n");
	add(RETIMER);
	hostsim::run();
	EXPECT_EQ(hostsim::driver_of(dev()), "portmux");
}

// The connector's graph also leads to devices that are no switches, as the
// USB controller on port@0: the connector does not wait for their driver
// and is not unbound with it.
TEST_F(Portmux, OnlySwitchProvidersAreLinked)
{
	restart();
	build({});
	hostsim::Node usb = hostsim::dt_root().child("usb").compatible("test,usb-controller");
	hostsim::connect(connector.endpoint(0), usb.endpoint(0));
	hostsim::connect(connector.endpoint(1), mux_node.endpoint(0));
	hostsim::connect(connector.endpoint(2), retimer_node.endpoint(0));
	hostsim::connect(connector.endpoint(3), switch_node.endpoint(0));
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(hostsim::driver_of(dev()), "portmux");
	EXPECT_EQ(hostsim::driver_of(hostsim::find_device("usb")), "");

	// The controller's driver comes and goes; the connector stays.
	const struct of_device_id ids[2] = {{"", "", "test,usb-controller", nullptr}, {}};
	struct platform_driver usb_drv = {};
	usb_drv.probe = [](struct platform_device *) { return 0; };
	usb_drv.driver.name = "usb-controller";
	usb_drv.driver.of_match_table = ids;
	ASSERT_EQ(__platform_driver_register(&usb_drv, nullptr, "portmux"), 0);
	EXPECT_EQ(hostsim::driver_of(hostsim::find_device("usb")), "usb-controller");
	hostsim::unbind(hostsim::find_device("usb"));
	EXPECT_EQ(hostsim::driver_of(dev()), "portmux");
	platform_driver_unregister(&usb_drv);
	EXPECT_EQ(write("mode", "dp-c"), 4);
	EXPECT_EQ(events, (std::vector<std::string>{"mux", "retimer"}));
}

// A switch that a device registers for one of its child nodes, which has no
// device of its own: the link goes to the device that registered it.
TEST_F(Portmux, SwitchOfAChildNodeLinksToItsParentsDevice)
{
	restart();
	build({RETIMER, SWITCH});
	hostsim::Node hub = hostsim::dt_root().child("hub");
	hostsim::Node child = hub.child("mode-switch").prop("mode-switch");
	hostsim::connect(connector.endpoint(MUX), child.endpoint(0));
	hostsim::typec_add(child, &mux, hub);
	ASSERT_EQ(load({RETIMER, SWITCH}), 0);
	ASSERT_EQ(hostsim::driver_of(dev()), "portmux");
	struct device *registrar = hostsim::typec_device(&mux);
	ASSERT_NE(registrar, nullptr);
	EXPECT_EQ(registrar->of_node, hub.np());

	hostsim::unbind(registrar);
	ASSERT_EQ(hostsim::driver_of(dev()), "");
	EXPECT_EQ(refs(), (std::vector<int>{0, 0, 0}));
	ASSERT_EQ(hostsim::bind_driver(registrar), 0);
	ASSERT_EQ(hostsim::bind_driver(dev()), 0);
	EXPECT_EQ(write("mode", "dp-c"), 4);
	EXPECT_EQ(events, (std::vector<std::string>{"mux", "retimer"}));
}

// Every allocation of a load in turn fails: nothing leaks, no reference is
// left, and whatever bound still takes a write.
TEST_F(Portmux, AllocationFailuresLeaveNothingBehind)
{
	auto check = [&] {
		if (hostsim::driver_of(dev()) == "portmux")
			EXPECT_EQ(write("mode", "dp-c"), 4);
		else
			EXPECT_EQ(hostsim::devres_count(dev()), 0u);
		hostsim::unload_module("portmux");
		EXPECT_EQ(refs(), (std::vector<int>{0, 0, 0}));
	};
	hostsim::sweep_allocations(
		[&] {
			restart();
			build();
		},
		[&] { load(); }, check);
	EXPECT_EQ(hostsim::driver_of(dev()), "portmux");
	check();
}

// ---- mode ----------------------------------------------------------------------

struct Step {
	const char *file;
	const char *text;
};

struct StateCase {
	std::vector<Step> steps;
	SentState last;		// what both devices got last
	const char *mode;	// what `mode` reads
	const char *hpd;	// what `hpd` reads
};

TEST_F(Portmux, EachStateReachesBothSwitchesWithItsWords)
{
	const StateCase cases[] = {
		{{{"mode", "safe"}}, plain_state(0), "safe\n", "0\n"},
		{{{"mode", "usb"}}, plain_state(1), "usb\n", "0\n"},
		{{{"mode", "dp-c"}}, dp_state(4, 0x8, 0x400), "dp-c\n", "0\n"},
		{{{"mode", "dp-d"}, {"hpd", "1"}}, dp_state(5, 0x88, 0x800), "dp-d\n", "1\n"},
		{{{"mode", "dp-e"}, {"hpd", "irq"}}, dp_state(6, 0x188, 0x1000), "dp-e\n", "1\n"},
		// IRQ_HPD goes out once; the level stays.
		{{{"mode", "dp-d"}, {"hpd", "irq"}, {"mode", "dp-e"}}, dp_state(6, 0x88, 0x1000),
		 "dp-e\n", "1\n"},
		// Leaving DisplayPort keeps the level, and coming back sends it.
		{{{"mode", "dp-c"}, {"hpd", "1"}, {"mode", "usb"}}, plain_state(1), "usb\n", "1\n"},
		{{{"mode", "dp-c"}, {"hpd", "1"}, {"mode", "safe"}, {"mode", "dp-c"}},
		 dp_state(4, 0x88, 0x400), "dp-c\n", "1\n"},
		{{{"mode", "dp-d"}, {"hpd", "1"}, {"hpd", "0"}}, dp_state(5, 0x8, 0x800), "dp-d\n",
		 "0\n"},
		// The same state again is applied again.
		{{{"mode", "dp-c"}, {"mode", "dp-c"}}, dp_state(4, 0x8, 0x400), "dp-c\n", "0\n"},
	};
	for (const StateCase &c : cases) {
		std::string trace;
		for (const Step &s : c.steps)
			trace += std::string(s.file) + "=" + s.text + " ";
		SCOPED_TRACE(trace);
		restart();
		build();
		ASSERT_EQ(load(), 0);
		size_t calls = 0;
		for (const Step &s : c.steps) {
			size_t before = sent();
			EXPECT_EQ(write(s.file, s.text), (int)strlen(s.text));
			bool switches = std::string(s.file) == "mode" ||
					read("mode").rfind("dp-", 0) == 0;
			calls += switches ? 1 : 0;
			EXPECT_EQ(sent() - before, switches ? 2u : 0u);
		}
		ASSERT_EQ(mux.states.size(), calls);
		EXPECT_EQ(mux.states, retimer.states);
		EXPECT_EQ(mux.states.back(), c.last);
		EXPECT_EQ(read("mode"), c.mode);
		EXPECT_EQ(read("hpd"), c.hpd);
		EXPECT_TRUE(sw.orientations.empty());
	}
}

TEST_F(Portmux, ModeSwitchGoesFirstAndNoBridgeNotification)
{
	ASSERT_EQ(load(), 0);
	ASSERT_EQ(write("hpd", "0"), 1);
	events.clear();
	EXPECT_EQ(write("mode", "dp-e\n"), 5);
	EXPECT_EQ(read("mode"), "dp-e\n");
	EXPECT_EQ(events, (std::vector<std::string>{"mux", "retimer"}));
}

TEST_F(Portmux, ModeRejectsAnythingButItsNames)
{
	ASSERT_EQ(load(), 0);
	ASSERT_EQ(write("mode", "dp-d"), 4);
	events.clear();
	for (const char *text : {"DP-C", "dp-a", "dp-b", "dp-f", "\n", " dp-c", "dp-c ",
				 "dp-c\n\n", "dp", "safe\r\n"}) {
		SCOPED_TRACE(std::string("\"") + text + "\"");
		EXPECT_EQ(write("mode", text), -EINVAL);
		EXPECT_EQ(read("mode"), "dp-d\n");
	}
	EXPECT_TRUE(events.empty());
}

// ---- orientation -----------------------------------------------------------

TEST_F(Portmux, OrientationGoesToTheSwitchOnly)
{
	ASSERT_EQ(load(), 0);
	ASSERT_EQ(write("mode", "dp-c"), 4);
	events.clear();
	struct Case {
		const char *text;
		int value;
		const char *reads;
	};
	for (Case c : {Case{"reverse", 2, "reverse\n"}, Case{"normal\n", 1, "normal\n"},
		       Case{"none", 0, "none\n"}, Case{"none", 0, "none\n"}}) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(write("orientation", c.text), (int)strlen(c.text));
		EXPECT_EQ(sw.orientations.back(), c.value);
		EXPECT_EQ(read("orientation"), c.reads);
	}
	EXPECT_EQ(sw.orientations.size(), 4u);
	EXPECT_EQ(events, std::vector<std::string>(4, "switch"));
	EXPECT_TRUE(sink.statuses.empty());
}

TEST_F(Portmux, OrientationKeepsItsValueWhenRejectedOrRefused)
{
	ASSERT_EQ(load(), 0);
	ASSERT_EQ(write("orientation", "normal"), 6);
	for (const char *text : {"Reverse", "flipped", "\n", "normal\n\n"}) {
		SCOPED_TRACE(std::string("\"") + text + "\"");
		EXPECT_EQ(write("orientation", text), -EINVAL);
	}
	EXPECT_EQ(sw.orientations.size(), 1u);

	sw.fail = -EIO;
	EXPECT_EQ(write("orientation", "reverse"), -EIO);
	EXPECT_EQ(sw.orientations.back(), 2);
	EXPECT_EQ(read("orientation"), "normal\n");

	// The Type-C core does not count an unsupported orientation as a failure.
	sw.fail = -EOPNOTSUPP;
	EXPECT_EQ(write("orientation", "reverse"), 7);
	EXPECT_EQ(read("orientation"), "reverse\n");
}

// ---- hpd ---------------------------------------------------------------------

TEST_F(Portmux, HpdReportsEveryLevelAfterSwitching)
{
	ASSERT_EQ(load(), 0);
	ASSERT_EQ(write("mode", "dp-d"), 4);
	events.clear();
	EXPECT_EQ(write("hpd", "irq\n"), 4);
	EXPECT_EQ(events, (std::vector<std::string>{"mux", "retimer", "hpd 1"}));
	EXPECT_EQ(mux.states.back(), dp_state(5, 0x188, 0x800));
	EXPECT_EQ(read("hpd"), "1\n");

	// The same level again is reported again; any kstrtobool word works.
	EXPECT_EQ(write("hpd", "on"), 2);
	EXPECT_EQ(write("hpd", "n"), 1);
	EXPECT_EQ(write("hpd", "enable\n"), 7);
	EXPECT_EQ(mux.states.back(), dp_state(5, 0x88, 0x800));
	EXPECT_EQ(write("hpd", "disable"), 7);
	EXPECT_EQ(sink.statuses,
		  (std::vector<int>{CONNECTED, CONNECTED, DISCONNECTED, CONNECTED, DISCONNECTED}));
	EXPECT_EQ(mux.states.back(), dp_state(5, 0x8, 0x800));
	EXPECT_EQ(bridge().notified, sink.statuses);
}

TEST_F(Portmux, HpdOutsideDisplayPort)
{
	ASSERT_EQ(load(), 0);
	ASSERT_EQ(write("mode", "usb"), 3);
	events.clear();

	// No level without a DisplayPort state: refused, nothing done.
	for (const char *text : {"1", "irq", "y"}) {
		SCOPED_TRACE(text);
		EXPECT_EQ(write("hpd", text), -EBUSY);
	}
	EXPECT_EQ(read("hpd"), "0\n");
	EXPECT_TRUE(events.empty());

	// Lowering it switches nothing but is reported.
	EXPECT_EQ(write("hpd", "0\n"), 2);
	EXPECT_EQ(events, (std::vector<std::string>{"hpd 2"}));
}

// A level kept from DisplayPort is lowered outside it all the same, though
// nothing is switched.
TEST_F(Portmux, HpdFalseOutsideDisplayPortLowersAKeptLevel)
{
	for (const char *mode : {"usb", "safe"}) {
		SCOPED_TRACE(mode);
		restart();
		build();
		ASSERT_EQ(load(), 0);
		ASSERT_EQ(write("mode", "dp-c"), 4);
		ASSERT_EQ(write("hpd", "1"), 1);
		ASSERT_EQ(write("mode", mode), (int)strlen(mode));
		ASSERT_EQ(read("hpd"), "1\n");
		events.clear();
		EXPECT_EQ(write("hpd", "0"), 1);
		EXPECT_EQ(read("hpd"), "0\n");
		EXPECT_EQ(events, (std::vector<std::string>{"hpd 2"}));
	}
}

TEST_F(Portmux, HpdRejectsOtherText)
{
	ASSERT_EQ(load(), 0);
	ASSERT_EQ(write("mode", "dp-c"), 4);
	ASSERT_EQ(write("hpd", "1"), 1);
	events.clear();
	for (const char *text : {"IRQ", "2", "\n", "maybe", "-1", "irq\n\n"}) {
		SCOPED_TRACE(std::string("\"") + text + "\"");
		EXPECT_EQ(write("hpd", text), -EINVAL);
	}
	EXPECT_EQ(read("hpd"), "1\n");
	EXPECT_TRUE(events.empty());
}

TEST_F(Portmux, BridgeWithoutItsDriverDropsNotifications)
{
	hostsim::hpd_bridge_driver(false);
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(hostsim::driver_of(bridge().dev), "");
	ASSERT_EQ(write("mode", "dp-c"), 4);
	EXPECT_EQ(write("hpd", "1"), 1);
	EXPECT_TRUE(sink.statuses.empty());
	EXPECT_TRUE(bridge().notified.empty());
	EXPECT_EQ(read("hpd"), "1\n");
}

// ---- switching failures ------------------------------------------------------
//
// Every action is still taken, in order, and the first error of the switching
// is what the writer gets.

struct FailCase {
	const char *what;
	int mux_fail;
	int retimer_fail;
	std::vector<Step> steps;	// the last one is the write under test
	int result;
	std::vector<std::string> events;
	std::vector<const char *> logged;
	const char *mode;
	const char *hpd;
};

TEST_F(Portmux, SwitchingFailuresAreReturnedAfterEveryAction)
{
	const FailCase cases[] = {
		{"mode switch fails", -EIO, 0, {{"mode", "dp-c"}}, -EIO, {"mux", "retimer"},
		 {"mode switch to 4 failed: -5\n"}, "dp-c\n", "0\n"},
		{"retimer fails", 0, -ETIMEDOUT, {{"mode", "dp-e"}}, -ETIMEDOUT, {"mux", "retimer"},
		 {"retimer switch to 6 failed: -110\n"}, "dp-e\n", "0\n"},
		{"both fail", -EIO, -ETIMEDOUT, {{"mode", "usb"}}, -EIO, {"mux", "retimer"},
		 {"mode switch to 1 failed: -5\n", "retimer switch to 1 failed: -110\n"}, "usb\n",
		 "0\n"},
		{"unsupported is no failure", -EOPNOTSUPP, 0, {{"mode", "dp-d"}}, 4,
		 {"mux", "retimer"}, {}, "dp-d\n", "0\n"},
		{"hpd, retimer fails", 0, -ETIMEDOUT, {{"mode", "dp-c"}, {"hpd", "1"}}, -ETIMEDOUT,
		 {"mux", "retimer", "hpd 1"}, {"retimer switch to 4 failed: -110\n"}, "dp-c\n",
		 "1\n"},
		{"hpd, mode switch fails", -EIO, 0, {{"mode", "dp-d"}, {"hpd", "irq"}}, -EIO,
		 {"mux", "retimer", "hpd 1"}, {"mode switch to 5 failed: -5\n"}, "dp-d\n", "1\n"},
		{"hpd low, both fail", -EIO, -ETIMEDOUT, {{"mode", "dp-d"}, {"hpd", "0"}}, -EIO,
		 {"mux", "retimer", "hpd 2"},
		 {"mode switch to 5 failed: -5\n", "retimer switch to 5 failed: -110\n"}, "dp-d\n",
		 "0\n"},
	};
	for (const FailCase &c : cases) {
		SCOPED_TRACE(c.what);
		restart();
		build();
		ASSERT_EQ(load(), 0);
		for (size_t i = 0; i + 1 < c.steps.size(); i++)
			ASSERT_GT(write(c.steps[i].file, c.steps[i].text), 0);
		events.clear();
		mux.fail = c.mux_fail;
		retimer.fail = c.retimer_fail;
		const Step &last = c.steps.back();
		EXPECT_EQ(write(last.file, last.text), c.result);
		EXPECT_EQ(events, c.events);
		EXPECT_EQ(mux.states.back(), retimer.states.back());
		for (const char *line : c.logged)
			EXPECT_EQ(hostsim::log_count(line), 1u) << line;
		EXPECT_EQ(hostsim::log_count("failed"), c.logged.size());
		EXPECT_EQ(read("mode"), c.mode);
		EXPECT_EQ(read("hpd"), c.hpd);
	}
	mux.fail = retimer.fail = 0;
}

}  // namespace
