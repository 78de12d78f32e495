// The GameCube texture formats: one row per value of a GVRT chunk's format
// byte, holding every fact the tool keeps about that format. The header
// decoder (bits per pixel, palette, converter and its label), the untiler
// (tile geometry), the converters, the benchmarks, the sample maker and the
// tests all read this one table.
//
// Adding a format to the conversion: see the README's list of the files it
// touches. velmora_ti's encoders, the other direction, are a table of their
// own in ti/, indexed like this one; a test checks that every converted
// format has one.
#pragma once
#include <cstdint>

#include "dds/dds_format.h"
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

// How the output format code of a converted format is chosen.
enum class out_rule : uint8_t {
    none,        // not converted
    fixed,       // always the row's out_code
    by_opacity,  // RGB5A3 values: A1R5G5B5 when every one is opaque, else A8R8G8B8
    by_palette,  // the palette's entries: R5G6B5 for RGB565, RGB5A3 ones by opacity
};

// How a format's tiles hold its pixels beyond the plain reordering of
// tile_geom.
enum class tiling : uint8_t {
    rows,          // each unit is bytes of one pixel row, as they lie in the output
    ar_gb_halves,  // RGBA8: a 64-byte tile holds 16 alpha-red, then 16 green-blue pairs
    cmpr_blocks,   // CMPR: 8-byte blocks with big-endian colours and mirrored indices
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
    out_rule rule;      // how the output format code is chosen
    uint8_t out_code;   // the code for out_rule::fixed, 0 otherwise
    tiling tiles;       // what the tiles hold beyond their geometry
};

// Indexed by format number; rows without a name are values no format uses.
// RGBA8's geometry is that of its tiles after the converter has interleaved
// their alpha-red and green-blue halves into 4-byte pixels. IA4, IA8 and
// CI14X2 have rows for their facts but no converter.
inline constexpr gx_format gx_formats[] = {
    /*  0 */ {"I4", 4, {8, 8, 4, 8}, 4, false, true, conv_i4, "conv_i4", out_rule::fixed, OUT_L8, tiling::rows},
    /*  1 */ {"I8", 8, {8, 4, 8, 4}, 8, false, true, conv_i8, "conv_i8", out_rule::fixed, OUT_L8, tiling::rows},
    /*  2 */ {"IA4", 8, {8, 4, 8, 4}, 8, false, false, nullptr, nullptr, out_rule::none, 0, tiling::rows},
    /*  3 */ {"IA8", 16, {4, 4, 8, 4}, 16, false, false, nullptr, nullptr, out_rule::none, 0, tiling::rows},
    /*  4 */ {"RGB565", 16, {4, 4, 8, 4}, 16, false, true, conv_rgb565, "conv_rgb565", out_rule::fixed, OUT_R5G6B5, tiling::rows},
    /*  5 */ {"RGB5A3", 16, {4, 4, 8, 4}, 16, false, true, conv_a3rgb5, "conv_a3rgb5", out_rule::by_opacity, 0, tiling::rows},
    /*  6 */ {"RGBA8", 32, {4, 4, 16, 4}, 32, false, true, conv_argb8, "conv_argb8", out_rule::fixed, OUT_A8R8G8B8, tiling::ar_gb_halves},
    /*  7 */ {nullptr, 0, {}, 0, false, false, nullptr, nullptr, out_rule::none, 0, tiling::rows},
    /*  8 */ {"CI4", 4, {8, 8, 4, 8}, 4, true, true, conv_ci4, "conv_ci4", out_rule::by_palette, 0, tiling::rows},
    /*  9 */ {"CI8", 8, {8, 4, 8, 4}, 8, true, true, conv_ci8, "conv_ci8", out_rule::by_palette, 0, tiling::rows},
    /* 10 */ {"CI14X2", 16, {4, 4, 8, 4}, 16, true, false, nullptr, nullptr, out_rule::none, 0, tiling::rows},
    /* 11 */ {nullptr, 0, {}, 0, false, false, nullptr, nullptr, out_rule::none, 0, tiling::rows},
    /* 12 */ {nullptr, 0, {}, 0, false, false, nullptr, nullptr, out_rule::none, 0, tiling::rows},
    /* 13 */ {nullptr, 0, {}, 0, false, false, nullptr, nullptr, out_rule::none, 0, tiling::rows},
    /* 14 */ {"CMPR", 4, {8, 8, 16, 2}, 0, false, true, conv_dxt1, "conv_dxt1", out_rule::fixed, OUT_DXT1, tiling::cmpr_blocks},
};
inline constexpr unsigned gx_format_count = sizeof gx_formats / sizeof gx_formats[0];

// The row of a value that names no format.
inline constexpr gx_format gx_no_format = {nullptr, 0, {}, 0, false, false, nullptr,
                                           nullptr, out_rule::none, 0, tiling::rows};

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

// Bits per pixel of output format code as a converter lays it out (DXT1: 4).
constexpr uint32_t out_bits(uint8_t code) {
    if (code == OUT_DXT1) return 4;
    for (const out_format& o : out_formats)
        if (o.code == code) return o.bits;
    return 0;
}

// The expansion of format f written as output code: the output bytes of
// total stored bytes (index bytes for CI4 and CI8).
constexpr uint64_t out_size(const gx_format& f, uint8_t code, uint32_t total) {
    return f.bpp == 0 ? 0 : uint64_t(total) * out_bits(code) / f.bpp;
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
        // A converted format says how its output code is chosen (a fixed one
        // naming a row of the output formats), a palette format by its palette.
        if (f.converts != (f.rule != out_rule::none)) return false;
        if ((f.rule == out_rule::fixed) != has_out_format(f.out_code)) return false;
        if (f.converts && f.palette != (f.rule == out_rule::by_palette)) return false;
    }
    return true;
}
static_assert(rows_agree(), "gx_formats: a row's tile geometry, depth code, label or output rule disagrees");
}  // namespace gx_format_checks
