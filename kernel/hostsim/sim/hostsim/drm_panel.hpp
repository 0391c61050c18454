// SPDX-License-Identifier: GPL-2.0-only
// DRM panels and the display driver in front of them.
//
// The fake models DRM panels: `__devm_drm_panel_alloc` (refcounted, freed by
// a devm put registered first), the registry and `of_drm_find_panel`, the
// void `drm_panel_*` wrappers with their prepared/enabled flags and
// "Skipping" warnings (backlight switched on after a successful enable, off
// before disable), modes and `drm_connector_helper_get_modes_fixed`;
// `hostsim::DisplayPipeline`, the display driver in front of a panel, calling
// the host models and the panel in the bridge chain's order for either
// `prepare_prev_first` and giving the panel its debugfs directory.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "hostsim/dsi.hpp"

struct dentry;
struct drm_panel;

namespace hostsim {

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

}  // namespace hostsim
