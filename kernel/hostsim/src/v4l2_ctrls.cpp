// SPDX-License-Identifier: GPL-2.0-only
// The V4L2 control framework (drivers/media/v4l2-core/v4l2-ctrls-*.c) for
// standard integer, 64-bit integer and menu controls, each its own cluster:
// creation with the per-id type, name and flags and the error latch,
// validation (integers clamped and rounded to the step, menu indexes out of
// range refused), s_ctrl only when the value changes and the value kept
// when it fails, range changes that clamp the current value and call
// s_ctrl on a change (read-only controls too), and the handler set-up.
#include <algorithm>
#include <cstring>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/kernel.h"
#include "linux/mutex.h"
#include "linux/slab.h"
#include "media/v4l2-ctrls.h"
#include "media/v4l2-fwnode.h"
#include "media/v4l2-subdev.h"
}

using namespace hostsim::detail;

namespace {

// One row of the table of standard controls that fill() searches; a row whose name is null stands
// for an id the table lacks.
struct StdCtrl {
	u32 id;
	const char *name;
	enum v4l2_ctrl_type type;
	// These are the flags the control starts with; ctrl_new adds HAS_WHICH_MIN_MAX to them.
	u32 flags;
};

// v4l2_ctrl_fill() for the ids hostsim knows.
const StdCtrl std_ctrls[] = {
	{ V4L2_CID_EXPOSURE, "Exposure", V4L2_CTRL_TYPE_INTEGER, 0 },
	{ V4L2_CID_CAMERA_ORIENTATION, "Camera Orientation", V4L2_CTRL_TYPE_MENU,
	  V4L2_CTRL_FLAG_READ_ONLY },
	{ V4L2_CID_CAMERA_SENSOR_ROTATION, "Camera Sensor Rotation", V4L2_CTRL_TYPE_INTEGER,
	  V4L2_CTRL_FLAG_READ_ONLY },
	{ V4L2_CID_VBLANK, "Vertical Blanking", V4L2_CTRL_TYPE_INTEGER, 0 },
	{ V4L2_CID_HBLANK, "Horizontal Blanking", V4L2_CTRL_TYPE_INTEGER, 0 },
	{ V4L2_CID_ANALOGUE_GAIN, "Analogue Gain", V4L2_CTRL_TYPE_INTEGER, 0 },
	{ V4L2_CID_LINK_FREQ, "Link Frequency", V4L2_CTRL_TYPE_INTEGER_MENU, 0 },
	{ V4L2_CID_PIXEL_RATE, "Pixel Rate", V4L2_CTRL_TYPE_INTEGER64, V4L2_CTRL_FLAG_READ_ONLY },
	{ V4L2_CID_TEST_PATTERN, "Test Pattern", V4L2_CTRL_TYPE_MENU, 0 },
};

// Indexed by the orientation value that v4l2_ctrl_new_fwnode_properties passes as the default,
// with the maximum at EXTERNAL; validate() reads qmenu[val][0], so every index up to the maximum
// must name a string.
const char *const orientation_menu[] = { "Front", "Back", "External", nullptr };

// An unknown id has no name, which creation refuses with -ERANGE.
StdCtrl fill(u32 id)
{
	// Linear search in which the first row with a matching id wins.
	for (const StdCtrl &c : std_ctrls)
		if (c.id == id)
			return c;
	// An unknown id comes back as a plain integer with no flags, so v4l2_ctrl_new_std lets it
	// through and ctrl_new then refuses it because the name is null.
	return { id, nullptr, V4L2_CTRL_TYPE_INTEGER, 0 };
}

// Only the camera orientation control has a built-in menu, which v4l2_ctrl_new_std_menu needs and
// v4l2_ctrl_new_std_menu_items refuses.
const char *const *std_menu(u32 id)
{
	return id == V4L2_CID_CAMERA_ORIENTATION ? orientation_menu : nullptr;
}

// Only the first error is latched; later errors are returned but never overwrite it, so hdl->error
// names the first failure, and every later ctrl_new becomes a no-op.
int handler_set_err(struct v4l2_ctrl_handler *hdl, int err)
{
	if (!hdl->error)
		hdl->error = err;
	return err;
}

// Checks a range for creation and for __v4l2_ctrl_modify_range. For menu types, step is the skip
// mask, and a set bit n hides item n.
int check_range(enum v4l2_ctrl_type type, s64 min, s64 max, u64 step, s64 def)
{
	switch (type) {
	case V4L2_CTRL_TYPE_BOOLEAN:
		// A boolean needs step 1 and a range inside 0..1, and then falls through to the integer
		// checks.
		if (step != 1 || max > 1 || min < 0)
			return -ERANGE;
		fallthrough;
	case V4L2_CTRL_TYPE_INTEGER:
	case V4L2_CTRL_TYPE_INTEGER64:
		// A zero step is refused because validate() divides by it.
		if (step == 0 || min > max || def < min || def > max)
			return -ERANGE;
		return 0;
	case V4L2_CTRL_TYPE_MENU:
	case V4L2_CTRL_TYPE_INTEGER_MENU:
		// A mask can only describe items below 64, so a maximum of 64 or more is refused when
		// there is a mask.
		if (min > max || def < min || def > max || min < 0 || (step && max >= 64))
			return -ERANGE;
		// The default may not be a skipped item; max 3, def 1 and mask 0x2 give -EINVAL. The def <
		// 64 guard keeps the shift defined.
		if (def < 64 && (step & (1ULL << def)))
			return -EINVAL;
		return 0;
	default:
		return 0;
	}
}

// INTEGER64 controls keep their values in hs_val64 and hs_cur64, and every other type uses val and
// cur.val; these helpers are where that choice is made.
s64 new_value(const struct v4l2_ctrl *ctrl)
{
	return ctrl->type == V4L2_CTRL_TYPE_INTEGER64 ? ctrl->hs_val64 : ctrl->val;
}

s64 cur_value(const struct v4l2_ctrl *ctrl)
{
	return ctrl->type == V4L2_CTRL_TYPE_INTEGER64 ? ctrl->hs_cur64 : ctrl->cur.val;
}

// For 32-bit types the value is cut to s32 before validation, so 0x100000005 is stored as 5.
void set_new(struct v4l2_ctrl *ctrl, s64 v)
{
	if (ctrl->type == V4L2_CTRL_TYPE_INTEGER64)
		ctrl->hs_val64 = v;
	else
		ctrl->val = (s32)v;
}

// Used to re-check the current value after a range change, and before handler setup calls s_ctrl.
void cur_to_new(struct v4l2_ctrl *ctrl)
{
	set_new(ctrl, cur_value(ctrl));
}

// Commits the new value; it runs only after s_ctrl succeeds, so on failure the current value stays
// as it was.
void new_to_cur(struct v4l2_ctrl *ctrl)
{
	if (ctrl->type == V4L2_CTRL_TYPE_INTEGER64)
		ctrl->hs_cur64 = ctrl->hs_val64;
	else
		ctrl->cur.val = ctrl->val;
}

// std_validate_elem(): integers are rounded to the step and clamped (with
// the kernel's 32-bit arithmetic), menus refuse what is out of range.
int validate(struct v4l2_ctrl *ctrl)
{
	switch (ctrl->type) {
	case V4L2_CTRL_TYPE_INTEGER: {
		s32 val = ctrl->val;
		// Rounds to the nearest step by adding half a step (or going straight to the maximum when
		// that would overshoot), clamps, then truncates the offset from the minimum to a whole
		// number of steps. With min 0, max 100 and step 10: 44 becomes 49 then 40, 46 becomes 51
		// then 50, and 97 (at least 95) becomes 100.
		if (ctrl->maximum >= 0 && val >= ctrl->maximum - (s32)(ctrl->step / 2))
			val = ctrl->maximum;
		else
			val += (s32)(ctrl->step / 2);
		val = std::clamp<s32>(val, (s32)ctrl->minimum, (s32)ctrl->maximum);
		// The offset is unsigned 32-bit, so a negative minimum still works: min -10 and val -3
		// give offset 7.
		u32 offset = val - ctrl->minimum;
		offset = ctrl->step * (offset / (u32)ctrl->step);
		ctrl->val = ctrl->minimum + offset;
		return 0;
	}
	case V4L2_CTRL_TYPE_INTEGER64: {
		s64 val = ctrl->hs_val64;
		// This is the same rounding done in 64-bit arithmetic on hs_val64.
		if (ctrl->maximum >= 0 && val >= ctrl->maximum - (s64)(ctrl->step / 2))
			val = ctrl->maximum;
		else
			val += (s64)(ctrl->step / 2);
		val = std::clamp<s64>(val, ctrl->minimum, ctrl->maximum);
		u64 offset = val - ctrl->minimum;
		offset /= ctrl->step;
		ctrl->hs_val64 = ctrl->minimum + offset * ctrl->step;
		return 0;
	}
	case V4L2_CTRL_TYPE_BOOLEAN:
		// Any nonzero value becomes 1.
		ctrl->val = !!ctrl->val;
		return 0;
	case V4L2_CTRL_TYPE_MENU:
	case V4L2_CTRL_TYPE_INTEGER_MENU:
		// A menu index outside the range gets -ERANGE, and a skipped index gets -EINVAL.
		if (ctrl->val < ctrl->minimum || ctrl->val > ctrl->maximum)
			return -ERANGE;
		if (ctrl->val < 64 && (ctrl->menu_skip_mask & (1ULL << ctrl->val)))
			return -EINVAL;
		// Only MENU has strings, and an item with an empty name is refused; INTEGER_MENU has no
		// such check.
		if (ctrl->type == V4L2_CTRL_TYPE_MENU && ctrl->qmenu[ctrl->val][0] == '\0')
			return -EINVAL;
		return 0;
	default:
		return 0;
	}
}

// set_ctrl() + try_or_set_cluster() for a one-control cluster.
int set_ctrl(struct v4l2_ctrl *ctrl)
{
	ctrl->is_new = 0;
	int ret = validate(ctrl);
	if (ret)
		return ret;
	ctrl->is_new = 1;
	if (ctrl->ops && ctrl->ops->try_ctrl) {
		ret = ctrl->ops->try_ctrl(ctrl);
		if (ret)
			return ret;
	}
	// A value equal to the current one after rounding is not sent to the driver. With step 10 and
	// current 40, a request of 44 rounds to 40 and returns 0 here.
	if (new_value(ctrl) == cur_value(ctrl))
		return 0;
	// With no s_ctrl, the value is committed anyway.
	if (ctrl->ops && ctrl->ops->s_ctrl) {
		ret = ctrl->ops->s_ctrl(ctrl);
		if (ret)
			return ret;
	}
	new_to_cur(ctrl);
	return 0;
}

// This is the creation path every constructor uses. Each failure returns null and latches the
// error, so a driver can create all its controls and check hdl->error once.
struct v4l2_ctrl *ctrl_new(struct v4l2_ctrl_handler *hdl, const struct v4l2_ctrl_ops *ops,
			   const StdCtrl &c, s64 min, s64 max, u64 step, s64 def,
			   const char *const *qmenu, const s64 *qmenu_int)
{
	// If the handler already has an error, creation is refused without recording anything.
	if (hdl->error)
		return nullptr;
	// Unknown ids (null name), private-range ids, and menus without their item array fail with
	// -ERANGE.
	if (!c.name || c.id >= V4L2_CID_PRIVATE_BASE ||
	    (c.type == V4L2_CTRL_TYPE_MENU && !qmenu) ||
	    (c.type == V4L2_CTRL_TYPE_INTEGER_MENU && !qmenu_int)) {
		handler_set_err(hdl, -ERANGE);
		return nullptr;
	}
	int err = check_range(c.type, min, max, step, def);
	if (err) {
		handler_set_err(hdl, err);
		return nullptr;
	}
	// The memory is zeroed, so hs_next, is_new and done start cleared.
	auto *ctrl = static_cast<struct v4l2_ctrl *>(kzalloc(sizeof(struct v4l2_ctrl), GFP_KERNEL));
	if (!ctrl) {
		handler_set_err(hdl, -ENOMEM);
		return nullptr;
	}
	// handler_new_ref(): the lookup entry is a second allocation
	ctrl->hs_ref = kzalloc(32, GFP_KERNEL);
	// The control is freed here, so a failed creation leaves nothing allocated and nothing linked.
	if (!ctrl->hs_ref) {
		kfree(ctrl);
		handler_set_err(hdl, -ENOMEM);
		return nullptr;
	}
	ctrl->handler = hdl;
	ctrl->ops = ops;
	ctrl->id = c.id;
	ctrl->name = c.name;
	ctrl->type = c.type;
	ctrl->flags = c.flags;
	// Set at creation on every simple type but these, as 7.2 does.
	if (c.type != V4L2_CTRL_TYPE_BUTTON && c.type != V4L2_CTRL_TYPE_CTRL_CLASS &&
	    c.type != V4L2_CTRL_TYPE_STRING)
		ctrl->flags |= V4L2_CTRL_FLAG_HAS_WHICH_MIN_MAX;
	ctrl->minimum = min;
	ctrl->maximum = max;
	ctrl->step = step;
	ctrl->default_value = def;
	// is_int is true for every type except INTEGER64; g_ctrl and s_ctrl use it to turn away 64-bit
	// controls.
	ctrl->is_int = c.type != V4L2_CTRL_TYPE_INTEGER64;
	if (c.type == V4L2_CTRL_TYPE_MENU)
		ctrl->qmenu = qmenu;
	else if (c.type == V4L2_CTRL_TYPE_INTEGER_MENU)
		ctrl->qmenu_int = qmenu_int;
	// Both slots start at the default, so the first set is compared against the default. s_ctrl is
	// not called here; handler setup does that.
	ctrl->cur.val = ctrl->val = (s32)def;
	ctrl->hs_cur64 = ctrl->hs_val64 = def;
	// Each control is a cluster of one.
	ctrl->ncontrols = 1;
	// The control is appended under the handler lock; this creation order is the order that find
	// and setup walk.
	mutex_lock(hdl->lock);
	if (hdl->hs_last)
		hdl->hs_last->hs_next = ctrl;
	else
		hdl->hs_first = ctrl;
	hdl->hs_last = ctrl;
	mutex_unlock(hdl->lock);
	return ctrl;
}

}  // namespace

extern "C" {

// The key is ignored. hs_buckets gets 1 + hint/8 pointers (a hint of 10 gives 2), and its presence
// marks the handler as set up for free. The error is reset to 0, or set to -ENOMEM.
int v4l2_ctrl_handler_init_class(struct v4l2_ctrl_handler *hdl, unsigned int nr_of_controls_hint,
				 void *key, const char *name)
{
	(void)key;
	mutex_init(&hdl->_lock);
	hdl->_lock.hs.name = name;
	hdl->lock = &hdl->_lock;
	hdl->hs_first = hdl->hs_last = nullptr;
	hdl->hs_buckets = kzalloc(sizeof(void *) * (1 + nr_of_controls_hint / 8), GFP_KERNEL);
	hdl->error = hdl->hs_buckets ? 0 : -ENOMEM;
	return hdl->error;
}

// A null handler returns 0. If hs_buckets is null (never set up, or already freed), the latched
// error is returned without walking anything; otherwise every control and its lookup entry are
// freed and the latched error is still returned.
int v4l2_ctrl_handler_free(struct v4l2_ctrl_handler *hdl)
{
	if (!hdl)
		return 0;
	if (!hdl->hs_buckets)
		return hdl->error;
	mutex_lock(hdl->lock);
	for (struct v4l2_ctrl *ctrl = hdl->hs_first, *next; ctrl; ctrl = next) {
		// next is read before the control is freed.
		next = ctrl->hs_next;
		kfree(ctrl->hs_ref);
		kfree(ctrl);
	}
	hdl->hs_first = hdl->hs_last = nullptr;
	kfree(hdl->hs_buckets);
	hdl->hs_buckets = nullptr;
	mutex_unlock(hdl->lock);
	return hdl->error;
}

// Menu ids are refused with -EINVAL because they need item arrays; unknown ids still go on and
// fail in ctrl_new.
struct v4l2_ctrl *v4l2_ctrl_new_std(struct v4l2_ctrl_handler *hdl, const struct v4l2_ctrl_ops *ops,
				    u32 id, s64 min, s64 max, u64 step, s64 def)
{
	StdCtrl c = fill(id);
	if (c.type == V4L2_CTRL_TYPE_MENU || c.type == V4L2_CTRL_TYPE_INTEGER_MENU) {
		handler_set_err(hdl, -EINVAL);
		return nullptr;
	}
	return ctrl_new(hdl, ops, c, min, max, step, def, nullptr, nullptr);
}

// The minimum is fixed at 0, and the mask is passed as step, which check_range and validate treat
// as the skip mask.
struct v4l2_ctrl *v4l2_ctrl_new_std_menu(struct v4l2_ctrl_handler *hdl,
					 const struct v4l2_ctrl_ops *ops, u32 id, u8 max,
					 u64 mask, u8 def)
{
	StdCtrl c = fill(id);
	const char *const *qmenu = std_menu(id);
	if (c.type != V4L2_CTRL_TYPE_MENU || !qmenu) {
		handler_set_err(hdl, -EINVAL);
		return nullptr;
	}
	return ctrl_new(hdl, ops, c, 0, max, mask, def, qmenu, nullptr);
}

// This takes the caller's item array, and only for menu ids that have no built-in list.
struct v4l2_ctrl *v4l2_ctrl_new_std_menu_items(struct v4l2_ctrl_handler *hdl,
					       const struct v4l2_ctrl_ops *ops, u32 id, u8 max,
					       u64 mask, u8 def, const char *const *qmenu)
{
	StdCtrl c = fill(id);
	if (std_menu(id) || c.type != V4L2_CTRL_TYPE_MENU || !qmenu) {
		handler_set_err(hdl, -EINVAL);
		return nullptr;
	}
	return ctrl_new(hdl, ops, c, 0, max, mask, def, qmenu, nullptr);
}

// An integer menu has no skip mask, so step is 0.
struct v4l2_ctrl *v4l2_ctrl_new_int_menu(struct v4l2_ctrl_handler *hdl,
					 const struct v4l2_ctrl_ops *ops, u32 id, u8 max, u8 def,
					 const s64 *qmenu_int)
{
	StdCtrl c = fill(id);
	if (c.type != V4L2_CTRL_TYPE_INTEGER_MENU) {
		handler_set_err(hdl, -EINVAL);
		return nullptr;
	}
	return ctrl_new(hdl, ops, c, 0, max, 0, def, nullptr, qmenu_int);
}

// Does nothing if the handler already has an error. The orientation and rotation controls are each
// created only when their property is not UNSET, and failures are reported through hdl->error.
int v4l2_ctrl_new_fwnode_properties(struct v4l2_ctrl_handler *hdl,
				    const struct v4l2_ctrl_ops *ctrl_ops,
				    const struct v4l2_fwnode_device_properties *p)
{
	if (hdl->error)
		return hdl->error;
	if (p->orientation != V4L2_FWNODE_PROPERTY_UNSET) {
		u32 orientation;
		switch (p->orientation) {
		case V4L2_FWNODE_ORIENTATION_FRONT:
			orientation = V4L2_CAMERA_ORIENTATION_FRONT;
			break;
		case V4L2_FWNODE_ORIENTATION_BACK:
			orientation = V4L2_CAMERA_ORIENTATION_BACK;
			break;
		case V4L2_FWNODE_ORIENTATION_EXTERNAL:
			orientation = V4L2_CAMERA_ORIENTATION_EXTERNAL;
			break;
		default:
			// This is reached only while hdl->error is 0, so nothing earlier is overwritten.
			hdl->error = -EINVAL;
			return hdl->error;
		}
		if (!v4l2_ctrl_new_std_menu(hdl, ctrl_ops, V4L2_CID_CAMERA_ORIENTATION,
					    V4L2_CAMERA_ORIENTATION_EXTERNAL, 0, orientation))
			return hdl->error;
	}
	if (p->rotation != V4L2_FWNODE_PROPERTY_UNSET) {
		// min, max and default are all the rotation, so 180 gives a control fixed at 180..180.
		if (!v4l2_ctrl_new_std(hdl, ctrl_ops, V4L2_CID_CAMERA_SENSOR_ROTATION, p->rotation,
				       p->rotation, 1, p->rotation))
			return hdl->error;
	}
	return hdl->error;
}

// Linear walk that returns the first control with the id, or null.
struct v4l2_ctrl *v4l2_ctrl_find(struct v4l2_ctrl_handler *hdl, u32 id)
{
	if (!hdl)
		return nullptr;
	for (struct v4l2_ctrl *ctrl = hdl->hs_first; ctrl; ctrl = ctrl->hs_next)
		if (ctrl->id == id)
			return ctrl;
	return nullptr;
}

// The caller holds the handler lock. A bad range returns before anything changes. Otherwise the
// current value is re-validated against the new range; a menu value that is now invalid falls back
// to the default. Example: an integer at 80 given the range 0..50 becomes 50, and s_ctrl gets 50.
int __v4l2_ctrl_modify_range(struct v4l2_ctrl *ctrl, s64 min, s64 max, u64 step, s64 def)
{
	lockdep_assert_held(ctrl->handler->lock);
	switch (ctrl->type) {
	case V4L2_CTRL_TYPE_INTEGER:
	case V4L2_CTRL_TYPE_INTEGER64:
	case V4L2_CTRL_TYPE_BOOLEAN:
	case V4L2_CTRL_TYPE_MENU:
	case V4L2_CTRL_TYPE_INTEGER_MENU:
		break;
	default:
		return -EINVAL;
	}
	int ret = check_range(ctrl->type, min, max, step, def);
	if (ret)
		return ret;
	ctrl->minimum = min;
	ctrl->maximum = max;
	ctrl->step = step;
	ctrl->default_value = def;
	cur_to_new(ctrl);
	if (validate(ctrl))
		set_new(ctrl, def);
	// A change of value goes through s_ctrl, whatever the control's flags.
	if (new_value(ctrl) != cur_value(ctrl))
		ret = set_ctrl(ctrl);
	return ret;
}

int __v4l2_ctrl_s_ctrl(struct v4l2_ctrl *ctrl, s32 val)
{
	lockdep_assert_held(ctrl->handler->lock);
	// A 64-bit control warns and is refused; use the int64 variant.
	if (WARN_ON(!ctrl->is_int))
		return -EINVAL;
	ctrl->val = val;
	return set_ctrl(ctrl);
}

int __v4l2_ctrl_s_ctrl_int64(struct v4l2_ctrl *ctrl, s64 val)
{
	lockdep_assert_held(ctrl->handler->lock);
	if (WARN_ON(ctrl->type != V4L2_CTRL_TYPE_INTEGER64))
		return -EINVAL;
	ctrl->hs_val64 = val;
	return set_ctrl(ctrl);
}

// s_ctrl for every writable control in creation order, changed or not.
int __v4l2_ctrl_handler_setup(struct v4l2_ctrl_handler *hdl)
{
	if (!hdl)
		return 0;
	lockdep_assert_held(hdl->lock);
	// done is cleared on every control first and set as each is handled, so each control is
	// visited at most once per call.
	for (struct v4l2_ctrl *ctrl = hdl->hs_first; ctrl; ctrl = ctrl->hs_next)
		ctrl->done = false;
	for (struct v4l2_ctrl *ctrl = hdl->hs_first; ctrl; ctrl = ctrl->hs_next) {
		if (ctrl->done || ctrl->type == V4L2_CTRL_TYPE_BUTTON ||
		    (ctrl->flags & V4L2_CTRL_FLAG_READ_ONLY))
			continue;
		// s_ctrl sees the current value as the new one, with is_new set. The first failure stops
		// the walk, leaving later controls unapplied.
		cur_to_new(ctrl);
		ctrl->is_new = 1;
		ctrl->done = true;
		if (ctrl->ops && ctrl->ops->s_ctrl) {
			int ret = ctrl->ops->s_ctrl(ctrl);
			if (ret)
				return ret;
		}
	}
	return 0;
}

int v4l2_ctrl_handler_setup(struct v4l2_ctrl_handler *hdl)
{
	if (!hdl)
		return 0;
	mutex_lock(hdl->lock);
	int ret = __v4l2_ctrl_handler_setup(hdl);
	mutex_unlock(hdl->lock);
	return ret;
}

// Returns the current 32-bit value read under the handler lock; a 64-bit control warns and returns
// 0.
s32 v4l2_ctrl_g_ctrl(struct v4l2_ctrl *ctrl)
{
	if (WARN_ON(!ctrl->is_int))
		return 0;
	v4l2_ctrl_lock(ctrl);
	s32 v = ctrl->cur.val;
	v4l2_ctrl_unlock(ctrl);
	return v;
}

s64 v4l2_ctrl_g_ctrl_int64(struct v4l2_ctrl *ctrl)
{
	if (WARN_ON(ctrl->type != V4L2_CTRL_TYPE_INTEGER64))
		return 0;
	v4l2_ctrl_lock(ctrl);
	s64 v = ctrl->hs_cur64;
	v4l2_ctrl_unlock(ctrl);
	return v;
}

}  // extern "C"

namespace hostsim {

// If the control is missing, only ret is set to -EINVAL. Otherwise this is a snapshot taken under
// the lock; value is the current value from the slot that fits the type, and name points into the
// table.
CtrlInfo ctrl_info(struct v4l2_subdev *sd, uint32_t id)
{
	CtrlInfo out;
	struct v4l2_ctrl *ctrl = v4l2_ctrl_find(sd->ctrl_handler, id);
	if (!ctrl) {
		out.ret = -EINVAL;
		return out;
	}
	v4l2_ctrl_lock(ctrl);
	out.type = ctrl->type;
	out.minimum = ctrl->minimum;
	out.maximum = ctrl->maximum;
	out.default_value = ctrl->default_value;
	out.step = ctrl->step;
	out.flags = ctrl->flags;
	out.value = cur_value(ctrl);
	out.name = ctrl->name;
	v4l2_ctrl_unlock(ctrl);
	return out;
}

// VIDIOC_S_EXT_CTRLS with one control: read-only ones refuse, the value is
// validated, then set under the handler's lock.
int ctrl_set(struct v4l2_subdev *sd, uint32_t id, int64_t value, int64_t *result)
{
	// The lookup and the read-only check run before the lock is taken.
	struct v4l2_ctrl *ctrl = v4l2_ctrl_find(sd->ctrl_handler, id);
	if (!ctrl)
		return -EINVAL;
	if (ctrl->flags & V4L2_CTRL_FLAG_READ_ONLY)
		return -EACCES;
	v4l2_ctrl_lock(ctrl);
	set_new(ctrl, value);
	int ret = set_ctrl(ctrl);
	// The result is written only on success and holds the committed, rounded value; with step 10,
	// a request of 44 gives 40. run() follows whatever the outcome.
	if (!ret && result)
		*result = cur_value(ctrl);
	v4l2_ctrl_unlock(ctrl);
	run();
	return ret;
}

}  // namespace hostsim
