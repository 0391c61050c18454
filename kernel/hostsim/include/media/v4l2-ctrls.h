/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: the V4L2 control framework for integer, 64-bit integer and menu
 * controls without clusters, with the 7.2 rules for values, ranges and
 * calls of s_ctrl.
 */
#ifndef _HOSTSIM_MEDIA_V4L2_CTRLS_H
#define _HOSTSIM_MEDIA_V4L2_CTRLS_H

#include "linux/mutex.h"
#include "linux/types.h"
#include "linux/videodev2.h"

struct v4l2_ctrl;
struct v4l2_ctrl_handler;
struct v4l2_fwnode_device_properties;

/* The usual V4L2 roles: g_volatile_ctrl reads a value back from the hardware, try_ctrl checks a
   proposed value, and s_ctrl applies the value in val. */
struct v4l2_ctrl_ops {
	int (*g_volatile_ctrl)(struct v4l2_ctrl *ctrl);
	int (*try_ctrl)(struct v4l2_ctrl *ctrl);
	int (*s_ctrl)(struct v4l2_ctrl *ctrl);
};

struct v4l2_ctrl {
	struct v4l2_ctrl_handler *handler;
	struct v4l2_ctrl **cluster;
	unsigned int ncontrols;
	unsigned int done:1;
	unsigned int is_new:1;
	unsigned int has_changed:1;
	unsigned int is_int:1;
	const struct v4l2_ctrl_ops *ops;
	u32 id;
	const char *name;
	enum v4l2_ctrl_type type;
	s64 minimum, maximum, default_value;
	/* Integer controls use step and menu controls use menu_skip_mask; the two share storage, so a
	   control has only one of them. */
	union {
		u64 step;
		u64 menu_skip_mask;
	};
	/* Menu controls created with item names use qmenu, and integer menus from
	   v4l2_ctrl_new_int_menu() use qmenu_int; the two share storage. */
	union {
		const char * const *qmenu;
		const s64 *qmenu_int;
	};
	unsigned long flags;
	void *priv;
	/* val is the value being set or tried and cur.val is the value in effect; both are 32-bit,
	   which is why 64-bit controls need the separate fields below. */
	s32 val;
	struct {
		s32 val;
	} cur;
	/* simulator state: the values of 64-bit controls, the next control */
	s64 hs_val64;
	s64 hs_cur64;
	/* Each control links to the next one made on the same handler; the chain runs from the
	   handler's hs_first to its hs_last. */
	struct v4l2_ctrl *hs_next;
	void *hs_ref;
};

struct v4l2_ctrl_handler {
	/* _lock is the handler's own mutex, while lock is the pointer that v4l2_ctrl_lock() and
	   v4l2_ctrl_unlock() follow, so it must be set before either is called. */
	struct mutex _lock;
	struct mutex *lock;
	int error;
	/* simulator state: the controls in creation order */
	struct v4l2_ctrl *hs_first;
	struct v4l2_ctrl *hs_last;
	void *hs_buckets;
};

#ifdef __cplusplus
extern "C" {
#endif
int v4l2_ctrl_handler_init_class(struct v4l2_ctrl_handler *hdl, unsigned int nr_of_controls_hint,
				 void *key, const char *name);
int v4l2_ctrl_handler_free(struct v4l2_ctrl_handler *hdl);
struct v4l2_ctrl *v4l2_ctrl_new_std(struct v4l2_ctrl_handler *hdl, const struct v4l2_ctrl_ops *ops,
				    u32 id, s64 min, s64 max, u64 step, s64 def);
struct v4l2_ctrl *v4l2_ctrl_new_std_menu(struct v4l2_ctrl_handler *hdl,
					 const struct v4l2_ctrl_ops *ops, u32 id, u8 max,
					 u64 mask, u8 def);
struct v4l2_ctrl *v4l2_ctrl_new_std_menu_items(struct v4l2_ctrl_handler *hdl,
					       const struct v4l2_ctrl_ops *ops, u32 id, u8 max,
					       u64 mask, u8 def, const char * const *qmenu);
struct v4l2_ctrl *v4l2_ctrl_new_int_menu(struct v4l2_ctrl_handler *hdl,
					 const struct v4l2_ctrl_ops *ops, u32 id, u8 max, u8 def,
					 const s64 *qmenu_int);
int v4l2_ctrl_new_fwnode_properties(struct v4l2_ctrl_handler *hdl,
				    const struct v4l2_ctrl_ops *ctrl_ops,
				    const struct v4l2_fwnode_device_properties *p);
struct v4l2_ctrl *v4l2_ctrl_find(struct v4l2_ctrl_handler *hdl, u32 id);
int __v4l2_ctrl_modify_range(struct v4l2_ctrl *ctrl, s64 min, s64 max, u64 step, s64 def);
int __v4l2_ctrl_s_ctrl(struct v4l2_ctrl *ctrl, s32 val);
int __v4l2_ctrl_s_ctrl_int64(struct v4l2_ctrl *ctrl, s64 val);
int __v4l2_ctrl_handler_setup(struct v4l2_ctrl_handler *hdl);
int v4l2_ctrl_handler_setup(struct v4l2_ctrl_handler *hdl);
s32 v4l2_ctrl_g_ctrl(struct v4l2_ctrl *ctrl);
s64 v4l2_ctrl_g_ctrl_int64(struct v4l2_ctrl *ctrl);
#ifdef __cplusplus
}
#endif

/* The handler's name is the stringized argument (v4l2_ctrl_handler_init(&s->hdl, 4) passes
   "&s->hdl"), and no lock class key is given. */
#define v4l2_ctrl_handler_init(hdl, nr_of_controls_hint) \
	v4l2_ctrl_handler_init_class(hdl, nr_of_controls_hint, NULL, #hdl)

/* The lock is reached through ctrl->handler->lock, so every control of a handler shares that
   handler's one mutex. */
static inline void v4l2_ctrl_lock(struct v4l2_ctrl *ctrl)
{
	mutex_lock(ctrl->handler->lock);
}

static inline void v4l2_ctrl_unlock(struct v4l2_ctrl *ctrl)
{
	mutex_unlock(ctrl->handler->lock);
}

#endif
