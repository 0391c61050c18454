/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_INIT_H
#define _HOSTSIM_LINUX_INIT_H
#include "linux/compiler.h"
#endif
