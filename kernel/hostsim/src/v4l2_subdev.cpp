// SPDX-License-Identifier: GPL-2.0-only
// V4L2 sub-devices (drivers/media/v4l2-core/v4l2-subdev.c): states with the
// driver's state lock, init_state run under it, the pad-op call wrappers
// with their checks of which, pad and stream, s_stream and stream enabling
// with enabled_pads; media entity pads; asynchronous registration matched
// by fwnode against a test's CSI receiver, and the sub-device node's ioctls.
// Idealised: no media graph or links, no V4L2_SUBDEV_FL_STREAMS routing, no
// privacy LED, flash or lens references.
#include <algorithm>
#include <cstring>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/i2c.h"
#include "linux/kernel.h"
#include "linux/property.h"
#include "linux/slab.h"
#include "media/media-device.h"
#include "media/media-entity.h"
#include "media/v4l2-async.h"
#include "media/v4l2-common.h"
#include "media/v4l2-subdev.h"
}

using namespace hostsim::detail;

namespace {

// One registered sub-device. bound_to is the receiver it is bound to, or null. notifier is set
// only by sensor registration and freed on unregister.
struct AsyncSd {
	struct v4l2_subdev *sd;
	void *notifier;			// what registration allocates
	hostsim::CsiReceiver *bound_to = nullptr;
};

// subdevs follows registration order, and receivers follows start order, which decides which
// matching receiver try_bind meets first. alive lists the receivers that have been constructed, so
// a destructor can tell a reset has happened.
struct V4l2 {
	std::vector<AsyncSd> subdevs;			// registered, in order
	std::vector<hostsim::CsiReceiver *> receivers;	// started
	std::vector<hostsim::CsiReceiver *> alive;
};

// The registry is built on first use, and reset_v4l2 replaces it wholesale.
V4l2 &v4()
{
	static V4l2 v;
	return v;
}

// Having enable_streams picks the pad-op streaming path over s_stream; __v4l2_subdev_init_finalize
// checks that disable_streams comes with it.
bool has_op_enable_streams(struct v4l2_subdev *sd)
{
	return sd->ops && sd->ops->pad && sd->ops->pad->enable_streams;
}

// The sensor the receiver's endpoint links to.
bool matches(hostsim::CsiReceiver *rx, struct v4l2_subdev *sd)
{
	// Follows the receiver's endpoint to the remote port parent and compares that with sd->fwnode.
	// The reference is put before returning, and a null remote never matches.
	struct fwnode_handle *ep = of_fwnode_handle(rx->endpoint().np());
	struct fwnode_handle *remote = fwnode_graph_get_remote_port_parent(ep);
	bool ok = remote && remote == sd->fwnode;
	fwnode_handle_put(remote);
	return ok;
}

// v4l2_device_register_subdev(): the receiver holds the sub-device's module
// and registers its entity with its media device.
void try_bind(AsyncSd &a)
{
	if (a.bound_to)
		return;
	// Receivers that already hold a sub-device are skipped, and the first free matching one wins.
	for (hostsim::CsiReceiver *rx : v4().receivers) {
		if (!rx->subdev() && matches(rx, a.sd)) {
			// If the module reference can't be taken, no other receiver is tried; the sub-device
			// stays unbound until the next try_bind from CsiReceiver::start.
			if (!try_module_get(a.sd->owner))
				return;
			a.bound_to = rx;
			// streams() dereferences this media device pointer, so only bound sub-devices can
			// stream.
			a.sd->entity.graph_obj.mdev = rx->media_dev();
			rx->notify_bound(a.sd);
			return;
		}
	}
}

// bound_to is cleared before the receiver is notified, and the module reference is dropped last.
void unbind(AsyncSd &a)
{
	if (!a.bound_to)
		return;
	hostsim::CsiReceiver *rx = a.bound_to;
	a.bound_to = nullptr;
	rx->notify_unbind(a.sd);
	a.sd->entity.graph_obj.mdev = nullptr;
	module_put(a.sd->owner);
}

int check_which(u32 which)
{
	return which != V4L2_SUBDEV_FORMAT_TRY && which != V4L2_SUBDEV_FORMAT_ACTIVE ? -EINVAL : 0;
}

int check_pad(struct v4l2_subdev *sd, u32 pad)
{
	// An entity with no pads accepts only pad 0.
	if (sd->entity.num_pads)
		return pad >= sd->entity.num_pads ? -EINVAL : 0;
	return pad > 0 ? -EINVAL : 0;
}

int check_state(struct v4l2_subdev *sd, struct v4l2_subdev_state *state, u32 which, u32 stream)
{
	// STREAMS sub-devices and nonzero streams are refused. TRY needs a state with a pad array;
	// ACTIVE may pass a null state.
	if (sd->flags & V4L2_SUBDEV_FL_STREAMS)
		return -EINVAL;
	if (stream != 0)
		return -EINVAL;
	if (which == V4L2_SUBDEV_FORMAT_TRY && (!state || !state->pads))
		return -EINVAL;
	return 0;
}

int check(struct v4l2_subdev *sd, struct v4l2_subdev_state *state, u32 which, u32 pad,
	  u32 stream)
{
	// The checks run in the order which, pad, state, and the first error is returned.
	int ret = check_which(which);
	if (!ret)
		ret = check_pad(sd, pad);
	if (!ret)
		ret = check_state(sd, state, which, stream);
	return ret;
}

struct v4l2_subdev_state *state_alloc(struct v4l2_subdev *sd, const char *name)
{
	auto *state = static_cast<struct v4l2_subdev_state *>(
		kzalloc(sizeof(struct v4l2_subdev_state), GFP_KERNEL));
	if (!state)
		return (struct v4l2_subdev_state *)ERR_PTR(-ENOMEM);
	mutex_init(&state->_lock);
	state->_lock.hs.name = name;
	// A driver's state_lock is shared by all its states; without one, each state uses its own
	// mutex.
	state->lock = sd->state_lock ? sd->state_lock : &state->_lock;
	state->sd = sd;
	int ret = 0;
	if (!(sd->flags & V4L2_SUBDEV_FL_STREAMS) && sd->entity.num_pads) {
		state->pads = static_cast<struct v4l2_subdev_pad_config *>(
			kcalloc(sd->entity.num_pads, sizeof(*state->pads), GFP_KERNEL));
		if (!state->pads)
			ret = -ENOMEM;
	}
	// init_state runs with the state locked, as lockdep would have it.
	if (!ret && sd->internal_ops && sd->internal_ops->init_state) {
		v4l2_subdev_lock_state(state);
		ret = sd->internal_ops->init_state(sd, state);
		v4l2_subdev_unlock_state(state);
	}
	// A failed pad allocation or init_state frees the whole state and returns ERR_PTR.
	if (ret) {
		kfree(state->pads);
		kfree(state);
		return (struct v4l2_subdev_state *)ERR_PTR(ret);
	}
	return state;
}

void state_free(struct v4l2_subdev_state *state)
{
	if (!state)
		return;
	kfree(state->pads);
	kfree(state);
}

// call_s_stream(): a redundant call is a WARN and ignored, a failed stop a
// warning that reports success.
int call_s_stream(struct v4l2_subdev *sd, int enable)
{
	// s_stream_enabled tracks the driver's state; a repeated enable or disable warns and returns 0
	// without calling the driver.
	if (WARN_ON(sd->s_stream_enabled == !!enable))
		return 0;
	int ret = sd->ops->video->s_stream(sd, enable);
	if (!enable && ret < 0) {
		dev_warn(sd->dev, "disabling streaming failed (%d)\n", ret);
		// A failed stop still clears s_stream_enabled, as if the stream had stopped.
		ret = 0;
	}
	if (!ret)
		sd->s_stream_enabled = enable;
	return ret;
}

int streams(struct v4l2_subdev *sd, u32 pad, u64 streams_mask, bool enable)
{
	// The core's first line: a sub-device no bridge has registered faults.
	struct device *mdev_dev = sd->entity.graph_obj.mdev->dev;
	(void)mdev_dev;
	// The pad must be in range, must be a source, and must be below 64 to fit enabled_pads; an
	// empty mask is a successful no-op.
	if (pad >= sd->entity.num_pads)
		return -EINVAL;
	if (!(sd->entity.pads[pad].flags & MEDIA_PAD_FL_SOURCE))
		return -EOPNOTSUPP;
	if (pad >= 64)
		return -EOPNOTSUPP;
	if (!streams_mask)
		return 0;
	bool use_s_stream = !has_op_enable_streams(sd);
	// The active state is locked only on the pad-op path.
	struct v4l2_subdev_state *state =
		use_s_stream ? nullptr : v4l2_subdev_lock_and_get_active_state(sd);
	u64 found = BIT_ULL(0);
	u64 enabled = (sd->enabled_pads & BIT_ULL(pad)) ? BIT_ULL(0) : 0;
	int ret;
	// Only stream 0 exists, so any mask but bit 0 gets -EINVAL; enabling an enabled pad or
	// disabling a disabled one gets -EALREADY. On the s_stream path, the first pad enabled starts
	// the device, and disabling stops it only when no other pad is still enabled.
	if (found != streams_mask)
		ret = -EINVAL;
	else if (enable ? enabled != 0 : enabled != streams_mask)
		ret = -EALREADY;
	else if (!use_s_stream)
		ret = enable ? sd->ops->pad->enable_streams(sd, state, pad, streams_mask)
			     : sd->ops->pad->disable_streams(sd, state, pad, streams_mask);
	else if (enable)
		ret = v4l2_subdev_is_streaming(sd) ? 0 : call_s_stream(sd, 1);
	else
		ret = (sd->enabled_pads & ~BIT_ULL(pad)) ? 0 : call_s_stream(sd, 0);
	// A failure leaves the pad as it was, a failed stop included.
	if (!ret) {
		if (enable)
			sd->enabled_pads |= BIT_ULL(pad);
		else
			sd->enabled_pads &= ~BIT_ULL(pad);
	}
	if (state)
		v4l2_subdev_unlock_state(state);
	return ret;
}

}  // namespace

namespace hostsim::detail {

// Drops every entry without unbinding or freeing notifiers; receivers then find themselves missing
// from alive, and their destructors do nothing.
static void reset_v4l2()
{
	v4() = V4l2();
}

static size_t v4l2_leftovers()
{
	// Registrations still listed; the registration check at the end reports them.
	return v4().subdevs.size();
}

}  // namespace hostsim::detail

extern "C" {

int media_entity_pads_init(struct media_entity *entity, u16 num_pads, struct media_pad *pads)
{
	// num_pads must be below MEDIA_ENTITY_MAX_PADS. A pad must be exactly one of sink or source,
	// or -EINVAL is returned, with the entity fields and the earlier pads already set.
	if (num_pads >= MEDIA_ENTITY_MAX_PADS)
		return -E2BIG;
	entity->num_pads = num_pads;
	entity->pads = pads;
	for (u16 i = 0; i < num_pads; i++) {
		pads[i].entity = entity;
		pads[i].index = i;
		unsigned long dir = pads[i].flags & (MEDIA_PAD_FL_SINK | MEDIA_PAD_FL_SOURCE);
		if (dir != MEDIA_PAD_FL_SINK && dir != MEDIA_PAD_FL_SOURCE)
			return -EINVAL;
	}
	return 0;
}

// Only these fields are reset; owner, dev, fwnode and active_state are left as they were. The
// entity's name points into sd->name, so later writes to sd->name show there too.
void v4l2_subdev_init(struct v4l2_subdev *sd, const struct v4l2_subdev_ops *ops)
{
	sd->ops = ops;
	sd->v4l2_dev = nullptr;
	sd->flags = 0;
	sd->name[0] = '\0';
	sd->grp_id = 0;
	sd->dev_priv = nullptr;
	sd->host_priv = nullptr;
	sd->entity.name = sd->name;
	sd->entity.function = MEDIA_ENT_F_V4L2_SUBDEV_UNKNOWN;
}

void v4l2_i2c_subdev_init(struct v4l2_subdev *sd, struct i2c_client *client,
			  const struct v4l2_subdev_ops *ops)
{
	v4l2_subdev_init(sd, ops);
	sd->flags |= V4L2_SUBDEV_FL_IS_I2C;
	// The driver's owner is what try_bind takes a reference on.
	sd->owner = client->dev.driver ? client->dev.driver->owner : nullptr;
	sd->dev = &client->dev;
	v4l2_set_subdevdata(sd, client);
	i2c_set_clientdata(client, sd);
	// Driver "sensor" on adapter 1 at 0x10 gives "sensor 1-0010"; with no driver, the client's own
	// name is used.
	snprintf(sd->name, sizeof(sd->name), "%s %d-%04x",
		 client->dev.driver ? client->dev.driver->name : client->name,
		 client->adapter->nr, client->addr);
}

struct v4l2_mbus_framefmt *__v4l2_subdev_state_get_format(struct v4l2_subdev_state *state,
							  unsigned int pad, u32 stream)
{
	// A null state warns, and a nonzero stream or a state with no pad array gives null; an
	// out-of-range pad warns once and falls back to pad 0.
	if (WARN_ON_ONCE(!state) || stream)
		return nullptr;
	lockdep_assert_held(state->lock);
	if (!state->pads)
		return nullptr;
	if (WARN_ON_ONCE(pad >= state->sd->entity.num_pads))
		pad = 0;
	return &state->pads[pad].format;
}

struct v4l2_rect *__v4l2_subdev_state_get_crop(struct v4l2_subdev_state *state,
					       unsigned int pad, u32 stream)
{
	// Same rules as the format getter, but for the crop rectangle.
	if (WARN_ON_ONCE(!state) || stream)
		return nullptr;
	lockdep_assert_held(state->lock);
	if (!state->pads)
		return nullptr;
	if (WARN_ON_ONCE(pad >= state->sd->entity.num_pads))
		pad = 0;
	return &state->pads[pad].crop;
}

// Enforces pairing of the stream ops, and a STREAMS sub-device with s_stream must have the pad
// ops. Allocating the active state runs init_state, so this must come before state_for or any
// active-state lookup.
int __v4l2_subdev_init_finalize(struct v4l2_subdev *sd, const char *name, void *key)
{
	(void)key;
	bool has_s_stream = sd->ops && sd->ops->video && sd->ops->video->s_stream;
	bool has_enable = has_op_enable_streams(sd);
	bool has_disable = sd->ops && sd->ops->pad && sd->ops->pad->disable_streams;
	if (has_enable != has_disable) {
		dev_err(sd->dev,
			"subdev '%s' must implement both or neither of .enable_streams() and .disable_streams()\n",
			sd->name);
		return -EINVAL;
	}
	if ((sd->flags & V4L2_SUBDEV_FL_STREAMS) && has_s_stream && !has_enable) {
		dev_err(sd->dev, "subdev '%s' must implement .enable/disable_streams()\n",
			sd->name);
		return -EINVAL;
	}
	if (sd->ctrl_handler)
		sd->flags |= V4L2_SUBDEV_FL_HAS_EVENTS;
	struct v4l2_subdev_state *state = state_alloc(sd, name);
	if (IS_ERR(state))
		return PTR_ERR(state);
	sd->active_state = state;
	return 0;
}

void v4l2_subdev_cleanup(struct v4l2_subdev *sd)
{
	// The pointer is cleared after freeing, so a second call frees nothing.
	state_free(sd->active_state);
	sd->active_state = nullptr;
}

int v4l2_subdev_get_fmt(struct v4l2_subdev *sd, struct v4l2_subdev_state *state,
			struct v4l2_subdev_format *format)
{
	(void)sd;
	// Copies the stored format out of the given state; -EINVAL when the state has none for that
	// pad and stream.
	struct v4l2_mbus_framefmt *fmt =
		v4l2_subdev_state_get_format(state, format->pad, format->stream);
	if (!fmt)
		return -EINVAL;
	format->format = *fmt;
	return 0;
}

// Idealised: there are no links to validate.
int v4l2_subdev_link_validate(struct media_link *link)
{
	(void)link;
	return 0;
}

int v4l2_subdev_enable_streams(struct v4l2_subdev *sd, u32 pad, u64 streams_mask)
{
	return streams(sd, pad, streams_mask, true);
}

int v4l2_subdev_disable_streams(struct v4l2_subdev *sd, u32 pad, u64 streams_mask)
{
	return streams(sd, pad, streams_mask, false);
}

int v4l2_subdev_s_stream_helper(struct v4l2_subdev *sd, int enable)
{
	// Maps s_stream onto stream 0 of the first source pad; -ENOIOCTLCMD if the pad ops are
	// missing, -EINVAL if there is no source pad.
	if (WARN_ON(!has_op_enable_streams(sd) || !sd->ops->pad->disable_streams))
		return -ENOIOCTLCMD;
	int pad = -1;
	for (u16 i = 0; i < sd->entity.num_pads; i++) {
		if (sd->entity.pads[i].flags & MEDIA_PAD_FL_SOURCE) {
			pad = i;
			break;
		}
	}
	if (WARN_ON(pad == -1))
		return -EINVAL;
	return enable ? v4l2_subdev_enable_streams(sd, pad, BIT_ULL(0))
		      : v4l2_subdev_disable_streams(sd, pad, BIT_ULL(0));
}

bool v4l2_subdev_is_streaming(struct v4l2_subdev *sd)
{
	// The s_stream path reads the flag; the pad-op path counts as streaming when any pad is
	// enabled.
	if (!has_op_enable_streams(sd))
		return sd->s_stream_enabled;
	return !!sd->enabled_pads;
}

int __v4l2_async_register_subdev(struct v4l2_subdev *sd, struct module *module)
{
	(void)module;
	// Falls back to the device's fwnode so matches() has something to compare. The sub-device
	// binds at once if a started receiver matches; otherwise it waits for CsiReceiver::start.
	if (!sd->fwnode && sd->dev)
		sd->fwnode = dev_fwnode(sd->dev);
	v4().subdevs.push_back({sd, nullptr});
	try_bind(v4().subdevs.back());
	return 0;
}

// The sensor's own notifier (for lens and flash references) is allocated
// first; idealised: it never finds any reference.
int __v4l2_async_register_subdev_sensor(struct v4l2_subdev *sd, struct module *module)
{
	// The notifier is allocated before registering, so -ENOMEM leaves nothing registered; it is
	// then stored on the entry just appended.
	void *notifier = kzalloc(64, GFP_KERNEL);
	if (!notifier)
		return -ENOMEM;
	int ret = __v4l2_async_register_subdev(sd, module);
	if (ret) {
		kfree(notifier);
		return ret;
	}
	v4().subdevs.back().notifier = notifier;
	return 0;
}

void v4l2_async_unregister_subdev(struct v4l2_subdev *sd)
{
	auto &v = v4().subdevs;
	auto it = std::find_if(v.begin(), v.end(), [sd](const AsyncSd &a) { return a.sd == sd; });
	if (it == v.end())
		return;
	// The entry is copied and erased before unbind, so it is already gone from the list when the
	// receiver is notified. An unknown sub-device is ignored.
	AsyncSd a = *it;
	v.erase(it);
	unbind(a);
	kfree(a.notifier);
}

}  // extern "C"

namespace hostsim::detail {

void release_module_holders()
{
	// Walks a copy because stop() removes each receiver from the list; every stop unbinds the
	// receiver's sub-devices and drops their module references.
	for (hostsim::CsiReceiver *rx : std::vector<hostsim::CsiReceiver *>(v4().receivers))
		rx->stop();
}

}  // namespace hostsim::detail

namespace hostsim {

CsiReceiver::CsiReceiver(const std::string &name)
	: mdev_(std::make_unique<struct media_device>())
{
	snprintf(mdev_->model, sizeof(mdev_->model), "hostsim csi2 receiver");
	// A device-tree node is made with a four-lane endpoint for sensors to link to; nothing binds
	// until start().
	node_ = dt_root().child(name).compatible("hostsim,csi2-receiver");
	node_.endpoint(0, 0).prop_u32("data-lanes", {1, 2, 3, 4});
	v4().alive.push_back(this);
}

CsiReceiver::~CsiReceiver()
{
	auto &alive = v4().alive;
	auto it = std::find(alive.begin(), alive.end(), this);
	// Stops the receiver only if no reset has happened since it was constructed.
	if (it == alive.end())
		return;		// the kernel was reset meanwhile
	stop();
	alive.erase(it);
}

Node CsiReceiver::endpoint() const
{
	return node_.endpoint(0, 0);
}

void CsiReceiver::start()
{
	// A second start is a no-op. Otherwise every registered sub-device not yet bound gets another
	// try at binding.
	if (started_)
		return;
	started_ = true;
	v4().receivers.push_back(this);
	for (AsyncSd &a : v4().subdevs)
		try_bind(a);
	run();
}

void CsiReceiver::stop()
{
	if (!started_)
		return;
	started_ = false;
	// Unbinds only this receiver's sub-devices, then leaves the started list.
	for (AsyncSd &a : v4().subdevs)
		if (a.bound_to == this)
			unbind(a);
	auto &r = v4().receivers;
	r.erase(std::remove(r.begin(), r.end(), this), r.end());
	run();
}

void CsiReceiver::notify_bound(struct v4l2_subdev *sd)
{
	// sd_ is where the streaming calls go; bound_ and unbound_ count the notifications.
	sd_ = sd;
	bound_++;
}

void CsiReceiver::notify_unbind(struct v4l2_subdev *sd)
{
	(void)sd;
	sd_ = nullptr;
	unbound_++;
}

int CsiReceiver::s_stream(int enable)
{
	if (!sd_)
		return -ENODEV;
	// Calls s_stream directly, without touching enabled_pads; -ENODEV when nothing is bound.
	int ret = call_s_stream(sd_, enable);
	run();
	return ret;
}

int CsiReceiver::enable_streams(uint32_t pad, uint64_t mask)
{
	if (!sd_)
		return -ENODEV;
	int ret = v4l2_subdev_enable_streams(sd_, pad, mask);
	run();
	return ret;
}

int CsiReceiver::disable_streams(uint32_t pad, uint64_t mask)
{
	if (!sd_)
		return -ENODEV;
	int ret = v4l2_subdev_disable_streams(sd_, pad, mask);
	run();
	return ret;
}

// subdev_open(): the file's try state, initialised by init_state.
SubdevFile::SubdevFile(struct v4l2_subdev *sd) : sd_(sd)
{
	// This is the file's try state, built as opening the device would build it; a failure is kept
	// in open_ret_.
	struct v4l2_subdev_state *state = state_alloc(sd, "fh->state->lock");
	if (IS_ERR(state))
		open_ret_ = PTR_ERR(state);
	else
		try_ = state;
}

SubdevFile::~SubdevFile()
{
	state_free(try_);
}

struct v4l2_subdev_state *SubdevFile::state_for(uint32_t which)
{
	// Any which other than TRY gets the active state, and check() then refuses values it does not
	// allow.
	return which == V4L2_SUBDEV_FORMAT_TRY ? try_ : sd_->active_state;
}

// subdev_do_ioctl_lock(): the state the request names, locked around the
// call and the core's checks.
#define HOSTSIM_SUBDEV_IOCTL(which_, pad_, stream_, op, arg)		\
	do {									\
		struct v4l2_subdev_state *state = state_for(which_);		\
		if (!sd_->ops->pad || !sd_->ops->pad->op)			\
			return -ENOIOCTLCMD;					\
		if (state)							\
			v4l2_subdev_lock_state(state);				\
		int ret = check(sd_, state, which_, pad_, stream_);		\
		if (!ret)							\
			ret = sd_->ops->pad->op(sd_, state, arg);		\
		if (state)							\
			v4l2_subdev_unlock_state(state);			\
		run();								\
		return ret;							\
	} while (0)

int SubdevFile::get_fmt(struct v4l2_subdev_format *f)
{
	// -ENOIOCTLCMD when the driver lacks the op; otherwise the state is locked around the checks
	// and the call.
	HOSTSIM_SUBDEV_IOCTL(f->which, f->pad, f->stream, get_fmt, f);
}

int SubdevFile::set_fmt(struct v4l2_subdev_format *f)
{
	HOSTSIM_SUBDEV_IOCTL(f->which, f->pad, f->stream, set_fmt, f);
}

int SubdevFile::enum_mbus_code(struct v4l2_subdev_mbus_code_enum *c)
{
	HOSTSIM_SUBDEV_IOCTL(c->which, c->pad, c->stream, enum_mbus_code, c);
}

int SubdevFile::enum_frame_size(struct v4l2_subdev_frame_size_enum *f)
{
	HOSTSIM_SUBDEV_IOCTL(f->which, f->pad, f->stream, enum_frame_size, f);
}

int SubdevFile::get_selection(struct v4l2_subdev_selection *s)
{
	HOSTSIM_SUBDEV_IOCTL(s->which, s->pad, s->stream, get_selection, s);
}

}  // namespace hostsim

namespace hostsim::detail {

// In the BOARD phase this empties the registry on reset, and the end check reports async
// registrations that were never removed.
const Registration registration({"v4l2_subdev", Phase::BOARD, reset_v4l2,
	[](std::vector<std::string> &problems) {
		if (size_t n = v4l2_leftovers())
			problems.push_back(format("%zu V4L2 async registrations not removed", n));
	}});

}  // namespace hostsim::detail
