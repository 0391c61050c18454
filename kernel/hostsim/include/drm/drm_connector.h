/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: DRM connector status, as hot-plug reports carry it. */
#ifndef _HOSTSIM_DRM_DRM_CONNECTOR_H
#define _HOSTSIM_DRM_DRM_CONNECTOR_H

enum drm_connector_status {
	connector_status_connected = 1,
	connector_status_disconnected = 2,
	connector_status_unknown = 3,
};

#endif
