// Tile reordering and byte-order reversal.
//
// GameCube textures are stored as tiles of 32 bytes (64 for RGBA8); tiles run
// left to right, a band of tiles one tile high is followed by the band below.
// A unit is the piece of a tile that stays contiguous in row order: one pixel
// row of the tile, or for CMPR one row of two 4x4 blocks.
#include "pixel/tile.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/status.h"
#include "pixel/formats.h"
#include "pixel/vec.h"

namespace {

// Copies the units of down bands of across tiles from src (tile order) to dst
// (row order), S bytes per unit, U units per tile. S and U are compile-time
// sizes, so one tile becomes U plain moves of S bytes with no inner loop.
// Units of 8 and 4 bytes go 16 bytes to a move: the same row of two (four)
// neighbouring tiles is contiguous in row order, so their rows are gathered
// from the tiles' vectors (a transpose of 8- or 4-byte lanes) and stored as
// one vector per row.
template <uint32_t S, uint32_t U>
void move_tiles(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down) {
    const size_t row = size_t(S) * across;
    for (uint32_t b = 0; b < down; ++b) {
        uint8_t* col = dst + row * U * b;
        uint32_t t = 0;
        if constexpr (S == 8 && U == 4) {
            for (; t + 2 <= across; t += 2, col += 16, src += 64) {
                fetch_ahead(src);
                if ((t & 7) == 0) fetch_rows_for_write(col + U * row, row, U);
                const v2u64 a0 = load_vec<v2u64>(src), a1 = load_vec<v2u64>(src + 16);
                const v2u64 b0 = load_vec<v2u64>(src + 32), b1 = load_vec<v2u64>(src + 48);
                store_vec(col, __builtin_shufflevector(a0, b0, 0, 2));
                store_vec(col + row, __builtin_shufflevector(a0, b0, 1, 3));
                store_vec(col + 2 * row, __builtin_shufflevector(a1, b1, 0, 2));
                store_vec(col + 3 * row, __builtin_shufflevector(a1, b1, 1, 3));
            }
        } else if constexpr (S == 4 && U == 8) {
            for (; t + 4 <= across; t += 4, col += 16, src += 128) {
                for (uint32_t half = 0; half < 2; ++half) {
                    const uint8_t* s = src + 16 * half;
                    const v4u32 a = load_vec<v4u32>(s), bb = load_vec<v4u32>(s + 32);
                    const v4u32 c = load_vec<v4u32>(s + 64), d = load_vec<v4u32>(s + 96);
                    const v2u64 ab01 = v2u64(__builtin_shufflevector(a, bb, 0, 4, 1, 5));
                    const v2u64 cd01 = v2u64(__builtin_shufflevector(c, d, 0, 4, 1, 5));
                    const v2u64 ab23 = v2u64(__builtin_shufflevector(a, bb, 2, 6, 3, 7));
                    const v2u64 cd23 = v2u64(__builtin_shufflevector(c, d, 2, 6, 3, 7));
                    uint8_t* r0 = col + row * 4 * half;
                    store_vec(r0, __builtin_shufflevector(ab01, cd01, 0, 2));
                    store_vec(r0 + row, __builtin_shufflevector(ab01, cd01, 1, 3));
                    store_vec(r0 + 2 * row, __builtin_shufflevector(ab23, cd23, 0, 2));
                    store_vec(r0 + 3 * row, __builtin_shufflevector(ab23, cd23, 1, 3));
                }
            }
        }
        for (; t < across; ++t, col += S, src += S * U)
            for (uint32_t r = 0; r < U; ++r) std::memcpy(col + row * r, src + S * r, S);
    }
}

// Two tiles of sixteen 2-byte units per band: each band is 64 bytes whose two
// halves are interleaved unit by unit. Done on whole bands of 16-bit lanes,
// which the compiler turns into vector unpacks.
void interleave_halves(const uint8_t* src, uint8_t* dst, uint32_t down) {
    for (uint32_t b = 0; b < down; ++b, src += 64, dst += 64) {
        // Reading the whole band first keeps this right when src is dst.
        const v8u16 p0 = load_vec<v8u16>(src), p1 = load_vec<v8u16>(src + 16);
        const v8u16 q0 = load_vec<v8u16>(src + 32), q1 = load_vec<v8u16>(src + 48);
        store_vec(dst, __builtin_shufflevector(p0, q0, 0, 8, 1, 9, 2, 10, 3, 11));
        store_vec(dst + 16, __builtin_shufflevector(p0, q0, 4, 12, 5, 13, 6, 14, 7, 15));
        store_vec(dst + 32, __builtin_shufflevector(p1, q1, 0, 8, 1, 9, 2, 10, 3, 11));
        store_vec(dst + 48, __builtin_shufflevector(p1, q1, 4, 12, 5, 13, 6, 14, 7, 15));
    }
}

// The same for a unit size only known at run time.
void move_units_any(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down,
                    uint32_t units, uint32_t s) {
    const size_t row = size_t(s) * across;
    const size_t band = row * units;
    for (uint32_t b = 0; b < down; ++b) {
        uint8_t* out = dst + band * b;
        for (uint32_t t = 0; t < across; ++t) {
            uint8_t* col = out + size_t(s) * t;
            for (uint32_t r = 0; r < units; ++r) {
                std::memcpy(col + row * r, src, s);
                src += s;
            }
        }
    }
}

}  // namespace

void untile_bands(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down,
                  uint32_t unit, uint32_t units, bool plain) {
    if (plain)
        move_units_any(src, dst, across, down, units, unit);
    else if (unit == 16 && units == 2)
        move_tiles<16, 2>(src, dst, across, down);
    else if (unit == 4 && units == 8)
        move_tiles<4, 8>(src, dst, across, down);
    else if (unit == 8 && units == 4)
        move_tiles<8, 4>(src, dst, across, down);
    else if (unit == 16 && units == 4)
        move_tiles<16, 4>(src, dst, across, down);
    else if (unit == 2 && units == 16 && across == 2)
        interleave_halves(src, dst, down);
    else
        move_units_any(src, dst, across, down, units, unit);
}

// Tiled level in src -> row order in dst (src may be dst).
// @return 0, -501 empty geometry or null pointer, -503 no memory for in-place work
int untile(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down,
           uint32_t elems_per_unit, uint32_t units_per_tile, uint16_t bits_per_elem) {
    // Sizes in 64 bits, capped: a product that wrapped would make the copy
    // below smaller than what the loop moves. No buffer here exceeds 32 bits.
    const uint64_t s = uint64_t(elems_per_unit) * bits_per_elem / 8;
    uint64_t total = s;
    for (uint32_t f : {units_per_tile, across, down})
        total = (f != 0 && total > UINT32_MAX / f) ? uint64_t(UINT32_MAX) + 1 : total * f;
    if (total == 0 || total > UINT32_MAX || !src || !dst) return ST_BAD_ARG;

    uint8_t* copy = nullptr;
    if (src == dst) {
        copy = static_cast<uint8_t*>(std::malloc(size_t(total)));
        if (!copy) return ST_NO_MEMORY;
        std::memcpy(copy, src, size_t(total));
        src = copy;
    }
    untile_bands(src, dst, across, down, uint32_t(s), units_per_tile);
    std::free(copy);
    return ST_OK;
}

// All levels in [src, src + total) -> row order at the same offsets in dst;
// *mips = level count, 0 for a single level. Levels that do not fit whole into
// what is left of total, or whose size has become 0, end the walk.
// @return 0, -1 unknown bit depth code (nothing touched)
int untile_mips(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height,
                uint32_t total, uint8_t code, uint8_t* mips) {
    const gx_format* f = gx_format_by_depth(code);
    if (!f) return ST_FAIL;
    const tile_geom& g = f->tile;
    const uint32_t n = for_each_level(
        width, height, total, f->bpp, [&](uint64_t at, uint32_t w, uint32_t h, uint64_t) {
            // A level smaller than one tile gives -501 here and stays as it was.
            (void)untile(src + at, dst + at, w / g.tile_w, h / g.tile_h, g.unit, g.units, 8);
        });
    if (mips) *mips = uint8_t(n == 1 ? 0 : n);
    return ST_OK;
}

// Row order in src -> tiled order in dst, unit by unit.
// @return 0, -501 empty geometry or null pointer
int tile(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down,
         uint32_t elems_per_unit, uint32_t units_per_tile, uint16_t bits_per_elem) {
    const uint64_t s = uint64_t(elems_per_unit) * bits_per_elem / 8;
    if (s == 0 || across == 0 || down == 0 || units_per_tile == 0 || !src || !dst)
        return ST_BAD_ARG;
    const size_t row = size_t(s) * across;
    const size_t band = row * units_per_tile;
    for (uint32_t b = 0; b < down; ++b) {
        const uint8_t* in = src + band * b;
        for (uint32_t t = 0; t < across; ++t) {
            const uint8_t* col = in + size_t(s) * t;
            for (uint32_t r = 0; r < units_per_tile; ++r) {
                std::memcpy(dst, col + row * r, size_t(s));
                dst += s;
            }
        }
    }
    return ST_OK;
}

// One level in row order -> tiled, with the geometry of the bit depth code.
// @return 0, -1 unknown code, -501 a level smaller than one tile
int tile_level(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint8_t code) {
    const gx_format* f = gx_format_by_depth(code);
    if (!f) return ST_FAIL;
    const tile_geom& g = f->tile;
    return tile(src, dst, width / g.tile_w, height / g.tile_h, g.unit, g.units, 8);
}

// Reverses each of count elements of size bytes from src into dst (may be src).
// @return 0, -501 odd size, zero count or a null pointer (nothing changed)
int swap_bytes(const uint8_t* src, uint8_t* dst, uint32_t count, uint8_t size) {
    if ((size & 1) != 0 || count == 0 || !src || !dst) return ST_BAD_ARG;
    const size_t n = size;
    // The two sizes the converters use go 16 bytes at a time, each vector
    // read whole before it is written, so in place works; the rest of the
    // elements one at a time.
    size_t e = 0;
    if (n == 2) {
        (void)swap16_and_first(src, dst, count);
        return ST_OK;
    }
    if (n == 4) {
        for (; e + 4 <= count; e += 4)
            store_vec(dst + 4 * e, swap32(load_vec<v4u32>(src + 4 * e)));
        for (; e < count; ++e) {
            const uint8_t a = src[4 * e], b = src[4 * e + 1], c = src[4 * e + 2], d = src[4 * e + 3];
            dst[4 * e] = d;
            dst[4 * e + 1] = c;
            dst[4 * e + 2] = b;
            dst[4 * e + 3] = a;
        }
        return ST_OK;
    }
    for (; e < count; ++e) {
        const uint8_t* in = src + e * n;
        uint8_t* out = dst + e * n;
        for (size_t k = 0; k < n / 2; ++k) {
            const uint8_t keep = in[k];
            out[k] = in[n - 1 - k];
            out[n - 1 - k] = keep;
        }
    }
    return ST_OK;
}

// Four vectors an iteration, as the 16-bit formats stream through this at
// the speed of memory; the AND costs one operation per 64 bytes. The AND is
// kept in locals: the stores to dst might alias a result in memory as far as
// the compiler knows.
uint8_t swap16_and_first(const uint8_t* src, uint8_t* dst, size_t n) {
    v16u8 lanes = ~v16u8{};  // over whole vectors; the first bytes at even offsets
    uint8_t rest = 0xFF;     // over the values taken one at a time
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const uint8_t* s = src + 2 * i;
        uint8_t* d = dst + 2 * i;
        fetch_ahead(s);
        const v8u16 a = load_vec<v8u16>(s), b = load_vec<v8u16>(s + 16);
        const v8u16 c = load_vec<v8u16>(s + 32), x = load_vec<v8u16>(s + 48);
        lanes &= v16u8(a & b & c & x);
        store_vec(d, swap16(a));
        store_vec(d + 16, swap16(b));
        store_vec(d + 32, swap16(c));
        store_vec(d + 48, swap16(x));
    }
    for (; i + 8 <= n; i += 8) {
        const v8u16 x = load_vec<v8u16>(src + 2 * i);
        lanes &= v16u8(x);
        store_vec(dst + 2 * i, swap16(x));
    }
    for (; i < n; ++i) {
        const uint8_t hi = src[2 * i], lo = src[2 * i + 1];
        dst[2 * i] = lo;
        dst[2 * i + 1] = hi;
        rest &= hi;
    }
    for (int k = 0; k < 16; k += 2) rest &= lanes[k];
    return rest;
}
