/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: GPIO consumers; descriptors of simulated chips' lines. */
#ifndef _HOSTSIM_LINUX_GPIO_CONSUMER_H
#define _HOSTSIM_LINUX_GPIO_CONSUMER_H

#include "linux/types.h"

struct gpio_desc;

#ifdef __cplusplus
extern "C" {
#endif
int gpiod_get_value(const struct gpio_desc *desc);
int gpiod_get_value_cansleep(const struct gpio_desc *desc);
int gpiod_get_raw_value(const struct gpio_desc *desc);
int gpiod_get_raw_value_cansleep(const struct gpio_desc *desc);
int gpiod_to_irq(const struct gpio_desc *desc);
int gpiod_cansleep(const struct gpio_desc *desc);
#ifdef __cplusplus
}
#endif

#endif
