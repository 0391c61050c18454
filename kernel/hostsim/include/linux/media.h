/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: media controller entity functions and pad flags. */
#ifndef _HOSTSIM_LINUX_MEDIA_H
#define _HOSTSIM_LINUX_MEDIA_H

#define MEDIA_ENT_F_OLD_SUBDEV_BASE	0x00020000
#define MEDIA_ENT_F_V4L2_SUBDEV_UNKNOWN	MEDIA_ENT_F_OLD_SUBDEV_BASE
#define MEDIA_ENT_F_CAM_SENSOR		(MEDIA_ENT_F_OLD_SUBDEV_BASE + 1)
#define MEDIA_ENT_F_VID_IF_BRIDGE	0x00005002

#define MEDIA_PAD_FL_SINK		(1U << 0)
#define MEDIA_PAD_FL_SOURCE		(1U << 1)
#define MEDIA_PAD_FL_MUST_CONNECT	(1U << 2)

#endif
