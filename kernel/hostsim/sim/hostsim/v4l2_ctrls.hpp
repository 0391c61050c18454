// SPDX-License-Identifier: GPL-2.0-only
// V4L2 controls as user space sees them.
//
// The fake models the control framework for standard integer, 64-bit and menu
// controls, each its own cluster: type, name and flags per id (pixel rate
// read-only 64-bit, orientation and rotation read-only), creation errors
// latched in the handler (later creations give NULL), integers rounded and
// clamped, menus out of range -ERANGE, s_ctrl only on a change and the old
// value kept when it fails, `__v4l2_ctrl_modify_range` clamping the current
// value and calling s_ctrl on a change (read-only controls too),
// `__v4l2_ctrl_handler_setup` in creation order skipping read-only ones, lock
// assertions; user access (`ctrl_set`, read-only -EACCES) and queries
// (`ctrl_info`) for tests.
#pragma once

#include <cstdint>
#include <string>

struct device;
struct v4l2_subdev;

namespace hostsim {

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

}  // namespace hostsim
