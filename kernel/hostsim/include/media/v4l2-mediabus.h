/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: media-bus types and their configurations. */
#ifndef _HOSTSIM_MEDIA_V4L2_MEDIABUS_H
#define _HOSTSIM_MEDIA_V4L2_MEDIABUS_H

#include "linux/bits.h"
#include "linux/v4l2-mediabus.h"

/* Eight data lanes at most; lane_polarities below holds one entry more than this. */
#define V4L2_MBUS_CSI2_MAX_DATA_LANES		8
#define V4L2_MBUS_CSI2_NONCONTINUOUS_CLOCK	BIT(6)

struct v4l2_mbus_config_parallel {
	unsigned int flags;
	unsigned char bus_width;
	unsigned char data_shift;
};

struct v4l2_mbus_config_mipi_csi1 {
	/* Both flags are single-bit fields. */
	unsigned char clock_inv:1;
	unsigned char strobe:1;
	bool lane_polarity[2];
	unsigned char data_lane;
	unsigned char clock_lane;
};

/* flags takes bits such as V4L2_MBUS_CSI2_NONCONTINUOUS_CLOCK, which is bit 6. */
struct v4l2_mbus_config_mipi_csi2 {
	unsigned int flags;
	unsigned char data_lanes[V4L2_MBUS_CSI2_MAX_DATA_LANES];
	unsigned char clock_lane;
	unsigned char num_data_lanes;
	bool lane_polarities[1 + V4L2_MBUS_CSI2_MAX_DATA_LANES];
	unsigned char line_orders[V4L2_MBUS_CSI2_MAX_DATA_LANES];
};

/* V4L2_MBUS_INVALID is the last value and comes after every real bus type. */
enum v4l2_mbus_type {
	V4L2_MBUS_UNKNOWN,
	V4L2_MBUS_PARALLEL,
	V4L2_MBUS_BT656,
	V4L2_MBUS_CSI1,
	V4L2_MBUS_CCP2,
	V4L2_MBUS_CSI2_DPHY,
	V4L2_MBUS_CSI2_CPHY,
	V4L2_MBUS_DPI,
	V4L2_MBUS_INVALID,
};

#endif
