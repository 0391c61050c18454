/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: the I2C core; clients come from the board's device tree. */
#ifndef _HOSTSIM_LINUX_I2C_H
#define _HOSTSIM_LINUX_I2C_H

#include "linux/device.h"
#include "linux/mod_devicetable.h"
#include "linux/types.h"

/* Bits for i2c_msg.flags: I2C_M_RD marks a read, I2C_M_TEN a ten-bit address, and I2C_M_NOSTART a
   segment sent with no new start. */
#define I2C_M_RD		0x0001
#define I2C_M_TEN		0x0010
#define I2C_M_NOSTART		0x4000

/* Bits for i2c_client.flags. */
#define I2C_CLIENT_PEC		0x04
#define I2C_CLIENT_TEN		0x10
#define I2C_CLIENT_SLAVE	0x20
#define I2C_CLIENT_HOST_NOTIFY	0x40
#define I2C_CLIENT_WAKE		0x80

/* read_write and protocol arguments of i2c_smbus_xfer. */
#define I2C_SMBUS_READ		1
#define I2C_SMBUS_WRITE		0
#define I2C_SMBUS_QUICK		0
#define I2C_SMBUS_BYTE		1
#define I2C_SMBUS_BYTE_DATA	2
#define I2C_SMBUS_WORD_DATA	3
#define I2C_SMBUS_BLOCK_MAX	32

/* block is BLOCK_MAX + 2 = 34 bytes, so the union is that large even for a byte or word transfer. */
union i2c_smbus_data {
	u8 byte;
	u16 word;
	u8 block[I2C_SMBUS_BLOCK_MAX + 2];
};

struct fwnode_handle;

/* One segment of an i2c_transfer: len bytes at buf, moved in the direction that flags gives. */
struct i2c_msg {
	u16 addr;
	u16 flags;
	u16 len;
	u8 *buf;
};

struct i2c_adapter {
	struct module *owner;
#ifndef __cplusplus
	unsigned int class;
#else
	unsigned int class_;	/* a keyword in C++ */
#endif
	void *algo_data;
	int timeout;			/* in jiffies */
	int retries;			/* more tries after an -EAGAIN */
	/* Embedded, not a pointer, so to_i2c_adapter can recover the adapter from its device. */
	struct device dev;
	int nr;
	/* A fixed 48-byte buffer, not a pointer, so names must fit in it. */
	char name[48];
	/* simulator state */
	bool hs_suspended;
	bool hs_suspend_reported;
};

/* A bound chip: addr is its address on adapter, and its driver data lives in the embedded dev. */
struct i2c_client {
	unsigned short flags;
	unsigned short addr;
	char name[I2C_NAME_SIZE];
	struct i2c_adapter *adapter;
	struct device dev;
	int init_irq;
	int irq;
	/* Has the type of the id that devres_open_group, devres_close_group and devres_release_group
	   take. */
	void *devres_group_id;
};

/* The embedded driver gives the bus-independent part; probe, remove and shutdown receive the I2C
   client. */
struct i2c_driver {
#ifndef __cplusplus
	unsigned int class;
#else
	unsigned int class_;	/* a keyword in C++ */
#endif
	int (*probe)(struct i2c_client *client);
	void (*remove)(struct i2c_client *client);
	void (*shutdown)(struct i2c_client *client);
	struct device_driver driver;
	const struct i2c_device_id *id_table;
	u32 flags;
};

/* Each macro assumes d is the dev (or driver) member of that exact type; any other pointer gives a
   bogus result. */
#define to_i2c_client(d)	container_of(d, struct i2c_client, dev)
#define to_i2c_driver(d)	container_of(d, struct i2c_driver, driver)
#define to_i2c_adapter(d)	container_of(d, struct i2c_adapter, dev)

#ifdef __cplusplus
extern "C" {
#endif
int i2c_register_driver(struct module *owner, struct i2c_driver *driver);
void i2c_del_driver(struct i2c_driver *driver);
int i2c_transfer(struct i2c_adapter *adap, struct i2c_msg *msgs, int num);
int i2c_transfer_buffer_flags(const struct i2c_client *client, char *buf, int count, u16 flags);
s32 i2c_smbus_read_byte(const struct i2c_client *client);
s32 i2c_smbus_write_byte(const struct i2c_client *client, u8 value);
s32 i2c_smbus_read_byte_data(const struct i2c_client *client, u8 command);
s32 i2c_smbus_write_byte_data(const struct i2c_client *client, u8 command, u8 value);
s32 i2c_smbus_read_word_data(const struct i2c_client *client, u8 command);
s32 i2c_smbus_write_word_data(const struct i2c_client *client, u8 command, u16 value);
s32 i2c_smbus_read_i2c_block_data(const struct i2c_client *client, u8 command, u8 length,
				  u8 *values);
s32 i2c_smbus_write_i2c_block_data(const struct i2c_client *client, u8 command, u8 length,
				   const u8 *values);
const struct i2c_device_id *i2c_client_get_device_id(const struct i2c_client *client);
s32 i2c_smbus_xfer(struct i2c_adapter *adapter, u16 addr, unsigned short flags, char read_write,
		   u8 command, int protocol, union i2c_smbus_data *data);
struct i2c_adapter *i2c_get_adapter_by_fwnode(struct fwnode_handle *fwnode);
void i2c_put_adapter(struct i2c_adapter *adap);
#ifdef __cplusplus
}
#endif

/* A single read message of count bytes into buf, selected by I2C_M_RD. */
static inline int i2c_master_recv(const struct i2c_client *client, char *buf, int count)
{
	return i2c_transfer_buffer_flags(client, buf, count, I2C_M_RD);
}

static inline int i2c_master_send(const struct i2c_client *client, const char *buf, int count)
{
	/* The cast removes const only to fit the shared helper; flags 0 selects a write. */
	return i2c_transfer_buffer_flags(client, (char *)buf, count, 0);
}

static inline void *i2c_get_clientdata(const struct i2c_client *client)
{
	/* Client data is the embedded device's drvdata, so this and dev_get_drvdata(&client->dev)
	   return the same pointer. */
	return dev_get_drvdata(&client->dev);
}

static inline void i2c_set_clientdata(struct i2c_client *client, void *data)
{
	dev_set_drvdata(&client->dev, data);
}

/* module_i2c_driver(foo) goes through module_driver, defining foo_init that calls
   i2c_register_driver(THIS_MODULE, &(foo)) and foo_exit that calls i2c_del_driver. */
#define i2c_add_driver(driver)	i2c_register_driver(THIS_MODULE, driver)
#define module_i2c_driver(__i2c_driver) \
	module_driver(__i2c_driver, i2c_add_driver, i2c_del_driver)

#endif
