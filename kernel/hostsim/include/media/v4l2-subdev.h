/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: V4L2 sub-devices with their states (one lock shared by the
 * active and every try state when the driver gives one), pad operations
 * and stream enabling.
 */
#ifndef _HOSTSIM_MEDIA_V4L2_SUBDEV_H
#define _HOSTSIM_MEDIA_V4L2_SUBDEV_H

#include "linux/lockdep.h"
#include "linux/mutex.h"
#include "linux/types.h"
#include "linux/v4l2-subdev.h"
#include "media/media-entity.h"
#include "media/v4l2-mediabus.h"

struct device;
struct fwnode_handle;
struct module;
struct v4l2_ctrl_handler;
struct v4l2_device;
struct v4l2_subdev;

/* Each flag is a distinct bit, so they can be combined in v4l2_subdev.flags. */
#define V4L2_SUBDEV_FL_IS_I2C		(1U << 0)
#define V4L2_SUBDEV_FL_IS_SPI		(1U << 1)
#define V4L2_SUBDEV_FL_HAS_DEVNODE	(1U << 2)
#define V4L2_SUBDEV_FL_HAS_EVENTS	(1U << 3)
#define V4L2_SUBDEV_FL_STREAMS		(1U << 4)

/* The size of name[] below, terminating NUL included. */
#define V4L2_SUBDEV_NAME_SIZE		52

/* What a state keeps for each pad: the media-bus format, the crop and compose rectangles, and the
   frame interval. */
struct v4l2_subdev_pad_config {
	struct v4l2_mbus_framefmt format;
	struct v4l2_rect crop;
	struct v4l2_rect compose;
	struct v4l2_fract interval;
};

/* _lock is the state's own mutex, while lock is the one v4l2_subdev_lock_state() takes, whichever
   mutex it points at; sd points back at the owning sub-device. */
struct v4l2_subdev_state {
	struct mutex _lock;
	struct mutex *lock;
	struct v4l2_subdev *sd;
	struct v4l2_subdev_pad_config *pads;
};

/* A non-zero enable starts streaming and zero stops it. */
struct v4l2_subdev_video_ops {
	int (*s_stream)(struct v4l2_subdev *sd, int enable);
};

struct v4l2_subdev_pad_ops {
	int (*enum_mbus_code)(struct v4l2_subdev *sd, struct v4l2_subdev_state *state,
			      struct v4l2_subdev_mbus_code_enum *code);
	int (*enum_frame_size)(struct v4l2_subdev *sd, struct v4l2_subdev_state *state,
			       struct v4l2_subdev_frame_size_enum *fse);
	int (*get_fmt)(struct v4l2_subdev *sd, struct v4l2_subdev_state *state,
		       struct v4l2_subdev_format *format);
	int (*set_fmt)(struct v4l2_subdev *sd, struct v4l2_subdev_state *state,
		       struct v4l2_subdev_format *format);
	int (*get_selection)(struct v4l2_subdev *sd, struct v4l2_subdev_state *state,
			     struct v4l2_subdev_selection *sel);
	int (*set_selection)(struct v4l2_subdev *sd, struct v4l2_subdev_state *state,
			     struct v4l2_subdev_selection *sel);
	/* Each set bit of streams_mask names one stream on the given pad. */
	int (*enable_streams)(struct v4l2_subdev *sd, struct v4l2_subdev_state *state,
			      u32 pad, u64 streams_mask);
	int (*disable_streams)(struct v4l2_subdev *sd, struct v4l2_subdev_state *state,
			       u32 pad, u64 streams_mask);
};

/* Only the video and pad tables have types here; the other members are opaque pointers that this
   header never dereferences. */
struct v4l2_subdev_ops {
	const void *core;
	const void *tuner;
	const void *audio;
	const struct v4l2_subdev_video_ops *video;
	const void *vbi;
	const void *ir;
	const void *sensor;
	const struct v4l2_subdev_pad_ops *pad;
};

struct v4l2_subdev_internal_ops {
	int (*init_state)(struct v4l2_subdev *sd, struct v4l2_subdev_state *state);
	int (*registered)(struct v4l2_subdev *sd);
	void (*unregistered)(struct v4l2_subdev *sd);
	int (*open)(struct v4l2_subdev *sd, void *fh);
	int (*close)(struct v4l2_subdev *sd, void *fh);
	void (*release)(struct v4l2_subdev *sd);
};

struct v4l2_subdev {
	struct media_entity entity;
	struct module *owner;
	bool owner_v4l2_dev;
	u32 flags;
	struct v4l2_device *v4l2_dev;
	const struct v4l2_subdev_ops *ops;
	const struct v4l2_subdev_internal_ops *internal_ops;
	struct v4l2_ctrl_handler *ctrl_handler;
	char name[V4L2_SUBDEV_NAME_SIZE];
	u32 grp_id;
	void *dev_priv;
	void *host_priv;
	struct device *dev;
	struct fwnode_handle *fwnode;
	/* active_state is the state that the inline helpers below lock and check; they return NULL
	   when it is not set. */
	struct mutex *state_lock;
	struct v4l2_subdev_state *active_state;
	u64 enabled_pads;
	bool s_stream_enabled;
	/* simulator state: the async registration */
	void *hs_async;
};

#ifdef __cplusplus
extern "C" {
#endif
/* The stream argument is explicit here; the macros below default it to 0. */
struct v4l2_mbus_framefmt *__v4l2_subdev_state_get_format(struct v4l2_subdev_state *state,
							  unsigned int pad, u32 stream);
struct v4l2_rect *__v4l2_subdev_state_get_crop(struct v4l2_subdev_state *state,
					       unsigned int pad, u32 stream);
/* The macro form passes the stringized argument as the name and a NULL key. */
int __v4l2_subdev_init_finalize(struct v4l2_subdev *sd, const char *name, void *key);
void v4l2_subdev_cleanup(struct v4l2_subdev *sd);
int v4l2_subdev_get_fmt(struct v4l2_subdev *sd, struct v4l2_subdev_state *state,
			struct v4l2_subdev_format *format);
int v4l2_subdev_link_validate(struct media_link *link);
int v4l2_subdev_s_stream_helper(struct v4l2_subdev *sd, int enable);
int v4l2_subdev_enable_streams(struct v4l2_subdev *sd, u32 pad, u64 streams_mask);
int v4l2_subdev_disable_streams(struct v4l2_subdev *sd, u32 pad, u64 streams_mask);
bool v4l2_subdev_is_streaming(struct v4l2_subdev *sd);
void v4l2_subdev_init(struct v4l2_subdev *sd, const struct v4l2_subdev_ops *ops);
#ifdef __cplusplus
}
#endif

/* The stream argument is optional: 0 when left out. */
#define v4l2_subdev_state_get_format(state, pad, ...) \
	__v4l2_subdev_state_get_format(state, pad, 0 __VA_OPT__(+) __VA_ARGS__)
/* Expands to 0 when the stream is left out, and to 0 + stream when it is given:
   v4l2_subdev_state_get_crop(st, 1, 2) calls the helper with pad 1 and stream 0 + 2. */
#define v4l2_subdev_state_get_crop(state, pad, ...) \
	__v4l2_subdev_state_get_crop(state, pad, 0 __VA_OPT__(+) __VA_ARGS__)

/* The name is the stringized argument, so v4l2_subdev_init_finalize(&s->sd) passes "&s->sd". */
#define v4l2_subdev_init_finalize(sd) __v4l2_subdev_init_finalize(sd, #sd, NULL)

/* Takes whichever mutex state->lock points at, which may be shared with other states. */
static inline void v4l2_subdev_lock_state(struct v4l2_subdev_state *state)
{
	mutex_lock(state->lock);
}

static inline void v4l2_subdev_unlock_state(struct v4l2_subdev_state *state)
{
	mutex_unlock(state->lock);
}

/* Takes no lock: when there is an active state, lockdep only checks that the caller already holds
   its lock; with no active state it returns NULL without any check. */
static inline struct v4l2_subdev_state *
v4l2_subdev_get_locked_active_state(struct v4l2_subdev *sd)
{
	if (sd->active_state)
		lockdep_assert_held(sd->active_state->lock);
	return sd->active_state;
}

/* Locks only when there is an active state; a non-NULL result is returned locked and must be
   released with v4l2_subdev_unlock_state(), while NULL comes back with nothing taken. */
static inline struct v4l2_subdev_state *
v4l2_subdev_lock_and_get_active_state(struct v4l2_subdev *sd)
{
	if (sd->active_state)
		v4l2_subdev_lock_state(sd->active_state);
	return sd->active_state;
}

/* dev_priv is the driver's own pointer: v4l2_get_subdevdata() returns whatever was last stored
   here. */
static inline void v4l2_set_subdevdata(struct v4l2_subdev *sd, void *p)
{
	sd->dev_priv = p;
}

static inline void *v4l2_get_subdevdata(const struct v4l2_subdev *sd)
{
	return sd->dev_priv;
}

#endif
