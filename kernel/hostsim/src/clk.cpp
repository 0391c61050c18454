// SPDX-License-Identifier: GPL-2.0-only
// Clocks: the board's fixed-rate clocks, found through "clocks" (and
// "clock-names"); a consumer handle per get, prepare and enable counts per
// handle and per clock, the clock running while any handle enables it.
#include <memory>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/clk.h"
#include "linux/device.h"
#include "linux/kernel.h"
#include "linux/of.h"
}

struct hostsim_clock {
	std::string name;
	struct device_node *np = nullptr;
	unsigned long rate = 0;
	int prepare_count = 0;
	int enable_count = 0;
	int fail_enable = 0;
	std::vector<std::pair<uint64_t, bool>> history;
};

struct clk {
	hostsim_clock *hw;
	struct device *dev;
	int prepare_count = 0;
	int enable_count = 0;
};

using namespace hostsim::detail;

namespace {

struct Clocks {
	std::vector<std::unique_ptr<hostsim_clock>> clocks;
	std::vector<std::unique_ptr<struct clk>> handles;
};

Clocks &ck()
{
	static Clocks c;
	return c;
}

hostsim_clock *by_node(const struct device_node *np)
{
	for (auto &c : ck().clocks)
		if (c->np == np)
			return c.get();
	return nullptr;
}

// of_clk_get_hw(): the entry named `id` in "clock-names", or the first one.
struct clk *get(struct device *dev, const char *id)
{
	int index = 0;
	if (id) {
		index = dev->of_node ? of_property_match_string(dev->of_node, "clock-names", id)
				     : -EINVAL;
		if (index < 0)
			return (struct clk *)ERR_PTR(-ENOENT);
	}
	struct device_node *np = dev->of_node ? of_parse_phandle(dev->of_node, "clocks", index)
					      : nullptr;
	if (!np)
		return (struct clk *)ERR_PTR(-ENOENT);
	hostsim_clock *hw = by_node(np);
	of_node_put(np);
	if (!hw)
		return (struct clk *)ERR_PTR(-EPROBE_DEFER);
	if (alloc_should_fail())
		return (struct clk *)ERR_PTR(-ENOMEM);
	auto c = std::make_unique<struct clk>();
	c->hw = hw;
	c->dev = dev;
	ck().handles.push_back(std::move(c));
	return ck().handles.back().get();
}

// clk_put() of a handle that still holds enables or prepares leaves them
// counted on the clock, as the clock framework does; the leftover check
// reports the handle instead.
void put(struct clk *c)
{
	auto &h = ck().handles;
	for (auto it = h.begin(); it != h.end(); ++it) {
		if (it->get() == c) {
			if (c->enable_count || c->prepare_count)
				WARN(1, "hostsim: clock %s put while its consumer still enables it",
				     c->hw->name.c_str());
			h.erase(it);
			return;
		}
	}
}

void devm_put(void *c)
{
	put(static_cast<struct clk *>(c));
}

struct clk *devm_get(struct device *dev, const char *id, bool optional)
{
	struct clk *c = get(dev, id);
	if (IS_ERR(c)) {
		if (optional && PTR_ERR(c) == -ENOENT)
			return nullptr;
		return c;
	}
	int ret = devm_add_action_or_reset(dev, devm_put, c);
	return ret ? (struct clk *)ERR_PTR(ret) : c;
}

}  // namespace

namespace hostsim::detail {

static void reset_clocks()
{
	ck() = Clocks();
}

static size_t clock_handles()
{
	return ck().handles.size();
}

}  // namespace hostsim::detail

namespace hostsim {

Clock clock(const std::string &name, unsigned long rate)
{
	// No compatible: no device is created for it, its provider is here.
	Node node = dt_root().child(name).prop_u32("#clock-cells", {0}).prop_u32("clock-frequency", {(uint32_t)rate});
	auto c = std::make_unique<hostsim_clock>();
	c->name = name;
	c->np = node.np();
	c->rate = rate;
	node_set_initialized(node.np(), true);
	ck().clocks.push_back(std::move(c));
	return Clock(node, ck().clocks.back().get());
}

unsigned long Clock::rate() const
{
	return c_->rate;
}

bool Clock::enabled() const
{
	return c_->enable_count > 0;
}

int Clock::enable_count() const
{
	return c_->enable_count;
}

int Clock::prepare_count() const
{
	return c_->prepare_count;
}

void Clock::fail_enable(int err) const
{
	c_->fail_enable = err;
}

std::vector<std::pair<uint64_t, bool>> Clock::history() const
{
	return c_->history;
}

}  // namespace hostsim

extern "C" {

struct clk *devm_clk_get(struct device *dev, const char *id)
{
	return devm_get(dev, id, false);
}

struct clk *devm_clk_get_optional(struct device *dev, const char *id)
{
	return devm_get(dev, id, true);
}

// A NULL clock is the optional clock that is not there: every call on it
// does nothing and succeeds.
int clk_prepare(struct clk *c)
{
	if (!c)
		return 0;
	might_sleep();
	c->prepare_count++;
	c->hw->prepare_count++;
	return 0;
}

void clk_unprepare(struct clk *c)
{
	if (IS_ERR_OR_NULL(c))
		return;
	might_sleep();
	if (WARN(c->prepare_count == 0, "%s already unprepared\n", c->hw->name.c_str()))
		return;
	c->prepare_count--;
	c->hw->prepare_count--;
}

int clk_enable(struct clk *c)
{
	if (!c)
		return 0;
	if (WARN(c->hw->prepare_count == 0, "Enabling unprepared %s\n", c->hw->name.c_str()))
		return -ESHUTDOWN;
	if (c->hw->enable_count == 0 && c->hw->fail_enable)
		return c->hw->fail_enable;
	c->enable_count++;
	if (c->hw->enable_count++ == 0)
		c->hw->history.emplace_back(now_ns(), true);
	return 0;
}

void clk_disable(struct clk *c)
{
	if (IS_ERR_OR_NULL(c))
		return;
	if (WARN(c->enable_count == 0, "%s already disabled\n", c->hw->name.c_str()))
		return;
	c->enable_count--;
	if (--c->hw->enable_count == 0)
		c->hw->history.emplace_back(now_ns(), false);
}

unsigned long clk_get_rate(struct clk *c)
{
	return c ? c->hw->rate : 0;
}

int clk_set_rate(struct clk *c, unsigned long rate)
{
	if (!c)
		return 0;
	c->hw->rate = rate;
	return 0;
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"clk", Phase::BOARD, reset_clocks,
	[](std::vector<std::string> &problems) {
		if (size_t n = clock_handles())
			problems.push_back(format("%zu clock handles not put", n));
	}});

}  // namespace hostsim::detail
