// SPDX-License-Identifier: GPL-2.0-only
// hostsim's runtime PM, control framework, sub-device core and CCI rules
// that the sensor's tests rely on without showing them directly: when the
// PM core suspends, what it refuses, when s_ctrl runs, what a failed stream
// stop leaves behind, what the error accumulator skips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/test.hpp"

extern "C" {
#include "linux/device.h"
#include "linux/errno.h"
#include "linux/i2c.h"
#include "linux/pm.h"
#include "linux/pm_runtime.h"
#include "media/media-device.h"
#include "media/v4l2-cci.h"
#include "media/v4l2-ctrls.h"
#include "media/v4l2-subdev.h"
}

namespace {

// A device with runtime PM callbacks that count, bound to a driver whose
// probe enables runtime PM and then runs what the test gives it.
std::vector<std::string> calls;
int resume_error;
void (*probe_hook)(struct device *dev);

int rpm_suspend_cb(struct device *dev)
{
	(void)dev;
	calls.push_back("suspend");
	return 0;
}

int rpm_resume_cb(struct device *dev)
{
	(void)dev;
	calls.push_back("resume");
	return resume_error;
}

const struct dev_pm_ops rpm_ops = {
	SYSTEM_SLEEP_PM_OPS(pm_runtime_force_suspend, pm_runtime_force_resume)
	RUNTIME_PM_OPS(rpm_suspend_cb, rpm_resume_cb, NULL)
};

int rpm_probe(struct i2c_client *client)
{
	pm_runtime_set_active(&client->dev);
	pm_runtime_enable(&client->dev);
	if (probe_hook)
		probe_hook(&client->dev);
	return 0;
}

void rpm_remove(struct i2c_client *client)
{
	calls.push_back(pm_runtime_status_suspended(&client->dev) ? "remove suspended"
								   : "remove active");
	pm_runtime_disable(&client->dev);
	pm_runtime_set_suspended(&client->dev);
}

struct i2c_driver rpm_driver;
const struct i2c_device_id rpm_ids[] = {{"rpmdev", 0}, {}};

void autosuspend_1s(struct device *dev)
{
	pm_runtime_use_autosuspend(dev);
	pm_runtime_set_autosuspend_delay(dev, 1000);
}

using Calls = std::vector<std::string>;

class RuntimePm : public hostsim::KernelTest {
protected:
	void SetUp() override
	{
		KernelTest::SetUp();
		calls.clear();
		resume_error = 0;
		probe_hook = nullptr;
		rpm_driver = {};
		rpm_driver.driver.name = "rpmdev";
		rpm_driver.driver.pm = &rpm_ops;
		rpm_driver.probe = rpm_probe;
		rpm_driver.remove = rpm_remove;
		rpm_driver.id_table = rpm_ids;
		ASSERT_EQ(i2c_register_driver(nullptr, &rpm_driver), 0);
	}

	void TearDown() override
	{
		i2c_del_driver(&rpm_driver);
		KernelTest::TearDown();
	}

	void bind(void (*hook)(struct device *))
	{
		probe_hook = hook;
		bus = hostsim::i2c_bus("i2c@0");
		dev = bus.new_device("rpmdev", 0x10);
		ASSERT_EQ(hostsim::driver_of(dev), "rpmdev");
	}

	hostsim::I2cBus bus;
	struct device *dev = nullptr;
};

// Nothing holds a device after its probe: the driver core's idle request
// suspends it from the PM work queue.
TEST_F(RuntimePm, UnusedAfterProbe)
{
	bind(nullptr);
	EXPECT_EQ(calls, Calls{"suspend"});
	EXPECT_FALSE(hostsim::runtime_pm(dev).active);
}

// Setting the delay before autosuspend is in use runs the idle check with
// no delay: the device suspends there and then, inside probe. The other
// order arms the timer instead.
TEST_F(RuntimePm, DelayBeforeUseSuspendsAtOnce)
{
	bind([](struct device *d) {
		pm_runtime_set_autosuspend_delay(d, 1000);
		calls.push_back("delay set");
		pm_runtime_use_autosuspend(d);
	});
	EXPECT_EQ(calls, (Calls{"suspend", "delay set"}));
}

// Either order suspends at once while the delay is still 0 when autosuspend
// comes into use; a reference held through the set-up and dropped with
// put_autosuspend waits for the delay instead.
TEST_F(RuntimePm, ReferenceHeldThroughSetUpWaits)
{
	bind([](struct device *d) {
		pm_runtime_get_noresume(d);
		autosuspend_1s(d);
		pm_runtime_put_autosuspend(d);
	});
	EXPECT_TRUE(calls.empty());
	EXPECT_EQ(hostsim::runtime_pm(dev).timer_ns, 1000 * 1000000ULL);
	hostsim::advance_ms(999);
	EXPECT_TRUE(calls.empty());
	hostsim::advance_ms(1);
	EXPECT_EQ(calls, Calls{"suspend"});
}

TEST_F(RuntimePm, UseBeforeDelayStillSuspendsAtOnce)
{
	bind(autosuspend_1s);
	EXPECT_EQ(calls, Calls{"suspend"});
}

// -EINVAL while disabled, 0 while suspended, 1 with a reference while active.
TEST_F(RuntimePm, GetIfActive)
{
	bind(nullptr);
	EXPECT_EQ(pm_runtime_get_if_active(dev), 0);
	ASSERT_EQ(pm_runtime_resume_and_get(dev), 0);
	EXPECT_EQ(pm_runtime_get_if_active(dev), 1);
	EXPECT_EQ(hostsim::runtime_pm(dev).usage, 2);
	pm_runtime_disable(dev);
	EXPECT_EQ(pm_runtime_get_if_active(dev), -EINVAL);
	EXPECT_EQ(hostsim::runtime_pm(dev).usage, 2);
	pm_runtime_enable(dev);
	pm_runtime_put_noidle(dev);
	pm_runtime_put_noidle(dev);
}

// Each drop of a reference marks the device busy: the suspend comes a
// delay after the last one.
TEST_F(RuntimePm, AutosuspendAfterTheLastPut)
{
	bind(autosuspend_1s);
	ASSERT_EQ(pm_runtime_resume_and_get(dev), 0);
	calls.clear();
	pm_runtime_put_autosuspend(dev);
	hostsim::advance_ms(600);
	ASSERT_EQ(pm_runtime_resume_and_get(dev), 0);
	pm_runtime_put_autosuspend(dev);
	hostsim::advance_ms(999);
	EXPECT_TRUE(calls.empty());
	hostsim::advance_ms(1);
	EXPECT_EQ(calls, Calls{"suspend"});
	EXPECT_EQ(hostsim::runtime_pm(dev).timer_ns, 0u);
}

TEST_F(RuntimePm, UnderflowIsRefused)
{
	bind(nullptr);
	EXPECT_EQ(pm_runtime_put(dev), -EINVAL);
	EXPECT_EQ(hostsim::log_count("Runtime PM usage count underflow!"), 1u);
	EXPECT_EQ(hostsim::runtime_pm(dev).usage, 0);
}

// A failed resume is latched: later resumes fail with -EINVAL without a
// callback until the status is set again.
TEST_F(RuntimePm, FailedResumeIsLatched)
{
	bind(nullptr);
	calls.clear();
	resume_error = -EIO;
	EXPECT_EQ(pm_runtime_resume_and_get(dev), -EIO);
	resume_error = 0;
	EXPECT_EQ(pm_runtime_resume_and_get(dev), -EINVAL);
	EXPECT_EQ(calls, Calls{"resume"});
	EXPECT_EQ(hostsim::runtime_pm(dev).usage, 0);
	pm_runtime_disable(dev);
	EXPECT_EQ(pm_runtime_set_suspended(dev), 0);
	pm_runtime_enable(dev);
	EXPECT_EQ(pm_runtime_resume_and_get(dev), 0);
	pm_runtime_put_noidle(dev);
}

// The driver core resumes a device for its unbind and drops that reference
// before remove(); with autosuspend the device is still active there.
TEST_F(RuntimePm, UnbindResumesBeforeRemove)
{
	bind(autosuspend_1s);
	hostsim::advance_ms(1000);
	ASSERT_EQ(calls, Calls{"suspend"});
	hostsim::unbind(dev);
	EXPECT_EQ(calls, (Calls{"suspend", "resume", "remove active"}));
	EXPECT_EQ(hostsim::pending_work(), 0u);
}

// System sleep: a device held by more than the PM core's own reference is
// powered off and on again; a suspended one is left alone.
TEST_F(RuntimePm, ForceSuspendAndResume)
{
	bind(nullptr);
	hostsim::suspend();
	hostsim::resume();
	EXPECT_EQ(calls, Calls{"suspend"});

	ASSERT_EQ(pm_runtime_resume_and_get(dev), 0);
	calls.clear();
	hostsim::suspend();
	EXPECT_EQ(calls, Calls{"suspend"});
	hostsim::resume();
	EXPECT_EQ(calls, (Calls{"suspend", "resume"}));
	EXPECT_TRUE(hostsim::runtime_pm(dev).enabled);
	EXPECT_TRUE(hostsim::runtime_pm(dev).active);
	pm_runtime_put_noidle(dev);
}

// ---- controls ------------------------------------------------------------------

std::vector<std::pair<uint32_t, int32_t>> s_ctrls;
int s_ctrl_error;

int record_s_ctrl(struct v4l2_ctrl *ctrl)
{
	s_ctrls.emplace_back(ctrl->id, ctrl->val);
	return s_ctrl_error;
}

const struct v4l2_ctrl_ops record_ops = {nullptr, nullptr, record_s_ctrl};

class Controls : public hostsim::KernelTest {
protected:
	void SetUp() override
	{
		KernelTest::SetUp();
		s_ctrls.clear();
		s_ctrl_error = 0;
		v4l2_ctrl_handler_init(&hdl, 4);
		vblank = v4l2_ctrl_new_std(&hdl, &record_ops, V4L2_CID_VBLANK, 10, 100, 1, 20);
		hblank = v4l2_ctrl_new_std(&hdl, &record_ops, V4L2_CID_HBLANK, 5, 5, 1, 5);
		hblank->flags |= V4L2_CTRL_FLAG_READ_ONLY;
		pattern = v4l2_ctrl_new_std_menu_items(&hdl, &record_ops, V4L2_CID_TEST_PATTERN, 2,
						       0, 0, items);
		sd.ctrl_handler = &hdl;
		ASSERT_EQ(hdl.error, 0);
	}

	void TearDown() override
	{
		v4l2_ctrl_handler_free(&hdl);
		KernelTest::TearDown();
	}

	const char *const items[4] = {"Off", "On", "Blink", nullptr};
	struct v4l2_ctrl_handler hdl = {};
	struct v4l2_ctrl *vblank = nullptr, *hblank = nullptr, *pattern = nullptr;
	struct v4l2_subdev sd = {};
};

// Integers are clamped, menus refuse what is out of range, read-only
// controls refuse users, an unchanged value calls nothing, a failing s_ctrl
// keeps the old value.
TEST_F(Controls, UserSets)
{
	int64_t got;
	EXPECT_EQ(hostsim::ctrl_set(&sd, V4L2_CID_VBLANK, 1000, &got), 0);
	EXPECT_EQ(got, 100);
	EXPECT_EQ(hostsim::ctrl_set(&sd, V4L2_CID_TEST_PATTERN, 3), -ERANGE);
	EXPECT_EQ(hostsim::ctrl_set(&sd, V4L2_CID_HBLANK, 5), -EACCES);
	EXPECT_EQ(hostsim::ctrl_set(&sd, V4L2_CID_VBLANK, 100), 0);
	s_ctrl_error = -EIO;
	EXPECT_EQ(hostsim::ctrl_set(&sd, V4L2_CID_VBLANK, 50), -EIO);
	EXPECT_EQ(hostsim::ctrl_info(&sd, V4L2_CID_VBLANK).value, 100);
	EXPECT_EQ(s_ctrls, (std::vector<std::pair<uint32_t, int32_t>>{
				   {V4L2_CID_VBLANK, 100}, {V4L2_CID_VBLANK, 50}}));
}

// 7.2 marks every simple control at creation, so flags are never just
// READ_ONLY.
TEST_F(Controls, FlagsAsCreated)
{
	EXPECT_EQ(vblank->flags, V4L2_CTRL_FLAG_HAS_WHICH_MIN_MAX);
	EXPECT_EQ(hblank->flags, V4L2_CTRL_FLAG_HAS_WHICH_MIN_MAX | V4L2_CTRL_FLAG_READ_ONLY);
	EXPECT_EQ(pattern->flags, V4L2_CTRL_FLAG_HAS_WHICH_MIN_MAX);
}

// A range change clamps the current value and calls s_ctrl when that
// changes it, read-only or not; an unchanged value calls nothing.
TEST_F(Controls, RangeChangeCallsSCtrlOnAChange)
{
	mutex_lock(hdl.lock);
	EXPECT_EQ(__v4l2_ctrl_modify_range(hblank, 7, 7, 1, 7), 0);
	EXPECT_EQ(__v4l2_ctrl_modify_range(vblank, 30, 200, 1, 30), 0);
	EXPECT_EQ(__v4l2_ctrl_modify_range(vblank, 10, 200, 1, 10), 0);
	EXPECT_EQ(__v4l2_ctrl_modify_range(vblank, 10, 5, 1, 10), -ERANGE);
	mutex_unlock(hdl.lock);
	EXPECT_EQ(s_ctrls, (std::vector<std::pair<uint32_t, int32_t>>{
				   {V4L2_CID_HBLANK, 7}, {V4L2_CID_VBLANK, 30}}));
	EXPECT_EQ(hostsim::ctrl_info(&sd, V4L2_CID_VBLANK).value, 30);
}

// The set-up calls every writable control in creation order, changed or not.
TEST_F(Controls, SetupInCreationOrder)
{
	mutex_lock(hdl.lock);
	EXPECT_EQ(__v4l2_ctrl_handler_setup(&hdl), 0);
	mutex_unlock(hdl.lock);
	EXPECT_EQ(s_ctrls, (std::vector<std::pair<uint32_t, int32_t>>{
				   {V4L2_CID_VBLANK, 20}, {V4L2_CID_TEST_PATTERN, 0}}));
	// The unlocked forms insist on the lock.
	__v4l2_ctrl_s_ctrl(vblank, 30);
	EXPECT_TRUE(hostsim::take_warning("lockdep"));
}

// A bad control latches the error: later ones are not created.
TEST_F(Controls, ErrorLatch)
{
	EXPECT_EQ(v4l2_ctrl_new_std(&hdl, &record_ops, V4L2_CID_EXPOSURE, 10, 5, 1, 7), nullptr);
	EXPECT_EQ(hdl.error, -ERANGE);
	EXPECT_EQ(v4l2_ctrl_new_std(&hdl, &record_ops, V4L2_CID_ANALOGUE_GAIN, 1, 5, 1, 1), nullptr);
	EXPECT_EQ(hostsim::ctrl_info(&sd, V4L2_CID_ANALOGUE_GAIN).ret, -EINVAL);
}

// ---- sub-devices -------------------------------------------------------------------

int stop_error;

int enable(struct v4l2_subdev *, struct v4l2_subdev_state *, u32, u64)
{
	return 0;
}

int disable(struct v4l2_subdev *, struct v4l2_subdev_state *, u32, u64)
{
	return stop_error;
}

const struct v4l2_subdev_video_ops video_ops = {v4l2_subdev_s_stream_helper};
const struct v4l2_subdev_pad_ops pad_ops = {
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, enable, disable,
};
const struct v4l2_subdev_ops sd_ops = {
	nullptr, nullptr, nullptr, &video_ops, nullptr, nullptr, nullptr, &pad_ops,
};

// A stop that fails leaves the stream marked enabled: a start is refused
// with -EALREADY until a stop succeeds.
class Subdev : public hostsim::KernelTest {};

TEST_F(Subdev, FailedStopKeepsTheStream)
{
	stop_error = -EIO;
	struct v4l2_subdev sd = {};
	struct media_pad pad = {};
	struct media_device mdev = {};
	pad.flags = MEDIA_PAD_FL_SOURCE;
	v4l2_subdev_init(&sd, &sd_ops);
	EXPECT_EQ(sd.entity.function, (u32)MEDIA_ENT_F_V4L2_SUBDEV_UNKNOWN);
	ASSERT_EQ(media_entity_pads_init(&sd.entity, 1, &pad), 0);
	ASSERT_EQ(v4l2_subdev_init_finalize(&sd), 0);
	// as a bridge registering the sub-device would
	sd.entity.graph_obj.mdev = &mdev;
	EXPECT_EQ(v4l2_subdev_enable_streams(&sd, 0, 1), 0);
	EXPECT_EQ(v4l2_subdev_disable_streams(&sd, 0, 1), -EIO);
	EXPECT_TRUE(v4l2_subdev_is_streaming(&sd));
	EXPECT_EQ(v4l2_subdev_enable_streams(&sd, 0, 1), -EALREADY);
	stop_error = 0;
	EXPECT_EQ(v4l2_subdev_disable_streams(&sd, 0, 1), 0);
	EXPECT_EQ(v4l2_subdev_disable_streams(&sd, 0, 1), -EALREADY);
	EXPECT_EQ(v4l2_subdev_enable_streams(&sd, 0, 2), -EINVAL);
	v4l2_subdev_cleanup(&sd);
}

// ---- CCI ---------------------------------------------------------------------

// Once the accumulator holds an error, accesses do nothing and reads give 0.
class Cci : public hostsim::KernelTest {};

TEST_F(Cci, AccumulatorSkips)
{
	hostsim::I2cBus bus = hostsim::i2c_bus("i2c@0");
	struct device *dev = bus.new_device("nothing", 0x10);
	ASSERT_NE(dev, nullptr);
	struct regmap *map = devm_cci_regmap_init_i2c(to_i2c_client(dev), 16);
	ASSERT_FALSE(IS_ERR(map));
	int err = 0;
	u64 val = 123;
	EXPECT_EQ(cci_write(map, CCI_REG8(0x0100), 1, &err), -ENXIO);
	EXPECT_EQ(err, -ENXIO);
	EXPECT_EQ(cci_read(map, CCI_REG16(0x0000), &val, &err), -ENXIO);
	EXPECT_EQ(val, 0u);
	EXPECT_EQ(hostsim::log_count("Error writing reg 0x0100: -6"), 1u);
	EXPECT_EQ(hostsim::log_count("Error reading reg"), 0u);
	devres_release_all(dev);
}

}  // namespace
