/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_CONTAINER_OF_H
#define _HOSTSIM_LINUX_CONTAINER_OF_H

#include <stddef.h>

/* Subtracts the member's offset from ptr with no type check. ptr must really point at that member
   inside an object of that type. */
#define container_of(ptr, type, member) \
	((type *)((char *)(ptr) - offsetof(type, member)))
#define container_of_const(ptr, type, member) container_of(ptr, type, member)

#endif
