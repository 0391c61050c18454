/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: regulator consumers; supplies are the board's regulators. */
#ifndef _HOSTSIM_LINUX_REGULATOR_CONSUMER_H
#define _HOSTSIM_LINUX_REGULATOR_CONSUMER_H

#include "linux/compiler.h"
#include "linux/err.h"

struct device;
struct regulator;

/* One entry per supply for the bulk calls; the caller fills in supply and, if wanted,
   init_load_uA, and consumer then holds the handle got for that supply, while ret is internal. */
struct regulator_bulk_data {
	const char *supply;
	struct regulator *consumer;
	int init_load_uA;
	/* private: Internal use */
	int ret;
};

#ifdef __cplusplus
extern "C" {
#endif
/* These handles may carry an ERR_PTR-encoded error (hence linux/err.h), so check them with IS_ERR
   before use; __must_check makes an ignored result a warning. */
struct regulator *__must_check regulator_get(struct device *dev, const char *id);
struct regulator *__must_check devm_regulator_get(struct device *dev, const char *id);
struct regulator *__must_check regulator_get_optional(struct device *dev, const char *id);
struct regulator *__must_check devm_regulator_get_optional(struct device *dev, const char *id);
void regulator_put(struct regulator *regulator);
/* An ignored enable failure would leave the supply off while the caller goes on as if powered,
   which is why the result must be checked. */
int __must_check regulator_enable(struct regulator *regulator);
int regulator_disable(struct regulator *regulator);
int regulator_is_enabled(struct regulator *regulator);
int regulator_set_voltage(struct regulator *regulator, int min_uV, int max_uV);
int regulator_get_voltage(struct regulator *regulator);
int devm_regulator_get_enable(struct device *dev, const char *id);
/* Each bulk call takes num_consumers and an array of that many entries; the devm_ variant ties the
   release to dev, so regulator_bulk_free is for the plain variant only. */
int __must_check regulator_bulk_get(struct device *dev, int num_consumers,
				    struct regulator_bulk_data *consumers);
int __must_check devm_regulator_bulk_get(struct device *dev, int num_consumers,
					 struct regulator_bulk_data *consumers);
void regulator_bulk_free(int num_consumers, struct regulator_bulk_data *consumers);
int __must_check regulator_bulk_enable(int num_consumers, struct regulator_bulk_data *consumers);
int regulator_bulk_disable(int num_consumers, struct regulator_bulk_data *consumers);
#ifdef __cplusplus
}
#endif

#endif
