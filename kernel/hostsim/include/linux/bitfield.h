/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_BITFIELD_H
#define _HOSTSIM_LINUX_BITFIELD_H

#include "linux/bits.h"

/* Gives the index of the lowest set bit of the mask. A zero mask gives -1, which no shift can use. */
#define __bf_shf(x)		(__builtin_ffsll(x) - 1)
/* For example, FIELD_GET(0xF0, 0xAB) keeps 0xA0 and shifts it right by 4, giving 0xA. */
#define FIELD_GET(mask, reg)	((__typeof__(mask))(((reg) & (mask)) >> __bf_shf(mask)))
#define FIELD_PREP(mask, val)	((((__typeof__(mask))(val)) << __bf_shf(mask)) & (mask))
#define FIELD_MAX(mask)		((__typeof__(mask))((mask) >> __bf_shf(mask)))
/* True only when shifting val into place leaves no bit outside the mask. For example, 0x1F does
   not fit mask 0xF0. */
#define FIELD_FIT(mask, val)	(!((((__typeof__(mask))(val)) << __bf_shf(mask)) & ~(mask)))

#endif
