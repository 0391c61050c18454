/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_PINCTRL_STATE_H
#define _HOSTSIM_LINUX_PINCTRL_STATE_H
/* Standard state names, passed to pinctrl_lookup_state. */
#define PINCTRL_STATE_DEFAULT	"default"
#define PINCTRL_STATE_INIT	"init"
#define PINCTRL_STATE_IDLE	"idle"
#define PINCTRL_STATE_SLEEP	"sleep"
#endif
