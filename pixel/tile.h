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

// Bytes of tiled data that untile_mips_in_place untiles through its room at
// a time (whole bands of tiles, at least one): small enough that the copy,
// the band and what done() makes of it stay in the first-level cache.
inline constexpr uint64_t k_untile_stretch = 8192;

// Walks the levels of data for bit depth code as untile_mips_in_place below
// does, a stretch of whole bands of tiles at a time, but leaves the untiling
// to bands(p, across, k): the k bands of across tiles at p, which it must
// leave as untile makes them there. done(at, len, untiled) is called as
// untile_mips_in_place calls it. *mips receives the level count, 0 for one.
// @return 0, -1 unknown code
template <class Bands, class Done>
[[nodiscard]] int untile_mips_by_bands(uint8_t* data, uint32_t width, uint32_t height,
                                       uint32_t total, uint8_t code, uint8_t* mips,
                                       Bands&& bands, Done&& done) {
    const gx_format* f = gx_format_by_depth(code);
    if (!f) return ST_FAIL;
    const tile_geom& g = f->tile;
    uint64_t next = 0;  // first byte not yet handed to done
    const uint32_t n = for_each_level(
        width, height, total, f->bpp, [&](uint64_t at, uint32_t w, uint32_t h, uint64_t bytes) {
            const uint32_t across = w / g.tile_w, down = h / g.tile_h;
            const uint64_t band = uint64_t(across) * g.unit * g.units;
            if (band > 0 && down > 0) {
                const uint32_t per =
                    band >= k_untile_stretch ? 1 : uint32_t(k_untile_stretch / band);
                for (uint32_t b = 0; b < down; b += per) {
                    const uint32_t k = per < down - b ? per : down - b;
                    bands(data + at + band * b, across, k);
                    done(size_t(at + band * b), size_t(band * k), true);
                }
                next = at + band * down;
            }
            if (at + bytes > next) done(size_t(next), size_t(at + bytes - next), false);
            next = at + bytes;
        });
    if (next < total) done(size_t(next), size_t(total - next), false);
    if (mips) *mips = uint8_t(n == 1 ? 0 : n);
    return ST_OK;
}

// Untiles every level of data in place for bit depth code: the same bytes as
// untile_mips from a copy of data, but a stretch of whole bands of tiles at
// a time. Each stretch is copied by fill(room, src, len) into the len bytes
// of room that end at room_end (fill may change the bytes as long as it keeps
// the tiles' layout) and untiled from there back to where it was. done(at,
// len, untiled) is called on consecutive ranges of data that cover [0, total)
// in order: each stretch once it is untiled (untiled true), the part of a
// level beyond its whole tiles, levels too small for one tile and the bytes
// after the last level (these three left as they are and never filled). room_end: the end of at least total
// bytes of room; output that done() writes into the same buffer must end,
// when done(at, ...) returns, at most (total - at - len) bytes before
// room_end (as output k times the size of its input, placed at k * at, does).
// *mips receives the level count, 0 for one. @return 0, -1 unknown code
template <class Fill, class Done>
[[nodiscard]] int untile_mips_in_place(uint8_t* data, uint32_t width, uint32_t height,
                                       uint32_t total, uint8_t code, uint8_t* room_end,
                                       uint8_t* mips, Fill&& fill, Done&& done) {
    const gx_format* f = gx_format_by_depth(code);
    if (!f) return ST_FAIL;
    const tile_geom& g = f->tile;
    return untile_mips_by_bands(
        data, width, height, total, code, mips,
        [&](uint8_t* p, uint32_t across, uint32_t k) {
            const size_t len = size_t(uint64_t(across) * g.unit * g.units * k);
            fill(room_end - len, static_cast<const uint8_t*>(p), len);
            (void)untile(room_end - len, p, across, k, g.unit, g.units, 8);
        },
        done);
}

// Reverses the bytes of count elements of size bytes; src may equal dst.
// @return 0, -501 odd size, zero count or a null pointer
[[nodiscard]] int swap_bytes(const uint8_t* src, uint8_t* dst, uint32_t count, uint8_t size);
