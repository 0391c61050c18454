/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: the file side of debugfs files: open files and their operations. */
#ifndef _HOSTSIM_LINUX_FS_H
#define _HOSTSIM_LINUX_FS_H

#include "linux/compiler.h"
#include "linux/types.h"

struct module;

/* Signed, so an llseek result can carry a negative error code. */
typedef __INT64_TYPE__ loff_t;

/* i_private holds the per-file pointer that handlers reach through file_inode(file)->i_private. */
struct inode {
	void *i_private;
	umode_t i_mode;
};

/* f_pos is the current offset; read and write handlers receive a pointer to an offset and advance
   it. */
struct file {
	void *private_data;
	loff_t f_pos;
	struct inode *f_inode;
};

/* Handlers left NULL are not provided by the file. */
struct file_operations {
	struct module *owner;
	loff_t (*llseek)(struct file *file, loff_t offset, int whence);
	ssize_t (*read)(struct file *file, char __user *buf, size_t count, loff_t *ppos);
	ssize_t (*write)(struct file *file, const char __user *buf, size_t count, loff_t *ppos);
	int (*open)(struct inode *inode, struct file *file);
	int (*release)(struct inode *inode, struct file *file);
};

#ifdef __cplusplus
extern "C" {
#endif
int simple_open(struct inode *inode, struct file *file);
ssize_t simple_read_from_buffer(void __user *to, size_t count, loff_t *ppos,
				const void *from, size_t available);
ssize_t simple_write_to_buffer(void *to, size_t available, loff_t *ppos,
			       const void __user *from, size_t count);
#ifdef __cplusplus
}
#endif

/* Reads f_inode with no NULL check, so f must point to a set-up file. */
static inline struct inode *file_inode(const struct file *f)
{
	return f->f_inode;
}

#endif
