/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: clock consumers; clocks are the board's fixed-rate providers. */
#ifndef _HOSTSIM_LINUX_CLK_H
#define _HOSTSIM_LINUX_CLK_H

#include "linux/compiler.h"
#include "linux/err.h"

struct clk;
struct device;

#ifdef __cplusplus
extern "C" {
#endif
struct clk *devm_clk_get(struct device *dev, const char *id);
struct clk *devm_clk_get_optional(struct device *dev, const char *id);
int clk_prepare(struct clk *clk);
void clk_unprepare(struct clk *clk);
int clk_enable(struct clk *clk);
void clk_disable(struct clk *clk);
unsigned long clk_get_rate(struct clk *clk);
int clk_set_rate(struct clk *clk, unsigned long rate);
#ifdef __cplusplus
}
#endif

/* If enable fails, the clock is unprepared again, so an error leaves it neither prepared nor
   enabled. */
static inline int clk_prepare_enable(struct clk *clk)
{
	int ret = clk_prepare(clk);

	if (ret)
		return ret;
	ret = clk_enable(clk);
	if (ret)
		clk_unprepare(clk);
	return ret;
}

/* Undoes clk_prepare_enable in reverse order: disable first, then unprepare. */
static inline void clk_disable_unprepare(struct clk *clk)
{
	clk_disable(clk);
	clk_unprepare(clk);
}

#endif
