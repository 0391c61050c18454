/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_MATH_H
#define _HOSTSIM_LINUX_MATH_H

#ifndef __cplusplus
#define abs(x) ({ __typeof__(x) __a = (x); __a < 0 ? -__a : __a; })
#endif
#define DIV_ROUND_UP(n, d)	(((n) + (d) - 1) / (d))
/* Adds half the divisor before dividing, so for non-negative values halves round up:
   DIV_ROUND_CLOSEST(7, 2) is (7 + 1) / 2 = 4. */
#define DIV_ROUND_CLOSEST(x, d)	(((x) + ((d) / 2)) / (d))
#define roundup(x, y)		((((x) + ((y) - 1)) / (y)) * (y))
#define rounddown(x, y)		((x) - ((x) % (y)))

#endif
