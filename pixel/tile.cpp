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

namespace {

// Tile geometry of one bit depth code.
struct tile_geom {
    uint8_t code;
    uint8_t tile_w;  // pixels
    uint8_t tile_h;  // pixels
    uint8_t unit;    // bytes that stay together
    uint8_t units;   // units per tile
    uint8_t bpp;     // bits per pixel for level sizes
};

// CMPR (code 0) tiles hold four 8-byte blocks; a unit is the top or the
// bottom pair. Codes 4 to 32 are plain pixels of that many bits.
constexpr tile_geom k_geoms[] = {
    {0, 8, 8, 16, 2, 4},   // CMPR
    {4, 8, 8, 4, 8, 4},    // I4, CI4 indices
    {8, 8, 4, 8, 4, 8},    // I8, CI8 indices
    {16, 4, 4, 8, 4, 16},  // RGB565, RGB5A3
    {32, 4, 4, 16, 4, 32}, // RGBA8 after its halves are interleaved
};

// Looks up a bit depth code. @return the geometry, or null for an unknown code
const tile_geom* find_geom(uint8_t code) {
    for (const tile_geom& g : k_geoms)
        if (g.code == code) return &g;
    return nullptr;
}

// Copies the units of down bands of across tiles from src (tile order) to dst
// (row order), S bytes per unit, U units per tile. S is a compile-time size so
// the copy of one unit becomes a plain move.
template <uint32_t S>
void move_units(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down, uint32_t units) {
    const size_t row = size_t(S) * across;
    const size_t band = row * units;
    for (uint32_t b = 0; b < down; ++b) {
        uint8_t* out = dst + band * b;
        for (uint32_t t = 0; t < across; ++t) {
            uint8_t* col = out + size_t(S) * t;
            for (uint32_t r = 0; r < units; ++r) {
                std::memcpy(col + row * r, src, S);
                src += S;
            }
        }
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

// Byte size of a w x h level at bpp bits per pixel, in 64 bits; saturates to
// UINT64_MAX when the product would not fit, which no buffer can hold anyway.
uint64_t level_bytes(uint32_t w, uint32_t h, uint32_t bpp) {
    const uint64_t px = uint64_t(w) * h;
    if (px > UINT64_MAX / 32) return UINT64_MAX;
    return px * bpp / 8;
}

}  // namespace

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
    if (total == 0 || total > UINT32_MAX || !src || !dst) return -501;

    uint8_t* copy = nullptr;
    if (src == dst) {
        copy = static_cast<uint8_t*>(std::malloc(size_t(total)));
        if (!copy) return -503;
        std::memcpy(copy, src, size_t(total));
        src = copy;
    }
    switch (s) {
    case 2: move_units<2>(src, dst, across, down, units_per_tile); break;
    case 4: move_units<4>(src, dst, across, down, units_per_tile); break;
    case 8: move_units<8>(src, dst, across, down, units_per_tile); break;
    case 16: move_units<16>(src, dst, across, down, units_per_tile); break;
    default: move_units_any(src, dst, across, down, units_per_tile, uint32_t(s)); break;
    }
    std::free(copy);
    return 0;
}

// All levels in [src, src + total) -> row order at the same offsets in dst;
// *mips = level count, 0 for a single level. Levels that do not fit whole into
// what is left of total, or whose size has become 0, end the walk.
// @return 0, -1 unknown bit depth code (nothing touched)
int untile_mips(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height,
                uint32_t total, uint8_t code, uint8_t* mips) {
    const tile_geom* g = find_geom(code);
    if (!g) return -1;

    uint64_t level = level_bytes(width, height, g->bpp);
    uint64_t left = total;
    uint32_t n = 0;
    while (left > 0 && level > 0 && level <= left) {
        // A level smaller than one tile gives -501 here and stays as it was.
        untile(src, dst, width / g->tile_w, height / g->tile_h, g->unit, g->units, 8);
        left -= level;
        src += level;
        dst += level;
        width /= 2;
        height /= 2;
        level /= 4;
        ++n;
    }
    if (mips) *mips = uint8_t(n == 1 ? 0 : n);
    return 0;
}

// Reverses each of count elements of size bytes from src into dst (may be src).
// @return 0, -501 odd size, zero count or a null pointer (nothing changed)
int swap_bytes(const uint8_t* src, uint8_t* dst, uint32_t count, uint8_t size) {
    if ((size & 1) != 0 || count == 0 || !src || !dst) return -501;
    const size_t n = size;
    // The two sizes the converters use get loops of their own, which the
    // compiler turns into wide shuffles; in-place works as each element is
    // read whole before it is written.
    if (n == 2) {
        for (size_t e = 0; e < count; ++e) {
            const uint8_t a = src[2 * e], b = src[2 * e + 1];
            dst[2 * e] = b;
            dst[2 * e + 1] = a;
        }
        return 0;
    }
    if (n == 4) {
        for (size_t e = 0; e < count; ++e) {
            const uint8_t a = src[4 * e], b = src[4 * e + 1], c = src[4 * e + 2], d = src[4 * e + 3];
            dst[4 * e] = d;
            dst[4 * e + 1] = c;
            dst[4 * e + 2] = b;
            dst[4 * e + 3] = a;
        }
        return 0;
    }
    for (size_t e = 0; e < count; ++e) {
        const uint8_t* in = src + e * n;
        uint8_t* out = dst + e * n;
        for (size_t k = 0; k < n / 2; ++k) {
            const uint8_t keep = in[k];
            out[k] = in[n - 1 - k];
            out[n - 1 - k] = keep;
        }
    }
    return 0;
}
