/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: the sub-device user API structures. */
#ifndef _HOSTSIM_LINUX_V4L2_SUBDEV_H
#define _HOSTSIM_LINUX_V4L2_SUBDEV_H

#include "linux/types.h"
#include "linux/v4l2-mediabus.h"
#include "linux/videodev2.h"

/* TRY formats are scratch values for negotiation, and ACTIVE ones are what the device uses. */
enum v4l2_subdev_format_whence {
	V4L2_SUBDEV_FORMAT_TRY = 0,
	V4L2_SUBDEV_FORMAT_ACTIVE = 1,
};

struct v4l2_subdev_format {
	/* which takes a v4l2_subdev_format_whence value, pad the pad index, and stream the stream on
	   that pad. */
	u32 which;
	u32 pad;
	struct v4l2_mbus_framefmt format;
	u32 stream;
	u32 reserved[7];
};

struct v4l2_subdev_mbus_code_enum {
	u32 pad;
	/* Enumeration runs from index 0 upward until the call fails. */
	u32 index;
	u32 code;
	u32 which;
	u32 flags;
	u32 stream;
	u32 reserved[6];
};

struct v4l2_subdev_frame_size_enum {
	u32 index;
	u32 pad;
	u32 code;
	u32 min_width;
	u32 max_width;
	u32 min_height;
	u32 max_height;
	u32 which;
	u32 stream;
	u32 reserved[7];
};

struct v4l2_subdev_selection {
	u32 which;
	u32 pad;
	u32 target;
	u32 flags;
	/* r is the rectangle for the selection named by target. */
	struct v4l2_rect r;
	u32 stream;
	u32 reserved[7];
};

#endif
