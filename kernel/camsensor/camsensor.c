// SPDX-License-Identifier: GPL-2.0-only
/*
 * Samsung 8-megapixel Bayer image sensor (chip id 0x48ab) of the Galaxy
 * Tab S5e, on a four-lane MIPI CSI-2 D-PHY link.
 *
 * The sensor is a V4L2 sub-device with one source pad. It is powered only
 * while in use, through runtime PM with autosuspend; every stream start
 * writes all settings again, so nothing depends on what a power cycle
 * left in its registers.
 */

#include <linux/array_size.h>
#include <linux/clk.h>
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/gpio/consumer.h>
#include <linux/i2c.h>
#include <linux/minmax.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/pm.h>
#include <linux/pm_runtime.h>
#include <linux/property.h>
#include <linux/regmap.h>
#include <linux/regulator/consumer.h>
#include <linux/types.h>

#include <media/media-entity.h>
#include <media/v4l2-async.h>
#include <media/v4l2-cci.h>
#include <media/v4l2-common.h>
#include <media/v4l2-ctrls.h>
#include <media/v4l2-fwnode.h>
#include <media/v4l2-mediabus.h>
#include <media/v4l2-subdev.h>

// camsensor_identify fails the probe unless this register holds CAMSENSOR_CHIP_ID.
#define CAMSENSOR_REG_CHIP_ID		CCI_REG16(0x0000)
#define CAMSENSOR_CHIP_ID		0x48ab

// The sensor's own gain limits, read once at probe; they replace the defaults only if min is at
// least 32 and below max, and max is at most 1024.
#define CAMSENSOR_REG_AGAIN_MIN		CCI_REG16(0x0084)
#define CAMSENSOR_REG_AGAIN_MAX		CCI_REG16(0x0086)
#define CAMSENSOR_AGAIN_MIN_DEFAULT	32
#define CAMSENSOR_AGAIN_MAX_DEFAULT	512
#define CAMSENSOR_AGAIN_LIMIT		1024

// Standby is written first and streaming last in camsensor_start; stop writes standby again.
#define CAMSENSOR_REG_MODE_SELECT	CCI_REG8(0x0100)
#define CAMSENSOR_MODE_STANDBY		0x00
#define CAMSENSOR_MODE_STREAMING	0x01
#define CAMSENSOR_REG_FCFC		CCI_REG16(0xfcfc)
#define CAMSENSOR_REG_6010		CCI_REG16(0x6010)

// These four are written by camsensor_set_ctrl, and again at each stream start through the handler
// setup.
#define CAMSENSOR_REG_EXPOSURE		CCI_REG16(0x0202)
#define CAMSENSOR_REG_ANALOGUE_GAIN	CCI_REG16(0x0204)
#define CAMSENSOR_REG_FRAME_LENGTH	CCI_REG16(0x0340)
#define CAMSENSOR_REG_TEST_PATTERN	CCI_REG16(0x0600)

// Probe refuses any other MCLK rate.
#define CAMSENSOR_MCLK_RATE		24000000
// check_hwcfg refuses an endpoint with another lane count.
#define CAMSENSOR_NUM_DATA_LANES	4
// Reported as a fixed value; nothing is written to the sensor for it.
#define CAMSENSOR_PIXEL_RATE		280000000
#define CAMSENSOR_MBUS_CODE		MEDIA_BUS_FMT_SGRBG10_1X10

#define CAMSENSOR_NATIVE_WIDTH		3280
#define CAMSENSOR_NATIVE_HEIGHT		2464
// VBLANK may grow until height plus vblank reaches this, so 65535 - 2448 = 63087 for the 3264x2448
// mode.
#define CAMSENSOR_FRAME_LENGTH_MAX	0xffff
#define CAMSENSOR_EXPOSURE_MIN		2
// Exposure stays below the frame length by this margin: 2530 - 4 = 2526 at the first mode's
// default vblank.
#define CAMSENSOR_EXPOSURE_MARGIN	4

// Delay after the last runtime PM put before the sensor is powered off.
#define CAMSENSOR_AUTOSUSPEND_MS	1000

// Probe copies name i into supplies[i], so only the index ties a name to its regulator.
static const char * const camsensor_supply_names[] = {
	"vddio",
	"vdda",
	"vddd",
};

// Per-device state, allocated with devm in probe and found again from the sub-device, the control
// handler or the device.
struct camsensor_ctx {
	struct device *dev;
	struct regmap *regmap;
	struct clk *mclk;
	struct gpio_desc *reset_gpio;
	struct regulator_bulk_data supplies[ARRAY_SIZE(camsensor_supply_names)];

	struct v4l2_subdev sd;
	struct media_pad pad;

	/* Its lock is the sub-device's state lock as well. */
	struct v4l2_ctrl_handler handler;
	// Set in camsensor_init_controls; probe fails if any creation failed, so later users find them
	// valid.
	struct v4l2_ctrl *link_freq;
	struct v4l2_ctrl *pixel_rate;
	struct v4l2_ctrl *hblank;
	struct v4l2_ctrl *vblank;
	struct v4l2_ctrl *exposure;
	struct v4l2_ctrl *again;

	// Range of the ANALOGUE_GAIN control, settled by camsensor_read_gain_limits before the
	// controls are made.
	u32 again_min;
	u32 again_max;
};

struct camsensor_reg_list {
	const struct cci_reg_sequence *regs;
	u32 num_regs;
};

// hts - width is the fixed HBLANK and vts - height the default VBLANK: 3688 - 3264 = 424 and 2530
// - 2448 = 82 for the first mode. crop is stored in the state as the CROP selection when the mode
// is chosen.
struct camsensor_mode {
	u32 width;
	u32 height;
	u32 hts;
	u32 vts;
	u32 exposure_def;
	struct v4l2_rect crop;
	struct camsensor_reg_list reg_list;
};

// Written at every stream start, after the pause and before the mode's own list.
static const struct cci_reg_sequence camsensor_global_regs[] = {
	{ CCI_REG8(0x0a02), 0x7f },
	{ CCI_REG8(0x3b45), 0x01 },
	{ CCI_REG8(0x3264), 0x01 },
	{ CCI_REG8(0x3290), 0x10 },
	{ CCI_REG8(0x0b05), 0x01 },
	{ CCI_REG8(0x3069), 0xc7 },
	{ CCI_REG8(0x3074), 0x06 },
	{ CCI_REG8(0x3075), 0x32 },
	{ CCI_REG8(0x3068), 0xf7 },
	{ CCI_REG8(0x30c6), 0x01 },
	{ CCI_REG8(0x301f), 0x20 },
	{ CCI_REG8(0x306b), 0x9a },
	{ CCI_REG8(0x3091), 0x1f },
	{ CCI_REG8(0x306e), 0x71 },
	{ CCI_REG8(0x306f), 0x28 },
	{ CCI_REG8(0x306d), 0x08 },
	{ CCI_REG8(0x3084), 0x16 },
	{ CCI_REG8(0x3070), 0x0f },
	{ CCI_REG8(0x306a), 0x79 },
	{ CCI_REG8(0x30b0), 0xff },
	{ CCI_REG8(0x30c2), 0x05 },
	{ CCI_REG8(0x30c4), 0x06 },
	{ CCI_REG8(0x3081), 0x07 },
	{ CCI_REG8(0x307b), 0x85 },
	{ CCI_REG8(0x307a), 0x0a },
	{ CCI_REG8(0x3079), 0x0a },
	{ CCI_REG8(0x308a), 0x20 },
	{ CCI_REG8(0x308b), 0x08 },
	{ CCI_REG8(0x308c), 0x0b },
	{ CCI_REG8(0x392f), 0x01 },
	{ CCI_REG8(0x3930), 0x00 },
	{ CCI_REG8(0x3924), 0x7f },
	{ CCI_REG8(0x3925), 0xfd },
	{ CCI_REG8(0x3c08), 0xff },
	{ CCI_REG8(0x3c09), 0xff },
	{ CCI_REG8(0x3c31), 0xff },
	{ CCI_REG8(0x3c32), 0xff },
};

/*
 * The three mode lists write the same registers in the same order. Clocks:
 * 24 MHz / 6 * 140 / 4 = 140 MHz video timing (280 Mpixel/s reported),
 * 24 MHz / 6 * 167 = 668 Mbit/s per lane, so a 334 MHz link.
 */
static const struct cci_reg_sequence camsensor_3264x2448_regs[] = {
	{ CCI_REG8(0x0136), 0x18 },
	{ CCI_REG8(0x0137), 0x00 },
	{ CCI_REG8(0x0301), 0x04 },
	{ CCI_REG8(0x0305), 0x06 },
	{ CCI_REG8(0x0306), 0x00 },
	{ CCI_REG8(0x0307), 0x8c },
	{ CCI_REG8(0x3c1f), 0x00 },
	{ CCI_REG8(0x030d), 0x06 },
	{ CCI_REG8(0x030e), 0x00 },
	{ CCI_REG8(0x030f), 0xa7 },
	{ CCI_REG8(0x3c17), 0x00 },
	{ CCI_REG8(0x0340), 0x09 },
	{ CCI_REG8(0x0341), 0xe2 },
	{ CCI_REG8(0x0342), 0x0e },
	{ CCI_REG8(0x0343), 0x68 },
	{ CCI_REG8(0x0344), 0x00 },
	{ CCI_REG8(0x0345), 0x08 },
	{ CCI_REG8(0x0346), 0x00 },
	{ CCI_REG8(0x0347), 0x08 },
	{ CCI_REG8(0x0348), 0x0c },
	{ CCI_REG8(0x0349), 0xc7 },
	{ CCI_REG8(0x034a), 0x09 },
	{ CCI_REG8(0x034b), 0x97 },
	{ CCI_REG8(0x034c), 0x0c },
	{ CCI_REG8(0x034d), 0xc0 },
	{ CCI_REG8(0x034e), 0x09 },
	{ CCI_REG8(0x034f), 0x90 },
	{ CCI_REG8(0x0381), 0x01 },
	{ CCI_REG8(0x0383), 0x01 },
	{ CCI_REG8(0x0385), 0x01 },
	{ CCI_REG8(0x0387), 0x01 },
	{ CCI_REG8(0x0900), 0x00 },
	{ CCI_REG8(0x0901), 0x00 },
	{ CCI_REG8(0x0204), 0x00 },
	{ CCI_REG8(0x0205), 0x20 },
	{ CCI_REG8(0x0200), 0x0d },
	{ CCI_REG8(0x0201), 0xd8 },
	{ CCI_REG8(0x0202), 0x00 },
	{ CCI_REG8(0x0203), 0x02 },
	{ CCI_REG8(0x0820), 0x02 },
	{ CCI_REG8(0x0821), 0x9c },
	{ CCI_REG8(0x0822), 0x00 },
	{ CCI_REG8(0x0823), 0x00 },
	{ CCI_REG8(0x0112), 0x0a },
	{ CCI_REG8(0x0113), 0x0a },
	{ CCI_REG8(0x0114), 0x03 },
	{ CCI_REG8(0x3929), 0x3f },
	{ CCI_REG8(0x0101), 0x00 },
	{ CCI_REG8(0x3941), 0x0e },
	{ CCI_REG8(0x3942), 0x11 },
};

/* As 3264x2448, binned 2 x 2. */
static const struct cci_reg_sequence camsensor_1632x1224_regs[] = {
	{ CCI_REG8(0x0136), 0x18 },
	{ CCI_REG8(0x0137), 0x00 },
	{ CCI_REG8(0x0301), 0x04 },
	{ CCI_REG8(0x0305), 0x06 },
	{ CCI_REG8(0x0306), 0x00 },
	{ CCI_REG8(0x0307), 0x8c },
	{ CCI_REG8(0x3c1f), 0x00 },
	{ CCI_REG8(0x030d), 0x06 },
	{ CCI_REG8(0x030e), 0x00 },
	{ CCI_REG8(0x030f), 0xa7 },
	{ CCI_REG8(0x3c17), 0x00 },
	{ CCI_REG8(0x0340), 0x09 },
	{ CCI_REG8(0x0341), 0xe2 },
	{ CCI_REG8(0x0342), 0x0e },
	{ CCI_REG8(0x0343), 0x68 },
	{ CCI_REG8(0x0344), 0x00 },
	{ CCI_REG8(0x0345), 0x08 },
	{ CCI_REG8(0x0346), 0x00 },
	{ CCI_REG8(0x0347), 0x08 },
	{ CCI_REG8(0x0348), 0x0c },
	{ CCI_REG8(0x0349), 0xc7 },
	{ CCI_REG8(0x034a), 0x09 },
	{ CCI_REG8(0x034b), 0x97 },
	{ CCI_REG8(0x034c), 0x06 },
	{ CCI_REG8(0x034d), 0x60 },
	{ CCI_REG8(0x034e), 0x04 },
	{ CCI_REG8(0x034f), 0xc8 },
	{ CCI_REG8(0x0381), 0x01 },
	{ CCI_REG8(0x0383), 0x01 },
	{ CCI_REG8(0x0385), 0x01 },
	{ CCI_REG8(0x0387), 0x03 },
	{ CCI_REG8(0x0900), 0x01 },
	{ CCI_REG8(0x0901), 0x22 },
	{ CCI_REG8(0x0204), 0x00 },
	{ CCI_REG8(0x0205), 0x20 },
	{ CCI_REG8(0x0200), 0x0d },
	{ CCI_REG8(0x0201), 0xd8 },
	{ CCI_REG8(0x0202), 0x00 },
	{ CCI_REG8(0x0203), 0x02 },
	{ CCI_REG8(0x0820), 0x02 },
	{ CCI_REG8(0x0821), 0x9c },
	{ CCI_REG8(0x0822), 0x00 },
	{ CCI_REG8(0x0823), 0x00 },
	{ CCI_REG8(0x0112), 0x0a },
	{ CCI_REG8(0x0113), 0x0a },
	{ CCI_REG8(0x0114), 0x03 },
	{ CCI_REG8(0x3929), 0x3f },
	{ CCI_REG8(0x0101), 0x00 },
	{ CCI_REG8(0x3941), 0x0e },
	{ CCI_REG8(0x3942), 0x11 },
};

/* The centre 3200x2400, binned 4 x 4, at a quarter of the frame length. */
static const struct cci_reg_sequence camsensor_800x600_regs[] = {
	{ CCI_REG8(0x0136), 0x18 },
	{ CCI_REG8(0x0137), 0x00 },
	{ CCI_REG8(0x0301), 0x04 },
	{ CCI_REG8(0x0305), 0x06 },
	{ CCI_REG8(0x0306), 0x00 },
	{ CCI_REG8(0x0307), 0x8c },
	{ CCI_REG8(0x3c1f), 0x00 },
	{ CCI_REG8(0x030d), 0x06 },
	{ CCI_REG8(0x030e), 0x00 },
	{ CCI_REG8(0x030f), 0xa7 },
	{ CCI_REG8(0x3c17), 0x00 },
	{ CCI_REG8(0x0340), 0x02 },
	{ CCI_REG8(0x0341), 0x78 },
	{ CCI_REG8(0x0342), 0x0e },
	{ CCI_REG8(0x0343), 0x68 },
	{ CCI_REG8(0x0344), 0x00 },
	{ CCI_REG8(0x0345), 0x28 },
	{ CCI_REG8(0x0346), 0x00 },
	{ CCI_REG8(0x0347), 0x20 },
	{ CCI_REG8(0x0348), 0x0c },
	{ CCI_REG8(0x0349), 0xa7 },
	{ CCI_REG8(0x034a), 0x09 },
	{ CCI_REG8(0x034b), 0x7f },
	{ CCI_REG8(0x034c), 0x03 },
	{ CCI_REG8(0x034d), 0x20 },
	{ CCI_REG8(0x034e), 0x02 },
	{ CCI_REG8(0x034f), 0x58 },
	{ CCI_REG8(0x0381), 0x01 },
	{ CCI_REG8(0x0383), 0x01 },
	{ CCI_REG8(0x0385), 0x01 },
	{ CCI_REG8(0x0387), 0x07 },
	{ CCI_REG8(0x0900), 0x01 },
	{ CCI_REG8(0x0901), 0x44 },
	{ CCI_REG8(0x0204), 0x00 },
	{ CCI_REG8(0x0205), 0x20 },
	{ CCI_REG8(0x0200), 0x0d },
	{ CCI_REG8(0x0201), 0xd8 },
	{ CCI_REG8(0x0202), 0x00 },
	{ CCI_REG8(0x0203), 0x02 },
	{ CCI_REG8(0x0820), 0x02 },
	{ CCI_REG8(0x0821), 0x9c },
	{ CCI_REG8(0x0822), 0x00 },
	{ CCI_REG8(0x0823), 0x00 },
	{ CCI_REG8(0x0112), 0x0a },
	{ CCI_REG8(0x0113), 0x0a },
	{ CCI_REG8(0x0114), 0x03 },
	{ CCI_REG8(0x3929), 0x3f },
	{ CCI_REG8(0x0101), 0x00 },
	{ CCI_REG8(0x3941), 0x0e },
	{ CCI_REG8(0x3942), 0x11 },
};

/* Order matters: the nearest-size search gives ties to the later row. */
static const struct camsensor_mode camsensor_modes[] = {
	{
		.width = 3264,
		.height = 2448,
		.hts = 3688,
		.vts = 2530,
		.exposure_def = 2000,
		.crop = { .left = 8, .top = 8, .width = 3264, .height = 2448 },
		.reg_list = {
			.regs = camsensor_3264x2448_regs,
			.num_regs = ARRAY_SIZE(camsensor_3264x2448_regs),
		},
	},
	{
		.width = 1632,
		.height = 1224,
		.hts = 3688,
		.vts = 2530,
		.exposure_def = 2000,
		.crop = { .left = 8, .top = 8, .width = 3264, .height = 2448 },
		.reg_list = {
			.regs = camsensor_1632x1224_regs,
			.num_regs = ARRAY_SIZE(camsensor_1632x1224_regs),
		},
	},
	{
		.width = 800,
		.height = 600,
		.hts = 3688,
		.vts = 632,
		.exposure_def = 600,
		.crop = { .left = 40, .top = 32, .width = 3200, .height = 2400 },
		.reg_list = {
			.regs = camsensor_800x600_regs,
			.num_regs = ARRAY_SIZE(camsensor_800x600_regs),
		},
	},
};

// The only link frequency; check_hwcfg requires the firmware endpoint to list it.
static const s64 camsensor_link_freq_menu[] = {
	334000000,
};

// The menu index goes to the test pattern register as is, so index 0 turns the pattern off.
static const char * const camsensor_test_pattern_menu[] = {
	"Disabled",
	"Solid colour",
	"Colour bars",
	"Fade to grey colour bars",
	"PN9",
};

// The same rectangle as the first two modes' crop.
static const struct v4l2_rect camsensor_crop_default = {
	.left = 8,
	.top = 8,
	.width = 3264,
	.height = 2448,
};

static const struct v4l2_rect camsensor_native_rect = {
	.left = 0,
	.top = 0,
	.width = CAMSENSOR_NATIVE_WIDTH,
	.height = CAMSENSOR_NATIVE_HEIGHT,
};

static struct camsensor_ctx *to_camsensor(struct v4l2_subdev *sd)
{
	return container_of(sd, struct camsensor_ctx, sd);
}

// v4l2_i2c_subdev_init stores the sub-device as the client's driver data, which lets the PM
// callbacks reach the context.
static struct camsensor_ctx *dev_to_camsensor(struct device *dev)
{
	return to_camsensor(dev_get_drvdata(dev));
}

static const struct camsensor_mode *camsensor_find_mode(u32 width, u32 height)
{
	// Picks the mode whose width and height differ least in sum from the request: 1000x700 is 300
	// from 800x600 and 1156 from 1632x1224, so 800x600 wins.
	return v4l2_find_nearest_size(camsensor_modes, ARRAY_SIZE(camsensor_modes),
				      width, height, width, height);
}

/* Controls */

static int camsensor_set_ctrl(struct v4l2_ctrl *ctrl)
{
	// Runs with the handler's lock held, which is also the state lock, so the active state can be
	// read without locking again.
	struct camsensor_ctx *ctx = container_of(ctrl->handler,
						 struct camsensor_ctx, handler);
	const struct v4l2_mbus_framefmt *fmt;
	struct v4l2_subdev_state *state;
	int ret;

	/*
	 * A range change on a read-only control (the horizontal blanking on
	 * every mode switch) lands here too; there is nothing to write.
	 */
	if (ctrl->flags & V4L2_CTRL_FLAG_READ_ONLY)
		return 0;

	state = v4l2_subdev_get_locked_active_state(&ctx->sd);
	fmt = v4l2_subdev_state_get_format(state, 0);

	if (ctrl->id == V4L2_CID_VBLANK) {
		// Exposure's top follows the frame length, height + vblank - margin, e.g. 2448 + 82 - 4 =
		// 2526; the default is lowered too if it would exceed it. The range changes even while
		// unpowered, so the new limit shows at once.
		s64 max = (s64)fmt->height + ctrl->val -
			  CAMSENSOR_EXPOSURE_MARGIN;

		ret = __v4l2_ctrl_modify_range(ctx->exposure,
					       ctx->exposure->minimum, max,
					       ctx->exposure->step,
					       min(ctx->exposure->default_value, max));
		if (ret)
			return ret;
	}

	/*
	 * Not powered (or runtime PM off, which gives an error): the value
	 * stays in the control and reaches the sensor at the next start.
	 */
	if (pm_runtime_get_if_active(ctx->dev) <= 0)
		return 0;

	switch (ctrl->id) {
	case V4L2_CID_EXPOSURE:
		ret = cci_write(ctx->regmap, CAMSENSOR_REG_EXPOSURE, ctrl->val, NULL);
		break;
	case V4L2_CID_VBLANK:
		// The frame length register takes the whole length, height plus vblank, not the blanking
		// alone.
		ret = cci_write(ctx->regmap, CAMSENSOR_REG_FRAME_LENGTH,
				fmt->height + ctrl->val, NULL);
		break;
	case V4L2_CID_ANALOGUE_GAIN:
		ret = cci_write(ctx->regmap, CAMSENSOR_REG_ANALOGUE_GAIN, ctrl->val, NULL);
		break;
	case V4L2_CID_TEST_PATTERN:
		ret = cci_write(ctx->regmap, CAMSENSOR_REG_TEST_PATTERN, ctrl->val, NULL);
		break;
	default:
		// Writable controls other than these four are refused.
		ret = -EINVAL;
		break;
	}

	// Drops the reference pm_runtime_get_if_active took and restarts the autosuspend timer.
	pm_runtime_put_autosuspend(ctx->dev);

	return ret;
}

static const struct v4l2_ctrl_ops camsensor_ctrl_ops = {
	.s_ctrl = camsensor_set_ctrl,
};

/* Ranges and values follow the first mode, which init_state selects. */
static int camsensor_init_controls(struct camsensor_ctx *ctx,
				   const struct v4l2_fwnode_device_properties *props)
{
	const struct camsensor_mode *mode = &camsensor_modes[0];
	struct v4l2_ctrl_handler *hdl = &ctx->handler;
	const struct v4l2_ctrl_ops *ops = &camsensor_ctrl_ops;
	u32 hblank = mode->hts - mode->width;
	u32 vblank = mode->vts - mode->height;

	// 10 is only a sizing hint for the handler.
	v4l2_ctrl_handler_init(hdl, 10);

	// Index 0 is both the maximum and the default, the menu's only entry.
	ctx->link_freq = v4l2_ctrl_new_int_menu(hdl, ops, V4L2_CID_LINK_FREQ,
						ARRAY_SIZE(camsensor_link_freq_menu) - 1,
						0, camsensor_link_freq_menu);
	/* Every creation is a no-op returning NULL once the handler failed. */
	if (ctx->link_freq)
		ctx->link_freq->flags |= V4L2_CTRL_FLAG_READ_ONLY;

	// Minimum, maximum and default are all the fixed rate.
	ctx->pixel_rate = v4l2_ctrl_new_std(hdl, ops, V4L2_CID_PIXEL_RATE,
					    CAMSENSOR_PIXEL_RATE, CAMSENSOR_PIXEL_RATE,
					    1, CAMSENSOR_PIXEL_RATE);

	ctx->hblank = v4l2_ctrl_new_std(hdl, ops, V4L2_CID_HBLANK,
					hblank, hblank, 1, hblank);
	if (ctx->hblank)
		ctx->hblank->flags |= V4L2_CTRL_FLAG_READ_ONLY;

	// VBLANK runs from the mode's own blanking up to what the 16-bit frame length allows.
	ctx->vblank = v4l2_ctrl_new_std(hdl, ops, V4L2_CID_VBLANK, vblank,
					CAMSENSOR_FRAME_LENGTH_MAX - mode->height,
					1, vblank);

	// The default gain of 32 is pulled into range: with sensor limits of 64 to 512 it becomes 64.
	ctx->again = v4l2_ctrl_new_std(hdl, ops, V4L2_CID_ANALOGUE_GAIN,
				       ctx->again_min, ctx->again_max, 1,
				       clamp(CAMSENSOR_AGAIN_MIN_DEFAULT,
					     ctx->again_min, ctx->again_max));

	ctx->exposure = v4l2_ctrl_new_std(hdl, ops, V4L2_CID_EXPOSURE,
					  CAMSENSOR_EXPOSURE_MIN,
					  mode->vts - CAMSENSOR_EXPOSURE_MARGIN,
					  1, mode->exposure_def);

	v4l2_ctrl_new_std_menu_items(hdl, ops, V4L2_CID_TEST_PATTERN,
				     ARRAY_SIZE(camsensor_test_pattern_menu) - 1,
				     0, 0, camsensor_test_pattern_menu);

	// Adds controls for the device properties parsed from firmware in probe.
	v4l2_ctrl_new_fwnode_properties(hdl, ops, props);

	// Holds the first creation error, or 0; probe frees the handler on failure.
	return hdl->error;
}

/* Pad operations */

static void camsensor_fill_format(struct v4l2_mbus_framefmt *fmt,
				  const struct camsensor_mode *mode)
{
	// Every field but width and height is fixed, whatever was asked for.
	fmt->width = mode->width;
	fmt->height = mode->height;
	fmt->code = CAMSENSOR_MBUS_CODE;
	fmt->field = V4L2_FIELD_NONE;
	fmt->colorspace = V4L2_COLORSPACE_RAW;
	fmt->ycbcr_enc = V4L2_YCBCR_ENC_DEFAULT;
	fmt->quantization = V4L2_QUANTIZATION_FULL_RANGE;
	fmt->xfer_func = V4L2_XFER_FUNC_NONE;
}

/*
 * Each of these may call back into camsensor_set_ctrl(), which still sees
 * the old format: the new one is stored only once they all succeeded.
 */
static int camsensor_update_mode_ctrls(struct camsensor_ctx *ctx,
				       const struct camsensor_mode *mode)
{
	u32 hblank = mode->hts - mode->width;
	u32 vblank = mode->vts - mode->height;
	int ret;

	ret = __v4l2_ctrl_modify_range(ctx->hblank, hblank, hblank, 1, hblank);
	if (ret)
		return ret;

	// The VBLANK range moves to the new height before its value is reset.
	ret = __v4l2_ctrl_modify_range(ctx->vblank, vblank,
				       CAMSENSOR_FRAME_LENGTH_MAX - mode->height,
				       1, vblank);
	if (ret)
		return ret;

	// Resets VBLANK to the mode's default; its s_ctrl bounds exposure with the old height, so the
	// exposure range is set again next.
	ret = __v4l2_ctrl_s_ctrl(ctx->vblank, vblank);
	if (ret)
		return ret;

	ret = __v4l2_ctrl_modify_range(ctx->exposure, CAMSENSOR_EXPOSURE_MIN,
				       mode->vts - CAMSENSOR_EXPOSURE_MARGIN,
				       1, mode->exposure_def);
	if (ret)
		return ret;

	// A mode change also replaces any exposure set earlier with the mode's default.
	return __v4l2_ctrl_s_ctrl(ctx->exposure, mode->exposure_def);
}

static int camsensor_set_pad_format(struct v4l2_subdev *sd,
				    struct v4l2_subdev_state *state,
				    struct v4l2_subdev_format *fmt)
{
	const struct camsensor_mode *mode;
	int ret;

	// The requested size becomes the nearest mode's size, and the other fields the fixed ones,
	// before anything is stored.
	mode = camsensor_find_mode(fmt->format.width, fmt->format.height);
	camsensor_fill_format(&fmt->format, mode);

	// TRY formats touch only the given state; only ACTIVE ones change the controls.
	if (fmt->which == V4L2_SUBDEV_FORMAT_ACTIVE) {
		// A running stream keeps its mode, since the sensor was set up for it at start.
		if (v4l2_subdev_is_streaming(sd))
			return -EBUSY;

		// On failure the stored format and crop stay as they were.
		ret = camsensor_update_mode_ctrls(to_camsensor(sd), mode);
		if (ret)
			return ret;
	}

	*v4l2_subdev_state_get_format(state, 0) = fmt->format;
	*v4l2_subdev_state_get_crop(state, 0) = mode->crop;

	return 0;
}

static int camsensor_enum_mbus_code(struct v4l2_subdev *sd,
				    struct v4l2_subdev_state *state,
				    struct v4l2_subdev_mbus_code_enum *code)
{
	// One media bus code only.
	if (code->index > 0)
		return -EINVAL;

	code->code = CAMSENSOR_MBUS_CODE;

	return 0;
}

static int camsensor_enum_frame_size(struct v4l2_subdev *sd,
				     struct v4l2_subdev_state *state,
				     struct v4l2_subdev_frame_size_enum *fse)
{
	const struct camsensor_mode *mode;

	// Each mode is one fixed size, listed in table order.
	if (fse->index >= ARRAY_SIZE(camsensor_modes) ||
	    fse->code != CAMSENSOR_MBUS_CODE)
		return -EINVAL;

	mode = &camsensor_modes[fse->index];
	fse->min_width = mode->width;
	fse->max_width = mode->width;
	fse->min_height = mode->height;
	fse->max_height = mode->height;

	return 0;
}

static int camsensor_get_selection(struct v4l2_subdev *sd,
				   struct v4l2_subdev_state *state,
				   struct v4l2_subdev_selection *sel)
{
	switch (sel->target) {
	case V4L2_SEL_TGT_CROP:
		// Crop follows the current mode, stored along with the format.
		sel->r = *v4l2_subdev_state_get_crop(state, 0);
		return 0;
	case V4L2_SEL_TGT_CROP_DEFAULT:
		sel->r = camsensor_crop_default;
		return 0;
	case V4L2_SEL_TGT_CROP_BOUNDS:
	// Both give the whole pixel array.
	case V4L2_SEL_TGT_NATIVE_SIZE:
		sel->r = camsensor_native_rect;
		return 0;
	default:
		return -EINVAL;
	}
}

static int camsensor_init_state(struct v4l2_subdev *sd,
				struct v4l2_subdev_state *state)
{
	// TRY keeps camsensor_update_mode_ctrls out, as the controls were made for the first mode
	// already; the state passed in is written either way.
	struct v4l2_subdev_format fmt = {
		.which = V4L2_SUBDEV_FORMAT_TRY,
		.format = {
			.width = camsensor_modes[0].width,
			.height = camsensor_modes[0].height,
			.code = CAMSENSOR_MBUS_CODE,
		},
	};

	return camsensor_set_pad_format(sd, state, &fmt);
}

/* Streaming */

static int camsensor_start(struct camsensor_ctx *ctx,
			   const struct camsensor_mode *mode)
{
	// ret carries the first error, and cci writes after an error are skipped, so each check covers
	// its whole group.
	int ret = 0;

	cci_write(ctx->regmap, CAMSENSOR_REG_MODE_SELECT, CAMSENSOR_MODE_STANDBY, &ret);
	cci_write(ctx->regmap, CAMSENSOR_REG_FCFC, 0x4000, &ret);
	cci_write(ctx->regmap, CAMSENSOR_REG_6010, 0x0001, &ret);
	if (ret)
		return ret;

	// A pause of 3 to 4 ms between the two groups of writes.
	usleep_range(3000, 4000);

	cci_multi_reg_write(ctx->regmap, camsensor_global_regs,
			    ARRAY_SIZE(camsensor_global_regs), &ret);
	// The mode list writes the frame length, exposure and gain registers too; the control setup
	// must come after it so the control values win.
	cci_multi_reg_write(ctx->regmap, mode->reg_list.regs,
			    mode->reg_list.num_regs, &ret);
	if (ret)
		return ret;

	/* The handler's lock is held: it is the state lock. */
	ret = __v4l2_ctrl_handler_setup(&ctx->handler);
	if (ret)
		return ret;

	// Streaming starts only once every setting is in place.
	return cci_write(ctx->regmap, CAMSENSOR_REG_MODE_SELECT,
			 CAMSENSOR_MODE_STREAMING, NULL);
}

static int camsensor_enable_streams(struct v4l2_subdev *sd,
				    struct v4l2_subdev_state *state, u32 pad,
				    u64 streams_mask)
{
	struct camsensor_ctx *ctx = to_camsensor(sd);
	const struct v4l2_mbus_framefmt *fmt;
	const struct camsensor_mode *mode;
	int ret;

	fmt = v4l2_subdev_state_get_format(state, 0);
	// The stored size is always a table size, so this finds the exact mode.
	mode = camsensor_find_mode(fmt->width, fmt->height);

	// Powers up through camsensor_power_on if suspended; the reference is held for the whole
	// stream.
	ret = pm_runtime_resume_and_get(ctx->dev);
	if (ret)
		return ret;

	ret = camsensor_start(ctx, mode);
	if (ret) {
		dev_err(ctx->dev, "failed to start streaming: %d\n", ret);
		// The reference is dropped here because disable_streams does not run for a stream that
		// never started.
		pm_runtime_put_autosuspend(ctx->dev);
	}

	return ret;
}

static int camsensor_disable_streams(struct v4l2_subdev *sd,
				     struct v4l2_subdev_state *state, u32 pad,
				     u64 streams_mask)
{
	struct camsensor_ctx *ctx = to_camsensor(sd);
	int ret;

	// A failed standby write is only logged.
	ret = cci_write(ctx->regmap, CAMSENSOR_REG_MODE_SELECT,
			CAMSENSOR_MODE_STANDBY, NULL);
	if (ret)
		dev_err(ctx->dev, "failed to stop streaming: %d\n", ret);

	pm_runtime_put_autosuspend(ctx->dev);

	/*
	 * The reference is gone, so the sensor goes off anyway. An error
	 * would leave the stream marked enabled: no restart, and a second
	 * stop dropping the reference again.
	 */
	return 0;
}

// The helper routes s_stream calls to enable_streams and disable_streams.
static const struct v4l2_subdev_video_ops camsensor_video_ops = {
	.s_stream = v4l2_subdev_s_stream_helper,
};

// get_fmt reads the format straight from the state.
static const struct v4l2_subdev_pad_ops camsensor_pad_ops = {
	.enum_mbus_code = camsensor_enum_mbus_code,
	.enum_frame_size = camsensor_enum_frame_size,
	.get_fmt = v4l2_subdev_get_fmt,
	.set_fmt = camsensor_set_pad_format,
	.get_selection = camsensor_get_selection,
	.enable_streams = camsensor_enable_streams,
	.disable_streams = camsensor_disable_streams,
};

static const struct v4l2_subdev_ops camsensor_subdev_ops = {
	.video = &camsensor_video_ops,
	.pad = &camsensor_pad_ops,
};

// init_state gives each new state, active or try, the first mode.
static const struct v4l2_subdev_internal_ops camsensor_internal_ops = {
	.init_state = camsensor_init_state,
};

static const struct media_entity_operations camsensor_subdev_entity_ops = {
	.link_validate = v4l2_subdev_link_validate,
};

/* Power */

static int camsensor_power_on(struct device *dev)
{
	struct camsensor_ctx *ctx = dev_to_camsensor(dev);
	int ret;

	// The optional reset line is asserted before any supply comes up; with no reset GPIO the gpiod
	// calls do nothing.
	gpiod_set_value_cansleep(ctx->reset_gpio, 1);

	ret = regulator_bulk_enable(ARRAY_SIZE(ctx->supplies), ctx->supplies);
	if (ret)
		return ret;

	usleep_range(1000, 2000);

	// On clock failure the supplies just enabled go off again, so a failed power-on leaves nothing
	// on.
	ret = clk_prepare_enable(ctx->mclk);
	if (ret) {
		regulator_bulk_disable(ARRAY_SIZE(ctx->supplies), ctx->supplies);
		return ret;
	}

	usleep_range(1000, 2000);
	// Reset is released last, after supplies and clock, and the 10 ms wait comes before any
	// register access.
	gpiod_set_value_cansleep(ctx->reset_gpio, 0);
	usleep_range(10000, 11000);

	return 0;
}

static int camsensor_power_off(struct device *dev)
{
	struct camsensor_ctx *ctx = dev_to_camsensor(dev);

	// The reverse of power-on: reset first, then clock, then supplies.
	gpiod_set_value_cansleep(ctx->reset_gpio, 1);
	usleep_range(1000, 2000);
	clk_disable_unprepare(ctx->mclk);
	regulator_bulk_disable(ARRAY_SIZE(ctx->supplies), ctx->supplies);

	return 0;
}

/* Probe and remove */

static int camsensor_check_hwcfg(struct camsensor_ctx *ctx)
{
	struct fwnode_handle *fwnode = dev_fwnode(ctx->dev);
	// Setting the bus type makes the parser refuse any endpoint that is not CSI-2 D-PHY.
	struct v4l2_fwnode_endpoint bus_cfg = {
		.bus_type = V4L2_MBUS_CSI2_DPHY,
	};
	unsigned long link_freq_bitmap;
	unsigned int lanes;
	int ret;

	if (!fwnode)
		return -ENODEV;

	// __free releases the endpoint handle on every return below.
	struct fwnode_handle *ep __free(fwnode_handle) =
		fwnode_graph_get_next_endpoint(fwnode, NULL);
	if (!ep)
		return -EINVAL;

	// The parse allocates the link frequency list, freed at the end whatever the outcome.
	ret = v4l2_fwnode_endpoint_alloc_parse(ep, &bus_cfg);
	if (ret)
		return ret;

	lanes = bus_cfg.bus.mipi_csi2.num_data_lanes;
	if (lanes != CAMSENSOR_NUM_DATA_LANES) {
		dev_err(ctx->dev, "invalid number of data lanes: %u\n", lanes);
		ret = -EINVAL;
	} else {
		// Fails unless the endpoint lists the supported frequency; the bitmap is not used further.
		ret = v4l2_link_freq_to_bitmap(ctx->dev, bus_cfg.link_frequencies,
					       bus_cfg.nr_of_link_frequencies,
					       camsensor_link_freq_menu,
					       ARRAY_SIZE(camsensor_link_freq_menu),
					       &link_freq_bitmap);
	}

	v4l2_fwnode_endpoint_free(&bus_cfg);

	return ret;
}

static int camsensor_identify(struct camsensor_ctx *ctx)
{
	u64 id;
	int ret;

	// cci_read fills a u64 whatever the register width.
	ret = cci_read(ctx->regmap, CAMSENSOR_REG_CHIP_ID, &id, NULL);
	if (ret) {
		dev_err(ctx->dev, "failed to read chip id: %d\n", ret);
		return ret;
	}

	if (id != CAMSENSOR_CHIP_ID) {
		dev_err(ctx->dev, "chip id mismatch: expected 0x%04x, read 0x%04llx\n",
			CAMSENSOR_CHIP_ID, id);
		return -ENODEV;
	}

	return 0;
}

/* Limits the sensor reports are taken only when they make sense. */
static void camsensor_read_gain_limits(struct camsensor_ctx *ctx)
{
	u64 min_code, max_code;
	int ret = 0;

	// The defaults stand unless both reads succeed and the values pass the check below.
	ctx->again_min = CAMSENSOR_AGAIN_MIN_DEFAULT;
	ctx->again_max = CAMSENSOR_AGAIN_MAX_DEFAULT;

	// With a shared ret, the second read is skipped once the first fails.
	cci_read(ctx->regmap, CAMSENSOR_REG_AGAIN_MIN, &min_code, &ret);
	cci_read(ctx->regmap, CAMSENSOR_REG_AGAIN_MAX, &max_code, &ret);
	if (ret)
		return;

	// A sensor reporting 16 to 512 keeps 32 to 512; one reporting 64 to 512 is taken as is.
	if (min_code >= CAMSENSOR_AGAIN_MIN_DEFAULT && min_code < max_code &&
	    max_code <= CAMSENSOR_AGAIN_LIMIT) {
		ctx->again_min = min_code;
		ctx->again_max = max_code;
	}
}

static int camsensor_probe(struct i2c_client *client)
{
	struct v4l2_fwnode_device_properties props = { };
	struct device *dev = &client->dev;
	struct camsensor_ctx *ctx;
	unsigned long rate;
	unsigned int i;
	int ret;

	ctx = devm_kzalloc(dev, sizeof(*ctx), GFP_KERNEL);
	if (!ctx)
		return -ENOMEM;
	ctx->dev = dev;

	// Also stores &ctx->sd as the client's driver data, which dev_to_camsensor and
	// camsensor_remove depend on.
	v4l2_i2c_subdev_init(&ctx->sd, client, &camsensor_subdev_ops);

	// Registers take 16-bit addresses.
	ctx->regmap = devm_cci_regmap_init_i2c(client, 16);
	if (IS_ERR(ctx->regmap))
		return dev_err_probe(dev, PTR_ERR(ctx->regmap), "failed to init CCI\n");

	ctx->mclk = devm_v4l2_sensor_clk_get(dev, NULL);
	if (IS_ERR(ctx->mclk))
		return dev_err_probe(dev, PTR_ERR(ctx->mclk),
				     "failed to get MCLK clock\n");

	rate = clk_get_rate(ctx->mclk);
	// Only exactly 24 MHz is accepted, the rate the mode clock settings start from.
	if (rate != CAMSENSOR_MCLK_RATE)
		return dev_err_probe(dev, -EINVAL,
				     "MCLK clock frequency %lu is not supported\n", rate);

	ret = camsensor_check_hwcfg(ctx);
	if (ret)
		return dev_err_probe(dev, ret, "failed to check HW configuration\n");

	// Requested high, that is asserted, so the sensor stays in reset until power-on releases it.
	ctx->reset_gpio = devm_gpiod_get_optional(dev, "reset", GPIOD_OUT_HIGH);
	if (IS_ERR(ctx->reset_gpio))
		return dev_err_probe(dev, PTR_ERR(ctx->reset_gpio),
				     "cannot get reset GPIO\n");

	for (i = 0; i < ARRAY_SIZE(ctx->supplies); i++)
		ctx->supplies[i].supply = camsensor_supply_names[i];
	ret = devm_regulator_bulk_get(dev, ARRAY_SIZE(ctx->supplies), ctx->supplies);
	if (ret)
		return dev_err_probe(dev, ret, "failed to get supply regulators\n");

	// Powered by hand because runtime PM is not enabled yet; identify and the gain read need the
	// chip up.
	ret = camsensor_power_on(dev);
	if (ret)
		return dev_err_probe(dev, ret, "failed to power on\n");

	ret = camsensor_identify(ctx);
	if (ret) {
		dev_err_probe(dev, ret, "failed to find sensor\n");
		goto err_power_off;
	}

	// Must come before camsensor_init_controls, which builds the gain control from these limits.
	camsensor_read_gain_limits(ctx);

	ret = v4l2_fwnode_device_parse(dev, &props);
	if (ret) {
		dev_err_probe(dev, ret, "failed to parse device properties\n");
		goto err_power_off;
	}

	ret = camsensor_init_controls(ctx, &props);
	if (ret) {
		dev_err_probe(dev, ret, "failed to init controls\n");
		goto err_free_handler;
	}

	ctx->sd.flags |= V4L2_SUBDEV_FL_HAS_DEVNODE;
	ctx->sd.internal_ops = &camsensor_internal_ops;
	ctx->sd.ctrl_handler = &ctx->handler;
	// One mutex then guards both controls and state, which camsensor_set_ctrl and camsensor_start
	// rely on.
	ctx->sd.state_lock = ctx->handler.lock;
	ctx->sd.entity.function = MEDIA_ENT_F_CAM_SENSOR;
	ctx->sd.entity.ops = &camsensor_subdev_entity_ops;
	ctx->pad.flags = MEDIA_PAD_FL_SOURCE;

	ret = media_entity_pads_init(&ctx->sd.entity, 1, &ctx->pad);
	if (ret) {
		dev_err_probe(dev, ret, "failed to init media entity pads\n");
		goto err_free_handler;
	}

	// Allocates the active state and fills it through init_state.
	ret = v4l2_subdev_init_finalize(&ctx->sd);
	if (ret < 0) {
		dev_err_probe(dev, ret, "failed to init subdev\n");
		goto err_free_handler;
	}

	// Tells runtime PM the sensor is already on, matching the manual power-on above.
	pm_runtime_set_active(dev);
	pm_runtime_enable(dev);

	ret = v4l2_async_register_subdev_sensor(&ctx->sd);
	if (ret < 0) {
		dev_err_probe(dev, ret, "failed to register V4L2 subdev\n");
		goto err_cleanup_subdev;
	}

	/*
	 * With autosuspend not yet in use, setting the delay lets the idle
	 * check power the sensor off right here, as nothing holds it.
	 */
	pm_runtime_set_autosuspend_delay(dev, CAMSENSOR_AUTOSUSPEND_MS);
	pm_runtime_use_autosuspend(dev);
	pm_runtime_idle(dev);

	return 0;

err_cleanup_subdev:
	// The labels undo the steps in reverse, each falling through to those below it.
	v4l2_subdev_cleanup(&ctx->sd);
	pm_runtime_disable(dev);
	pm_runtime_set_suspended(dev);
err_free_handler:
	v4l2_ctrl_handler_free(&ctx->handler);
err_power_off:
	camsensor_power_off(dev);
	return ret;
}

static void camsensor_remove(struct i2c_client *client)
{
	struct v4l2_subdev *sd = i2c_get_clientdata(client);
	struct camsensor_ctx *ctx = to_camsensor(sd);

	// Unregistering first stops new users before the state and controls are freed.
	v4l2_async_unregister_subdev(sd);
	/*
	 * A stream left running holds a reference, and the PM core keeps the
	 * usage count across a rebind.
	 */
	if (v4l2_subdev_is_streaming(sd))
		pm_runtime_put_noidle(ctx->dev);
	v4l2_subdev_cleanup(sd);
	v4l2_ctrl_handler_free(&ctx->handler);

	// With runtime PM disabled, no callback runs alongside the manual power-off below.
	pm_runtime_disable(ctx->dev);
	pm_runtime_dont_use_autosuspend(ctx->dev);
	// Only a sensor still powered is turned off, and its status is set to match.
	if (!pm_runtime_status_suspended(ctx->dev)) {
		camsensor_power_off(ctx->dev);
		pm_runtime_set_suspended(ctx->dev);
	}
}

// Runtime suspend and resume map to power off and on; system sleep reuses them by forcing a
// runtime suspend and resume.
static DEFINE_RUNTIME_DEV_PM_OPS(camsensor_pm_ops, camsensor_power_off,
				 camsensor_power_on, NULL);

static const struct of_device_id camsensor_of_match[] = {
	{ .compatible = "samsung,camsensor" },
	{ }
};
MODULE_DEVICE_TABLE(of, camsensor_of_match);

// pm_ptr drops the PM ops when power management is not built in.
static struct i2c_driver camsensor_i2c_driver = {
	.driver = {
		.name = "camsensor",
		.of_match_table = camsensor_of_match,
		.pm = pm_ptr(&camsensor_pm_ops),
	},
	.probe = camsensor_probe,
	.remove = camsensor_remove,
};
// Registers the driver at module load and removes it at unload.
module_i2c_driver(camsensor_i2c_driver);

MODULE_DESCRIPTION("Samsung CAMSENSOR image sensor driver");
MODULE_LICENSE("GPL");
