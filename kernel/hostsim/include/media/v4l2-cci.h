/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: camera control interface register access. */
#ifndef _HOSTSIM_MEDIA_V4L2_CCI_H
#define _HOSTSIM_MEDIA_V4L2_CCI_H

#include "linux/bitfield.h"
#include "linux/bits.h"
#include "linux/types.h"

struct i2c_client;
struct regmap;

/* One entry of a table for cci_multi_reg_write(): reg is an encoded CCI_REG*() value and val holds
   up to 64 bits, enough for the widest form, CCI_REG64(). */
struct cci_reg_sequence {
	u32 reg;
	u64 val;
};

/* An encoded register packs the address into bits 15..0, the width in bytes into bits 19..16, the
   little-endian flag into bit 20 and a private field into bits 31..28, so none of them overlap. */
#define CCI_REG_ADDR_MASK		GENMASK(15, 0)
#define CCI_REG_WIDTH_SHIFT		16
#define CCI_REG_WIDTH_MASK		GENMASK(19, 16)
#define CCI_REG_PRIVATE_SHIFT		28U
#define CCI_REG_PRIVATE_MASK		GENMASK(31U, CCI_REG_PRIVATE_SHIFT)
#define CCI_REG_LE			BIT(20)

#define CCI_REG_WIDTH_BYTES(x)		(((x) & CCI_REG_WIDTH_MASK) >> CCI_REG_WIDTH_SHIFT)
/* Width in bits from the packed byte count: CCI_REG16(0x3000) is 0x23000, (0x23000 & 0xF0000) >>
   16 gives 2 bytes, shifted left by 3 gives 16 bits, and CCI_REG_ADDR() gives back 0x3000. */
#define CCI_REG_WIDTH(x)		(CCI_REG_WIDTH_BYTES(x) << 3)
#define CCI_REG_ADDR(x)			((x) & CCI_REG_ADDR_MASK)

#define CCI_REG8(x)			((1U << CCI_REG_WIDTH_SHIFT) | (x))
#define CCI_REG16(x)			((2U << CCI_REG_WIDTH_SHIFT) | (x))
#define CCI_REG24(x)			((3U << CCI_REG_WIDTH_SHIFT) | (x))
#define CCI_REG32(x)			((4U << CCI_REG_WIDTH_SHIFT) | (x))
#define CCI_REG64(x)			((8U << CCI_REG_WIDTH_SHIFT) | (x))
/* Of all the widths, only the 16-bit one has a little-endian form here; it is CCI_REG16() with bit
   20 added. */
#define CCI_REG16_LE(x)			(CCI_REG_LE | (2U << CCI_REG_WIDTH_SHIFT) | (x))

#ifdef __cplusplus
extern "C" {
#endif
int cci_read(struct regmap *map, u32 reg, u64 *val, int *err);
int cci_write(struct regmap *map, u32 reg, u64 val, int *err);
int cci_update_bits(struct regmap *map, u32 reg, u64 mask, u64 val, int *err);
int cci_multi_reg_write(struct regmap *map, const struct cci_reg_sequence *regs,
			unsigned int num_regs, int *err);
struct regmap *devm_cci_regmap_init_i2c(struct i2c_client *client, int reg_addr_bits);
#ifdef __cplusplus
}
#endif

#endif
