// SPDX-License-Identifier: GPL-2.0-only
/*
 * Test-only MIPI DSI hosts and a display pipeline in front of them.
 *
 * "vorlan-test,dsi-emu" nodes each register a DSI host: its child nodes
 * with a reg become DSI devices, and every message handed to it is
 * recorded. Reads answer as the panel's timing controller would: the power
 * mode (DCS 0x0a) shows bit 2 once display on (0x29) went out, until
 * display off (0x28); other reads answer byte i as the first sent byte + i.
 * A host refuses transfers with -EIO until the pipeline starts it, unless
 * "early" is set.
 *
 * debugfs dsi-emu/<host node>/:
 *   log      one line per event: "<s.us> <type> <flags> <bytes>" for a
 *            message, with " < <reply>" for a read and " -> errno" when it
 *            failed; "<s.us> start", "<s.us> stop", "<s.us> attach <dev>
 *            lanes <n> format <n> mode <hex>", "<s.us> detach <dev>"; the
 *            times are those of the kernel log; any write empties it
 *   dropped  lines a full log left out since it was last emptied
 *   started  whether the pipeline runs the host
 *   early    1: accept transfers before the host is started
 *   fail     errno that every following transfer returns; "0" stops
 *   stuck    1: display on never shows in the power mode
 *   delay_us time each transfer takes, as on a slow link; 0 by default
 *
 * "vorlan-test,dsi-display" nodes drive the panel named by their "panel"
 * phandle through the hosts of "dsi-hosts", as the DRM core does.
 *
 * debugfs dsi-emu/<display node>/:
 *   control  "attach": find the panel and give it the directory "panel"
 *            for its debugfs files; "detach" undoes it and stops the
 *            hosts, as a display driver going away does; "on" and "off" run
 *            the pipeline's enable and disable; "prepare", "enable",
 *            "disable", "unprepare" one step of them (prepare and
 *            unprepare with the hosts' start and stop)
 *   log      "<s.us> <step>" per step, "<s.us> enabled <0|1>" after enable
 */
#include <linux/cleanup.h>
#include <linux/debugfs.h>
#include <linux/device.h>
#include <linux/kstrtox.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/uaccess.h>

#include <drm/drm_mipi_dsi.h>
#include <drm/drm_panel.h>

#include <video/mipi_display.h>

#include "emu.h"

#define LINE_MAX	256
#define MAX_HOSTS	2

/* Power mode of a TCON that has left sleep: normal mode, booster on. */
#define POWER_MODE_BASE	0x98

struct dsiemu {
	struct mipi_dsi_host host;
	struct device *dev;
	struct emu_log log;
	/* under log.lock */
	bool started;
	bool early;
	bool stuck;
	bool display_on;
	int fail;
	u32 delay_us;
	u16 max_return;
};

struct dsidisplay {
	struct device *dev;
	struct device_node *panel_node;
	struct dsiemu *hosts[MAX_HOSTS];
	unsigned int nhosts;
	struct emu_log log;
	struct mutex lock;	/* panel and its directory */
	struct drm_panel *panel;
	struct dentry *dir;
	struct dentry *panel_dir;
};

static struct dentry *root_dir;

static void remove_debugfs(void *dir)
{
	debugfs_remove_recursive(dir);
}

/* --- the hosts ---------------------------------------------------------- */

static struct dsiemu *to_dsiemu(struct mipi_dsi_host *host)
{
	return container_of(host, struct dsiemu, host);
}

static bool is_read(const struct mipi_dsi_msg *msg)
{
	switch (msg->type) {
	case MIPI_DSI_GENERIC_READ_REQUEST_0_PARAM:
	case MIPI_DSI_GENERIC_READ_REQUEST_1_PARAM:
	case MIPI_DSI_GENERIC_READ_REQUEST_2_PARAM:
	case MIPI_DSI_DCS_READ:
		return true;
	}
	return false;
}

/* What the TCON answers; returns the number of reply bytes. */
static size_t answer(struct dsiemu *emu, const struct mipi_dsi_msg *msg)
{
	const u8 *tx = msg->tx_buf;
	u8 *rx = msg->rx_buf;
	size_t n = msg->rx_buf ? min_t(size_t, msg->rx_len, emu->max_return) : 0;
	size_t i;

	for (i = 0; i < n; i++)
		rx[i] = (msg->tx_len ? tx[0] : 0) + i;
	if (n && msg->type == MIPI_DSI_DCS_READ && tx[0] == MIPI_DCS_GET_POWER_MODE)
		rx[0] = POWER_MODE_BASE |
			(emu->display_on && !emu->stuck ? MIPI_DSI_DCS_POWER_MODE_DISPLAY : 0);
	return n;
}

/* What a write changes in the TCON. */
static void take(struct dsiemu *emu, const struct mipi_dsi_msg *msg)
{
	const u8 *tx = msg->tx_buf;

	if (msg->type == MIPI_DSI_SET_MAXIMUM_RETURN_PACKET_SIZE && msg->tx_len >= 2) {
		emu->max_return = tx[0] | tx[1] << 8;
		return;
	}
	if (!msg->tx_len || (msg->type != MIPI_DSI_DCS_SHORT_WRITE &&
			     msg->type != MIPI_DSI_DCS_SHORT_WRITE_PARAM &&
			     msg->type != MIPI_DSI_DCS_LONG_WRITE))
		return;
	if (tx[0] == MIPI_DCS_SET_DISPLAY_ON)
		emu->display_on = true;
	else if (tx[0] == MIPI_DCS_SET_DISPLAY_OFF)
		emu->display_on = false;
}

static ssize_t dsiemu_transfer(struct mipi_dsi_host *host, const struct mipi_dsi_msg *msg)
{
	struct dsiemu *emu = to_dsiemu(host);
	char line[LINE_MAX];
	size_t len, i, n = 0;
	ssize_t ret;

	guard(mutex)(&emu->log.lock);
	/* one message at a time on the link, however slow it is */
	if (emu->delay_us)
		usleep_range(emu->delay_us, emu->delay_us + emu->delay_us / 4);
	ret = emu->fail;
	if (!ret && !emu->started && !emu->early)
		ret = -EIO;
	if (!ret && is_read(msg))
		ret = n = answer(emu, msg);
	else if (!ret) {
		take(emu, msg);
		ret = msg->tx_len;
	}

	len = scnprintf(line, sizeof(line), "%02x %04x", msg->type, msg->flags);
	for (i = 0; i < msg->tx_len; i++)
		len += scnprintf(line + len, sizeof(line) - len, " %02x",
				 ((const u8 *)msg->tx_buf)[i]);
	if (is_read(msg) && ret >= 0) {
		len += scnprintf(line + len, sizeof(line) - len, " <");
		for (i = 0; i < n; i++)
			len += scnprintf(line + len, sizeof(line) - len, " %02x",
					 ((u8 *)msg->rx_buf)[i]);
	}
	if (ret < 0)
		scnprintf(line + len, sizeof(line) - len, " -> %zd", ret);
	log_line(&emu->log, "%s", line);
	return ret;
}

static int dsiemu_attach(struct mipi_dsi_host *host, struct mipi_dsi_device *dsi)
{
	struct dsiemu *emu = to_dsiemu(host);

	guard(mutex)(&emu->log.lock);
	log_line(&emu->log, "attach %s lanes %u format %d mode 0x%lx", dev_name(&dsi->dev),
		 dsi->lanes, dsi->format, dsi->mode_flags);
	return 0;
}

static int dsiemu_detach(struct mipi_dsi_host *host, struct mipi_dsi_device *dsi)
{
	struct dsiemu *emu = to_dsiemu(host);

	guard(mutex)(&emu->log.lock);
	log_line(&emu->log, "detach %s", dev_name(&dsi->dev));
	return 0;
}

static const struct mipi_dsi_host_ops dsiemu_ops = {
	.attach = dsiemu_attach,
	.detach = dsiemu_detach,
	.transfer = dsiemu_transfer,
};

/* The pipeline's pre_enable and post_disable of the host. */
static void dsiemu_run(struct dsiemu *emu, bool on)
{
	guard(mutex)(&emu->log.lock);
	if (emu->started == on)
		return;
	emu->started = on;
	log_line(&emu->log, on ? "start" : "stop");
}

static int fail_get(void *data, u64 *val)
{
	struct dsiemu *emu = data;

	guard(mutex)(&emu->log.lock);
	*val = (u64)(s64)emu->fail;
	return 0;
}

static int fail_set(void *data, u64 val)
{
	struct dsiemu *emu = data;
	s64 err = (s64)val;

	if (err > 0 || err < -MAX_ERRNO)
		return -EINVAL;
	guard(mutex)(&emu->log.lock);
	emu->fail = err;
	return 0;
}
DEFINE_DEBUGFS_ATTRIBUTE_SIGNED(fail_fops, fail_get, fail_set, "%lld\n");

static void unregister_host(void *host)
{
	mipi_dsi_host_unregister(host);
}

static int dsiemu_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct dentry *dir;
	struct dsiemu *emu;
	int ret;

	emu = devm_kzalloc(dev, sizeof(*emu), GFP_KERNEL);
	if (!emu)
		return -ENOMEM;
	emu->dev = dev;
	emu->max_return = 1;
	log_init(&emu->log, EMU_LOG_TIMES);

	dir = debugfs_create_dir(kbasename(dev->of_node->full_name), root_dir);
	ret = devm_add_action_or_reset(dev, remove_debugfs, dir);
	if (ret)
		return ret;
	log_create_files(dir, &emu->log);
	debugfs_create_bool("started", 0400, dir, &emu->started);
	debugfs_create_bool("early", 0600, dir, &emu->early);
	debugfs_create_bool("stuck", 0600, dir, &emu->stuck);
	debugfs_create_file_unsafe("fail", 0600, dir, emu, &fail_fops);
	debugfs_create_u32("delay_us", 0600, dir, &emu->delay_us);

	emu->host.dev = dev;
	emu->host.ops = &dsiemu_ops;
	ret = mipi_dsi_host_register(&emu->host);
	if (ret)
		return ret;
	return devm_add_action_or_reset(dev, unregister_host, &emu->host);
}

static const struct of_device_id dsiemu_of_match[] = {
	{ .compatible = "vorlan-test,dsi-emu" },
	{ }
};
MODULE_DEVICE_TABLE(of, dsiemu_of_match);

static struct platform_driver dsiemu_driver = {
	.driver = {
		.name = "dsi-emu",
		.of_match_table = dsiemu_of_match,
	},
	.probe = dsiemu_probe,
};

/* --- the display pipeline ----------------------------------------------- */

static void display_log(struct dsidisplay *disp, const char *step)
{
	guard(mutex)(&disp->log.lock);
	log_line(&disp->log, "%s", step);
}

static void run_hosts(struct dsidisplay *disp, bool on)
{
	unsigned int i;

	for (i = 0; i < disp->nhosts; i++)
		dsiemu_run(disp->hosts[i], on);
}

/* Bridge order: the hosts start before the panel prepares when it asks. */
static void step_prepare(struct dsidisplay *disp)
{
	bool first = disp->panel->prepare_prev_first;

	if (first)
		run_hosts(disp, true);
	display_log(disp, "prepare");
	drm_panel_prepare(disp->panel);
	if (!first)
		run_hosts(disp, true);
}

static void step_enable(struct dsidisplay *disp)
{
	display_log(disp, "enable");
	drm_panel_enable(disp->panel);
	display_log(disp, disp->panel->enabled ? "enabled 1" : "enabled 0");
}

static void step_disable(struct dsidisplay *disp)
{
	display_log(disp, "disable");
	drm_panel_disable(disp->panel);
}

static void step_unprepare(struct dsidisplay *disp)
{
	bool first = disp->panel->prepare_prev_first;

	if (!first)
		run_hosts(disp, false);
	display_log(disp, "unprepare");
	drm_panel_unprepare(disp->panel);
	if (first)
		run_hosts(disp, false);
}

static void step_on(struct dsidisplay *disp)
{
	step_prepare(disp);
	step_enable(disp);
}

static void step_off(struct dsidisplay *disp)
{
	step_disable(disp);
	step_unprepare(disp);
}

static int display_attach(struct dsidisplay *disp)
{
	struct drm_panel *panel;

	if (disp->panel)
		return -EBUSY;
	panel = of_drm_find_panel(disp->panel_node);
	if (IS_ERR(panel))
		return PTR_ERR(panel);
	disp->panel = drm_panel_get(panel);
	disp->panel_dir = debugfs_create_dir("panel", disp->dir);
	if (panel->funcs && panel->funcs->debugfs_init)
		panel->funcs->debugfs_init(panel, disp->panel_dir);
	display_log(disp, "attach");
	return 0;
}

static void display_detach(struct dsidisplay *disp)
{
	debugfs_remove_recursive(disp->panel_dir);
	disp->panel_dir = NULL;
	drm_panel_put(disp->panel);
	disp->panel = NULL;
	run_hosts(disp, false);
	display_log(disp, "detach");
}

static const struct {
	const char *word;
	void (*step)(struct dsidisplay *disp);
} steps[] = {
	{ "on", step_on },
	{ "off", step_off },
	{ "prepare", step_prepare },
	{ "enable", step_enable },
	{ "disable", step_disable },
	{ "unprepare", step_unprepare },
};

static ssize_t control_write(struct file *f, const char __user *ubuf, size_t len,
			     loff_t *pos)
{
	struct dsidisplay *disp = file_inode(f)->i_private;
	char word[16] = { };
	unsigned int i;
	int ret;

	if (len >= sizeof(word))
		return -EINVAL;
	if (copy_from_user(word, ubuf, len))
		return -EFAULT;
	strim(word);

	guard(mutex)(&disp->lock);
	if (!strcmp(word, "attach")) {
		ret = display_attach(disp);
		return ret ?: len;
	}
	if (!disp->panel)
		return -ENODEV;
	if (!strcmp(word, "detach")) {
		display_detach(disp);
		return len;
	}
	for (i = 0; i < ARRAY_SIZE(steps); i++) {
		if (!strcmp(word, steps[i].word)) {
			steps[i].step(disp);
			return len;
		}
	}
	return -EINVAL;
}

static const struct file_operations control_fops = {
	.owner = THIS_MODULE,
	.write = control_write,
};

static void display_release(void *data)
{
	struct dsidisplay *disp = data;

	guard(mutex)(&disp->lock);
	if (disp->panel)
		display_detach(disp);
}

static int display_hosts(struct dsidisplay *disp)
{
	struct device_node *np = disp->dev->of_node;
	struct mipi_dsi_host *host;
	unsigned int i;
	int n;

	n = of_count_phandle_with_args(np, "dsi-hosts", NULL);
	if (n <= 0 || n > MAX_HOSTS)
		return dev_err_probe(disp->dev, -EINVAL, "bad dsi-hosts\n");
	for (i = 0; i < n; i++) {
		struct device_node *hn __free(device_node) = of_parse_phandle(np, "dsi-hosts", i);

		host = hn ? of_find_mipi_dsi_host_by_node(hn) : NULL;
		if (!host)
			return -EPROBE_DEFER;
		disp->hosts[i] = to_dsiemu(host);
	}
	disp->nhosts = n;
	return 0;
}

static void put_node(void *np)
{
	of_node_put(np);
}

static int display_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct dsidisplay *disp;
	int ret;

	disp = devm_kzalloc(dev, sizeof(*disp), GFP_KERNEL);
	if (!disp)
		return -ENOMEM;
	disp->dev = dev;
	mutex_init(&disp->lock);
	log_init(&disp->log, EMU_LOG_TIMES);
	ret = display_hosts(disp);
	if (ret)
		return ret;
	disp->panel_node = of_parse_phandle(dev->of_node, "panel", 0);
	if (!disp->panel_node)
		return dev_err_probe(dev, -EINVAL, "no panel\n");
	ret = devm_add_action_or_reset(dev, put_node, disp->panel_node);
	if (ret)
		return ret;

	disp->dir = debugfs_create_dir(kbasename(dev->of_node->full_name), root_dir);
	ret = devm_add_action_or_reset(dev, remove_debugfs, disp->dir);
	if (ret)
		return ret;
	debugfs_create_file("control", 0200, disp->dir, disp, &control_fops);
	log_create_files(disp->dir, &disp->log);
	/* the panel goes before the files that reach it */
	return devm_add_action_or_reset(dev, display_release, disp);
}

static const struct of_device_id display_of_match[] = {
	{ .compatible = "vorlan-test,dsi-display" },
	{ }
};
MODULE_DEVICE_TABLE(of, display_of_match);

static struct platform_driver display_driver = {
	.driver = {
		.name = "dsi-display",
		.of_match_table = display_of_match,
	},
	.probe = display_probe,
};

static struct platform_driver *const drivers[] = { &dsiemu_driver, &display_driver };

static int __init dsiemu_init(void)
{
	int ret;

	root_dir = debugfs_create_dir("dsi-emu", NULL);
	ret = platform_register_drivers(drivers, ARRAY_SIZE(drivers));
	if (ret)
		debugfs_remove_recursive(root_dir);
	return ret;
}
module_init(dsiemu_init);

static void __exit dsiemu_exit(void)
{
	platform_unregister_drivers(drivers, ARRAY_SIZE(drivers));
	debugfs_remove_recursive(root_dir);
}
module_exit(dsiemu_exit);

MODULE_DESCRIPTION("Test-only MIPI DSI hosts and display pipeline");
MODULE_LICENSE("GPL");
