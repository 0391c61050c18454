/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: asynchronous sub-device registration. */
#ifndef _HOSTSIM_MEDIA_V4L2_ASYNC_H
#define _HOSTSIM_MEDIA_V4L2_ASYNC_H

#include "linux/compiler.h"

struct module;
struct v4l2_subdev;

#ifdef __cplusplus
extern "C" {
#endif
/* The sensor variant is marked __must_check, so a caller that drops its result gets a compiler
   warning; the plain variant below carries no such mark. */
int __must_check __v4l2_async_register_subdev_sensor(struct v4l2_subdev *sd,
						     struct module *module);
int __v4l2_async_register_subdev(struct v4l2_subdev *sd, struct module *module);
void v4l2_async_unregister_subdev(struct v4l2_subdev *sd);
#ifdef __cplusplus
}
#endif

/* Both macros pass the calling module as THIS_MODULE, so a driver names only its sub-device and
   the module argument always refers to the code that expands the macro. */
#define v4l2_async_register_subdev_sensor(sd) \
	__v4l2_async_register_subdev_sensor(sd, THIS_MODULE)
#define v4l2_async_register_subdev(sd) __v4l2_async_register_subdev(sd, THIS_MODULE)

#endif
