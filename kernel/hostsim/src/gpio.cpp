// SPDX-License-Identifier: GPL-2.0-only
// GPIO chips of the board: lines with levels, gpio_device references and
// label lookups, and each line's interrupt.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/gpio/consumer.h"
#include "linux/gpio/driver.h"
#include "linux/irq.h"
#include "linux/kernel.h"
#include "linux/of.h"
}

// One line of a chip, held in its gpio_device's descs vector. gdev and hw lead back to the chip
// and give the line's index, which gpiod_to_irq() passes to gpio_line_irq().
struct gpio_desc {
	struct gpio_device *gdev;
	unsigned int hw;
	int input = 1;		// level put on the line from outside
	std::function<int()> input_fn;	// or the outside device's answer at each read
	// When nonzero, raw_value() returns this instead of any level, so after fail_reads() every
	// driver read of the line fails with that errno.
	int read_error = 0;
	// Stays -1 until gpio_line_irq() first creates the line's interrupt; from then on, level
	// changes are fed to it.
	int irq = -1;
	// Set by find_and_request() and cleared by gpiod_put(). A second request of a set line gets
	// -EBUSY, and gpio_leaked_refs() counts each line still set.
	bool requested = false;
	std::string consumer;
	bool active_low = false;	// from the consumer's DT flags
	bool is_out = false;
	int out = 0;			// physical level driven
	// Only drive() appends, and only on a change of level or direction.
	std::vector<std::pair<uint64_t, int>> history;	// (time, level) driven
};

struct gpio_device {
	std::string label;
	hostsim::GpioChipOptions opt;
	std::vector<gpio_desc> descs;
	struct device_node *np;
	// Starts at 1 for the chip itself, so extra_refs() and gpio_leaked_refs() subtract one;
	// gpio_device_get() and gpio_device_put() move it.
	int refs = 1;		// the chip's own
};

using namespace hostsim::detail;

namespace {

// Each chip sits behind a unique_ptr, so gpio_device addresses held by GpioChip and by drivers
// survive growth of the vector.
std::vector<std::unique_ptr<gpio_device>> &chips()
{
	static std::vector<std::unique_ptr<gpio_device>> c;
	return c;
}

// VALIDATE_DESC(): NULL is an optional GPIO and reads 0.
int validate(const struct gpio_desc *desc)
{
	// Returns 1 for a usable descriptor, 0 for NULL and the errno for an error pointer; callers
	// return any result <= 0 unchanged.
	if (!desc)
		return 0;
	if (IS_ERR(desc))
		return (int)PTR_ERR(desc);
	return 1;
}

// Precedence: an injected read error first, then the level the line drives as an output, then the
// callback or the stored outside level.
int raw_value(const struct gpio_desc *desc)
{
	if (desc->read_error)
		return desc->read_error;
	if (desc->is_out)
		return desc->out;
	return desc->input_fn ? !!desc->input_fn() : desc->input;
}

void drive(struct gpio_desc *desc, int level)
{
	level = !!level;
	// A change from input to output counts as a change even at the same level: an input line
	// driven to 0 still records (now, 0).
	bool changed = !desc->is_out || desc->out != level;
	desc->is_out = true;
	desc->out = level;
	if (changed)
		desc->history.emplace_back(now_ns(), level);
	// The interrupt follows the driven level, so a driver can trigger its own line's interrupt.
	if (desc->irq >= 0)
		irq_set_input(desc->irq, level);
}

// "<con_id>-gpios" (or "gpios") = <&chip line flags>, as of_find_gpio().
struct gpio_desc *find_and_request(struct device *dev, const char *con_id,
				   enum gpiod_flags flags)
{
	// A con_id of "reset" reads "reset-gpios"; a NULL con_id reads "gpios".
	std::string prop = con_id ? std::string(con_id) + "-gpios" : "gpios";
	struct device_node *np = dev->of_node;
	u32 cells[3];
	// A missing property, or one with fewer than three cells (phandle, line, flags), gives
	// -ENOENT, which the _optional getters turn into NULL.
	if (!np || of_property_read_u32_array(np, prop.c_str(), cells, 3))
		return (struct gpio_desc *)ERR_PTR(-ENOENT);
	struct device_node *ctrl = of_parse_phandle(np, prop.c_str(), 0);
	struct gpio_device *gdev = gpio_by_node(ctrl);
	of_node_put(ctrl);
	// The phandle names no chip yet: the probe is deferred, and gpiochip() retries deferred probes
	// once the chip exists.
	if (!gdev)
		return (struct gpio_desc *)ERR_PTR(-EPROBE_DEFER);
	if (cells[1] >= gdev->descs.size())
		return (struct gpio_desc *)ERR_PTR(-EINVAL);
	struct gpio_desc *desc = &gdev->descs[cells[1]];
	if (desc->requested)
		return (struct gpio_desc *)ERR_PTR(-EBUSY);
	desc->requested = true;
	desc->consumer = con_id ? con_id : "?";
	// Bit 0 of the flags cell; it inverts every logical value read or written through this
	// descriptor until gpiod_put().
	desc->active_low = cells[2] & 1;	// GPIO_ACTIVE_LOW
	// Direction changes only when the flags include DIR_SET. The requested value is logical, so
	// GPIOD_OUT_HIGH on an active-low line drives 0.
	if (flags & GPIOD_FLAGS_BIT_DIR_SET) {
		if (flags & GPIOD_FLAGS_BIT_DIR_OUT)
			drive(desc, !!(flags & GPIOD_FLAGS_BIT_DIR_VAL) ^ desc->active_low);
		else
			desc->is_out = false;
	}
	return desc;
}

// devm action registered by devm_gpiod_get(); it puts the line when the device's managed resources
// are released.
void devm_gpiod_release(void *desc)
{
	gpiod_put(static_cast<struct gpio_desc *>(desc));
}

}  // namespace

namespace hostsim::detail {

static void reset_gpio()
{
	// Frees every chip, which leaves each earlier gpio_device and gpio_desc pointer dangling.
	chips().clear();
}

static size_t gpio_leaked_refs()
{
	size_t n = 0;
	for (auto &c : chips()) {
		// Example: one unbalanced gpio_device_find_by_label() plus two lines still requested gives
		// 1 + 2 = 3.
		n += c->refs - 1;
		for (auto &d : c->descs)
			n += d.requested;
	}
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
	// -ENXIO when the chip was made without the irq option or the line is out of range.
	if (!gdev->opt.irq || line >= gdev->descs.size())
		return -ENXIO;
	gpio_desc &d = gdev->descs[line];
	// The first call creates the interrupt, named "label:line" and seeded with the outside input
	// level; later calls only change its trigger type.
	if (d.irq < 0) {
		d.irq = irq_create(gdev->label + ":" + std::to_string(line), type,
				   gdev->opt.enable_wakeup_on_suspend);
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
	// Two cells (line, flags) follow the phandle, which is the three-cell layout
	// find_and_request() reads.
	Node node = dt_root().child(label).prop("gpio-controller").prop_u32("#gpio-cells", {2});
	if (opt.irq)
		node.prop("interrupt-controller").prop_u32("#interrupt-cells", {2});
	auto gdev = std::make_unique<gpio_device>();
	gdev->label = label;
	gdev->opt = opt;
	gdev->np = node.np();
	// descs is filled completely here, before any pointer into it is handed out, so it never
	// reallocates under those pointers.
	for (unsigned int i = 0; i < ngpio; i++)
		gdev->descs.push_back(gpio_desc{gdev.get(), i});
	struct gpio_device *raw = gdev.get();
	chips().push_back(std::move(gdev));
	if (opt.pinctrl)
		detail::pinctrl_register_controller(label, ngpio);
	// Served without a device: fw_devlink has nothing to wait for.
	detail::node_set_initialized(node.np(), true);
	// A provider that appears lets deferred probes try again.
	detail::device_trigger_deferred();
	return GpioChip(node, raw);
}

void GpioChip::set_input(unsigned int line, int level)
{
	gpio_desc &d = gdev_->descs.at(line);
	d.input = level;
	// While the line is an output, its interrupt follows the driven level, so an outside level
	// only reaches the interrupt for inputs.
	if (d.irq >= 0 && !d.is_out)
		irq_set_input(d.irq, level);
}

void GpioChip::set_output(unsigned int line, int level)
{
	gpio_desc &d = gdev_->descs.at(line);
	// Test-side driving: unlike drive(), this leaves history untouched.
	d.is_out = true;
	d.out = !!level;
	if (d.irq >= 0)
		irq_set_input(d.irq, d.out);
}

void GpioChip::set_input_fn(unsigned int line, std::function<int()> fn)
{
	gdev_->descs.at(line).input_fn = std::move(fn);
}

int GpioChip::level(unsigned int line) const
{
	// Same precedence as raw_value() but without read_error, so a test sees the true level even
	// while driver reads are made to fail.
	const gpio_desc &d = gdev_->descs.at(line);
	if (d.is_out)
		return d.out;
	return d.input_fn ? !!d.input_fn() : d.input;
}

void GpioChip::fail_reads(unsigned int line, int err)
{
	gdev_->descs.at(line).read_error = err;
}

int GpioChip::extra_refs() const
{
	return gdev_->refs - 1;
}

bool GpioChip::requested(unsigned int line) const
{
	return gdev_->descs.at(line).requested;
}

std::optional<int> GpioChip::driven(unsigned int line) const
{
	const gpio_desc &d = gdev_->descs.at(line);
	if (!d.is_out)
		return std::nullopt;
	return d.out;
}

std::vector<std::pair<uint64_t, int>> GpioChip::history(unsigned int line) const
{
	return gdev_->descs.at(line).history;
}

// Creates the interrupt on demand, whereas irq_of() only reports it and gives -1 when none exists
// yet.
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

// Takes a reference on a match; the caller must drop it with gpio_device_put(), or the leftover
// check reports it.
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
	// Warns when a put would take the count below the chip's own reference.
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

int gpiod_get_value(const struct gpio_desc *desc)
{
	int v = gpiod_get_raw_value(desc);
	// Logical value = raw XOR active_low. Errors and a NULL descriptor pass through unchanged.
	return v < 0 || !desc ? v : v ^ desc->active_low;
}

int gpiod_get_value_cansleep(const struct gpio_desc *desc)
{
	int v = gpiod_get_raw_value_cansleep(desc);
	return v < 0 || !desc ? v : v ^ desc->active_low;
}

struct gpio_desc *gpiod_get(struct device *dev, const char *con_id, enum gpiod_flags flags)
{
	return find_and_request(dev, con_id, flags);
}

struct gpio_desc *gpiod_get_optional(struct device *dev, const char *con_id,
				     enum gpiod_flags flags)
{
	struct gpio_desc *desc = gpiod_get(dev, con_id, flags);
	// Only an absent property becomes NULL; -EPROBE_DEFER, -EBUSY and -EINVAL still reach the
	// caller.
	if (IS_ERR(desc) && PTR_ERR(desc) == -ENOENT)
		return nullptr;
	return desc;
}

struct gpio_desc *devm_gpiod_get(struct device *dev, const char *con_id, enum gpiod_flags flags)
{
	struct gpio_desc *desc = gpiod_get(dev, con_id, flags);
	if (IS_ERR(desc))
		return desc;
	// On failure, devm_add_action_or_reset() runs the action itself, so the line is already put
	// when the error is returned.
	int ret = devm_add_action_or_reset(dev, devm_gpiod_release, desc);
	return ret ? (struct gpio_desc *)ERR_PTR(ret) : desc;
}

struct gpio_desc *devm_gpiod_get_optional(struct device *dev, const char *con_id,
					  enum gpiod_flags flags)
{
	struct gpio_desc *desc = devm_gpiod_get(dev, con_id, flags);
	if (IS_ERR(desc) && PTR_ERR(desc) == -ENOENT)
		return nullptr;
	return desc;
}

// The line keeps its direction and level after release.
void gpiod_put(struct gpio_desc *desc)
{
	if (!desc || IS_ERR(desc))
		return;
	// Putting a line that is not requested warns, but still clears the request state.
	WARN_ON(!desc->requested);
	desc->requested = false;
	desc->consumer.clear();
	desc->active_low = false;
}

int gpiod_direction_input(struct gpio_desc *desc)
{
	int ret = validate(desc);
	if (ret <= 0)
		return ret;
	desc->is_out = false;
	// Back as an input, the interrupt again follows the outside level.
	if (desc->irq >= 0)
		irq_set_input(desc->irq, desc->input);
	return 0;
}

int gpiod_direction_output_raw(struct gpio_desc *desc, int value)
{
	int ret = validate(desc);
	if (ret <= 0)
		return ret;
	drive(desc, value);
	return 0;
}

int gpiod_direction_output(struct gpio_desc *desc, int value)
{
	int ret = validate(desc);
	if (ret <= 0)
		return ret;
	drive(desc, !!value ^ desc->active_low);
	return 0;
}

int gpiod_set_raw_value(struct gpio_desc *desc, int value)
{
	int ret = validate(desc);
	if (ret <= 0)
		return ret;
	// Should be using gpiod_set_raw_value_cansleep()
	WARN_ON(desc->gdev->opt.can_sleep);
	// gpiolib refuses to set an input
	if (!desc->is_out)
		return -EPERM;
	drive(desc, value);
	return 0;
}

int gpiod_set_raw_value_cansleep(struct gpio_desc *desc, int value)
{
	might_sleep();
	int ret = validate(desc);
	if (ret <= 0)
		return ret;
	if (!desc->is_out)
		return -EPERM;
	drive(desc, value);
	return 0;
}

int gpiod_set_value(struct gpio_desc *desc, int value)
{
	// Inverted only for a real descriptor; NULL and error pointers go through so that validate()
	// decides the result.
	return gpiod_set_raw_value(desc, desc && !IS_ERR(desc) ? !!value ^ desc->active_low : value);
}

int gpiod_set_value_cansleep(struct gpio_desc *desc, int value)
{
	return gpiod_set_raw_value_cansleep(desc,
					    desc && !IS_ERR(desc) ? !!value ^ desc->active_low : value);
}

int gpiod_is_active_low(const struct gpio_desc *desc)
{
	return desc && !IS_ERR(desc) && desc->active_low;
}

int gpiod_cansleep(const struct gpio_desc *desc)
{
	return desc && !IS_ERR(desc) && desc->gdev->opt.can_sleep;
}

int gpiod_to_irq(const struct gpio_desc *desc)
{
	// Unlike the other calls, a NULL descriptor gives -EINVAL here, not 0.
	if (validate(desc) <= 0)
		return -EINVAL;
	return gpio_line_irq(desc->gdev, desc->hw, IRQ_TYPE_NONE);
}

}  // extern "C"

namespace hostsim::detail {

// Resets chips with the other BOARD-phase subsystems; the check fails a test that leaves
// references or requested lines behind.
const Registration registration({"gpio", Phase::BOARD, reset_gpio,
	[](std::vector<std::string> &problems) {
		if (size_t n = gpio_leaked_refs())
			problems.push_back(format("%zu gpio_device references or GPIO lines not put", n));
	}});

}  // namespace hostsim::detail
