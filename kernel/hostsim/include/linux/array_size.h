/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_ARRAY_SIZE_H
#define _HOSTSIM_LINUX_ARRAY_SIZE_H
#include "linux/compiler.h"
/* In C, __must_be_array adds 0 for a real array and breaks the build for a pointer. In C++ it is
   defined as 0, so there is no such check there. */
#define ARRAY_SIZE(arr) (sizeof(arr) / sizeof((arr)[0]) + __must_be_array(arr))
#endif
