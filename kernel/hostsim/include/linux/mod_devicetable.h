/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_MOD_DEVICETABLE_H
#define _HOSTSIM_LINUX_MOD_DEVICETABLE_H

typedef unsigned long kernel_ulong_t;

/* Device-tree match entry; tables of these are searched by of_match_node and of_match_device, and
   data carries per-match driver data. */
struct of_device_id {
	char name[32];
	char type[32];
	char compatible[128];
	const void *data;
};

#define I2C_NAME_SIZE	20
#define I2C_MODULE_PREFIX "i2c:"

/* name holds at most I2C_NAME_SIZE - 1 characters plus the terminator; driver_data is an integer
   the driver chooses for each entry. */
struct i2c_device_id {
	char name[I2C_NAME_SIZE];
	kernel_ulong_t driver_data;
};

#define SPI_NAME_SIZE	32
#define SPI_MODULE_PREFIX "spi:"

struct spi_device_id {
	char name[SPI_NAME_SIZE];
	kernel_ulong_t driver_data;
};

#define PLATFORM_NAME_SIZE 20
#define PLATFORM_MODULE_PREFIX "platform:"

struct platform_device_id {
	char name[PLATFORM_NAME_SIZE];
	kernel_ulong_t driver_data;
};

#endif
