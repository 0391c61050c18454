// SPDX-License-Identifier: GPL-2.0-only
// twinlink on a simulated board: the panel node on the first DSI host,
// port 1 of its graph to the second host, its supply and its reset and
// ready lines, the TCON behind both links, and a display pipeline that
// drives the panel as the DRM core does.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/test.hpp"
#include "panel_models.hpp"

extern "C" {
#include "drm/drm_modes.h"
#include "drm/drm_panel.h"
#include "linux/errno.h"
#include "linux/workqueue.h"
}

namespace {

using Bytes = std::vector<uint8_t>;

constexpr unsigned int RESET = 90;
constexpr unsigned int RDY = 91;
constexpr uint32_t ACTIVE_LOW = 1;
constexpr const char *PANEL = "ae94000.dsi.0";
constexpr const char *DSI1 = "ae96000.dsi.0";

constexpr uint8_t SHORT = MIPI_DSI_DCS_SHORT_WRITE;
constexpr uint8_t SHORT_PARAM = MIPI_DSI_DCS_SHORT_WRITE_PARAM;
constexpr uint8_t LONG = MIPI_DSI_DCS_LONG_WRITE;
constexpr uint8_t READ = MIPI_DSI_DCS_READ;
constexpr uint8_t GENERIC_READ = MIPI_DSI_GENERIC_READ_REQUEST_2_PARAM;
constexpr uint8_t MAX_RETURN = MIPI_DSI_SET_MAXIMUM_RETURN_PACKET_SIZE;

constexpr uint64_t MS = 1000000;

// A kernel wait of `min_ms`: never shorter, and later by at most `slack_ms`
// (sleeps and timers end on the timer wheel's ticks).
::testing::AssertionResult waited(uint64_t ns, uint64_t min_ms, uint64_t slack_ms = 8)
{
	if (ns >= min_ms * MS && ns <= (min_ms + slack_ms) * MS)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "waited " << (double)ns / MS << " ms, not " << min_ms
					     << " ms (+" << slack_ms << ")";
}

Bytes operator+(Bytes a, const Bytes &b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

struct Packet {
	uint8_t type;
	Bytes tx;

	bool operator==(const Packet &o) const { return type == o.type && tx == o.tx; }
};

std::ostream &operator<<(std::ostream &os, const Packet &p)
{
	os << "{" << std::hex << (int)p.type << ":";
	for (uint8_t b : p.tx)
		os << " " << (int)b;
	return os << "}" << std::dec;
}

Bytes flat_gamma()
{
	Bytes g;
	for (int i = 0; i < 3; i++)
		g.insert(g.end(), {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00, 0x80, 0x80, 0x00});
	return g;
}

// The init table as the TCON must receive it.
std::vector<Packet> init_table()
{
	Bytes gamma{0x83};
	Bytes flat = flat_gamma();
	gamma.insert(gamma.end(), flat.begin(), flat.end());
	return {
		{SHORT_PARAM, {0xb0, 0x7f}}, {LONG, {0xb2, 0x15}},
		{SHORT_PARAM, {0xb0, 0xbc}}, {LONG, {0xb2, 0x04}},
		{LONG, gamma},		     {LONG, {0x90, 0x00, 0x00, 0x0e}},
		{SHORT_PARAM, {0xb0, 0x67}}, {LONG, {0xb2, 0x0f}},
		{SHORT_PARAM, {0xb0, 0x4d}}, {LONG, {0xb2, 0x04}},
		{SHORT_PARAM, {0xb0, 0x49}}, {LONG, {0xb2, 0x99}},
		{SHORT_PARAM, {0xb0, 0x36}}, {LONG, {0xb2, 0x10}},
		{SHORT_PARAM, {0xb0, 0x35}}, {LONG, {0xb2, 0x01}},
	};
}

// The commands of one level in brightness mode 1.
std::vector<Packet> level_cmds(Bytes aid, Bytes gamma_row)
{
	Bytes aid_cmd{0x90};
	aid_cmd.insert(aid_cmd.end(), aid.begin(), aid.end());
	Bytes gamma{0x83};
	gamma.insert(gamma.end(), gamma_row.begin(), gamma_row.end());
	return {{LONG, aid_cmd},  {SHORT_PARAM, {0xb0, 0xbc}}, {LONG, {0xb2, 0x00}},
		{LONG, gamma},    {SHORT_PARAM, {0xb0, 0x35}}, {LONG, {0xb2, 0x01}}};
}

struct BoardOptions {
	bool supply_on = false;		// left on by the bootloader
	bool port1 = true;		// graph link to the second host
	bool supply = true;		// vddlcd-supply property
	bool supply_provider = true;	// the supply is registered
	bool reset = true;
	bool tcon_rdy = true;
};

class Twinlink : public hostsim::KernelTest {
protected:
	void SetUp() override
	{
		KernelTest::SetUp();
		build();
	}

	void build(BoardOptions o = {})
	{
		tlmm = hostsim::gpiochip("f100000.pinctrl", 150, {.can_sleep = true});
		vddlcd = hostsim::regulator("vddlcd", {.boot_on = o.supply_on});
		tcon = std::make_unique<Tcon>(tlmm, RESET, vddlcd);
		tlmm.set_input_fn(RDY, [this] { return tcon->ready(); });
		link0 = std::make_unique<Link>(0, tcon.get(), &msgs);
		link1 = std::make_unique<Link>(1, tcon.get(), &msgs);
		host0 = hostsim::dsi_host("dsi@ae94000", link0.get());
		host1 = hostsim::dsi_host("dsi@ae96000", link1.get());
		panel = host0.node().child("panel@0").compatible("samsung,ana38401-amsa05rb01").reg(0);
		if (o.supply && o.supply_provider)
			panel.prop_ref("vddlcd-supply", vddlcd.node());
		else if (o.supply)
			panel.prop_ref("vddlcd-supply", hostsim::dt_root().child("ldo9"));
		if (o.reset)
			panel.prop_ref("reset-gpios", tlmm.node(), {RESET, ACTIVE_LOW});
		if (o.tcon_rdy)
			panel.prop_ref("tcon-rdy-gpios", tlmm.node(), {RDY, 0});
		// Ports under "ports", so that only the panel has a reg among the
		// hosts' children.
		for (const hostsim::Node &n : {host0.node(), host1.node(), panel})
			n.child("ports");
		hostsim::connect(panel.endpoint(0), host0.node().endpoint(1));
		if (o.port1)
			hostsim::connect(panel.endpoint(1), host1.node().endpoint(1));
		pipe = std::make_unique<hostsim::DisplayPipeline>(
			std::vector<hostsim::DsiHostModel *>{link0.get(), link1.get()});
	}

	// A new board on a fresh kernel, the last one judged as a test's end
	// judges it.
	void restart(BoardOptions o = {})
	{
		pipe.reset();
		hostsim::reset();
		msgs.clear();
		build(o);
	}

	// Loads the module and registers both hosts, the second first.
	int load(const hostsim::Params &params = {}, bool second_host = true)
	{
		int ret = hostsim::load_module("twinlink", params);
		if (second_host)
			host1.add();
		host0.add();
		return ret;
	}

	// Loads and attaches the display pipeline; the panel must bind.
	void start(const hostsim::Params &params = {})
	{
		ASSERT_EQ(load(params), 0);
		ASSERT_EQ(hostsim::driver_of(dev()), "twinlink");
		ASSERT_EQ(pipe->attach(panel), 0);
	}

	// Turns the output on and lets the display-on work finish.
	void power_on(uint64_t settle_ms = 600)
	{
		pipe->enable();
		hostsim::advance_ms(settle_ms);
	}

	struct device *dev() { return hostsim::find_device(PANEL); }
	struct device *bl() { return hostsim::backlight(PANEL); }

	// sysfs and parameter writes: 0 or the error.
	int attr(const char *name, const std::string &value)
	{
		int ret = hostsim::write_attr(bl(), name, value);
		return ret < 0 ? ret : 0;
	}

	int brightness(int value) { return attr("brightness", std::to_string(value)); }

	int param(const std::string &name, const std::string &value)
	{
		int ret = hostsim::write_param("twinlink", name, value);
		return ret < 0 ? ret : 0;
	}

	// Packets that reached the TCON from `from` on, on one link or both.
	std::vector<Packet> sent(size_t from = 0, int link = -1) const
	{
		std::vector<Packet> out;
		for (size_t i = from; i < msgs.size(); i++)
			if (msgs[i].ok() && (link < 0 || msgs[i].link == link))
				out.push_back({msgs[i].type, msgs[i].tx});
		return out;
	}

	// Times of the successful messages whose first byte is `cmd`.
	std::vector<uint64_t> times_of(uint8_t cmd, size_t from = 0) const
	{
		std::vector<uint64_t> out;
		for (size_t i = from; i < msgs.size(); i++)
			if (msgs[i].ok() && !msgs[i].tx.empty() && msgs[i].tx[0] == cmd &&
			    msgs[i].type != MAX_RETURN)
				out.push_back(msgs[i].t_ns);
		return out;
	}

	size_t count_of(uint8_t cmd, size_t from = 0) const { return times_of(cmd, from).size(); }

	// Logical level of the reset line (1: panel held in reset).
	int reset_level() const { return !tlmm.level(RESET); }

	unsigned int cold_starts()
	{
		return (unsigned int)std::stoul(hostsim::read_param("twinlink", "cold_starts").value());
	}

	// The time of the last reset release, as the TCON saw it.
	uint64_t released_at() const
	{
		auto h = tlmm.history(RESET);
		return h.empty() ? 0 : h.back().first;
	}

	hostsim::GpioChip tlmm;
	hostsim::Regulator vddlcd;
	std::unique_ptr<Tcon> tcon;
	std::unique_ptr<Link> link0, link1;
	hostsim::DsiHost host0, host1;
	hostsim::Node panel;
	std::unique_ptr<hostsim::DisplayPipeline> pipe;
	std::vector<Msg> msgs;
};

// ---- probe and registration ------------------------------------------------

TEST_F(Twinlink, BindsOnBothLinksWithoutSendingAnything)
{
	int host1_refs = host1.node().refcount();
	start();

	struct mipi_dsi_device *dsi1 = nullptr;
	for (struct mipi_dsi_device *d : host1.devices())
		dsi1 = d;
	ASSERT_NE(dsi1, nullptr);
	EXPECT_STREQ(dsi1->name, "ANA38401 DSI1");
	EXPECT_EQ(hostsim::find_device(DSI1), &dsi1->dev);
	EXPECT_EQ(hostsim::driver_of(&dsi1->dev), "");
	// The second device holds the graph lookup's reference on the host node.
	EXPECT_EQ(host1.node().refcount(), host1_refs + 1);

	for (Link *l : {link0.get(), link1.get()}) {
		ASSERT_EQ(l->attached.size(), 1u);
		EXPECT_EQ(l->attached[0].lanes, 4u);
		EXPECT_EQ(l->attached[0].format, MIPI_DSI_FMT_RGB888);
		EXPECT_EQ(l->attached[0].mode_flags, 0u);
	}

	EXPECT_EQ(hostsim::drm_panels(), 1u);
	struct drm_panel *p = pipe->panel();
	EXPECT_FALSE(p->prepare_prev_first);
	EXPECT_EQ(p->connector_type, DRM_MODE_CONNECTOR_DSI);
	ASSERT_NE(bl(), nullptr);
	std::string text;
	ASSERT_EQ(hostsim::read_attr(bl(), "brightness", &text), 0);
	EXPECT_EQ(text, "160\n");
	ASSERT_EQ(hostsim::read_attr(bl(), "max_brightness", &text), 0);
	EXPECT_EQ(text, "255\n");

	EXPECT_TRUE(msgs.empty());
	EXPECT_EQ(hostsim::log_count("panel re-initialised\n"), 1u);
	// Held in reset from probe on; the supply is left alone.
	EXPECT_EQ(reset_level(), 1);
	EXPECT_FALSE(vddlcd.enabled());
	EXPECT_EQ(hostsim::log_count("error"), 0u);
}

TEST_F(Twinlink, ModuleInformation)
{
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(hostsim::module_aliases("twinlink"),
		  (std::vector<std::string>{"of:N*T*Csamsung,ana38401-amsa05rb01",
					    "of:N*T*Csamsung,ana38401-amsa05rb01C*"}));
	EXPECT_EQ(hostsim::module_info("twinlink", "description"),
		  (std::vector<std::string>{
			  "Samsung AMSA05RB01 / Anapass ANA38401 dual-DSI AMOLED panel"}));
	struct Param {
		const char *name;
		const char *value;
	};
	for (Param p : {Param{"min_level", "55"}, Param{"fade", "N"}, Param{"bl_mode", "1"},
			Param{"clock_after_reset", "Y"}, Param{"cold_display_on", "Y"},
			Param{"cold_starts", "0"}, Param{"keep_power", "N"}, Param{"handover", "N"}})
		EXPECT_EQ(hostsim::read_param("twinlink", p.name), std::string(p.value) + "\n")
			<< p.name;
	// Read-only ones are set at load only.
	EXPECT_NE(param("handover", "Y"), 0);
	EXPECT_NE(param("clock_after_reset", "N"), 0);
	EXPECT_NE(param("cold_starts", "5"), 0);
}

// Probe keeps the bootloader's panel only when all four readings agree.
TEST_F(Twinlink, HandOverDecision)
{
	struct Case {
		const char *what;
		bool handover;
		bool supply_on;
		int reset_phys;		// level on the (active-low) reset line
		int rdy_ready_ms;	// TCON ready after this long; -1 never
		int rdy_read_error;
		bool taken;
	};
	for (Case c : {
		     Case{"all agree", true, true, 1, 0, 0, true},
		     Case{"handover off", false, true, 1, 0, 0, false},
		     Case{"supply off", true, false, 1, 0, 0, false},
		     Case{"reset asserted", true, true, 0, 0, 0, false},
		     Case{"TCON not ready", true, true, 1, -1, 0, false},
		     Case{"ready line unreadable", true, true, 1, 0, -EIO, false},
	     }) {
		SCOPED_TRACE(c.what);
		restart({.supply_on = c.supply_on});
		tlmm.set_output(RESET, c.reset_phys);
		tcon->ready_after_ms = c.rdy_ready_ms;
		tlmm.fail_reads(RDY, c.rdy_read_error);
		ASSERT_EQ(load({{"handover", c.handover ? "Y" : "N"}}), 0);
		ASSERT_EQ(hostsim::driver_of(dev()), "twinlink");
		EXPECT_EQ(hostsim::log_count(c.taken ? "panel taken over from the bootloader\n"
						     : "panel re-initialised\n"),
			  1u);
		// Refused, the panel is put into reset at once; taken over, the
		// line is left as it was.
		EXPECT_EQ(tlmm.history(RESET).size(), c.taken || !c.reset_phys ? 0u : 1u);
		EXPECT_EQ(tlmm.level(RESET), c.taken ? 1 : 0);
		EXPECT_EQ(vddlcd.enabled(), c.supply_on);
		tlmm.fail_reads(RDY, 0);
	}
}

TEST_F(Twinlink, MissingResourcesFailProbe)
{
	struct Case {
		BoardOptions board;
		bool deferred;
		const char *log;
	};
	for (Case c : {
		     Case{{.supply_provider = false}, true, "twinlink: no vddlcd\n"},
		     Case{{.reset = false}, false, "error -ENOENT: no reset-gpios\n"},
		     Case{{.tcon_rdy = false}, false, "error -ENOENT: no tcon-rdy-gpios\n"},
		     Case{{.port1 = false}, false, "error -ENODEV: no second DSI link in the graph\n"},
	     }) {
		SCOPED_TRACE(c.log);
		restart(c.board);
		int refs = host1.node().refcount();
		ASSERT_EQ(load(), 0);
		EXPECT_EQ(hostsim::driver_of(dev()), "");
		EXPECT_EQ(hostsim::probe_deferred(dev()), c.deferred);
		if (c.deferred) {
			EXPECT_EQ(hostsim::deferred_reason(dev()), c.log);
		} else {
			EXPECT_EQ(hostsim::log_count(c.log), 1u);
		}
		EXPECT_EQ(hostsim::devres_count(dev()), 0u);
		EXPECT_EQ(hostsim::drm_panels(), 0u);
		EXPECT_TRUE(host1.devices().empty());
		EXPECT_EQ(host1.node().refcount(), refs);
	}
}

// A panel without a supply in the DT runs on the dummy regulator.
TEST_F(Twinlink, NoSupplyPropertyUsesTheDummy)
{
	restart({.supply = false});
	start();
	EXPECT_EQ(hostsim::log_count("supply vddlcd not found, using dummy regulator"), 1u);
}

TEST_F(Twinlink, DefersUntilTheSecondHostRegisters)
{
	int refs = host1.node().refcount();
	ASSERT_EQ(load({}, false), 0);
	EXPECT_TRUE(hostsim::probe_deferred(dev()));
	EXPECT_EQ(hostsim::deferred_reason(dev()), "twinlink: second DSI host not ready\n");
	// The graph lookup's reference is given back at once.
	EXPECT_EQ(host1.node().refcount(), refs);
	EXPECT_EQ(hostsim::drm_panels(), 0u);
	EXPECT_TRUE(link0->attached.empty());

	host1.add();
	EXPECT_EQ(hostsim::driver_of(dev()), "twinlink");
	EXPECT_EQ(host1.devices().size(), 1u);
	EXPECT_EQ(host1.node().refcount(), refs + 1);
	EXPECT_EQ(link1->attached.size(), 1u);
}

// A failed registration of the second device leaves the node reference
// with the driver, which puts it once.
TEST_F(Twinlink, SecondDeviceRegistrationFailure)
{
	// A device of the host's own already has the name the second one needs.
	host1.node().child("bridge@0").compatible("vendor,dsi-bridge").reg(0);
	int refs = host1.node().refcount();
	ASSERT_EQ(load(), 0);
	EXPECT_EQ(hostsim::driver_of(dev()), "");
	EXPECT_EQ(hostsim::log_count("error -EEXIST: cannot add DSI1 device\n"), 1u);
	EXPECT_EQ(host1.node().refcount(), refs);
	EXPECT_EQ(host1.devices().size(), 1u);	// the host's own
}

TEST_F(Twinlink, FailedAttachRemovesThePanel)
{
	for (int link : {0, 1}) {
		SCOPED_TRACE(link);
		restart();
		int refs = host1.node().refcount();
		(link ? link1 : link0)->fail_attach = -EBUSY;
		ASSERT_EQ(load(), 0);
		EXPECT_EQ(hostsim::driver_of(dev()), "");
		EXPECT_EQ(hostsim::log_count("error -EBUSY: cannot attach to DSI" +
					     std::to_string(link) + "\n"),
			  1u);
		EXPECT_EQ(hostsim::drm_panels(), 0u);
		EXPECT_EQ(bl(), nullptr);
		// A link already attached is detached again.
		EXPECT_TRUE(link0->attached.empty());
		EXPECT_TRUE(host1.devices().empty());
		EXPECT_EQ(host1.node().refcount(), refs);
	}
}

// Every allocation of the probe fails in turn: each failure unwinds
// completely, with the node reference given back exactly once.
TEST_F(Twinlink, AllocationFailureSweep)
{
	int refs = 0;
	hostsim::sweep_allocations(
		[&] {
			restart();
			refs = host1.node().refcount();
			// The hosts first: their own binding allocates too.
			ASSERT_EQ(host1.add(), 0);
			ASSERT_EQ(host0.add(), 0);
		},
		[&] { ASSERT_EQ(hostsim::load_module("twinlink"), 0); },
		[&] {
			// Some failures are survived (the device tree's link to
			// the second host is only for sync_state()).
			if (hostsim::driver_of(dev()) == "twinlink")
				return;
			EXPECT_EQ(hostsim::devres_count(dev()), 0u);
			EXPECT_EQ(hostsim::drm_panels(), 0u);
			EXPECT_EQ(host1.node().refcount(), refs);
			EXPECT_TRUE(link0->attached.empty());
			EXPECT_TRUE(link1->attached.empty());
		});
	EXPECT_EQ(hostsim::driver_of(dev()), "twinlink");
}

TEST_F(Twinlink, OneFixedMode)
{
	start();
	std::vector<hostsim::Mode> modes;
	int w = 0, h = 0;
	EXPECT_EQ(pipe->modes(&modes, &w, &h), 1);
	ASSERT_EQ(modes.size(), 1u);
	const hostsim::Mode &m = modes[0];
	EXPECT_EQ(m.name, "2560x1600");
	EXPECT_EQ(m.clock, 313762);
	EXPECT_EQ((std::vector<int>{m.hdisplay, m.hsync_start, m.hsync_end, m.htotal}),
		  (std::vector<int>{2560, 2984, 3016, 3232}));
	EXPECT_EQ((std::vector<int>{m.vdisplay, m.vsync_start, m.vsync_end, m.vtotal}),
		  (std::vector<int>{1600, 1610, 1612, 1618}));
	EXPECT_EQ(m.flags, 0u);
	EXPECT_EQ(m.vrefresh, 60);
	EXPECT_EQ(m.type, (unsigned int)(DRM_MODE_TYPE_DRIVER | DRM_MODE_TYPE_PREFERRED));
	EXPECT_EQ(w, 227);
	EXPECT_EQ(h, 142);
}

// ---- transport and init table -----------------------------------------------

TEST_F(Twinlink, InitTableGoesOutOnLinkZeroInOrder)
{
	start();
	power_on();
	std::vector<Packet> got = sent();
	ASSERT_GE(got.size(), 16u);
	EXPECT_EQ(std::vector<Packet>(got.begin(), got.begin() + 16), init_table());
	for (const Msg &m : msgs) {
		EXPECT_EQ(m.link, 0);
		// High-speed mode: the links ask for no LPM.
		EXPECT_EQ(m.flags, 0u);
	}
	EXPECT_EQ(hostsim::log_count("error"), 0u);
}

// Commands carry the LPM flag only when the link's mode asks for it.
TEST_F(Twinlink, LowPowerFlagFollowsTheLinkMode)
{
	start();
	power_on();
	to_mipi_dsi_device(dev())->mode_flags = MIPI_DSI_MODE_LPM;
	size_t from = msgs.size();
	ASSERT_EQ(brightness(10), 0);
	ASSERT_EQ(sent(from).size(), 6u);
	for (size_t i = from; i < msgs.size(); i++)
		EXPECT_EQ(msgs[i].flags, MIPI_DSI_MSG_USE_LPM);
}

// The first failing command of the init table ends it: the rest is not
// sent, one line names it, and enable fails without queueing display-on.
TEST_F(Twinlink, InitTableStopsAtTheFirstFailure)
{
	for (unsigned int k : {1u, 5u, 16u}) {
		SCOPED_TRACE(k);
		restart();
		start();
		link0->fail_nth(k, -ETIMEDOUT);
		pipe->enable();
		std::vector<Packet> table = init_table();
		EXPECT_EQ(sent(), std::vector<Packet>(table.begin(), table.begin() + k - 1));
		EXPECT_EQ(msgs.size(), k);
		char line[64];
		snprintf(line, sizeof(line), "write %02x failed: -110\n", table[k - 1].tx[0]);
		EXPECT_EQ(hostsim::log_count("failed: "), 1u + 1u);	// and the caller's
		EXPECT_EQ(hostsim::log_count(line), 1u);
		EXPECT_EQ(hostsim::log_count("init failed: -110\n"), 1u);
		EXPECT_FALSE(pipe->panel()->enabled);
		EXPECT_TRUE(vddlcd.enabled());
		hostsim::advance_ms(2000);
		EXPECT_EQ(msgs.size(), k);
		EXPECT_EQ(hostsim::pending_work(), 0u);
		pipe->disable();
		EXPECT_FALSE(vddlcd.enabled());
	}
}

// ---- power sequencing ----------------------------------------------------------

// From reset with the host started after the reset: prepare sends nothing,
// enable sends the table and the level, display-on follows 320 ms after
// the TCON became ready, and power mode is read back.
TEST_F(Twinlink, ColdStartFromReset)
{
	start();
	uint64_t t0 = hostsim::now_ns();
	pipe->enable();
	// Supply, 10 ms, reset held 70 ms, then the TCON's 20 ms.
	auto supply = vddlcd.history();
	ASSERT_EQ(supply.size(), 1u);
	EXPECT_EQ(supply[0], std::make_pair(t0, true));
	// Held in reset since probe, released after 10 + 70 ms.
	auto reset = tlmm.history(RESET);
	ASSERT_EQ(reset.size(), 2u);
	EXPECT_EQ(reset[0], std::make_pair((uint64_t)0, 0));
	EXPECT_EQ(reset[1].second, 1);
	EXPECT_TRUE(waited(reset[1].first - t0, 80));
	EXPECT_EQ(hostsim::log_count("reset done, TCON ready=1\n"), 1u);
	// Nothing was tried before the host ran.
	for (const Msg &m : msgs)
		EXPECT_TRUE(m.ok());

	std::vector<Packet> got = sent();
	ASSERT_EQ(got.size(), 16u + 6u + 6u);	// table, level, backlight switched on
	EXPECT_EQ(std::vector<Packet>(got.begin(), got.begin() + 16), init_table());
	EXPECT_EQ(hostsim::log_count("init sent 0 ms after reset\n"), 1u);
	EXPECT_EQ(count_of(MIPI_DCS_SET_DISPLAY_ON), 0u);

	// The poll ends on the first read 20 ms after the release.
	uint64_t ready = released_at() + 20 * MS;
	hostsim::advance_ms(1000);
	auto on = times_of(MIPI_DCS_SET_DISPLAY_ON);
	ASSERT_EQ(on.size(), 1u);
	EXPECT_TRUE(waited(on[0] - ready, 320, 16));
	EXPECT_EQ(count_of(MIPI_DCS_GET_POWER_MODE), 1u);
	EXPECT_EQ(sent().back(), (Packet{READ, {MIPI_DCS_GET_POWER_MODE}}));
	EXPECT_EQ(hostsim::log_count("try 1)\n"), 1u);
	EXPECT_EQ(cold_starts(), 1u);
	EXPECT_FALSE(count_of(MIPI_DCS_EXIT_SLEEP_MODE));
	EXPECT_TRUE(pipe->panel()->enabled);
}

// The host runs before prepare: prepare sends the table and the level,
// enable only schedules display-on.
TEST_F(Twinlink, HostStartedBeforeReset)
{
	start({{"clock_after_reset", "N"}});
	EXPECT_TRUE(pipe->panel()->prepare_prev_first);
	link0->pre_enable();	// as the pipeline does before the panel's prepare
	drm_panel_prepare(pipe->panel());
	std::vector<Packet> got = sent();
	ASSERT_EQ(got.size(), 16u + 6u);
	EXPECT_EQ(std::vector<Packet>(got.begin(), got.begin() + 16), init_table());
	size_t from = msgs.size();
	drm_panel_enable(pipe->panel());
	// Only the backlight's level, then display-on from the work.
	EXPECT_EQ(sent(from).size(), 6u);
	hostsim::advance_ms(1000);
	EXPECT_EQ(count_of(MIPI_DCS_SET_DISPLAY_ON), 1u);
	EXPECT_EQ(hostsim::log_count("init sent"), 0u);
	pipe->disable();
}

// Enable waits until 220 ms after the reset before the work's 100 ms.
TEST_F(Twinlink, EnableKeepsTheGapAfterReset)
{
	struct Case {
		uint64_t gap_ms;	// between prepare and enable
		uint64_t wait_ms;	// enable's own wait
	};
	for (Case c : {Case{0, 220}, Case{100, 120}, Case{219, 1}, Case{220, 0}, Case{300, 0}}) {
		SCOPED_TRACE(c.gap_ms);
		restart();
		start();
		link0->accept_before_start = true;
		drm_panel_prepare(pipe->panel());
		hostsim::advance_ms(c.gap_ms);
		uint64_t t = hostsim::now_ns();
		drm_panel_enable(pipe->panel());
		EXPECT_TRUE(waited(hostsim::now_ns() - t, c.wait_ms, c.wait_ms ? 8 : 0));
		pipe->disable();
	}
}

TEST_F(Twinlink, DisplayOnRetries)
{
	struct Case {
		const char *what;
		int takes_on_try;	// 0: never
		bool fail_display_on;	// the command itself fails
		size_t commands;
		size_t reads;
		const char *log;
	};
	for (Case c : {
		     Case{"second try", 2, false, 2, 2, "try 2)\n"},
		     Case{"never", 0, false, 5, 5, "display on did not take: power mode 98, 0\n"},
		     Case{"command fails", 0, true, 0, 0,
			  "display on did not take: power mode 00, -5\n"},
	     }) {
		SCOPED_TRACE(c.what);
		restart();
		start();
		tcon->display_takes = false;
		int tries = 0;
		link0->fault = [&](const Msg &m) -> long {
			if (m.type == SHORT && m.tx[0] == MIPI_DCS_SET_DISPLAY_ON) {
				tcon->display_takes = ++tries == c.takes_on_try;
				return c.fail_display_on ? -EIO : 0;
			}
			return 0;
		};
		power_on(2000);
		auto on = times_of(MIPI_DCS_SET_DISPLAY_ON);
		EXPECT_EQ(on.size(), c.commands);
		EXPECT_EQ(tries, c.takes_on_try ? c.takes_on_try : 5);
		EXPECT_EQ(count_of(MIPI_DCS_GET_POWER_MODE), c.reads);
		for (size_t i = 1; i < on.size(); i++)	// 40 ms read-back, 100 ms retry
			EXPECT_TRUE(waited(on[i] - on[i - 1], c.fail_display_on ? 100 : 140, 12));
		EXPECT_EQ(hostsim::log_count(c.log), 1u);
		EXPECT_EQ(cold_starts(), 1u);
		pipe->disable();
	}
}

// Cold start deferred: the first run only logs, display-on goes out about
// 1.6 s after enable returned, and both runs count.
TEST_F(Twinlink, ColdDisplayOnLeftToASecondWake)
{
	start({{"cold_display_on", "N"}});
	pipe->enable();
	uint64_t t = hostsim::now_ns();
	hostsim::advance_ms(200);
	EXPECT_EQ(hostsim::log_count("cold start: display on left to a second wake\n"), 1u);
	EXPECT_EQ(cold_starts(), 1u);
	hostsim::advance_ms(2000);
	auto on = times_of(MIPI_DCS_SET_DISPLAY_ON);
	ASSERT_EQ(on.size(), 1u);
	EXPECT_TRUE(waited(on[0] - t, 1600, 48));
	EXPECT_EQ(cold_starts(), 2u);

	// Disabled during the deferral: nothing goes out.
	pipe->disable();
	pipe->enable();
	hostsim::advance_ms(500);
	size_t from = msgs.size();
	pipe->disable();
	hostsim::advance_ms(3000);
	EXPECT_EQ(count_of(MIPI_DCS_SET_DISPLAY_ON, from), 0u);
	EXPECT_EQ(cold_starts(), 3u);
}

TEST_F(Twinlink, KeepPowerBlanksWithDisplayOffOnly)
{
	start({{"keep_power", "Y"}});
	power_on();
	size_t from = msgs.size();
	uint64_t t = hostsim::now_ns();
	pipe->disable();
	// Blanking level from the backlight, then display off and its 100 ms.
	std::vector<Packet> got = sent(from);
	ASSERT_EQ(got.size(), 6u + 1u);
	EXPECT_EQ(got.back(), (Packet{SHORT, {MIPI_DCS_SET_DISPLAY_OFF}}));
	EXPECT_TRUE(waited(hostsim::now_ns() - t, 100));
	EXPECT_TRUE(vddlcd.enabled());
	EXPECT_EQ(reset_level(), 0);

	from = msgs.size();
	size_t resets = tlmm.history(RESET).size();
	pipe->enable();
	hostsim::advance_ms(1000);
	got = sent(from);
	ASSERT_EQ(got.size(), 1u + 6u);
	EXPECT_EQ(got[0], (Packet{SHORT, {MIPI_DCS_SET_DISPLAY_ON}}));
	EXPECT_EQ(tlmm.history(RESET).size(), resets);
	EXPECT_EQ(vddlcd.history().size(), 1u);
	pipe->disable();
}

// Prepared but never enabled, the init is still pending: unprepare powers
// the panel off whatever keep_power says.
TEST_F(Twinlink, KeepPowerWithInitPendingPowersOff)
{
	start({{"keep_power", "Y"}});
	drm_panel_prepare(pipe->panel());
	EXPECT_TRUE(vddlcd.enabled());
	uint64_t t = hostsim::now_ns();
	drm_panel_unprepare(pipe->panel());
	EXPECT_FALSE(vddlcd.enabled());
	EXPECT_EQ(reset_level(), 1);
	EXPECT_EQ(vddlcd.history().back().first - t, 5 * MS);
	EXPECT_TRUE(msgs.empty());
}

TEST_F(Twinlink, PowerOffSequence)
{
	start();
	power_on();
	size_t from = msgs.size();
	uint64_t t = hostsim::now_ns();
	pipe->disable();
	EXPECT_EQ(sent(from).back(), (Packet{SHORT, {MIPI_DCS_SET_DISPLAY_OFF}}));
	EXPECT_EQ(count_of(MIPI_DCS_ENTER_SLEEP_MODE), 0u);
	// 100 ms after display off, reset; 5 ms later the supply.
	auto reset = tlmm.history(RESET);
	EXPECT_EQ(reset.back().second, 0);
	EXPECT_TRUE(waited(reset.back().first - t, 100));
	EXPECT_EQ(vddlcd.history().back(), std::make_pair(reset.back().first + 5 * MS, false));
	EXPECT_FALSE(pipe->panel()->enabled);
	EXPECT_FALSE(pipe->panel()->prepared);
}

// The bootloader's panel: the first prepare only switches the supply on,
// enable wakes it; the next power-up from off resets it.
TEST_F(Twinlink, HandOverThenReset)
{
	restart({.supply_on = true});
	tlmm.set_output(RESET, 1);	// the bootloader's panel runs
	tcon->ready_after_ms = 0;
	start({{"handover", "Y"}});
	pipe->enable();
	EXPECT_TRUE(tlmm.history(RESET).empty());
	EXPECT_EQ(vddlcd.use_count(), 1);
	std::vector<Packet> got = sent();
	ASSERT_EQ(got.size(), 2u + 6u);
	EXPECT_EQ(got[0], (Packet{SHORT, {MIPI_DCS_EXIT_SLEEP_MODE}}));
	EXPECT_EQ(got[1], (Packet{SHORT, {MIPI_DCS_SET_DISPLAY_ON}}));
	EXPECT_TRUE(waited(msgs[1].t_ns - msgs[0].t_ns, 220));
	EXPECT_EQ(hostsim::log_count("taken over: sleep out, display on: 0\n"), 1u);
	hostsim::advance_ms(1000);
	EXPECT_EQ(count_of(MIPI_DCS_SET_DISPLAY_ON), 1u);	// no work queued
	EXPECT_EQ(cold_starts(), 0u);

	pipe->disable();
	EXPECT_EQ(reset_level(), 1);
	size_t from = msgs.size();
	power_on();
	EXPECT_EQ(hostsim::log_count("reset done"), 1u);
	EXPECT_EQ(count_of(MIPI_DCS_EXIT_SLEEP_MODE, from), 0u);
	EXPECT_EQ(sent(from).size(), 16u + 6u + 6u + 3u);
	pipe->disable();
}

TEST_F(Twinlink, SupplyFailureFailsPrepare)
{
	start();
	vddlcd.fail_enable(-EIO);
	pipe->enable();
	EXPECT_FALSE(pipe->panel()->prepared);
	EXPECT_EQ(tlmm.history(RESET).size(), 1u);	// probe's only
	EXPECT_TRUE(msgs.empty());
	EXPECT_FALSE(vddlcd.enabled());
}

TEST_F(Twinlink, TconNeverReadyGoesOn)
{
	start();
	tcon->ready_after_ms = -1;
	drm_panel_prepare(pipe->panel());
	EXPECT_EQ(hostsim::log_count("TCON not ready after 100 ms, going on\n"), 1u);
	EXPECT_EQ(hostsim::log_count("reset done, TCON ready=0\n"), 1u);
	// The poll gives up on the first read after its 100 ms.
	EXPECT_TRUE(waited(hostsim::now_ns() - released_at(), 100, 1));
	pipe->enable();
	hostsim::advance_ms(1000);
	EXPECT_EQ(count_of(MIPI_DCS_SET_DISPLAY_ON), 1u);
	pipe->disable();
}

// ---- brightness -----------------------------------------------------------------

// With the panel on: learns which commands each panel level sends (as
// min_level with brightness 0), so that later sends can be read back as
// levels.
class Brightness : public Twinlink {
protected:
	void SetUp() override
	{
		Twinlink::SetUp();
		start();
		power_on();
	}

	void learn()
	{
		for (int level = 0; level < 256; level++) {
			ASSERT_EQ(param("min_level", std::to_string(level)), 0);
			size_t from = msgs.size();
			ASSERT_EQ(brightness(0), 0);
			std::vector<Packet> got = sent(from);
			ASSERT_EQ(got.size(), 6u);
			commands[level] = got;
			levels[{got[0].tx, got[3].tx}] = level;
		}
		ASSERT_EQ(levels.size(), 256u) << "two levels send the same commands";
		ASSERT_EQ(param("min_level", "55"), 0);
	}

	// The levels sent from `from` on, one per six commands.
	std::vector<int> levels_sent(size_t from)
	{
		std::vector<Packet> got = sent(from);
		EXPECT_EQ(got.size() % 6, 0u);
		std::vector<int> out;
		for (size_t i = 0; i + 6 <= got.size(); i += 6) {
			auto it = levels.find({got[i].tx, got[i + 3].tx});
			out.push_back(it == levels.end() ? -1 : it->second);
		}
		return out;
	}

	// Sets the level in force directly, as min_level with brightness 0.
	void at_level(int level)
	{
		ASSERT_EQ(param("fade", "N"), 0);
		ASSERT_EQ(param("min_level", std::to_string(level)), 0);
		ASSERT_EQ(brightness(0), 0);
	}

	std::map<std::pair<Bytes, Bytes>, int> levels;
	std::map<int, std::vector<Packet>> commands;
};

// The rows the panel's calibration fixes, and the layout of all others.
TEST_F(Brightness, CalibrationTables)
{
	learn();
	Bytes flat = flat_gamma();
	Bytes row0{0xcd, 0xd8, 0xd0, 0x9b, 0x91, 0xb9, 0xcc, 0x01, 0xc9, 0x00, 0x00,
		   0xd7, 0xdc, 0xdb, 0xb7, 0xa6, 0xc0, 0xd0, 0x09, 0xc9, 0x00, 0x00,
		   0xcc, 0xd6, 0xd3, 0xae, 0x9d, 0xbe, 0xce, 0x07, 0xc9, 0x00, 0x00};
	Bytes row63{0x7f, 0x7f, 0x7f, 0x84, 0x7f, 0x85, 0x83, 0xe8, 0x7f, 0x00, 0x00,
		    0x7f, 0x7f, 0x7f, 0x84, 0x7f, 0x85, 0x83, 0xe8, 0x7f, 0x00, 0x00,
		    0x80, 0x7f, 0x7f, 0x84, 0x7f, 0x85, 0x83, 0xe8, 0x7f, 0x00, 0x00};
	EXPECT_EQ(commands[255], level_cmds({0x00, 0x00, 0x0e}, flat));
	EXPECT_EQ(commands[0], level_cmds({0x01, 0x00, 0x8d}, row0));
	EXPECT_EQ(commands[240][3].tx, (Bytes{0x83}) + row63);

	struct Aid {
		int level;
		Bytes row;
	};
	for (Aid a : {Aid{38, {0x01, 0x00, 0x02}}, Aid{39, {0x00, 0x00, 0xfc}},
		      Aid{57, {0x00, 0x00, 0xa3}}, Aid{58, {0x00, 0x00, 0xa5}},
		      Aid{60, {0x00, 0x00, 0x9c}}, Aid{125, {0x00, 0x00, 0x9c}},
		      Aid{126, {0x00, 0x00, 0x9b}}, Aid{192, {0x00, 0x00, 0x0e}},
		      Aid{193, {0x00, 0x00, 0x23}}, Aid{246, {0x00, 0x00, 0x28}}})
		EXPECT_EQ(commands[a.level][0].tx, (Bytes{0x90}) + a.row) << a.level;

	// Gamma rows: first levels of rows against the last of the row before.
	struct Step {
		int a, b;
		bool same_row;
	};
	for (Step s : {Step{22, 23, true}, Step{23, 24, false}, Step{46, 48, true},
		       Step{48, 49, false}, Step{73, 76, true}, Step{76, 77, false},
		       Step{236, 245, true}, Step{245, 246, false}, Step{246, 255, true}})
		EXPECT_EQ(commands[s.a][3] == commands[s.b][3], s.same_row) << s.a << " " << s.b;

	int last = 0;
	for (int level = 0; level < 256; level++) {
		SCOPED_TRACE(level);
		const Bytes &aid = commands[level][0].tx;
		ASSERT_EQ(aid.size(), 4u);
		EXPECT_LE(aid[1], 1);
		EXPECT_EQ(aid[2], 0);
		int value = aid[1] * 256 + aid[3];
		EXPECT_GE(value, 14);
		EXPECT_LE(value, 397);
		if (level > 0 && level <= 57) {
			EXPECT_GE(last - value, 1);
			EXPECT_LE(last - value, 7);
		}
		last = value;
		const Bytes &g = commands[level][3].tx;
		ASSERT_EQ(g.size(), 34u);
		if (level < 236)
			for (int grp = 0; grp < 3; grp++) {
				EXPECT_EQ(g[1 + grp * 11 + 9], 0);
				EXPECT_EQ(g[1 + grp * 11 + 10], 0);
				EXPECT_EQ(g[1 + grp * 11 + 8], g[9]);
			}
	}
}

TEST_F(Brightness, LevelMapping)
{
	learn();
	struct Case {
		int min_level;
		int brightness;
		const char *blank;	// sysfs bl_power, or nothing
		int level;
	};
	for (Case c : {
		     Case{55, 0, nullptr, 55},	  Case{55, 1, nullptr, 55},
		     Case{55, 2, nullptr, 56},	  Case{55, 128, nullptr, 155},
		     Case{55, 160, nullptr, 180}, Case{55, 254, nullptr, 254},
		     Case{55, 255, nullptr, 255}, Case{-5, 0, nullptr, 0},
		     Case{-5, 255, nullptr, 255}, Case{300, 0, nullptr, 255},
		     Case{300, 128, nullptr, 255}, Case{0, 100, nullptr, 100},
		     Case{55, 200, "4", 55},	  Case{0, 200, "4", 0},
	     }) {
		SCOPED_TRACE(std::to_string(c.min_level) + " " + std::to_string(c.brightness));
		ASSERT_EQ(param("min_level", std::to_string(c.min_level)), 0);
		size_t from = msgs.size();
		if (c.blank) {
			ASSERT_EQ(brightness(c.brightness), 0);
			from = msgs.size();
			ASSERT_EQ(attr("bl_power", c.blank), 0);
			ASSERT_EQ(attr("bl_power", "0"), 0);
			EXPECT_EQ(levels_sent(from).at(0), c.level);
		} else {
			ASSERT_EQ(brightness(c.brightness), 0);
			EXPECT_EQ(levels_sent(from), std::vector<int>{c.level});
		}
	}
}

TEST_F(Brightness, CommandModes)
{
	struct Case {
		const char *mode;
		size_t commands;
	};
	for (Case c : {Case{"0", 0}, Case{"1", 6}, Case{"2", 1}, Case{"7", 6}}) {
		SCOPED_TRACE(c.mode);
		ASSERT_EQ(param("bl_mode", c.mode), 0);
		ASSERT_EQ(param("min_level", "255"), 0);
		size_t from = msgs.size();
		EXPECT_EQ(brightness(0), 0);
		std::vector<Packet> got = sent(from);
		ASSERT_EQ(got.size(), c.commands);
		if (c.commands) {
			EXPECT_EQ(got[0], (Packet{LONG, {0x90, 0x00, 0x00, 0x0e}}));
		}
	}
}

// While disabled an update only records its level.
TEST_F(Twinlink, UpdateWhileDisabledSendsNothing)
{
	start();
	EXPECT_EQ(brightness(10), 0);
	power_on();
	pipe->disable();
	size_t from = msgs.size();
	EXPECT_EQ(brightness(20), 0);
	EXPECT_TRUE(sent(from).empty());
	EXPECT_EQ(hostsim::pending_work(), 0u);
}

// A failed direct send is the update's error; the level in force stays,
// so the next faded update starts from it.
TEST_F(Brightness, FailedDirectSendKeepsTheLevel)
{
	learn();
	at_level(100);
	ASSERT_EQ(param("min_level", "200"), 0);
	link0->fail_nth(2, -EIO);
	size_t from = msgs.size();
	EXPECT_EQ(brightness(0), -EIO);
	EXPECT_EQ(sent(from).size(), 1u);
	EXPECT_EQ(hostsim::log_count("write b0 failed: -5\n"), 1u);
	ASSERT_EQ(param("fade", "Y"), 0);
	ASSERT_EQ(param("min_level", "110"), 0);
	from = msgs.size();
	EXPECT_EQ(brightness(0), 0);
	hostsim::advance_ms(1000);
	EXPECT_EQ(levels_sent(from), (std::vector<int>{101, 102, 103, 104, 105, 106, 107, 108,
						      109, 110}));
}

TEST_F(Brightness, FadeSequences)
{
	learn();
	struct Case {
		int from, to;
		std::vector<int> steps;	// empty: only the count is checked
		size_t count;
	};
	for (const Case &c : std::vector<Case>{
		     {100, 120,
		      {102, 104, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118,
		       119, 120},
		      17},
		     {120, 100,
		      {118, 116, 114, 113, 112, 111, 110, 109, 108, 107, 106, 105, 104, 103, 102,
		       101, 100},
		      17},
		     {55, 56, {56}, 1},
		     {55, 255, {}, 36},
		     {255, 55,
		      {230, 209, 190, 174, 160, 147, 136, 126, 118, 111, 104, 98, 93, 89, 85, 82,
		       79, 76, 74, 72, 70, 69, 68, 67, 66, 65, 64, 63, 62, 61, 60, 59, 58, 57, 56,
		       55},
		      36},
	     }) {
		SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
		at_level(c.from);
		ASSERT_EQ(param("fade", "Y"), 0);
		ASSERT_EQ(param("min_level", std::to_string(c.to)), 0);
		size_t from = msgs.size();
		uint64_t t = hostsim::now_ns();
		ASSERT_EQ(brightness(0), 0);
		// The first step runs at once; the next waits on the per-CPU
		// system queue, where every step goes.
		EXPECT_EQ(hostsim::pending_work_on(system_percpu_wq), c.count > 1 ? 1u : 0u);
		EXPECT_EQ(hostsim::pending_work_on(system_wq), 0u);
		hostsim::advance_ms(1000);
		std::vector<int> got = levels_sent(from);
		EXPECT_EQ(got.size(), c.count);
		if (!c.steps.empty()) {
			EXPECT_EQ(got, c.steps);
		}
		EXPECT_EQ(got.back(), c.to);
		auto aids = times_of(0x90, from);
		ASSERT_EQ(aids.size(), c.count);
		EXPECT_EQ(aids[0], t);
		// 16 ms apart, counted in ticks: up to a tick later.
		for (size_t i = 1; i < aids.size(); i++)
			EXPECT_TRUE(waited(aids[i] - aids[i - 1], i == 1 ? 12 : 16, i == 1 ? 8 : 4));
	}
}

// A new target during a fade turns the next step toward it.
TEST_F(Brightness, FadeFollowsANewTarget)
{
	learn();
	at_level(55);
	ASSERT_EQ(param("fade", "Y"), 0);
	ASSERT_EQ(param("min_level", "255"), 0);
	size_t from = msgs.size();
	ASSERT_EQ(brightness(0), 0);
	hostsim::advance_ms(20);	// two steps: 80, 101
	EXPECT_EQ(hostsim::pending_work_on(system_percpu_wq), 1u);
	EXPECT_EQ(hostsim::pending_work_on(system_wq), 0u);
	ASSERT_EQ(param("min_level", "90"), 0);
	ASSERT_EQ(brightness(0), 0);
	hostsim::advance_ms(1000);
	EXPECT_EQ(levels_sent(from), (std::vector<int>{80, 101, 100, 99, 98, 97, 96, 95, 94, 93,
						      92, 91, 90}));
}

// A failed step ends the fade where it was; the next update fades on.
TEST_F(Brightness, FadeStopsAtAFailedStep)
{
	learn();
	at_level(100);
	ASSERT_EQ(param("fade", "Y"), 0);
	ASSERT_EQ(param("min_level", "120"), 0);
	link0->fail_nth(6 * 3 + 1, -EIO);	// the fourth step's first command
	size_t from = msgs.size();
	ASSERT_EQ(brightness(0), 0);
	hostsim::advance_ms(1000);
	EXPECT_EQ(levels_sent(from), (std::vector<int>{102, 104, 106}));
	EXPECT_EQ(hostsim::log_count("write 90 failed: -5\n"), 1u);
	EXPECT_EQ(hostsim::pending_work(), 0u);
	from = msgs.size();
	ASSERT_EQ(brightness(0), 0);
	hostsim::advance_ms(1000);
	EXPECT_EQ(levels_sent(from).front(), 107);
	EXPECT_EQ(levels_sent(from).back(), 120);
}

// After a power-up the first level goes out directly, never faded.
TEST_F(Brightness, FirstLevelAfterPowerUpIsDirect)
{
	learn();
	ASSERT_EQ(param("fade", "Y"), 0);
	pipe->disable();
	size_t from = msgs.size();
	pipe->enable();
	std::vector<int> got = levels_sent(from + 16);
	// The level after the table and the backlight's, both 55 + 0.
	EXPECT_EQ(got, (std::vector<int>{55, 55}));
	EXPECT_EQ(hostsim::pending_work_on(system_percpu_wq), 1u);	// display-on only
	hostsim::advance_ms(1000);
}

// ---- faults mended --------------------------------------------------------------

// A failed display-off is logged and disable succeeds, so the core does
// not keep the panel marked enabled and skip the next enable.
TEST_F(Twinlink, FailedDisplayOffStillDisables)
{
	start();
	power_on();
	link0->fault = [](const Msg &m) -> long {
		return m.tx[0] == MIPI_DCS_SET_DISPLAY_OFF ? -EIO : 0;
	};
	uint64_t t = hostsim::now_ns();
	pipe->disable();
	EXPECT_EQ(hostsim::log_count("sending DCS SET_DISPLAY_OFF failed: -5\n"), 1u);
	EXPECT_FALSE(pipe->panel()->enabled);
	// No 100 ms wait after the failure, only the 5 ms before the supply.
	EXPECT_EQ(hostsim::now_ns() - t, 5 * MS);
	link0->fault = nullptr;
	size_t from = msgs.size();
	power_on();
	EXPECT_EQ(hostsim::log_count("Skipping"), 0u);
	EXPECT_EQ(count_of(MIPI_DCS_SET_DISPLAY_ON, from), 1u);
	pipe->disable();
}

// The core enables even after a failed prepare: enable refuses to drive
// the unpowered panel and stays disabled.
TEST_F(Twinlink, EnableAfterFailedPrepareSendsNothing)
{
	start({{"clock_after_reset", "N"}});
	link0->fail_nth(3, -EIO);
	pipe->enable();
	EXPECT_EQ(hostsim::log_count("write b0 failed: -5\n"), 1u);
	EXPECT_FALSE(pipe->panel()->prepared);
	EXPECT_FALSE(pipe->panel()->enabled);
	EXPECT_FALSE(vddlcd.enabled());
	EXPECT_EQ(reset_level(), 1);
	// The supply went off at once after the reset.
	auto reset = tlmm.history(RESET);
	EXPECT_EQ(vddlcd.history().back(), std::make_pair(reset.back().first, false));
	EXPECT_EQ(msgs.size(), 3u);

	EXPECT_EQ(brightness(30), 0);
	hostsim::advance_ms(1000);
	EXPECT_EQ(msgs.size(), 3u);
	EXPECT_EQ(hostsim::pending_work(), 0u);
	pipe->disable();
	EXPECT_EQ(hostsim::log_count("Skipping disable of already disabled panel\n"), 1u);
	EXPECT_EQ(hostsim::log_count("Skipping unprepare of already unprepared panel\n"), 1u);
}

// With keep_power, an enable that failed half-way does not leave the
// panel powered: the next unprepare powers it down and the next power-up
// starts from reset.
TEST_F(Twinlink, KeepPowerAfterAFailedEnablePowersDown)
{
	struct Case {
		const char *what;
		bool handover;
		uint8_t failing;	// first byte of the command that fails
	};
	for (Case c : {Case{"init", false, 0xb0}, Case{"sleep out", true, MIPI_DCS_EXIT_SLEEP_MODE}}) {
		SCOPED_TRACE(c.what);
		restart({.supply_on = c.handover});
		tlmm.set_output(RESET, 1);
		tcon->ready_after_ms = 0;
		start({{"keep_power", "Y"}, {"handover", c.handover ? "Y" : "N"}});
		uint8_t failing = c.failing;
		link0->fault = [failing, done = false](const Msg &m) mutable -> long {
			if (done || m.tx[0] != failing)
				return 0;
			done = true;
			return -EIO;
		};
		pipe->enable();
		EXPECT_FALSE(pipe->panel()->enabled);
		pipe->disable();
		EXPECT_FALSE(vddlcd.enabled());
		EXPECT_EQ(reset_level(), 1);

		size_t from = msgs.size();
		size_t resets = hostsim::log_count("reset done");
		power_on();
		EXPECT_EQ(hostsim::log_count("reset done"), resets + 1);
		EXPECT_EQ(sent(from).size(), 16u + 6u + 6u + 3u);
		pipe->disable();
		EXPECT_TRUE(vddlcd.enabled());	// kept this time
		pipe->enable();
		pipe->disable();
		// Off for good at unbind.
		hostsim::unbind(dev());
		EXPECT_FALSE(vddlcd.enabled());
	}
}

// Whatever makes enable fail, the core keeps the panel marked disabled and
// skips its disable: from then on brightness updates must find it idle, also
// once it is powered down.
TEST_F(Twinlink, FailedEnableLeavesUpdatesIdle)
{
	struct Case {
		const char *what;
		bool handover;
		bool keep_power;
		uint8_t failing;	// first byte of the command that fails
	};
	for (Case c : {Case{"init", false, false, 0xb0},
		       Case{"sleep out after a hand-over", true, false, MIPI_DCS_EXIT_SLEEP_MODE},
		       Case{"display on after a hand-over", true, false, MIPI_DCS_SET_DISPLAY_ON},
		       Case{"display on after a kept blank", false, true, MIPI_DCS_SET_DISPLAY_ON}}) {
		SCOPED_TRACE(c.what);
		restart({.supply_on = c.handover});
		tlmm.set_output(RESET, 1);
		tcon->ready_after_ms = 0;
		start({{"keep_power", c.keep_power ? "Y" : "N"}, {"handover", c.handover ? "Y" : "N"}});
		if (c.keep_power) {
			power_on();
			pipe->disable();
		}
		uint8_t failing = c.failing;
		link0->fault = [failing](const Msg &m) -> long {
			return m.type != MAX_RETURN && m.tx[0] == failing ? -EIO : 0;
		};
		pipe->enable();
		link0->fault = nullptr;
		EXPECT_FALSE(pipe->panel()->enabled);
		pipe->disable();
		EXPECT_EQ(hostsim::log_count("Skipping disable of already disabled panel\n"), 1u);

		size_t from = msgs.size();
		EXPECT_EQ(brightness(100), 0);
		hostsim::advance_ms(1000);
		EXPECT_EQ(msgs.size(), from);
		EXPECT_EQ(hostsim::pending_work(), 0u);
	}
}

// Remove stops the works, powers the panel down and removes it; the
// backlight, still registered until device management releases it, sends
// nothing and queues nothing in that window.
TEST_F(Twinlink, UnbindWhileOnReleasesEverything)
{
	int refs[] = {panel.refcount(), host1.node().refcount()};
	start({{"fade", "Y"}});
	power_on();
	ASSERT_EQ(param("min_level", "200"), 0);
	ASSERT_EQ(brightness(0), 0);	// a fade under way
	ASSERT_EQ(hostsim::pending_work(), 1u);

	int window_write = 1;
	link1->on_detach = [&] { window_write = brightness(100); };
	size_t from = msgs.size();
	uint64_t t = hostsim::now_ns();
	hostsim::unbind(dev());
	EXPECT_EQ(window_write, 0);
	EXPECT_TRUE(sent(from).empty());
	EXPECT_EQ(hostsim::pending_work(), 0u);

	EXPECT_EQ(tlmm.history(RESET).back(), std::make_pair(t, 0));
	EXPECT_EQ(vddlcd.history().back(), std::make_pair(t + 5 * MS, false));
	EXPECT_EQ(vddlcd.use_count(), 0);
	EXPECT_EQ(hostsim::drm_panels(), 0u);
	EXPECT_EQ(bl(), nullptr);
	EXPECT_TRUE(host1.devices().empty());
	EXPECT_TRUE(link0->attached.empty());
	EXPECT_TRUE(link1->attached.empty());
	EXPECT_FALSE(tlmm.requested(RESET));
	EXPECT_FALSE(tlmm.requested(RDY));
	// The device made from the panel's node keeps its reference.
	EXPECT_EQ(panel.refcount(), refs[0] + 1);
	EXPECT_EQ(host1.node().refcount(), refs[1]);
	EXPECT_EQ(hostsim::devres_count(dev()), 0u);
	pipe->detach();
}

// The second host's driver going first: the driver core unbinds the panel
// before it, so the panel gives back its link-1 device and attachment while
// the host is still there, and nothing is left holding a freed device. The
// panel binds again through its driver once the host is back.
TEST_F(Twinlink, SecondHostUnbindUnbindsThePanelFirst)
{
	start();
	power_on();
	pipe->detach();
	int host_there = -1;
	link1->on_detach = [&] {
		host_there = of_find_mipi_dsi_host_by_node(host1.node().np()) != nullptr;
	};
	hostsim::unbind(host1.dev());
	EXPECT_EQ(host_there, 1);
	EXPECT_EQ(hostsim::driver_of(host1.dev()), "");
	EXPECT_EQ(hostsim::driver_of(dev()), "");
	EXPECT_TRUE(host1.devices().empty());
	EXPECT_TRUE(link0->attached.empty());
	EXPECT_TRUE(link1->attached.empty());
	EXPECT_EQ(hostsim::drm_panels(), 0u);
	EXPECT_FALSE(vddlcd.enabled());
	link1->on_detach = nullptr;

	// Not before the host is back, and not by itself when it is.
	EXPECT_EQ(hostsim::bind_driver(dev()), -EAGAIN);
	EXPECT_EQ(hostsim::deferred_reason(dev()), "mipi-dsi: supplier ae96000.dsi not ready\n");
	ASSERT_EQ(hostsim::bind_driver(host1.dev()), 0);
	EXPECT_EQ(hostsim::driver_of(dev()), "");
	EXPECT_EQ(hostsim::bind_driver(dev()), 0);
	EXPECT_EQ(hostsim::driver_of(dev()), "twinlink");
	EXPECT_EQ(host1.devices().size(), 1u);
	EXPECT_EQ(link1->attached.size(), 1u);
	ASSERT_EQ(pipe->attach(panel), 0);
	power_on();
	EXPECT_TRUE(pipe->panel()->enabled);
	pipe->disable();
}

// The first host's driver going first: the host detaches the panel's
// device itself before unregistering it, and the panel's own teardown must
// not detach it a second time.
TEST_F(Twinlink, FirstHostUnbindDetachesOnce)
{
	start();
	power_on();
	pipe->detach();
	hostsim::unbind(host0.dev());
	EXPECT_EQ(hostsim::driver_of(host0.dev()), "");
	EXPECT_TRUE(host0.devices().empty());
	EXPECT_TRUE(host1.devices().empty());
	EXPECT_TRUE(link0->attached.empty());
	EXPECT_TRUE(link1->attached.empty());
	EXPECT_EQ(hostsim::drm_panels(), 0u);
	EXPECT_FALSE(vddlcd.enabled());
}

// The panel probing once the second host's unbind has passed its check of
// the device links: fw_devlink's link to the host does not hold the probe
// back and the driver core does not look at it again, so a link-1 device
// registered now would be unregistered by the going host and then again by
// the panel. The probe defers instead, and binds once the host is back.
TEST_F(Twinlink, ProbeDuringTheSecondHostsUnbindDefersIt)
{
	host1.add();
	host0.add();
	hostsim::during_unbind(host1.dev(), [&] {
		ASSERT_EQ(hostsim::load_module("twinlink"), 0);
	});
	hostsim::unbind(host1.dev());
	// The driver core's own warning: fw_devlink's link was probing when
	// the host's unbind had already checked it.
	EXPECT_TRUE(hostsim::take_warning("DL_STATE_SUPPLIER_UNBIND"));
	EXPECT_EQ(hostsim::driver_of(host1.dev()), "");
	ASSERT_EQ(hostsim::driver_of(dev()), "");
	EXPECT_EQ(hostsim::deferred_reason(dev()), "twinlink: second DSI host not bound\n");
	EXPECT_TRUE(host1.devices().empty());
	EXPECT_TRUE(link0->attached.empty());
	EXPECT_EQ(hostsim::drm_panels(), 0u);

	ASSERT_EQ(hostsim::bind_driver(host1.dev()), 0);
	EXPECT_EQ(hostsim::driver_of(dev()), "twinlink");
	EXPECT_EQ(host1.devices().size(), 1u);
	EXPECT_EQ(link1->attached.size(), 1u);
}

TEST_F(Twinlink, UnbindBeforeDisplayOnSendsNothingMore)
{
	start();
	pipe->enable();
	size_t from = msgs.size();
	hostsim::unbind(dev());
	hostsim::advance_ms(2000);
	EXPECT_TRUE(sent(from).empty());
	EXPECT_FALSE(vddlcd.enabled());
	pipe->detach();
}

// Never powered by the driver: remove leaves the supply alone.
TEST_F(Twinlink, UnbindUnpoweredLeavesTheSupply)
{
	restart({.supply_on = true});
	start();
	hostsim::unbind(dev());
	EXPECT_TRUE(vddlcd.enabled());
	EXPECT_TRUE(vddlcd.history().empty());
	pipe->detach();
}

// ---- debugfs command port -----------------------------------------------------

class Dcs : public Twinlink {
protected:
	void SetUp() override
	{
		Twinlink::SetUp();
		start();
		power_on();
		path = pipe->debugfs_dir() + "/dcs";
	}

	long write(const std::string &text) { return hostsim::debugfs_write(path, text); }

	std::string read(size_t chunk = 4096)
	{
		std::string out;
		EXPECT_EQ(hostsim::debugfs_read(path, &out, chunk), 0);
		return out;
	}

	std::string path;
};

TEST_F(Dcs, Commands)
{
	EXPECT_EQ(hostsim::debugfs_mode(path), 0600u);
	struct Case {
		const char *text;
		int link;
		std::vector<Packet> packets;
		size_t rx_len;
	};
	Bytes forty;
	std::string text41 = "0 w";
	for (int i = 0; i < 41; i++) {
		char hex[4];
		snprintf(hex, sizeof(hex), "%02x", 0x10 + i);
		text41 += std::string(" ") + hex;
		if (i < 40)
			forty.push_back((uint8_t)(0x10 + i));
	}
	for (const Case &c : std::vector<Case>{
		     {"0 r 0a", 0, {{MAX_RETURN, {0x01, 0x00}}, {READ, {0x0a}}}, 1},
		     {"1 w 29", 1, {{LONG, {0x29}}}, 0},
		     {"0 s 29", 0, {{SHORT, {0x29}}}, 0},
		     {"0 s 51 ff", 0, {{SHORT_PARAM, {0x51, 0xff}}}, 0},
		     {"0 g 01 02", 0, {{MAX_RETURN, {0x01, 0x00}}, {GENERIC_READ, {0x01, 0x02}}}, 1},
		     {"0 g 01 02 40", 0, {{MAX_RETURN, {0x20, 0x00}}, {GENERIC_READ, {0x01, 0x02}}},
		      32},
		     {"0 r 0a 00", 0, {{MAX_RETURN, {0x00, 0x00}}, {READ, {0x0a}}}, 0},
		     {"0 r 0a 05 07", 0, {{MAX_RETURN, {0x05, 0x00}}, {READ, {0x0a}}}, 5},
		     {"0 w 0x29\n", 0, {{LONG, {0x29}}}, 0},
		     {"1 write 29  2A\n\n", 1, {{LONG, {0x29, 0x2a}}}, 0},
		     {text41.c_str(), 0, {{LONG, forty}}, 0},
	     }) {
		SCOPED_TRACE(c.text);
		size_t from = msgs.size();
		EXPECT_EQ(write(c.text), (long)strlen(c.text));
		EXPECT_EQ(sent(from, c.link), c.packets);
		EXPECT_EQ(sent(from).size(), c.packets.size());
		EXPECT_EQ(msgs.back().rx_len, c.rx_len);
		EXPECT_EQ(msgs.back().flags, 0u);
	}
}

TEST_F(Dcs, RejectedWrites)
{
	std::string long_text = "0 w";
	while (long_text.size() < 160)
		long_text += " 01";
	long_text.resize(160);
	for (const std::string &text : std::vector<std::string>{
		     "2 w 29", "-1 w 29", "0 w", "0 w\n", "0 w 100", "0 w zz", "0 w -1", "0 x 29",
		     " 0 w 29", "0  w 29", "0 g 01", "w 29", "0", "", long_text}) {
		SCOPED_TRACE("'" + text + "'");
		size_t from = msgs.size();
		EXPECT_EQ(write(text), -EINVAL);
		EXPECT_EQ(msgs.size(), from);
	}
	size_t from = msgs.size();
	EXPECT_EQ(hostsim::debugfs_write(path, hostsim::user_fault_ptr(), 6), -EFAULT);
	EXPECT_EQ(msgs.size(), from);
	// 159 bytes are taken; only the first 40 bytes of them go out.
	long_text.resize(159);
	EXPECT_EQ(write(long_text), 159);
	ASSERT_EQ(sent(from).size(), 1u);
	EXPECT_EQ(sent(from)[0].tx, Bytes(40, 0x01));
}

TEST_F(Dcs, Replies)
{
	EXPECT_EQ(read(), "\n");
	ASSERT_EQ(write("0 r 0a"), 6);
	EXPECT_EQ(read(), "9c \n");
	Bytes reply;
	std::string text;
	for (int i = 0; i < 32; i++) {
		reply.push_back((uint8_t)(0xe0 + i));
		char hex[4];
		snprintf(hex, sizeof(hex), "%02x ", 0xe0 + i);
		text += hex;
	}
	text += "\n";
	tcon->regs[0xa1] = reply;
	ASSERT_EQ(write("1 r a1 ff"), 9);
	EXPECT_EQ(read(), text);
	EXPECT_EQ(read().size(), 97u);
	EXPECT_EQ(read(5), text);	// position kept across short reads
	EXPECT_EQ(hostsim::debugfs_read(path, &text, 0), 0);

	// A failed read or size command keeps the last reply; writes leave it.
	link0->fail_nth(2, -EIO);
	EXPECT_EQ(write("0 r 0a"), -EIO);
	link0->fail_nth(1, -ETIMEDOUT);
	size_t from = msgs.size();
	EXPECT_EQ(write("0 r 0a"), -ETIMEDOUT);
	EXPECT_EQ(msgs.size(), from + 1);
	EXPECT_EQ(write("0 w 29"), 6);
	EXPECT_EQ(read().size(), 97u);
	// A zero-length reply empties it.
	ASSERT_EQ(write("0 r 0a 00"), 9);
	EXPECT_EQ(read(), "\n");
	EXPECT_EQ(hostsim::log_count("error"), 0u);
}

}  // namespace
