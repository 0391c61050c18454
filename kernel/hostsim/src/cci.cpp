// SPDX-License-Identifier: GPL-2.0-only
// The camera control interface: a register map on an I2C client with
// 8-bit values and big-endian 8- or 16-bit register addresses (regmap-i2c
// without locking), and the CCI accessors with their error accumulator and
// their own error lines (drivers/media/v4l2-core/v4l2-cci.c).
//
// In detail: the CCI register map over I2C (8 or 16-bit big-endian addresses,
// 8-bit values, auto-incremented multi-byte accesses in one transfer) and
// `cci_read/write/update_bits/multi_reg_write` with the error accumulator (a
// held error skips the access, a read then gives 0) and their error lines.
#include <cstring>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/device.h"
#include "linux/i2c.h"
#include "linux/kernel.h"
#include "linux/regmap.h"
#include "linux/slab.h"
#include "media/v4l2-cci.h"
}

struct regmap {
	struct i2c_client *client;
	int reg_bytes;
};

using namespace hostsim::detail;

namespace {

void regmap_free(void *map)
{
	kfree(map);
}

// The address, most significant byte first, then the data.
int put_addr(const struct regmap *map, unsigned int reg, u8 *buf)
{
	if (map->reg_bytes == 1) {
		buf[0] = reg;
		return 1;
	}
	buf[0] = reg >> 8;
	buf[1] = reg;
	return 2;
}

}  // namespace

extern "C" {

struct regmap *devm_cci_regmap_init_i2c(struct i2c_client *client, int reg_addr_bits)
{
	if (reg_addr_bits != 8 && reg_addr_bits != 16)
		return (struct regmap *)ERR_PTR(-EINVAL);
	struct regmap *map = static_cast<struct regmap *>(kzalloc(sizeof(*map), GFP_KERNEL));
	if (!map)
		return (struct regmap *)ERR_PTR(-ENOMEM);
	map->client = client;
	map->reg_bytes = reg_addr_bits / 8;
	int ret = devm_add_action_or_reset(&client->dev, regmap_free, map);
	return ret ? (struct regmap *)ERR_PTR(ret) : map;
}

struct device *regmap_get_device(struct regmap *map)
{
	return &map->client->dev;
}

// regmap_i2c_read(): the address written, then the data read, in one transfer.
int regmap_bulk_read(struct regmap *map, unsigned int reg, void *val, size_t val_count)
{
	u8 addr[2];
	struct i2c_msg msgs[2] = {
		{ map->client->addr, 0, (u16)put_addr(map, reg, addr), addr },
		{ map->client->addr, I2C_M_RD, (u16)val_count, static_cast<u8 *>(val) },
	};
	int ret = i2c_transfer(map->client->adapter, msgs, 2);
	if (ret == 2)
		return 0;
	return ret < 0 ? ret : -EIO;
}

// regmap_i2c_write(): address and data in one message.
int regmap_bulk_write(struct regmap *map, unsigned int reg, const void *val, size_t val_count)
{
	u8 buf[2 + 8];
	if (val_count > 8)
		return -EINVAL;
	int n = put_addr(map, reg, buf);
	memcpy(buf + n, val, val_count);
	int ret = i2c_master_send(map->client, (const char *)buf, n + (int)val_count);
	if (ret == n + (int)val_count)
		return 0;
	return ret < 0 ? ret : -EIO;
}

int cci_read(struct regmap *map, u32 reg, u64 *val, int *err)
{
	*val = 0;
	if (err && *err)
		return *err;
	bool le = reg & CCI_REG_LE;
	unsigned int len = CCI_REG_WIDTH_BYTES(reg);
	reg = CCI_REG_ADDR(reg);
	int ret;
	if (len != 1 && len != 2 && len != 3 && len != 4 && len != 8) {
		dev_err(regmap_get_device(map), "Error invalid reg-width %u for reg 0x%04x\n", len,
			reg);
		ret = -EINVAL;
	} else {
		u8 buf[8];
		ret = regmap_bulk_read(map, reg, buf, len);
		if (ret) {
			dev_err(regmap_get_device(map), "Error reading reg 0x%04x: %d\n", reg, ret);
		} else {
			for (unsigned int i = 0; i < len; i++)
				*val |= (u64)buf[le ? i : len - 1 - i] << (8 * i);
		}
	}
	if (ret && err)
		*err = ret;
	return ret;
}

int cci_write(struct regmap *map, u32 reg, u64 val, int *err)
{
	if (err && *err)
		return *err;
	bool le = reg & CCI_REG_LE;
	unsigned int len = CCI_REG_WIDTH_BYTES(reg);
	reg = CCI_REG_ADDR(reg);
	int ret;
	if (len != 1 && len != 2 && len != 3 && len != 4 && len != 8) {
		dev_err(regmap_get_device(map), "Error invalid reg-width %u for reg 0x%04x\n", len,
			reg);
		ret = -EINVAL;
	} else {
		u8 buf[8];
		for (unsigned int i = 0; i < len; i++)
			buf[le ? i : len - 1 - i] = val >> (8 * i);
		ret = regmap_bulk_write(map, reg, buf, len);
		if (ret)
			dev_err(regmap_get_device(map), "Error writing reg 0x%04x: %d\n", reg, ret);
	}
	if (ret && err)
		*err = ret;
	return ret;
}

int cci_update_bits(struct regmap *map, u32 reg, u64 mask, u64 val, int *err)
{
	u64 readval;
	int ret = cci_read(map, reg, &readval, err);
	if (ret)
		return ret;
	return cci_write(map, reg, (readval & ~mask) | (val & mask), err);
}

int cci_multi_reg_write(struct regmap *map, const struct cci_reg_sequence *regs,
			unsigned int num_regs, int *err)
{
	for (unsigned int i = 0; i < num_regs; i++) {
		int ret = cci_write(map, regs[i].reg, regs[i].val, err);
		if (ret)
			return ret;
	}
	return 0;
}

}  // extern "C"
