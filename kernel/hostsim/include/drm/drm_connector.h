/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: DRM connectors: the status hot-plug reports carry, and what the
 * panel's mode probing fills in.
 */
#ifndef _HOSTSIM_DRM_DRM_CONNECTOR_H
#define _HOSTSIM_DRM_DRM_CONNECTOR_H

#include "linux/types.h"

struct drm_device;

enum drm_connector_status {
	connector_status_connected = 1,
	connector_status_disconnected = 2,
	connector_status_unknown = 3,
};

#define DRM_MODE_CONNECTOR_Unknown	0
#define DRM_MODE_CONNECTOR_DSI		16

struct drm_display_info {
	unsigned int width_mm;
	unsigned int height_mm;
};

struct drm_connector {
	struct drm_device *dev;
	int connector_type;
	struct drm_display_info display_info;
	struct list_head probed_modes;
};

#endif
