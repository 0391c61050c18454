/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: the input core. Registered devices keep a record of the events
 * that reach handlers (after the core's filtering) for the tests.
 */
#ifndef _HOSTSIM_LINUX_INPUT_H
#define _HOSTSIM_LINUX_INPUT_H

#include "linux/bitops.h"
#include "linux/device.h"
#include "linux/input-event-codes.h"
#include "linux/timer.h"
#include "linux/types.h"

struct input_id {
	u16 bustype;
	u16 vendor;
	u16 product;
	u16 version;
};

struct input_dev {
	const char *name;
	const char *phys;
	const char *uniq;
	struct input_id id;

	/* Capability bitmaps with one bit per code, sized from the *_CNT counts of the event-codes
	   header. */
	unsigned long evbit[BITS_TO_LONGS(EV_CNT)];
	unsigned long keybit[BITS_TO_LONGS(KEY_CNT)];
	unsigned long mscbit[BITS_TO_LONGS(MSC_CNT)];

	/* keycode points to keycodemax entries, each keycodesize bytes wide. */
	unsigned int keycodemax;
	unsigned int keycodesize;
	void *keycode;

	struct timer_list timer;
	int rep[REP_CNT];

	/* Per-key state bitmap, sized like keybit. */
	unsigned long key[BITS_TO_LONGS(KEY_CNT)];

	/* Embedded, so to_input_dev recovers the input device and its drvdata holds the driver's
	   pointer. */
	struct device dev;
	/* simulator state */
	void *hs;
};

#define to_input_dev(d)	container_of(d, struct input_dev, dev)

#ifdef __cplusplus
extern "C" {
#endif
struct input_dev *input_allocate_device(void);
struct input_dev *devm_input_allocate_device(struct device *dev);
void input_free_device(struct input_dev *dev);
int __must_check input_register_device(struct input_dev *dev);
void input_unregister_device(struct input_dev *dev);
void input_event(struct input_dev *dev, unsigned int type, unsigned int code, int value);
void input_set_capability(struct input_dev *dev, unsigned int type, unsigned int code);
#ifdef __cplusplus
}
#endif

static inline void *input_get_drvdata(struct input_dev *dev)
{
	return dev_get_drvdata(&dev->dev);
}

static inline void input_set_drvdata(struct input_dev *dev, void *data)
{
	dev_set_drvdata(&dev->dev, data);
}

static inline void input_report_key(struct input_dev *dev, unsigned int code, int value)
{
	/* !! folds any nonzero value to 1, so a key report of 5 becomes 1 and only 0 and 1 reach
	   input_event. */
	input_event(dev, EV_KEY, code, !!value);
}

static inline void input_sync(struct input_dev *dev)
{
	/* Emits EV_SYN / SYN_REPORT with value 0, marking the end of one batch of events. */
	input_event(dev, EV_SYN, SYN_REPORT, 0);
}

#endif
