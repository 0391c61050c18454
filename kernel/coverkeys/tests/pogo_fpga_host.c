// SPDX-License-Identifier: GPL-2.0-only
/*
 * The bridge driver as the host tests build it: its own source, unchanged,
 * with a way in to the loader, which the driver keeps static. The tests
 * hand it bitstreams that request_firmware would refuse.
 */

#include "pogo_fpga_test.h"

#include "../pogo_fpga.c"

int pogo_fpga_test_load(struct pogo_fpga *fpga, const struct firmware *fw)
{
	return pogo_fpga_load(fpga, fw);
}
