/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * Shared by the emulators.
 *
 * module_emu_driver(): a platform driver whose devices keep their controls
 * under one debugfs directory. The directory exists before the first probe
 * and goes only after the last device is gone.
 *
 * struct emu_log: the record of what an emulator saw, one line per event,
 * shown in debugfs as "log" (any write empties it) and "dropped" (lines that
 * did not fit since it was last emptied: a check that misses a line can tell
 * a full log from an event that never came). A line that does not fit is
 * dropped whole, never cut.
 *
 * The log's lock is its owner's device lock: an emulator keeps the state
 * that its lines record under log.lock too, so a change and its line are
 * one step for a reader of the log.
 */
#ifndef VORLAN_EMU_H
#define VORLAN_EMU_H

#include <linux/bits.h>
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/lockdep.h>
#include <linux/math64.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/sched/clock.h>
#include <linux/sizes.h>
#include <linux/sprintf.h>
#include <linux/time64.h>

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

#define EMU_LOG_SIZE	SZ_64K

/* Each line starts with the kernel log's time, "<s.us> ". */
#define EMU_LOG_TIMES	BIT(0)

struct emu_log {
	struct mutex lock;	/* the owner's device lock; the fields below */
	unsigned int flags;
	size_t len;		/* whole lines */
	size_t end;		/* of the line being written */
	bool open;		/* a line is being written */
	bool full;		/* and it does not fit */
	u32 dropped;
	char buf[EMU_LOG_SIZE];
};

static inline void log_init(struct emu_log *log, unsigned int flags)
{
	mutex_init(&log->lock);
	log->flags = flags;
}

static inline __printf(2, 0) void log_vput(struct emu_log *log, const char *fmt,
					   va_list args)
{
	size_t room = EMU_LOG_SIZE - log->end;
	int n;

	if (log->full)
		return;
	n = vsnprintf(log->buf + log->end, room, fmt, args);
	if (n >= room)
		log->full = true;
	else
		log->end += n;
}

static inline __printf(2, 3) void log_put(struct emu_log *log, const char *fmt, ...)
{
	va_list args;

	va_start(args, fmt);
	log_vput(log, fmt, args);
	va_end(args);
}

static inline void log_begin(struct emu_log *log)
{
	u64 s;
	u32 ns;

	lockdep_assert_held(&log->lock);
	if (log->open)
		return;
	log->open = true;
	if (log->flags & EMU_LOG_TIMES) {
		s = div_u64_rem(sched_clock(), NSEC_PER_SEC, &ns);
		log_put(log, "%llu.%06u ", s, ns / (u32)NSEC_PER_USEC);
	}
}

/* Adds to the line being written, beginning one when none is. */
static inline __printf(2, 3) void log_add(struct emu_log *log, const char *fmt, ...)
{
	va_list args;

	log_begin(log);
	va_start(args, fmt);
	log_vput(log, fmt, args);
	va_end(args);
}

/* Ends the line: kept whole, or dropped and counted when it did not fit. */
static inline void log_end(struct emu_log *log)
{
	log_begin(log);
	if (log->full || log->end == EMU_LOG_SIZE) {
		log->end = log->len;
		log->dropped++;
	} else {
		/* where the NUL of the last piece went */
		log->buf[log->end++] = '\n';
		log->len = log->end;
	}
	log->open = false;
	log->full = false;
}

/* One whole line. */
static inline __printf(2, 3) void log_line(struct emu_log *log, const char *fmt, ...)
{
	va_list args;

	log_begin(log);
	va_start(args, fmt);
	log_vput(log, fmt, args);
	va_end(args);
	log_end(log);
}

static inline ssize_t emu_log_read(struct file *f, char __user *ubuf, size_t len,
				   loff_t *pos)
{
	struct emu_log *log = file_inode(f)->i_private;

	guard(mutex)(&log->lock);
	return simple_read_from_buffer(ubuf, len, pos, log->buf, log->len);
}

static inline ssize_t emu_log_clear(struct file *f, const char __user *ubuf,
				    size_t len, loff_t *pos)
{
	struct emu_log *log = file_inode(f)->i_private;

	guard(mutex)(&log->lock);
	log->len = 0;
	log->end = 0;
	log->dropped = 0;
	return len;
}

/* "log" and "dropped" of @log in @dir. */
static inline void log_create_files(struct dentry *dir, struct emu_log *log)
{
	static const struct file_operations fops = {
		.owner = THIS_MODULE,
		.read = emu_log_read,
		.write = emu_log_clear,
		.llseek = default_llseek,
	};

	debugfs_create_file("log", 0600, dir, log, &fops);
	debugfs_create_u32("dropped", 0400, dir, &log->dropped);
}

#endif
