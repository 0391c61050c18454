/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: the Type-C class, as far as its mux and switch users need it. */
#ifndef _HOSTSIM_LINUX_USB_TYPEC_H
#define _HOSTSIM_LINUX_USB_TYPEC_H

#include "linux/types.h"

enum typec_orientation {
	TYPEC_ORIENTATION_NONE,
	TYPEC_ORIENTATION_NORMAL,
	TYPEC_ORIENTATION_REVERSE,
};

#endif
