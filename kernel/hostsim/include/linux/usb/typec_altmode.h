/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: Type-C alternate modes and the connector states of the muxes. */
#ifndef _HOSTSIM_LINUX_USB_TYPEC_ALTMODE_H
#define _HOSTSIM_LINUX_USB_TYPEC_ALTMODE_H

#include "linux/container_of.h"
#include "linux/device.h"
#include "linux/usb/typec.h"

struct typec_altmode_ops;
struct typec_cable_ops;

struct typec_altmode {
	struct device dev;
	u16 svid;
	int mode;
	u32 vdo;
	unsigned int active:1;
	u8 priority;
	bool mode_selection;

	char *desc;
	const struct typec_altmode_ops *ops;
	const struct typec_cable_ops *cable_ops;
};

#define to_typec_altmode(d) container_of(d, struct typec_altmode, dev)

/* USB Type-C connector states; alternate modes number theirs from MODAL. */
enum {
	TYPEC_STATE_SAFE,
	TYPEC_STATE_USB,
	TYPEC_STATE_MODAL,
};

#endif
