/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: debugfs. A tree of directories and files that tests open, read
 * and write by path (hostsim::debugfs_read/write).
 */
#ifndef _HOSTSIM_LINUX_DEBUGFS_H
#define _HOSTSIM_LINUX_DEBUGFS_H

#include "linux/err.h"
#include "linux/fs.h"
#include "linux/types.h"

struct dentry;

/* A reduced file-operations table with only read, write and llseek. */
struct debugfs_short_fops {
	ssize_t (*read)(struct file *file, char __user *buf, size_t count, loff_t *ppos);
	ssize_t (*write)(struct file *file, const char __user *buf, size_t count, loff_t *ppos);
	loff_t (*llseek)(struct file *file, loff_t offset, int whence);
};

#ifdef __cplusplus
extern "C" {
#endif
struct dentry *debugfs_create_dir(const char *name, struct dentry *parent);
struct dentry *debugfs_create_file_full(const char *name, umode_t mode, struct dentry *parent,
					void *data, const void *aux,
					const struct file_operations *fops);
struct dentry *debugfs_create_file_short(const char *name, umode_t mode, struct dentry *parent,
					 void *data, const void *aux,
					 const struct debugfs_short_fops *fops);
void debugfs_remove(struct dentry *dentry);
#ifdef __cplusplus
}
#endif

/* Both names call the same function. */
#define debugfs_remove_recursive debugfs_remove

#ifndef __cplusplus
/* _Generic chooses the full or short creator from the static type of fops, and passes NULL as aux.
   It is defined only for C, so C++ code calls the _full or _short function directly. */
#define debugfs_create_file(name, mode, parent, data, fops)			\
	_Generic(fops,								\
		 const struct file_operations *: debugfs_create_file_full,	\
		 const struct debugfs_short_fops *: debugfs_create_file_short,	\
		 struct file_operations *: debugfs_create_file_full,		\
		 struct debugfs_short_fops *: debugfs_create_file_short)	\
		(name, mode, parent, data, NULL, fops)
#endif

#endif
