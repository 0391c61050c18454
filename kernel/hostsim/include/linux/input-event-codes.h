/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: the event codes of uapi/linux/input-event-codes.h in use. */
#ifndef _HOSTSIM_LINUX_INPUT_EVENT_CODES_H
#define _HOSTSIM_LINUX_INPUT_EVENT_CODES_H

#define EV_SYN			0x00
#define EV_KEY			0x01
#define EV_REL			0x02
#define EV_ABS			0x03
#define EV_MSC			0x04
#define EV_SW			0x05
#define EV_LED			0x11
#define EV_SND			0x12
#define EV_REP			0x14
#define EV_FF			0x15
#define EV_PWR			0x16
#define EV_FF_STATUS		0x17
#define EV_MAX			0x1f
/* EV_CNT is 32, so input_dev.evbit needs BITS_TO_LONGS(32) longs. */
#define EV_CNT			(EV_MAX + 1)

#define SYN_REPORT		0
#define SYN_CONFIG		1
#define SYN_MT_REPORT		2
#define SYN_DROPPED		3

/* Only some key codes are named here; KEY_CNT is 0x300, or 768 bits, which sizes keybit and key. */
#define KEY_RESERVED		0
#define KEY_ESC			1
#define KEY_1			2
#define KEY_Q			16
#define KEY_A			30
#define KEY_Z			44
#define KEY_SPACE		57
#define KEY_MAX			0x2ff
#define KEY_CNT			(KEY_MAX + 1)

#define MSC_SERIAL		0x00
#define MSC_PULSELED		0x01
#define MSC_GESTURE		0x02
#define MSC_RAW			0x03
#define MSC_SCAN		0x04
#define MSC_TIMESTAMP		0x05
#define MSC_MAX			0x07
/* MSC_CNT is 8, which sizes mscbit. */
#define MSC_CNT			(MSC_MAX + 1)

#define REP_DELAY		0x00
#define REP_PERIOD		0x01
#define REP_MAX			0x01
/* REP_CNT is 2, so rep[] has one slot for REP_DELAY and one for REP_PERIOD. */
#define REP_CNT			(REP_MAX + 1)

/* Values for input_id.bustype. */
#define BUS_I2C			0x18
#define BUS_SPI			0x1C

#endif
