/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: device-tree nodes, built by the test's board. */
#ifndef _HOSTSIM_LINUX_OF_H
#define _HOSTSIM_LINUX_OF_H

#include "linux/cleanup.h"
#include "linux/container_of.h"
#include "linux/err.h"
#include "linux/fwnode.h"
#include "linux/mod_devicetable.h"
#include "linux/types.h"

struct device;
struct hostsim_node;

/* The fwnode is embedded rather than pointed to, so to_of_node can get back to the node with
   container_of; hs links the node to the simulator's own record. */
struct device_node {
	const char *name;
	const char *full_name;
	struct fwnode_handle fwnode;
	struct device_node *parent;
	/* simulator state */
	struct hostsim_node *hs;
};

#ifdef __cplusplus
extern "C" {
#endif
struct device_node *of_node_get(struct device_node *node);
void of_node_put(struct device_node *node);
const struct of_device_id *of_match_node(const struct of_device_id *matches,
					 const struct device_node *node);
const struct of_device_id *of_match_device(const struct of_device_id *matches,
					   const struct device *dev);
const void *of_device_get_match_data(const struct device *dev);
int of_device_is_compatible(const struct device_node *node, const char *compat);
bool of_device_is_available(const struct device_node *node);
bool of_property_present(const struct device_node *np, const char *propname);
bool of_property_read_bool(const struct device_node *np, const char *propname);
int of_property_read_u32_array(const struct device_node *np, const char *propname,
			       u32 *out_values, size_t sz);
int of_property_read_string(const struct device_node *np, const char *propname,
			    const char **out_string);
int of_property_match_string(const struct device_node *np, const char *propname,
			     const char *string);
struct device_node *of_get_child_by_name(const struct device_node *node, const char *name);
struct device_node *of_get_parent(const struct device_node *node);
struct device_node *of_parse_phandle(const struct device_node *np, const char *phandle_name,
				     int index);
int of_irq_get(struct device_node *dev, int index);
#ifdef __cplusplus
}
#endif

#ifndef __cplusplus
/* C only: a pointer declared with __free(device_node) is passed to of_node_put when it leaves
   scope, and NULL is skipped. */
DEFINE_FREE(device_node, struct device_node *, if (_T) of_node_put(_T))
#endif

static inline int of_property_read_u32(const struct device_node *np, const char *propname,
				       u32 *out_value)
{
	/* A single value is read as a one-element array. */
	return of_property_read_u32_array(np, propname, out_value, 1);
}

static inline struct fwnode_handle *of_fwnode_handle(struct device_node *node)
{
	/* NULL in gives NULL out; otherwise the handle is the embedded fwnode, the inverse of
	   to_of_node. */
	return node ? &node->fwnode : NULL;
}

static inline bool is_of_node(const struct fwnode_handle *fwnode)
{
	/* Any non-NULL handle counts as an OF node. */
	return fwnode != NULL;
}

static inline struct device_node *to_of_node(const struct fwnode_handle *fwnode)
{
	/* The cast drops const so container_of can step back from the fwnode member to the enclosing
	   device_node. It is valid only for handles that are embedded in a device_node. */
	return fwnode ? container_of((struct fwnode_handle *)fwnode, struct device_node, fwnode)
		      : NULL;
}

static inline const char *of_node_full_name(const struct device_node *np)
{
	/* Returns a placeholder string for NULL, so callers can print the result without checking for
	   NULL first. */
	return np ? np->full_name : "<no-node>";
}

#endif
