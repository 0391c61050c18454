/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: DisplayPort alternate mode states and VDO layouts. */
#ifndef _HOSTSIM_LINUX_USB_TYPEC_DP_H
#define _HOSTSIM_LINUX_USB_TYPEC_DP_H

#include "linux/bits.h"
#include "linux/usb/typec_altmode.h"

/* DisplayPort's SVID and the mode index it uses. */
#define USB_TYPEC_DP_SID	0xff01
#define USB_TYPEC_DP_MODE	1

/* One state per pin assignment, A first. */
enum {
	/* DP states carry on after the generic ones: A is TYPEC_STATE_MODAL (2) and F is 7, so the
	   state for a pin assignment is TYPEC_DP_STATE_A + DP_PIN_ASSIGN_x. */
	TYPEC_DP_STATE_A = TYPEC_STATE_MODAL,
	TYPEC_DP_STATE_B,
	TYPEC_DP_STATE_C,
	TYPEC_DP_STATE_D,
	TYPEC_DP_STATE_E,
	TYPEC_DP_STATE_F,
};

/* status holds a Status Update VDO and conf a Configure VDO, read with the macros below. */
struct typec_displayport_data {
	u32 status;
	u32 conf;
};

/* Indices 0 to 5, one per pin assignment, matching the states above. */
enum {
	DP_PIN_ASSIGN_A,
	DP_PIN_ASSIGN_B,
	DP_PIN_ASSIGN_C,
	DP_PIN_ASSIGN_D,
	DP_PIN_ASSIGN_E,
	DP_PIN_ASSIGN_F,
	DP_PIN_ASSIGN_MAX,
};

/* Status Update VDO */
#define DP_STATUS_CONNECTION(_status_)	((_status_) & 3)
#define DP_STATUS_POWER_LOW		BIT(2)
#define DP_STATUS_ENABLED		BIT(3)
#define DP_STATUS_PREFER_MULTI_FUNC	BIT(4)
#define DP_STATUS_SWITCH_TO_USB		BIT(5)
#define DP_STATUS_EXIT_DP_MODE		BIT(6)
#define DP_STATUS_HPD_STATE		BIT(7)
#define DP_STATUS_IRQ_HPD		BIT(8)

/* Configure VDO */
#define DP_CONF_CURRENTLY(_conf_)	((_conf_) & 3)
/* Bits 5 to 2, that is 0x3c. */
#define DP_CONF_SIGNALLING_MASK		GENMASK(5, 2)
/* The shift matches the mask's bits 15 to 8, so (conf & MASK) >> SHIFT gives back the assignment
   byte; DP_CONF_SET_PIN_ASSIGN(BIT(DP_PIN_ASSIGN_D)) gives 0x0800. */
#define DP_CONF_PIN_ASSIGNEMENT_SHIFT	8
#define DP_CONF_PIN_ASSIGNEMENT_MASK	GENMASK(15, 8)
#define DP_CONF_SET_PIN_ASSIGN(_a_)	((_a_) << 8)

#endif
