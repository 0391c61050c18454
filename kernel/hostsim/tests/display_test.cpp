// SPDX-License-Identifier: GPL-2.0-only
// hostsim's display side, where a fault would hide from the panel driver's
// tests: DSI devices and node references, the DCS helpers' packet rules,
// the DRM panel wrappers and pipeline order, the backlight class, debugfs,
// and the helpers they rest on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/test.hpp"

extern "C" {
#include "drm/drm_connector.h"
#include "drm/drm_mipi_dsi.h"
#include "drm/drm_panel.h"
#include "linux/backlight.h"
#include "linux/debugfs.h"
#include "linux/fs.h"
#include "linux/gpio/consumer.h"
#include "linux/of.h"
#include "linux/regulator/consumer.h"
#include "linux/sprintf.h"
#include "video/mipi_display.h"
}

namespace {

std::vector<std::string> events;

struct Recorder : hostsim::DsiHostModel {
	std::vector<mipi_dsi_msg> msgs;
	std::vector<std::vector<uint8_t>> tx;
	long reply_len = 1;
	long fail = 0;

	long transfer(const struct mipi_dsi_msg *m) override
	{
		msgs.push_back(*m);
		const uint8_t *b = static_cast<const uint8_t *>(m->tx_buf);
		tx.emplace_back(b, b + m->tx_len);
		if (fail)
			return fail;
		if (m->rx_len) {
			memset(m->rx_buf, 0x5a, std::min<size_t>(m->rx_len, reply_len));
			return std::min<long>(m->rx_len, reply_len);
		}
		return (long)m->tx_len;
	}
	void pre_enable() override { events.push_back("host pre_enable"); }
	void enable() override { events.push_back("host enable"); }
	void disable() override { events.push_back("host disable"); }
	void post_disable() override { events.push_back("host post_disable"); }
};

class Display : public hostsim::KernelTest {
protected:
	void SetUp() override
	{
		KernelTest::SetUp();
		events.clear();
	}
};

TEST_F(Display, DsiDevicesAndNodeReferences)
{
	Recorder rec;
	hostsim::DsiHost host = hostsim::dsi_host("dsi@ae94000", &rec);
	host.node().child("panel@1").compatible("vendor,panel-x").reg(1);
	host.add();
	ASSERT_EQ(host.devices().size(), 1u);
	struct mipi_dsi_device *dt = host.devices()[0];
	EXPECT_EQ(std::string(dev_name(&dt->dev)), "ae94000.dsi.1");
	EXPECT_STREQ(dt->name, "panel-x");
	EXPECT_EQ(dt->channel, 1u);

	hostsim::Node other = hostsim::dt_root().child("other");
	int refs = other.refcount();
	struct mipi_dsi_device_info info = {"thing", 4, other.np()};
	EXPECT_EQ(mipi_dsi_device_register_full(host.host(), &info),
		  (struct mipi_dsi_device *)ERR_PTR(-EINVAL));
	EXPECT_EQ(hostsim::log_count("invalid virtual channel: 4\n"), 1u);
	// A taken name fails; the caller keeps its reference.
	info.channel = 1;
	EXPECT_EQ(mipi_dsi_device_register_full(host.host(), &info),
		  (struct mipi_dsi_device *)ERR_PTR(-EEXIST));
	EXPECT_EQ(other.refcount(), refs);
	// Registered, the device holds the caller's reference until release.
	info.channel = 2;
	of_node_get(other.np());
	struct mipi_dsi_device *dsi = mipi_dsi_device_register_full(host.host(), &info);
	ASSERT_FALSE(IS_ERR(dsi));
	EXPECT_EQ(of_find_mipi_dsi_host_by_node(host.node().np()), host.host());
	EXPECT_EQ(other.refcount(), refs + 1);
	mipi_dsi_device_unregister(dsi);
	EXPECT_EQ(other.refcount(), refs);
	host.remove();
	EXPECT_TRUE(host.devices().empty());
	EXPECT_EQ(of_find_mipi_dsi_host_by_node(host.node().np()), nullptr);
}

TEST_F(Display, DcsHelpersFollowTheCore)
{
	Recorder rec;
	hostsim::DsiHost host = hostsim::dsi_host("dsi@0", &rec);
	host.node().child("panel@0").compatible("vendor,panel").reg(0);
	host.add();
	struct mipi_dsi_device *dsi = host.devices()[0];

	const uint8_t three[] = {1, 2, 3};
	EXPECT_EQ(mipi_dsi_dcs_write_buffer(dsi, three, 0), -EINVAL);
	for (size_t len : {1, 2, 3})
		EXPECT_EQ(mipi_dsi_dcs_write_buffer(dsi, three, len), (ssize_t)len);
	ASSERT_EQ(rec.msgs.size(), 3u);
	EXPECT_EQ(rec.msgs[0].type, MIPI_DSI_DCS_SHORT_WRITE);
	EXPECT_EQ(rec.msgs[1].type, MIPI_DSI_DCS_SHORT_WRITE_PARAM);
	EXPECT_EQ(rec.msgs[2].type, MIPI_DSI_DCS_LONG_WRITE);
	EXPECT_EQ(rec.msgs[2].flags, 0u);
	// The core asks for low power when the device's mode does.
	dsi->mode_flags = MIPI_DSI_MODE_LPM;
	EXPECT_EQ(mipi_dsi_dcs_set_display_on(dsi), 0);
	EXPECT_EQ(rec.msgs.back().flags, MIPI_DSI_MSG_USE_LPM);
	EXPECT_EQ(rec.tx.back(), std::vector<uint8_t>{MIPI_DCS_SET_DISPLAY_ON});

	u8 mode = 0;
	EXPECT_EQ(mipi_dsi_dcs_get_power_mode(dsi, &mode), 0);
	EXPECT_EQ(mode, 0x5a);
	rec.reply_len = 0;
	EXPECT_EQ(mipi_dsi_dcs_get_power_mode(dsi, &mode), -ENODATA);
	EXPECT_EQ(mipi_dsi_set_maximum_return_packet_size(dsi, 0x120), 0);
	EXPECT_EQ(rec.msgs.back().type, MIPI_DSI_SET_MAXIMUM_RETURN_PACKET_SIZE);
	EXPECT_EQ(rec.tx.back(), (std::vector<uint8_t>{0x20, 0x01}));

	// The multi helpers log the first failure and skip the rest.
	size_t n = rec.msgs.size();
	rec.fail = -EIO;
	struct mipi_dsi_multi_context ctx = {dsi, 0};
	mipi_dsi_dcs_exit_sleep_mode_multi(&ctx);
	mipi_dsi_dcs_set_display_on_multi(&ctx);
	EXPECT_EQ(ctx.accum_err, -EIO);
	EXPECT_EQ(rec.msgs.size(), n + 1);
	EXPECT_EQ(hostsim::log_count("sending DCS EXIT_SLEEP_MODE failed: -5\n"), 1u);
	EXPECT_EQ(hostsim::log_count("SET_DISPLAY_ON"), 0u);
	host.remove();
}

// A device on one host that links itself to a second host, as a dual-link
// panel does.
struct device *second_host;
struct device_link *probe_link;

int linked_probe(struct mipi_dsi_device *dsi)
{
	events.push_back("probe");
	probe_link = device_link_add(&dsi->dev, second_host, DL_FLAG_AUTOREMOVE_CONSUMER);
	return probe_link ? 0 : -EINVAL;
}

void linked_remove(struct mipi_dsi_device *dsi)
{
	(void)dsi;
	events.push_back("remove");
}

// A host's device has a driver: unbinding it unbinds the consumers of its
// links first, then unregisters the host, which takes its devices off the
// bus. A graph that links two devices both ways is a cycle: fw_devlink
// links them sync-state-only, which orders nothing, and a driver asking for
// a link of its own during probe turns that one into a permanent managed
// link (its AUTOREMOVE_CONSUMER is not taken over), as core.c merges them.
TEST_F(Display, HostDriversAndTheLinksTheirConsumersMake)
{
	for (bool cycle : {true, false}) {
		SCOPED_TRACE(cycle ? "graph both ways" : "graph one way");
		hostsim::reset();
		events.clear();
		Recorder rec0, rec1;
		hostsim::DsiHost host0 = hostsim::dsi_host("dsi@0", &rec0);
		hostsim::DsiHost host1 = hostsim::dsi_host("dsi@1", &rec1);
		hostsim::Node panel = host0.node().child("panel@0").compatible("vendor,panel").reg(0);
		for (const hostsim::Node &n : {host1.node(), panel})
			n.child("ports");
		hostsim::Node back = cycle ? host1.node().endpoint(0) : hostsim::Node();
		if (cycle)
			hostsim::connect(panel.endpoint(1), back);
		else
			panel.endpoint(1);
		second_host = host1.dev();
		static const struct of_device_id match[] = {{.compatible = "vendor,panel"}, {}};
		struct mipi_dsi_driver drv = {};
		drv.driver.name = "linked";
		drv.driver.of_match_table = match;
		drv.probe = linked_probe;
		drv.remove = linked_remove;
		ASSERT_EQ(mipi_dsi_driver_register_full(&drv, nullptr), 0);
		host1.add();
		host0.add();
		struct device *dev = hostsim::find_device("0.dsi.0");
		ASSERT_EQ(hostsim::driver_of(dev), "linked");
		ASSERT_NE(probe_link, nullptr);
		EXPECT_EQ(probe_link->status, DL_STATE_ACTIVE);
		EXPECT_EQ(!!(probe_link->flags & DL_FLAG_AUTOREMOVE_CONSUMER), !cycle);
		EXPECT_FALSE(probe_link->flags & (DL_FLAG_SYNC_STATE_ONLY | DL_FLAG_INFERRED));
		EXPECT_EQ(!!(probe_link->flags & DL_FLAG_CYCLE), cycle);
		EXPECT_EQ(hostsim::log_count("Fixed dependency cycle(s)") > 0, cycle);

		events.clear();
		host1.remove();
		EXPECT_EQ(events, std::vector<std::string>{"remove"});
		EXPECT_EQ(hostsim::driver_of(host1.dev()), "");
		EXPECT_EQ(of_find_mipi_dsi_host_by_node(host1.node().np()), nullptr);
		// The permanent link holds the consumer's next probe.
		if (cycle) {
			EXPECT_EQ(hostsim::bind_driver(dev), -EAGAIN);
			EXPECT_EQ(hostsim::deferred_reason(dev), "mipi-dsi: supplier 1.dsi not ready\n");
		}
		host1.add();
		EXPECT_EQ(hostsim::driver_of(dev), "");	// not by itself
		EXPECT_EQ(hostsim::bind_driver(dev), 0);
		EXPECT_EQ(hostsim::driver_of(dev), "linked");
		mipi_dsi_driver_unregister(&drv);
		// Unbinding a host takes the devices made from its nodes away.
		host0.remove();
		EXPECT_TRUE(host0.devices().empty());
		probe_link = nullptr;
	}
}

struct TestPanel {
	struct drm_panel panel;
	int enable_ret;
};

TestPanel *test_panel(struct drm_panel *p)
{
	return container_of(p, TestPanel, panel);
}

int panel_prepare(struct drm_panel *) { events.push_back("panel prepare"); return 0; }
int panel_unprepare(struct drm_panel *) { events.push_back("panel unprepare"); return 0; }
int panel_disable(struct drm_panel *) { events.push_back("panel disable"); return 0; }
int panel_get_modes(struct drm_panel *, struct drm_connector *) { return 0; }

int panel_enable(struct drm_panel *p)
{
	events.push_back("panel enable");
	return test_panel(p)->enable_ret;
}

int bl_update(struct backlight_device *bd)
{
	// The core holds the update lock around every update.
	EXPECT_TRUE(mutex_is_locked(&bd->update_lock));
	events.push_back(bd->props.power == BACKLIGHT_POWER_ON ? "backlight on" : "backlight off");
	return 0;
}

const struct drm_panel_funcs panel_funcs = {panel_prepare, panel_enable, panel_disable,
					    panel_unprepare, panel_get_modes, nullptr, nullptr,
					    nullptr};
const struct backlight_ops bl_ops = {0, bl_update, nullptr, nullptr};

TEST_F(Display, PanelWrappersAndPipelineOrder)
{
	hostsim::Node node = hostsim::dt_root().child("panel").compatible("test,panel");
	hostsim::populate();
	struct device *dev = hostsim::find_device("panel");
	auto *tp = (TestPanel *)__devm_drm_panel_alloc(dev, sizeof(TestPanel),
						       offsetof(TestPanel, panel), &panel_funcs,
						       DRM_MODE_CONNECTOR_DSI);
	ASSERT_FALSE(IS_ERR(tp));
	struct backlight_properties props = {10, 255, BACKLIGHT_POWER_ON, BACKLIGHT_RAW, 0,
					      BACKLIGHT_SCALE_UNKNOWN};
	struct backlight_device *bd = devm_backlight_device_register(dev, "panel", dev, tp, &bl_ops,
								      &props);
	ASSERT_FALSE(IS_ERR(bd));
	EXPECT_TRUE(events.empty());	// no update at registration
	tp->panel.backlight = bd;

	Recorder rec;
	hostsim::DisplayPipeline pipe({&rec});
	EXPECT_EQ(pipe.attach(node), -EPROBE_DEFER);
	drm_panel_add(&tp->panel);
	ASSERT_EQ(pipe.attach(node), 0);

	for (bool prev_first : {false, true}) {
		SCOPED_TRACE(prev_first);
		events.clear();
		tp->panel.prepare_prev_first = prev_first;
		pipe.enable();
		pipe.disable();
		std::vector<std::string> on = {"panel prepare", "host pre_enable"};
		std::vector<std::string> off = {"host post_disable", "panel unprepare"};
		if (prev_first) {
			std::swap(on[0], on[1]);
			std::swap(off[0], off[1]);
		}
		std::vector<std::string> want = on;
		want.insert(want.end(), {"host enable", "panel enable", "backlight on",
					 "backlight off", "panel disable", "host disable"});
		want.insert(want.end(), off.begin(), off.end());
		EXPECT_EQ(events, want);
	}

	// A failed enable leaves the panel disabled and the backlight off; the
	// next disable is skipped with a warning.
	events.clear();
	tp->enable_ret = -EIO;
	pipe.enable();
	EXPECT_FALSE(tp->panel.enabled);
	EXPECT_TRUE(tp->panel.prepared);
	pipe.disable();
	EXPECT_EQ(hostsim::log_count("Skipping disable of already disabled panel\n"), 1u);
	drm_panel_prepare(&tp->panel);
	drm_panel_prepare(&tp->panel);
	EXPECT_EQ(hostsim::log_count("Skipping prepare of already prepared panel\n"), 1u);
	drm_panel_unprepare(&tp->panel);

	// sysfs brightness: above the maximum is refused, otherwise an update.
	EXPECT_EQ(hostsim::write_attr(&bd->dev, "brightness", "256"), -EINVAL);
	events.clear();
	EXPECT_EQ(hostsim::write_attr(&bd->dev, "brightness", "255"), 3);
	EXPECT_EQ(events, std::vector<std::string>{"backlight off"});
	EXPECT_EQ(hostsim::backlight("panel"), &bd->dev);

	pipe.detach();
	drm_panel_remove(&tp->panel);
	devres_release_all(dev);	// no driver: the test's own resources
	EXPECT_EQ(hostsim::backlight("panel"), nullptr);
}

ssize_t text_read(struct file *f, char *buf, size_t n, loff_t *pos)
{
	return simple_read_from_buffer(buf, n, pos, f->private_data, 5);
}

const struct file_operations text_fops = {nullptr, nullptr, text_read, nullptr, simple_open,
					  nullptr};

TEST_F(Display, DebugfsFilesAndHelpers)
{
	static char text[] = "abcde";
	struct dentry *dir = debugfs_create_dir("d", nullptr);
	debugfs_create_file_full("f", 0400, dir, text, nullptr, &text_fops);
	EXPECT_EQ(debugfs_create_dir("d", nullptr), ERR_PTR(-EEXIST));
	std::string out;
	EXPECT_EQ(hostsim::debugfs_read("d/f", &out, 2), 0);
	EXPECT_EQ(out, "abcde");
	EXPECT_EQ(hostsim::debugfs_mode("d/f"), 0400u);
	char buf[2];
	loff_t pos = 4;
	EXPECT_EQ(simple_read_from_buffer(buf, 2, &pos, text, 5), 1);
	EXPECT_EQ(pos, 5);
	pos = 0;
	EXPECT_EQ(simple_read_from_buffer(hostsim::user_fault_ptr(), 2, &pos, text, 5), -EFAULT);
	debugfs_remove(dir);
	EXPECT_FALSE(hostsim::debugfs_exists("d/f"));
}

TEST_F(Display, SscanfFollowsTheKernel)
{
	int n = 7;
	char c = 0;
	EXPECT_EQ(hostsim_sscanf("0 r 0a", "%d %c", &n, &c), 2);
	EXPECT_EQ(n, 0);
	EXPECT_EQ(c, 'r');
	EXPECT_EQ(hostsim_sscanf(" -1  w", "%d %c", &n, &c), 2);
	EXPECT_EQ(n, -1);
	EXPECT_EQ(c, 'w');
	EXPECT_EQ(hostsim_sscanf("12abc", "%d%c", &n, &c), 2);
	EXPECT_EQ(c, 'a');
	EXPECT_EQ(hostsim_sscanf("x 1", "%d %c", &n, &c), 0);
	EXPECT_EQ(hostsim_sscanf("3", "%d %c", &n, &c), 1);
	unsigned int x;
	EXPECT_EQ(hostsim_sscanf("ff", "%x", &x), 1);
	EXPECT_EQ(x, 0xffu);
}

TEST_F(Display, BootOnSuppliesAndBootloaderOutputs)
{
	hostsim::Regulator vdd = hostsim::regulator("vdd-reg", {.boot_on = true});
	hostsim::GpioChip chip = hostsim::gpiochip("gpio", 8);
	hostsim::dt_root().child("dev").compatible("test,dev").prop_ref("vdd-supply", vdd.node())
		.prop_ref("reset-gpios", chip.node(), {1, 0}).prop_ref("in-gpios", chip.node(), {2, 0});
	hostsim::populate();
	struct device *dev = hostsim::find_device("dev");

	// On from boot until the last consumer's disable; the dummy stays on.
	struct regulator *r = regulator_get(dev, "vdd");
	EXPECT_EQ(regulator_is_enabled(r), 1);
	EXPECT_EQ(regulator_enable(r), 0);
	EXPECT_EQ(regulator_disable(r), 0);
	EXPECT_EQ(regulator_is_enabled(r), 0);
	struct regulator *dummy = regulator_get(dev, "vana");
	EXPECT_EQ(regulator_enable(dummy), 0);
	EXPECT_EQ(regulator_disable(dummy), 0);
	EXPECT_EQ(regulator_is_enabled(dummy), 1);
	regulator_put(r);
	regulator_put(dummy);

	// A line the boot loader left an output stays one when taken as is;
	// an input cannot be set.
	chip.set_output(1, 1);
	struct gpio_desc *reset = gpiod_get(dev, "reset", GPIOD_ASIS);
	struct gpio_desc *in = gpiod_get(dev, "in", GPIOD_ASIS);
	EXPECT_EQ(gpiod_get_value_cansleep(reset), 1);
	EXPECT_EQ(gpiod_set_value_cansleep(reset, 0), 0);
	EXPECT_EQ(chip.level(1), 0);
	EXPECT_EQ(gpiod_set_value_cansleep(in, 0), -EPERM);
	int level = 0;
	chip.set_input_fn(2, [&] { return level; });
	EXPECT_EQ(gpiod_get_value_cansleep(in), 0);
	level = 1;
	EXPECT_EQ(gpiod_get_value_cansleep(in), 1);
	gpiod_put(reset);
	gpiod_put(in);
}

}  // namespace
