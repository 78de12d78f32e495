// Pixel converters: known row-order pixels are tiled by the test encoder,
// converted, and the output compared pixel by pixel, level by level, with
// values worked out here by simple per-pixel rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byteorder.h"
#include "pixel/convert.h"
#include "pixel/formats.h"
#include "pixel/tile.h"
#include "pixel/vec.h"
#include "support/testenv.h"
#include "support/tile_enc.h"

namespace {

// What the converter handed to its sink.
struct captured {
    int calls = 0;
    std::string path;
    bytes px;
    uint8_t code = 0, mips = 0xAA;
    int32_t w = 0, h = 0;
    uint32_t len = 0;
    int result = 0;  // what the sink returns
};
captured g_cap;

int capture_sink(const char* path, const uint8_t* pixels, uint8_t code, uint8_t mips, int32_t w,
                 int32_t h, uint32_t len) {
    ++g_cap.calls;
    g_cap.path = path ? path : "";
    g_cap.px.assign(pixels, pixels + len);
    g_cap.code = code;
    g_cap.mips = mips;
    g_cap.w = w;
    g_cap.h = h;
    g_cap.len = len;
    return g_cap.result;
}

void reset_capture(int result = 0) {
    g_cap = captured{};
    g_cap.result = result;
}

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

    // Palette, little-endian as the converters receive it.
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
    p.data = pal;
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
    default: p.code = c.palcode; break;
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
            default: {
                const size_t e = r[i];
                if (c.palcode == 64)
                    px = bgra_of(uint16_t(pal[2 * e + 1] << 8 | pal[2 * e]));
                else
                    px = {pal[2 * e], pal[2 * e + 1]};
            }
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

int run_real(uint8_t fmt, const char* path, uint8_t* d, uint32_t total, uint32_t w, uint32_t h,
             uint8_t palcode) {
    switch (fmt) {
    case GX_I4: return conv_i4(path, d, total, w, h);
    case GX_I8: return conv_i8(path, d, total, w, h);
    case GX_RGB565: return conv_rgb565(path, d, total, w, h);
    case GX_RGB5A3: return conv_a3rgb5(path, d, total, w, h);
    case GX_RGBA8: return conv_argb8(path, d, total, w, h);
    case GX_CI4: return conv_ci4(path, d, total, w, h, palcode);
    case GX_CI8: return conv_ci8(path, d, total, w, h, palcode);
    default: return conv_dxt1(path, d, total, w, h);
    }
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

// On x86 hosts some loops have a 32-byte form beside the 16-byte one; each
// must give the same pixels, so where the host has both, both are run.
#ifdef VELMORA_AVX2
const bool k_vector_forms[] = {true, false};
#else
const bool k_vector_forms[] = {true};
#endif

struct vector_form {
    explicit vector_form(bool wide) {
#ifdef VELMORA_AVX2
        g_allow_avx2 = wide;
#else
        (void)wide;
#endif
    }
    ~vector_form() {
#ifdef VELMORA_AVX2
        g_allow_avx2 = true;
#endif
    }
    vector_form(const vector_form&) = delete;
    vector_form& operator=(const vector_form&) = delete;
};

// What a converter leaves in the caller's buffer, which an archive entry
// overlapping the texture's bytes is read from later: the pixels it wrote
// out where it converts in place (I8, RGB565, RGBA8, CMPR, and opaque
// RGB5A3, whose values are the pixels), else the untiled values (RGB5A3
// little-endian, I4 and palette indices as they are).
void expect_left_in_place(const pix_case& c, const bytes& before, const prepared& p) {
    const size_t skip = c.fmt == GX_CI4 ? 2 * 16 : c.fmt == GX_CI8 ? 2 * 256 : 0;
    const bytes after(p.data.begin() + long(skip), p.data.begin() + long(skip + p.total));
    bytes untiled(before.begin() + long(skip), before.begin() + long(skip + p.total));
    uint8_t mips = 0;
    ASSERT_EQ(untile_mips(before.data() + skip, untiled.data(), c.w, c.h, p.total,
                          gx_formats[c.fmt].depth, &mips),
              0)
        << c.name;
    if (c.fmt == GX_RGB5A3)
        for (size_t i = 0; i + 1 < untiled.size(); i += 2) std::swap(untiled[i], untiled[i + 1]);
    const bool writes_from_data = c.fmt == GX_I8 || c.fmt == GX_RGB565 || c.fmt == GX_RGBA8 ||
                                  c.fmt == GX_CMPR;
    EXPECT_EQ(after, writes_from_data ? g_cap.px : untiled) << c.name << ": left in place";
}

}  // namespace

TEST(Convert, EveryFormatGivesItsPixelsOnEveryLevel) {
    for (const bool wide : k_vector_forms) {
        for (const pix_case& c : k_cases) {
            const vector_form form(wide);
            SCOPED_TRACE(wide ? "widest vectors the host has" : "16-byte vectors");
            prepared p = prepare(c);
            const bytes before = p.data;
            reset_capture();
            const int r = conv_with_sink(c.fmt, "out.dds", p.data.data(), p.total, c.w, c.h,
                                         c.palcode, capture_sink);
            ASSERT_EQ(r, 0) << c.name;
            ASSERT_EQ(g_cap.calls, 1) << c.name;
            EXPECT_EQ(g_cap.path, "out.dds") << c.name;
            EXPECT_EQ(g_cap.code, p.code) << c.name;
            EXPECT_EQ(g_cap.mips, p.mips) << c.name;
            EXPECT_EQ(g_cap.w, int32_t(c.w)) << c.name;
            EXPECT_EQ(g_cap.h, int32_t(c.h)) << c.name;
            EXPECT_EQ(g_cap.len, p.want.size()) << c.name;
            expect_levels(g_cap.px, p.want, p.shapes, c.name);
            expect_left_in_place(c, before, p);
        }
    }
}

// Index bytes outside whole tiles (the part of a level beyond them, levels
// smaller than one tile, bytes after the last level) are looked up as they
// lie; the whole tiles give what untile_mips makes of them, and the caller's
// buffer is left holding the untiled indices. The reference is
// untile_mips over a copy of the indices, then the palette entry of each
// index (two per CI4 byte, the high nibble first).
TEST(Convert, PaletteIndicesOutsideWholeTilesAreLookedUpAsTheyLie) {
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
    for (const bool wide : k_vector_forms) {
        for (const ci_case& c : cases) {
            const vector_form form(wide);
            SCOPED_TRACE(wide ? "widest vectors the host has" : "16-byte vectors");
            const uint32_t entries = c.fmt == GX_CI8 ? 256 : 16;
            bytes d(2 * entries + c.total);
            for (uint8_t& b : d) b = rnd();
            const bytes idx(d.begin() + 2 * entries, d.end());
            bytes untiled = idx;
            uint8_t mips = 0xAA;
            ASSERT_EQ(untile_mips(idx.data(), untiled.data(), c.w, c.h, c.total,
                                  gx_formats[c.fmt].depth, &mips),
                      0)
                << c.name;
            auto entry = [&](unsigned i, bytes& out) {
                if (c.palcode == 64) {
                    uint8_t px[4];
                    a3rgb5_to_argb8(d.data() + 2 * i, px);
                    out.insert(out.end(), px, px + 4);
                } else {
                    out.insert(out.end(), d.begin() + 2 * i, d.begin() + 2 * i + 2);
                }
            };
            bytes want;
            for (const uint8_t b : untiled) {
                if (c.fmt == GX_CI8) {
                    entry(b, want);
                } else {
                    entry(b >> 4, want);
                    entry(b & 15u, want);
                }
            }
            reset_capture();
            ASSERT_EQ(conv_with_sink(c.fmt, "out.dds", d.data(), c.total, c.w, c.h, c.palcode,
                                     capture_sink),
                      0)
                << c.name;
            EXPECT_EQ(g_cap.mips, mips) << c.name;
            EXPECT_EQ(g_cap.px, want) << c.name;
            // The indices are left untiled where they were: an archive entry
            // that overlaps this texture's bytes is read from them later.
            EXPECT_EQ(bytes(d.begin() + 2 * entries, d.end()), untiled)
                << c.name << ": indices untiled in place";
        }
    }
}

TEST(Convert, EveryRgb5a3ValueExpandsByTheRule) {
    // One 256 x 256 level holding each of the 65536 values once, row by row.
    bytes rows;
    for (uint32_t v = 0; v < 65536; ++v) {
        rows.push_back(uint8_t(v >> 8));
        rows.push_back(uint8_t(v));
    }
    const bytes tiled = tile_mips(GX_RGB5A3, {rows}, 256, 256);
    for (const bool wide : k_vector_forms) {
        const vector_form form(wide);
        bytes d = tiled;
        reset_capture();
        ASSERT_EQ(conv_with_sink(GX_RGB5A3, "x.dds", d.data(), uint32_t(d.size()), 256, 256, 0,
                                 capture_sink),
                  0);
        ASSERT_EQ(g_cap.code, 64);
        ASSERT_EQ(g_cap.px.size(), size_t(4) * 65536);
        for (uint32_t v = 0; v < 65536; ++v) {
            const bytes got(g_cap.px.begin() + 4 * v, g_cap.px.begin() + 4 * v + 4);
            ASSERT_EQ(got, bgra_of(uint16_t(v))) << std::hex << v << (wide ? " wide" : " 16-byte");
        }
    }
}

// Textures whose sizes are not powers of two, with bytes after the last
// level, levels beyond their whole tiles and levels too small for one, and
// levels that start off the grid of whole values or blocks: the output must
// be what untiling every level and then fixing every whole element on the
// grid from the start gives (RGB5A3: the values made little-endian before
// untiling, as the converter is defined to see them), and the caller's
// buffer is left holding the untiled, fixed values.
TEST(Convert, OddGeometriesMatchUntilingThenFixing) {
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
        {"RGB5A3 18x17, third level off the grid", GX_RGB5A3, 18, 17, 3, 1, true},
        {"RGB5A3 18x17 opaque", GX_RGB5A3, 18, 17, 3, 1, false},
        {"RGB5A3 132x36, clear at the end", GX_RGB5A3, 132, 36, 4, 2, true},
        {"RGB5A3 256x64 opaque, several stretches", GX_RGB5A3, 256, 64, 7, 3, false},
        {"RGB5A3 256x64, clear at the end", GX_RGB5A3, 256, 64, 7, 0, true},
    };
    for (const bool wide : k_vector_forms) {
        const vector_form form(wide);
        for (const odd_case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wide ? ", widest vectors" : ", 16-byte vectors"));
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
            uint8_t code = 128;  // DXT1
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
            // What the caller's buffer is left holding: the DXT1 blocks, the
            // untiled little-endian RGB5A3 values.
            const bytes left = want;
            if (code == 64) {  // A8R8G8B8
                bytes px(size_t(total) * 2, 0);
                for (size_t i = 0; i + 1 < total; i += 2) a3rgb5_to_argb8(&want[i], &px[2 * i]);
                want = px;
            }

            reset_capture();
            ASSERT_EQ(conv_with_sink(c.fmt, "x.dds", d.data(), total, c.w, c.h, 0, capture_sink),
                      0);
            EXPECT_EQ(g_cap.code, code);
            EXPECT_EQ(g_cap.mips, want_mips);
            ASSERT_EQ(g_cap.px.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(int(g_cap.px[i]), int(want[i])) << "byte " << i << " of " << want.size();
            EXPECT_EQ(d, left) << "left in place";
        }
    }
}

TEST(Convert, OutputSizeFollowsFormatAndPalette) {
    for (const pix_case& c : k_cases) {
        prepared p = prepare(c);
        EXPECT_EQ(uint64_t(p.want.size()), uint64_t(p.total) * c.ratio) << c.name;
    }
}

TEST(Convert, ConvertersWriteTheirDdsFile) {
    for (const pix_case& c : k_cases) {
        prepared p = prepare(c);
        scoped_tmpdir dir;
        int r = 1;
        const std::string out = capture_stdout(
            [&] { r = run_real(c.fmt, "tex.dds", p.data.data(), p.total, c.w, c.h, c.palcode); });
        ASSERT_EQ(r, 0) << c.name;
        const char* names[] = {"  8bit intensity", "          R5G6B5", "        A1R5G5B5",
                               "        A8R8G8B8", "            DXT1"};
        const int which = p.code == 16 ? 0 : p.code == 32 ? 1 : p.code == 33 ? 2 : p.code == 64 ? 3 : 4;
        EXPECT_EQ(out, std::string(names[which]) + " DDS File > tex.dds\n") << c.name;
        const bytes file = read_file_bytes("tex.dds");
        ASSERT_EQ(file.size(), 128 + p.want.size()) << c.name;
        EXPECT_EQ(le32(&file[12]), c.h) << c.name;
        EXPECT_EQ(le32(&file[16]), c.w) << c.name;
        EXPECT_EQ(le32(&file[28]), p.mips) << c.name;
        expect_levels(bytes(file.begin() + 128, file.end()), p.want, p.shapes, c.name);
    }
}

TEST(Convert, WorkedPixelExamples) {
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
    ci4[2] = 0x34;  // entry 1, little-endian (stored 12 34)
    ci4[3] = 0x12;
    ci4[30] = 0xCD;  // entry 15
    ci4[31] = 0xAB;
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
        bytes d = c.data;
        const uint32_t total = uint32_t(d.size()) - (c.fmt == GX_CI4 ? 32 : 0);
        reset_capture();
        ASSERT_EQ(conv_with_sink(c.fmt, "x.dds", d.data(), total, c.w, c.h, c.palcode,
                                 capture_sink),
                  0)
            << c.what;
        ASSERT_GE(g_cap.px.size(), c.want.size()) << c.what;
        EXPECT_EQ(bytes(g_cap.px.begin(), g_cap.px.begin() + long(c.want.size())), c.want)
            << c.what;
    }
}

TEST(Convert, SinkFailureComesBackAsReported) {
    for (int sink_result : {-602, -501}) {
        for (const pix_case& c : k_cases) {
            prepared p = prepare(c);
            reset_capture(sink_result);
            int r = 0;
            capture_stdout([&] {
                r = conv_with_sink(c.fmt, "out.dds", p.data.data(), p.total, c.w, c.h, c.palcode,
                                   capture_sink);
            });
            EXPECT_EQ(r, -1) << c.name << " sink " << sink_result;
            EXPECT_EQ(g_cap.calls, 1) << c.name;
        }
    }
}

TEST(Convert, UnknownFormatOrNoSinkIsRejected) {
    bytes d(64, 0);
    for (int fmt : {2, 3, 7, 10, 13, 15, 255}) {
        reset_capture();
        EXPECT_EQ(conv_with_sink(uint8_t(fmt), "x.dds", d.data(), 32, 8, 8, 32, capture_sink), -501)
            << fmt;
        EXPECT_EQ(g_cap.calls, 0) << fmt;
    }
    EXPECT_EQ(conv_with_sink(1, "x.dds", d.data(), 32, 8, 4, 0, nullptr), -501);
    EXPECT_EQ(conv_with_sink(1, "x.dds", nullptr, 32, 8, 4, 0, capture_sink), -501);
}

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
