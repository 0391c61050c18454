/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: GPIO consumers; descriptors of simulated chips' lines. */
#ifndef _HOSTSIM_LINUX_GPIO_CONSUMER_H
#define _HOSTSIM_LINUX_GPIO_CONSUMER_H

#include "linux/bits.h"
#include "linux/compiler.h"
#include "linux/types.h"

struct device;
struct gpio_desc;

/* Building blocks of enum gpiod_flags: DIR_SET asks for a direction to be applied, DIR_OUT picks
   output over input, and DIR_VAL gives the initial output value. */
#define GPIOD_FLAGS_BIT_DIR_SET		BIT(0)
#define GPIOD_FLAGS_BIT_DIR_OUT		BIT(1)
#define GPIOD_FLAGS_BIT_DIR_VAL		BIT(2)
#define GPIOD_FLAGS_BIT_OPEN_DRAIN	BIT(3)
#define GPIOD_FLAGS_BIT_NONEXCLUSIVE	BIT(4)

/* Numeric values: GPIOD_ASIS 0 sets no direction, GPIOD_IN 1, GPIOD_OUT_LOW 3, GPIOD_OUT_HIGH 7,
   GPIOD_OUT_LOW_OPEN_DRAIN 0xb, GPIOD_OUT_HIGH_OPEN_DRAIN 0xf. */
enum gpiod_flags {
	GPIOD_ASIS	= 0,
	GPIOD_IN	= GPIOD_FLAGS_BIT_DIR_SET,
	GPIOD_OUT_LOW	= GPIOD_FLAGS_BIT_DIR_SET | GPIOD_FLAGS_BIT_DIR_OUT,
	GPIOD_OUT_HIGH	= GPIOD_FLAGS_BIT_DIR_SET | GPIOD_FLAGS_BIT_DIR_OUT |
			  GPIOD_FLAGS_BIT_DIR_VAL,
	GPIOD_OUT_LOW_OPEN_DRAIN = GPIOD_OUT_LOW | GPIOD_FLAGS_BIT_OPEN_DRAIN,
	GPIOD_OUT_HIGH_OPEN_DRAIN = GPIOD_OUT_HIGH | GPIOD_FLAGS_BIT_OPEN_DRAIN,
};

#ifdef __cplusplus
extern "C" {
#endif
/* __must_check makes ignoring the returned descriptor a compiler warning, which matters because
   the result must be tested before use. */
struct gpio_desc *__must_check gpiod_get(struct device *dev, const char *con_id,
					 enum gpiod_flags flags);
struct gpio_desc *__must_check gpiod_get_optional(struct device *dev, const char *con_id,
						  enum gpiod_flags flags);
/* The devm_ forms take the same arguments as their plain counterparts but tie the descriptor to
   dev. */
struct gpio_desc *__must_check devm_gpiod_get(struct device *dev, const char *con_id,
					      enum gpiod_flags flags);
struct gpio_desc *__must_check devm_gpiod_get_optional(struct device *dev, const char *con_id,
						       enum gpiod_flags flags);
void gpiod_put(struct gpio_desc *desc);
int gpiod_direction_input(struct gpio_desc *desc);
int gpiod_direction_output(struct gpio_desc *desc, int value);
/* The _raw functions work on the physical line level; the others take and return the logical
   value, whose sense depends on whether the line is active-low, as gpiod_is_active_low reports. */
int gpiod_direction_output_raw(struct gpio_desc *desc, int value);
int gpiod_set_value(struct gpio_desc *desc, int value);
/* The _cansleep forms are for lines whose chip may sleep; gpiod_cansleep tells which kind a
   descriptor is. */
int gpiod_set_value_cansleep(struct gpio_desc *desc, int value);
int gpiod_set_raw_value(struct gpio_desc *desc, int value);
int gpiod_set_raw_value_cansleep(struct gpio_desc *desc, int value);
int gpiod_is_active_low(const struct gpio_desc *desc);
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
