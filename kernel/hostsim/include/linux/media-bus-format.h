/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: the raw Bayer media-bus codes. */
#ifndef _HOSTSIM_LINUX_MEDIA_BUS_FORMAT_H
#define _HOSTSIM_LINUX_MEDIA_BUS_FORMAT_H

#define MEDIA_BUS_FMT_SBGGR10_1X10	0x3007
#define MEDIA_BUS_FMT_SGBRG10_1X10	0x300e
#define MEDIA_BUS_FMT_SGRBG10_1X10	0x300a
#define MEDIA_BUS_FMT_SRGGB10_1X10	0x300f

#endif
