// Reordering GameCube tiles into rows, and byte-order reversal of elements.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/status.h"
#include "pixel/formats.h"

// The results of these three are codes nobody reports: a caller that has
// checked its sizes before (every converter, dec_gvr) discards them with
// (void), and a level too small for one tile is left as it was.

// Reorders one level from tiled order into rows. A unit (elems x bits / 8
// bytes) is the piece of a tile that stays contiguous; src may equal dst.
// @return 0, -501 nothing to reorder or a null pointer, -503 no memory for in-place work
[[nodiscard]] int untile(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down,
                         uint32_t elems_per_unit, uint32_t units_per_tile, uint16_t bits_per_elem);

// Untiles every level in [src, src + total) into dst (another buffer) for the
// bit depth code 0 (CMPR), 4, 8, 16 or 32 (the depth column of
// pixel/formats.h); *mips receives the level count, 0 for one.
// @return 0, -1 unknown code
[[nodiscard]] int untile_mips(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height,
                              uint32_t total, uint8_t code, uint8_t* mips);

// Byte size of a w x h level at bpp bits per pixel, in 64 bits; saturates to
// UINT64_MAX when the product would not fit, which no buffer can hold anyway.
inline uint64_t level_bytes(uint32_t w, uint32_t h, uint32_t bpp) {
    const uint64_t px = uint64_t(w) * h;
    if (px > UINT64_MAX / 32) return UINT64_MAX;
    return px * bpp / 8;
}

// The mipmap levels that untile_mips takes from total bytes of a width x
// height texture at bpp bits per pixel: level 0, then each level half the
// sides (rounded down) and a quarter of the bytes of the one before, as long
// as a level's size is not 0 and it fits whole into what is left of total.
// Calls visit(offset, width, height, bytes) for each in order.
// @return the number of levels visited
template <class Visit>
uint32_t for_each_level(uint32_t width, uint32_t height, uint32_t total, uint32_t bpp,
                        Visit&& visit) {
    uint64_t level = level_bytes(width, height, bpp);
    uint64_t left = total, at = 0;
    uint32_t n = 0;
    while (left > 0 && level > 0 && level <= left) {
        visit(at, width, height, level);
        left -= level;
        at += level;
        width /= 2;
        height /= 2;
        level /= 4;
        ++n;
    }
    return n;
}

// The reverse of untile: one level from row order in src into tiled order in
// dst (another buffer). @return 0, -501 nothing to reorder or a null pointer
[[nodiscard]] int tile(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down,
         uint32_t elems_per_unit, uint32_t units_per_tile, uint16_t bits_per_elem);

// The reverse of untile_mips for one level of width x height in row order at
// src, tiled into dst (another buffer) for the bit depth code.
// @return 0, -1 unknown code, -501 a level smaller than one tile
[[nodiscard]] int tile_level(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint8_t code);

// The loop of untile without its checks: down bands of across tiles of
// units units of unit bytes each, from tiled order at src into rows at dst
// (another buffer). plain: one unit at a time by plain copies, with no vector
// types (the converters' scalar kernels); else the 16-byte vector moves.
void untile_bands(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down,
                  uint32_t unit, uint32_t units, bool plain = false);

// Reverses the bytes of count elements of size bytes; src may equal dst.
// @return 0, -501 odd size, zero count or a null pointer
[[nodiscard]] int swap_bytes(const uint8_t* src, uint8_t* dst, uint32_t count, uint8_t size);

// Reverses the two bytes of each of n 16-bit values from src into dst (which
// may be src: each vector is read whole before it is written), with 16-byte
// vectors. @return the AND of the first byte of every value (bit 7 stays set
// while every big-endian value has bit 15 set)
uint8_t swap16_and_first(const uint8_t* src, uint8_t* dst, size_t n);
