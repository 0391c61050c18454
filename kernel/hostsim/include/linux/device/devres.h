/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: device-managed resources, released last-in first-out. */
#ifndef _HOSTSIM_LINUX_DEVICE_DEVRES_H
#define _HOSTSIM_LINUX_DEVICE_DEVRES_H

#include "linux/compiler.h"
#include "linux/gfp.h"
#include "linux/overflow.h"
#include "linux/types.h"

struct device;

#ifdef __cplusplus
extern "C" {
#endif
/* Returns memory owned by dev's managed resources; the __malloc__ attribute lets the compiler
   assume the pointer aliases no other live object. */
void *devm_kmalloc(struct device *dev, size_t size, gfp_t gfp) __attribute__((__malloc__));
void devm_kfree(struct device *dev, const void *p);
char *devm_kstrdup(struct device *dev, const char *s, gfp_t gfp);
char *devm_kasprintf(struct device *dev, gfp_t gfp, const char *fmt, ...) __printf(3, 4);
int __devm_add_action(struct device *dev, void (*action)(void *), void *data, const char *name);
void devm_remove_action(struct device *dev, void (*action)(void *), void *data);
void devm_release_action(struct device *dev, void (*action)(void *), void *data);
void *devres_open_group(struct device *dev, void *id, gfp_t gfp);
void devres_close_group(struct device *dev, void *id);
int devres_release_group(struct device *dev, void *id);
int devres_release_all(struct device *dev);
#ifdef __cplusplus
}
#endif

/* Zeroing comes only from adding __GFP_ZERO to the caller's flags before the call to devm_kmalloc. */
static inline void *devm_kzalloc(struct device *dev, size_t size, gfp_t gfp)
{
	return devm_kmalloc(dev, size, gfp | __GFP_ZERO);
}

static inline void *devm_kmalloc_array(struct device *dev, size_t n, size_t size, gfp_t flags)
{
	size_t bytes;

	/* A product that wraps yields NULL rather than a short buffer; on 64 bits, n = 1 << 62 with
	   size 8 overflows and allocates nothing. */
	if (check_mul_overflow(n, size, &bytes))
		return NULL;
	return devm_kmalloc(dev, bytes, flags);
}

static inline void *devm_kcalloc(struct device *dev, size_t n, size_t size, gfp_t flags)
{
	/* Shares the overflow check of devm_kmalloc_array and adds only the zeroing flag. */
	return devm_kmalloc_array(dev, n, size, flags | __GFP_ZERO);
}

/* #action turns the callback expression into the name string, so devm_add_action(dev, foo_off, d)
   passes "foo_off". */
#define devm_add_action(dev, action, data) \
	__devm_add_action(dev, action, data, #action)

static inline int __devm_add_action_or_ireset(struct device *dev, void (*action)(void *),
					      void *data, const char *name)
{
	int ret = __devm_add_action(dev, action, data, name);

	/* When registration fails, the action runs at once on data, so the caller has nothing to undo;
	   the nonzero error is still returned. */
	if (ret)
		action(data);
	return ret;
}

#define devm_add_action_or_reset(dev, action, data) \
	__devm_add_action_or_ireset(dev, action, data, #action)

#endif
