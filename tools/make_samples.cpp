// Writes the demo's sample game files into a directory. Every pixel is made
// here from formulas (gradients, checkerboards, alpha ramps, palettes);
// nothing comes from any game.
//
//   scene.mld   AKLZ-compressed MLD: CMPR, RGB565, RGB5A3 (translucent) and
//               I8 textures, each with its full mipmap chain
//   props.mll   MLL archive: an MLD (RGBA8, CI4), an MLK of two MLDs (CI8,
//               opaque RGB5A3, I4) and a GCIX-prefixed bare CMPR texture
//   broken.gvr  a texture in a format the tool does not convert (IA8)
//
// It also writes the fuzz seed corpus and the benchmark corpus; see usage_text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "pixel/formats.h"
#include "support/containers.h"
#include "support/gvr_build.h"
#include "support/lzss_enc.h"
#include "support/png_build.h"
#include "support/testenv.h"
#include "support/tile_enc.h"

namespace {

// Palette bytes: entry format in the upper nibble.
constexpr uint8_t pal_rgb565 = 0x10, pal_rgb5a3 = 0x20;

struct rgba {
    uint8_t r, g, b, a;
};

// A picture over the unit square; sampling it at every size gives the mip chain.
using picture = rgba (*)(double u, double v);

uint8_t to8(double x) { return uint8_t(std::clamp(x, 0.0, 1.0) * 255.0 + 0.5); }

// Dusk sky: orange at the bottom to deep blue at the top, a little warmer on the left.
rgba sky(double u, double v) { return {to8(0.2 + 0.8 * v - 0.2 * u), to8(0.2 + 0.4 * v), to8(0.9 - 0.6 * v), 255}; }

// Checkerboard of 8 x 8 cells, slate and sand.
rgba checker(double u, double v) {
    bool odd = (int(u * 8) + int(v * 8)) % 2;
    return odd ? rgba{200, 180, 120, 255} : rgba{60, 70, 90, 255};
}

// Teal glass whose alpha ramps from clear on the left to solid on the right.
rgba glass(double u, double v) { return {to8(0.1 + 0.2 * v), 190, 200, to8(u)}; }

// Concentric rings around the centre.
rgba rings(double u, double v) {
    double d = std::hypot(u - 0.5, v - 0.5);
    uint8_t l = to8(0.5 + 0.5 * std::cos(d * 40.0));
    return {l, l, l, 255};
}

// A shaded orb on a transparent ground, its rim fading out.
rgba orb(double u, double v) {
    double d = std::hypot(u - 0.5, v - 0.5) * 2.0;
    double light = std::clamp(1.0 - std::hypot(u - 0.35, v - 0.35) * 1.6, 0.0, 1.0);
    return {to8(0.3 + 0.7 * light), to8(0.1 + 0.5 * light), to8(0.5 + 0.5 * light), to8((1.0 - d) * 4.0)};
}

// Brick pattern, opaque: red bricks, grey mortar.
rgba bricks(double u, double v) {
    double row = v * 8, col = u * 4 + (int(row) % 2 ? 0.5 : 0.0);
    bool mortar = row - std::floor(row) < 0.15 || col - std::floor(col) < 0.08;
    return mortar ? rgba{170, 170, 160, 255} : rgba{150, 60, 40, 255};
}

// Diagonal stripes for the logo.
rgba stripes(double u, double v) {
    bool on = int((u + v) * 6) % 2;
    return on ? rgba{240, 200, 30, 255} : rgba{30, 30, 40, 255};
}

double lum(rgba c) { return (0.299 * c.r + 0.587 * c.g + 0.114 * c.b) / 255.0; }

uint16_t pack565(rgba c) { return uint16_t((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3); }

// Opaque pixels as 1-5-5-5, the others as 0-3-4-4-4 with a 3-bit alpha.
uint16_t pack5a3(rgba c) {
    if (c.a == 255) return uint16_t(0x8000 | (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3);
    return uint16_t((c.a >> 5) << 12 | (c.r >> 4) << 8 | (c.g >> 4) << 4 | c.b >> 4);
}

// Pixel of picture p at column x, row y of a w x h level (sampled at the pixel's centre).
rgba sample(picture p, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return p((x + 0.5) / w, (y + 0.5) / h);
}

// One 4x4 block of DXT1 (little-endian colours, leftmost pixel in the low bits):
// the brightest and darkest pixels as end points, every pixel the nearest of the four.
void dxt1_block(picture p, uint32_t bx, uint32_t by, uint32_t w, uint32_t h, uint8_t* out) {
    rgba px[16];
    uint32_t hi = 0, lo = 0;
    for (uint32_t i = 0; i < 16; i++) {
        px[i] = sample(p, bx * 4 + i % 4, by * 4 + i / 4, w, h);
        if (lum(px[i]) > lum(px[hi])) hi = i;
        if (lum(px[i]) < lum(px[lo])) lo = i;
    }
    uint16_t c0 = pack565(px[hi]), c1 = pack565(px[lo]);
    if (c0 < c1) std::swap(c0, c1);
    put_le16(out, c0);
    put_le16(out + 2, c1);
    if (c0 == c1) {  // one colour: every index 0
        std::fill(out + 4, out + 8, 0);
        return;
    }
    auto expand = [](uint16_t c) {
        return rgba{uint8_t((c >> 11) * 255 / 31), uint8_t((c >> 5 & 63) * 255 / 63),
                    uint8_t((c & 31) * 255 / 31), 255};
    };
    rgba e0 = expand(c0), e1 = expand(c1);
    auto mix = [](rgba a, rgba b, int wa, int wb) {
        return rgba{uint8_t((a.r * wa + b.r * wb) / 3), uint8_t((a.g * wa + b.g * wb) / 3),
                    uint8_t((a.b * wa + b.b * wb) / 3), 255};
    };
    const rgba pal[4] = {e0, e1, mix(e0, e1, 2, 1), mix(e0, e1, 1, 2)};
    for (int row = 0; row < 4; row++) {
        uint8_t bits = 0;
        for (int col = 0; col < 4; col++) {
            const rgba c = px[row * 4 + col];
            int best = 0, best_d = 1 << 30;
            for (int k = 0; k < 4; k++) {
                int dr = c.r - pal[k].r, dg = c.g - pal[k].g, db = c.b - pal[k].b;
                int d = dr * dr + dg * dg + db * db;
                if (d < best_d) best = k, best_d = d;
            }
            bits = uint8_t(bits | best << (2 * col));
        }
        out[4 + row] = bits;
    }
}

// The format whose tiles the test encoder makes for fmt: fmt itself where
// the tool converts it, else the converted format of the same tile geometry
// (IA8's 16-bit pixels are tiled like RGB565's), as the format table says.
uint8_t tiled_as(uint8_t fmt) {
    const gx_format& f = gx_format_of(fmt);
    if (f.converts) return fmt;
    const gx_format* same = gx_format_by_depth(f.depth);
    if (!same) throw std::invalid_argument("no converted format tiles like format " + std::to_string(fmt));
    return uint8_t(same - gx_formats);
}

// One level of picture p in the row-order input that tile_level takes for fmt.
bytes level_rows(uint8_t fmt, picture p, uint32_t w, uint32_t h) {
    bytes rows(gx_rows_size(tiled_as(fmt), w, h));
    if (fmt == GX_CMPR) {
        for (uint32_t by = 0; by < h / 4; by++)
            for (uint32_t bx = 0; bx < w / 4; bx++)
                dxt1_block(p, bx, by, w, h, &rows[(by * (w / 4) + bx) * 8]);
        return rows;
    }
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w; x++) {
            const rgba c = sample(p, x, y, w, h);
            const size_t i = size_t(y) * w + x;
            switch (fmt) {
                case GX_I4: rows[i] = uint8_t(to8(lum(c)) >> 4); break;
                case GX_I8: rows[i] = to8(lum(c)); break;
                case GX_IA8:
                    rows[2 * i] = c.a;
                    rows[2 * i + 1] = to8(lum(c));
                    break;
                case GX_RGB565: put_be16(&rows[2 * i], pack565(c)); break;
                case GX_RGB5A3: put_be16(&rows[2 * i], pack5a3(c)); break;
                case GX_RGBA8:
                    rows[4 * i] = c.a;
                    rows[4 * i + 1] = c.r;
                    rows[4 * i + 2] = c.g;
                    rows[4 * i + 3] = c.b;
                    break;
            }
        }
    }
    return rows;
}

// A GVRT chunk of picture p at size x size with every mip level down to 8 x 8.
bytes texture(uint8_t fmt, picture p, uint32_t size, const char* index = nullptr) {
    std::vector<bytes> levels;
    for (uint32_t s = size; s >= 8; s /= 2) levels.push_back(level_rows(fmt, p, s, s));
    return make_gvrt(fmt, 0, uint16_t(size), uint16_t(size), tile_mips(tiled_as(fmt), levels, size, size),
                     {.index = index});
}

// Index textures: the index of each pixel comes from a formula, the colours from
// a palette of big-endian entries placed in front of the tiled indices.
bytes ci_texture(uint8_t fmt, uint8_t palbyte, const std::vector<uint16_t>& palette,
                 uint8_t (*index_at)(double u, double v), uint32_t size) {
    std::vector<bytes> levels;
    for (uint32_t s = size; s >= 8; s /= 2) {
        bytes rows(size_t(s) * s);
        for (uint32_t y = 0; y < s; y++)
            for (uint32_t x = 0; x < s; x++) rows[size_t(y) * s + x] = index_at((x + 0.5) / s, (y + 0.5) / s);
        levels.push_back(rows);
    }
    bytes data(palette.size() * 2);
    for (size_t i = 0; i < palette.size(); i++) put_be16(&data[2 * i], palette[i]);
    const bytes idx = tile_mips(fmt, levels, size, size);
    data.insert(data.end(), idx.begin(), idx.end());
    return make_gvrt(fmt, palbyte, uint16_t(size), uint16_t(size), data);
}

// 16 bands of a rainbow palette, in diagonal stripes.
uint8_t band_index(double u, double v) { return uint8_t(int((u * 0.7 + v * 0.3) * 16) & 15); }
std::vector<uint16_t> rainbow16() {
    std::vector<uint16_t> pal;
    for (int i = 0; i < 16; i++) {
        double t = i / 16.0 * 6.283185307;
        pal.push_back(pack565({to8(0.5 + 0.5 * std::cos(t)), to8(0.5 + 0.5 * std::cos(t - 2.094)),
                               to8(0.5 + 0.5 * std::cos(t + 2.094)), 255}));
    }
    return pal;
}

// 256 entries fading from opaque white through purple to clear, indexed radially.
uint8_t radial_index(double u, double v) {
    return uint8_t(std::min(255.0, std::hypot(u - 0.5, v - 0.5) * 2.0 * 255.0));
}
std::vector<uint16_t> fade256() {
    std::vector<uint16_t> pal;
    for (int i = 0; i < 256; i++) {
        double t = i / 255.0;
        pal.push_back(pack5a3({to8(1.0 - 0.4 * t), to8(1.0 - 0.9 * t), to8(1.0 - 0.2 * t),
                               i < 64 ? uint8_t(255) : to8(1.0 - t)}));
    }
    return pal;
}

// Writes one sample file and says so; in: directory, file name, bytes.
void put(const std::string& dir, const std::string& name, const bytes& data) {
    write_file(dir + "/" + name, data);
    std::printf("wrote %s/%s (%zu bytes)\n", dir.c_str(), name.c_str(), data.size());
}

// The three sample files, as they are written to disk.
struct samples {
    bytes scene;   // plain MLD (written AKLZ-compressed)
    bytes props;   // MLL archive
    bytes broken;  // unsupported texture
};

samples make_all() {
    samples s;
    s.scene = make_mld({
        {"sky_gradient.gvr", texture(GX_CMPR, sky, 64, "GCIX")},
        {"floor_checker.gvr", texture(GX_RGB565, checker, 32, "GCIX")},
        {"glass_ramp.gvr", texture(GX_RGB5A3, glass, 32)},
        {"rings_i8.gvr", texture(GX_I8, rings, 32, "GCIX")},
    });
    const bytes room = make_mld({
        {"orb_rgba8.gvr", texture(GX_RGBA8, orb, 32, "GCIX")},
        {"bands_ci4.gvr", ci_texture(GX_CI4, pal_rgb565, rainbow16(), band_index, 32)},
    });
    const bytes decals = make_mlk({
        make_mld({{"fade_ci8.gvr", ci_texture(GX_CI8, pal_rgb5a3, fade256(), radial_index, 32)}}),
        make_mld({{"bricks_rgb5a3.gvr", texture(GX_RGB5A3, bricks, 32, "GCIX")},
                  {"rings_i4.gvr", texture(GX_I4, rings, 16)}}),
    });
    s.props = make_mll({{"room.mld", room}, {"decals.mlk", decals},
                        {"logo.gvr", texture(GX_CMPR, stripes, 32, "GCIX")}});
    s.broken = texture(GX_IA8, checker, 16);
    return s;
}

// A PNG file of w x h pixels from pic: samples at the layout's depth
// (palette indices of a 2^depth-entry palette of the picture's grey or
// red levels for colour type 3), a colour key or entry alphas in tRNS when
// trns is set.
bytes png_seed(const png_layout& lay, uint32_t w, uint32_t h, picture pic, bool trns = false) {
    const unsigned spp = png_samples(lay.colour), top = (1u << lay.depth) - 1;
    std::vector<uint16_t> samples;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const rgba p = pic((x + 0.5) / w, (y + 0.5) / h);
            const uint8_t c[4] = {p.r, p.g, p.b, p.a}, grey_alpha[2] = {p.r, p.a};
            const uint8_t* use = spp == 2 ? grey_alpha : c;
            for (unsigned k = 0; k < spp; k++) samples.push_back(uint16_t((use[k] * top + 127) / 255));
        }
    bytes plte, t;
    if (lay.colour == 3)
        for (unsigned e = 0; e <= top; e++) {
            plte.insert(plte.end(), {uint8_t(e * 255 / top), uint8_t(255 - e * 255 / top), 90});
            if (trns && e < 2) t.push_back(uint8_t(e * 100));
        }
    if (trns && lay.colour != 3)
        for (unsigned k = 0; k < spp; k++) t.insert(t.end(), {uint8_t(samples[k] >> 8), uint8_t(samples[k])});
    return make_png(lay, w, h, samples, plte, t);
}

// The PNG seeds: for the PNG reader (DIR/png) a file of each colour type
// and some depths, interlaced or not, with tRNS; for velmora_ti's target
// (DIR/ti, png_*) edits as PNG files of its fixed game file's textures,
// the first byte choosing the texture as there.
void write_png_seeds(const std::string& dir) {
    const struct {
        const char* name;
        png_layout lay;
        bool trns;
    } files[] = {
        {"grey1", {0, 1, false}, false},      {"grey4_adam7", {0, 4, true}, false},
        {"grey8_key", {0, 8, false}, true},   {"grey16_adam7", {0, 16, true}, false},
        {"rgb8_key", {2, 8, false}, true},    {"rgb16", {2, 16, false}, false},
        {"pal2_trns", {3, 2, false}, true},   {"pal8_adam7", {3, 8, true}, false},
        {"greya8", {4, 8, false}, false},     {"greya16_adam7", {4, 16, true}, false},
        {"rgba8_adam7", {6, 8, true}, false}, {"rgba16", {6, 16, false}, false},
    };
    for (const auto& f : files) put(dir + "/png", f.name, png_seed(f.lay, 11, 7, glass, f.trns));
    // The textures of fuzz_ti_game in walk order: i4, i8 (16x16), rgb565,
    // rgb5a3, rgba8, ci4, ci8, ci8 as grey, all 8x8, and the CMPR top (16x16).
    const struct {
        const char* name;
        uint8_t texture;
        png_layout lay;
        uint32_t side;
        picture pic;
    } edits[] = {
        {"png_i4", 0, {0, 4, false}, 8, rings},       {"png_i8", 1, {0, 8, true}, 16, rings},
        {"png_rgb565", 2, {2, 16, false}, 8, sky},    {"png_rgb5a3", 3, {4, 8, false}, 8, glass},
        {"png_rgba8", 4, {6, 8, true}, 8, glass},     {"png_ci4", 5, {3, 2, false}, 8, checker},
        {"png_ci8", 6, {3, 8, false}, 8, sky},        {"png_top", 8, {2, 8, false}, 16, checker},
        {"png_size", 4, {6, 8, false}, 4, glass},
    };
    for (const auto& e : edits) {
        bytes seed = {e.texture};
        const bytes png = png_seed(e.lay, e.side, e.side, e.pic, e.lay.colour == 3);
        seed.insert(seed.end(), png.begin(), png.end());
        put(dir + "/ti", e.name, seed);
    }
}

// Seed inputs for the fuzz targets: for the LZSS decoder a big-endian output
// size followed by a stream; for the dispatcher a byte choosing the name
// (0 .gvr, 1 .mld, 2 .mll, 3 .mlk) followed by the block.
void write_corpus(const std::string& dir) {
    const samples s = make_all();
    auto lzss_seed = [](const bytes& plain) {
        const bytes stream = lzss_encode(plain);
        bytes seed(4 + stream.size());
        put_be32(seed.data(), uint32_t(plain.size()));
        std::copy(stream.begin(), stream.end(), seed.begin() + 4);
        return seed;
    };
    auto data_seed = [](uint8_t kind, const bytes& block) {
        bytes seed(1 + block.size());
        seed[0] = kind;
        std::copy(block.begin(), block.end(), seed.begin() + 1);
        return seed;
    };
    put(dir + "/lzss", "scene", lzss_seed(s.scene));
    put(dir + "/lzss", "broken", lzss_seed(s.broken));
    put(dir + "/lzss", "zeros", lzss_seed(bytes(300)));
    put(dir + "/data", "scene", data_seed(1, s.scene));
    put(dir + "/data", "props", data_seed(2, s.props));
    put(dir + "/data", "broken", data_seed(0, s.broken));
    // One bare texture of every converted format, with and without mipmaps.
    const struct { const char* name; bytes tex; } textures[] = {
        {"i4", texture(GX_I4, rings, 16)},
        {"i8", texture(GX_I8, rings, 8)},
        {"rgb565", texture(GX_RGB565, checker, 16, "GBIX")},
        {"rgb5a3", texture(GX_RGB5A3, glass, 8)},
        {"rgba8", texture(GX_RGBA8, orb, 8)},
        {"ci4", ci_texture(GX_CI4, pal_rgb565, rainbow16(), band_index, 8)},
        {"ci8", ci_texture(GX_CI8, pal_rgb5a3, fade256(), radial_index, 8)},
        {"cmpr", texture(GX_CMPR, stripes, 16, "GCIX")},
    };
    for (const auto& t : textures) put(dir + "/data", t.name, data_seed(0, t.tex));
    // For the loader the same kind byte is followed by the whole file, plain
    // or AKLZ-compressed, so both paths and the archives behind them are seeded.
    put(dir + "/read_file", "scene", data_seed(1, make_aklz(s.scene)));
    put(dir + "/read_file", "props", data_seed(2, s.props));
    put(dir + "/read_file", "props_aklz", data_seed(2, make_aklz(s.props)));
    put(dir + "/read_file", "broken", data_seed(0, s.broken));
    put(dir + "/read_file", "cmpr_aklz", data_seed(0, make_aklz(textures[7].tex)));
    write_png_seeds(dir);
}


// The benchmark corpus: textures of every converted format with pixel grain,
// so that the LZSS stream is neither trivial nor incompressible, reused under
// new names; each texture name is used once, so every one is converted.
namespace bench_corpus {

// A hash of the pixel's position, for the grain.
int grain(double u, double v) {
    uint32_t x = uint32_t(u * 65536.0) * 2654435761u ^ uint32_t(v * 65536.0) * 40503u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return int(x & 31) - 16;
}

rgba add_grain(rgba c, double u, double v) {
    const int g = grain(u, v);
    auto ch = [g](uint8_t x) { return uint8_t(std::clamp(int(x) + g, 0, 255)); };
    return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

rgba sky_g(double u, double v) { return add_grain(sky(u, v), u, v); }
rgba checker_g(double u, double v) { return add_grain(checker(u, v), u, v); }
rgba glass_g(double u, double v) { return add_grain(glass(u, v), u, v); }
rgba orb_g(double u, double v) { return add_grain(orb(u, v), u, v); }
rgba rings_g(double u, double v) { return add_grain(rings(u, v), u, v); }
rgba bricks_g(double u, double v) { return add_grain(bricks(u, v), u, v); }
uint8_t band_g(double u, double v) { return uint8_t((band_index(u, v) + (grain(u, v) > 12)) & 15); }
uint8_t radial_g(double u, double v) { return uint8_t(radial_index(u, v) ^ (grain(u, v) & 3)); }

// The texture chunks that the corpus repeats: 0.1 to 1.4 MB each, or with
// every side divided by shrink (a power of two up to 32) 1/shrink^2 of that.
std::vector<bytes> pool(uint32_t shrink = 1) {
    return {
        texture(GX_CMPR, sky_g, 1024 / shrink, "GCIX"),
        texture(GX_RGB565, checker_g, 512 / shrink, "GCIX"),
        texture(GX_RGB5A3, glass_g, 256 / shrink),
        texture(GX_RGBA8, orb_g, 256 / shrink, "GCIX"),
        texture(GX_I8, rings_g, 512 / shrink),
        texture(GX_I4, rings_g, 512 / shrink),
        ci_texture(GX_CI8, pal_rgb5a3, fade256(), radial_g, 256 / shrink),
        ci_texture(GX_CI4, pal_rgb565, rainbow16(), band_g, 512 / shrink),
        texture(GX_RGB5A3, bricks_g, 512 / shrink, "GCIX"),
        texture(GX_RGBA8, orb_g, 512 / shrink),
    };
}

const char* const k_kinds[] = {"cmpr", "rgb565", "rgb5a3", "rgba8", "i8",
                               "i4", "ci8", "ci4", "rgb5a3o", "rgba8b"};

struct filler {
    std::vector<bytes> chunks;
    explicit filler(uint32_t shrink = 1) : chunks(pool(shrink)) {}
    size_t next = 0;      // pool entry to use next
    unsigned count = 0;   // textures named so far

    // An MLD of pool textures, at least target bytes of them (one at least).
    bytes mld(size_t target) {
        std::vector<named_block> tex;
        size_t sum = 0;
        while (sum < target || tex.empty()) {
            char name[40];
            std::snprintf(name, sizeof name, "t%06u_%s.gvr", ++count, k_kinds[next]);
            tex.push_back({name, chunks[next]});
            sum += chunks[next].size();
            next = (next + 1) % chunks.size();
        }
        return make_mld(tex);
    }
};

// An MLL archive of MLD members from f, of about mll_mib MiB and never
// more: members of about 4 MiB until the next would pass the size; the table
// takes 8 + 32 bytes per member. The loader takes files up to 1 GiB.
bytes big_mll(filler& f, unsigned long mll_mib) {
    const size_t limit = size_t(mll_mib) << 20;
    std::vector<named_block> members;
    size_t sum = 8;
    for (;;) {
        bytes m = f.mld(std::min(size_t(4) << 20, limit / 8));
        if (sum + 32 + m.size() > limit && !members.empty()) break;
        sum += 32 + m.size();
        char name[20];
        std::snprintf(name, sizeof name, "p%05zu.mld", members.size());
        members.push_back({name, std::move(m)});
        if (members.size() == 65535) break;
    }
    return make_mll(members);
}

// DIR, the number of AKLZ-compressed MLD files of about 1 MiB of textures
// each (m0000.mld ...), and the size in MiB of one plain MLL archive of MLD
// members (big.mll; none for 0, at most 1024). @return 0, or 2 for bad numbers
int write(const std::string& dir, const char* mlds_arg, const char* mll_arg) {
    char* end1;
    char* end2;
    const unsigned long mlds = std::strtoul(mlds_arg, &end1, 10);
    const unsigned long mll_mib = std::strtoul(mll_arg, &end2, 10);
    if (*end1 || *end2 || mlds > 9999 || mll_mib > 1024) return 2;
    filler f;
    for (unsigned long i = 0; i < mlds; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "m%04lu.mld", i);
        put(dir, name, make_aklz(f.mld(size_t(1) << 20)));
    }
    if (mll_mib > 0) put(dir, "big.mll", big_mll(f, mll_mib));
    return 0;
}

// DIR and the size in MiB (1 to 1024) of an MLL archive: big_aklz.mll, the
// big.mll that write makes without MLD files, AKLZ-compressed. @return 0, or
// 2 for a bad number
int write_aklz(const std::string& dir, const char* mll_arg) {
    char* end;
    const unsigned long mll_mib = std::strtoul(mll_arg, &end, 10);
    if (*end || mll_mib == 0 || mll_mib > 1024) return 2;
    filler f;
    put(dir, "big_aklz.mll", make_aklz(big_mll(f, mll_mib)));
    return 0;
}

// DIR and COUNT: COUNT small AKLZ-compressed MLD files (s0000.mld ...) of
// one texture each, the pool's kinds at an eighth of their sides (1 to 22 KB
// each). @return 0, or 2 for a bad number
int write_small(const std::string& dir, const char* count_arg) {
    char* end;
    const unsigned long count = std::strtoul(count_arg, &end, 10);
    if (*end || count > 9999) return 2;
    filler f(8);
    for (unsigned long i = 0; i < count; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "s%04lu.mld", i);
        put(dir, name, make_aklz(f.mld(0)));
    }
    return 0;
}

// DIR and COUNT: one_name.mld, an MLD of COUNT 8 x 8 textures that all have
// the name t.gvr, and distinct.mld, the same with the names t00000.gvr ...
// @return 0, or 2 for a bad number
int write_names(const std::string& dir, const char* count_arg) {
    char* end;
    const unsigned long count = std::strtoul(count_arg, &end, 10);
    if (*end || count == 0 || count > 65535) return 2;
    const bytes tex = texture(GX_I8, rings_g, 8);
    std::vector<named_block> one, distinct;
    for (unsigned long i = 0; i < count; i++) {
        char name[24];
        std::snprintf(name, sizeof name, "t%05lu.gvr", i);
        one.push_back({"t.gvr", tex});
        distinct.push_back({name, tex});
    }
    put(dir, "one_name.mld", make_mld(one));
    put(dir, "distinct.mld", make_mld(distinct));
    return 0;
}

}  // namespace bench_corpus
}  // namespace

namespace {

const char usage_text[] =
    "usage: velmora_samples DIR\n"
    "       velmora_samples --corpus DIR\n"
    "       velmora_samples --bench DIR MLD_COUNT MLL_MIB\n"
    "       velmora_samples --bench-aklz DIR MLL_MIB\n"
    "       velmora_samples --bench-small DIR COUNT\n"
    "       velmora_samples --bench-names DIR COUNT\n"
    "       velmora_samples --help\n"
    "\n"
    "  DIR          writes the demo's sample files scene.mld, props.mll and\n"
    "               broken.gvr into DIR\n"
    "  --corpus     writes the fuzz seed inputs into DIR/lzss, DIR/data,\n"
    "               DIR/read_file and DIR/png, and the PNG ones (png_*) into DIR/ti,\n"
    "               which must exist\n"
    "  --bench      writes MLD_COUNT AKLZ-compressed MLD files of about 1 MiB of\n"
    "               textures each (m0000.mld ...; at most 9999) and, unless\n"
    "               MLL_MIB is 0, one MLL archive big.mll of about MLL_MIB MiB\n"
    "               (at most 1024)\n"
    "  --bench-aklz  writes big_aklz.mll: the big.mll that --bench DIR 0 MLL_MIB\n"
    "               writes (MLL_MIB 1 to 1024), AKLZ-compressed\n"
    "  --bench-small  writes COUNT small AKLZ-compressed MLD files of one texture\n"
    "               each (s0000.mld ...; at most 9999)\n"
    "  --bench-names  writes one_name.mld, COUNT 8x8 textures all named t.gvr,\n"
    "               and distinct.mld, the same under COUNT names (at most 65535)\n"
    "  --help       prints this\n";

// A wrong command line: the usage on stderr. @return the exit status 2
int usage_error() {
    std::fputs(usage_text, stderr);
    return 2;
}

}  // namespace

// The command line of usage_text in; the files written. Exit status 0, 2 for
// a wrong command line (usage on stderr), 1 when a file cannot be written.
int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "--help" || mode == "-h") {
        if (argc != 2) return usage_error();
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (mode == "--bench" || mode == "--bench-aklz" || mode == "--bench-small" ||
        mode == "--bench-names") {
        int st = 2;
        try {
            if (mode == "--bench" && argc == 5) st = bench_corpus::write(argv[2], argv[3], argv[4]);
            if (mode == "--bench-aklz" && argc == 4) st = bench_corpus::write_aklz(argv[2], argv[3]);
            if (mode == "--bench-small" && argc == 4) st = bench_corpus::write_small(argv[2], argv[3]);
            if (mode == "--bench-names" && argc == 4) st = bench_corpus::write_names(argv[2], argv[3]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "velmora_samples: %s\n", e.what());
            return 1;
        }
        return st == 2 ? usage_error() : st;
    }
    const bool corpus = mode == "--corpus";
    // Any other word beginning with - is a mistyped option, not a directory.
    if (argc != (corpus ? 3 : 2) || (!corpus && mode[0] == '-')) return usage_error();
    const std::string dir = argv[argc - 1];
    try {
        if (corpus) {
            write_corpus(dir);
            return 0;
        }
        const samples s = make_all();
        put(dir, "scene.mld", make_aklz(s.scene));
        put(dir, "props.mll", s.props);
        put(dir, "broken.gvr", s.broken);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora_samples: %s\n", e.what());
        return 1;
    }
    return 0;
}
