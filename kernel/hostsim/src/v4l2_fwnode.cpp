// SPDX-License-Identifier: GPL-2.0-only
// The V4L2 fwnode helpers and the sensor helpers of v4l2-common.c: endpoint
// parsing for CSI-2 and parallel buses (the bus type the caller expects is
// enforced), link-frequency matching with its own error lines, device
// orientation and rotation, the sensor clock, the nearest-size search.
//
// In detail: endpoint parsing (bus type the caller expects enforced with
// -ENXIO, CSI-2 lanes, clock lane, link frequencies),
// `v4l2_fwnode_device_parse` (orientation, rotation, their warnings),
// `v4l2_link_freq_to_bitmap` with its error lines, the sensor clock helper
// (-ENOENT without a clock on a DT system, -EINVAL for a zero
// "clock-frequency", -EPROBE_DEFER without node and rate), the nearest-size
// search with the kernel's arithmetic.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/clk.h"
#include "linux/device.h"
#include "linux/kernel.h"
#include "linux/property.h"
#include "linux/slab.h"
#include "media/v4l2-common.h"
#include "media/v4l2-fwnode.h"
}

using namespace hostsim::detail;

namespace {

enum v4l2_mbus_type bus_type_to_mbus(u32 type)
{
	switch (type) {
	case V4L2_FWNODE_BUS_TYPE_GUESS:
		return V4L2_MBUS_UNKNOWN;
	case V4L2_FWNODE_BUS_TYPE_CSI2_CPHY:
		return V4L2_MBUS_CSI2_CPHY;
	case V4L2_FWNODE_BUS_TYPE_CSI1:
		return V4L2_MBUS_CSI1;
	case V4L2_FWNODE_BUS_TYPE_CCP2:
		return V4L2_MBUS_CCP2;
	case V4L2_FWNODE_BUS_TYPE_CSI2_DPHY:
		return V4L2_MBUS_CSI2_DPHY;
	case V4L2_FWNODE_BUS_TYPE_PARALLEL:
		return V4L2_MBUS_PARALLEL;
	case V4L2_FWNODE_BUS_TYPE_BT656:
		return V4L2_MBUS_BT656;
	case V4L2_FWNODE_BUS_TYPE_DPI:
		return V4L2_MBUS_DPI;
	default:
		return V4L2_MBUS_INVALID;
	}
}

// Lanes, their positions and the clock lane; lane polarities and line
// orders are only checked for their count. Idealised: no default lane
// mapping for duplicated lanes.
int parse_csi2(struct fwnode_handle *fwnode, struct v4l2_fwnode_endpoint *vep,
	       enum v4l2_mbus_type bus_type)
{
	struct v4l2_mbus_config_mipi_csi2 *bus = &vep->bus.mipi_csi2;
	u32 array[V4L2_MBUS_CSI2_MAX_DATA_LANES] = {};
	unsigned int lanes = 0;
	bool have_lanes = false, have_clk = false;
	u32 clock_lane = 0;
	int n = fwnode_property_count_u32(fwnode, "data-lanes");
	if (n > 0) {
		lanes = std::min(V4L2_MBUS_CSI2_MAX_DATA_LANES, n);
		fwnode_property_read_u32_array(fwnode, "data-lanes", array, lanes);
		have_lanes = true;
	}
	n = fwnode_property_count_u32(fwnode, "lane-polarities");
	if (n > 0 && n != (int)(1 + lanes)) {
		pr_warn("invalid number of lane-polarities entries (need %u, got %u)\n", 1 + lanes,
			n);
		return -EINVAL;
	}
	if (!fwnode_property_read_u32(fwnode, "clock-lanes", &clock_lane))
		have_clk = true;
	unsigned int flags = 0;
	if (fwnode_property_present(fwnode, "clock-noncontinuous"))
		flags |= V4L2_MBUS_CSI2_NONCONTINUOUS_CLOCK;
	if (bus_type == V4L2_MBUS_CSI2_DPHY || bus_type == V4L2_MBUS_CSI2_CPHY || have_lanes ||
	    have_clk || flags) {
		if (bus_type == V4L2_MBUS_UNKNOWN)
			vep->bus_type = V4L2_MBUS_CSI2_DPHY;
		bus->flags = flags;
		bus->num_data_lanes = lanes;
		bus->clock_lane = clock_lane;
		for (unsigned int i = 0; i < lanes; i++)
			bus->data_lanes[i] = array[i];
	}
	return 0;
}

void parse_parallel(struct fwnode_handle *fwnode, struct v4l2_fwnode_endpoint *vep,
		    enum v4l2_mbus_type bus_type)
{
	u32 v;
	if (!fwnode_property_read_u32(fwnode, "bus-width", &v))
		vep->bus.parallel.bus_width = v;
	if (!fwnode_property_read_u32(fwnode, "data-shift", &v))
		vep->bus.parallel.data_shift = v;
	if (bus_type == V4L2_MBUS_UNKNOWN)
		vep->bus_type = V4L2_MBUS_PARALLEL;
}

}  // namespace

extern "C" {

int v4l2_fwnode_endpoint_parse(struct fwnode_handle *fwnode, struct v4l2_fwnode_endpoint *vep)
{
	if (!fwnode)
		return -EPROBE_DEFER;
	u32 bus_type = V4L2_FWNODE_BUS_TYPE_GUESS;
	fwnode_property_read_u32(fwnode, "bus-type", &bus_type);
	enum v4l2_mbus_type mbus_type = bus_type_to_mbus(bus_type);
	if (mbus_type == V4L2_MBUS_INVALID)
		return -EINVAL;
	if (vep->bus_type != V4L2_MBUS_UNKNOWN) {
		if (mbus_type != V4L2_MBUS_UNKNOWN && vep->bus_type != mbus_type)
			return -ENXIO;
	} else {
		vep->bus_type = mbus_type;
	}
	int ret;
	switch (vep->bus_type) {
	case V4L2_MBUS_UNKNOWN:
		ret = parse_csi2(fwnode, vep, V4L2_MBUS_UNKNOWN);
		if (ret)
			return ret;
		if (vep->bus_type == V4L2_MBUS_UNKNOWN)
			parse_parallel(fwnode, vep, V4L2_MBUS_UNKNOWN);
		break;
	case V4L2_MBUS_CSI2_DPHY:
	case V4L2_MBUS_CSI2_CPHY:
		ret = parse_csi2(fwnode, vep, vep->bus_type);
		if (ret)
			return ret;
		break;
	case V4L2_MBUS_PARALLEL:
	case V4L2_MBUS_BT656:
		parse_parallel(fwnode, vep, vep->bus_type);
		break;
	default:
		pr_warn("unsupported bus type %u\n", mbus_type);
		return -EINVAL;
	}
	fwnode_graph_parse_endpoint(fwnode, &vep->base);
	return 0;
}

int v4l2_fwnode_endpoint_alloc_parse(struct fwnode_handle *fwnode,
				     struct v4l2_fwnode_endpoint *vep)
{
	int ret = v4l2_fwnode_endpoint_parse(fwnode, vep);
	if (ret < 0)
		return ret;
	ret = fwnode_property_count_u64(fwnode, "link-frequencies");
	if (ret > 0) {
		vep->link_frequencies =
			static_cast<u64 *>(kmalloc_array(ret, sizeof(u64), GFP_KERNEL));
		if (!vep->link_frequencies)
			return -ENOMEM;
		vep->nr_of_link_frequencies = ret;
		ret = fwnode_property_read_u64_array(fwnode, "link-frequencies",
						     vep->link_frequencies,
						     vep->nr_of_link_frequencies);
		if (ret < 0) {
			v4l2_fwnode_endpoint_free(vep);
			return ret;
		}
	}
	return 0;
}

void v4l2_fwnode_endpoint_free(struct v4l2_fwnode_endpoint *vep)
{
	if (IS_ERR_OR_NULL(vep))
		return;
	kfree(vep->link_frequencies);
	vep->link_frequencies = nullptr;
}

int v4l2_fwnode_device_parse(struct device *dev, struct v4l2_fwnode_device_properties *props)
{
	struct fwnode_handle *fwnode = dev_fwnode(dev);
	u32 val;
	memset(props, 0, sizeof(*props));
	props->orientation = (enum v4l2_fwnode_orientation)V4L2_FWNODE_PROPERTY_UNSET;
	if (!fwnode_property_read_u32(fwnode, "orientation", &val)) {
		switch (val) {
		case V4L2_FWNODE_ORIENTATION_FRONT:
		case V4L2_FWNODE_ORIENTATION_BACK:
		case V4L2_FWNODE_ORIENTATION_EXTERNAL:
			break;
		default:
			dev_warn(dev, "Unsupported device orientation: %u\n", val);
			return -EINVAL;
		}
		props->orientation = (enum v4l2_fwnode_orientation)val;
	}
	props->rotation = V4L2_FWNODE_PROPERTY_UNSET;
	if (!fwnode_property_read_u32(fwnode, "rotation", &val)) {
		if (val >= 360) {
			dev_warn(dev, "Unsupported device rotation: %u\n", val);
			return -EINVAL;
		}
		props->rotation = val;
	}
	return 0;
}

int v4l2_link_freq_to_bitmap(struct device *dev, const u64 *fw_link_freqs,
			     unsigned int num_of_fw_link_freqs, const s64 *driver_link_freqs,
			     unsigned int num_of_driver_link_freqs, unsigned long *bitmap)
{
	*bitmap = 0;
	if (!num_of_fw_link_freqs) {
		dev_err(dev, "no link frequencies in firmware\n");
		return -ENODATA;
	}
	for (unsigned int i = 0; i < num_of_fw_link_freqs; i++) {
		for (unsigned int j = 0; j < num_of_driver_link_freqs; j++) {
			if (fw_link_freqs[i] != (u64)driver_link_freqs[j])
				continue;
			*bitmap |= BIT(j);
			break;
		}
	}
	if (!*bitmap) {
		dev_err(dev, "no matching link frequencies found\n");
		return -ENOENT;
	}
	return 0;
}

// On a device-tree system without legacy behaviour: the device's clock or
// -ENOENT, and a "clock-frequency" property that is not a rate fails.
struct clk *__devm_v4l2_sensor_clk_get(struct device *dev, const char *id, bool legacy,
				       bool fixed_rate, unsigned long clk_rate)
{
	bool of_node = is_of_node(dev_fwnode(dev));
	u32 rate = clk_rate;
	int ret = 0;
	struct clk *clk = devm_clk_get_optional(dev, id);
	if (IS_ERR(clk))
		return clk;
	if (!fixed_rate || !clk_rate) {
		ret = device_property_read_u32(dev, "clock-frequency", &rate);
		if ((ret && ret != -EINVAL) || (!ret && !rate))
			return (struct clk *)ERR_PTR(-EINVAL);
	}
	if (clk) {
		if (rate && (!of_node || legacy)) {
			ret = clk_set_rate(clk, rate);
			if (ret) {
				dev_err(dev, "Failed to set clock rate: %u\n", rate);
				return (struct clk *)ERR_PTR(ret);
			}
		}
		return clk;
	}
	if (of_node && !legacy)
		return (struct clk *)ERR_PTR(-ENOENT);
	// Without a rate there is no clock to make yet.
	if (ret)
		return (struct clk *)ERR_PTR(ret == -EINVAL ? -EPROBE_DEFER : ret);
	// Idealised: the fixed-rate clock the kernel would register is not made.
	return (struct clk *)ERR_PTR(-ENOENT);
}

// The L1 distance with the kernel's arithmetic (u32 minus s32, taken as
// signed); an exact match ends the search, ties go to the later entry.
const void *__v4l2_find_nearest_size_conditional(const void *array, size_t array_size,
						 size_t entry_size, size_t width_offset,
						 size_t height_offset, s32 width, s32 height,
						 bool (*func)(const void *array, size_t index,
							      const void *context),
						 const void *context)
{
	u32 min_error = UINT32_MAX;
	const void *best = nullptr;
	if (!array)
		return nullptr;
	const char *p = static_cast<const char *>(array);
	for (size_t i = 0; i < array_size; i++, p += entry_size) {
		u32 ew = *reinterpret_cast<const u32 *>(p + width_offset);
		u32 eh = *reinterpret_cast<const u32 *>(p + height_offset);
		if (func && !func(p, i, context))
			continue;
		s32 dw = (s32)(ew - (u32)width);
		s32 dh = (s32)(eh - (u32)height);
		u32 error = (u32)std::abs(dw) + (u32)std::abs(dh);
		if (error > min_error)
			continue;
		min_error = error;
		best = p;
		if (!error)
			break;
	}
	return best;
}

}  // extern "C"
