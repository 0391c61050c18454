/* SPDX-License-Identifier: GPL-2.0-only */
/* hostsim: the bit operations on unsigned long arrays that drivers use. */
#ifndef _HOSTSIM_LINUX_BITOPS_H
#define _HOSTSIM_LINUX_BITOPS_H

#include "linux/bits.h"
#include "linux/types.h"

/* BITS_TO_LONGS rounds up: 65 bits need 2 longs. BIT_WORD and BIT_MASK_LONG split a bit number
   into a word index and a mask within that word. */
#define BITS_PER_TYPE(type)	(sizeof(type) * 8)
#define BITS_TO_LONGS(nr)	(((nr) + BITS_PER_LONG - 1) / BITS_PER_LONG)
#define BIT_WORD(nr)		((nr) / BITS_PER_LONG)
#define BIT_MASK_LONG(nr)	(1UL << ((nr) % BITS_PER_LONG))

/* A plain read-modify-write with no atomicity. */
static inline void __set_bit(unsigned long nr, unsigned long *addr)
{
	addr[BIT_WORD(nr)] |= BIT_MASK_LONG(nr);
}

static inline void __clear_bit(unsigned long nr, unsigned long *addr)
{
	addr[BIT_WORD(nr)] &= ~BIT_MASK_LONG(nr);
}

static inline void __change_bit(unsigned long nr, unsigned long *addr)
{
	addr[BIT_WORD(nr)] ^= BIT_MASK_LONG(nr);
}

/* The atomic-named forms map to the same non-atomic helpers. */
#define set_bit(nr, addr)	__set_bit(nr, addr)
#define clear_bit(nr, addr)	__clear_bit(nr, addr)

static inline bool test_bit(unsigned long nr, const unsigned long *addr)
{
	return (addr[BIT_WORD(nr)] >> (nr % BITS_PER_LONG)) & 1;
}

/* A linear scan from offset. It returns size when no set bit is found, including when offset is
   already at or past size. */
static inline unsigned long find_next_bit(const unsigned long *addr, unsigned long size,
					  unsigned long offset)
{
	for (; offset < size; offset++)
		if (test_bit(offset, addr))
			return offset;
	return size;
}

#define find_first_bit(addr, size)	find_next_bit(addr, size, 0)

/* Each step restarts the search one past the last bit found, so every set bit below size is
   visited once, in ascending order. */
#define for_each_set_bit(bit, addr, size)					\
	for ((bit) = find_next_bit((addr), (size), 0); (bit) < (size);		\
	     (bit) = find_next_bit((addr), (size), (bit) + 1))

static inline unsigned int hweight_long(unsigned long w)
{
	return (unsigned int)__builtin_popcountl(w);
}

/* The casts drop the higher bits first. hweight8(0x1FF) therefore counts only 0xFF and gives 8. */
#define hweight8(w)	hweight_long((u8)(w))
#define hweight32(w)	hweight_long((u32)(w))

/* Gives the 1-based position of the highest set bit: fls(0x10) is 5. The zero test is needed
   because __builtin_clz has no defined result for 0. */
static inline int fls(unsigned int x)
{
	return x ? 32 - __builtin_clz(x) : 0;
}

#endif
