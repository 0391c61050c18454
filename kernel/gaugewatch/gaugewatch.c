// SPDX-License-Identifier: GPL-2.0-only
/*
 * Silicon Mitus SM5705 fuel gauge and charger status.
 *
 * The fuel gauge and the charger of the SM5705 answer as two I2C devices;
 * each gets a power supply. The chip is only read, except for the charger's
 * interrupt masks.
 */

#include <linux/bitfield.h>
#include <linux/bits.h>
#include <linux/cleanup.h>
#include <linux/delay.h>
#include <linux/device.h>
#include <linux/device/faux.h>
#include <linux/devm-helpers.h>
#include <linux/err.h>
#include <linux/gpio/consumer.h>
#include <linux/gpio/driver.h>
#include <linux/i2c.h>
#include <linux/interrupt.h>
#include <linux/kstrtox.h>
#include <linux/math64.h>
#include <linux/minmax.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/moduleparam.h>
#include <linux/of.h>
#include <linux/pinctrl/consumer.h>
#include <linux/pinctrl/machine.h>
#include <linux/pinctrl/pinconf-generic.h>
#include <linux/pm_wakeirq.h>
#include <linux/pm_wakeup.h>
#include <linux/power_supply.h>
#include <linux/property.h>
#include <linux/sprintf.h>
#include <linux/string.h>
#include <linux/workqueue.h>

/* Fuel gauge: 16-bit registers, read-only */
#define SM5705_FG_SOC			0x05
// The fuel gauge words share one layout: a whole part above bit 11 and an 11-bit fraction in
// 2048ths. For a voltage word 0x1E00, bits 13..11 give 3 and the fraction 1536 gives 1536 * 1000 /
// 2048 = 750, so 3750 mV.
#define SM5705_FG_VOLTAGE		0x07
#define SM5705_FG_CURRENT		0x08
#define SM5705_FG_TEMP			0x09

// Only current and temperature test this bit, as a sign-and-magnitude flag: the magnitude is
// decoded first and then negated.
#define SM5705_FG_SIGN			BIT(15)
#define SM5705_FG_FRAC			GENMASK(10, 0)
#define SM5705_FG_VOLTS			GENMASK(13, 11)
#define SM5705_FG_AMPS			GENMASK(12, 11)
// Temperature has whole degrees in bits 14..8 and sixteenths in bits 7..4. Word 0x1980 gives 25 *
// 10 + 8 * 10 / 16 = 255, which is 25.5 degrees Celsius in the tenths the power supply class uses.
#define SM5705_FG_DEGREES		GENMASK(14, 8)
#define SM5705_FG_DEGREE_FRAC		GENMASK(7, 4)
// The state-of-charge word holds percent in its high byte and 256ths of a percent below it. The
// getters take soc >> 8 as the percentage.
#define SM5705_FG_SOC_FULL		25600	/* 100 % x 256 */

/* Fixed nominal cell voltage for the energy readings */
#define SM5705_NOMINAL_UV		3850000

/* Charger: 8-bit registers */
#define SM5705_CHG_INT(n)		(0x00 + (n))
// The four mask registers follow the four event registers, with group n's mask at 0x04 + n, and
// the status register comes right after them.
#define SM5705_CHG_INTMSK(n)		(0x04 + (n))
#define SM5705_CHG_INT_GROUPS		4
#define SM5705_CHG_STATUS		0x08
#define SM5705_CHG_VBUS			BIT(0)

#define SM5705_CHG_NAME			"sm5705-charger"
#define SM5705_NINT_DEV			"sm5705-nint"
#define SM5705_POLL_MS			30000

/* Only the first group's two lowest sources stay unmasked. */
static const u8 sm5705_chg_int_masks[SM5705_CHG_INT_GROUPS] = {
	0xfc, 0xff, 0xff, 0xff,
};

// A single generic pin setting, bias disabled with argument 0. The pinctrl map in
// sm5705_chg_int_no_pull points at this array, so it needs storage that outlives the call.
static unsigned long sm5705_no_pull[] = {
	PIN_CONF_PACKED(PIN_CONFIG_BIAS_DISABLE, 0),
};

// Read only in sm5705_chg_setup_irq, and only for the charger when its I2C client has no
// interrupt. Mode 0444 shows it in sysfs but does not let it be changed there.
static char *chg_int_line;
module_param(chg_int_line, charp, 0444);
MODULE_PARM_DESC(chg_int_line,
		 "charger nINT as <gpiochip label>:<line>, when the DT has no interrupt");

// Each bound I2C client gets its own instance, gauge or charger. charge_full_design is zero from
// the zeroed allocation unless the firmware property fills it. nint is set only when the interrupt
// comes from chg_int_line.
struct sm5705 {
	struct i2c_client *client;
	struct power_supply *psy;
	struct delayed_work work;
	u32 charge_full_design;
	struct gpio_desc *nint;
};

static int sm5705_fg_mv(u16 word)
{
	return FIELD_GET(SM5705_FG_VOLTS, word) * 1000 +
	       FIELD_GET(SM5705_FG_FRAC, word) * 1000 / 2048;
}

// Bits 12..11 give whole amps. Word 0x8C00 has the sign set, 1 A and a fraction of 1024, which is
// 500, so it decodes to -1500 mA.
static int sm5705_fg_ma(u16 word)
{
	int ma = FIELD_GET(SM5705_FG_AMPS, word) * 1000 +
		 FIELD_GET(SM5705_FG_FRAC, word) * 1000 / 2048;

	return word & SM5705_FG_SIGN ? -ma : ma;
}

static int sm5705_fg_decicelsius(u16 word)
{
	int t = FIELD_GET(SM5705_FG_DEGREES, word) * 10 +
		FIELD_GET(SM5705_FG_DEGREE_FRAC, word) * 10 / 16;

	return word & SM5705_FG_SIGN ? -t : t;
}

/* Charge in uAh of a state-of-charge word, full above 100 %. */
static int sm5705_fg_charge(struct sm5705 *chip, u16 soc)
{
	// The percentage is clamped to 100 % and then scaled by the design capacity. It is done in 64
	// bits because 25600 * 3000000 already passes 32 bits. soc 12800 (50 %) with 3000000 uAh gives
	// 1500000 uAh.
	u64 charge = (u64)min_t(u16, soc, SM5705_FG_SOC_FULL) *
		     chip->charge_full_design;

	return div_u64(charge, SM5705_FG_SOC_FULL);
}

static int sm5705_energy(u32 charge)
{
	// Converts uAh at the fixed 3.85 V into uWh. 1500000 uAh gives 5775000 uWh.
	return div_u64((u64)charge * SM5705_NOMINAL_UV, 1000000);
}

/*
 * The getters of the battery's properties: 0 with the value in *val, or an
 * error with *val left alone. A property of one read passes that read's
 * error on; one of two reads, which both always run, has no single error
 * to pass on and gives -EIO when either fails.
 */

static int sm5705_fg_status(struct sm5705 *chip, int *val)
{
	union power_supply_propval online = { .intval = 0 };
	struct i2c_client *client = chip->client;
	struct power_supply *chg;
	int soc, cur, ma;

	// Both registers are read before the charger is looked up, so an I2C failure gives -EIO even
	// when no charger supply exists.
	soc = i2c_smbus_read_word_data(client, SM5705_FG_SOC);
	cur = i2c_smbus_read_word_data(client, SM5705_FG_CURRENT);
	if (soc < 0 || cur < 0)
		return -EIO;
	ma = sm5705_fg_ma(cur);

	// The lookup takes a reference, which is dropped right after the one property read. With no
	// charger registered under that name, the battery counts as discharging.
	chg = power_supply_get_by_name(SM5705_CHG_NAME);
	if (!chg) {
		*val = POWER_SUPPLY_STATUS_DISCHARGING;
		return 0;
	}
	/* A failed read leaves 0: the charger counts as offline. */
	power_supply_get_property(chg, POWER_SUPPLY_PROP_ONLINE, &online);
	power_supply_put(chg);

	// When the charger is online: soc 0x6400 (100 %) or 20 mA reads as full, -200 mA reads as
	// discharging, and 500 mA reads as charging.
	if (!online.intval)
		*val = POWER_SUPPLY_STATUS_DISCHARGING;
	/* Below 30 mA is charge termination; a drain is not. */
	else if ((soc >> 8) > 99 || (ma >= 0 && ma < 30))
		*val = POWER_SUPPLY_STATUS_FULL;
	else if (ma < 0)
		*val = POWER_SUPPLY_STATUS_DISCHARGING;
	else
		*val = POWER_SUPPLY_STATUS_CHARGING;
	return 0;
}

static int sm5705_fg_capacity(struct sm5705 *chip, int *val)
{
	int soc = i2c_smbus_read_word_data(chip->client, SM5705_FG_SOC);

	if (soc < 0)
		return soc;
	*val = min(soc >> 8, 100);
	return 0;
}

static int sm5705_fg_voltage_now(struct sm5705 *chip, int *val)
{
	int volt = i2c_smbus_read_word_data(chip->client, SM5705_FG_VOLTAGE);

	if (volt < 0)
		return volt;
	*val = sm5705_fg_mv(volt) * 1000;
	return 0;
}

static int sm5705_fg_current_now(struct sm5705 *chip, int *val)
{
	int cur = i2c_smbus_read_word_data(chip->client, SM5705_FG_CURRENT);

	if (cur < 0)
		return cur;
	*val = sm5705_fg_ma(cur) * 1000;
	return 0;
}

static int sm5705_fg_temp(struct sm5705 *chip, int *val)
{
	int temp = i2c_smbus_read_word_data(chip->client, SM5705_FG_TEMP);

	if (temp < 0)
		return temp;
	*val = sm5705_fg_decicelsius(temp);
	return 0;
}

static int sm5705_fg_charge_now(struct sm5705 *chip, int *val)
{
	int soc = i2c_smbus_read_word_data(chip->client, SM5705_FG_SOC);

	if (soc < 0)
		return soc;
	*val = sm5705_fg_charge(chip, soc);
	return 0;
}

static int sm5705_fg_energy_now(struct sm5705 *chip, int *val)
{
	int soc = i2c_smbus_read_word_data(chip->client, SM5705_FG_SOC);

	if (soc < 0)
		return soc;
	*val = sm5705_energy(sm5705_fg_charge(chip, soc));
	return 0;
}

static int sm5705_fg_power_now(struct sm5705 *chip, int *val)
{
	int volt, cur;

	volt = i2c_smbus_read_word_data(chip->client, SM5705_FG_VOLTAGE);
	cur = i2c_smbus_read_word_data(chip->client, SM5705_FG_CURRENT);
	if (volt < 0 || cur < 0)
		return -EIO;
	*val = sm5705_fg_mv(volt) * abs(sm5705_fg_ma(cur));
	return 0;
}

static int sm5705_fg_get_property(struct power_supply *psy,
				  enum power_supply_property psp,
				  union power_supply_propval *val)
{
	struct sm5705 *chip = power_supply_get_drvdata(psy);

	// PRESENT and TECHNOLOGY are constants. The FULL properties report the design figure, because
	// no measured capacity is read.
	switch (psp) {
	case POWER_SUPPLY_PROP_STATUS:
		return sm5705_fg_status(chip, &val->intval);
	case POWER_SUPPLY_PROP_PRESENT:
		val->intval = 1;
		return 0;
	case POWER_SUPPLY_PROP_TECHNOLOGY:
		val->intval = POWER_SUPPLY_TECHNOLOGY_LION;
		return 0;
	case POWER_SUPPLY_PROP_CAPACITY:
		return sm5705_fg_capacity(chip, &val->intval);
	case POWER_SUPPLY_PROP_VOLTAGE_NOW:
		return sm5705_fg_voltage_now(chip, &val->intval);
	case POWER_SUPPLY_PROP_CURRENT_NOW:
		return sm5705_fg_current_now(chip, &val->intval);
	case POWER_SUPPLY_PROP_TEMP:
		return sm5705_fg_temp(chip, &val->intval);
	case POWER_SUPPLY_PROP_CHARGE_FULL_DESIGN:
	case POWER_SUPPLY_PROP_CHARGE_FULL:
		val->intval = chip->charge_full_design;
		return 0;
	case POWER_SUPPLY_PROP_CHARGE_NOW:
		return sm5705_fg_charge_now(chip, &val->intval);
	case POWER_SUPPLY_PROP_ENERGY_FULL_DESIGN:
	case POWER_SUPPLY_PROP_ENERGY_FULL:
		val->intval = sm5705_energy(chip->charge_full_design);
		return 0;
	case POWER_SUPPLY_PROP_ENERGY_NOW:
		return sm5705_fg_energy_now(chip, &val->intval);
	case POWER_SUPPLY_PROP_POWER_NOW:
		return sm5705_fg_power_now(chip, &val->intval);
	default:
		return -EINVAL;
	}
}

static int sm5705_chg_get_property(struct power_supply *psy,
				   enum power_supply_property psp,
				   union power_supply_propval *val)
{
	struct sm5705 *chip = power_supply_get_drvdata(psy);
	int ret;

	// The charger supply lists ONLINE as its only property.
	if (psp != POWER_SUPPLY_PROP_ONLINE)
		return -EINVAL;

	ret = i2c_smbus_read_byte_data(chip->client, SM5705_CHG_STATUS);
	if (ret < 0)
		return ret;
	// Bit 0 of the status register, VBUS, becomes 1 or 0.
	val->intval = !!(ret & SM5705_CHG_VBUS);
	return 0;
}

// Runs in the IRQ thread, since only a threaded handler is requested, so the sleeping I2C reads
// are allowed here. Reading the four event registers also clears them. A failed read is skipped.
// Group n lands in bits 8n..8n+7, so group 0 reading 0x01 gives events 0x1. Only a nonzero result
// counts as ours, and it triggers a supply change notice.
static irqreturn_t sm5705_chg_irq(int irq, void *data)
{
	struct sm5705 *chip = data;
	u32 events = 0;
	int n, ret;

	for (n = 0; n < SM5705_CHG_INT_GROUPS; n++) {
		ret = i2c_smbus_read_byte_data(chip->client, SM5705_CHG_INT(n));
		if (ret > 0)
			events |= (u32)ret << (8 * n);
	}
	if (!events)
		return IRQ_NONE;

	power_supply_changed(chip->psy);
	return IRQ_HANDLED;
}

/*
 * The pin keeps a pull that fights the chip's open-drain nINT. Apply a
 * "bias disable" through a throw-away device and mapping; the setting stays
 * on the pin once both are gone.
 */
static int sm5705_chg_int_no_pull(struct device *dev, const char *label,
				  unsigned int line)
{
	struct pinctrl_state *state;
	struct faux_device *fdev;
	struct pinctrl_map map;
	struct pinctrl *pctl;
	char group[16];
	int ret;

	// The map's dev_name matches this device's name, so pinctrl_get on it finds exactly the
	// mapping registered below.
	fdev = faux_device_create(SM5705_NINT_DEV, dev, NULL);
	if (!fdev)
		return -ENOMEM;

	snprintf(group, sizeof(group), "gpio%u", line);
	map = (struct pinctrl_map) {
		.dev_name = SM5705_NINT_DEV,
		.name = PINCTRL_STATE_DEFAULT,
		.type = PIN_MAP_TYPE_CONFIGS_GROUP,
		.ctrl_dev_name = label,
		.data.configs = {
			.group_or_pin = group,
			.configs = sm5705_no_pull,
			.num_configs = ARRAY_SIZE(sm5705_no_pull),
		},
	};

	ret = pinctrl_register_mappings(&map, 1);
	if (ret) {
		faux_device_destroy(fdev);
		return ret;
	}

	pctl = pinctrl_get(&fdev->dev);
	if (IS_ERR(pctl)) {
		ret = PTR_ERR(pctl);
	} else {
		state = pinctrl_lookup_state(pctl, PINCTRL_STATE_DEFAULT);
		if (IS_ERR(state))
			ret = PTR_ERR(state);
		else
			ret = pinctrl_select_state(pctl, state);
		pinctrl_put(pctl);
	}

	// Both the map and its group string live on this stack, so the mapping is unregistered on
	// every path before the function returns.
	pinctrl_unregister_mappings(&map);
	faux_device_destroy(fdev);

	/*
	 * The faux device bound during this probe: deferring now would have
	 * the driver core re-run the probe at once, over and over. A pin
	 * controller missing while its GPIO chip is there is not coming.
	 */
	return ret == -EPROBE_DEFER ? -ENODEV : ret;
}

// Has the void-pointer signature a devm action needs, so that it can drop the gpio_device
// reference.
static void sm5705_put_gpio_device(void *gdev)
{
	gpio_device_put(gdev);
}

/* Interrupt number of the line named by chg_int_line, or an error. */
static int sm5705_chg_irq_from_param(struct sm5705 *chip)
{
	struct device *dev = &chip->client->dev;
	struct gpio_desc *desc;
	unsigned int line;
	char buf[64];
	char *colon = NULL;
	int ret;

	/* A cut copy could name another line: refuse what does not fit. */
	if (strscpy(buf, chg_int_line) >= 0)
		colon = strrchr(buf, ':');
	if (!colon || kstrtouint(colon + 1, 0, &line))
		return dev_err_probe(dev, -EINVAL,
				     "chg_int_line \"%s\": not <label>:<line>\n",
				     chg_int_line);
	*colon = '\0';

	// __free drops the reference on every early return. no_free_ptr hands it over to the devm
	// action instead. A label that is not found defers, so the probe can run again after that chip
	// registers.
	struct gpio_device *gdev __free(gpio_device_put) =
		gpio_device_find_by_label(buf);
	if (!gdev)
		return -EPROBE_DEFER;
	desc = gpio_device_get_desc(gdev, line);
	if (IS_ERR(desc))
		return PTR_ERR(desc);
	/* The descriptor lives in the gpio_device: keep it while bound. */
	ret = devm_add_action_or_reset(dev, sm5705_put_gpio_device,
				       no_free_ptr(gdev));
	if (ret)
		return ret;
	// Set only once the reference is held. sm5705_chg_setup_irq uses it to sample the line level.
	chip->nint = desc;

	ret = sm5705_chg_int_no_pull(dev, buf, line);
	if (ret)
		return ret;

	// This can return a negative error, which the caller rejects together with 0.
	return gpiod_to_irq(desc);
}

static int sm5705_chg_setup_irq(struct sm5705 *chip)
{
	struct i2c_client *client = chip->client;
	struct device *dev = &client->dev;
	unsigned long flags = IRQF_ONESHOT;
	int irq = client->irq;
	int n, ret;

	// An interrupt from the device tree keeps the trigger given there. The module parameter path
	// adds level-low for the open-drain nINT. With neither, the function returns client->irq, and
	// a value of 0 lets probe continue with no warning.
	if (irq <= 0) {
		if (!chg_int_line)
			return irq;
		irq = sm5705_chg_irq_from_param(chip);
		if (irq <= 0)
			return irq;
		flags |= IRQF_TRIGGER_LOW;
	}

	// The masks are written before the events are cleared and the IRQ is requested, so only
	// unmasked sources can pull nINT. A failed write stops the setup before any handler exists.
	for (n = 0; n < SM5705_CHG_INT_GROUPS; n++) {
		ret = i2c_smbus_write_byte_data(client, SM5705_CHG_INTMSK(n),
						sm5705_chg_int_masks[n]);
		if (ret)
			return ret;
	}

	/* Reading the status clears old events and releases nINT. */
	for (n = 0; n < SM5705_CHG_INT_GROUPS; n++)
		i2c_smbus_read_byte_data(client, SM5705_CHG_INT(n));
	// Gives the released open-drain line time to rise before it is sampled.
	usleep_range(1000, 2000);

	/* A line that stays low would storm; a read error counts as released. */
	if (chip->nint && gpiod_get_raw_value_cansleep(chip->nint) == 0)
		return dev_err_probe(dev, -EIO, "%s stays low\n", chg_int_line);

	// A NULL primary handler requires IRQF_ONESHOT, which keeps the line masked until the thread
	// finishes.
	ret = devm_request_threaded_irq(dev, irq, NULL, sm5705_chg_irq, flags,
					SM5705_CHG_NAME, chip);
	if (ret)
		return dev_err_probe(dev, ret, "irq %d\n", irq);

	// Marks the device as wake-capable and then ties this IRQ to wakeup. devm undoes both on
	// unbind.
	ret = devm_device_init_wakeup(dev);
	if (ret)
		return ret;

	return devm_pm_set_wake_irq(dev, irq);
}

// Sends a change notice every 30 s, so gauge readings are refreshed without any interrupt, and
// then queues itself again. The freezable workqueue holds it while tasks are frozen for suspend.
// devm_delayed_work_autocancel stops it on unbind.
static void sm5705_poll(struct work_struct *work)
{
	struct sm5705 *chip = container_of(to_delayed_work(work),
					   struct sm5705, work);

	power_supply_changed(chip->psy);
	queue_delayed_work(system_freezable_wq, &chip->work,
			   msecs_to_jiffies(SM5705_POLL_MS));
}

// Each listed property needs its own case in sm5705_fg_get_property, or reads of it fail with
// -EINVAL.
static enum power_supply_property sm5705_fg_props[] = {
	POWER_SUPPLY_PROP_STATUS,
	POWER_SUPPLY_PROP_PRESENT,
	POWER_SUPPLY_PROP_TECHNOLOGY,
	POWER_SUPPLY_PROP_CAPACITY,
	POWER_SUPPLY_PROP_VOLTAGE_NOW,
	POWER_SUPPLY_PROP_CURRENT_NOW,
	POWER_SUPPLY_PROP_TEMP,
	POWER_SUPPLY_PROP_CHARGE_FULL_DESIGN,
	POWER_SUPPLY_PROP_CHARGE_FULL,
	POWER_SUPPLY_PROP_CHARGE_NOW,
	POWER_SUPPLY_PROP_ENERGY_FULL_DESIGN,
	POWER_SUPPLY_PROP_ENERGY_FULL,
	POWER_SUPPLY_PROP_ENERGY_NOW,
	POWER_SUPPLY_PROP_POWER_NOW,
};

static enum power_supply_property sm5705_chg_props[] = {
	POWER_SUPPLY_PROP_ONLINE,
};

static const struct power_supply_desc sm5705_fg_desc = {
	.name = "gaugewatch",
	.type = POWER_SUPPLY_TYPE_BATTERY,
	.properties = sm5705_fg_props,
	.num_properties = ARRAY_SIZE(sm5705_fg_props),
	.get_property = sm5705_fg_get_property,
};

// sm5705_fg_status finds this supply through the same SM5705_CHG_NAME, so the two names must stay
// equal.
static const struct power_supply_desc sm5705_chg_desc = {
	.name = SM5705_CHG_NAME,
	.type = POWER_SUPPLY_TYPE_USB,
	.properties = sm5705_chg_props,
	.num_properties = ARRAY_SIZE(sm5705_chg_props),
	.get_property = sm5705_chg_get_property,
};

static int sm5705_probe(struct i2c_client *client)
{
	struct device *dev = &client->dev;
	const struct power_supply_desc *desc;
	struct power_supply_config cfg = { };
	struct sm5705 *chip;
	bool charger;
	int ret;

	/* A client made by name through sysfs carries no match data. */
	desc = of_device_get_match_data(dev);
	if (!desc)
		return -ENODEV;
	// The role follows from which descriptor the match table supplied, compared by its address.
	charger = desc == &sm5705_chg_desc;

	chip = devm_kzalloc(dev, sizeof(*chip), GFP_KERNEL);
	if (!chip)
		return -ENOMEM;
	chip->client = client;

	// The property is optional. Without it the charge and energy readings stay 0.
	device_property_read_u32(dev, "charge-full-design-microamp-hours",
				 &chip->charge_full_design);

	// A single read checks that the chip answers before any supply is registered.
	if (charger)
		ret = i2c_smbus_read_byte_data(client, SM5705_CHG_STATUS);
	else
		ret = i2c_smbus_read_word_data(client, SM5705_FG_SOC);
	if (ret < 0)
		return dev_err_probe(dev, ret, "no response\n");

	cfg.fwnode = dev_fwnode(dev);
	cfg.drv_data = chip;
	// Wakeup for the charger is set up by sm5705_chg_setup_irq, not by the power supply core.
	cfg.no_wakeup_source = true;
	chip->psy = devm_power_supply_register(dev, desc, &cfg);
	if (IS_ERR(chip->psy))
		return PTR_ERR(chip->psy);

	// Only a deferral fails the probe. Any other interrupt failure leaves the charger served by
	// polling alone.
	if (charger) {
		ret = sm5705_chg_setup_irq(chip);
		if (ret == -EPROBE_DEFER)
			return ret;
		if (ret)
			dev_warn(dev, "no VBUS interrupt: %pe\n", ERR_PTR(ret));
	}

	// The work is set up and registered for cancelling before it is first queued, so unbind cannot
	// leave it running.
	ret = devm_delayed_work_autocancel(dev, &chip->work, sm5705_poll);
	if (ret)
		return ret;

	queue_delayed_work(system_freezable_wq, &chip->work,
			   msecs_to_jiffies(SM5705_POLL_MS));
	return 0;
}

// The .data pointer selects both the descriptor and the role used in sm5705_probe. The empty entry
// ends the table.
static const struct of_device_id sm5705_of_match[] = {
	{ .compatible = "siliconmitus,sm5705-fuel-gauge", .data = &sm5705_fg_desc },
	{ .compatible = "siliconmitus,sm5705-charger", .data = &sm5705_chg_desc },
	{ }
};
MODULE_DEVICE_TABLE(of, sm5705_of_match);

static struct i2c_driver sm5705_driver = {
	.driver = {
		.name = "gaugewatch",
		.of_match_table = sm5705_of_match,
	},
	.probe = sm5705_probe,
};
module_i2c_driver(sm5705_driver);

MODULE_DESCRIPTION("Silicon Mitus SM5705 fuel gauge and charger status");
MODULE_LICENSE("GPL");
