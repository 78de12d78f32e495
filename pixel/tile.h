// Reordering GameCube tiles into rows, and byte-order reversal of elements.
#pragma once
#include <cstdint>

// Reorders one level from tiled order into rows. A unit (elems x bits / 8
// bytes) is the piece of a tile that stays contiguous; src may equal dst.
// @return 0, -501 nothing to reorder or a null pointer, -503 no memory for in-place work
int untile(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down,
           uint32_t elems_per_unit, uint32_t units_per_tile, uint16_t bits_per_elem);

// Untiles every level in [src, src + total) into dst (another buffer) for the
// bit depth code 0 (CMPR), 4, 8, 16 or 32; *mips receives the level count, 0 for one.
// @return 0, -1 unknown code
int untile_mips(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height,
                uint32_t total, uint8_t code, uint8_t* mips);

// Reverses the bytes of count elements of size bytes; src may equal dst.
// @return 0, -501 odd size, zero count or a null pointer
int swap_bytes(const uint8_t* src, uint8_t* dst, uint32_t count, uint8_t size);
