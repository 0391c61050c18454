// SPDX-License-Identifier: GPL-2.0-only
// V4L2 sub-devices: the CSI receiver in front of a sensor, open sub-device nodes.
//
// The fake models sub-devices (`v4l2_subdev_init` with the entity function
// `MEDIA_ENT_F_V4L2_SUBDEV_UNKNOWN`): states sharing the driver's state lock,
// `init_state` run with it held, `v4l2_subdev_init_finalize/cleanup`, the
// pad-op checks of `which`, pad and stream before the driver, `call_s_stream`
// (WARN on a redundant call, a failed stop reported as success),
// enable/disable streams with `enabled_pads` (-EALREADY, a failure leaves the
// pad as it was), `v4l2_subdev_is_streaming`; media entity pads; async
// registration matched by fwnode against a test's `CsiReceiver`, which binds,
// unbinds and drives the stream, and while it has a sub-device bound holds
// its module and has its entity on its media device (enabling or disabling
// streams reaches that media device first, as the core does); `SubdevFile`,
// an open node with its try state and the ioctls run with the state locked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "hostsim/of.hpp"

struct device;
struct media_device;
struct v4l2_subdev;
struct v4l2_subdev_format;
struct v4l2_subdev_frame_size_enum;
struct v4l2_subdev_mbus_code_enum;
struct v4l2_subdev_selection;
struct v4l2_subdev_state;

namespace hostsim {

// A CSI-2 receiver of the board, standing for its driver: a DT node with an
// endpoint that links to the sensor's, and an async notifier that waits for
// the sub-device on that link. start() registers the notifier; the
// sub-device binds when both are there, and unbinds when either goes.
class CsiReceiver {
public:
	explicit CsiReceiver(const std::string &name);
	~CsiReceiver();
	Node node() const { return node_; }
	Node endpoint() const;
	void start();
	void stop();
	struct v4l2_subdev *subdev() const { return sd_; }
	int bound_count() const { return bound_; }
	int unbound_count() const { return unbound_; }
	// The receiver's stream start and stop: the sub-device's s_stream
	// through the core's call wrapper, or enable/disable_streams.
	int s_stream(int enable);
	int enable_streams(uint32_t pad, uint64_t mask);
	int disable_streams(uint32_t pad, uint64_t mask);

	void notify_bound(struct v4l2_subdev *sd);
	void notify_unbind(struct v4l2_subdev *sd);
	// The media device its sub-devices' entities are registered with
	// while it has them bound (it holds their modules meanwhile).
	struct media_device *media_dev() const { return mdev_.get(); }

private:
	std::unique_ptr<struct media_device> mdev_;
	Node node_;
	struct v4l2_subdev *sd_ = nullptr;
	bool started_ = false;
	int bound_ = 0;
	int unbound_ = 0;
};

// An open sub-device node: its try state and the ioctls on it, each through
// the core's checks with the state locked, as the ioctl path runs them.
class SubdevFile {
public:
	explicit SubdevFile(struct v4l2_subdev *sd);
	~SubdevFile();
	int open_result() const { return open_ret_; }
	int get_fmt(struct v4l2_subdev_format *f);
	int set_fmt(struct v4l2_subdev_format *f);
	int enum_mbus_code(struct v4l2_subdev_mbus_code_enum *c);
	int enum_frame_size(struct v4l2_subdev_frame_size_enum *f);
	int get_selection(struct v4l2_subdev_selection *s);
	struct v4l2_subdev_state *try_state() const { return try_; }

private:
	struct v4l2_subdev_state *state_for(uint32_t which);
	struct v4l2_subdev *sd_;
	struct v4l2_subdev_state *try_ = nullptr;
	int open_ret_ = 0;
};

}  // namespace hostsim
