/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_GFP_H
#define _HOSTSIM_LINUX_GFP_H

#include "linux/types.h"

#define __GFP_HIGH	0x20u
#define __GFP_IO	0x40u
#define __GFP_FS	0x80u
/* The flag that devm_kzalloc and devm_kcalloc add to ask for zeroed memory. */
#define __GFP_ZERO	0x100u
#define __GFP_NOWARN	0x2000u
#define __GFP_DIRECT_RECLAIM	0x400u
#define __GFP_KSWAPD_RECLAIM	0x800u
#define __GFP_RECLAIM	(__GFP_DIRECT_RECLAIM | __GFP_KSWAPD_RECLAIM)
/* GFP_ATOMIC is 0x820 and lacks __GFP_DIRECT_RECLAIM; GFP_KERNEL is 0x400 | 0x800 | 0x40 | 0x80 =
   0xcc0; GFP_NOWAIT is 0x800 alone. */
#define GFP_ATOMIC	(__GFP_HIGH | __GFP_KSWAPD_RECLAIM)
#define GFP_KERNEL	(__GFP_RECLAIM | __GFP_IO | __GFP_FS)
#define GFP_NOWAIT	(__GFP_KSWAPD_RECLAIM)

#endif
