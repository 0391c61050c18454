/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_PINCONF_GENERIC_H
#define _HOSTSIM_LINUX_PINCONF_GENERIC_H

enum pin_config_param {
	PIN_CONFIG_BIAS_BUS_HOLD,
	PIN_CONFIG_BIAS_DISABLE,
	PIN_CONFIG_BIAS_HIGH_IMPEDANCE,
	PIN_CONFIG_BIAS_PULL_DOWN,
	PIN_CONFIG_BIAS_PULL_PIN_DEFAULT,
	PIN_CONFIG_BIAS_PULL_UP,
	PIN_CONFIG_DRIVE_OPEN_DRAIN,
	PIN_CONFIG_DRIVE_OPEN_SOURCE,
	PIN_CONFIG_DRIVE_PUSH_PULL,
	PIN_CONFIG_DRIVE_STRENGTH,
};

/* Puts the parameter in the low 8 bits and the argument above them. For example,
   PIN_CONF_PACKED(PIN_CONFIG_DRIVE_STRENGTH, 4) is (4 << 8) | 9 = 0x409. */
#define PIN_CONF_PACKED(p, a)	(((a) << 8) | ((unsigned long)(p) & 0xffUL))

static inline enum pin_config_param pinconf_to_config_param(unsigned long config)
{
	return (enum pin_config_param)(config & 0xffUL);
}

static inline unsigned int pinconf_to_config_argument(unsigned long config)
{
	/* Keeps only the 24 bits above the parameter byte, so an argument wider than 0xffffff does not
	   come back whole. */
	return (unsigned int)((config >> 8) & 0xffffffUL);
}

#endif
