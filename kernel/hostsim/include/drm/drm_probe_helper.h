/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: connector probe helpers. */
#ifndef _HOSTSIM_DRM_DRM_PROBE_HELPER_H
#define _HOSTSIM_DRM_DRM_PROBE_HELPER_H

struct drm_connector;
struct drm_display_mode;

#ifdef __cplusplus
/* Without braces, extern "C" applies only to the single declaration that follows, so C++ callers
   link to it by its C name. */
extern "C"
#endif
int drm_connector_helper_get_modes_fixed(struct drm_connector *connector,
					 const struct drm_display_mode *fixed_mode);

#endif
