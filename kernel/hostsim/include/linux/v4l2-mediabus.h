/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: the media-bus frame format. */
#ifndef _HOSTSIM_LINUX_V4L2_MEDIABUS_H
#define _HOSTSIM_LINUX_V4L2_MEDIABUS_H

#include "linux/media-bus-format.h"
#include "linux/types.h"
#include "linux/videodev2.h"

struct v4l2_mbus_framefmt {
	u32 width;
	u32 height;
	u32 code;
	u32 field;
	u32 colorspace;
	/* Both names share storage; which applies depends on whether code is a YCbCr or an HSV format. */
	union {
		u16 ycbcr_enc;
		u16 hsv_enc;
	};
	u16 quantization;
	u16 xfer_func;
	u16 flags;
	/* Reserved words keep the struct size fixed; leave them zero. */
	u16 reserved[10];
};

#endif
