// SPDX-License-Identifier: GPL-2.0-only
// GPIO chips of the board: lines with levels, gpio_device references and
// label lookups, and each line's interrupt.
#include <memory>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/gpio/consumer.h"
#include "linux/gpio/driver.h"
#include "linux/irq.h"
#include "linux/kernel.h"
}

struct gpio_desc {
	struct gpio_device *gdev;
	unsigned int hw;
	int input = 1;		// level put on the line from outside
	int read_error = 0;
	int irq = -1;
};

struct gpio_device {
	std::string label;
	hostsim::GpioChipOptions opt;
	std::vector<gpio_desc> descs;
	struct device_node *np;
	int refs = 1;		// the chip's own
};

using namespace hostsim::detail;

namespace {

std::vector<std::unique_ptr<gpio_device>> &chips()
{
	static std::vector<std::unique_ptr<gpio_device>> c;
	return c;
}

// VALIDATE_DESC(): NULL is an optional GPIO and reads 0.
int validate(const struct gpio_desc *desc)
{
	if (!desc)
		return 0;
	if (IS_ERR(desc))
		return (int)PTR_ERR(desc);
	return 1;
}

int raw_value(const struct gpio_desc *desc)
{
	return desc->read_error ? desc->read_error : desc->input;
}

}  // namespace

namespace hostsim::detail {

void reset_gpio()
{
	chips().clear();
}

size_t gpio_leaked_refs()
{
	size_t n = 0;
	for (auto &c : chips())
		n += c->refs - 1;
	return n;
}

struct gpio_device *gpio_by_node(const struct device_node *np)
{
	for (auto &c : chips())
		if (c->np == np)
			return c.get();
	return nullptr;
}

int gpio_line_irq(struct gpio_device *gdev, unsigned int line, unsigned int type)
{
	if (!gdev->opt.irq || line >= gdev->descs.size())
		return -ENXIO;
	gpio_desc &d = gdev->descs[line];
	if (d.irq < 0) {
		d.irq = irq_create(gdev->label + ":" + std::to_string(line), type);
		irq_set_input(d.irq, d.input);
	} else {
		irq_set_type(d.irq, type);
	}
	return d.irq;
}

}  // namespace hostsim::detail

namespace hostsim {

GpioChip gpiochip(const std::string &label, unsigned int ngpio, GpioChipOptions opt)
{
	Node node = dt_root().child(label).prop("gpio-controller").prop_u32("#gpio-cells", {2});
	if (opt.irq)
		node.prop("interrupt-controller").prop_u32("#interrupt-cells", {2});
	auto gdev = std::make_unique<gpio_device>();
	gdev->label = label;
	gdev->opt = opt;
	gdev->np = node.np();
	for (unsigned int i = 0; i < ngpio; i++)
		gdev->descs.push_back(gpio_desc{gdev.get(), i});
	struct gpio_device *raw = gdev.get();
	chips().push_back(std::move(gdev));
	if (opt.pinctrl)
		detail::pinctrl_register_controller(label, ngpio);
	// A provider that appears lets deferred probes try again.
	detail::device_trigger_deferred();
	return GpioChip(node, raw);
}

void GpioChip::set_input(unsigned int line, int level)
{
	gpio_desc &d = gdev_->descs.at(line);
	d.input = level;
	if (d.irq >= 0)
		irq_set_input(d.irq, level);
}

int GpioChip::level(unsigned int line) const
{
	return gdev_->descs.at(line).input;
}

void GpioChip::fail_reads(unsigned int line, int err)
{
	gdev_->descs.at(line).read_error = err;
}

int GpioChip::extra_refs() const
{
	return gdev_->refs - 1;
}

int GpioChip::irq(unsigned int line) const
{
	return gpio_line_irq(gdev_, line, IRQ_TYPE_NONE);
}

int GpioChip::irq_of(unsigned int line) const
{
	return gdev_->descs.at(line).irq;
}

}  // namespace hostsim

extern "C" {

struct gpio_device *gpio_device_find_by_label(const char *label)
{
	for (auto &c : chips())
		if (c->label == label)
			return gpio_device_get(c.get());
	return nullptr;
}

struct gpio_device *gpio_device_get(struct gpio_device *gdev)
{
	gdev->refs++;
	return gdev;
}

void gpio_device_put(struct gpio_device *gdev)
{
	WARN_ON(--gdev->refs < 1);
}

struct gpio_desc *gpio_device_get_desc(struct gpio_device *gdev, unsigned int hwnum)
{
	if (hwnum >= gdev->descs.size())
		return (struct gpio_desc *)ERR_PTR(-EINVAL);
	return &gdev->descs[hwnum];
}

int gpiod_get_raw_value(const struct gpio_desc *desc)
{
	int ret = validate(desc);
	if (ret <= 0)
		return ret;
	// Should be using gpiod_get_raw_value_cansleep()
	WARN_ON(desc->gdev->opt.can_sleep);
	return raw_value(desc);
}

int gpiod_get_raw_value_cansleep(const struct gpio_desc *desc)
{
	might_sleep();
	int ret = validate(desc);
	if (ret <= 0)
		return ret;
	return raw_value(desc);
}

// Consumers here use no DT flags: logical equals raw.
int gpiod_get_value(const struct gpio_desc *desc)
{
	return gpiod_get_raw_value(desc);
}

int gpiod_get_value_cansleep(const struct gpio_desc *desc)
{
	return gpiod_get_raw_value_cansleep(desc);
}

int gpiod_cansleep(const struct gpio_desc *desc)
{
	return desc && !IS_ERR(desc) && desc->gdev->opt.can_sleep;
}

int gpiod_to_irq(const struct gpio_desc *desc)
{
	if (validate(desc) <= 0)
		return -EINVAL;
	return gpio_line_irq(desc->gdev, desc->hw, IRQ_TYPE_NONE);
}

}  // extern "C"
