/* SPDX-License-Identifier: GPL-2.0-only */
/*
 * hostsim: the SPI core. Controllers and their devices come from the
 * board's device tree; messages reach the test's device models.
 */
#ifndef _HOSTSIM_LINUX_SPI_SPI_H
#define _HOSTSIM_LINUX_SPI_SPI_H

#include "linux/bits.h"
#include "linux/device.h"
#include "linux/list.h"
#include "linux/mod_devicetable.h"
#include "linux/mutex.h"
#include "linux/string.h"
#include "linux/types.h"

/* uapi/linux/spi/spi.h */
#define SPI_CPHA		BIT(0)
/* SPI_MODE_n combine CPOL (bit 1) and CPHA (bit 0): SPI_MODE_1 is 0x1, SPI_MODE_2 is 0x2,
   SPI_MODE_3 is 0x3. */
#define SPI_CPOL		BIT(1)
#define SPI_MODE_0		(0 | 0)
#define SPI_MODE_1		(0 | SPI_CPHA)
#define SPI_MODE_2		(SPI_CPOL | 0)
#define SPI_MODE_3		(SPI_CPOL | SPI_CPHA)
#define SPI_MODE_X_MASK		(SPI_CPOL | SPI_CPHA)
#define SPI_CS_HIGH		BIT(2)
#define SPI_LSB_FIRST		BIT(3)
#define SPI_3WIRE		BIT(4)
#define SPI_LOOP		BIT(5)
#define SPI_NO_CS		BIT(6)
#define SPI_READY		BIT(7)
#define SPI_TX_DUAL		BIT(8)
#define SPI_TX_QUAD		BIT(9)
#define SPI_RX_DUAL		BIT(10)
#define SPI_RX_QUAD		BIT(11)
#define SPI_CS_WORD		BIT(12)
#define SPI_TX_OCTAL		BIT(13)
#define SPI_RX_OCTAL		BIT(14)
#define SPI_3WIRE_HIZ		BIT(15)
#define SPI_RX_CPHA_FLIP	BIT(16)
#define SPI_MOSI_IDLE_LOW	BIT(17)
#define SPI_MOSI_IDLE_HIGH	BIT(18)
/* kernel-internal mode bits */
#define SPI_NO_TX		BIT(31)
#define SPI_NO_RX		BIT(30)

/* One bit per word size, bit (bits - 1), for bits_per_word_mask: a controller taking 8- and 16-bit
   words sets SPI_BPW_MASK(8) | SPI_BPW_MASK(16), that is 0x80 | 0x8000. */
#define SPI_BPW_MASK(bits)	BIT((bits) - 1)

struct spi_controller;

/* value counts in the unit named by unit, one of the SPI_DELAY_UNIT_* codes: microseconds,
   nanoseconds or SCK clock cycles. */
struct spi_delay {
#define SPI_DELAY_UNIT_USECS	0
#define SPI_DELAY_UNIT_NSECS	1
#define SPI_DELAY_UNIT_SCK	2
	u16 value;
	u8 unit;
};

/* Embeds struct device as dev, so to_spi_device recovers the spi_device with container_of, and
   spi_set_drvdata/spi_get_drvdata keep driver data on that dev. */
struct spi_device {
	struct device dev;
	struct spi_controller *controller;
	u32 max_speed_hz;
	u8 chip_select;
	u8 bits_per_word;
	bool rt;
	u32 mode;
	int irq;
	void *controller_state;
	void *controller_data;
	char modalias[SPI_NAME_SIZE];
	const char *driver_override;
	struct spi_delay word_delay;
	struct spi_delay cs_setup;
	struct spi_delay cs_hold;
	struct spi_delay cs_inactive;
};

struct spi_controller {
	struct device dev;
	s16 bus_num;
	u16 num_chipselect;
	u32 mode_bits;
	u32 bits_per_word_mask;
	u32 min_speed_hz;
	u32 max_speed_hz;
	u16 flags;
	/* the bus lock: spi_bus_lock() holds the mutex and sets the flag */
	struct mutex bus_lock_mutex;
	bool bus_lock_flag;
	/* simulator state */
	void *hs;
};

/* One segment of a message: spi_write sets only tx_buf and spi_read only rx_buf, and len counts
   bytes for whichever buffers are set; transfer_list links it into spi_message.transfers. */
struct spi_transfer {
	const void *tx_buf;
	void *rx_buf;
	unsigned int len;
	u16 error;
	bool tx_sg_mapped;
	bool rx_sg_mapped;
	unsigned int dummy_data:1;
	unsigned int cs_off:1;
	unsigned int cs_change:1;
	unsigned int tx_nbits:4;
	unsigned int rx_nbits:4;
	unsigned int timestamped:1;
	bool dtr_mode;
	u8 bits_per_word;
	struct spi_delay delay;
	struct spi_delay cs_change_delay;
	struct spi_delay word_delay;
	u32 speed_hz;
	u32 effective_speed_hz;
	struct list_head transfer_list;
};

/* transfers must be set up by spi_message_init or spi_message_init_no_memset before any
   spi_message_add_tail, since an unset list head has no valid pointers. */
struct spi_message {
	struct list_head transfers;
	struct spi_device *spi;
	bool pre_optimized;
	bool optimized;
	bool prepared;
	int status;
	void (*complete)(void *context);
	void *context;
	unsigned int frame_length;
	unsigned int actual_length;
};

struct spi_driver {
	const struct spi_device_id *id_table;
	int (*probe)(struct spi_device *spi);
	void (*remove)(struct spi_device *spi);
	void (*shutdown)(struct spi_device *spi);
	struct device_driver driver;
};

#ifdef __cplusplus
extern "C" {
#endif
extern const struct bus_type spi_bus_type;
int __spi_register_driver(struct module *owner, struct spi_driver *sdrv);
void spi_unregister_driver(struct spi_driver *sdrv);
int spi_setup(struct spi_device *spi);
int spi_sync(struct spi_device *spi, struct spi_message *message);
/* spi_bus_lock holds bus_lock_mutex and sets bus_lock_flag; until spi_bus_unlock, the lock holder
   sends with spi_sync_locked. */
int spi_sync_locked(struct spi_device *spi, struct spi_message *message);
int spi_bus_lock(struct spi_controller *ctlr);
int spi_bus_unlock(struct spi_controller *ctlr);
int spi_write_then_read(struct spi_device *spi, const void *txbuf, unsigned int n_tx,
			void *rxbuf, unsigned int n_rx);
const struct spi_device_id *spi_get_device_id(const struct spi_device *sdev);
#ifdef __cplusplus
}
#endif

/* Valid only for a device or driver embedded in these structs. */
#define to_spi_device(d)	container_of(d, struct spi_device, dev)
#define to_spi_driver(d)	container_of(d, struct spi_driver, driver)

/* Passes THIS_MODULE as owner; module_spi_driver builds the module init and exit that register and
   unregister the driver. */
#define spi_register_driver(driver)	__spi_register_driver(THIS_MODULE, driver)
#define module_spi_driver(__spi_driver) \
	module_driver(__spi_driver, spi_register_driver, spi_unregister_driver)

static inline void spi_set_drvdata(struct spi_device *spi, void *data)
{
	dev_set_drvdata(&spi->dev, data);
}

static inline void *spi_get_drvdata(const struct spi_device *spi)
{
	return dev_get_drvdata(&spi->dev);
}

static inline void spi_message_init_no_memset(struct spi_message *m)
{
	/* Only the list head is set; every other field keeps whatever it held, so use this only when
	   the caller sets those fields itself. */
	INIT_LIST_HEAD(&m->transfers);
}

static inline void spi_message_init(struct spi_message *m)
{
	/* The memset must come first: doing it after the list init would wipe the list pointers. */
	memset(m, 0, sizeof(*m));
	spi_message_init_no_memset(m);
}

static inline void spi_message_add_tail(struct spi_transfer *t, struct spi_message *m)
{
	/* list_add_tail keeps transfers in the order they were added. */
	list_add_tail(&t->transfer_list, &m->transfers);
}

static inline void spi_message_init_with_transfers(struct spi_message *m,
						   struct spi_transfer *xfers,
						   unsigned int num_xfers)
{
	unsigned int i;

	spi_message_init(m);
	/* xfers must point to num_xfers consecutive transfers; zero gives an empty message. */
	for (i = 0; i < num_xfers; ++i)
		spi_message_add_tail(&xfers[i], m);
}

static inline int spi_sync_transfer(struct spi_device *spi, struct spi_transfer *xfers,
				    unsigned int num_xfers)
{
	/* A message on the stack is fine here because spi_sync returns only once the message is done. */
	struct spi_message msg;

	spi_message_init_with_transfers(&msg, xfers, num_xfers);
	return spi_sync(spi, &msg);
}

static inline int spi_write(struct spi_device *spi, const void *buf, size_t len)
{
	struct spi_transfer t;

	/* Every option (speed, word size, delays, chip-select flags) starts at zero; only the buffer
	   and length are set. */
	memset(&t, 0, sizeof(t));
	t.tx_buf = buf;
	/* The size_t length is narrowed to the unsigned int of the len field. */
	t.len = (unsigned int)len;
	return spi_sync_transfer(spi, &t, 1);
}

static inline int spi_read(struct spi_device *spi, void *buf, size_t len)
{
	struct spi_transfer t;

	memset(&t, 0, sizeof(t));
	t.rx_buf = buf;
	t.len = (unsigned int)len;
	return spi_sync_transfer(spi, &t, 1);
}

#endif
