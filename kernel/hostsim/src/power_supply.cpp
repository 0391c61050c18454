// SPDX-License-Identifier: GPL-2.0-only
// The power-supply class as drivers/power/supply/power_supply_core.c runs
// it: registration with the deferred first announcement, use counts,
// get_property rules, the change work that reads the LED trigger's
// property and then every property for the uevent, and the thermal zone of
// a supply with TEMP, which reads it as thermal_core.c does.
//
// Not modelled: the hwmon device, the battery-info parsing, and the
// "power-supplies" deferral of a supply whose suppliers are missing. The
// thermal zone's recheck delays are not rounded to whole seconds.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/kernel.h"
#include "linux/of.h"
#include "linux/pm_wakeup.h"
#include "linux/power_supply.h"
#include "linux/slab.h"
#include "linux/workqueue.h"
}

struct power_supply {
	struct device dev;
	const struct power_supply_desc *desc;
	void *drv_data;
	int use_cnt;
	bool initialized;
	bool removing;
	bool changed;
	struct work_struct changed_work;
	struct delayed_work deferred_register_work;
	std::vector<hostsim::Uevent> uevents;
	// the thermal zone
	bool tz = false;
	bool tz_enabled = false;
	bool tz_suspended = false;
	int tz_id = 0;
	unsigned long tz_recheck = 0;
	struct delayed_work tz_poll;
};

using namespace hostsim::detail;

namespace {

// 7.2 waits this long before the first announcement of a new supply.
constexpr unsigned int DEFERRED_REGISTER_MS = 10;

// thermal_core.c: a zone whose read failed tries again after 250 ms, and
// half as long again each time, until it gives up after two minutes.
constexpr unsigned int THERMAL_RECHECK_MS = 250;
constexpr unsigned long THERMAL_MAX_RECHECK = 120 * HZ;

std::vector<struct power_supply *> &supplies()
{
	static std::vector<struct power_supply *> s;
	return s;
}

int &thermal_zones()
{
	static int n;
	return n;
}

const char *attr_name(int prop)
{
	switch (prop) {
	case POWER_SUPPLY_PROP_STATUS: return "status";
	case POWER_SUPPLY_PROP_PRESENT: return "present";
	case POWER_SUPPLY_PROP_ONLINE: return "online";
	case POWER_SUPPLY_PROP_TECHNOLOGY: return "technology";
	case POWER_SUPPLY_PROP_CAPACITY: return "capacity";
	case POWER_SUPPLY_PROP_VOLTAGE_NOW: return "voltage_now";
	case POWER_SUPPLY_PROP_CURRENT_NOW: return "current_now";
	case POWER_SUPPLY_PROP_TEMP: return "temp";
	case POWER_SUPPLY_PROP_CHARGE_FULL_DESIGN: return "charge_full_design";
	case POWER_SUPPLY_PROP_CHARGE_FULL: return "charge_full";
	case POWER_SUPPLY_PROP_CHARGE_NOW: return "charge_now";
	case POWER_SUPPLY_PROP_ENERGY_FULL_DESIGN: return "energy_full_design";
	case POWER_SUPPLY_PROP_ENERGY_FULL: return "energy_full";
	case POWER_SUPPLY_PROP_ENERGY_NOW: return "energy_now";
	case POWER_SUPPLY_PROP_POWER_NOW: return "power_now";
	default: return "property";
	}
}

// power_supply_format_property(): TYPE comes from the description; read
// errors other than "no data", "no device", "again" and "not listed" are
// logged by the core.
int format_property(struct power_supply *psy, int prop, int *val)
{
	if (prop == POWER_SUPPLY_PROP_TYPE) {
		*val = psy->desc->type;
		return 0;
	}
	union power_supply_propval v = {};
	int ret = power_supply_get_property(psy, (enum power_supply_property)prop, &v);
	if (ret < 0) {
		if (ret != -ENODATA && ret != -ENODEV && ret != -EAGAIN && ret != -EINVAL)
			dev_err(&psy->dev, "driver failed to report `%s' property: %d\n",
				attr_name(prop), ret);
		return ret;
	}
	*val = v.intval;
	return 0;
}

// power_supply_uevent(): TYPE, then every property the class knows.
void uevent(struct power_supply *psy)
{
	hostsim::Uevent ev;
	for (int prop = -1; prop <= POWER_SUPPLY_PROP_STATE_OF_HEALTH; prop++) {
		int p = prop < 0 ? POWER_SUPPLY_PROP_TYPE : prop;
		int val;
		int ret = format_property(psy, p, &val);
		if (ret == -ENODEV || ret == -ENODATA || ret == -EINVAL)
			continue;
		if (ret < 0) {
			ev.error = ret;
			ev.props.clear();
			break;
		}
		ev.props[p] = val;
	}
	psy->uevents.push_back(ev);
}

void changed_work(struct work_struct *work)
{
	struct power_supply *psy = container_of(work, struct power_supply, changed_work);
	if (!psy->changed)
		return;
	psy->changed = false;
	union power_supply_propval v;
	if (psy->desc->type == POWER_SUPPLY_TYPE_BATTERY)
		(void)power_supply_get_property(psy, POWER_SUPPLY_PROP_STATUS, &v);
	else
		(void)power_supply_get_property(psy, POWER_SUPPLY_PROP_ONLINE, &v);
	uevent(psy);
	pm_relax(&psy->dev);
}

void deferred_register_work(struct work_struct *work)
{
	struct power_supply *psy =
		container_of(to_delayed_work(work), struct power_supply, deferred_register_work);
	power_supply_changed(psy);
}

void tz_log(struct power_supply *psy, int level, const std::string &text)
{
	log_line(level, format("thermal_zone%d", psy->tz_id), "thermal", text);
}

// __thermal_zone_device_update() of a tripless zone: read, and on failure
// poll again; a zone without trips does not poll once a read succeeded.
void thermal_update(struct power_supply *psy)
{
	if (!psy->tz_enabled || psy->tz_suspended)
		return;
	union power_supply_propval v = {};
	int ret = power_supply_get_property(psy, POWER_SUPPLY_PROP_TEMP, &v);
	unsigned long first = msecs_to_jiffies(THERMAL_RECHECK_MS);
	if (!ret) {
		psy->tz_recheck = first;
		return;
	}
	if (ret == -EAGAIN) {
		mod_delayed_work(system_unbound_wq, &psy->tz_poll, first);
		return;
	}
	if (psy->tz_recheck == first)
		tz_log(psy, 6, format("Temperature check failed (%d)\n", ret));
	mod_delayed_work(system_unbound_wq, &psy->tz_poll, psy->tz_recheck);
	psy->tz_recheck += std::max(psy->tz_recheck >> 1, 1UL);
	if (psy->tz_recheck > THERMAL_MAX_RECHECK) {
		tz_log(psy, 3, "Unable to get temperature, disabling!\n");
		psy->tz_enabled = false;
		psy->tz_recheck = first;
	}
}

void tz_poll(struct work_struct *work)
{
	thermal_update(container_of(to_delayed_work(work), struct power_supply, tz_poll));
}

bool has_property(const struct power_supply_desc *desc, int prop)
{
	for (size_t i = 0; i < desc->num_properties; i++)
		if (desc->properties[i] == prop)
			return true;
	return false;
}

// psy_register_thermal(): the zone is enabled at once and reads TEMP
// before the supply counts as in use, so that read gets -EAGAIN and the
// first one to reach the driver comes 250 ms later.
void register_thermal(struct power_supply *psy)
{
	if (psy->desc->no_thermal || !has_property(psy->desc, POWER_SUPPLY_PROP_TEMP))
		return;
	psy->tz = true;
	psy->tz_id = thermal_zones()++;
	psy->tz_recheck = msecs_to_jiffies(THERMAL_RECHECK_MS);
	INIT_DELAYED_WORK(&psy->tz_poll, tz_poll);
	psy->tz_enabled = true;
	thermal_update(psy);
}

void psy_release(struct device *dev)
{
	struct power_supply *psy = container_of(dev, struct power_supply, dev);
	psy->~power_supply();
	kfree(psy);
}

struct power_supply *by_name(const std::string &name)
{
	for (struct power_supply *psy : supplies())
		if (name == psy->desc->name)
			return psy;
	return nullptr;
}

void devm_psy_release(void *data)
{
	power_supply_unregister(static_cast<struct power_supply *>(data));
}

}  // namespace

namespace hostsim::detail {

// System sleep: zones stop polling before the drivers suspend and read
// again once everything has resumed.
void psy_thermal_suspend()
{
	for (struct power_supply *psy : supplies()) {
		if (!psy->tz)
			continue;
		psy->tz_suspended = true;
		cancel_delayed_work(&psy->tz_poll);
	}
}

void psy_thermal_resume()
{
	for (struct power_supply *psy : supplies()) {
		if (!psy->tz)
			continue;
		psy->tz_suspended = false;
		psy->tz_recheck = msecs_to_jiffies(THERMAL_RECHECK_MS);
		mod_delayed_work(system_unbound_wq, &psy->tz_poll, 0);
	}
}

static void reset_psy()
{
	supplies().clear();
	thermal_zones() = 0;
}

}  // namespace hostsim::detail

namespace hostsim {

bool psy_registered(const std::string &name)
{
	return by_name(name) != nullptr;
}

PsyRead psy_get(const std::string &name, int prop)
{
	struct power_supply *psy = by_name(name);
	if (!psy)
		return {-ENODEV, 0};
	int val = 0;
	int ret = format_property(psy, prop, &val);
	run();
	return {ret, val};
}

const std::vector<Uevent> &psy_uevents(const std::string &name)
{
	static const std::vector<Uevent> none;
	struct power_supply *psy = by_name(name);
	return psy ? psy->uevents : none;
}

bool psy_wakeup_source(const std::string &name)
{
	struct power_supply *psy = by_name(name);
	return psy && device_may_wakeup(&psy->dev);
}

}  // namespace hostsim

extern "C" {

struct power_supply *power_supply_register(struct device *parent,
					   const struct power_supply_desc *desc,
					   const struct power_supply_config *cfg)
{
	if (!desc || !desc->name || !desc->properties || !desc->num_properties)
		return (struct power_supply *)ERR_PTR(-EINVAL);
	if (!parent)
		pr_warn("%s: Expected proper parent device for '%s'\n", "__power_supply_register",
			desc->name);
	void *mem = kzalloc(sizeof(struct power_supply), GFP_KERNEL);
	if (!mem)
		return (struct power_supply *)ERR_PTR(-ENOMEM);
	struct power_supply *psy = new (mem) power_supply();
	struct device *dev = &psy->dev;
	device_initialize(dev);
	dev->parent = parent;
	dev->release = psy_release;
	dev_set_drvdata(dev, psy);
	psy->desc = desc;
	if (cfg) {
		dev->groups = cfg->attr_grp;
		psy->drv_data = cfg->drv_data;
		dev->of_node = cfg->fwnode ? to_of_node(cfg->fwnode) : nullptr;
	}
	dev_set_name(dev, "%s", desc->name);
	device_set_kset(dev, "power_supply");
	INIT_WORK(&psy->changed_work, changed_work);
	INIT_DELAYED_WORK(&psy->deferred_register_work, deferred_register_work);
	int rc = device_add(dev);
	if (rc) {
		put_device(dev);
		return (struct power_supply *)ERR_PTR(rc);
	}
	device_init_wakeup(dev, !(cfg && cfg->no_wakeup_source));
	supplies().push_back(psy);
	register_thermal(psy);
	// Use count goes up after any uevent of device_add().
	psy->use_cnt++;
	psy->initialized = true;
	queue_delayed_work(system_power_efficient_wq, &psy->deferred_register_work,
			   msecs_to_jiffies(DEFERRED_REGISTER_MS));
	return psy;
}

struct power_supply *devm_power_supply_register(struct device *parent,
						const struct power_supply_desc *desc,
						const struct power_supply_config *cfg)
{
	if (alloc_should_fail())
		return (struct power_supply *)ERR_PTR(-ENOMEM);
	struct power_supply *psy = power_supply_register(parent, desc, cfg);
	if (IS_ERR(psy))
		return psy;
	// devres_alloc() came first above; adding it cannot fail now.
	dev_state(parent)->devres.push_back(
		{hostsim_device::Devres::ACTION, devm_psy_release, psy, "devm_power_supply_release"});
	return psy;
}

// A reference still held through power_supply_get_by_name() is a WARN.
void power_supply_unregister(struct power_supply *psy)
{
	WARN_ON(--psy->use_cnt);
	psy->removing = true;
	cancel_work_sync(&psy->changed_work);
	cancel_delayed_work_sync(&psy->deferred_register_work);
	if (psy->tz) {
		psy->tz_enabled = false;
		cancel_delayed_work_sync(&psy->tz_poll);
	}
	device_init_wakeup(&psy->dev, false);
	auto &s = supplies();
	s.erase(std::remove(s.begin(), s.end(), psy), s.end());
	device_unregister(&psy->dev);
}

void *power_supply_get_drvdata(struct power_supply *psy)
{
	return psy->drv_data;
}

void power_supply_changed(struct power_supply *psy)
{
	psy->changed = true;
	pm_stay_awake(&psy->dev);
	schedule_work(&psy->changed_work);
}

struct power_supply *power_supply_get_by_name(const char *name)
{
	struct power_supply *psy = by_name(name);
	if (psy) {
		get_device(&psy->dev);
		psy->use_cnt++;
	}
	return psy;
}

void power_supply_put(struct power_supply *psy)
{
	psy->use_cnt--;
	put_device(&psy->dev);
}

int power_supply_get_property(struct power_supply *psy, enum power_supply_property psp,
			      union power_supply_propval *val)
{
	if (psy->use_cnt <= 0) {
		if (!psy->initialized)
			return -EAGAIN;
		return -ENODEV;
	}
	for (size_t i = 0; i < psy->desc->num_properties; i++)
		if (psy->desc->properties[i] == psp)
			return psy->desc->get_property(psy, psp, val);
	return -EINVAL;
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"power_supply", Phase::BOARD, reset_psy, nullptr});

}  // namespace hostsim::detail
