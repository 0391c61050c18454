/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: the MIPI DSI bus. Hosts are test models registered on DT nodes;
 * devices come from the host's child nodes or from drivers; the DCS helpers
 * go through the host's transfer as the 7.2 core's do.
 */
#ifndef _HOSTSIM_DRM_DRM_MIPI_DSI_H
#define _HOSTSIM_DRM_DRM_MIPI_DSI_H

#include "linux/bits.h"
#include "linux/delay.h"
#include "linux/device.h"
#include "linux/types.h"

struct drm_dsc_config;
struct mipi_dsi_host;
struct mipi_dsi_device;
struct module;

/* Flag bits for mipi_dsi_msg.flags. Each is a separate bit, so they can be OR-ed together, and the
   values fit the u16 field. */
#define MIPI_DSI_MSG_REQ_ACK	BIT(0)
#define MIPI_DSI_MSG_USE_LPM	BIT(1)

/* One packet passed to the host's transfer op. tx_buf and tx_len give the bytes to send. rx_buf
   and rx_len give the room for any reply. */
struct mipi_dsi_msg {
	u8 channel;
	u8 type;
	u16 flags;

	size_t tx_len;
	const void *tx_buf;

	size_t rx_len;
	void *rx_buf;
};

/* Callbacks a host supplies. transfer returns a signed size, so one return value carries both a
   length and a negative error. */
struct mipi_dsi_host_ops {
	int (*attach)(struct mipi_dsi_host *host, struct mipi_dsi_device *dsi);
	int (*detach)(struct mipi_dsi_host *host, struct mipi_dsi_device *dsi);
	ssize_t (*transfer)(struct mipi_dsi_host *host, const struct mipi_dsi_msg *msg);
};

/* ops points to the host's callback table. list is the link a host uses to sit on a list. */
struct mipi_dsi_host {
	struct device *dev;
	const struct mipi_dsi_host_ops *ops;
	struct list_head list;
};

/* Bit values for mipi_dsi_device.mode_flags. Bits 3 to 8 are not given names here. */
#define MIPI_DSI_MODE_VIDEO		BIT(0)
#define MIPI_DSI_MODE_VIDEO_BURST	BIT(1)
#define MIPI_DSI_MODE_VIDEO_SYNC_PULSE	BIT(2)
#define MIPI_DSI_MODE_NO_EOT_PACKET	BIT(9)
#define MIPI_DSI_CLOCK_NON_CONTINUOUS	BIT(10)
#define MIPI_DSI_MODE_LPM		BIT(11)

/* The enumerators take the implicit values 0 to 4. A zeroed device therefore reads as
   MIPI_DSI_FMT_RGB888. */
enum mipi_dsi_pixel_format {
	MIPI_DSI_FMT_RGB888,
	MIPI_DSI_FMT_RGB666,
	MIPI_DSI_FMT_RGB666_PACKED,
	MIPI_DSI_FMT_RGB565,
	MIPI_DSI_FMT_RGB101010,
};

/* This one size bounds both mipi_dsi_device_info.type and mipi_dsi_device.name. A type that fits
   one array therefore fits the other. */
#define DSI_DEV_NAME_SIZE		20

struct mipi_dsi_device_info {
	char type[DSI_DEV_NAME_SIZE];
	u32 channel;
	struct device_node *node;
};

/* The struct device is embedded, not pointed to. to_mipi_dsi_device recovers the DSI device from
   &dsi->dev, and the drvdata helpers store their pointer in that embedded device. */
struct mipi_dsi_device {
	struct mipi_dsi_host *host;
	struct device dev;
	bool attached;

	char name[DSI_DEV_NAME_SIZE];
	unsigned int channel;
	unsigned int lanes;
	enum mipi_dsi_pixel_format format;
	unsigned long mode_flags;
	unsigned long hs_rate;
	unsigned long lp_rate;
	struct drm_dsc_config *dsc;
};

/* Once accum_err is non-zero, mipi_dsi_msleep and mipi_dsi_usleep_range skip their sleeps. A
   context should therefore start with accum_err at 0. */
struct mipi_dsi_multi_context {
	struct mipi_dsi_device *dsi;
	int accum_err;
};

/* Bits of the power-mode byte that mipi_dsi_dcs_get_power_mode returns through *mode. A byte of
   0x1C has all three set: 4 + 8 + 16. */
#define MIPI_DSI_DCS_POWER_MODE_DISPLAY (1 << 2)
#define MIPI_DSI_DCS_POWER_MODE_NORMAL  (1 << 3)
#define MIPI_DSI_DCS_POWER_MODE_SLEEP   (1 << 4)

struct mipi_dsi_driver {
	struct device_driver driver;
	int (*probe)(struct mipi_dsi_device *dsi);
	void (*remove)(struct mipi_dsi_device *dsi);
	void (*shutdown)(struct mipi_dsi_device *dsi);
};

/* Both macros subtract the member's offset. They are only valid on a pointer to the dev or driver
   member of the named type. */
#define to_mipi_dsi_device(__dev)	container_of(__dev, struct mipi_dsi_device, dev)
#define to_mipi_dsi_driver(__drv)	container_of(__drv, struct mipi_dsi_driver, driver)

#ifdef __cplusplus
extern "C" {
#endif
extern const struct bus_type mipi_dsi_bus_type;

int mipi_dsi_host_register(struct mipi_dsi_host *host);
void mipi_dsi_host_unregister(struct mipi_dsi_host *host);
struct mipi_dsi_host *of_find_mipi_dsi_host_by_node(struct device_node *node);

struct mipi_dsi_device *mipi_dsi_device_register_full(struct mipi_dsi_host *host,
						      const struct mipi_dsi_device_info *info);
void mipi_dsi_device_unregister(struct mipi_dsi_device *dsi);
struct mipi_dsi_device *devm_mipi_dsi_device_register_full(struct device *dev,
							   struct mipi_dsi_host *host,
							   const struct mipi_dsi_device_info *info);
int mipi_dsi_attach(struct mipi_dsi_device *dsi);
int mipi_dsi_detach(struct mipi_dsi_device *dsi);
int devm_mipi_dsi_attach(struct device *dev, struct mipi_dsi_device *dsi);
int mipi_dsi_set_maximum_return_packet_size(struct mipi_dsi_device *dsi, u16 value);

ssize_t mipi_dsi_dcs_write_buffer(struct mipi_dsi_device *dsi, const void *data, size_t len);
ssize_t mipi_dsi_dcs_write(struct mipi_dsi_device *dsi, u8 cmd, const void *data, size_t len);
ssize_t mipi_dsi_dcs_read(struct mipi_dsi_device *dsi, u8 cmd, void *data, size_t len);
int mipi_dsi_dcs_get_power_mode(struct mipi_dsi_device *dsi, u8 *mode);
int mipi_dsi_dcs_enter_sleep_mode(struct mipi_dsi_device *dsi);
int mipi_dsi_dcs_exit_sleep_mode(struct mipi_dsi_device *dsi);
int mipi_dsi_dcs_set_display_off(struct mipi_dsi_device *dsi);
int mipi_dsi_dcs_set_display_on(struct mipi_dsi_device *dsi);
void mipi_dsi_dcs_write_buffer_multi(struct mipi_dsi_multi_context *ctx,
				     const void *data, size_t len);
void mipi_dsi_dcs_exit_sleep_mode_multi(struct mipi_dsi_multi_context *ctx);
void mipi_dsi_dcs_enter_sleep_mode_multi(struct mipi_dsi_multi_context *ctx);
void mipi_dsi_dcs_set_display_off_multi(struct mipi_dsi_multi_context *ctx);
void mipi_dsi_dcs_set_display_on_multi(struct mipi_dsi_multi_context *ctx);

int mipi_dsi_driver_register_full(struct mipi_dsi_driver *driver, struct module *owner);
void mipi_dsi_driver_unregister(struct mipi_dsi_driver *driver);
#ifdef __cplusplus
}
#endif

/* The do/while(0) makes the macro a single statement, so it is safe after an unbraced if. When
   accum_err is non-zero, no time passes on the virtual clock. */
#define mipi_dsi_msleep(ctx, delay)	\
	do {				\
		if (!(ctx)->accum_err)	\
			msleep(delay);	\
	} while (0)

#define mipi_dsi_usleep_range(ctx, min, max)	\
	do {					\
		if (!(ctx)->accum_err)		\
			usleep_range(min, max);	\
	} while (0)

/* The driver's private pointer lives in the embedded device's driver_data. */
static inline void *mipi_dsi_get_drvdata(const struct mipi_dsi_device *dsi)
{
	return dev_get_drvdata(&dsi->dev);
}

static inline void mipi_dsi_set_drvdata(struct mipi_dsi_device *dsi, void *data)
{
	dev_set_drvdata(&dsi->dev, data);
}

/* The caller's THIS_MODULE is passed as the owner. */
#define mipi_dsi_driver_register(driver) \
	mipi_dsi_driver_register_full(driver, THIS_MODULE)

/* Expands through module_driver, pairing the register and unregister calls for the driver. */
#define module_mipi_dsi_driver(__mipi_dsi_driver) \
	module_driver(__mipi_dsi_driver, mipi_dsi_driver_register, \
		      mipi_dsi_driver_unregister)

#endif
