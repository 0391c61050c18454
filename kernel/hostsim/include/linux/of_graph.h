/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: OF graph (ports, endpoints, remote-endpoint links). */
#ifndef _HOSTSIM_LINUX_OF_GRAPH_H
#define _HOSTSIM_LINUX_OF_GRAPH_H

#include "linux/of.h"
#include "linux/types.h"

/* Filled by of_graph_parse_endpoint with the endpoint's port and id numbers and the endpoint node
   itself. */
struct of_endpoint {
	unsigned int port;
	unsigned int id;
	const struct device_node *local_node;
};

#ifdef __cplusplus
extern "C" {
#endif
int of_graph_parse_endpoint(const struct device_node *node, struct of_endpoint *endpoint);
struct device_node *of_graph_get_port_by_id(struct device_node *node, u32 id);
struct device_node *of_graph_get_next_endpoint(const struct device_node *parent,
					       struct device_node *prev);
struct device_node *of_graph_get_endpoint_by_regs(const struct device_node *parent,
						  int port_reg, int reg);
struct device_node *of_graph_get_remote_endpoint(const struct device_node *node);
struct device_node *of_graph_get_port_parent(struct device_node *node);
struct device_node *of_graph_get_remote_port_parent(const struct device_node *node);
struct device_node *of_graph_get_remote_port(const struct device_node *node);
struct device_node *of_graph_get_remote_node(const struct device_node *node, u32 port,
					     u32 endpoint);
#ifdef __cplusplus
}
#endif

/* Visits each endpoint under parent. Each step passes the previous child back so the walk
   continues from it, and the loop ends when NULL comes back. If the loop is left early, child
   still holds the current endpoint. */
#define for_each_endpoint_of_node(parent, child) \
	for (child = of_graph_get_next_endpoint(parent, NULL); child != NULL; \
	     child = of_graph_get_next_endpoint(parent, child))

#endif
