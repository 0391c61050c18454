// SPDX-License-Identifier: GPL-2.0-only
/*
 * A minimal module for hostsim's own tests: parameters of each kind, an
 * I2C device table and init/exit that count their calls.
 */

#include <linux/i2c.h>
#include <linux/module.h>
#include <linux/moduleparam.h>

static int level = 3;
module_param(level, int, 0644);
MODULE_PARM_DESC(level, "a writable number");

static bool enabled;
module_param(enabled, bool, 0444);
MODULE_PARM_DESC(enabled, "a switch set at load");

static unsigned int limit = 10;
module_param(limit, uint, 0644);
MODULE_PARM_DESC(limit, "an unsigned number");

int simmod_inits, simmod_exits;
int simmod_level(void);
bool simmod_enabled(void);
unsigned int simmod_limit(void);

int simmod_level(void)
{
	return level;
}

bool simmod_enabled(void)
{
	return enabled;
}

unsigned int simmod_limit(void)
{
	return limit;
}

static const struct i2c_device_id simmod_ids[] = {
	{ "simchip" },
	{ }
};
MODULE_DEVICE_TABLE(i2c, simmod_ids);

static int __init simmod_init(void)
{
	simmod_inits++;
	return 0;
}
module_init(simmod_init);

static void __exit simmod_exit(void)
{
	simmod_exits++;
}
module_exit(simmod_exit);

MODULE_DESCRIPTION("hostsim test module");
MODULE_LICENSE("GPL");
MODULE_FIRMWARE("sim/one.fw");
