// SPDX-License-Identifier: GPL-2.0-only
/*
 * Galaxy Tab S5e keyboard cover: the iCE40 bridge on SPI.
 *
 * The cover's STM32 keyboard is reached through an iCE40 FPGA. Every bind
 * powers the FPGA, configures it through its slave-SPI interface from a
 * bitstream file and starts the bridge logic; the keyboard driver finds
 * the bridge through its driver data, which is set only once all that
 * worked.
 */

#include <linux/array_size.h>
#include <linux/cleanup.h>
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/firmware.h>
#include <linux/gpio/consumer.h>
#include <linux/i2c.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/overflow.h>
#include <linux/pm.h>
#include <linux/property.h>
#include <linux/regulator/consumer.h>
#include <linux/slab.h>
#include <linux/spi/spi.h>
#include <linux/string.h>

#include "coverkeys.h"

#define POGO_FPGA_FIRMWARE	"samsung/vorlan/pogo_fpga.fw"
#define POGO_FPGA_MAX_HZ	12000000
#define POGO_FPGA_FRAME_LEN	5
/* Zero bytes behind the bitstream: the 104 clocks that end configuration */
#define POGO_FPGA_TRAILER	13

static const u8 init_seq[][POGO_FPGA_FRAME_LEN] = {
	{ 0x00, 0x00, 0xff, 0xff, 0x80 },
	{ 0x08, 0x00, 0xff, 0xff, 0x80 },
	{ 0x10, 0x00, 0xff, 0xff, 0x80 },
};

static int pogo_fpga_send(struct pogo_fpga *fpga, const u8 *frame)
{
	return spi_write_then_read(fpga->spi, frame, POGO_FPGA_FRAME_LEN, NULL, 0);
}

/* Releases the bridge logic, which comes out of it afresh. */
void pogo_fpga_reset_pulse(struct pogo_fpga *fpga)
{
	gpiod_set_value_cansleep(fpga->reset, 0);
	gpiod_set_value_cansleep(fpga->reset, 1);
	usleep_range(1000, 1500);
	gpiod_set_value_cansleep(fpga->reset, 0);
}

/*
 * An empty message under the bus lock: chip select goes active for the
 * delay and stays so when keep is set.
 */
static int pogo_fpga_select(struct spi_device *spi, u16 delay_us, bool keep)
{
	struct spi_transfer xfer = {
		.cs_change = keep,
		.delay = { .value = delay_us, .unit = SPI_DELAY_UNIT_USECS },
	};
	struct spi_message msg;

	spi_message_init_with_transfers(&msg, &xfer, 1);
	return spi_sync_locked(spi, &msg);
}

/*
 * The iCE40 enters slave-SPI configuration when CRESET_B is released while
 * its chip select is active; the select must then stay active up to the
 * end of the bitstream, so the whole run holds the bus lock.
 */
static int pogo_fpga_configure(struct pogo_fpga *fpga,
			       struct spi_transfer *bitstream)
{
	struct spi_device *spi = fpga->spi;
	struct spi_message msg;
	int ret;

	gpiod_set_value_cansleep(fpga->creset, 1);
	ret = pogo_fpga_select(spi, 1, true);
	usleep_range(1000, 1500);
	gpiod_set_value_cansleep(fpga->creset, 0);
	if (ret)
		goto deselect;

	if (gpiod_get_value_cansleep(fpga->cdone) > 0) {
		dev_err(&spi->dev, "CDONE still high after CRESET_B\n");
		ret = -EIO;
		goto deselect;
	}

	ret = pogo_fpga_select(spi, 1200, true);
	if (ret)
		goto deselect;

	spi_message_init_with_transfers(&msg, bitstream, 1);
	return spi_sync_locked(spi, &msg);

deselect:
	/* The next device on this controller must not find us still selected. */
	pogo_fpga_select(spi, 0, false);
	return ret;
}

static int pogo_fpga_load(struct pogo_fpga *fpga, const struct firmware *fw)
{
	struct spi_controller *ctlr = fpga->spi->controller;
	struct spi_transfer bitstream = { };
	int ret;

	/* The loader's copy is not for DMA; ours is fresh and zero-padded. */
	u8 *buf __free(kfree) = kzalloc(size_add(fw->size, POGO_FPGA_TRAILER),
					GFP_KERNEL);
	if (!buf)
		return -ENOMEM;
	memcpy(buf, fw->data, fw->size);
	bitstream.tx_buf = buf;
	bitstream.len = fw->size + POGO_FPGA_TRAILER;

	spi_bus_lock(ctlr);
	ret = pogo_fpga_configure(fpga, &bitstream);
	spi_bus_unlock(ctlr);

	return ret;
}

/* Configures the FPGA from the named bitstream and starts the bridge logic. */
static int pogo_fpga_start(struct pogo_fpga *fpga, const char *name)
{
	struct device *dev = &fpga->spi->dev;
	unsigned int i;
	int ret;

	const struct firmware *fw __free(firmware) = NULL;
	ret = request_firmware(&fw, name, dev);
	if (ret)
		return dev_err_probe(dev, ret, "cannot load %s\n", name);

	ret = pogo_fpga_load(fpga, fw);
	if (ret)
		return dev_err_probe(dev, ret, "bitstream transfer failed\n");

	pogo_fpga_reset_pulse(fpga);

	for (i = 0; i < ARRAY_SIZE(init_seq); i++) {
		ret = pogo_fpga_send(fpga, init_seq[i]);
		if (ret)
			return dev_err_probe(dev, ret, "init sequence failed\n");
	}
	usleep_range(1000, 1500);

	/* Leaves the bridge logic held in reset until the keyboard needs it. */
	gpiod_set_value_cansleep(fpga->reset, 1);
	gpiod_set_value_cansleep(fpga->reset, 0);
	usleep_range(10000, 11000);
	gpiod_set_value_cansleep(fpga->reset, 1);

	if (gpiod_get_value_cansleep(fpga->cdone) <= 0)
		return dev_err_probe(dev, -EIO, "CDONE low after configuration\n");

	return 0;
}

static int pogo_fpga_probe(struct spi_device *spi)
{
	struct device *dev = &spi->dev;
	const char *name = POGO_FPGA_FIRMWARE;
	struct pogo_fpga *fpga;
	int ret;

	fpga = devm_kzalloc(dev, sizeof(*fpga), GFP_KERNEL);
	if (!fpga)
		return -ENOMEM;
	fpga->spi = spi;

	fpga->creset = devm_gpiod_get(dev, "creset", GPIOD_OUT_HIGH);
	if (IS_ERR(fpga->creset))
		return dev_err_probe(dev, PTR_ERR(fpga->creset), "no CRESET_B GPIO\n");

	fpga->reset = devm_gpiod_get(dev, "reset", GPIOD_OUT_HIGH);
	if (IS_ERR(fpga->reset))
		return dev_err_probe(dev, PTR_ERR(fpga->reset), "no logic reset GPIO\n");

	fpga->cdone = devm_gpiod_get(dev, "cdone", GPIOD_IN);
	if (IS_ERR(fpga->cdone))
		return dev_err_probe(dev, PTR_ERR(fpga->cdone), "no CDONE GPIO\n");

	ret = devm_regulator_get_enable(dev, "vcc");
	if (ret)
		return dev_err_probe(dev, ret, "cannot enable the FPGA supply\n");
	usleep_range(10000, 11000);

	/* The FPGA takes mode 0 only, whatever the device tree asks for. */
	spi->bits_per_word = 8;
	spi->mode = SPI_MODE_0;
	if (!spi->max_speed_hz || spi->max_speed_hz > POGO_FPGA_MAX_HZ)
		spi->max_speed_hz = POGO_FPGA_MAX_HZ;
	ret = spi_setup(spi);
	if (ret)
		return dev_err_probe(dev, ret, "spi_setup failed\n");

	device_property_read_string(dev, "firmware-name", &name);

	ret = pogo_fpga_start(fpga, name);
	if (ret)
		return ret;

	spi_set_drvdata(spi, fpga);
	dev_info(dev, "configured from %s\n", name);
	return 0;
}

static int pogo_fpga_suspend(struct device *dev)
{
	static const u8 cmd[POGO_FPGA_FRAME_LEN] = { 0x38, 0x00, 0xff, 0xff, 0x00 };
	struct pogo_fpga *fpga = dev_get_drvdata(dev);
	int ret;

	ret = pogo_fpga_send(fpga, cmd);
	if (ret)
		dev_warn(dev, "suspend command failed: %d\n", ret);
	gpiod_set_value_cansleep(fpga->reset, 1);

	return 0;
}

static int pogo_fpga_resume(struct device *dev)
{
	static const u8 cmd[POGO_FPGA_FRAME_LEN] = { 0x38, 0x00, 0xff, 0xff, 0x01 };
	struct pogo_fpga *fpga = dev_get_drvdata(dev);
	int ret;

	ret = pogo_fpga_send(fpga, cmd);
	if (ret)
		dev_warn(dev, "resume command failed: %d\n", ret);

	return 0;
}

static DEFINE_SIMPLE_DEV_PM_OPS(pogo_fpga_pm_ops, pogo_fpga_suspend, pogo_fpga_resume);

static const struct spi_device_id pogo_fpga_spi_ids[] = {
	{ "vorlan-pogo-fpga", 0 },
	{ }
};
MODULE_DEVICE_TABLE(spi, pogo_fpga_spi_ids);

static const struct of_device_id pogo_fpga_of_match[] = {
	{ .compatible = "samsung,vorlan-pogo-fpga" },
	{ }
};
MODULE_DEVICE_TABLE(of, pogo_fpga_of_match);

struct spi_driver pogo_fpga_driver = {
	.driver = {
		.name = "vorlan-pogo-fpga",
		.of_match_table = pogo_fpga_of_match,
		.pm = pm_sleep_ptr(&pogo_fpga_pm_ops),
	},
	.id_table = pogo_fpga_spi_ids,
	.probe = pogo_fpga_probe,
};

/* The keyboard binds only to a configured bridge: bridge first. */
static int __init pogo_kbd_init(void)
{
	int ret;

	ret = spi_register_driver(&pogo_fpga_driver);
	if (ret)
		return ret;

	ret = i2c_add_driver(&pogo_kbd_driver);
	if (ret)
		spi_unregister_driver(&pogo_fpga_driver);

	return ret;
}
module_init(pogo_kbd_init);

static void __exit pogo_kbd_exit(void)
{
	i2c_del_driver(&pogo_kbd_driver);
	spi_unregister_driver(&pogo_fpga_driver);
}
module_exit(pogo_kbd_exit);

MODULE_DESCRIPTION("Samsung Galaxy Tab S5e POGO keyboard (STM32 behind an iCE40 bridge)");
MODULE_LICENSE("GPL");
MODULE_FIRMWARE(POGO_FPGA_FIRMWARE);
