/* SPDX-License-Identifier: GPL-2.0-only */
/* What the host tests reach inside the bridge driver (pogo_fpga_host.c). */
#ifndef POGO_FPGA_TEST_H
#define POGO_FPGA_TEST_H

struct firmware;
struct pogo_fpga;

/* The configuration itself, which a test calls with an empty bitstream. */
int pogo_fpga_test_load(struct pogo_fpga *fpga, const struct firmware *fw);

#endif
