/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_GPIO_DRIVER_H
#define _HOSTSIM_LINUX_GPIO_DRIVER_H

#include "linux/cleanup.h"
#include "linux/err.h"
#include "linux/gpio/consumer.h"
#include "linux/types.h"

struct gpio_device;

#ifdef __cplusplus
extern "C" {
#endif
struct gpio_device *gpio_device_find_by_label(const char *label);
struct gpio_device *gpio_device_get(struct gpio_device *gdev);
void gpio_device_put(struct gpio_device *gdev);
struct gpio_desc *gpio_device_get_desc(struct gpio_device *gdev, unsigned int hwnum);
#ifdef __cplusplus
}
#endif

#ifndef __cplusplus
/* Scope-exit cleanup for C only; it skips both NULL and error pointers, so the result of a failed
   lookup can sit in the guarded variable and nothing is put. */
DEFINE_FREE(gpio_device_put, struct gpio_device *,
	    if (!IS_ERR_OR_NULL(_T)) gpio_device_put(_T))
#endif

#endif
