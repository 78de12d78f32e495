// The GameCube texture formats: one row per value of a GVRT chunk's format
// byte, holding every fact the tool keeps about that format. The header
// decoder (bits per pixel, palette, converter and its label), the untiler
// (tile geometry), the converters, the benchmarks, the sample maker and the
// tests all read this one table.
//
// Adding a format to the conversion: write its converter (a pixel_conv, in
// pixel/convert.cpp, declared in pixel/convert.h), fill its row here (bpp,
// tile geometry, depth code, converts, conv, label), give its output format a row in
// dds/dds_format.h if it writes a new one, and add test rows.
//
// The other direction (velmora_ti's encoders from pixels back to the tiled
// layout) is the enc column, a pixel_enc declared beside pixel_conv, set
// wherever converts is; the row's tile geometry and depth code serve both
// directions.
#pragma once
#include <cstdint>

#include "pixel/convert.h"

// GameCube format numbers as the format byte holds them.
enum : uint8_t {
    GX_I4 = 0,
    GX_I8 = 1,
    GX_IA4 = 2,
    GX_IA8 = 3,
    GX_RGB565 = 4,
    GX_RGB5A3 = 5,
    GX_RGBA8 = 6,
    GX_CI4 = 8,
    GX_CI8 = 9,
    GX_CI14X2 = 10,
    GX_CMPR = 14,
};

// How the tiles of one format become rows. A unit is the piece of a tile that
// stays contiguous in row order: one pixel row of the tile, or for CMPR one
// row of two 4x4 blocks.
struct tile_geom {
    uint8_t tile_w;  // pixels
    uint8_t tile_h;  // pixels
    uint8_t unit;    // bytes that stay together
    uint8_t units;   // units per tile
};

struct gx_format {
    const char* name;   // the format's usual name
    uint8_t bpp;        // stored bits per pixel (index bits for CI4/CI8); 0: unknown value
    tile_geom tile;     // as untile_mips reorders it
    uint8_t depth;      // the bit depth code untile_mips takes for these tiles (CMPR 0, else bpp)
    bool palette;       // a palette of 2^bpp big-endian 16-bit entries precedes the indices
    bool converts;      // whether the tool converts this format (then conv is set)
    pixel_conv conv;    // the converter, null where there is none
    const char* label;  // the converter's operation label in messages
    pixel_enc enc;      // pixels -> row-order bytes for the tiles; null where not converted
};

// Indexed by format number; rows without a name are values no format uses.
// RGBA8's geometry is that of its tiles after the converter has interleaved
// their alpha-red and green-blue halves into 4-byte pixels. IA4, IA8 and
// CI14X2 have rows for their facts but no converter.
inline constexpr gx_format gx_formats[] = {
    /*  0 */ {"I4", 4, {8, 8, 4, 8}, 4, false, true, conv_i4_to, "conv_i4", enc_i4},
    /*  1 */ {"I8", 8, {8, 4, 8, 4}, 8, false, true, conv_i8_to, "conv_i8", enc_i8},
    /*  2 */ {"IA4", 8, {8, 4, 8, 4}, 8, false, false, nullptr, nullptr, nullptr},
    /*  3 */ {"IA8", 16, {4, 4, 8, 4}, 16, false, false, nullptr, nullptr, nullptr},
    /*  4 */ {"RGB565", 16, {4, 4, 8, 4}, 16, false, true, conv_rgb565_to, "conv_rgb565", enc_rgb565},
    /*  5 */ {"RGB5A3", 16, {4, 4, 8, 4}, 16, false, true, conv_a3rgb5_to, "conv_a3rgb5", enc_rgb5a3},
    /*  6 */ {"RGBA8", 32, {4, 4, 16, 4}, 32, false, true, conv_argb8_to, "conv_argb8", enc_rgba8},
    /*  7 */ {nullptr, 0, {}, 0, false, false, nullptr, nullptr, nullptr},
    /*  8 */ {"CI4", 4, {8, 8, 4, 8}, 4, true, true, conv_ci4_to, "conv_ci4", enc_ci4},
    /*  9 */ {"CI8", 8, {8, 4, 8, 4}, 8, true, true, conv_ci8_to, "conv_ci8", enc_ci8},
    /* 10 */ {"CI14X2", 16, {4, 4, 8, 4}, 16, true, false, nullptr, nullptr, nullptr},
    /* 11 */ {nullptr, 0, {}, 0, false, false, nullptr, nullptr, nullptr},
    /* 12 */ {nullptr, 0, {}, 0, false, false, nullptr, nullptr, nullptr},
    /* 13 */ {nullptr, 0, {}, 0, false, false, nullptr, nullptr, nullptr},
    /* 14 */ {"CMPR", 4, {8, 8, 16, 2}, 0, false, true, conv_dxt1_to, "conv_dxt1", enc_cmpr},
};
inline constexpr unsigned gx_format_count = sizeof gx_formats / sizeof gx_formats[0];

// The row of a value that names no format.
inline constexpr gx_format gx_no_format = {nullptr, 0, {}, 0, false, false, nullptr, nullptr,
                                           nullptr};

// Format byte -> its row; values beyond the table get the empty row.
constexpr const gx_format& gx_format_of(uint8_t fmt) {
    return fmt < gx_format_count ? gx_formats[fmt] : gx_no_format;
}

// The first converted format whose tiles untile_mips knows by bit depth code
// depth; its tile geometry and bits per pixel are those of the code.
// @return the row, or null for a code no converted format uses
constexpr const gx_format* gx_format_by_depth(uint8_t depth) {
    for (const gx_format& f : gx_formats)
        if (f.converts && f.depth == depth) return &f;
    return nullptr;
}

namespace gx_format_checks {
// Each row's units add up to one tile at its bits per pixel; the depth code
// is the bits per pixel (0 for CMPR); converted formats that share a depth
// code share its tiles, since untile_mips sees only the code; and every
// converter has its label.
constexpr bool rows_agree() {
    for (const gx_format& f : gx_formats) {
        if (f.bpp == 0) continue;  // a value no format uses
        const tile_geom& g = f.tile;
        if (uint32_t(g.unit) * g.units != uint32_t(g.tile_w) * g.tile_h * f.bpp / 8) return false;
        if (f.depth != (f.depth == 0 ? 0 : f.bpp)) return false;
        const gx_format* first = gx_format_by_depth(f.depth);
        if (f.converts && (first->bpp != f.bpp || first->tile.tile_w != g.tile_w ||
                           first->tile.tile_h != g.tile_h || first->tile.unit != g.unit ||
                           first->tile.units != g.units))
            return false;
        if (f.converts && !f.label) return false;
    }
    return true;
}
static_assert(rows_agree(), "gx_formats: a row's tile geometry, depth code or label disagrees");
}  // namespace gx_format_checks
