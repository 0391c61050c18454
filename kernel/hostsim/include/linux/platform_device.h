/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: the platform bus; devices come from the root of the device tree. */
#ifndef _HOSTSIM_LINUX_PLATFORM_DEVICE_H
#define _HOSTSIM_LINUX_PLATFORM_DEVICE_H

#include "linux/device.h"
#include "linux/mod_devicetable.h"

/* The generic device is embedded, so to_platform_device can recover this struct from a struct
   device pointer. */
struct platform_device {
	const char *name;
	int id;
	bool id_auto;
	struct device dev;
	const struct platform_device_id *id_entry;
};

/* The callbacks receive the platform device, and the embedded device_driver lets
   to_platform_driver get back from the generic driver. */
struct platform_driver {
	int (*probe)(struct platform_device *pdev);
	void (*remove)(struct platform_device *pdev);
	void (*shutdown)(struct platform_device *pdev);
	struct device_driver driver;
	const struct platform_device_id *id_table;
	bool prevent_deferred_probe;
	bool driver_managed_dma;
};

#define to_platform_device(x)	container_of((x), struct platform_device, dev)
#define to_platform_driver(drv)	container_of((drv), struct platform_driver, driver)

#ifdef __cplusplus
extern "C" {
#endif
/* platform_driver_register fills owner and mod_name from the calling file's THIS_MODULE and
   KBUILD_MODNAME. */
int __platform_driver_register(struct platform_driver *drv, struct module *owner,
			       const char *mod_name);
void platform_driver_unregister(struct platform_driver *drv);
int platform_get_irq(struct platform_device *pdev, unsigned int num);
int platform_get_irq_optional(struct platform_device *pdev, unsigned int num);
#ifdef __cplusplus
}
#endif

#define platform_driver_register(drv) \
	__platform_driver_register(drv, THIS_MODULE, KBUILD_MODNAME)
/* Through module_driver, this registers the driver when the module loads and unregisters it when
   the module unloads. */
#define module_platform_driver(__platform_driver) \
	module_driver(__platform_driver, platform_driver_register, platform_driver_unregister)

/* Driver data lives in the embedded struct device, so both helpers forward to the generic
   dev_get_drvdata and dev_set_drvdata. */
static inline void *platform_get_drvdata(const struct platform_device *pdev)
{
	return dev_get_drvdata(&pdev->dev);
}

static inline void platform_set_drvdata(struct platform_device *pdev, void *data)
{
	dev_set_drvdata(&pdev->dev, data);
}

#endif
