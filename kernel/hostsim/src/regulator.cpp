// SPDX-License-Identifier: GPL-2.0-only
// Regulators: the board's supplies, found through "<id>-supply"; a consumer
// handle per get with its own enable count, the supply on while any
// consumer (or the boot loader) keeps it on; the dummy for a supply the DT
// does not name, which reads enabled.
#include <memory>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/kernel.h"
#include "linux/of.h"
#include "linux/regulator/consumer.h"
}

// One board supply, or the dummy: its consumers' total enable count, injected enable failure,
// voltage and a record of every switch between on and off.
struct hostsim_supply {
	std::string name;
	struct device_node *np = nullptr;
	hostsim::RegulatorOptions opt;
	int use_count = 0;		// consumers' enables
	// When nonzero, regulator_enable() returns this error, but only while the supply is off.
	int fail_enable = 0;
	int uV = 0;
	std::vector<std::pair<uint64_t, bool>> history;
	bool always_on = false;		// the dummy
	bool boot_released = false;	// a consumer's last disable ended the boot-on state
	// On while any consumer holds an enable, for the dummy always, and for a boot-on supply until
	// its consumers' count first falls back to zero.
	bool on() const { return use_count > 0 || always_on || (opt.boot_on && !boot_released); }
};

// A consumer handle; its enable_count is its own share of the supply's use_count, so the supply's
// count is the sum over its handles.
struct regulator {
	hostsim_supply *supply;
	struct device *dev;
	std::string id;
	int enable_count = 0;
};

using namespace hostsim::detail;

namespace {

// Owns the board supplies and every handle get() hands out; handles point into supplies or at the
// shared dummy.
struct Regulators {
	std::vector<std::unique_ptr<hostsim_supply>> supplies;
	std::vector<std::unique_ptr<struct regulator>> handles;
	hostsim_supply dummy;
};

Regulators &rg()
{
	static Regulators r;
	return r;
}

hostsim_supply *by_node(const struct device_node *np)
{
	for (auto &s : rg().supplies)
		if (s->np == np)
			return s.get();
	return nullptr;
}

// Called after a change with the state from before it; only a real switch is recorded, e.g. a
// second enable of a supply already on adds nothing.
void set_state(hostsim_supply *s, bool was_on)
{
	if (s->on() != was_on)
		s->history.emplace_back(now_ns(), s->on());
}

// regulator_dev_lookup() + _regulator_get_common() for the DT case.
struct regulator *get(struct device *dev, const char *id, bool optional)
{
	// e.g. id "vdd" looks up the phandle in the consumer's "vdd-supply" property.
	std::string prop = std::string(id) + "-supply";
	hostsim_supply *s;
	struct device_node *np = dev->of_node ? of_parse_phandle(dev->of_node, prop.c_str(), 0)
					      : nullptr;
	if (np) {
		s = by_node(np);
		of_node_put(np);
		// The DT names a supply that regulator() has not created yet; creating it calls
		// device_trigger_deferred() so the consumer probes again.
		if (!s)
			return (struct regulator *)ERR_PTR(-EPROBE_DEFER);
	} else {
		// Without an of_node or the property, an optional get fails with -ENODEV and a plain get
		// shares the always-on dummy.
		if (optional)
			return (struct regulator *)ERR_PTR(-ENODEV);
		dev_warn(dev, "supply %s not found, using dummy regulator\n", id);
		s = &rg().dummy;
	}
	// Fails only after the lookup, so a deferral or -ENODEV takes precedence over an injected
	// -ENOMEM.
	if (alloc_should_fail())
		return (struct regulator *)ERR_PTR(-ENOMEM);
	auto r = std::make_unique<struct regulator>();
	r->supply = s;
	r->dev = dev;
	r->id = id;
	rg().handles.push_back(std::move(r));
	return rg().handles.back().get();
}

void devm_put(void *r)
{
	regulator_put(static_cast<struct regulator *>(r));
}

struct regulator *devm_get(struct device *dev, const char *id, bool optional)
{
	struct regulator *r = get(dev, id, optional);
	if (IS_ERR(r))
		return r;
	// If adding the action fails, devm_put() runs at once, so the handle is not left behind.
	int ret = devm_add_action_or_reset(dev, devm_put, r);
	return ret ? (struct regulator *)ERR_PTR(ret) : r;
}

void devm_disable(void *r)
{
	regulator_disable(static_cast<struct regulator *>(r));
}

void devm_bulk_free(void *data)
{
	// The pair was allocated by devm_regulator_bulk_get() and is deleted here once its handles are
	// put.
	auto *p = static_cast<std::pair<int, struct regulator_bulk_data *> *>(data);
	regulator_bulk_free(p->first, p->second);
	delete p;
}

}  // namespace

namespace hostsim::detail {

static void reset_regulators()
{
	rg().supplies.clear();
	rg().handles.clear();
	// The dummy is rebuilt so a previous run's enables and history do not carry over.
	rg().dummy = hostsim_supply();
	rg().dummy.name = "regulator-dummy";
	rg().dummy.always_on = true;
}

static size_t regulator_handles()
{
	return rg().handles.size();
}

}  // namespace hostsim::detail

namespace hostsim {

Regulator regulator(const std::string &name, RegulatorOptions opt)
{
	auto s = std::make_unique<hostsim_supply>();
	s->name = name;
	s->opt = opt;
	s->uV = opt.microvolts;
	// The supply becomes a DT child of the root whose node consumers reach by phandle; it is
	// marked initialized before the deferred probes are retriggered.
	Node node = dt_root().child(name).prop("regulator-name", name);
	s->np = node.np();
	detail::node_set_initialized(node.np(), true);
	rg().supplies.push_back(std::move(s));
	detail::device_trigger_deferred();
	return Regulator(node, rg().supplies.back().get());
}

bool Regulator::enabled() const
{
	return s_->on();
}

int Regulator::use_count() const
{
	return s_->use_count;
}

int Regulator::microvolts() const
{
	return s_->uV;
}

void Regulator::fail_enable(int err) const
{
	s_->fail_enable = err;
}

std::vector<std::pair<uint64_t, bool>> Regulator::history() const
{
	return s_->history;
}

}  // namespace hostsim

extern "C" {

struct regulator *regulator_get(struct device *dev, const char *id)
{
	return get(dev, id, false);
}

struct regulator *regulator_get_optional(struct device *dev, const char *id)
{
	return get(dev, id, true);
}

struct regulator *devm_regulator_get(struct device *dev, const char *id)
{
	return devm_get(dev, id, false);
}

struct regulator *devm_regulator_get_optional(struct device *dev, const char *id)
{
	return devm_get(dev, id, true);
}

// A handle put while still enabled is a WARN, as in _regulator_put().
void regulator_put(struct regulator *r)
{
	if (IS_ERR_OR_NULL(r))
		return;
	// The handle is erased even while enabled, and its enables stay counted in the supply's
	// use_count.
	WARN_ON(r->enable_count);
	auto &h = rg().handles;
	for (auto it = h.begin(); it != h.end(); ++it) {
		if (it->get() == r) {
			h.erase(it);
			return;
		}
	}
}

int regulator_enable(struct regulator *r)
{
	might_sleep();
	hostsim_supply *s = r->supply;
	// Enabling a supply already on succeeds even with a failure injected, and the failed call
	// changes no counts.
	if (s->fail_enable && !s->on())
		return s->fail_enable;
	bool was = s->on();
	s->use_count++;
	r->enable_count++;
	set_state(s, was);
	return 0;
}

int regulator_disable(struct regulator *r)
{
	might_sleep();
	hostsim_supply *s = r->supply;
	// An unbalanced disable changes nothing and returns -EIO.
	if (WARN(r->enable_count == 0, "unbalanced disables for %s\n", s->name.c_str()))
		return -EIO;
	bool was = s->on();
	s->use_count--;
	r->enable_count--;
	// As _regulator_disable(): the last consumer's disable switches a
	// boot-on supply off too; only an always-on one stays.
	if (!s->use_count)
		s->boot_released = true;
	set_state(s, was);
	return 0;
}

int regulator_is_enabled(struct regulator *r)
{
	return r->supply->on();
}

int regulator_set_voltage(struct regulator *r, int min_uV, int max_uV)
{
	hostsim_supply *s = r->supply;
	// The dummy accepts any voltage request, while regulator_get_voltage() reports -EINVAL for it.
	if (s == &rg().dummy)
		return 0;
	// The request must overlap the supply's range; e.g. with 1800000 to 3300000, a request of
	// 1000000 to 2000000 sets 1800000, and 3400000 to 3500000 gives -EINVAL.
	if (min_uV > max_uV || max_uV < s->opt.min_microvolts || min_uV > s->opt.max_microvolts)
		return -EINVAL;
	s->uV = min_uV < s->opt.min_microvolts ? s->opt.min_microvolts : min_uV;
	return 0;
}

int regulator_get_voltage(struct regulator *r)
{
	return r->supply == &rg().dummy ? -EINVAL : r->supply->uV;
}

int devm_regulator_get_enable(struct device *dev, const char *id)
{
	struct regulator *r = devm_regulator_get(dev, id);
	if (IS_ERR(r))
		return (int)PTR_ERR(r);
	int ret = regulator_enable(r);
	// On an enable failure the handle is still put later by the action devm_regulator_get() added.
	if (ret)
		return ret;
	return devm_add_action_or_reset(dev, devm_disable, r);
}

int regulator_bulk_get(struct device *dev, int num, struct regulator_bulk_data *c)
{
	for (int i = 0; i < num; i++) {
		c[i].consumer = regulator_get(dev, c[i].supply);
		if (IS_ERR(c[i].consumer)) {
			int ret = (int)PTR_ERR(c[i].consumer);
			c[i].consumer = nullptr;
			dev_err_probe(dev, ret, "Failed to get supply '%s'\n", c[i].supply);
			// Puts the handles already taken, newest first, and clears them so the array holds no
			// stale pointers.
			while (--i >= 0) {
				regulator_put(c[i].consumer);
				c[i].consumer = nullptr;
			}
			return ret;
		}
	}
	return 0;
}

int devm_regulator_bulk_get(struct device *dev, int num, struct regulator_bulk_data *c)
{
	int ret = regulator_bulk_get(dev, num, c);
	if (ret)
		return ret;
	using Bulk = std::pair<int, struct regulator_bulk_data *>;
	// Should adding the action fail, devm_bulk_free() runs at once and puts all the handles.
	return devm_add_action_or_reset(dev, devm_bulk_free, new Bulk(num, c));
}

void regulator_bulk_free(int num, struct regulator_bulk_data *c)
{
	for (int i = 0; i < num; i++) {
		regulator_put(c[i].consumer);
		c[i].consumer = nullptr;
	}
}

// Enables all; on a failure the ones that came up go down again.
int regulator_bulk_enable(int num, struct regulator_bulk_data *c)
{
	int ret = 0;
	for (int i = 0; i < num; i++) {
		// Every consumer is tried even after a failure; the first error is what the call returns.
		c[i].ret = regulator_enable(c[i].consumer);
		if (c[i].ret && !ret)
			ret = c[i].ret;
	}
	if (!ret)
		return 0;
	// Rolls back only the consumers that came up; each failed one is logged with its error.
	for (int i = 0; i < num; i++) {
		if (c[i].ret < 0)
			pr_err("Failed to enable %s: %pe\n", c[i].supply, ERR_PTR(c[i].ret));
		else
			regulator_disable(c[i].consumer);
	}
	return ret;
}

int regulator_bulk_disable(int num, struct regulator_bulk_data *c)
{
	// Disables in reverse order of enabling and always returns 0.
	for (int i = num - 1; i >= 0; i--)
		regulator_disable(c[i].consumer);
	return 0;
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"regulator", Phase::BOARD, reset_regulators,
	[](std::vector<std::string> &problems) {
		// At the end of a run, any handle still held counts as a problem.
		if (size_t n = regulator_handles())
			problems.push_back(format("%zu regulator handles not put", n));
	}});

}  // namespace hostsim::detail
