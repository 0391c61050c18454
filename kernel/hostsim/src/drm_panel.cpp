// SPDX-License-Identifier: GPL-2.0-only
// DRM panels of drivers/gpu/drm/drm_panel.c: the refcounted allocation, the
// registry and the 7.2 wrappers (void; prepared and enabled flags with their
// "Skipping" warnings; the backlight switched on after a successful enable
// and off before disable), display modes and the fixed-mode probe helper,
// and the display pipeline that drives a panel as the bridge chain does.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "drm/drm_connector.h"
#include "drm/drm_modes.h"
#include "drm/drm_panel.h"
#include "drm/drm_probe_helper.h"
#include "linux/backlight.h"
#include "linux/debugfs.h"
#include "linux/kernel.h"
#include "linux/of.h"
#include "linux/slab.h"
}

// Panels are allocated inside a driver's zeroed container, with a kref whose last put frees the
// whole container, and a devm action drops the allocation's reference when the device's managed
// resources are released. drm_panel_add and drm_panel_remove keep a process-wide list, and
// of_drm_find_panel searches it by device-tree node. A DisplayPipeline finds its panel that way,
// makes a debugfs directory for it, and runs the prepare/enable and disable/unprepare wrappers
// interleaved with its DSI host models' hooks, in an order chosen by prepare_prev_first. The
// wrappers keep prepared and enabled flags and skip repeated calls with a warning. A flag changes
// only when the driver hook is absent or returns non-negative. Modes are read through a throwaway
// connector whose probed list is copied into hostsim::Mode values and then freed.
struct drm_device {
	int index;
};

using namespace hostsim::detail;

namespace {

// Process-wide state: panels holds the added panels in add order, pipelines holds the attached
// pipelines, and next_minor numbers the debugfs directory of each successful attach. reset_drm
// replaces the whole value.
struct Drm {
	std::vector<struct drm_panel *> panels;
	std::vector<hostsim::DisplayPipeline *> pipelines;
	int next_minor = 0;
};

// A function-local static is built on first use, so other files' static initialisers can reach it
// in any order.
Drm &drm()
{
	static Drm d;
	return d;
}

// Runs on the last put. container_of recovers the panel from its kref, and freeing
// panel->container releases the whole driver struct the panel is embedded in, not just the panel.
void panel_free(struct kref *kref)
{
	struct drm_panel *panel = container_of(kref, struct drm_panel, refcount);
	kfree(panel->container);
}

// Fits the devm action signature and drops the reference that kref_init gave the allocation.
void panel_put_void(void *data)
{
	drm_panel_put(static_cast<struct drm_panel *>(data));
}

// Appends before head in a circular doubly linked list, so modes keep the order in which they were
// probed. An empty head must already point to itself.
void list_add_tail_hs(struct list_head *entry, struct list_head *head)
{
	entry->prev = head->prev;
	entry->next = head;
	head->prev->next = entry;
	head->prev = entry;
}

// The refresh rate is not stored in the mode, so it is computed here with drm_mode_vrefresh.
hostsim::Mode mode_of(const struct drm_display_mode *m)
{
	return {m->name, m->clock, m->hdisplay, m->hsync_start, m->hsync_end, m->htotal,
		m->vdisplay, m->vsync_start, m->vsync_end, m->vtotal, m->flags, m->type,
		m->width_mm, m->height_mm, drm_mode_vrefresh(m)};
}

}  // namespace

namespace hostsim::detail {

static void reset_drm()
{
	// Iterates over a copy because detach erases each pipeline from drm().pipelines while the loop
	// runs.
	for (hostsim::DisplayPipeline *p : std::vector<hostsim::DisplayPipeline *>(drm().pipelines))
		p->detach();
	drm() = Drm();
}

}  // namespace hostsim::detail

namespace hostsim {

size_t drm_panels()
{
	return drm().panels.size();
}

DisplayPipeline::~DisplayPipeline()
{
	detach();
}

// Detaches first, so attaching again replaces the previous panel. On -ENODEV (node unavailable) or
// -EPROBE_DEFER (no panel added for the node yet), the pipeline stays detached and next_minor is
// unchanged. The first successful attach gets "dri/0/DSI-1" and the next "dri/1/DSI-1".
int DisplayPipeline::attach(const Node &panel_node)
{
	detach();
	struct drm_panel *panel = of_drm_find_panel(panel_node.np());
	if (IS_ERR(panel))
		return (int)PTR_ERR(panel);
	panel_ = panel;
	// detach removes the directory only while hostsim_boot_id() still returns this value.
	boot_ = hostsim_boot_id();
	dir_path_ = detail::format("dri/%d/DSI-1", drm().next_minor++);
	dir_ = debugfs_mkdir_p(dir_path_);
	if (panel_->funcs && panel_->funcs->debugfs_init)
		panel_->funcs->debugfs_init(panel_, dir_);
	drm().pipelines.push_back(this);
	return 0;
}

void DisplayPipeline::detach()
{
	auto &v = drm().pipelines;
	// Returns early if not in the list, so a second call, or a call on a pipeline that never
	// attached, does nothing.
	if (std::find(v.begin(), v.end(), this) == v.end())
		return;
	v.erase(std::remove(v.begin(), v.end(), this), v.end());
	if (boot_ == hostsim_boot_id() && dir_)
		debugfs_remove(dir_);
	panel_ = nullptr;
	dir_ = nullptr;
	dir_path_.clear();
}

void DisplayPipeline::enable()
{
	if (!panel_)
		return;
	// With prepare_prev_first the hosts' pre_enable runs before the panel is prepared; otherwise
	// it runs after. In both cases host enable comes before panel enable, whose backlight is
	// switched on last.
	if (panel_->prepare_prev_first) {
		for (DsiHostModel *h : hosts_)
			h->pre_enable();
		drm_panel_prepare(panel_);
	} else {
		drm_panel_prepare(panel_);
		for (DsiHostModel *h : hosts_)
			h->pre_enable();
	}
	for (DsiHostModel *h : hosts_)
		h->enable();
	drm_panel_enable(panel_);
	run();
}

// Mirrors enable in reverse. The panel is disabled first, which switches the backlight off, then
// the hosts. prepare_prev_first makes the panel unprepare before the hosts' post_disable;
// otherwise it unprepares after.
void DisplayPipeline::disable()
{
	if (!panel_)
		return;
	drm_panel_disable(panel_);
	for (DsiHostModel *h : hosts_)
		h->disable();
	if (panel_->prepare_prev_first) {
		drm_panel_unprepare(panel_);
		for (DsiHostModel *h : hosts_)
			h->post_disable();
	} else {
		for (DsiHostModel *h : hosts_)
			h->post_disable();
		drm_panel_unprepare(panel_);
	}
	run();
}

int DisplayPipeline::modes(std::vector<Mode> *out, int *width_mm, int *height_mm)
{
	// A stack connector with a zeroed dummy device and an empty self-linked probed list. The
	// physical size stays 0 unless the panel's get_modes sets it.
	struct drm_device dev = {0};
	struct drm_connector connector = {};
	connector.dev = &dev;
	connector.connector_type = DRM_MODE_CONNECTOR_DSI;
	connector.probed_modes.next = connector.probed_modes.prev = &connector.probed_modes;
	// drm_panel_get_modes returns 0 for a null panel, so an unattached pipeline yields an empty
	// list and 0.
	int n = drm_panel_get_modes(panel_, &connector);
	out->clear();
	for (struct list_head *l = connector.probed_modes.next; l != &connector.probed_modes;) {
		struct drm_display_mode *m = container_of(l, struct drm_display_mode, head);
		// Advances before drm_mode_destroy frees the node that l points into.
		l = l->next;
		out->push_back(mode_of(m));
		drm_mode_destroy(&dev, m);
	}
	if (width_mm)
		*width_mm = (int)connector.display_info.width_mm;
	if (height_mm)
		*height_mm = (int)connector.display_info.height_mm;
	// The count reported by the driver, clamped at 0. It need not equal out->size().
	return n;
}

}  // namespace hostsim

extern "C" {

// size is the driver's container struct and offset is where the drm_panel sits in it, for example
// offsetof(struct foo, panel). The container pointer is returned, not the panel.
void *__devm_drm_panel_alloc(struct device *dev, size_t size, size_t offset,
			     const struct drm_panel_funcs *funcs, int connector_type)
{
	if (!funcs) {
		dev_warn(dev, "Missing funcs pointer\n");
		return ERR_PTR(-EINVAL);
	}
	void *container = kzalloc(size, GFP_KERNEL);
	if (!container)
		return ERR_PTR(-ENOMEM);
	auto *panel = reinterpret_cast<struct drm_panel *>(static_cast<char *>(container) + offset);
	panel->container = container;
	panel->funcs = funcs;
	kref_init(&panel->refcount);
	// If the action cannot be registered, the reset runs panel_put_void at once, dropping the only
	// reference and freeing the container.
	int err = devm_add_action_or_reset(dev, panel_put_void, panel);
	if (err)
		return ERR_PTR(err);
	// An unknown connector type only warns; the panel is still returned.
	if (connector_type == DRM_MODE_CONNECTOR_Unknown)
		pr_warn("[drm] %s: %s: a valid connector type is required!\n", __func__,
			dev_name(dev));
	// Self-linked heads mark both lists as empty.
	panel->list.next = panel->list.prev = &panel->list;
	panel->followers.next = panel->followers.prev = &panel->followers;
	mutex_init(&panel->follower_lock);
	panel->dev = dev;
	panel->connector_type = connector_type;
	return container;
}

struct drm_panel *drm_panel_get(struct drm_panel *panel)
{
	if (panel)
		kref_get(&panel->refcount);
	return panel;
}

void drm_panel_put(struct drm_panel *panel)
{
	if (panel)
		kref_put(&panel->refcount, panel_free);
}

// Nothing checks for duplicates. A panel added twice is listed twice, and drm_panel_remove erases
// every copy.
void drm_panel_add(struct drm_panel *panel)
{
	drm().panels.push_back(panel);
	panel->hs_added = true;
}

void drm_panel_remove(struct drm_panel *panel)
{
	auto &v = drm().panels;
	v.erase(std::remove(v.begin(), v.end(), panel), v.end());
	panel->hs_added = false;
}

static void panel_add_release(void *data)
{
	drm_panel_remove(static_cast<struct drm_panel *>(data));
}

// If the release action cannot be registered, the reset removes the panel again, so an error
// return leaves it unlisted.
int devm_drm_panel_add(struct device *dev, struct drm_panel *panel)
{
	drm_panel_add(panel);
	return devm_add_action_or_reset(dev, panel_add_release, panel);
}

void drm_panel_prepare(struct drm_panel *panel)
{
	if (!panel)
		return;
	if (panel->prepared) {
		dev_warn(panel->dev, "Skipping prepare of already prepared panel\n");
		return;
	}
	mutex_lock(&panel->follower_lock);
	// The flag is set only when the hook is absent or succeeds. After a failed prepare the panel
	// stays unprepared and a later call retries; the error is not returned.
	if (!panel->funcs || !panel->funcs->prepare || panel->funcs->prepare(panel) >= 0)
		panel->prepared = true;
	mutex_unlock(&panel->follower_lock);
}

void drm_panel_unprepare(struct drm_panel *panel)
{
	if (!panel)
		return;
	if (!panel->prepared) {
		dev_warn(panel->dev, "Skipping unprepare of already unprepared panel\n");
		return;
	}
	mutex_lock(&panel->follower_lock);
	if (!panel->funcs || !panel->funcs->unprepare || panel->funcs->unprepare(panel) >= 0)
		panel->prepared = false;
	mutex_unlock(&panel->follower_lock);
}

void drm_panel_enable(struct drm_panel *panel)
{
	if (!panel)
		return;
	if (panel->enabled) {
		dev_warn(panel->dev, "Skipping enable of already enabled panel\n");
		return;
	}
	mutex_lock(&panel->follower_lock);
	// The backlight is switched on only after a successful enable. A backlight failure is logged
	// at info level and does not clear enabled.
	if (!panel->funcs || !panel->funcs->enable || panel->funcs->enable(panel) >= 0) {
		panel->enabled = true;
		int ret = backlight_enable(panel->backlight);
		if (ret < 0)
			dev_info(panel->dev, "failed to enable backlight: %d\n", ret);
	}
	mutex_unlock(&panel->follower_lock);
}

void drm_panel_disable(struct drm_panel *panel)
{
	if (!panel)
		return;
	if (!panel->enabled) {
		dev_warn(panel->dev, "Skipping disable of already disabled panel\n");
		return;
	}
	mutex_lock(&panel->follower_lock);
	// The backlight goes off before the driver's disable runs, even if that disable then fails and
	// enabled stays true.
	int ret = backlight_disable(panel->backlight);
	if (ret < 0)
		dev_info(panel->dev, "failed to disable backlight: %d\n", ret);
	if (!panel->funcs || !panel->funcs->disable || panel->funcs->disable(panel) >= 0)
		panel->enabled = false;
	mutex_unlock(&panel->follower_lock);
}

int drm_panel_get_modes(struct drm_panel *panel, struct drm_connector *connector)
{
	if (!panel || !panel->funcs || !panel->funcs->get_modes)
		return 0;
	int num = panel->funcs->get_modes(panel, connector);
	// Negative counts from the driver become 0.
	return num > 0 ? num : 0;
}

struct drm_panel *of_drm_find_panel(const struct device_node *np)
{
	// Returns -ENODEV for an unavailable node, the first added panel whose device has this node,
	// or else -EPROBE_DEFER so the consumer retries after the panel driver adds it.
	if (!of_device_is_available(np))
		return (struct drm_panel *)ERR_PTR(-ENODEV);
	for (struct drm_panel *panel : drm().panels)
		if (panel->dev->of_node == np)
			return panel;
	return (struct drm_panel *)ERR_PTR(-EPROBE_DEFER);
}

struct drm_display_mode *drm_mode_duplicate(struct drm_device *dev,
					    const struct drm_display_mode *mode)
{
	(void)dev;
	auto *m = static_cast<struct drm_display_mode *>(kmalloc(sizeof(struct drm_display_mode), GFP_KERNEL));
	if (!m)
		return NULL;
	*m = *mode;
	// Reset so that the copy is not linked into the source's list.
	m->head.next = m->head.prev = &m->head;
	return m;
}

void drm_mode_destroy(struct drm_device *dev, struct drm_display_mode *mode)
{
	(void)dev;
	kfree(mode);
}

void drm_mode_set_name(struct drm_display_mode *mode)
{
	// Produces a name such as "1080x1920", truncated to DRM_DISPLAY_MODE_LEN.
	snprintf(mode->name, DRM_DISPLAY_MODE_LEN, "%dx%d", mode->hdisplay, mode->vdisplay);
}

void drm_mode_probed_add(struct drm_connector *connector, struct drm_display_mode *mode)
{
	list_add_tail_hs(&mode->head, &connector->probed_modes);
}

// Rounded to the nearest Hz, as drm_mode_vrefresh() does.
int drm_mode_vrefresh(const struct drm_display_mode *mode)
{
	// Zero totals return 0 instead of dividing by zero.
	if (mode->htotal == 0 || mode->vtotal == 0)
		return 0;
	unsigned int num = mode->clock;
	unsigned int den = mode->htotal * mode->vtotal;
	// clock is in kHz. For 148500 kHz with htotal 2200 and vtotal 1125, den is 2475000 and
	// (148500000 + 1237500) / 2475000 = 60.
	return (int)((num * 1000ULL + den / 2) / den);
}

int drm_connector_helper_get_modes_fixed(struct drm_connector *connector,
					 const struct drm_display_mode *fixed_mode)
{
	// Returns 1 with the copy added, or 0 if the copy cannot be allocated.
	struct drm_display_mode *mode = drm_mode_duplicate(connector->dev, fixed_mode);
	if (!mode) {
		pr_err("[drm] *ERROR* Failed to duplicate mode %dx%d\n", fixed_mode->hdisplay,
		       fixed_mode->vdisplay);
		return 0;
	}
	// Only unnamed modes get a generated name.
	if (mode->name[0] == '\0')
		drm_mode_set_name(mode);
	mode->type |= DRM_MODE_TYPE_PREFERRED;
	drm_mode_probed_add(connector, mode);
	// Only non-zero sizes override the connector's physical size.
	if (mode->width_mm)
		connector->display_info.width_mm = mode->width_mm;
	if (mode->height_mm)
		connector->display_info.height_mm = mode->height_mm;
	return 1;
}

}  // extern "C"

namespace hostsim::detail {

// The check reports panels still added, for example "2 DRM panels still registered".
const Registration registration({"drm_panel", Phase::BOARD_DEVICES, reset_drm,
	[](std::vector<std::string> &problems) {
		if (size_t n = hostsim::drm_panels())
			problems.push_back(format("%zu DRM panels still registered", n));
	}});

}  // namespace hostsim::detail
