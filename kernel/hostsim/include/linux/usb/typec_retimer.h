/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: consumers of Type-C retimers; providers as for the muxes. */
#ifndef _HOSTSIM_LINUX_USB_TYPEC_RETIMER_H
#define _HOSTSIM_LINUX_USB_TYPEC_RETIMER_H

#include "linux/property.h"
#include "linux/usb/typec.h"

struct device;
struct typec_retimer;
struct typec_altmode;
struct fwnode_handle;

/* alt and mode say which alternate mode and which of its states is wanted; data is passed through
   untyped. */
struct typec_retimer_state {
	struct typec_altmode *alt;
	unsigned long mode;
	void *data;
};

#ifdef __cplusplus
extern "C" {
#endif
struct typec_retimer *fwnode_typec_retimer_get(struct fwnode_handle *fwnode);
void typec_retimer_put(struct typec_retimer *retimer);
/* mode takes a connector state such as TYPEC_STATE_USB or an alternate mode's own, such as
   TYPEC_DP_STATE_C. */
int typec_retimer_set(struct typec_retimer *retimer, struct typec_retimer_state *state);
#ifdef __cplusplus
}
#endif

/* Looks the retimer up by the device's fwnode; pair each retimer got with typec_retimer_put. */
static inline struct typec_retimer *typec_retimer_get(struct device *dev)
{
	return fwnode_typec_retimer_get(dev_fwnode(dev));
}

#endif
