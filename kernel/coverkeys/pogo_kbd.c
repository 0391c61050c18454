// SPDX-License-Identifier: GPL-2.0-only
/*
 * Galaxy Tab S5e keyboard cover: the keyboard's attach lifecycle.
 *
 * The driver binds once the bridge is configured and then attaches and
 * detaches the keyboard on request, from the MUIC's ID ADC or through the
 * sysfs file "connected": an attach registers the input device, powers the
 * keyboard, restarts the bridge logic and turns the interrupt on; a detach
 * undoes it.
 */

#include <linux/bitfield.h>
#include <linux/bits.h>
#include <linux/cleanup.h>
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/gpio/consumer.h>
#include <linux/i2c.h>
#include <linux/input.h>
#include <linux/input/matrix_keypad.h>
#include <linux/interrupt.h>
#include <linux/jiffies.h>
#include <linux/kstrtox.h>
#include <linux/lockdep.h>
#include <linux/log2.h>
#include <linux/minmax.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/pm.h>
#include <linux/pm_wakeup.h>
#include <linux/property.h>
#include <linux/regulator/consumer.h>
#include <linux/slab.h>
#include <linux/spi/spi.h>
#include <linux/string.h>
#include <linux/sysfs.h>
#include <linux/workqueue.h>

#include "coverkeys.h"

#define POGO_KBD_NAME		"Samsung Book Cover Keyboard"
#define POGO_KBD_VENDOR		0x04e8
#define POGO_KBD_PRODUCT	0xa035
// The mode code that the check work reads back from POGO_KBD_CMD_MODE when the keyboard is in DFU;
// the keyboard is then sent POGO_KBD_CMD_LEAVE_DFU.
#define POGO_KBD_MODE_DFU	2
// Delay from an attach to the single check that the keyboard answers; the check work queues itself
// only from an attach, never again by itself.
#define POGO_KBD_CHECK_MS	1000

/* MUIC ID ADC: the code that the cover on the pogo connector gives */
#define POGO_MUIC_ADDR		0x25
#define POGO_MUIC_ID_ADC	0x09
// Only the low five bits of the ID ADC register are the code: 0x11 means the cover is on, and
// every other code means it is off.
#define POGO_MUIC_ADC_CODE	GENMASK(4, 0)
#define POGO_MUIC_ADC_COVER	0x11
// Floor on the poll period: an id_poll_ms of 20 still leaves 100 ms between readings.
#define POGO_KBD_MIN_POLL_MS	100U

// Read afresh on each poll. Once the detect work sees 0 it stops requeueing itself, and only probe
// queues it.
static unsigned int id_poll_ms = 500;
module_param(id_poll_ms, uint, 0644);
MODULE_PARM_DESC(id_poll_ms,
		 "Poll the MUIC ID ADC for the keyboard every N ms (0 = only the sysfs 'connected' switch)");

// Each attach registers a fresh input device. On success kbd->input holds it; on failure nothing
// stays allocated.
static int pogo_kbd_add_input(struct pogo_kbd *kbd)
{
	struct device *dev = &kbd->client->dev;
	struct input_dev *input;
	int ret;

	input = input_allocate_device();
	if (!input)
		return -ENOMEM;

	input->name = POGO_KBD_NAME;
	input->phys = "pogo/input0";
	input->id.bustype = BUS_I2C;
	input->id.vendor = POGO_KBD_VENDOR;
	input->id.product = POGO_KBD_PRODUCT;
	input->id.version = 0;
	input->dev.parent = dev;

	// The keymap buffer allocated at probe is reused by each attach and cleared first. rows <<
	// row_shift is its slot count: 8 rows of 12 columns give row_shift 4 and 128 slots.
	memset(kbd->keymap, 0, (kbd->rows << kbd->row_shift) * sizeof(*kbd->keymap));
	// With NULL keymap data the helper reads linux,keymap from the input's parent, which is this
	// I2C client.
	ret = matrix_keypad_build_keymap(NULL, NULL, kbd->rows, kbd->cols,
					 kbd->keymap, input);
	if (ret) {
		dev_err(dev, "bad linux,keymap: %d\n", ret);
		input_free_device(input);
		return ret;
	}

	input_set_capability(input, EV_MSC, MSC_SCAN);
	input_set_drvdata(input, kbd);
	// EV_REP lets the input core autorepeat held keys.
	__set_bit(EV_REP, input->evbit);

	ret = input_register_device(input);
	if (ret) {
		input_free_device(input);
		return ret;
	}

	kbd->input = input;
	return 0;
}

// Runs under kbd->lock from the connect work. It registers the input device, then powers the
// keyboard, then restarts the bridge logic and enables the interrupt. A supply failure unregisters
// the input again, so attached stays false.
static int pogo_kbd_start(struct pogo_kbd *kbd)
{
	struct device *dev = &kbd->client->dev;
	int ret;

	ret = pogo_kbd_add_input(kbd);
	if (ret)
		return ret;

	ret = regulator_enable(kbd->supply);
	if (ret) {
		dev_err(dev, "cannot enable the keyboard supply: %d\n", ret);
		input_unregister_device(kbd->input);
		kbd->input = NULL;
		return ret;
	}
	// Settling time after power-up, before the bridge logic is restarted.
	msleep(50);

	// Fresh state for this attach: no keys held, no errors counted, and the version unknown until
	// it is read again.
	memset(kbd->pressed, 0, sizeof(kbd->pressed));
	kbd->attached = true;
	kbd->err_count = 0;
	kbd->version_valid = false;

	/* An unconfigured bridge passes nothing: no point asking the keyboard. */
	if (gpiod_get_value_cansleep(kbd->fpga->cdone) > 0) {
		pogo_fpga_reset_pulse(kbd->fpga);
		queue_delayed_work(system_freezable_wq, &kbd->check_work,
				   msecs_to_jiffies(POGO_KBD_CHECK_MS));
	} else {
		dev_warn(dev, "bridge FPGA not configured (CDONE low)\n");
	}

	// irq_enabled keeps enable_irq and disable_irq_nosync paired. The line was requested with
	// IRQF_NO_AUTOEN, so the first attach is what turns it on, even when CDONE is low.
	if (!kbd->irq_enabled) {
		kbd->irq_enabled = true;
		enable_irq(kbd->client->irq);
	}

	dev_info(dev, "keyboard attached\n");
	return 0;
}

/*
 * Never waits for the interrupt thread or the check work: both take the
 * lock that the caller holds.
 */
static void pogo_kbd_stop(struct pogo_kbd *kbd)
{
	// This is why disable_irq_nosync and cancel_delayed_work are used, not their waiting forms. A
	// check that is already running finds attached false once it gets the lock.
	lockdep_assert_held(&kbd->lock);

	if (kbd->irq_enabled) {
		kbd->irq_enabled = false;
		disable_irq_nosync(kbd->client->irq);
	}
	// A wake remembered during suspend is dropped, so resume does not turn the line back on for a
	// detached keyboard.
	kbd->irq_pending = false;
	cancel_delayed_work(&kbd->check_work);

	// pogo_kbd_release_all runs while kbd->input is still registered; the input device goes only
	// afterwards.
	pogo_kbd_release_all(kbd);
	regulator_disable(kbd->supply);
	kbd->attached = false;

	input_unregister_device(kbd->input);
	kbd->input = NULL;

	dev_info(&kbd->client->dev, "keyboard detached\n");
}

// Brings attached in line with want. The detector and the sysfs store both set want and queue this
// work, so requests made before it runs collapse into one pass. A failed attach clears want.
// Because adc_attached stays true, the detector asks again only after the cover reads off and then
// on.
static void pogo_kbd_connect_work(struct work_struct *work)
{
	struct pogo_kbd *kbd = container_of(work, struct pogo_kbd, connect_work);

	guard(mutex)(&kbd->lock);

	if (kbd->want == kbd->attached)
		return;

	if (!kbd->want)
		pogo_kbd_stop(kbd);
	else if (pogo_kbd_start(kbd))
		kbd->want = false;
}

// Runs once per attach. If the version or mode read fails, it logs a warning and does not retry.
static void pogo_kbd_check_work(struct work_struct *work)
{
	struct pogo_kbd *kbd = container_of(to_delayed_work(work), struct pogo_kbd,
					    check_work);
	struct device *dev = &kbd->client->dev;
	u8 mode = 0;
	int ret;

	guard(mutex)(&kbd->lock);

	if (!kbd->attached)
		return;

	ret = pogo_kbd_read_version(kbd);
	if (!ret)
		ret = pogo_kbd_cmd_read(kbd, POGO_KBD_CMD_MODE, &mode, 1);
	if (ret) {
		dev_warn(dev, "keyboard does not answer\n");
		return;
	}

	if (mode == POGO_KBD_MODE_DFU) {
		dev_info(dev, "keyboard in DFU mode, back to its boot bank\n");
		pogo_kbd_send(kbd, POGO_KBD_CMD_LEAVE_DFU);
	}
}

/* A change counts once two readings in a row agree on it. */
static void pogo_kbd_detect_code(struct pogo_kbd *kbd, int code)
{
	// Called before last_adc takes the new code. With last_adc 0x11 and adc_attached false, a
	// second 0x11 sets want to true. A lone 0x11 after another code only becomes last_adc in the
	// caller.
	bool decided = code == POGO_MUIC_ADC_COVER;

	if (code != kbd->last_adc || decided == kbd->adc_attached)
		return;

	// adc_attached and last_adc belong to the detect work alone and need no lock; want is shared
	// and does.
	kbd->adc_attached = decided;
	scoped_guard(mutex, &kbd->lock)
		kbd->want = decided;
	queue_work(system_freezable_wq, &kbd->connect_work);
}

static void pogo_kbd_detect_work(struct work_struct *work)
{
	struct pogo_kbd *kbd = container_of(to_delayed_work(work), struct pogo_kbd,
					    detect_work);
	// The parameter can be changed through sysfs at any time, so it is read once per run.
	unsigned int period = READ_ONCE(id_poll_ms);
	union i2c_smbus_data data;
	int ret, code;

	if (!period)
		return;

	// A raw SMBus byte read at the MUIC address on its adapter, since there is no MUIC client.
	ret = i2c_smbus_xfer(kbd->muic, POGO_MUIC_ADDR, 0, I2C_SMBUS_READ,
			     POGO_MUIC_ID_ADC, I2C_SMBUS_BYTE_DATA, &data);
	if (ret < 0) {
		/* The pair of readings stands across a failed one. */
		WRITE_ONCE(kbd->adc_result, ret);
	} else {
		code = FIELD_GET(POGO_MUIC_ADC_CODE, data.byte);
		pogo_kbd_detect_code(kbd, code);
		kbd->last_adc = code;
		WRITE_ONCE(kbd->adc_result, code);
	}

	queue_delayed_work(system_freezable_power_efficient_wq, &kbd->detect_work,
			   msecs_to_jiffies(max(period, POGO_KBD_MIN_POLL_MS)));
}

static ssize_t connected_show(struct device *dev, struct device_attribute *attr,
			      char *buf)
{
	struct pogo_kbd *kbd = dev_get_drvdata(dev);

	guard(mutex)(&kbd->lock);
	return sysfs_emit(buf, "%d\n", kbd->attached);
}

static ssize_t connected_store(struct device *dev, struct device_attribute *attr,
			       const char *buf, size_t count)
{
	struct pogo_kbd *kbd = dev_get_drvdata(dev);
	bool on;
	int ret;

	ret = kstrtobool(buf, &on);
	if (ret)
		return ret;

	// flush_work waits for this request, or for a pass already running that will see the new want.
	scoped_guard(mutex, &kbd->lock)
		kbd->want = on;
	queue_work(system_freezable_wq, &kbd->connect_work);
	flush_work(&kbd->connect_work);

	/* The writer learns that nothing attached. */
	guard(mutex)(&kbd->lock);
	// Writing 1 fails if the attach failed or was undone before the lock was taken again. Writing
	// 0 always returns count.
	if (on && !kbd->attached)
		return -EIO;

	return count;
}
static DEVICE_ATTR_RW(connected);

static ssize_t fw_version_show(struct device *dev, struct device_attribute *attr,
			       char *buf)
{
	struct pogo_kbd *kbd = dev_get_drvdata(dev);
	const u8 *v = kbd->version;

	guard(mutex)(&kbd->lock);
	if (!kbd->attached || !kbd->version_valid)
		return sysfs_emit(buf, "\n");

	// The four bytes are printed last byte first: major, minor, model, hardware.
	return sysfs_emit(buf, "%u.%u model %u hw %u\n", v[3], v[2], v[1], v[0]);
}
static DEVICE_ATTR_RO(fw_version);

static ssize_t id_adc_show(struct device *dev, struct device_attribute *attr,
			   char *buf)
{
	struct pogo_kbd *kbd = dev_get_drvdata(dev);
	// No lock is taken: this shows the last error (-ENODATA before the first poll) or the last
	// code.
	int result = READ_ONCE(kbd->adc_result);

	if (result < 0)
		return sysfs_emit(buf, "%d\n", result);

	return sysfs_emit(buf, "0x%02x\n", result);
}
static DEVICE_ATTR_RO(id_adc);

static struct attribute *pogo_kbd_attrs[] = {
	&dev_attr_connected.attr,
	&dev_attr_fw_version.attr,
	&dev_attr_id_adc.attr,
	NULL
};
ATTRIBUTE_GROUPS(pogo_kbd);

// devm action wrappers. bus_find_device returns a reference, and i2c_get_adapter_by_fwnode returns
// a hold; each is released when this device unbinds.
static void pogo_kbd_put_device(void *dev)
{
	put_device(dev);
}

static void pogo_kbd_put_adapter(void *adapter)
{
	i2c_put_adapter(adapter);
}

/*
 * The link comes before the bridge's data is read: from then on, unbinding
 * the bridge waits for this probe and unbinds the keyboard first, so the
 * record cannot go away under it.
 */
static int pogo_kbd_get_fpga(struct pogo_kbd *kbd)
{
	struct device *dev = &kbd->client->dev;
	struct device *fpga_dev;
	int ret;

	struct device_node *np __free(device_node) =
		of_parse_phandle(dev->of_node, "samsung,pogo-fpga", 0);
	if (!np)
		return dev_err_probe(dev, -ENODEV, "no samsung,pogo-fpga\n");

	fpga_dev = bus_find_device(&spi_bus_type, NULL, np, device_match_of_node);
	if (!fpga_dev)
		return dev_err_probe(dev, -EPROBE_DEFER, "bridge FPGA not there yet\n");

	ret = devm_add_action_or_reset(dev, pogo_kbd_put_device, fpga_dev);
	if (ret)
		return ret;

	// The link is dropped automatically when this keyboard unbinds.
	if (!device_link_add(dev, fpga_dev, DL_FLAG_AUTOREMOVE_CONSUMER))
		return dev_err_probe(dev, -EINVAL, "cannot link to the bridge FPGA\n");

	/* Bound and not unbinding; its driver data says it is configured. */
	if (READ_ONCE(fpga_dev->links.status) != DL_DEV_DRIVER_BOUND ||
	    fpga_dev->driver != &pogo_fpga_driver.driver ||
	    !dev_get_drvdata(fpga_dev))
		return dev_err_probe(dev, -EPROBE_DEFER, "bridge FPGA not bound yet\n");

	// Reached only when the bridge's driver data is set, which its probe does last, after
	// configuration.
	kbd->fpga = dev_get_drvdata(fpga_dev);
	return 0;
}

static int pogo_kbd_get_keymap(struct pogo_kbd *kbd)
{
	struct device *dev = &kbd->client->dev;
	int ret;

	ret = matrix_keypad_parse_properties(dev, &kbd->rows, &kbd->cols);
	if (ret)
		return ret;

	// pressed[] has one entry per row, so rows may not exceed POGO_KBD_MAX_ROWS and columns may
	// not exceed POGO_KBD_MAX_COLS.
	if (kbd->rows > POGO_KBD_MAX_ROWS || kbd->cols > POGO_KBD_MAX_COLS)
		return dev_err_probe(dev, -EINVAL, "matrix %ux%u too big\n",
				     kbd->rows, kbd->cols);

	/* The layout that matrix_keypad_build_keymap() fills */
	kbd->row_shift = get_count_order(kbd->cols);
	kbd->keymap = devm_kcalloc(dev, kbd->rows << kbd->row_shift,
				   sizeof(*kbd->keymap), GFP_KERNEL);
	if (!kbd->keymap)
		return -ENOMEM;

	return 0;
}

/* The MUIC has no client of its own: its ID ADC is read on its bus. */
static int pogo_kbd_get_muic(struct pogo_kbd *kbd)
{
	struct device *dev = &kbd->client->dev;

	struct device_node *np __free(device_node) =
		of_parse_phandle(dev->of_node, "samsung,muic-i2c-bus", 0);
	// The property is optional. Without it muic stays NULL, no polling starts, and attach is left
	// to sysfs.
	if (!np)
		return 0;

	kbd->muic = i2c_get_adapter_by_fwnode(of_fwnode_handle(np));
	if (!kbd->muic)
		return dev_err_probe(dev, -EPROBE_DEFER, "MUIC bus not there yet\n");

	return devm_add_action_or_reset(dev, pogo_kbd_put_adapter, kbd->muic);
}

static int pogo_kbd_probe(struct i2c_client *client)
{
	struct device *dev = &client->dev;
	struct pogo_kbd *kbd;
	int ret;

	// The interrupt is required even though it stays off until an attach.
	if (client->irq <= 0)
		return dev_err_probe(dev, -EINVAL, "no interrupt\n");

	kbd = devm_kzalloc(dev, sizeof(*kbd), GFP_KERNEL);
	if (!kbd)
		return -ENOMEM;
	kbd->client = client;
	// -1 matches no five-bit code, so the first reading can never complete a pair.
	kbd->last_adc = -1;
	kbd->adc_result = -ENODATA;
	// The lock and the works are set up before anything can queue or run them.
	ret = devm_mutex_init(dev, &kbd->lock);
	if (ret)
		return ret;
	INIT_WORK(&kbd->connect_work, pogo_kbd_connect_work);
	INIT_DELAYED_WORK(&kbd->check_work, pogo_kbd_check_work);
	INIT_DELAYED_WORK(&kbd->detect_work, pogo_kbd_detect_work);

	// Done first, because a missing or unconfigured bridge defers the whole probe.
	ret = pogo_kbd_get_fpga(kbd);
	if (ret)
		return ret;

	kbd->supply = devm_regulator_get(dev, "vdd");
	if (IS_ERR(kbd->supply))
		return dev_err_probe(dev, PTR_ERR(kbd->supply), "no vdd supply\n");

	ret = pogo_kbd_get_keymap(kbd);
	if (ret)
		return ret;

	ret = pogo_kbd_get_muic(kbd);
	if (ret)
		return ret;

	// The sysfs handlers and PM callbacks find the record through this drvdata.
	i2c_set_clientdata(client, kbd);

	/* Off until an attach turns it on */
	ret = devm_request_threaded_irq(dev, client->irq, NULL, pogo_kbd_irq,
					IRQF_ONESHOT | IRQF_NO_AUTOEN,
					dev_name(dev), kbd);
	if (ret)
		return ret;

	// This only makes wake-up possible; device_may_wakeup in suspend stays false until wake-up is
	// enabled for the device.
	device_set_wakeup_capable(dev, true);

	// The first reading is taken at once, then every period.
	if (kbd->muic)
		queue_delayed_work(system_freezable_power_efficient_wq,
				   &kbd->detect_work, 0);
	else
		dev_info(dev, "no samsung,muic-i2c-bus: attach through 'connected'\n");

	return 0;
}

static void pogo_kbd_remove(struct i2c_client *client)
{
	struct pogo_kbd *kbd = i2c_get_clientdata(client);

	/* Each of these queues the next one. */
	disable_delayed_work_sync(&kbd->detect_work);
	// Detect, connect and check are disabled in the order in which each one queues the next, so
	// none can be requeued after it is disabled.
	disable_work_sync(&kbd->connect_work);
	disable_delayed_work_sync(&kbd->check_work);

	// pogo_kbd_stop asserts the lock, and clearing want stops a late pass from attaching again.
	scoped_guard(mutex, &kbd->lock) {
		kbd->want = false;
		if (kbd->attached)
			pogo_kbd_stop(kbd);
	}

	device_set_wakeup_capable(&client->dev, false);
}

static int pogo_kbd_suspend(struct device *dev)
{
	struct pogo_kbd *kbd = dev_get_drvdata(dev);

	guard(mutex)(&kbd->lock);

	kbd->suspended = true;
	/*
	 * Not a line the handler turned off: the interrupt core would turn a
	 * wake-armed one back on for the sleep, and a dead keyboard holding
	 * it asserted would abort every suspend.
	 */
	if (kbd->attached && kbd->irq_enabled && device_may_wakeup(dev))
		kbd->wake_enabled = !irq_set_irq_wake(kbd->client->irq, 1);

	return 0;
}

static int pogo_kbd_resume(struct device *dev)
{
	struct pogo_kbd *kbd = dev_get_drvdata(dev);

	guard(mutex)(&kbd->lock);

	if (kbd->wake_enabled) {
		irq_set_irq_wake(kbd->client->irq, 0);
		kbd->wake_enabled = false;
	}
	kbd->suspended = false;

	// irq_pending notes an interrupt taken while suspended. It re-enables the line only if the
	// keyboard is still attached and the line is off.
	if (kbd->irq_pending && kbd->attached) {
		kbd->irq_pending = false;
		if (!kbd->irq_enabled) {
			kbd->irq_enabled = true;
			enable_irq(kbd->client->irq);
		}
	}

	return 0;
}

static DEFINE_SIMPLE_DEV_PM_OPS(pogo_kbd_pm_ops, pogo_kbd_suspend, pogo_kbd_resume);

static const struct i2c_device_id pogo_kbd_i2c_ids[] = {
	{ "vorlan-pogo-kbd", 0 },
	{ }
};
MODULE_DEVICE_TABLE(i2c, pogo_kbd_i2c_ids);

static const struct of_device_id pogo_kbd_of_match[] = {
	{ .compatible = "samsung,vorlan-pogo-kbd" },
	{ }
};
MODULE_DEVICE_TABLE(of, pogo_kbd_of_match);

// Registered by the module init in pogo_fpga.c, after the bridge driver.
struct i2c_driver pogo_kbd_driver = {
	.driver = {
		.name = "vorlan-pogo-kbd",
		.of_match_table = pogo_kbd_of_match,
		.pm = pm_sleep_ptr(&pogo_kbd_pm_ops),
		.dev_groups = pogo_kbd_groups,
	},
	.id_table = pogo_kbd_i2c_ids,
	.probe = pogo_kbd_probe,
	.remove = pogo_kbd_remove,
};
