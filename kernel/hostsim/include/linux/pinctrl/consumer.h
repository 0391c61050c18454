/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_PINCTRL_CONSUMER_H
#define _HOSTSIM_LINUX_PINCTRL_CONSUMER_H

#include "linux/err.h"
#include "linux/pinctrl/pinctrl-state.h"

/* These types are opaque: callers only pass the pointers back into the calls below. */
struct device;
struct pinctrl;
struct pinctrl_state;

#ifdef __cplusplus
extern "C" {
#endif
/* A consumer gets its device's handle, looks up a state by name (see pinctrl-state.h), selects it,
   and releases the handle with pinctrl_put. */
struct pinctrl *pinctrl_get(struct device *dev);
void pinctrl_put(struct pinctrl *p);
struct pinctrl_state *pinctrl_lookup_state(struct pinctrl *p, const char *name);
int pinctrl_select_state(struct pinctrl *p, struct pinctrl_state *s);
#ifdef __cplusplus
}
#endif

#endif
