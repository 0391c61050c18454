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

#define CAMSENSOR_REG_CHIP_ID		CCI_REG16(0x0000)
#define CAMSENSOR_CHIP_ID		0x48ab

#define CAMSENSOR_REG_AGAIN_MIN		CCI_REG16(0x0084)
#define CAMSENSOR_REG_AGAIN_MAX		CCI_REG16(0x0086)
#define CAMSENSOR_AGAIN_MIN_DEFAULT	32
#define CAMSENSOR_AGAIN_MAX_DEFAULT	512
#define CAMSENSOR_AGAIN_LIMIT		1024

#define CAMSENSOR_MCLK_RATE		24000000
#define CAMSENSOR_NUM_DATA_LANES	4

#define CAMSENSOR_AUTOSUSPEND_MS	1000

static const char * const camsensor_supply_names[] = {
	"vddio",
	"vdda",
	"vddd",
};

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
	struct v4l2_ctrl *link_freq;
	struct v4l2_ctrl *pixel_rate;
	struct v4l2_ctrl *hblank;
	struct v4l2_ctrl *vblank;
	struct v4l2_ctrl *exposure;
	struct v4l2_ctrl *again;

	u32 again_min;
	u32 again_max;
};

static const s64 camsensor_link_freq_menu[] = {
	334000000,
};

static struct camsensor_ctx *to_camsensor(struct v4l2_subdev *sd)
{
	return container_of(sd, struct camsensor_ctx, sd);
}

static struct camsensor_ctx *dev_to_camsensor(struct device *dev)
{
	return to_camsensor(dev_get_drvdata(dev));
}

static const struct v4l2_subdev_ops camsensor_subdev_ops = { };

static const struct media_entity_operations camsensor_subdev_entity_ops = {
	.link_validate = v4l2_subdev_link_validate,
};

/* Power */

static int camsensor_power_on(struct device *dev)
{
	struct camsensor_ctx *ctx = dev_to_camsensor(dev);
	int ret;

	gpiod_set_value_cansleep(ctx->reset_gpio, 1);

	ret = regulator_bulk_enable(ARRAY_SIZE(ctx->supplies), ctx->supplies);
	if (ret)
		return ret;

	usleep_range(1000, 2000);

	ret = clk_prepare_enable(ctx->mclk);
	if (ret) {
		regulator_bulk_disable(ARRAY_SIZE(ctx->supplies), ctx->supplies);
		return ret;
	}

	usleep_range(1000, 2000);
	gpiod_set_value_cansleep(ctx->reset_gpio, 0);
	usleep_range(10000, 11000);

	return 0;
}

static int camsensor_power_off(struct device *dev)
{
	struct camsensor_ctx *ctx = dev_to_camsensor(dev);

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
	struct v4l2_fwnode_endpoint bus_cfg = {
		.bus_type = V4L2_MBUS_CSI2_DPHY,
	};
	unsigned long link_freq_bitmap;
	unsigned int lanes;
	int ret;

	if (!fwnode)
		return -ENODEV;

	struct fwnode_handle *ep __free(fwnode_handle) =
		fwnode_graph_get_next_endpoint(fwnode, NULL);
	if (!ep)
		return -EINVAL;

	ret = v4l2_fwnode_endpoint_alloc_parse(ep, &bus_cfg);
	if (ret)
		return ret;

	lanes = bus_cfg.bus.mipi_csi2.num_data_lanes;
	if (lanes != CAMSENSOR_NUM_DATA_LANES) {
		dev_err(ctx->dev, "invalid number of data lanes: %u\n", lanes);
		ret = -EINVAL;
	} else {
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

	ctx->again_min = CAMSENSOR_AGAIN_MIN_DEFAULT;
	ctx->again_max = CAMSENSOR_AGAIN_MAX_DEFAULT;

	cci_read(ctx->regmap, CAMSENSOR_REG_AGAIN_MIN, &min_code, &ret);
	cci_read(ctx->regmap, CAMSENSOR_REG_AGAIN_MAX, &max_code, &ret);
	if (ret)
		return;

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

	v4l2_i2c_subdev_init(&ctx->sd, client, &camsensor_subdev_ops);

	ctx->regmap = devm_cci_regmap_init_i2c(client, 16);
	if (IS_ERR(ctx->regmap))
		return dev_err_probe(dev, PTR_ERR(ctx->regmap), "failed to init CCI\n");

	ctx->mclk = devm_v4l2_sensor_clk_get(dev, NULL);
	if (IS_ERR(ctx->mclk))
		return dev_err_probe(dev, PTR_ERR(ctx->mclk),
				     "failed to get MCLK clock\n");

	rate = clk_get_rate(ctx->mclk);
	if (rate != CAMSENSOR_MCLK_RATE)
		return dev_err_probe(dev, -EINVAL,
				     "MCLK clock frequency %lu is not supported\n", rate);

	ret = camsensor_check_hwcfg(ctx);
	if (ret)
		return dev_err_probe(dev, ret, "failed to check HW configuration\n");

	ctx->reset_gpio = devm_gpiod_get_optional(dev, "reset", GPIOD_OUT_HIGH);
	if (IS_ERR(ctx->reset_gpio))
		return dev_err_probe(dev, PTR_ERR(ctx->reset_gpio),
				     "cannot get reset GPIO\n");

	for (i = 0; i < ARRAY_SIZE(ctx->supplies); i++)
		ctx->supplies[i].supply = camsensor_supply_names[i];
	ret = devm_regulator_bulk_get(dev, ARRAY_SIZE(ctx->supplies), ctx->supplies);
	if (ret)
		return dev_err_probe(dev, ret, "failed to get supply regulators\n");

	ret = camsensor_power_on(dev);
	if (ret)
		return dev_err_probe(dev, ret, "failed to power on\n");

	ret = camsensor_identify(ctx);
	if (ret) {
		dev_err_probe(dev, ret, "failed to find sensor\n");
		goto err_power_off;
	}

	camsensor_read_gain_limits(ctx);

	ret = v4l2_fwnode_device_parse(dev, &props);
	if (ret) {
		dev_err_probe(dev, ret, "failed to init controls\n");
		goto err_power_off;
	}

	v4l2_ctrl_handler_init(&ctx->handler, 10);
	v4l2_ctrl_new_fwnode_properties(&ctx->handler, NULL, &props);
	ret = ctx->handler.error;
	if (ret) {
		dev_err_probe(dev, ret, "failed to init controls\n");
		goto err_free_handler;
	}

	ctx->sd.flags |= V4L2_SUBDEV_FL_HAS_DEVNODE;
	ctx->sd.ctrl_handler = &ctx->handler;
	ctx->sd.state_lock = ctx->handler.lock;
	ctx->sd.entity.function = MEDIA_ENT_F_CAM_SENSOR;
	ctx->sd.entity.ops = &camsensor_subdev_entity_ops;
	ctx->pad.flags = MEDIA_PAD_FL_SOURCE;

	ret = media_entity_pads_init(&ctx->sd.entity, 1, &ctx->pad);
	if (ret) {
		dev_err_probe(dev, ret, "failed to init media entity pads\n");
		goto err_free_handler;
	}

	ret = v4l2_subdev_init_finalize(&ctx->sd);
	if (ret < 0) {
		dev_err_probe(dev, ret, "failed to init subdev\n");
		goto err_free_handler;
	}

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

	v4l2_async_unregister_subdev(sd);
	v4l2_subdev_cleanup(sd);
	v4l2_ctrl_handler_free(&ctx->handler);

	pm_runtime_disable(ctx->dev);
	if (!pm_runtime_status_suspended(ctx->dev)) {
		camsensor_power_off(ctx->dev);
		pm_runtime_set_suspended(ctx->dev);
	}
}

static DEFINE_RUNTIME_DEV_PM_OPS(camsensor_pm_ops, camsensor_power_off,
				 camsensor_power_on, NULL);

static const struct of_device_id camsensor_of_match[] = {
	{ .compatible = "samsung,camsensor" },
	{ }
};
MODULE_DEVICE_TABLE(of, camsensor_of_match);

static struct i2c_driver camsensor_i2c_driver = {
	.driver = {
		.name = "camsensor",
		.of_match_table = camsensor_of_match,
		.pm = pm_ptr(&camsensor_pm_ops),
	},
	.probe = camsensor_probe,
	.remove = camsensor_remove,
};
module_i2c_driver(camsensor_i2c_driver);

MODULE_DESCRIPTION("Samsung CAMSENSOR image sensor driver");
MODULE_LICENSE("GPL");
