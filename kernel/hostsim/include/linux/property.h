/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: the unified property API over device-tree nodes. */
#ifndef _HOSTSIM_LINUX_PROPERTY_H
#define _HOSTSIM_LINUX_PROPERTY_H

#include "linux/bits.h"
#include "linux/cleanup.h"
#include "linux/fwnode.h"
#include "linux/types.h"

struct device;

/* Filled by fwnode_graph_parse_endpoint with the port and endpoint numbers and the endpoint's own
   handle. */
struct fwnode_endpoint {
	unsigned int port;
	unsigned int id;
	const struct fwnode_handle *local_fwnode;
};

/* Flags for fwnode_graph_get_endpoint_by_id: ENDPOINT_NEXT accepts the next higher endpoint number
   when the exact one is absent, and DEVICE_DISABLED also returns endpoints whose remote device is
   disabled. */
#define FWNODE_GRAPH_ENDPOINT_NEXT	BIT(0)
#define FWNODE_GRAPH_DEVICE_DISABLED	BIT(1)

#ifdef __cplusplus
extern "C" {
#endif
struct fwnode_handle *fwnode_graph_get_next_endpoint(const struct fwnode_handle *fwnode,
						     struct fwnode_handle *prev);
struct fwnode_handle *fwnode_graph_get_port_parent(const struct fwnode_handle *fwnode);
struct fwnode_handle *fwnode_graph_get_remote_port_parent(const struct fwnode_handle *fwnode);
struct fwnode_handle *fwnode_graph_get_remote_port(const struct fwnode_handle *fwnode);
struct fwnode_handle *fwnode_graph_get_remote_endpoint(const struct fwnode_handle *fwnode);
struct fwnode_handle *fwnode_graph_get_endpoint_by_id(const struct fwnode_handle *fwnode,
						      u32 port, u32 endpoint, unsigned long flags);
int fwnode_graph_parse_endpoint(const struct fwnode_handle *fwnode,
				struct fwnode_endpoint *endpoint);
/* Takes a non-const device; dev_fwnode below casts away const so const callers can reach it too. */
struct fwnode_handle *__dev_fwnode(struct device *dev);
const void *device_get_match_data(const struct device *dev);
bool fwnode_property_present(const struct fwnode_handle *fwnode, const char *propname);
int fwnode_property_read_u32_array(const struct fwnode_handle *fwnode, const char *propname,
				   u32 *val, size_t nval);
int fwnode_property_read_u64_array(const struct fwnode_handle *fwnode, const char *propname,
				   u64 *val, size_t nval);
int fwnode_property_read_string(const struct fwnode_handle *fwnode, const char *propname,
				const char **val);
struct fwnode_handle *fwnode_handle_get(struct fwnode_handle *fwnode);
struct fwnode_handle *fwnode_get_parent(const struct fwnode_handle *fwnode);
struct fwnode_handle *fwnode_get_next_parent(struct fwnode_handle *fwnode);
void fwnode_handle_put(struct fwnode_handle *fwnode);
bool fwnode_device_is_available(const struct fwnode_handle *fwnode);
struct fwnode_handle *device_get_named_child_node(const struct device *dev,
						  const char *childname);
struct fwnode_handle *fwnode_find_reference(const struct fwnode_handle *fwnode,
					    const char *name, unsigned int index);

/* Called for candidate nodes during a connection search; returning a non-NULL pointer reports a
   match. */
typedef void *(*devcon_match_fn_t)(const struct fwnode_handle *fwnode, const char *id,
				   void *data);
void *fwnode_connection_find_match(const struct fwnode_handle *fwnode, const char *con_id,
				   void *data, devcon_match_fn_t match);
int fwnode_connection_find_matches(const struct fwnode_handle *fwnode, const char *con_id,
				   void *data, devcon_match_fn_t match, void **matches,
				   unsigned int matches_len);
#ifdef __cplusplus
}
#endif

/* The kernel's dev_fwnode() keeps const; here both forms give the node. */
#define dev_fwnode(dev)	__dev_fwnode((struct device *)(dev))

/* The device forms get the device's firmware node through dev_fwnode and forward to the fwnode
   calls. */
static inline bool device_property_present(const struct device *dev, const char *propname)
{
	return fwnode_property_present(dev_fwnode(dev), propname);
}

static inline bool device_property_read_bool(const struct device *dev, const char *propname)
{
	/* A boolean property counts as true when it is present; its value is never read. */
	return device_property_present(dev, propname);
}

static inline int device_property_read_u32_array(const struct device *dev, const char *propname,
						 u32 *val, size_t nval)
{
	return fwnode_property_read_u32_array(dev_fwnode(dev), propname, val, nval);
}

/* A single value is read as a one-element array. */
static inline int device_property_read_u32(const struct device *dev, const char *propname,
					   u32 *val)
{
	return device_property_read_u32_array(dev, propname, val, 1);
}

static inline int device_property_read_string(const struct device *dev, const char *propname,
					      const char **val)
{
	return fwnode_property_read_string(dev_fwnode(dev), propname, val);
}

static inline int fwnode_property_read_u32(const struct fwnode_handle *fwnode,
					   const char *propname, u32 *val)
{
	return fwnode_property_read_u32_array(fwnode, propname, val, 1);
}

#ifndef __cplusplus
/* C only: a pointer declared with __free(fwnode_handle) is passed to fwnode_handle_put when it
   leaves scope, with no NULL test of its own. */
DEFINE_FREE(fwnode_handle, struct fwnode_handle *, fwnode_handle_put(_T))
#endif

/* With a NULL array: the number of elements. */
static inline int fwnode_property_count_u32(const struct fwnode_handle *fwnode,
					    const char *propname)
{
	return fwnode_property_read_u32_array(fwnode, propname, NULL, 0);
}

static inline int fwnode_property_count_u64(const struct fwnode_handle *fwnode,
					    const char *propname)
{
	/* The same NULL-array, zero-length call, but for 64-bit cells. */
	return fwnode_property_read_u64_array(fwnode, propname, NULL, 0);
}

/* Starts at fwnode's parent and moves up one ancestor per step through fwnode_get_next_parent,
   stopping when NULL comes back. */
#define fwnode_for_each_parent_node(fwnode, parent)		\
	for (parent = fwnode_get_parent(fwnode); parent;	\
	     parent = fwnode_get_next_parent(parent))

/* Walks the endpoints under fwnode, feeding each one back as prev, until NULL comes back. */
#define fwnode_graph_for_each_endpoint(fwnode, child) \
	for (child = fwnode_graph_get_next_endpoint(fwnode, NULL); child; \
	     child = fwnode_graph_get_next_endpoint(fwnode, child))

#endif
