/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_STDDEF_H
#define _HOSTSIM_LINUX_STDDEF_H
#include "linux/types.h"
/* Member size without an object; sizeof never evaluates the null pointer. */
#define sizeof_field(TYPE, MEMBER) sizeof((((TYPE *)0)->MEMBER))
#endif
