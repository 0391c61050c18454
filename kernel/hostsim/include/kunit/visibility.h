/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: the host tests are the test build, so what they reach is visible. */
#ifndef _HOSTSIM_KUNIT_VISIBILITY_H
#define _HOSTSIM_KUNIT_VISIBILITY_H

#define VISIBLE_IF_KUNIT
#define EXPORT_SYMBOL_IF_KUNIT(symbol)

#endif
