// SPDX-License-Identifier: GPL-2.0-only
// Devices and drivers: binding, devres, sysfs attributes.
//
// The fake models devices, drivers, buses, matching, probe and unbind in
// `dd.c` order (runtime PM: a barrier before probe and an idle request after
// it; a resume before an unbind, its reference dropped before `remove()`, the
// status reset after), the deferred-probe list re-tried (as queued work)
// after each successful bind (a bus probe, `hostsim::bind()`, queues a
// deferral; a driver's sysfs bind file, `hostsim::bind_driver()`, tries once
// and returns -EAGAIN), devres (LIFO, groups, `devm_add_action(_or_reset)`),
// `dev_groups` and sysfs attribute access with the file's mode enforced as
// kernfs does (for root too; `is_visible()` modes, a WARN beyond 0664), the
// system sleep order (`device_add` order, deferred devices and link consumers
// moved to its end).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct device;

namespace hostsim {

struct device *find_device(const std::string &name);
// Name of the bound driver, empty when unbound.
std::string driver_of(const struct device *dev);
void unbind(struct device *dev);
// Runs fn once, when the next unbind of `dev` has found no consumer
// probing or bound (its managed links to consumers read "supplier unbind",
// the device "unbinding") and goes on to remove(): what another CPU could
// start in that instant (a consumer's probe, say).
void during_unbind(struct device *dev, std::function<void()> fn);
// /sys/bus/<bus>/drivers_probe: the bus tries its drivers; 1 if one bound.
// A deferral is queued and retried when another device binds.
int bind(struct device *dev);
// /sys/bus/<bus>/drivers/<driver>/bind for the first matching driver: 0,
// or the probe's error, with a deferral as -EAGAIN and never retried.
int bind_driver(struct device *dev);
bool probe_deferred(const struct device *dev);
// What dev_err_probe() recorded for the last deferral, as debugfs's
// devices_deferred shows it: "<driver>: <message>" (the bus name before a
// driver is set).
std::string deferred_reason(const struct device *dev);
size_t devres_count(struct device *dev);

// sysfs attribute access on a device; read returns the text or an error.
int read_attr(struct device *dev, const std::string &attr, std::string *out);
int write_attr(struct device *dev, const std::string &attr, const std::string &value);

}  // namespace hostsim
