/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: endpoint and device-property parsing of the V4L2 fwnode API. */
#ifndef _HOSTSIM_MEDIA_V4L2_FWNODE_H
#define _HOSTSIM_MEDIA_V4L2_FWNODE_H

#include "linux/property.h"
#include "linux/types.h"
#include "media/v4l2-mediabus.h"

struct device;

struct v4l2_fwnode_endpoint {
	struct fwnode_endpoint base;
	enum v4l2_mbus_type bus_type;
	struct {
		struct v4l2_mbus_config_parallel parallel;
		struct v4l2_mbus_config_mipi_csi1 mipi_csi1;
		struct v4l2_mbus_config_mipi_csi2 mipi_csi2;
	} bus;
	u64 *link_frequencies;
	unsigned int nr_of_link_frequencies;
};

#define V4L2_FWNODE_PROPERTY_UNSET	(-1U)

/* Holds V4L2_FWNODE_PROPERTY_UNSET too: unsigned, in C++ as well. */
#ifdef __cplusplus
enum v4l2_fwnode_orientation : unsigned int {
#else
enum v4l2_fwnode_orientation {
#endif
	V4L2_FWNODE_ORIENTATION_FRONT,
	V4L2_FWNODE_ORIENTATION_BACK,
	V4L2_FWNODE_ORIENTATION_EXTERNAL,
};

struct v4l2_fwnode_device_properties {
	enum v4l2_fwnode_orientation orientation;
	unsigned int rotation;
};

enum v4l2_fwnode_bus_type {
	V4L2_FWNODE_BUS_TYPE_GUESS = 0,
	V4L2_FWNODE_BUS_TYPE_CSI2_CPHY,
	V4L2_FWNODE_BUS_TYPE_CSI1,
	V4L2_FWNODE_BUS_TYPE_CCP2,
	V4L2_FWNODE_BUS_TYPE_CSI2_DPHY,
	V4L2_FWNODE_BUS_TYPE_PARALLEL,
	V4L2_FWNODE_BUS_TYPE_BT656,
	V4L2_FWNODE_BUS_TYPE_DPI,
	NR_OF_V4L2_FWNODE_BUS_TYPE
};

#ifdef __cplusplus
extern "C" {
#endif
int v4l2_fwnode_endpoint_parse(struct fwnode_handle *fwnode, struct v4l2_fwnode_endpoint *vep);
int v4l2_fwnode_endpoint_alloc_parse(struct fwnode_handle *fwnode,
				     struct v4l2_fwnode_endpoint *vep);
void v4l2_fwnode_endpoint_free(struct v4l2_fwnode_endpoint *vep);
int v4l2_fwnode_device_parse(struct device *dev, struct v4l2_fwnode_device_properties *props);
#ifdef __cplusplus
}
#endif

#endif
