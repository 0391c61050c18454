// SPDX-License-Identifier: GPL-2.0-only
/*
 * Galaxy Tab S5e USB-C DisplayPort alternate mode.
 *
 * Nothing is negotiated here: a user-space agent picks the Type-C state,
 * the plug orientation and the hot-plug level through sysfs, and the driver
 * hands them to the mode switch, retimer and orientation switch behind the
 * connector and to the DisplayPort hot-plug bridge.
 */

#include <linux/auxiliary_bus.h>
#include <linux/bits.h>
#include <linux/cleanup.h>
#include <linux/device.h>
#include <linux/err.h>
#include <linux/kstrtox.h>
#include <linux/lockdep.h>
#include <linux/mod_devicetable.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/of.h>
#include <linux/platform_device.h>
#include <linux/property.h>
#include <linux/string.h>
#include <linux/sysfs.h>
#include <linux/usb/typec.h>
#include <linux/usb/typec_altmode.h>
#include <linux/usb/typec_dp.h>
#include <linux/usb/typec_mux.h>
#include <linux/usb/typec_retimer.h>

#include <drm/bridge/aux-bridge.h>

/* The Type-C class's limit of mode or orientation switches per connector. */
#define VORLAN_DP_MAX_SWITCHES	3

struct vorlan_dp {
	struct device *dev;
	struct mutex lock;		/* serialises every switching step */
	struct auxiliary_device *bridge;
	struct typec_switch *sw;
	struct typec_mux *mux;
	struct typec_retimer *retimer;
	struct typec_altmode alt;
	enum typec_orientation orientation;
	unsigned long mode;
	bool hpd;
};

static const struct {
	const char *name;
	unsigned long state;
} modes[] = {
	{ "safe", TYPEC_STATE_SAFE },
	{ "usb", TYPEC_STATE_USB },
	{ "dp-c", TYPEC_DP_STATE_C },
	{ "dp-d", TYPEC_DP_STATE_D },
	{ "dp-e", TYPEC_DP_STATE_E },
};

static const char * const orientation_names[] = {
	[TYPEC_ORIENTATION_NONE] = "none",
	[TYPEC_ORIENTATION_NORMAL] = "normal",
	[TYPEC_ORIENTATION_REVERSE] = "reverse",
};

/*
 * Both switches always get the same state, the mode switch first. A failed
 * mode switch does not stop the retimer; the first error is returned.
 */
static int vorlan_dp_set_mode(struct vorlan_dp *dp, bool irq_hpd)
{
	struct typec_displayport_data data = { };
	struct typec_retimer_state rstate = { };
	struct typec_mux_state state = { };
	int first = 0;
	int ret;

	lockdep_assert_held(&dp->lock);

	state.mode = dp->mode;
	if (state.mode >= TYPEC_STATE_MODAL) {
		data.status = DP_STATUS_ENABLED;
		if (dp->hpd)
			data.status |= DP_STATUS_HPD_STATE;
		if (irq_hpd)
			data.status |= DP_STATUS_IRQ_HPD;
		/* states count up from pin assignment A */
		data.conf = DP_CONF_SET_PIN_ASSIGN(BIT(state.mode - TYPEC_DP_STATE_A));
		state.alt = &dp->alt;
		state.data = &data;
	}

	ret = typec_mux_set(dp->mux, &state);
	if (ret) {
		dev_err(dp->dev, "mode switch to %lu failed: %d\n", state.mode, ret);
		first = ret;
	}

	rstate.alt = state.alt;
	rstate.mode = state.mode;
	rstate.data = state.data;
	ret = typec_retimer_set(dp->retimer, &rstate);
	if (ret) {
		dev_err(dp->dev, "retimer switch to %lu failed: %d\n", rstate.mode, ret);
		if (!first)
			first = ret;
	}

	return first;
}

static ssize_t mode_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	struct vorlan_dp *dp = dev_get_drvdata(dev);
	unsigned long mode = READ_ONCE(dp->mode);
	unsigned int i;

	for (i = 0; i < ARRAY_SIZE(modes); i++)
		if (modes[i].state == mode)
			return sysfs_emit(buf, "%s\n", modes[i].name);

	return -EINVAL;
}

static ssize_t mode_store(struct device *dev, struct device_attribute *attr,
			  const char *buf, size_t count)
{
	struct vorlan_dp *dp = dev_get_drvdata(dev);
	unsigned int i;
	int ret;

	for (i = 0; i < ARRAY_SIZE(modes); i++)
		if (sysfs_streq(buf, modes[i].name))
			break;
	if (i == ARRAY_SIZE(modes))
		return -EINVAL;

	guard(mutex)(&dp->lock);
	dp->mode = modes[i].state;
	ret = vorlan_dp_set_mode(dp, false);

	return ret ? ret : count;
}
static DEVICE_ATTR_RW(mode);

static ssize_t orientation_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	struct vorlan_dp *dp = dev_get_drvdata(dev);

	return sysfs_emit(buf, "%s\n", orientation_names[READ_ONCE(dp->orientation)]);
}

static ssize_t orientation_store(struct device *dev, struct device_attribute *attr,
				 const char *buf, size_t count)
{
	struct vorlan_dp *dp = dev_get_drvdata(dev);
	int orientation;
	int ret;

	orientation = sysfs_match_string(orientation_names, buf);
	if (orientation < 0)
		return orientation;

	guard(mutex)(&dp->lock);
	ret = typec_switch_set(dp->sw, orientation);
	if (ret)
		return ret;
	dp->orientation = orientation;

	return count;
}
static DEVICE_ATTR_RW(orientation);

static ssize_t hpd_show(struct device *dev, struct device_attribute *attr, char *buf)
{
	struct vorlan_dp *dp = dev_get_drvdata(dev);

	return sysfs_emit(buf, "%d\n", READ_ONCE(dp->hpd));
}

static ssize_t hpd_store(struct device *dev, struct device_attribute *attr,
			 const char *buf, size_t count)
{
	struct vorlan_dp *dp = dev_get_drvdata(dev);
	bool irq_hpd = false;
	bool level;
	int ret = 0;

	if (sysfs_streq(buf, "irq")) {
		level = true;
		irq_hpd = true;
	} else if (kstrtobool(buf, &level)) {
		return -EINVAL;
	}

	guard(mutex)(&dp->lock);
	if (level && dp->mode < TYPEC_STATE_MODAL)
		return -EBUSY;

	dp->hpd = level;
	if (dp->mode >= TYPEC_STATE_MODAL)
		ret = vorlan_dp_set_mode(dp, irq_hpd);

	/* the display chain hears of the level even when switching failed */
	drm_aux_hpd_bridge_notify(&dp->bridge->dev,
				  level ? connector_status_connected :
					  connector_status_disconnected);

	return ret ? ret : count;
}
static DEVICE_ATTR_RW(hpd);

static struct attribute *vorlan_dp_attrs[] = {
	&dev_attr_orientation.attr,
	&dev_attr_mode.attr,
	&dev_attr_hpd.attr,
	NULL
};

ATTRIBUTE_GROUPS(vorlan_dp);

static void vorlan_dp_put_mux(void *mux)
{
	typec_mux_put(mux);
}

static void vorlan_dp_put_retimer(void *retimer)
{
	typec_retimer_put(retimer);
}

static void vorlan_dp_put_switch(void *sw)
{
	typec_switch_put(sw);
}

/* The kinds of switch the Type-C class looks up, with its limits per kind. */
static const struct {
	const char *id;
	unsigned int max;
} vorlan_dp_kinds[] = {
	{ "mode-switch", VORLAN_DP_MAX_SWITCHES },
	{ "retimer-switch", 1 },
	{ "orientation-switch", VORLAN_DP_MAX_SWITCHES },
};

/*
 * The class's own match: a graph link counts only to a node with the
 * kind's property, a phandle in the property of that name always; each
 * node once.
 */
static void *vorlan_dp_match(const struct fwnode_handle *fwnode, const char *id,
			     void *data)
{
	struct fwnode_handle **found = data;
	unsigned int i;

	if (id && !fwnode_property_present(fwnode, id))
		return NULL;
	for (i = 0; i < VORLAN_DP_MAX_SWITCHES && found[i]; i++)
		if (found[i] == fwnode)
			return NULL;
	return fwnode_handle_get((struct fwnode_handle *)fwnode);
}

/*
 * The device that registers a node's switch: the node's own, or the
 * nearest ancestor's for a switch that a device registers for a child node.
 */
static struct device *vorlan_dp_provider(struct fwnode_handle *node)
{
	struct fwnode_handle *parent;
	struct device *provider;

	provider = get_dev_from_fwnode(node);
	if (provider)
		return provider;
	fwnode_for_each_parent_node(node, parent) {
		provider = get_dev_from_fwnode(parent);
		if (provider) {
			fwnode_handle_put(parent);
			return provider;
		}
	}
	return NULL;
}

static bool vorlan_dp_bound(struct device *provider)
{
	return READ_ONCE(provider->links.status) == DL_DEV_DRIVER_BOUND;
}

/*
 * Nothing tells a switch's user that its provider went away, and the
 * provider's state goes with it: a managed link to each provider makes the
 * driver core unbind the connector first. The links come before the
 * handles, so an unbind that starts later waits for this probe.
 *
 * fw_devlink already holds a sync-state-only link to each provider behind
 * the connector's graph, which reads "consumer probe" from the start of
 * this probe whatever the provider does; device_link_add() returns it made
 * permanent. Linking to a provider without a driver would trip the driver
 * core's checks when this probe fails, hence the first test; an unbind
 * that had already passed its check of the links before this probe began
 * shows only in the provider's state after the link, hence the second.
 */
static int vorlan_dp_link(struct device *dev, struct fwnode_handle *node,
			  const char *id)
{
	struct device *provider __free(put_device) = vorlan_dp_provider(node);

	/* as the class's own look-up would, for a provider not there yet */
	if (!provider)
		return dev_err_probe(dev, -EPROBE_DEFER, "no %s\n", id);
	if (!vorlan_dp_bound(provider))
		return dev_err_probe(dev, -EPROBE_DEFER, "%pfwP not bound\n", node);
	if (!device_link_add(dev, provider, DL_FLAG_AUTOREMOVE_CONSUMER))
		return dev_err_probe(dev, -EINVAL, "cannot link to %pfwP\n", node);
	if (!vorlan_dp_bound(provider))
		return dev_err_probe(dev, -EPROBE_DEFER, "%pfwP not bound\n", node);
	return 0;
}

/* Links to the providers the Type-C class will hand the switches of. */
static int vorlan_dp_link_providers(struct device *dev,
				    struct fwnode_handle *connector)
{
	struct fwnode_handle *found[VORLAN_DP_MAX_SWITCHES];
	unsigned int i;
	int ret = 0;
	int n, j;

	for (i = 0; i < ARRAY_SIZE(vorlan_dp_kinds) && !ret; i++) {
		memset(found, 0, sizeof(found));
		n = fwnode_connection_find_matches(connector, vorlan_dp_kinds[i].id,
						   found, vorlan_dp_match,
						   (void **)found, vorlan_dp_kinds[i].max);
		for (j = 0; j < n; j++) {
			if (!ret)
				ret = vorlan_dp_link(dev, found[j], vorlan_dp_kinds[i].id);
			fwnode_handle_put(found[j]);
		}
	}
	return ret;
}

static int vorlan_dp_probe(struct platform_device *pdev)
{
	struct device *dev = &pdev->dev;
	struct vorlan_dp *dp;
	int ret;

	dp = devm_kzalloc(dev, sizeof(*dp), GFP_KERNEL);
	if (!dp)
		return -ENOMEM;

	dp->dev = dev;
	ret = devm_mutex_init(dev, &dp->lock);
	if (ret)
		return ret;
	dp->alt.svid = USB_TYPEC_DP_SID;
	dp->alt.mode = USB_TYPEC_DP_MODE;
	dp->alt.active = 1;
	dp->orientation = TYPEC_ORIENTATION_NONE;
	dp->mode = TYPEC_STATE_SAFE;

	struct fwnode_handle *connector __free(fwnode_handle) =
		device_get_named_child_node(dev, "connector");
	if (!connector)
		return dev_err_probe(dev, -ENODEV, "no connector node\n");

	dp->bridge = devm_drm_dp_hpd_bridge_alloc(dev, to_of_node(connector));
	if (IS_ERR(dp->bridge))
		return PTR_ERR(dp->bridge);

	ret = vorlan_dp_link_providers(dev, connector);
	if (ret)
		return ret;

	dp->mux = fwnode_typec_mux_get(connector);
	if (IS_ERR(dp->mux))
		return dev_err_probe(dev, PTR_ERR(dp->mux), "no mode-switch\n");
	ret = devm_add_action_or_reset(dev, vorlan_dp_put_mux, dp->mux);
	if (ret)
		return ret;

	dp->retimer = fwnode_typec_retimer_get(connector);
	if (IS_ERR(dp->retimer))
		return dev_err_probe(dev, PTR_ERR(dp->retimer), "no retimer-switch\n");
	ret = devm_add_action_or_reset(dev, vorlan_dp_put_retimer, dp->retimer);
	if (ret)
		return ret;

	dp->sw = fwnode_typec_switch_get(connector);
	if (IS_ERR(dp->sw))
		return dev_err_probe(dev, PTR_ERR(dp->sw), "no orientation-switch\n");
	ret = devm_add_action_or_reset(dev, vorlan_dp_put_switch, dp->sw);
	if (ret)
		return ret;

	platform_set_drvdata(pdev, dp);

	return devm_drm_dp_hpd_bridge_add(dev, dp->bridge);
}

static const struct of_device_id vorlan_dp_of_match[] = {
	{ .compatible = "samsung,portmux" },
	{ }
};
MODULE_DEVICE_TABLE(of, vorlan_dp_of_match);

static struct platform_driver vorlan_dp_driver = {
	.probe = vorlan_dp_probe,
	.driver = {
		.name = "portmux",
		.of_match_table = vorlan_dp_of_match,
		.dev_groups = vorlan_dp_groups,
	},
};

module_platform_driver(vorlan_dp_driver);

MODULE_DESCRIPTION("Galaxy Tab S5e USB-C DisplayPort alt mode, driven from userspace");
MODULE_LICENSE("GPL");
