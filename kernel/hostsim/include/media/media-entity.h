/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: media entities and their pads, without a media graph. */
#ifndef _HOSTSIM_MEDIA_MEDIA_ENTITY_H
#define _HOSTSIM_MEDIA_MEDIA_ENTITY_H

#include "linux/media.h"
#include "linux/types.h"

struct media_device;
struct media_entity;
struct media_link;

/* mdev is the media device the object belongs to, and id is the object's id within it. */
struct media_gobj {
	struct media_device *mdev;
	u32 id;
};

/* entity points back to the owner, and index is this pad's position in its pads array. */
struct media_pad {
	struct media_gobj graph_obj;
	struct media_entity *entity;
	u16 index;
	u16 num_links;
	unsigned long flags;
};

struct media_entity_operations {
	int (*link_validate)(struct media_link *link);
};

/* pads points to num_pads caller-owned media_pad entries, handed over through
   media_entity_pads_init. */
struct media_entity {
	struct media_gobj graph_obj;
	const char *name;
	u32 function;
	unsigned long flags;
	u16 num_pads;
	u16 num_links;
	struct media_pad *pads;
	const struct media_entity_operations *ops;
};

/* Upper bound on pads per entity. */
#define MEDIA_ENTITY_MAX_PADS	512

#ifdef __cplusplus
/* With no braces, extern "C" covers only the next declaration. */
extern "C"
#endif
int media_entity_pads_init(struct media_entity *entity, u16 num_pads, struct media_pad *pads);

#endif
