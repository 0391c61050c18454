/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: consumers of Type-C orientation switches and mode switches. The
 * providers are device models registered on DT nodes by the tests.
 */
#ifndef _HOSTSIM_LINUX_USB_TYPEC_MUX_H
#define _HOSTSIM_LINUX_USB_TYPEC_MUX_H

#include "linux/err.h"
#include "linux/property.h"
#include "linux/usb/typec.h"

struct device;
struct typec_mux;
struct typec_switch;
struct typec_altmode;
struct fwnode_handle;

struct typec_mux_state {
	struct typec_altmode *alt;
	unsigned long mode;
	void *data;
};

#ifdef __cplusplus
extern "C" {
#endif
struct typec_switch *fwnode_typec_switch_get(struct fwnode_handle *fwnode);
void typec_switch_put(struct typec_switch *sw);
int typec_switch_set(struct typec_switch *sw, enum typec_orientation orientation);

struct typec_mux *fwnode_typec_mux_get(struct fwnode_handle *fwnode);
void typec_mux_put(struct typec_mux *mux);
int typec_mux_set(struct typec_mux *mux, struct typec_mux_state *state);
#ifdef __cplusplus
}
#endif

static inline struct typec_switch *typec_switch_get(struct device *dev)
{
	return fwnode_typec_switch_get(dev_fwnode(dev));
}

static inline struct typec_mux *typec_mux_get(struct device *dev)
{
	return fwnode_typec_mux_get(dev_fwnode(dev));
}

#endif
