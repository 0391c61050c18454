/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * Galaxy Tab S5e keyboard cover: what the bridge and keyboard drivers share.
 */

#ifndef COVERKEYS_H
#define COVERKEYS_H

#include <linux/spi/spi.h>

struct firmware;
struct gpio_desc;

/*
 * The bridge's driver data: set only once the FPGA is configured, never
 * written afterwards. The keyboard reads cdone and drives reset.
 */
struct pogo_fpga {
	struct spi_device *spi;
	struct gpio_desc *creset;
	struct gpio_desc *cdone;
	struct gpio_desc *reset;
};

extern struct spi_driver pogo_fpga_driver;

void pogo_fpga_reset_pulse(struct pogo_fpga *fpga);
int pogo_fpga_load(struct pogo_fpga *fpga, const struct firmware *fw);

#endif /* COVERKEYS_H */
