/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: DRM panels. The registry, the refcounted allocation and the
 * drm_panel_* wrappers of 7.2 (void, with their prepared/enabled flags);
 * hostsim::DisplayPipeline calls them as the DRM core does.
 */
#ifndef _HOSTSIM_DRM_DRM_PANEL_H
#define _HOSTSIM_DRM_DRM_PANEL_H

#include "linux/err.h"
#include "linux/errno.h"
#include "linux/kref.h"
#include "linux/mutex.h"
#include "linux/stddef.h"
#include "linux/types.h"

struct backlight_device;
struct dentry;
struct device;
struct device_node;
struct drm_connector;
struct drm_panel;
struct display_timing;

/* UNKNOWN is -1, so a zero value reads as NORMAL rather than unknown. */
enum drm_panel_orientation {
	DRM_MODE_PANEL_ORIENTATION_UNKNOWN = -1,
	DRM_MODE_PANEL_ORIENTATION_NORMAL = 0,
};

/* The callbacks return int. The drm_panel_prepare, enable, disable and unprepare wrappers declared
   below return void, so their callers cannot see those results. */
struct drm_panel_funcs {
	int (*prepare)(struct drm_panel *panel);
	int (*enable)(struct drm_panel *panel);
	int (*disable)(struct drm_panel *panel);
	int (*unprepare)(struct drm_panel *panel);
	int (*get_modes)(struct drm_panel *panel, struct drm_connector *connector);
	enum drm_panel_orientation (*get_orientation)(struct drm_panel *panel);
	int (*get_timings)(struct drm_panel *panel, unsigned int num_timings,
			   struct display_timing *timings);
	void (*debugfs_init)(struct drm_panel *panel, struct dentry *root);
};

/* prepared and enabled are the flags the drm_panel_* wrappers keep. container points at the
   structure the panel is embedded in. refcount is taken and dropped through drm_panel_get and
   drm_panel_put. followers is a list guarded by follower_lock. */
struct drm_panel {
	struct device *dev;
	struct backlight_device *backlight;
	const struct drm_panel_funcs *funcs;
	int connector_type;
	struct list_head list;
	struct list_head followers;
	struct mutex follower_lock;
	bool prepare_prev_first;
	bool prepared;
	bool enabled;
	void *container;
	struct kref refcount;
	/* simulator state: in the registry */
	bool hs_added;
};

#ifdef __cplusplus
extern "C" {
#endif
/* size is the whole driver structure and offset is where its drm_panel member sits within it. The
   pointer returned is to the whole structure. */
void *__devm_drm_panel_alloc(struct device *dev, size_t size, size_t offset,
			     const struct drm_panel_funcs *funcs, int connector_type);
struct drm_panel *drm_panel_get(struct drm_panel *panel);
void drm_panel_put(struct drm_panel *panel);
void drm_panel_add(struct drm_panel *panel);
void drm_panel_remove(struct drm_panel *panel);
int devm_drm_panel_add(struct device *dev, struct drm_panel *panel);
void drm_panel_prepare(struct drm_panel *panel);
void drm_panel_unprepare(struct drm_panel *panel);
void drm_panel_enable(struct drm_panel *panel);
void drm_panel_disable(struct drm_panel *panel);
int drm_panel_get_modes(struct drm_panel *panel, struct drm_connector *connector);
struct drm_panel *of_drm_find_panel(const struct device_node *np);
#ifdef __cplusplus
}
#endif

/* Allocates a complete `type` and returns it cast to `type *`. For example, a 64-byte struct with
   its drm_panel at offset 16 passes size 64 and offset 16. */
#define devm_drm_panel_alloc(dev, type, member, funcs, connector_type) \
	((type *)__devm_drm_panel_alloc(dev, sizeof(type), \
					offsetof(type, member), funcs, \
					connector_type))

#endif
