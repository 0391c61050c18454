// SPDX-License-Identifier: GPL-2.0-only
// The input core as drivers/input/input.c filters and passes events: types
// the device lacks are dropped, a key event passes only for a code in
// keybit and only when it changes the key's state (a repeat, value 2,
// bypasses that), MSC passes for codes in mscbit, and SYN_REPORT reaches
// the handlers only when something is pending before it. EV_REP without
// driver values starts the core's software autorepeat (250 ms, then every
// 33 ms, on a timer). Unregistering and system suspend release held keys.
// Each registered device keeps a record of what reached its handlers; the
// records stay after unregistering, for the tests. The matrix keymap
// helpers of drivers/input/matrix-keymap.c are here too.
#include <memory>
#include <string>
#include <vector>

#include "hostsim/hostsim.hpp"
#include "internal.hpp"

extern "C" {
#include "linux/input.h"
#include "linux/input/matrix_keypad.h"
#include "linux/jiffies.h"
#include "linux/kernel.h"
#include "linux/log2.h"
#include "linux/property.h"
#include "linux/slab.h"
}

using namespace hostsim::detail;

namespace {

// Per-device state, owned by Input and reached through dev->hs. rec survives unregistering; dev is
// null from then on. pending collects filtered events until a SYN_REPORT flushes them. repeat_key
// is the code the autorepeat timer resends.
struct Dev {
	hostsim::InputDevice rec;
	struct input_dev *dev = nullptr;
	std::vector<hostsim::InputEvent> pending;
	unsigned int repeat_key = 0;
};

// devs holds unique_ptrs, so the record pointers handed out stay valid until reset. allocated
// counts devices allocated but not yet registered, and next numbers the sysfs names without reuse.
struct Input {
	std::vector<std::unique_ptr<Dev>> devs;
	size_t allocated = 0;
	unsigned int next = 0;
};

Input &input()
{
	static Input s;
	return s;
}

Dev *state(struct input_dev *dev)
{
	return static_cast<Dev *>(dev->hs);
}

// The range check comes before test_bit, so a code above max never reads past the bitmap.
bool supported(unsigned int code, const unsigned long *bits, unsigned int max)
{
	return code <= max && test_bit(code, bits);
}

// Each event is recorded. A press (nonzero value other than 2) retargets the single repeat timer,
// but only when register installed repeat_key as the timer function. Any release stops the timer,
// even one of a different key. Repeats (value 2) are skipped so they do not push the delay back.
void pass(Dev *d, const std::vector<hostsim::InputEvent> &vals)
{
	struct input_dev *dev = d->dev;
	for (const auto &v : vals) {
		d->rec.events.push_back(v);
		if (v.type != EV_KEY || v.value == 2)
			continue;
		// input_start_autorepeat() / input_stop_autorepeat()
		if (v.value) {
			if (test_bit(EV_REP, dev->evbit) && dev->rep[REP_PERIOD] &&
			    dev->rep[REP_DELAY] && dev->timer.function) {
				d->repeat_key = v.code;
				mod_timer(&dev->timer,
					  jiffies + msecs_to_jiffies(dev->rep[REP_DELAY]));
			}
		} else {
			timer_delete(&dev->timer);
		}
	}
}

// Timer callback. The repeat stops once the key is up or no longer in keybit. Its events go
// straight to pass(), bypassing pending. With the defaults, a key pressed at 0 ms repeats at 250,
// 283, 316 ms.
void repeat_key(struct timer_list *t)
{
	struct input_dev *dev = container_of(t, struct input_dev, timer);
	Dev *d = state(dev);
	if (!test_bit(d->repeat_key, dev->key) ||
	    !supported(d->repeat_key, dev->keybit, KEY_MAX))
		return;
	uint64_t now = now_ns();
	// The core's own syncs carry 1, where a driver's input_sync() gives 0.
	pass(d, {{now, EV_KEY, d->repeat_key, 2}, {now, EV_SYN, SYN_REPORT, 1}});
	if (dev->rep[REP_PERIOD])
		mod_timer(&dev->timer, jiffies + msecs_to_jiffies(dev->rep[REP_PERIOD]));
}

// input_dev_release_keys(): a key-up for every held key, then a sync.
void release_keys(Dev *d)
{
	// Queued key-ups follow whatever unsynced driver events are still pending, so those go out
	// first. With no key held, the pending events are dropped. Passing a value 0 also stops the
	// autorepeat timer.
	struct input_dev *dev = d->dev;
	bool any = false;
	for (unsigned int code = 0; code <= KEY_MAX; code++) {
		if (!test_bit(code, dev->key))
			continue;
		__clear_bit(code, dev->key);
		d->pending.push_back({now_ns(), EV_KEY, code, 0});
		any = true;
	}
	if (any) {
		d->pending.push_back({now_ns(), EV_SYN, SYN_REPORT, 1});
		pass(d, d->pending);
	}
	d->pending.clear();
}

// Returns true or false despite the int type. Callers test it with !. keymap must hold rows <<
// row_shift entries.
int matrix_map_key(struct input_dev *dev, unsigned int rows, unsigned int cols,
		   unsigned int row_shift, unsigned int key)
{
	unsigned short *keymap = static_cast<unsigned short *>(dev->keycode);
	unsigned int row = KEY_ROW(key), col = KEY_COL(key);
	unsigned short code = KEY_VAL(key);
	if (row >= rows || col >= cols) {
		dev_err(dev->dev.parent,
			"%s: invalid keymap entry 0x%x (row: %d, col: %d, rows: %d, cols: %d)\n",
			"matrix_keypad_map_key", key, row, col, rows, cols);
		return false;
	}
	// With rows 4, cols 3 (row_shift 2), row 2 col 1 lands at index 9.
	keymap[MATRIX_SCAN_CODE(row, col, row_shift)] = code;
	__set_bit(code, dev->keybit);
	return true;
}

int matrix_parse_keymap(const char *propname, unsigned int rows, unsigned int cols,
			struct input_dev *idev)
{
	struct device *dev = idev->dev.parent;
	// Columns round up to a power of two: cols 3 gives row_shift 2, so 4 rows allow 16 keys.
	unsigned int row_shift = get_count_order(cols);
	unsigned int max_keys = rows << row_shift;
	if (!propname)
		propname = "linux,keymap";
	// A null buffer asks for the element count only.
	int size = device_property_read_u32_array(dev, propname, nullptr, 0);
	if (size <= 0) {
		dev_err(dev, "missing or malformed property %s: %d\n", propname, size);
		// An empty property (size 0) becomes -EINVAL.
		return size < 0 ? size : -EINVAL;
	}
	if ((unsigned int)size > max_keys) {
		dev_err(dev, "%s size overflow (%d vs max %u)\n", propname, size, max_keys);
		return -EINVAL;
	}
	u32 *keys = static_cast<u32 *>(kmalloc_array(size, sizeof(*keys), GFP_KERNEL));
	if (!keys)
		return -ENOMEM;
	int error = device_property_read_u32_array(dev, propname, keys, size);
	if (error) {
		dev_err(dev, "failed to read %s property: %d\n", propname, error);
	} else {
		// The first invalid entry stops with -EINVAL. Entries mapped before it stay in the keymap
		// and keybit.
		for (int i = 0; i < size; i++) {
			if (!matrix_map_key(idev, rows, cols, row_shift, keys[i])) {
				error = -EINVAL;
				break;
			}
		}
	}
	kfree(keys);
	return error;
}

}  // namespace

namespace hostsim::detail {

// Replaces the whole state. Devices still held are not freed here.
static void reset_input()
{
	input() = Input();
}

// Counts devices allocated but not registered, plus registered ones never unregistered.
static size_t input_leftovers()
{
	size_t n = input().allocated;
	for (auto &d : input().devs)
		n += d->dev != nullptr;
	return n;
}

// input_dev_suspend(): held keys go up before the system sleeps.
void input_suspend()
{
	for (auto &d : input().devs)
		if (d->dev)
			release_keys(d.get());
}

}  // namespace hostsim::detail

namespace hostsim {

std::vector<const InputDevice *> input_devices()
{
	std::vector<const InputDevice *> out;
	for (auto &d : input().devs)
		out.push_back(&d->rec);
	return out;
}

// Records outlive unregistering and names may repeat, so the last match, the latest registration,
// wins.
const InputDevice *input_device(const std::string &name)
{
	const InputDevice *found = nullptr;
	for (auto &d : input().devs)
		if (d->rec.name == name)
			found = &d->rec;
	return found;
}

}  // namespace hostsim

extern "C" {

struct input_dev *input_allocate_device(void)
{
	auto *dev = static_cast<struct input_dev *>(kzalloc(sizeof(struct input_dev), GFP_KERNEL));
	if (!dev)
		return nullptr;
	// A null function keeps pass() from arming autorepeat unless registration installs repeat_key.
	timer_setup(&dev->timer, nullptr, 0);
	input().allocated++;
	return dev;
}

void input_free_device(struct input_dev *dev)
{
	if (!dev)
		return;
	// A registered device is left alone and stays in use.
	if (WARN(dev->hs, "input_free_device() on a registered device"))
		return;
	input().allocated--;
	kfree(dev);
}

void input_set_capability(struct input_dev *dev, unsigned int type, unsigned int code)
{
	switch (type) {
	case EV_KEY:
		__set_bit(code, dev->keybit);
		break;
	case EV_MSC:
		__set_bit(code, dev->mscbit);
		break;
	// EV_REP sets only evbit. An unknown type sets no bit at all.
	case EV_REP:
		break;
	default:
		pr_err("%s: unknown type %u (code %u)\n", "input_set_capability", type, code);
		return;
	}
	__set_bit(type, dev->evbit);
}

int input_register_device(struct input_dev *dev)
{
	// A non-null hs means the device is already registered.
	if (dev->hs)
		return -EINVAL;
	if (alloc_should_fail())
		return -ENOMEM;
	// EV_SYN is forced on so syncs pass input_event()'s evbit filter.
	__set_bit(EV_SYN, dev->evbit);
	__clear_bit(KEY_RESERVED, dev->keybit);
	// Only when the driver set neither value. If either is set, the timer keeps a null function
	// and no software repeat happens.
	if (!dev->rep[REP_DELAY] && !dev->rep[REP_PERIOD]) {
		timer_setup(&dev->timer, repeat_key, 0);
		dev->rep[REP_DELAY] = 250;
		dev->rep[REP_PERIOD] = 33;
	}
	auto d = std::make_unique<Dev>();
	d->dev = dev;
	d->rec.sysfs_name = format("input%u", input().next++);
	d->rec.name = dev->name ? dev->name : "";
	d->rec.phys = dev->phys ? dev->phys : "";
	d->rec.bustype = dev->id.bustype;
	d->rec.vendor = dev->id.vendor;
	d->rec.product = dev->id.product;
	d->rec.version = dev->id.version;
	d->rec.parent = dev->dev.parent ? dev_name(dev->dev.parent) : "";
	d->rec.registered = true;
	d->rec.autorepeat = test_bit(EV_REP, dev->evbit);
	for (unsigned int t = 0; t < EV_CNT; t++)
		if (test_bit(t, dev->evbit))
			d->rec.evbits.push_back(t);
	for (unsigned int k = 0; k < KEY_CNT; k++)
		if (test_bit(k, dev->keybit))
			d->rec.keybits.push_back(k);
	for (unsigned int m = 0; m < MSC_CNT; m++)
		if (test_bit(m, dev->mscbit))
			d->rec.mscbits.push_back(m);
	// The device moves from the allocated count to devs.
	dev->hs = d.get();
	input().allocated--;
	input().devs.push_back(std::move(d));
	pr_info("input: %s as /devices/virtual/input/%s\n", dev->name ? dev->name : "Unspecified device",
		input().devs.back()->rec.sysfs_name.c_str());
	return 0;
}

// The last reference goes with it: the device is freed here.
void input_unregister_device(struct input_dev *dev)
{
	if (!dev)
		return;
	Dev *d = state(dev);
	if (WARN(!d, "input_unregister_device() on a device not registered"))
		return;
	// release_keys() needs d->dev, so it runs before that is cleared. The timer is then stopped
	// and waited for, so it cannot run after the free.
	release_keys(d);
	timer_delete_sync(&dev->timer);
	d->dev = nullptr;
	d->rec.registered = false;
	dev->hs = nullptr;
	kfree(dev);
}

void input_event(struct input_dev *dev, unsigned int type, unsigned int code, int value)
{
	// Events on a device not yet registered (hs null) are dropped after the type check.
	if (type > EV_MAX || !test_bit(type, dev->evbit))
		return;
	Dev *d = state(dev);
	if (!d)
		return;
	bool pass_it = false, flush = false;
	switch (type) {
	case EV_SYN:
		if (code == SYN_REPORT) {
			pass_it = true;
			flush = true;
		}
		break;
	case EV_KEY:
		if (supported(code, dev->keybit, KEY_MAX)) {
			if (value == 2) {
				pass_it = true;
			} else if (!!test_bit(code, dev->key) != !!value) {
				__change_bit(code, dev->key);
				pass_it = true;
			}
		}
		break;
	case EV_MSC:
		pass_it = supported(code, dev->mscbit, MSC_MAX);
		break;
	// Other types are dropped even when their bit is in evbit.
	default:
		break;
	}
	if (pass_it)
		d->pending.push_back({now_ns(), type, code, value});
	if (flush) {
		// A SYN_REPORT alone makes size 1 and is discarded. One key event plus the sync makes 2
		// and passes.
		if (d->pending.size() >= 2)
			pass(d, d->pending);
		d->pending.clear();
	}
}

int matrix_keypad_parse_properties(struct device *dev, unsigned int *rows, unsigned int *cols)
{
	*rows = *cols = 0;
	device_property_read_u32(dev, "keypad,num-rows", rows);
	device_property_read_u32(dev, "keypad,num-columns", cols);
	if (!*rows || !*cols) {
		dev_err(dev, "number of keypad rows/columns not specified\n");
		return -EINVAL;
	}
	return 0;
}

int matrix_keypad_build_keymap(const struct matrix_keymap_data *keymap_data,
			       const char *keymap_name, unsigned int rows, unsigned int cols,
			       unsigned short *keymap, struct input_dev *input_dev)
{
	unsigned int row_shift = get_count_order(cols);
	size_t max_keys = rows << row_shift;
	if (WARN_ON(!input_dev->dev.parent))
		return -EINVAL;
	if (!keymap) {
		// The keymap is tied to the parent device's managed resources.
		keymap = static_cast<unsigned short *>(
			devm_kcalloc(input_dev->dev.parent, max_keys, sizeof(*keymap), GFP_KERNEL));
		if (!keymap) {
			dev_err(input_dev->dev.parent, "Unable to allocate memory for keymap");
			return -ENOMEM;
		}
	}
	input_dev->keycode = keymap;
	input_dev->keycodesize = sizeof(*keymap);
	input_dev->keycodemax = (unsigned int)max_keys;
	__set_bit(EV_KEY, input_dev->evbit);
	// keymap_data takes precedence; the device property is read only without it.
	if (keymap_data) {
		for (unsigned int i = 0; i < keymap_data->keymap_size; i++)
			if (!matrix_map_key(input_dev, rows, cols, row_shift, keymap_data->keymap[i]))
				return -EINVAL;
	} else {
		int error = matrix_parse_keymap(keymap_name, rows, cols, input_dev);
		if (error)
			return error;
	}
	// A mapped code of 0 sets KEY_RESERVED, so the bit is cleared after mapping.
	__clear_bit(KEY_RESERVED, input_dev->keybit);
	return 0;
}

}  // extern "C"

namespace hostsim::detail {

// Runs in the BOARD phase. Leftover devices are reported as a single count.
const Registration registration({"input", Phase::BOARD, reset_input,
	[](std::vector<std::string> &problems) {
		if (size_t n = input_leftovers())
			problems.push_back(format("%zu input devices not unregistered or freed", n));
	}});

}  // namespace hostsim::detail
