/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * Shared by the emulators: a platform driver whose devices keep their
 * controls under one debugfs directory. The directory exists before the
 * first probe and goes only after the last device is gone.
 */
#ifndef VORLAN_EMU_H
#define VORLAN_EMU_H

#include <linux/debugfs.h>
#include <linux/module.h>
#include <linux/platform_device.h>

#define module_emu_driver(__driver, __dir, __name)			\
static int __init __driver##_init(void)					\
{									\
	int ret;							\
									\
	__dir = debugfs_create_dir(__name, NULL);			\
	ret = platform_driver_register(&__driver);			\
	if (ret)							\
		debugfs_remove_recursive(__dir);			\
	return ret;							\
}									\
module_init(__driver##_init);						\
									\
static void __exit __driver##_exit(void)				\
{									\
	platform_driver_unregister(&__driver);				\
	debugfs_remove_recursive(__dir);				\
}									\
module_exit(__driver##_exit)

#endif
