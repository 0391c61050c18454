// Every exchange with the touch controller goes through xfer.
#include "tapwatchd.h"

#include <cerrno>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>

int xfer(const uint8_t *w, uint16_t wlen, uint8_t *r, uint16_t rlen)
{
	i2c_msg msgs[2] = {};
	msgs[0].addr = fts_addr;
	msgs[0].flags = 0;
	msgs[0].len = wlen;
	msgs[0].buf = const_cast<uint8_t *>(w);
	msgs[1].addr = fts_addr;
	msgs[1].flags = I2C_M_RD;
	msgs[1].len = rlen;
	msgs[1].buf = r;

	// Write and read in one transfer: repeated start, no stop in between.
	i2c_rdwr_ioctl_data data = {msgs, rlen ? 2u : 1u};
	if (ioctl(i2c, I2C_RDWR, &data) < 0)
		return -errno;
	return 0;
}
