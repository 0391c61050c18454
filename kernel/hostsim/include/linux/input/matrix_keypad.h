/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: matrix keymaps (drivers/input/matrix-keymap.c). */
#ifndef _HOSTSIM_LINUX_INPUT_MATRIX_KEYPAD_H
#define _HOSTSIM_LINUX_INPUT_MATRIX_KEYPAD_H

#include "linux/input.h"
#include "linux/types.h"

#define MATRIX_MAX_ROWS		32
#define MATRIX_MAX_COLS		32

/* Packs row into bits 24 and up, column into bits 16 and up, and the key code into the low 16
   bits, masking row and column to 0..31; KEY(1, 2, KEY_A) is 0x0102001e. */
#define KEY(row, col, val)	((((row) & (MATRIX_MAX_ROWS - 1)) << 24) |\
				 (((col) & (MATRIX_MAX_COLS - 1)) << 16) |\
				 ((val) & 0xffff))

/* Decodes with 0xff masks, so KEY_ROW(0x0102001e) is 1 and KEY_COL is 2. */
#define KEY_ROW(k)		(((k) >> 24) & 0xff)
#define KEY_COL(k)		(((k) >> 16) & 0xff)
#define KEY_VAL(k)		((k) & 0xffff)

/* Row 2, column 3 with row_shift 3 gives 19; any column of at least 1 << row_shift makes codes of
   two rows collide. */
#define MATRIX_SCAN_CODE(row, col, row_shift)	(((row) << (row_shift)) + (col))

/* keymap holds keymap_size words, each built with KEY(). */
struct matrix_keymap_data {
	const u32 *keymap;
	unsigned int keymap_size;
};

#ifdef __cplusplus
extern "C" {
#endif
int matrix_keypad_build_keymap(const struct matrix_keymap_data *keymap_data,
			       const char *keymap_name,
			       unsigned int rows, unsigned int cols,
			       unsigned short *keymap,
			       struct input_dev *input_dev);
int matrix_keypad_parse_properties(struct device *dev,
				   unsigned int *rows, unsigned int *cols);
#ifdef __cplusplus
}
#endif

#endif
