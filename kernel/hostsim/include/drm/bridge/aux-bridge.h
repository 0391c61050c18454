/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: the DisplayPort hot-plug bridge (aux-hpd-bridge): an auxiliary
 * device that its own driver binds, through which hot-plug reaches the
 * display chain.
 */
#ifndef _HOSTSIM_DRM_BRIDGE_AUX_BRIDGE_H
#define _HOSTSIM_DRM_BRIDGE_AUX_BRIDGE_H

#include "drm/drm_connector.h"

struct auxiliary_device;
struct device;
struct device_node;

#ifdef __cplusplus
extern "C" {
#endif
struct auxiliary_device *devm_drm_dp_hpd_bridge_alloc(struct device *parent,
						      struct device_node *np);
int devm_drm_dp_hpd_bridge_add(struct device *dev, struct auxiliary_device *adev);
void drm_aux_hpd_bridge_notify(struct device *dev, enum drm_connector_status status);
#ifdef __cplusplus
}
#endif

#endif
