/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: V4L2 helpers sensor drivers use. */
#ifndef _HOSTSIM_MEDIA_V4L2_COMMON_H
#define _HOSTSIM_MEDIA_V4L2_COMMON_H

#include "linux/stddef.h"
#include "linux/types.h"
#include "media/v4l2-subdev.h"

struct clk;
struct device;
struct i2c_client;

#ifdef __cplusplus
extern "C" {
#endif
void v4l2_i2c_subdev_init(struct v4l2_subdev *sd, struct i2c_client *client,
			  const struct v4l2_subdev_ops *ops);
/* Works on any array of entry_size-byte records: it finds the width and height fields only through
   their byte offsets. The callback, given the array, an index and context, can filter entries. The
   result points at one of the entries, and the macro below casts it back to the element type. */
const void *__v4l2_find_nearest_size_conditional(const void *array, size_t array_size,
						 size_t entry_size, size_t width_offset,
						 size_t height_offset, s32 width, s32 height,
						 bool (*func)(const void *array, size_t index,
							      const void *context),
						 const void *context);
int v4l2_link_freq_to_bitmap(struct device *dev, const u64 *fw_link_freqs,
			     unsigned int num_of_fw_link_freqs, const s64 *driver_link_freqs,
			     unsigned int num_of_driver_link_freqs, unsigned long *bitmap);
struct clk *__devm_v4l2_sensor_clk_get(struct device *dev, const char *id, bool legacy,
				       bool fixed_rate, unsigned long clk_rate);
#ifdef __cplusplus
}
#endif

/* The plain form asks for no legacy handling and no fixed rate, and passes a rate of 0. */
#define devm_v4l2_sensor_clk_get(dev, id) \
	__devm_v4l2_sensor_clk_get(dev, id, false, false, 0)

#ifndef __cplusplus
/* A GNU statement expression built on typeof, so it is defined only for C. BUILD_BUG_ON stops the
   build if either field is not 4 bytes wide, since the helper reaches the fields only by offset.
   Passing NULL as the filter makes every entry a candidate. */
#define v4l2_find_nearest_size(array, array_size, width_field, height_field, width, height) \
	({								\
		BUILD_BUG_ON(sizeof((array)->width_field) != sizeof(u32) || \
			     sizeof((array)->height_field) != sizeof(u32)); \
		(typeof(&(array)[0]))__v4l2_find_nearest_size_conditional( \
			(array), array_size, sizeof(*(array)),		\
			offsetof(typeof(*(array)), width_field),	\
			offsetof(typeof(*(array)), height_field),	\
			width, height, NULL, NULL);			\
	})
#endif

#endif
