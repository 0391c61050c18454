/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: device messages, captured with level and device name. */
#ifndef _HOSTSIM_LINUX_DEV_PRINTK_H
#define _HOSTSIM_LINUX_DEV_PRINTK_H

#include "linux/compiler.h"
#include "linux/printk.h"

struct device;

#ifdef __cplusplus
extern "C" {
#endif
/* The __printf attributes let the compiler check each format string against its arguments. */
void _dev_printk(const char *level, const struct device *dev, const char *fmt, ...) __printf(3, 4);
void _dev_err(const struct device *dev, const char *fmt, ...) __printf(2, 3);
void _dev_warn(const struct device *dev, const char *fmt, ...) __printf(2, 3);
void _dev_notice(const struct device *dev, const char *fmt, ...) __printf(2, 3);
void _dev_info(const struct device *dev, const char *fmt, ...) __printf(2, 3);
int dev_err_probe(const struct device *dev, int err, const char *fmt, ...) __printf(3, 4);
const char *dev_driver_string(const struct device *dev);
#ifdef __cplusplus
}
#endif

#ifndef dev_fmt
/* The default leaves formats unchanged. A file that defines dev_fmt before including this header
   gets its own format applied to every message. */
#define dev_fmt(fmt) fmt
#endif

/* ##__VA_ARGS__ drops the trailing comma when no arguments follow the format. */
#define dev_printk(level, dev, fmt, ...) _dev_printk(level, dev, dev_fmt(fmt), ##__VA_ARGS__)
#define dev_err(dev, fmt, ...)		_dev_err(dev, dev_fmt(fmt), ##__VA_ARGS__)
#define dev_warn(dev, fmt, ...)		_dev_warn(dev, dev_fmt(fmt), ##__VA_ARGS__)
#define dev_notice(dev, fmt, ...)	_dev_notice(dev, dev_fmt(fmt), ##__VA_ARGS__)
#define dev_info(dev, fmt, ...)		_dev_info(dev, dev_fmt(fmt), ##__VA_ARGS__)
/* The if (0) keeps the format and arguments type-checked, but the message is never printed. */
#define dev_dbg(dev, fmt, ...) \
	({ if (0) _dev_printk(KERN_DEBUG, dev, dev_fmt(fmt), ##__VA_ARGS__); })

/* Always warns. The message is prefixed with the driver string and the device name. */
#define dev_WARN(dev, format, arg...) \
	WARN(1, "%s %s: " format, dev_driver_string(dev), dev_name(dev), ##arg)
/* Through WARN_ONCE, this reports at most once per call site for each boot id, and only when the
   condition holds. */
#define dev_WARN_ONCE(dev, condition, format, arg...) \
	WARN_ONCE(condition, "%s %s: " format, dev_driver_string(dev), dev_name(dev), ##arg)

#endif
