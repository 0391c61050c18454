/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: error numbers. The user-visible ones carry the same values as the
 * host's, so this header and <errno.h> can meet in one C++ file.
 */
#ifndef _HOSTSIM_LINUX_ERRNO_H
#define _HOSTSIM_LINUX_ERRNO_H

#define EPERM		1
#define ENOENT		2
#define EINTR		4
#define EIO		5
#define ENXIO		6
#define E2BIG		7
#define EAGAIN		11
#define ENOMEM		12
#define EACCES		13
#define EFAULT		14
#define EBUSY		16
#define EEXIST		17
#define ENODEV		19
#define EINVAL		22
#define ENOSPC		28
#define EPIPE		32
#define ERANGE		34
#define EDEADLK		35
#define ENOSYS		38
#define ENODATA		61
#define ETIME		62
#define EPROTO		71
#define ESHUTDOWN	108
#define EBADMSG		74
#define EOVERFLOW	75
#define EILSEQ		84
#define EREMOTEIO	121
#define EOPNOTSUPP	95
#define ETIMEDOUT	110
#define EALREADY	114
#define ECANCELED	125

/* Kernel-internal codes, never seen by user space */
#define ERESTARTSYS	512
#define EPROBE_DEFER	517
#define ENOIOCTLCMD	515
#define ENOTSUPP	524

#endif
