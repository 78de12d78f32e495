// Pixel converters: known row-order pixels are tiled by the test encoder,
// converted, and the output compared pixel by pixel, level by level, with
// values worked out here by simple per-pixel rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/byteorder.h"
#include "base/cpu.h"
#include "pixel/convert.h"
#include "pixel/formats.h"
#include "pixel/tile.h"
#include "pixel/vec.h"
#include "support/testenv.h"
#include "support/tile_enc.h"

namespace {

// What a converter handed to its sink, and what the sink answers.
struct captured {
    int calls = 0;
    bytes px;
    uint8_t code = 0, mips = 0xAA;
    uint32_t w = 0, h = 0;
    uint32_t len = 0;
    int result = 0;  // what the sink returns
};

int capture_put(void* ctx, const uint8_t* pixels, uint8_t code, uint8_t mips, uint32_t w,
                uint32_t h, uint32_t len) {
    captured& c = *static_cast<captured*>(ctx);
    ++c.calls;
    c.px.assign(pixels, pixels + len);
    c.code = code;
    c.mips = mips;
    c.w = w;
    c.h = h;
    c.len = len;
    return c.result;
}

pixel_sink sink_of(captured& c) { return {capture_put, &c}; }

uint32_t g_seed = 1;
uint8_t rnd() {
    g_seed = g_seed * 1103515245u + 12345u;
    return uint8_t(g_seed >> 16);
}

// RGB5A3 value -> B, G, R, A: opaque 5-bit channels widened by repeating the
// top bits, translucent 4-bit channels times 17, 3-bit alpha times 32.
bytes bgra_of(uint16_t v) {
    if (v & 0x8000) {
        auto widen = [](unsigned c) { return uint8_t(c * 8 + c / 4); };
        return {widen(v & 31), widen((v >> 5) & 31), widen((v >> 10) & 31), 255};
    }
    return {uint8_t((v & 15) * 17), uint8_t(((v >> 4) & 15) * 17), uint8_t(((v >> 8) & 15) * 17),
            uint8_t(((v >> 12) & 7) * 32)};
}

// The shape of one output level, for mismatch reports.
struct level_shape {
    uint32_t across, down;  // pixels, or 4x4 blocks for DXT1
    uint32_t unit;          // output bytes per pixel or block
};

// Compares got with want level by level; reports the first wrong pixel of a level.
void expect_levels(const bytes& got, const bytes& want, const std::vector<level_shape>& shapes,
                   const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    size_t off = 0;
    for (size_t l = 0; l < shapes.size(); ++l) {
        const level_shape& s = shapes[l];
        bool bad = false;
        for (uint32_t y = 0; y < s.down && !bad; ++y) {
            for (uint32_t x = 0; x < s.across && !bad; ++x) {
                for (uint32_t k = 0; k < s.unit; ++k) {
                    const size_t i = off + (size_t(y) * s.across + x) * s.unit + k;
                    if (got[i] != want[i]) {
                        ADD_FAILURE() << what << ": level " << l << " x " << x << " y " << y
                                      << " byte " << k << ": got " << int(got[i]) << " want "
                                      << int(want[i]);
                        bad = true;
                        break;
                    }
                }
            }
        }
        off += size_t(s.across) * s.down * s.unit;
    }
    EXPECT_EQ(off, want.size()) << what;
}

enum class alpha { opaque, one_clear, mixed };

struct pix_case {
    const char* name;
    uint8_t fmt;
    uint8_t palcode;  // CI4 and CI8
    uint32_t w, h, levels;
    alpha a;          // RGB5A3 pixels and RGB5A3 palettes
    uint32_t ratio;   // bytes handed on per texture byte
};

// A texture ready for a converter, and what it must produce.
struct prepared {
    bytes data;  // palette (CI), then the tiled levels
    uint32_t total = 0;
    bytes want;
    std::vector<level_shape> shapes;
    uint8_t code = 0;
    uint8_t mips = 0;
};

prepared prepare(const pix_case& c) {
    prepared p;
    g_seed = 0x1234u + c.fmt * 31u + c.palcode;
    const bool ci = gx_format_of(c.fmt).palette;

    // Palette entries, little-endian here for the expected pixels; the
    // texture holds them big-endian, as the game file does.
    bytes pal;
    if (ci) {
        const size_t n = c.fmt == GX_CI4 ? 16 : 256;
        for (size_t i = 0; i < n; ++i) {
            uint8_t lo = rnd(), hi = rnd();
            if (c.palcode == 33) hi |= 0x80;
            if (c.palcode == 64 && i % 3 == 0) hi &= 0x7F;
            pal.push_back(lo);
            pal.push_back(hi);
        }
    }

    std::vector<bytes> rows;
    bool translucent = false;
    uint32_t w = c.w, h = c.h;
    for (uint32_t l = 0; l < c.levels; ++l, w /= 2, h /= 2) {
        bytes r(gx_rows_size(c.fmt, w, h));
        for (uint8_t& v : r) v = rnd();
        if (c.fmt == GX_I4 || c.fmt == GX_CI4)
            for (uint8_t& v : r) v &= 15;
        if (c.fmt == GX_RGB5A3) {
            for (size_t i = 0; i < r.size(); i += 2) {
                if (c.a != alpha::mixed) r[i] |= 0x80;
                translucent |= !(r[i] & 0x80);
            }
            if (c.a == alpha::one_clear && l + 1 == c.levels) {
                r[2 * (size_t(h / 2) * w + w / 2 + 1)] &= 0x7F;  // one pixel of the last level
                translucent = true;
            }
        }
        rows.push_back(r);
    }
    for (size_t i = 0; i < pal.size(); i += 2) {
        p.data.push_back(pal[i + 1]);
        p.data.push_back(pal[i]);
    }
    const bytes tiled = tile_mips(c.fmt, rows, c.w, c.h);
    p.data.insert(p.data.end(), tiled.begin(), tiled.end());
    p.total = uint32_t(tiled.size());
    p.mips = uint8_t(c.levels == 1 ? 0 : c.levels);

    switch (c.fmt) {
    case GX_I4:
    case GX_I8: p.code = 16; break;
    case GX_RGB565: p.code = 32; break;
    case GX_RGB5A3: p.code = translucent ? 64 : 33; break;
    case GX_RGBA8: p.code = 64; break;
    case GX_CMPR: p.code = 128; break;
    case GX_CI4:
    case GX_CI8: p.code = c.palcode; break;
    default: ADD_FAILURE() << "no expected output code for format " << int(c.fmt);
    }

    w = c.w;
    h = c.h;
    for (const bytes& r : rows) {
        level_shape s{w, h, 0};
        if (c.fmt == GX_CMPR) {
            s = {w / 4, h / 4, 8};
            p.want.insert(p.want.end(), r.begin(), r.end());  // DXT1 blocks come back as given
        }
        for (size_t i = 0; c.fmt != GX_CMPR && i < size_t(w) * h; ++i) {
            bytes px;
            switch (c.fmt) {
            case GX_I4: px = {uint8_t(r[i] * 17)}; break;
            case GX_I8: px = {r[i]}; break;
            case GX_RGB565: px = {r[2 * i + 1], r[2 * i]}; break;
            case GX_RGB5A3:
                if (p.code == 33)
                    px = {r[2 * i + 1], r[2 * i]};
                else
                    px = bgra_of(uint16_t(r[2 * i] << 8 | r[2 * i + 1]));
                break;
            case GX_RGBA8: px = {r[4 * i + 3], r[4 * i + 2], r[4 * i + 1], r[4 * i]}; break;
            case GX_CI4:
            case GX_CI8: {
                const size_t e = r[i];
                if (c.palcode == 64)
                    px = bgra_of(uint16_t(pal[2 * e + 1] << 8 | pal[2 * e]));
                else
                    px = {pal[2 * e], pal[2 * e + 1]};
                break;
            }
            default: ADD_FAILURE() << "no expected pixels for format " << int(c.fmt);
            }
            s.unit = uint32_t(px.size());
            p.want.insert(p.want.end(), px.begin(), px.end());
        }
        p.shapes.push_back(s);
        w /= 2;
        h /= 2;
    }
    return p;
}

const pix_case k_cases[] = {
    {"I4", GX_I4, 0, 32, 32, 3, alpha::opaque, 2},
    {"I8", GX_I8, 0, 32, 32, 3, alpha::opaque, 1},
    {"I8 wide", GX_I8, 0, 24, 8, 1, alpha::opaque, 1},
    {"RGB565", GX_RGB565, 0, 32, 32, 3, alpha::opaque, 1},
    {"RGB565 wide", GX_RGB565, 0, 16, 8, 1, alpha::opaque, 1},
    {"RGB5A3 opaque", GX_RGB5A3, 0, 32, 32, 3, alpha::opaque, 1},
    {"RGB5A3 one clear pixel in the last level", GX_RGB5A3, 0, 32, 32, 3, alpha::one_clear, 2},
    {"RGB5A3 mixed", GX_RGB5A3, 0, 16, 16, 2, alpha::mixed, 2},
    {"RGBA8", GX_RGBA8, 0, 32, 32, 3, alpha::opaque, 1},
    {"RGBA8 tall", GX_RGBA8, 0, 8, 16, 1, alpha::opaque, 1},
    {"CI4 RGB565 palette", GX_CI4, 32, 16, 16, 2, alpha::opaque, 4},
    {"CI4 opaque RGB5A3 palette", GX_CI4, 33, 16, 16, 2, alpha::opaque, 4},
    {"CI4 RGB5A3 palette with alpha", GX_CI4, 64, 32, 32, 3, alpha::opaque, 8},
    {"CI8 RGB565 palette", GX_CI8, 32, 16, 16, 2, alpha::opaque, 2},
    {"CI8 opaque RGB5A3 palette", GX_CI8, 33, 16, 16, 2, alpha::opaque, 2},
    {"CI8 RGB5A3 palette with alpha", GX_CI8, 64, 32, 32, 3, alpha::opaque, 4},
    {"CMPR", GX_CMPR, 0, 32, 32, 3, alpha::opaque, 1},
    {"CMPR wide", GX_CMPR, 0, 16, 8, 1, alpha::opaque, 1},
};

}  // namespace

const char* set_name(kernel_set s) {
    switch (s) {
    case kernel_set::scalar: return "scalar";
    case kernel_set::sse2: return "sse2";
    case kernel_set::avx2: return "avx2";
    case kernel_set::avx512bw: return "avx512bw";
    case kernel_set::avx512vbmi: return "avx512vbmi";
    }
    return "?";
}

constexpr kernel_set k_all_sets[] = {kernel_set::scalar, kernel_set::sse2, kernel_set::avx2,
                                     kernel_set::avx512bw, kernel_set::avx512vbmi};

// For gtest's messages.
void PrintTo(kernel_set s, std::ostream* os) { *os << set_name(s); }

// The converter tests run once for every kernel set this build and processor
// run, so that a fault in any one set shows.
class ConvertBySet : public ::testing::TestWithParam<kernel_set> {
protected:
    void SetUp() override {
        if (!kernel_set_runs(GetParam(), cpu_query()))
            GTEST_SKIP() << "this build or processor does not run this kernel set";
        px.kernels = GetParam();
    }
    pixel_ctx px;
};

INSTANTIATE_TEST_SUITE_P(KernelSets, ConvertBySet,
                         ::testing::ValuesIn(k_all_sets),
                         [](const ::testing::TestParamInfo<kernel_set>& i) {
                             return std::string(set_name(i.param));
                         });

// Every converter is reached through its row of the formats table, as the
// texture decoder calls it; the other tests go through conv_with_sink.
TEST_P(ConvertBySet, EveryFormatGivesItsPixelsOnEveryLevel) {
    for (const pix_case& c : k_cases) {
        const prepared p = prepare(c);
        captured cap;
        const int r = gx_format_of(c.fmt).conv(px, p.data.data(), p.total, c.w, c.h, c.palcode,
                                               sink_of(cap));
        ASSERT_EQ(r, 0) << c.name;
        ASSERT_EQ(cap.calls, 1) << c.name;
        EXPECT_EQ(cap.code, p.code) << c.name;
        EXPECT_EQ(cap.mips, p.mips) << c.name;
        EXPECT_EQ(cap.w, c.w) << c.name;
        EXPECT_EQ(cap.h, c.h) << c.name;
        EXPECT_EQ(cap.len, p.want.size()) << c.name;
        expect_levels(cap.px, p.want, p.shapes, c.name);
    }
}

namespace {

// Converts a CI4 or CI8 texture of random palette and index bytes, total
// index bytes for w x h, and compares it with the reference: untile_mips over
// a copy of the indices (whole tiles moved, the other bytes as they lie), then
// the palette entry of each index (two per CI4 byte, the high nibble first),
// as the palette code widens it.
void expect_ci_lookups(pixel_ctx& px, uint8_t fmt, uint8_t palcode, uint32_t w, uint32_t h,
                       uint32_t total, const std::string& what) {
    const uint32_t entries = fmt == GX_CI8 ? 256 : 16;
    bytes d(2 * entries + total);
    for (uint8_t& b : d) b = rnd();
    const bytes idx(d.begin() + 2 * entries, d.end());
    bytes untiled = idx;
    uint8_t mips = 0xAA;
    ASSERT_EQ(untile_mips(idx.data(), untiled.data(), w, h, total, gx_formats[fmt].depth, &mips),
              0)
        << what;
    auto entry = [&](unsigned i, bytes& out) {
        const uint16_t v = uint16_t(d[2 * i] << 8 | d[2 * i + 1]);  // stored big-endian
        const bytes px4 = bgra_of(v);
        if (palcode == 64)
            out.insert(out.end(), px4.begin(), px4.end());
        else
            out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    bytes want;
    for (const uint8_t b : untiled) {
        if (fmt == GX_CI8) {
            entry(b, want);
        } else {
            entry(b >> 4, want);
            entry(b & 15u, want);
        }
    }
    captured cap;
    ASSERT_EQ(conv_with_sink(px, fmt, d.data(), total, w, h, palcode, sink_of(cap)), 0) << what;
    EXPECT_EQ(cap.code, palcode) << what;
    EXPECT_EQ(cap.mips, mips) << what;
    ASSERT_EQ(cap.px.size(), want.size()) << what;
    const auto diff = std::mismatch(want.begin(), want.end(), cap.px.begin());
    if (diff.first != want.end()) {
        const size_t at = size_t(diff.first - want.begin());
        ADD_FAILURE() << what << ": output byte " << at << " of " << want.size() << " (index byte "
                      << at / (want.size() / total) << "): got " << int(*diff.second) << " want "
                      << int(*diff.first);
    }
}

}  // namespace

// Index bytes outside whole tiles (the part of a level beyond them, levels
// smaller than one tile, bytes after the last level) are looked up as they
// lie; the whole tiles give what untile_mips makes of them.
TEST_P(ConvertBySet, PaletteIndicesOutsideWholeTilesAreLookedUpAsTheyLie) {
    struct ci_case {
        const char* name;
        uint8_t fmt, palcode;
        uint32_t w, h, total;
    };
    // 12x6 CI8: one whole tile and 40 bytes beside and below it; then a
    // 6x3 level of no whole tile and 3 bytes too few for the next level.
    // 20x10 CI4: two whole tiles in level 0, the rest as for CI8.
    const ci_case cases[] = {
        {"CI8 RGB565 palette", GX_CI8, 32, 12, 6, 72 + 18 + 3},
        {"CI8 RGB5A3 palette with alpha", GX_CI8, 64, 12, 6, 72 + 18 + 3},
        {"CI8 five tiles a band, 81 bytes after level 0", GX_CI8, 64, 40, 9, 360 + 81},
        {"CI4 RGB565 palette", GX_CI4, 32, 20, 10, 100 + 25 + 5},
        {"CI4 RGB5A3 palette with alpha", GX_CI4, 64, 20, 10, 100 + 25 + 5},
    };
    for (const ci_case& c : cases)
        expect_ci_lookups(px, c.fmt, c.palcode, c.w, c.h, c.total, c.name);
}

// The vector lookups take whole groups of index bytes (up to 64) and leave
// the rest to narrower forms: every length of a run of indices, in the
// untiled stretches (a band of 1 to 9 tiles, 32 bytes each) and in the bytes
// after them (0 to 135), comes out as the reference, for every palette code.
TEST_P(ConvertBySet, RunsOfIndicesOfEveryLengthAreLookedUp) {
    for (const uint8_t fmt : {GX_CI4, GX_CI8}) {
        const uint32_t tile_w = gx_formats[fmt].tile.tile_w, tile_h = gx_formats[fmt].tile.tile_h;
        for (const uint8_t palcode : {uint8_t(32), uint8_t(33), uint8_t(64)}) {
            const std::string what = std::string(gx_formats[fmt].name) + " palette code " +
                                     std::to_string(palcode);
            for (uint32_t across = 1; across <= 9; ++across)
                expect_ci_lookups(px, fmt, palcode, tile_w * across, tile_h, 32 * across,
                                  what + ", tiles across " + std::to_string(across));
            for (uint32_t extra = 0; extra <= 135; ++extra)
                expect_ci_lookups(px, fmt, palcode, tile_w, tile_h, 32 + extra,
                                  what + ", bytes after the tile " + std::to_string(extra));
        }
    }
}

// Each of the palette's entries comes out as its own pixel: an index of
// every value, 256 of them for CI8, every pair of values in a CI4 byte.
TEST_P(ConvertBySet, EveryPaletteEntryIsLookedUp) {
    for (const uint8_t fmt : {GX_CI4, GX_CI8}) {
        // CI8 16x16: pixel i holds index i; CI4 32x16: pixels 2b and 2b + 1
        // the two nibbles of b.
        const uint32_t w = fmt == GX_CI8 ? 16 : 32, h = 16, entries = fmt == GX_CI8 ? 256 : 16;
        bytes rows(size_t(w) * h);
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = fmt == GX_CI8 ? uint8_t(i) : uint8_t(i % 2 ? (i / 2) & 15 : i / 32);
        for (const uint8_t palcode : {uint8_t(32), uint8_t(33), uint8_t(64)}) {
            bytes d;
            for (uint32_t e = 0; e < 2 * entries; ++e) d.push_back(rnd());
            const bytes tiled = tile_mips(fmt, {rows}, w, h);
            d.insert(d.end(), tiled.begin(), tiled.end());
            captured cap;
            ASSERT_EQ(conv_with_sink(px, fmt, d.data(), uint32_t(tiled.size()), w, h, palcode,
                                     sink_of(cap)),
                      0);
            const size_t e = palcode == 64 ? 4 : 2;
            ASSERT_EQ(cap.px.size(), rows.size() * e);
            for (size_t i = 0; i < rows.size(); ++i) {
                const size_t k = rows[i];
                const uint16_t v = uint16_t(d[2 * k] << 8 | d[2 * k + 1]);
                const bytes want = palcode == 64 ? bgra_of(v) : bytes{uint8_t(v), uint8_t(v >> 8)};
                ASSERT_EQ(bytes(cap.px.begin() + long(e * i), cap.px.begin() + long(e * (i + 1))),
                          want)
                    << gx_formats[fmt].name << " palette code " << int(palcode) << " pixel " << i
                    << " index " << int(rows[i]);
            }
        }
    }
}

TEST_P(ConvertBySet, EveryRgb5a3ValueExpandsByTheRule) {
    // One 256 x 256 level holding each of the 65536 values once, row by row.
    bytes rows;
    for (uint32_t v = 0; v < 65536; ++v) {
        rows.push_back(uint8_t(v >> 8));
        rows.push_back(uint8_t(v));
    }
    const bytes d = tile_mips(GX_RGB5A3, {rows}, 256, 256);
    captured cap;
    ASSERT_EQ(conv_with_sink(px, GX_RGB5A3, d.data(), uint32_t(d.size()), 256, 256, 0,
                             sink_of(cap)),
              0);
    ASSERT_EQ(cap.code, 64);
    ASSERT_EQ(cap.px.size(), size_t(4) * 65536);
    for (uint32_t v = 0; v < 65536; ++v) {
        const bytes got(cap.px.begin() + 4 * v, cap.px.begin() + 4 * v + 4);
        ASSERT_EQ(got, bgra_of(uint16_t(v))) << std::hex << v;
    }
}

// Textures whose sizes are not powers of two, with bytes after the last
// level, levels beyond their whole tiles and levels too small for one, and
// levels that start off the grid of whole values or blocks: the output must
// be what untiling every level and then fixing every whole element on the
// grid from the start gives (RGB5A3: the values made little-endian before
// untiling, as the converter is defined to see them).
TEST_P(ConvertBySet, OddGeometriesMatchUntilingThenFixing) {
    struct odd_case {
        const char* name;
        uint8_t fmt;
        uint32_t w, h, levels, extra;
        bool clear;  // RGB5A3: one translucent value, in the last byte pair
    };
    const odd_case cases[] = {
        {"CMPR 40x8, an odd number of tiles across", GX_CMPR, 40, 8, 1, 0, false},
        {"CMPR 12x8 and 3 bytes more", GX_CMPR, 12, 8, 1, 3, false},
        {"CMPR 18x18, second level off the grid", GX_CMPR, 18, 18, 3, 5, false},
        {"CMPR 256x64, several stretches", GX_CMPR, 256, 64, 7, 9, false},
        {"CMPR 72x40 down to nothing", GX_CMPR, 72, 40, 8, 0, false},
        {"CMPR 4096x8, a band larger than a stretch", GX_CMPR, 4096, 8, 2, 5, false},
        {"RGB5A3 18x17, third level off the grid", GX_RGB5A3, 18, 17, 3, 1, true},
        {"RGB5A3 18x17 opaque", GX_RGB5A3, 18, 17, 3, 1, false},
        {"RGB5A3 132x36, clear at the end", GX_RGB5A3, 132, 36, 4, 2, true},
        {"RGB5A3 256x64 opaque, several stretches", GX_RGB5A3, 256, 64, 7, 3, false},
        {"RGB5A3 256x64, clear at the end", GX_RGB5A3, 256, 64, 7, 0, true},
        {"RGB5A3 2048x8, a band larger than a stretch", GX_RGB5A3, 2048, 8, 2, 1, true},
        {"RGB565 18x17, third level off the grid", GX_RGB565, 18, 17, 3, 1, false},
        {"RGB565 132x36 and an odd byte", GX_RGB565, 132, 36, 4, 1, false},
        {"I8 20x6 and 3 bytes more", GX_I8, 20, 6, 2, 3, false},
    };
    for (const odd_case& c : cases) {
        SCOPED_TRACE(c.name);
        const gx_format& f = gx_format_of(c.fmt);
        // The sizes of the first c.levels levels, then the extra bytes.
        uint32_t total = 0;
        uint64_t level = level_bytes(c.w, c.h, f.bpp);
        for (uint32_t l = 0; l < c.levels && level > 0; ++l, level /= 4) total += uint32_t(level);
        total += c.extra;
        g_seed = 0x77u + c.w * 3u + c.h + c.extra;
        bytes d(total);
        for (uint8_t& v : d) v = rnd();
        if (c.fmt == GX_RGB5A3) {
            for (size_t i = 0; i + 1 < total; i += 2) d[i] |= 0x80;
            if (c.clear) d[(total & ~1u) - 2] &= 0x7F;
        }

        bytes want(total);
        uint8_t want_mips = 0;
        bytes in = d;
        uint8_t code = f.out_code;
        if (c.fmt == GX_RGB5A3) code = swap_a3rgb5(in.data(), total);
        ASSERT_EQ(untile_mips(in.data(), want.data(), c.w, c.h, total, f.depth, &want_mips), 0);
        // Bytes that no untiled tile covers keep their place.
        for (size_t i = 0; i < total; ++i) {
            bool moved = false;
            for_each_level(c.w, c.h, total, f.bpp,
                           [&](uint64_t at, uint32_t w, uint32_t h, uint64_t) {
                               const uint64_t tiles = uint64_t(w / f.tile.tile_w) *
                                                      (h / f.tile.tile_h) * f.tile.unit *
                                                      f.tile.units;
                               if (i >= at && i < at + tiles) moved = true;
                           });
            if (!moved) want[i] = in[i];
        }
        if (c.fmt == GX_CMPR) swap_cmpr_blocks(want.data(), want.data(), total / 8);
        if (c.fmt == GX_RGB565)
            for (size_t i = 0; i + 1 < total; i += 2) std::swap(want[i], want[i + 1]);
        if (code == 64) {  // A8R8G8B8
            bytes pixels(size_t(total) * 2, 0);
            for (size_t i = 0; i + 1 < total; i += 2) a3rgb5_to_argb8(&want[i], &pixels[2 * i]);
            want = pixels;
        }

        captured cap;
        ASSERT_EQ(conv_with_sink(px, c.fmt, d.data(), total, c.w, c.h, 0, sink_of(cap)), 0);
        EXPECT_EQ(cap.code, code);
        EXPECT_EQ(cap.mips, want_mips);
        ASSERT_EQ(cap.px.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(int(cap.px[i]), int(want[i])) << "byte " << i << " of " << want.size();
    }
}

// The texture is only read: an archive entry that overlaps its bytes is read
// from them later, and the comparison with an existing file converts the
// same bytes again. Every format, on plain chains and on geometries whose
// levels leave the grid of their elements (RGBA8 18x17 and CMPR 18x18 take
// the converters' slower paths).
TEST_P(ConvertBySet, InputIsLeftAsItWas) {
    struct geo {
        uint32_t w, h, extra;
    };
    const geo geos[] = {{32, 32, 0}, {18, 17, 3}, {18, 18, 5}, {40, 9, 1}, {3, 3, 2}};
    for (const gx_format& f : gx_formats) {
        if (!f.converts) continue;
        const uint8_t fmt = uint8_t(&f - gx_formats);
        for (const geo& g : geos) {
            for (const uint8_t palcode : {uint8_t(32), uint8_t(64)}) {
                if (!f.palette && palcode == 64) continue;
                uint32_t total = g.extra;
                uint64_t level = level_bytes(g.w, g.h, f.bpp);
                for (int l = 0; l < 3 && level > 0; ++l, level /= 4) total += uint32_t(level);
                const size_t pal = f.palette ? size_t(2) << f.bpp : 0;
                bytes d(pal + total);
                for (uint8_t& v : d) v = rnd();
                const bytes before = d;
                captured cap;
                ASSERT_EQ(conv_with_sink(px, fmt, d.data(), total, g.w, g.h, palcode, sink_of(cap)),
                          0)
                    << f.name;
                EXPECT_EQ(d, before) << f.name << " " << g.w << "x" << g.h << " palcode "
                                     << int(palcode);
            }
        }
    }
}

// One context converts a run's textures one after another: its kept block
// serves again, grows only when a larger output comes, and leaves nothing of
// an earlier texture in the pixels of a later one.
TEST_P(ConvertBySet, OneContextConvertsTextureAfterTexture) {
    auto named = [](const std::string& name) {
        for (const pix_case& c : k_cases)
            if (name == c.name) return c;
        throw std::invalid_argument(name);
    };
    const pix_case large = named("CI4 RGB5A3 palette with alpha");  // 8 bytes out per byte
    const pix_case small = named("I8");
    const pix_case* order[] = {&large, &small, &large, &small};
    uint64_t largest = 0;
    for (const pix_case* c : order) {
        const prepared p = prepare(*c);
        captured once;
        pixel_ctx fresh;
        fresh.kernels = px.kernels;
        ASSERT_EQ(conv_with_sink(fresh, c->fmt, p.data.data(), p.total, c->w, c->h, c->palcode,
                                 sink_of(once)),
                  0);
        for (int twice = 0; twice < 2; ++twice) {
            captured cap;
            ASSERT_EQ(conv_with_sink(px, c->fmt, p.data.data(), p.total, c->w, c->h, c->palcode,
                                     sink_of(cap)),
                      0)
                << c->name;
            EXPECT_EQ(cap.px, once.px) << c->name << " conversion " << twice;
            EXPECT_EQ(cap.px, p.want) << c->name;
        }
        largest = std::max<uint64_t>(largest, p.want.size());
        EXPECT_EQ(px.kept_size, largest) << c->name;
    }
}

TEST_P(ConvertBySet, WorkedPixelExamples) {
    auto fill = [](size_t n, bytes unit) {
        bytes b;
        while (b.size() < n) b.insert(b.end(), unit.begin(), unit.end());
        return b;
    };
    bytes rgba_tile(64, 0);
    rgba_tile[0] = 0x80;  // alpha, red
    rgba_tile[1] = 0x11;
    rgba_tile[32] = 0x22;  // green, blue
    rgba_tile[33] = 0x33;
    bytes ci4(32, 0);
    ci4[2] = 0x12;  // entry 1, big-endian as stored (R5G6B5 pixel 34 12)
    ci4[3] = 0x34;
    ci4[30] = 0xAB;  // entry 15
    ci4[31] = 0xCD;
    const bytes ci4_idx = fill(32, {0x1F});
    ci4.insert(ci4.end(), ci4_idx.begin(), ci4_idx.end());

    struct lit {
        const char* what;
        uint8_t fmt, palcode;
        uint32_t w, h;
        bytes data;
        bytes want;  // the leading output bytes
    };
    const lit cases[] = {
        {"I4 3C", GX_I4, 0, 8, 8, fill(32, {0x3C}), fill(64, {0x33, 0xCC})},
        {"I4 0F", GX_I4, 0, 8, 8, fill(32, {0x0F}), fill(64, {0x00, 0xFF})},
        {"CMPR block", GX_CMPR, 0, 8, 8, fill(32, {0x12, 0x34, 0x56, 0x78, 0x1B, 0x1B, 0xE4, 0x00}),
         fill(32, {0x34, 0x12, 0x78, 0x56, 0xE4, 0xE4, 0x1B, 0x00})},
        {"CMPR index 00 FF", GX_CMPR, 0, 8, 8, fill(32, {1, 2, 3, 4, 0x00, 0xFF, 0xFF, 0x00}),
         fill(32, {2, 1, 4, 3, 0x00, 0xFF, 0xFF, 0x00})},
        {"RGBA8 top-left pixel", GX_RGBA8, 0, 4, 4, rgba_tile, {0x33, 0x22, 0x11, 0x80}},
        {"RGB565 F8 00", GX_RGB565, 0, 4, 4, fill(32, {0xF8, 0x00}), fill(32, {0x00, 0xF8})},
        {"CI4 1F", GX_CI4, 32, 8, 8, ci4, fill(128, {0x34, 0x12, 0xCD, 0xAB})},
    };
    for (const lit& c : cases) {
        const uint32_t total = uint32_t(c.data.size()) - (c.fmt == GX_CI4 ? 32 : 0);
        captured cap;
        ASSERT_EQ(conv_with_sink(px, c.fmt, c.data.data(), total, c.w, c.h, c.palcode,
                                 sink_of(cap)),
                  0)
            << c.what;
        ASSERT_GE(cap.px.size(), c.want.size()) << c.what;
        EXPECT_EQ(bytes(cap.px.begin(), cap.px.begin() + long(c.want.size())), c.want) << c.what;
    }
}

// A texture of no bytes still reaches the sink once, with no pixels; the
// sink decides what that means.
TEST_P(ConvertBySet, EmptyTextureReachesTheSinkWithNothing) {
    for (const gx_format& f : gx_formats) {
        if (!f.converts) continue;
        const bytes d(f.palette ? size_t(2) << f.bpp : 1, 0x5A);
        captured cap;
        EXPECT_EQ(conv_with_sink(px, uint8_t(&f - gx_formats), d.data(), 0, 8, 8, 32,
                                 sink_of(cap)),
                  0)
            << f.name;
        EXPECT_EQ(cap.calls, 1) << f.name;
        EXPECT_EQ(cap.len, 0u) << f.name;
        EXPECT_EQ(cap.mips, 0) << f.name;
    }
}

TEST_P(ConvertBySet, SinkFailureComesBackUnchanged) {
    for (int sink_result : {-602, -501, -1}) {
        for (const pix_case& c : k_cases) {
            const prepared p = prepare(c);
            captured cap;
            cap.result = sink_result;
            EXPECT_EQ(conv_with_sink(px, c.fmt, p.data.data(), p.total, c.w, c.h, c.palcode,
                                     sink_of(cap)),
                      sink_result)
                << c.name;
            EXPECT_EQ(cap.calls, 1) << c.name;
        }
    }
}

// An output beyond 32 bits cannot be handed on: no memory, and the sink is
// never called. The sizes are checked before any pixel is read, so a few
// bytes of data (the palette) are enough here.
TEST_P(ConvertBySet, OutputBeyond32BitsIsNoMemory) {
    struct big {
        uint8_t fmt, palcode;
        uint32_t total;
    };
    const big cases[] = {
        {GX_I4, 0, 0x80000000u},      {GX_RGB5A3, 0, 0x80000000u},
        {GX_CI4, 32, 0x40000000u},    {GX_CI4, 64, 0x20000000u},
        {GX_CI8, 64, 0x40000000u},
    };
    const bytes d(2 * 256, 0);
    for (const big& c : cases) {
        captured cap;
        EXPECT_EQ(conv_with_sink(px, c.fmt, d.data(), c.total, 8, 8, c.palcode, sink_of(cap)),
                  -503)
            << gx_format_of(c.fmt).name << " palcode " << int(c.palcode);
        EXPECT_EQ(cap.calls, 0);
    }
}

TEST(Convert, OutputSizeFollowsFormatAndPalette) {
    for (const pix_case& c : k_cases) {
        const prepared p = prepare(c);
        EXPECT_EQ(uint64_t(p.want.size()), uint64_t(p.total) * c.ratio) << c.name;
        EXPECT_EQ(out_size(gx_format_of(c.fmt), p.code, p.total), p.want.size()) << c.name;
    }
}

TEST(Convert, UnknownFormatOrNoSinkIsRejected) {
    pixel_ctx px;
    bytes d(64, 0);
    for (int fmt : {2, 3, 7, 10, 13, 15, 255}) {
        captured cap;
        EXPECT_EQ(conv_with_sink(px, uint8_t(fmt), d.data(), 32, 8, 8, 32, sink_of(cap)), -501)
            << fmt;
        EXPECT_EQ(cap.calls, 0) << fmt;
    }
    captured cap;
    EXPECT_EQ(conv_with_sink(px, 1, d.data(), 32, 8, 4, 0, pixel_sink{nullptr, &cap}), -501);
    EXPECT_EQ(conv_with_sink(px, 1, nullptr, 32, 8, 4, 0, sink_of(cap)), -501);
    EXPECT_EQ(cap.calls, 0);
}

// Which sets run for each answer the processor can give, and which is the
// best: a set runs only where the processor has every extension it uses, and
// only on a build with its forms.
TEST(KernelSets, EachSetRunsOnlyWhereTheProcessorHasItsExtensions) {
#ifdef VELMORA_AVX2
    constexpr bool avx2_forms = true;
#else
    constexpr bool avx2_forms = false;
#endif
#ifdef VELMORA_AVX512
    constexpr bool avx512_forms = true;
#else
    constexpr bool avx512_forms = false;
#endif
    struct answer {
        bool avx2, bw, vbmi;
        bool runs_avx2, runs_bw, runs_vbmi;  // on a build with every form
        kernel_set best;                     // the same
    };
    const answer answers[] = {
        {false, false, false, false, false, false, kernel_set::sse2},
        {true, false, false, true, false, false, kernel_set::avx2},
        {true, true, false, true, true, false, kernel_set::avx512bw},
        {true, true, true, true, true, true, kernel_set::avx512vbmi},
        // Answers no processor gives: each set still needs all it uses.
        {false, true, true, false, false, false, kernel_set::sse2},
        {true, false, true, true, false, false, kernel_set::avx2},
    };
    for (const answer& a : answers) {
        for (const bool bmi : {false, true}) {
            cpu_features cpu;
            cpu.avx2 = a.avx2;
            cpu.avx512bw = a.bw;
            cpu.avx512vbmi = a.vbmi;
            cpu.fast_bmi = bmi;
            SCOPED_TRACE(::testing::Message() << "avx2 " << a.avx2 << " avx512bw " << a.bw
                                              << " vbmi " << a.vbmi << " bmi " << bmi);
            EXPECT_TRUE(kernel_set_runs(kernel_set::scalar, cpu));
            EXPECT_TRUE(kernel_set_runs(kernel_set::sse2, cpu));
            EXPECT_EQ(kernel_set_runs(kernel_set::avx2, cpu), avx2_forms && a.runs_avx2);
            EXPECT_EQ(kernel_set_runs(kernel_set::avx512bw, cpu), avx512_forms && a.runs_bw);
            EXPECT_EQ(kernel_set_runs(kernel_set::avx512vbmi, cpu), avx512_forms && a.runs_vbmi);
            kernel_set best = a.best;
            if (!avx512_forms && best != kernel_set::sse2) best = kernel_set::avx2;
            if (!avx2_forms) best = kernel_set::sse2;
            EXPECT_EQ(best_kernel_set(cpu), best);
        }
    }
    const cpu_features here = cpu_query();
    EXPECT_TRUE(kernel_set_runs(best_kernel_set(here), here));
}

#ifndef VELMORA_AVX512
// A build without the AVX2 or AVX-512 forms runs the sse2 loops when asked
// for the sets it lacks.
TEST(KernelSets, SetsABuildLacksGiveTheSse2Bytes) {
#ifdef VELMORA_AVX2
    const kernel_set lacking[] = {kernel_set::avx512bw, kernel_set::avx512vbmi};
#else
    const kernel_set lacking[] = {kernel_set::avx2, kernel_set::avx512bw, kernel_set::avx512vbmi};
#endif
    for (const kernel_set s : lacking) {
        for (const pix_case& c : k_cases) {
            const prepared p = prepare(c);
            pixel_ctx px;
            px.kernels = s;
            captured cap;
            ASSERT_EQ(conv_with_sink(px, c.fmt, p.data.data(), p.total, c.w, c.h, c.palcode,
                                     sink_of(cap)),
                      0)
                << c.name << " " << set_name(s);
            EXPECT_EQ(cap.px, p.want) << c.name << " " << set_name(s);
        }
    }
}
#endif

TEST(A3rgb5, ExpandsToBgra) {
    struct ex {
        uint16_t v;
        bytes bgra;
    };
    const ex cases[] = {
        {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0x8000, {0x00, 0x00, 0x00, 0xFF}},
        {0x801F, {0xFF, 0x00, 0x00, 0xFF}},                        // blue 31
        {0x8000 | 16 << 10 | 16 << 5 | 16, {0x84, 0x84, 0x84, 0xFF}},
        {0x0000, {0x00, 0x00, 0x00, 0x00}},
        {0x7FFF, {0xFF, 0xFF, 0xFF, 0xE0}},
        {0x1234, {0x44, 0x33, 0x22, 0x20}},                        // alpha 1, r 2, g 3, b 4
        {0x4F00, {0x00, 0x00, 0xFF, 0x80}},                        // alpha 4, red 15
    };
    for (const ex& c : cases) {
        uint8_t v[2];
        put_le16(v, c.v);
        bytes out(4, 0xEE);
        a3rgb5_to_argb8(v, out.data());
        EXPECT_EQ(out, c.bgra) << std::hex << c.v;
    }
}

TEST(A3rgb5, SwapMakesLittleEndianAndTellsOpacity) {
    struct sw {
        bytes in;
        uint32_t count;
        uint8_t code;
        bytes out;
    };
    const sw cases[] = {
        {{0x80, 0x00, 0xFF, 0xFF}, 4, 33, {0x00, 0x80, 0xFF, 0xFF}},
        {{0x80, 0x00, 0x7F, 0xFF}, 4, 64, {0x00, 0x80, 0xFF, 0x7F}},
        {{0x7F, 0xFF, 0x80, 0x00}, 4, 64, {0xFF, 0x7F, 0x00, 0x80}},
        {{0x12, 0x34}, 0, 33, {0x12, 0x34}},
        {{0x12, 0x34}, 1, 33, {0x12, 0x34}},
        {{0x80, 0x00, 0x12}, 3, 33, {0x00, 0x80, 0x12}},  // odd last byte stays
    };
    for (const sw& c : cases) {
        bytes b = c.in;
        EXPECT_EQ(swap_a3rgb5(b.data(), c.count), c.code) << show_bytes({c.in.begin(), c.in.end()});
        EXPECT_EQ(b, c.out) << show_bytes({c.in.begin(), c.in.end()});
    }
}
