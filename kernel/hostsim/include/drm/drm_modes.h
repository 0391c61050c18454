/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: display modes. */
#ifndef _HOSTSIM_DRM_DRM_MODES_H
#define _HOSTSIM_DRM_DRM_MODES_H

#include "drm/drm_connector.h"
#include "linux/types.h"

/* The buffer holds at most 31 characters plus the terminating NUL. */
#define DRM_DISPLAY_MODE_LEN	32

/* Flag bits OR-ed into drm_display_mode.type. Bit 6 is the highest, so all of them fit the u8
   field. */
#define DRM_MODE_TYPE_PREFERRED	(1 << 3)
#define DRM_MODE_TYPE_USERDEF	(1 << 5)
#define DRM_MODE_TYPE_DRIVER	(1 << 6)

struct drm_device;
struct drm_connector;

/* clock is in kHz; for example, 148500 means 148.5 MHz. The crtc_* fields form a second copy of
   the timings, kept apart from the hdisplay/vdisplay set. head is a list link, and name is bounded
   by DRM_DISPLAY_MODE_LEN. */
struct drm_display_mode {
	int clock;		/* kHz */
	u16 hdisplay;
	u16 hsync_start;
	u16 hsync_end;
	u16 htotal;
	u16 hskew;
	u16 vdisplay;
	u16 vsync_start;
	u16 vsync_end;
	u16 vtotal;
	u16 vscan;
	u32 flags;
	int crtc_clock;
	u16 crtc_hdisplay;
	u16 crtc_hblank_start;
	u16 crtc_hblank_end;
	u16 crtc_hsync_start;
	u16 crtc_hsync_end;
	u16 crtc_htotal;
	u16 crtc_hskew;
	u16 crtc_vdisplay;
	u16 crtc_vblank_start;
	u16 crtc_vblank_end;
	u16 crtc_vsync_start;
	u16 crtc_vsync_end;
	u16 crtc_vtotal;
	u16 width_mm;
	u16 height_mm;
	u8 type;
	bool expose_to_dadm;
	struct list_head head;
	char name[DRM_DISPLAY_MODE_LEN];
};

#ifdef __cplusplus
extern "C" {
#endif
struct drm_display_mode *drm_mode_duplicate(struct drm_device *dev,
					    const struct drm_display_mode *mode);
void drm_mode_destroy(struct drm_device *dev, struct drm_display_mode *mode);
void drm_mode_set_name(struct drm_display_mode *mode);
void drm_mode_probed_add(struct drm_connector *connector, struct drm_display_mode *mode);
int drm_mode_vrefresh(const struct drm_display_mode *mode);
#ifdef __cplusplus
}
#endif

#endif
