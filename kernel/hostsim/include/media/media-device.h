/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: the media device of a bridge driver; the streams calls reach
 * it through the entities registered with it.
 */
#ifndef _HOSTSIM_MEDIA_MEDIA_DEVICE_H
#define _HOSTSIM_MEDIA_MEDIA_DEVICE_H

struct device;

struct media_device {
	struct device *dev;
	char model[32];
};

#endif
