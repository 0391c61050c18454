/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: the firmware loader; files come from the test's table. */
#ifndef _HOSTSIM_LINUX_FIRMWARE_H
#define _HOSTSIM_LINUX_FIRMWARE_H

#include "linux/cleanup.h"
#include "linux/compiler.h"
#include "linux/types.h"

struct device;

/* data points to size bytes of the file's contents. */
struct firmware {
	size_t size;
	const u8 *data;
	void *priv;
};

#ifdef __cplusplus
extern "C" {
#endif
int request_firmware(const struct firmware **fw, const char *name, struct device *device);
int firmware_request_nowarn(const struct firmware **fw, const char *name, struct device *device);
void release_firmware(const struct firmware *fw);
#ifdef __cplusplus
}
#endif

#ifndef __cplusplus
/* Scope-exit cleanup for C only; it releases only a non-NULL pointer, so a variable still NULL
   after a failed request needs no special path. */
DEFINE_FREE(firmware, struct firmware *, if (_T) release_firmware(_T))
#endif

#endif
