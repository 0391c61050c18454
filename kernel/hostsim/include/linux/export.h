/* SPDX-License-Identifier: GPL-2.0-only */
#ifndef _HOSTSIM_LINUX_EXPORT_H
#define _HOSTSIM_LINUX_EXPORT_H
/* These expand to nothing, so marked symbols are reached through ordinary linkage. */
#define EXPORT_SYMBOL(sym)
#define EXPORT_SYMBOL_GPL(sym)
#define EXPORT_SYMBOL_NS_GPL(sym, ns)
#endif
