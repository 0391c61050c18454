// SPDX-License-Identifier: GPL-2.0-only
// The test side of hostsim: drive the simulated kernel and its board.
// One header per subsystem; this one brings them all.
//
// Include this (and gtest, and the standard library) before any kernel
// header: kernel headers define macros that C++ code after them may trip on.
#pragma once

#include "hostsim/aux_bridge.hpp"
#include "hostsim/backlight.hpp"
#include "hostsim/clk.hpp"
#include "hostsim/core.hpp"
#include "hostsim/debugfs.hpp"
#include "hostsim/device.hpp"
#include "hostsim/devlink.hpp"
#include "hostsim/drm_panel.hpp"
#include "hostsim/dsi.hpp"
#include "hostsim/firmware.hpp"
#include "hostsim/gpio.hpp"
#include "hostsim/i2c.hpp"
#include "hostsim/input.hpp"
#include "hostsim/irq.hpp"
#include "hostsim/module.hpp"
#include "hostsim/of.hpp"
#include "hostsim/pinctrl.hpp"
#include "hostsim/pm.hpp"
#include "hostsim/power_supply.hpp"
#include "hostsim/regulator.hpp"
#include "hostsim/runtime_pm.hpp"
#include "hostsim/spi.hpp"
#include "hostsim/time.hpp"
#include "hostsim/typec.hpp"
#include "hostsim/v4l2_ctrls.hpp"
#include "hostsim/v4l2_subdev.hpp"
#include "hostsim/workqueue.hpp"
