// SPDX-License-Identifier: GPL-2.0-only
// The SPI core: controllers on the board, devices from their DT children
// (of_register_spi_device()), the spi bus with the match and probe of
// drivers/spi/spi.c, spi_setup() with its rules, and messages run as
// spi_transfer_one_message() runs them: chip select active at the start,
// bufferless transfers that only wait their delay, cs_change on the last
// transfer keeping the select after the message, a failed message always
// ending it. The bus lock is the controller's bus_lock_mutex, so another
// device's message waits for spi_bus_unlock().
//
// Idealised: a data transfer takes no time on the clock; the controller
// has no message queue of its own (messages run in the caller's context).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/bitops.h"
#include "linux/delay.h"
#include "linux/kernel.h"
#include "linux/module.h"
#include "linux/of.h"
#include "linux/slab.h"
#include "linux/spi/spi.h"
}

using namespace hostsim::detail;

namespace {

// Wraps one spi_controller, and ctlr.hs points back so ctl() can recover it. targets and selected
// are indexed by chip select and sized to num_cs when the bus is created.
struct Controller {
	struct spi_controller ctlr = {};
	hostsim::Node node;
	std::vector<hostsim::SpiTarget *> targets;
	std::vector<bool> selected;
	std::vector<hostsim::SpiEvent> transcript;
	// Incremented once for every other line already active when a chip select is asserted.
	unsigned int double_selects = 0;
	unsigned int fail_nth = 0;	// the n-th message from now is refused
	int fail_err = 0;
};

struct Spi {
	// A controller's index here equals its bus_num, which bus_at relies on.
	std::vector<std::unique_ptr<Controller>> ctlrs;
	// Devices that passed spi_setup. A device whose device_add failed is popped again.
	std::vector<struct spi_device *> devices;
	// A one-shot error for the next __spi_register_driver.
	int fail_register = 0;
};

Spi &spi()
{
	static Spi s;
	return s;
}

// Valid only for controllers created by spi_bus, which sets ctlr.hs.
Controller *ctl(struct spi_controller *c)
{
	return static_cast<Controller *>(c->hs);
}

void record(Controller *c, hostsim::SpiEvent::Kind kind, unsigned int cs)
{
	hostsim::SpiEvent e;
	e.kind = kind;
	e.t_ns = now_ns();
	e.cs = cs;
	c->transcript.push_back(e);
}

// spi_set_cs(): the line changes only when it is not in that state yet.
void set_cs(struct spi_device *sdev, bool active)
{
	Controller *c = ctl(sdev->controller);
	unsigned int cs = sdev->chip_select;
	if (c->selected[cs] == active)
		return;
	// For example, with cs0 and cs2 active, selecting cs1 adds 2. The transcript event is recorded
	// before the attached target is told.
	if (active) {
		for (size_t i = 0; i < c->selected.size(); i++)
			if (i != cs && c->selected[i])
				c->double_selects++;
	}
	c->selected[cs] = active;
	record(c, active ? hostsim::SpiEvent::SELECT : hostsim::SpiEvent::DESELECT, cs);
	if (hostsim::SpiTarget *t = c->targets[cs])
		t->select(active);
}

// spi_delay_exec(): a microsecond spins, longer delays sleep (fsleep()).
void delay_exec(Controller *c, unsigned int cs, const struct spi_delay *d)
{
	// A zero value means no delay. Any unit other than nanoseconds is multiplied by 1000. Rounding
	// up turns 1500 ns into 2 us; up to 10 us spins, and 11 us sleeps with usleep_range(11, 13).
	if (!d->value)
		return;
	uint64_t ns = d->unit == SPI_DELAY_UNIT_NSECS ? d->value : (uint64_t)d->value * 1000;
	hostsim::SpiEvent e;
	e.kind = hostsim::SpiEvent::DELAY;
	e.t_ns = now_ns();
	e.cs = cs;
	e.delay_ns = ns;
	c->transcript.push_back(e);
	unsigned long us = (unsigned long)((ns + 999) / 1000);
	if (us <= 10)
		hostsim_udelay(us);
	else
		usleep_range(us, us + us / 4);
}

// The list is copied into a vector so that the message loop can look ahead at the next transfer by
// index.
std::vector<struct spi_transfer *> transfers(struct spi_message *m)
{
	std::vector<struct spi_transfer *> v;
	for (struct list_head *p = m->transfers.next; p != &m->transfers; p = p->next)
		v.push_back(list_entry(p, struct spi_transfer, transfer_list));
	return v;
}

int validate_bpw(struct spi_controller *c, u8 bits)
{
	// A zero mask accepts any width. Widths above 32 are refused before the 32-bit mask is tested.
	if (c->bits_per_word_mask) {
		if (bits > 32)
			return -EINVAL;
		if (!(c->bits_per_word_mask & SPI_BPW_MASK(bits)))
			return -EINVAL;
	}
	return 0;
}

// __spi_validate(): defaults from the device, the controller's limits.
int validate(struct spi_device *sdev, struct spi_message *m)
{
	// Defaults are written into the caller's transfers in place. Speed is taken from the device,
	// capped at the controller maximum, and then checked against the minimum. frame_length becomes
	// the sum of the lengths.
	struct spi_controller *c = sdev->controller;
	if (list_empty(&m->transfers))
		return -EINVAL;
	m->spi = sdev;
	m->frame_length = 0;
	for (struct spi_transfer *x : transfers(m)) {
		m->frame_length += x->len;
		if (!x->bits_per_word)
			x->bits_per_word = sdev->bits_per_word;
		if (!x->speed_hz)
			x->speed_hz = sdev->max_speed_hz;
		if (c->max_speed_hz && x->speed_hz > c->max_speed_hz)
			x->speed_hz = c->max_speed_hz;
		if (validate_bpw(c, x->bits_per_word))
			return -EINVAL;
		// The word size in bytes is 1 up to 8 bits, 2 up to 16, and 4 above that. For example,
		// 12-bit words with len 3 give -EINVAL.
		unsigned int w = x->bits_per_word <= 8 ? 1 : x->bits_per_word <= 16 ? 2 : 4;
		if (x->len % w)
			return -EINVAL;
		if (x->speed_hz && c->min_speed_hz && x->speed_hz < c->min_speed_hz)
			return -EINVAL;
	}
	m->status = -EINPROGRESS;
	return 0;
}

int transfer_one_message(struct spi_device *sdev, struct spi_message *m)
{
	Controller *c = ctl(sdev->controller);
	unsigned int cs = sdev->chip_select;
	std::vector<struct spi_transfer *> xs = transfers(m);
	bool keep_cs = false;
	int ret = 0;

	// The first transfer's cs_off decides whether the line starts asserted.
	set_cs(sdev, !xs.front()->cs_off);
	for (size_t i = 0; i < xs.size(); i++) {
		struct spi_transfer *x = xs[i];
		bool last = i + 1 == xs.size();
		// Each data transfer is logged with its tx bytes, or zeros when it only reads. rx is
		// filled with 0xff first, so a target that writes nothing leaves 0xff. A positive target
		// result counts as success. A negative one stops the message, so that transfer's delay,
		// its cs handling and its actual_length are skipped.
		if ((x->tx_buf || x->rx_buf) && x->len) {
			hostsim::SpiEvent e;
			e.kind = hostsim::SpiEvent::DATA;
			e.t_ns = now_ns();
			e.cs = cs;
			e.speed_hz = x->speed_hz;
			e.bits = x->bits_per_word;
			if (x->tx_buf)
				e.tx.assign((const uint8_t *)x->tx_buf,
					    (const uint8_t *)x->tx_buf + x->len);
			else
				e.tx.assign(x->len, 0);
			c->transcript.push_back(std::move(e));
			hostsim::SpiTarget *t = c->targets[cs];
			if (x->rx_buf)
				memset(x->rx_buf, 0xff, x->len);	// nothing drives MISO
			ret = t ? t->transfer((const uint8_t *)x->tx_buf, (uint8_t *)x->rx_buf, x->len) : 0;
			if (ret < 0) {
				dev_err(&sdev->dev, "SPI transfer failed: %d\n", ret);
				break;
			}
			ret = 0;
		} else if (x->len) {
			dev_err(&sdev->dev, "Bufferless transfer has length %u\n", x->len);
		}
		delay_exec(c, cs, &x->delay);
		// On the last transfer, cs_change keeps the line asserted after the message. Elsewhere it
		// pulses the line: deassert, wait cs_change_delay, reassert, with each edge skipped where
		// cs_off already holds the line inactive. Without cs_change, a change of cs_off between
		// neighbours moves the line.
		if (x->cs_change) {
			if (last) {
				keep_cs = true;
			} else {
				if (!x->cs_off)
					set_cs(sdev, false);
				delay_exec(c, cs, &x->cs_change_delay);
				if (!xs[i + 1]->cs_off)
					set_cs(sdev, true);
			}
		} else if (!last && x->cs_off != xs[i + 1]->cs_off) {
			set_cs(sdev, x->cs_off);
		}
		m->actual_length += x->len;
	}
	// An error always deasserts. A message kept selected by cs_change is reported by spi_leftovers
	// if it is never closed.
	if (ret != 0 || !keep_cs)
		set_cs(sdev, false);
	m->status = ret;
	return ret;
}

int do_sync(struct spi_device *sdev, struct spi_message *m)
{
	might_sleep();
	Controller *c = ctl(sdev->controller);
	int ret = validate(sdev, m);
	if (ret)
		return ret;
	m->actual_length = 0;
	// Invalid messages return before this countdown, so only valid messages count. With fail_nth
	// 2, the first message runs and the second returns fail_err without touching the chip select.
	// The count then stays 0, so only one message fails.
	if (c->fail_nth && --c->fail_nth == 0) {
		m->status = c->fail_err;
		return c->fail_err;
	}
	return transfer_one_message(sdev, m);
}

struct spi_device *verify(struct device *dev)
{
	return dev->bus == &spi_bus_type ? to_spi_device(dev) : nullptr;
}

const struct spi_device_id *match_id(const struct spi_device_id *id, const char *name)
{
	// The table ends at an entry with an empty name, and a null table matches nothing.
	for (; id && id->name[0]; id++)
		if (!strcmp(name, id->name))
			return id;
	return nullptr;
}

int spi_match_device(struct device *dev, const struct device_driver *drv)
{
	struct spi_device *sdev = verify(dev);
	if (!sdev)
		return 0;
	// Precedence: driver_override alone decides, then an OF match, then the id_table by modalias.
	// Only drivers without an id_table fall back to comparing their name with modalias.
	if (sdev->driver_override)
		return !strcmp(sdev->driver_override, drv->name);
	if (of_match_device(drv->of_match_table, dev))
		return 1;
	const struct spi_driver *sdrv = to_spi_driver(drv);
	if (sdrv->id_table)
		return match_id(sdrv->id_table, sdev->modalias) != nullptr;
	return !strcmp(sdev->modalias, drv->name);
}

int spi_probe(struct device *dev)
{
	struct spi_device *sdev = to_spi_device(dev);
	const struct spi_driver *sdrv = to_spi_driver(dev->driver);
	// -EPROBE_DEFER propagates so the probe is retried. Any other error, or a missing node, leaves
	// irq at 0.
	sdev->irq = dev->of_node ? of_irq_get(dev->of_node, 0) : 0;
	if (sdev->irq == -EPROBE_DEFER)
		return dev_err_probe(dev, sdev->irq, "Failed to get irq\n");
	if (sdev->irq < 0)
		sdev->irq = 0;
	return sdrv->probe ? sdrv->probe(sdev) : 0;
}

void spi_remove(struct device *dev)
{
	const struct spi_driver *sdrv = to_spi_driver(dev->driver);
	if (sdrv->remove)
		sdrv->remove(to_spi_device(dev));
}

void spi_dev_release(struct device *dev)
{
	// Frees the spi_device that add_device allocated with new, once the last reference is put.
	delete to_spi_device(dev);
}

// of_spi_parse_dt(): the mode flags and the speed the node gives.
void parse_dt(struct spi_device *sdev, struct device_node *np)
{
	static const struct {
		const char *prop;
		u32 bit;
	} flags[] = {
		{"spi-cpha", SPI_CPHA},	      {"spi-cpol", SPI_CPOL},
		{"spi-3wire", SPI_3WIRE},     {"spi-lsb-first", SPI_LSB_FIRST},
		{"spi-cs-high", SPI_CS_HIGH},
	};
	// Each boolean property present ORs in its bit; absent ones leave mode untouched. spi_setup
	// may later cap the speed.
	for (const auto &f : flags)
		if (of_property_read_bool(np, f.prop))
			sdev->mode |= f.bit;
	u32 v;
	if (!of_property_read_u32(np, "spi-max-frequency", &v))
		sdev->max_speed_hz = v;
}

// of_modalias(): the compatible without its vendor prefix.
std::string modalias(struct device_node *np)
{
	const char *compat = nullptr;
	// For example, "vendor,part" gives "part" and a compatible without a comma is used whole. With
	// no compatible, the node name is used.
	if (of_property_read_string(np, "compatible", &compat))
		return np->name;
	const char *comma = strchr(compat, ',');
	return comma ? comma + 1 : compat;
}

// spi_add_device(): chip select in range and free, the initial setup.
void add_device(Controller *c, struct device_node *np, u32 cs)
{
	// An out-of-range or already used chip select is logged and creates no device.
	if (cs >= c->ctlr.num_chipselect) {
		dev_err(&c->ctlr.dev, "cs%d >= max %d\n", cs, c->ctlr.num_chipselect);
		return;
	}
	for (struct spi_device *other : spi().devices) {
		if (other->controller == &c->ctlr && other->chip_select == cs) {
			dev_err(&c->ctlr.dev, "chipselect %u already in use\n", cs);
			return;
		}
	}
	auto *sdev = new spi_device();
	sdev->controller = &c->ctlr;
	sdev->chip_select = (u8)cs;
	sdev->dev.parent = &c->ctlr.dev;
	sdev->dev.bus = &spi_bus_type;
	sdev->dev.of_node = of_node_get(np);
	sdev->dev.fwnode = of_fwnode_handle(np);
	sdev->dev.release = spi_dev_release;
	snprintf(sdev->modalias, sizeof(sdev->modalias), "%s", modalias(np).c_str());
	parse_dt(sdev, np);
	device_initialize(&sdev->dev);
	dev_set_name(&sdev->dev, "spi%d.%u", c->ctlr.bus_num, cs);
	// On failure, the node reference and the device reference from device_initialize are both
	// dropped.
	int ret = spi_setup(sdev);
	if (ret) {
		dev_err(&c->ctlr.dev, "can't setup %s, status %d\n", dev_name(&sdev->dev), ret);
		of_node_put(sdev->dev.of_node);
		put_device(&sdev->dev);
		return;
	}
	// The device is listed before device_add, which may bind and probe a driver.
	spi().devices.push_back(sdev);
	if (device_add(&sdev->dev)) {
		spi().devices.pop_back();
		of_node_put(sdev->dev.of_node);
		put_device(&sdev->dev);
	}
}

}  // namespace

namespace hostsim::detail {

void populate_spi()
{
	for (auto &c : spi().ctlrs) {
		// Skips unavailable nodes, nodes without reg, and nodes already backing a device, so
		// repeated calls add only new ones. reg becomes the chip select.
		for (struct device_node *np : node_children(c->node.np())) {
			if (!of_device_is_available(np))
				continue;
			u32 cs;
			if (of_property_read_u32(np, "reg", &cs))
				continue;
			bool known = false;
			for (struct spi_device *s : spi().devices)
				known |= s->dev.of_node == np;
			if (!known)
				add_device(c.get(), np, cs);
		}
	}
}

static void reset_spi()
{
	for (struct spi_device *s : spi().devices) {
		// of_node is read before put_device, which may free the device. The node reference taken
		// in add_device is dropped last.
		struct device_node *np = s->dev.of_node;
		device_del(&s->dev);
		put_device(&s->dev);
		of_node_put(np);
	}
	for (auto &c : spi().ctlrs)
		device_del(&c->ctlr.dev);
	// Replacing the state destroys the Controller objects after their devices are deleted.
	spi() = Spi();
}

static std::vector<std::string> spi_leftovers()
{
	std::vector<std::string> out;
	for (auto &c : spi().ctlrs) {
		if (c->ctlr.bus_lock_flag)
			out.push_back(format("SPI bus %d still locked", c->ctlr.bus_num));
		for (size_t cs = 0; cs < c->selected.size(); cs++)
			if (c->selected[cs])
				out.push_back(format("SPI bus %d: chip select %zu still active",
						     c->ctlr.bus_num, cs));
	}
	return out;
}

}  // namespace hostsim::detail

namespace hostsim {

SpiBus spi_bus(const std::string &node_name, SpiBusOptions opt)
{
	auto c = std::make_unique<Controller>();
	int nr = (int)spi().ctlrs.size();
	// #address-cells 1 and #size-cells 0 make each child's single reg cell its chip select.
	c->node = dt_root().child(node_name).prop_u32("#address-cells", {1}).prop_u32("#size-cells", {0});
	c->ctlr.bus_num = (s16)nr;
	c->ctlr.num_chipselect = opt.num_cs;
	c->ctlr.mode_bits = opt.mode_bits;
	c->ctlr.bits_per_word_mask = opt.bits_per_word_mask;
	c->ctlr.min_speed_hz = opt.min_speed_hz;
	c->ctlr.max_speed_hz = opt.max_speed_hz;
	c->ctlr.hs = c.get();
	c->ctlr.dev.of_node = c->node.np();
	c->ctlr.dev.fwnode = of_fwnode_handle(c->node.np());
	c->targets.assign(opt.num_cs, nullptr);
	c->selected.assign(opt.num_cs, false);
	mutex_init(&c->ctlr.bus_lock_mutex);
	device_initialize(&c->ctlr.dev);
	dev_set_name(&c->ctlr.dev, "spi%d", nr);
	device_set_kset(&c->ctlr.dev, "spi_master");
	device_add(&c->ctlr.dev);
	spi().ctlrs.push_back(std::move(c));
	// The handle carries only the bus number, and bus_at uses at(), so an unknown number throws.
	return SpiBus(spi().ctlrs.back()->node, nr);
}

static Controller &bus_at(int nr)
{
	return *spi().ctlrs.at(nr);
}

Node SpiBus::device(const std::string &name, unsigned int cs) const
{
	// The unit address is hex: cs 10 gives "name@a" with reg 10.
	return node_.child(detail::format("%s@%x", name.c_str(), cs)).reg(cs);
}

void SpiBus::attach(unsigned int cs, SpiTarget *target) const
{
	// The pointer is not owned, and at() throws for a chip select out of range.
	bus_at(nr_).targets.at(cs) = target;
}

void SpiBus::fail_message(unsigned int nth, int err) const
{
	// An nth of 0 turns failure off; do_sync counts down from the next valid message.
	bus_at(nr_).fail_nth = nth;
	bus_at(nr_).fail_err = err;
}

const std::vector<SpiEvent> &SpiBus::transcript() const
{
	return bus_at(nr_).transcript;
}

void SpiBus::clear_transcript() const
{
	bus_at(nr_).transcript.clear();
}

bool SpiBus::selected(unsigned int cs) const
{
	return bus_at(nr_).selected.at(cs);
}

unsigned int SpiBus::double_selects() const
{
	return bus_at(nr_).double_selects;
}

bool SpiBus::locked() const
{
	return bus_at(nr_).ctlr.bus_lock_flag;
}

std::string SpiBus::device_name(unsigned int cs) const
{
	// Built the same way as add_device names the device.
	return detail::format("spi%d.%u", nr_, cs);
}

struct spi_device *SpiBus::sdev(unsigned int cs) const
{
	for (struct spi_device *s : spi().devices)
		if (s->controller == &bus_at(nr_).ctlr && s->chip_select == cs)
			return s;
	return nullptr;
}

void spi_fail_register(int err)
{
	spi().fail_register = err;
}

}  // namespace hostsim

extern "C" {

const struct bus_type spi_bus_type = {
	.name = "spi",
	.match = spi_match_device,
	.probe = spi_probe,
	.remove = spi_remove,
};

int __spi_register_driver(struct module *owner, struct spi_driver *sdrv)
{
	// The error is consumed, so only the next registration fails.
	if (int err = spi().fail_register) {
		spi().fail_register = 0;
		return err;
	}
	sdrv->driver.owner = owner;
	sdrv->driver.bus = &spi_bus_type;
	return driver_register(&sdrv->driver);
}

void spi_unregister_driver(struct spi_driver *sdrv)
{
	driver_unregister(&sdrv->driver);
}

const struct spi_device_id *spi_get_device_id(const struct spi_device *sdev)
{
	// Returns null when no driver is bound or its table does not list the modalias.
	if (!sdev->dev.driver)
		return nullptr;
	return match_id(to_spi_driver(sdev->dev.driver)->id_table, sdev->modalias);
}

// __spi_setup() of drivers/spi/spi.c, without the controller's own hook.
int spi_setup(struct spi_device *sdev)
{
	struct spi_controller *c = sdev->controller;
	// More than one of dual, quad and none on tx, or on rx, is refused. 3-wire mode also excludes
	// all multi-line modes.
	if (hweight_long(sdev->mode & (SPI_TX_DUAL | SPI_TX_QUAD | SPI_NO_TX)) > 1 ||
	    hweight_long(sdev->mode & (SPI_RX_DUAL | SPI_RX_QUAD | SPI_NO_RX)) > 1) {
		dev_err(&sdev->dev,
			"setup: can not select any two of dual, quad and no-rx/tx at the same time\n");
		return -EINVAL;
	}
	if ((sdev->mode & SPI_3WIRE) &&
	    (sdev->mode & (SPI_TX_DUAL | SPI_TX_QUAD | SPI_TX_OCTAL | SPI_RX_DUAL | SPI_RX_QUAD |
			   SPI_RX_OCTAL)))
		return -EINVAL;
	if ((sdev->mode & SPI_MOSI_IDLE_LOW) && (sdev->mode & SPI_MOSI_IDLE_HIGH)) {
		dev_err(&sdev->dev,
			"setup: MOSI configured to idle low and high at the same time.\n");
		return -EINVAL;
	}
	// CS_WORD, NO_TX and NO_RX are always allowed. Unsupported multi-line bits are dropped with a
	// warning, and any other unsupported bit fails. For example, with mode_bits CPHA, a mode of
	// CPHA|TX_QUAD|CS_HIGH loses TX_QUAD and then fails on CS_HIGH.
	u32 bad = sdev->mode & ~(c->mode_bits | SPI_CS_WORD | SPI_NO_TX | SPI_NO_RX);
	u32 ugly = bad & (SPI_TX_DUAL | SPI_TX_QUAD | SPI_TX_OCTAL | SPI_RX_DUAL | SPI_RX_QUAD |
			  SPI_RX_OCTAL);
	if (ugly) {
		dev_warn(&sdev->dev, "setup: ignoring unsupported mode bits %x\n", ugly);
		sdev->mode &= ~ugly;
		bad &= ~ugly;
	}
	if (bad) {
		dev_err(&sdev->dev, "setup: unsupported mode bits %x\n", bad);
		return -EINVAL;
	}
	if (!sdev->bits_per_word) {
		sdev->bits_per_word = 8;
	} else if (int ret = validate_bpw(c, sdev->bits_per_word)) {
		return ret;
	}
	// A zero or too-high speed becomes the controller maximum. With no controller maximum, the
	// speed stays as it is.
	if (c->max_speed_hz && (!sdev->max_speed_hz || sdev->max_speed_hz > c->max_speed_hz))
		sdev->max_speed_hz = c->max_speed_hz;
	// Deasserting here records nothing if the line was already inactive.
	set_cs(sdev, false);
	return 0;
}

int spi_sync(struct spi_device *sdev, struct spi_message *m)
{
	struct spi_controller *c = sdev->controller;
	// While another device holds spi_bus_lock, this waits on bus_lock_mutex until spi_bus_unlock.
	mutex_lock(&c->bus_lock_mutex);
	int ret = do_sync(sdev, m);
	mutex_unlock(&c->bus_lock_mutex);
	return ret;
}

int spi_sync_locked(struct spi_device *sdev, struct spi_message *m)
{
	// Takes no lock; it is for the holder of spi_bus_lock, which would otherwise wait on its own
	// mutex.
	return do_sync(sdev, m);
}

int spi_bus_lock(struct spi_controller *c)
{
	mutex_lock(&c->bus_lock_mutex);
	c->bus_lock_flag = true;
	return 0;
}

int spi_bus_unlock(struct spi_controller *c)
{
	c->bus_lock_flag = false;
	mutex_unlock(&c->bus_lock_mutex);
	return 0;
}

// One message of two transfers through a bounce buffer, as spi.c does.
int spi_write_then_read(struct spi_device *sdev, const void *txbuf, unsigned int n_tx,
			void *rxbuf, unsigned int n_rx)
{
	// One buffer holds tx then rx: with n_tx 2 and n_rx 4, tx uses bytes 0 to 1 and rx bytes 2 to
	// 5. Zero-length parts are left out, and rxbuf is written only on success.
	u8 *buf = (u8 *)kmalloc(n_tx + n_rx, GFP_KERNEL);
	if (!buf)
		return -ENOMEM;
	struct spi_transfer x[2] = {};
	struct spi_message m;
	spi_message_init(&m);
	if (n_tx) {
		memcpy(buf, txbuf, n_tx);
		x[0].len = n_tx;
		x[0].tx_buf = buf;
		spi_message_add_tail(&x[0], &m);
	}
	if (n_rx) {
		x[1].len = n_rx;
		x[1].rx_buf = buf + n_tx;
		spi_message_add_tail(&x[1], &m);
	}
	int ret = spi_sync(sdev, &m);
	if (!ret && n_rx)
		memcpy(rxbuf, buf + n_tx, n_rx);
	kfree(buf);
	return ret;
}

}  // extern "C"

namespace hostsim::detail {

const Registration registration({"spi", Phase::BOARD_DEVICES, reset_spi,
	[](std::vector<std::string> &problems) {
		// Every locked bus and every chip select left asserted becomes a reported problem.
		for (const auto &s : spi_leftovers())
			problems.push_back(s);
	}});

}  // namespace hostsim::detail
