/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_PINCTRL_MACHINE_H
#define _HOSTSIM_LINUX_PINCTRL_MACHINE_H

#include "linux/pinctrl/pinctrl-state.h"

/* The type decides which member of pinctrl_map's data union applies: mux for MUX_GROUP, and
   configs for the two CONFIGS types. */
enum pinctrl_map_type {
	PIN_MAP_TYPE_INVALID,
	PIN_MAP_TYPE_DUMMY_STATE,
	PIN_MAP_TYPE_MUX_GROUP,
	PIN_MAP_TYPE_CONFIGS_PIN,
	PIN_MAP_TYPE_CONFIGS_GROUP,
};

struct pinctrl_map_mux {
	const char *group;
	const char *function;
};

struct pinctrl_map_configs {
	const char *group_or_pin;
	unsigned long *configs;
	unsigned int num_configs;
};

/* One table row binds state name of device dev_name to a mux or config setting on controller
   ctrl_dev_name. */
struct pinctrl_map {
	const char *dev_name;
	const char *name;
	enum pinctrl_map_type type;
	const char *ctrl_dev_name;
	union {
		struct pinctrl_map_mux mux;
		struct pinctrl_map_configs configs;
	} data;
};

#ifdef __cplusplus
extern "C" {
#endif
/* The table is kept by reference until it is unregistered. */
int pinctrl_register_mappings(const struct pinctrl_map *maps, unsigned int num_maps);
/* Takes the same table pointer that was passed to registration. */
void pinctrl_unregister_mappings(const struct pinctrl_map *map);
#ifdef __cplusplus
}
#endif

#endif
