// Opens every DDS file the tool writes with two common image readers,
// ImageMagick's convert and Pillow, and compares level 0 pixel for pixel with
// the pixels the texture was built from, each reader judged by its own rules
// for widening 5- and 6-bit channels and for decoding DXT1 blocks. The other
// way round, the files they save (with their default settings, and with
// the settings the README gives) go back through velmora_ti replace, and
// velmora_ti's block decoders agree with theirs. Then the PNG files of
// velmora_ti extract --png: both show the DDS files' pixels, and each
// saves them again in the ways editors do, which velmora_ti replace takes
// as unchanged.
//
// The readers are optional on a developer machine: without them the reader
// tests skip and say what to install. With VELMORA_READERS_REQUIRED=1 in the
// environment (CI) a missing reader is a failure instead.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/byteorder.h"
#include "dds/dds_blocks.h"
#include "dds/dds_read.h"
#include "support/containers.h"
#include "support/dds_build.h"
#include "support/gvr_build.h"
#include "support/run_tool.h"
#include "support/testenv.h"
#include "support/tile_enc.h"
#include "ti/image.h"
#include "ti/png.h"

#ifndef VELMORA_READERS_DIR
#define VELMORA_READERS_DIR "tests/readers"
#endif

namespace {

// Debian's packages; absolute paths, so no other program of the same name
// earlier on PATH is asked instead.
constexpr const char* convert_bin = "/usr/bin/convert";
constexpr const char* python_bin = "/usr/bin/python3";

using rgba = std::array<uint8_t, 4>;

// ---------------------------------------------------------------- textures

// What one level-0 value of a texture holds (for CI4 and CI8: a palette entry).
enum class kind { i4, i8, rgb565, rgb5a3, rgba8, dxt1 };

struct tex_case {
    const char* stem;
    uint8_t fmt;       // GameCube format number
    uint8_t palbyte;   // palette format in the upper nibble (CI4, CI8)
    kind values;       // what a pixel or palette entry holds
    bool translucent;  // RGB5A3 values with bit 15 clear among the opaque ones
    uint8_t code;      // DDS output format code the file must carry
};

const tex_case cases[] = {
    {"i4", 0, 0x00, kind::i4, false, 16},
    {"i8", 1, 0x00, kind::i8, false, 16},
    {"rgb565", 4, 0x00, kind::rgb565, false, 32},
    {"rgb5a3_opaque", 5, 0x00, kind::rgb5a3, false, 33},
    {"rgb5a3_alpha", 5, 0x00, kind::rgb5a3, true, 64},
    {"rgba8", 6, 0x00, kind::rgba8, false, 64},
    {"ci4_rgb565", 8, 0x10, kind::rgb565, false, 32},
    {"ci4_rgb5a3_opaque", 8, 0x20, kind::rgb5a3, false, 33},
    {"ci4_rgb5a3_alpha", 8, 0x20, kind::rgb5a3, true, 64},
    {"ci8_rgb565", 9, 0x10, kind::rgb565, false, 32},
    {"ci8_rgb5a3_opaque", 9, 0x20, kind::rgb5a3, false, 33},
    {"ci8_rgb5a3_alpha", 9, 0x20, kind::rgb5a3, true, 64},
    {"cmpr", 14, 0x00, kind::dxt1, false, 128},
};

// A non-square texture always has one level; the square one carries the whole
// chain down to 8x8.
struct tex_size {
    uint32_t w, h;
    uint32_t levels;
};
const tex_size sizes[] = {{24, 16, 1}, {32, 32, 3}};

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Value number i of a kind. The linear patterns visit every value of each
// 4-, 5-, 6- and 8-bit channel within the first 256 values.
uint32_t value_of(kind k, bool translucent, uint32_t i) {
    switch (k) {
    case kind::i4: return (7 * i + 3) & 15;
    case kind::i8: return (37 * i + 11) & 255;
    case kind::rgb565: return (i & 31) << 11 | ((5 * i + 3) & 63) << 5 | ((11 * i + 7) & 31);
    case kind::rgb5a3:
        if (translucent && i % 3 == 1)
            return ((i / 3) & 7) << 12 | ((3 * i) & 15) << 8 | ((5 * i + 1) & 15) << 4 |
                   ((7 * i + 2) & 15);
        return 0x8000 | (i & 31) << 10 | ((7 * i + 1) & 31) << 5 | ((13 * i + 5) & 31);
    case kind::rgba8:
        return ((29 * i + 3) & 255) << 24 | ((7 * i) & 255) << 16 | ((13 * i + 1) & 255) << 8 |
               ((31 * i + 2) & 255);
    case kind::dxt1: break;
    }
    return 0;
}

// DXT1 blocks as a DDS file holds them: colour words little-endian, in each
// index byte the leftmost pixel in the low two bits. Every fourth block has
// c0 <= c1 (three colours and transparent; every eighth c0 == c1), the
// others c0 > c1 (four colours).
bytes dxt1_blocks(uint32_t w, uint32_t h, uint32_t seed) {
    const uint32_t n = (w / 4) * (h / 4);
    bytes out;
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t r = mix(seed * 1000003u + k);
        uint16_t c0 = uint16_t(r), c1 = uint16_t(r >> 16);
        if (k % 4 == 0) {
            if (c0 > c1) std::swap(c0, c1);
            if (k % 8 == 4) c1 = c0;
        } else {
            if (c0 < c1) std::swap(c0, c1);
            if (c0 == c1) {
                if (c0 == 0) c0 = 1;
                c1 = uint16_t(c0 - 1);
            }
        }
        const uint32_t idx = mix(r);
        const uint8_t b[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
                              uint8_t(idx), uint8_t(idx >> 8), uint8_t(idx >> 16),
                              uint8_t(idx >> 24)};
        out.insert(out.end(), b, b + 8);
    }
    return out;
}

struct texture {
    const tex_case* c;
    tex_size size;
    std::string gvr, dds;
    std::vector<uint32_t> px;  // level 0 in row order: the value each pixel shows
    bytes blocks;              // CMPR: level 0 as DDS blocks
};

// Row-order bytes of one value as tile_enc takes them.
void append_row_value(bytes& rows, uint8_t fmt, uint32_t v) {
    switch (fmt) {
    case 0: case 1: case 8: case 9: rows.push_back(uint8_t(v)); break;
    case 4: case 5: rows.push_back(uint8_t(v >> 8)); rows.push_back(uint8_t(v)); break;
    case 6:
        for (int s = 24; s >= 0; s -= 8) rows.push_back(uint8_t(v >> s));
        break;
    default: break;
    }
}

texture build(const tex_case& c, const tex_size& s) {
    texture t{&c, s, {}, {}, {}, {}};
    std::string stem = std::string(c.stem) + "_" + std::to_string(s.w) + "x" + std::to_string(s.h);
    if (s.levels > 1) stem += "_mips";
    t.gvr = stem + ".gvr";
    t.dds = stem + ".dds";

    const bool ci = c.fmt == 8 || c.fmt == 9;
    std::vector<uint32_t> palette;
    bytes data;
    if (ci) {
        const uint32_t entries = c.fmt == 8 ? 16 : 256;
        for (uint32_t e = 0; e < entries; e++) {
            palette.push_back(value_of(c.values, c.translucent, e));
            data.push_back(uint8_t(palette.back() >> 8));
            data.push_back(uint8_t(palette.back()));
        }
    }
    std::vector<bytes> levels;
    for (uint32_t l = 0; l < s.levels; l++) {
        const uint32_t w = s.w >> l, h = s.h >> l;
        if (c.values == kind::dxt1) {
            levels.push_back(dxt1_blocks(w, h, l + 1));
            if (l == 0) t.blocks = levels.back();
            continue;
        }
        bytes rows;
        for (uint32_t i = 0; i < w * h; i++) {
            const uint32_t n = i + 4096 * l;
            uint32_t v;
            if (ci) {
                const uint32_t index = c.fmt == 8 ? (7 * n + n / 16) & 15 : (37 * n + 11) & 255;
                append_row_value(rows, c.fmt, index);
                v = palette[index];
            } else {
                v = value_of(c.values, c.translucent, n);
                append_row_value(rows, c.fmt, v);
            }
            if (l == 0) t.px.push_back(v);
        }
        levels.push_back(rows);
    }
    const bytes tiled = tile_mips(c.fmt, levels, s.w, s.h);
    data.insert(data.end(), tiled.begin(), tiled.end());
    write_file(t.gvr, make_gvrt(c.fmt, c.palbyte, uint16_t(s.w), uint16_t(s.h), data));
    return t;
}

// Every texture of the table in both sizes, converted by one run of the tool
// in a directory of its own.
struct corpus {
    scoped_tmpdir dir;
    std::vector<texture> tex;
    tool_result run{{}, -1};

    corpus() : dir(false) {
        const std::string back = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        for (const auto& c : cases)
            for (const auto& s : sizes) tex.push_back(build(c, s));
        std::filesystem::current_path(back);
        run = run_tool({"*.gvr"}, dir.path());
    }
    std::string at(const std::string& name) const { return dir / name; }
};

const corpus& the_corpus() {
    static corpus c;
    return c;
}

// ---------------------------------------------------------------- readers

// How a reader widens 5- and 6-bit channels: those of 16-bit pixels and,
// separately, those of the two colour words of a DXT1 block.
struct reader {
    const char* name;
    uint8_t (*ch5)(uint32_t);
    uint8_t (*ch6)(uint32_t);
    uint8_t (*dxt5)(uint32_t);
    uint8_t (*dxt6)(uint32_t);
    std::set<uint8_t> may_refuse;  // output format codes it is known not to open
};

// Scaling: v * 255 / 31 and v * 255 / 63, rounded down.
uint8_t scale5(uint32_t v) { return uint8_t(v * 255 / 31); }
uint8_t scale6(uint32_t v) { return uint8_t(v * 255 / 63); }
// Repeating the top bits below the channel.
uint8_t repeat5(uint32_t v) { return uint8_t(v << 3 | v >> 2); }
uint8_t repeat6(uint32_t v) { return uint8_t(v << 2 | v >> 4); }

// ImageMagick scales the channels of 16-bit pixels but repeats the bits of
// DXT1 colours; one 16-bit value can so read differently in the two formats
// (5-bit 25 is 205 in a pixel, 206 in a DXT1 colour).
const reader imagemagick{"ImageMagick", scale5, scale6, repeat5, repeat6, {}};
// Pillow 9.4 does not identify DDS files with 16-bit RGB masks.
const reader pillow{"Pillow", repeat5, repeat6, repeat5, repeat6, {32, 33}};

rgba rgb565_color(uint8_t (*ch5)(uint32_t), uint8_t (*ch6)(uint32_t), uint32_t v) {
    return {ch5(v >> 11 & 31), ch6(v >> 5 & 63), ch5(v & 31), 255};
}

// What a reader shows for a pixel of value v of kind k in a file of code.
rgba expect_value(const reader& r, kind k, uint8_t code, uint32_t v) {
    switch (k) {
    // the luminance file holds a 4-bit intensity as v * 17, its nibble repeated
    case kind::i4: return {uint8_t(v * 17), uint8_t(v * 17), uint8_t(v * 17), 255};
    case kind::i8: return {uint8_t(v), uint8_t(v), uint8_t(v), 255};
    case kind::rgb565: return rgb565_color(r.ch5, r.ch6, v);
    case kind::rgb5a3:
        if (code == 33)  // the file holds the value itself as A1R5G5B5
            return {r.ch5(v >> 10 & 31), r.ch5(v >> 5 & 31), r.ch5(v & 31), 255};
        // the file holds eight-bit channels: 5-bit channels with their top
        // bits repeated, 4-bit ones times 17, the 3-bit alpha times 32
        if (v & 0x8000)
            return {repeat5(v >> 10 & 31), repeat5(v >> 5 & 31), repeat5(v & 31), 255};
        return {uint8_t((v >> 8 & 15) * 17), uint8_t((v >> 4 & 15) * 17), uint8_t((v & 15) * 17),
                uint8_t((v >> 12 & 7) * 32)};
    case kind::rgba8: return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)};
    case kind::dxt1: break;
    }
    return {};
}

// DXT1 as both readers decode it: the two colour words widened by the
// reader's DXT1 channel rule, then each channel in eight bits with integer
// division. c0 > c1: c2 = (2 c0 + c1) / 3, c3 = (c0 + 2 c1) / 3, all opaque.
// c0 <= c1: c2 = (c0 + c1) / 2, c3 transparent black.
rgba expect_dxt1(const reader& r, const uint8_t* block, uint32_t x, uint32_t y) {
    const uint16_t w0 = le16(block), w1 = le16(block + 2);
    const rgba c0 = rgb565_color(r.dxt5, r.dxt6, w0), c1 = rgb565_color(r.dxt5, r.dxt6, w1);
    const uint32_t i = block[4 + y] >> (2 * x) & 3;
    if (i < 2) return i == 0 ? c0 : c1;
    rgba out{0, 0, 0, 255};
    if (w0 > w1) {
        for (size_t ch = 0; ch < 3; ch++)
            out[ch] = uint8_t(i == 2 ? (2 * c0[ch] + c1[ch]) / 3 : (c0[ch] + 2 * c1[ch]) / 3);
    } else if (i == 2) {
        for (size_t ch = 0; ch < 3; ch++) out[ch] = uint8_t((c0[ch] + c1[ch]) / 2);
    } else {
        out[3] = 0;
    }
    return out;
}

rgba expect_pixel(const reader& r, const texture& t, uint32_t x, uint32_t y) {
    if (t.c->values == kind::dxt1) {
        const uint32_t block = (y / 4) * (t.size.w / 4) + x / 4;
        return expect_dxt1(r, t.blocks.data() + 8 * block, x % 4, y % 4);
    }
    return expect_value(r, t.c->values, t.c->code, t.px[y * t.size.w + x]);
}

std::string hex(const rgba& p) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X", p[0], p[1], p[2], p[3]);
    return buf;
}

// Level 0 as a reader decoded it (RGBA, rows from the top) against the
// pixels the texture was built from.
void compare(const reader& r, const texture& t, const bytes& got) {
    const uint32_t w = t.size.w, h = t.size.h;
    ASSERT_EQ(got.size(), size_t(w) * h * 4) << t.dds << ", " << r.name << ": decoded byte count";
    uint32_t bad = 0;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const uint8_t* g = got.data() + (size_t(y) * w + x) * 4;
            const rgba have{g[0], g[1], g[2], g[3]};
            const rgba want = expect_pixel(r, t, x, y);
            if (have != want && ++bad <= 4)
                ADD_FAILURE() << t.dds << ", " << r.name << ", x " << x << " y " << y
                              << ": read RGBA " << hex(have) << ", want " << hex(want);
        }
    if (bad > 4) ADD_FAILURE() << t.dds << ", " << r.name << ": " << bad << " pixels differ";
}

const char* code_name(uint8_t code) {
    switch (code) {
    case 16: return "8bit intensity";
    case 32: return "R5G6B5";
    case 33: return "A1R5G5B5";
    case 64: return "A8R8G8B8";
    case 128: return "DXT1";
    default: return "?";
    }
}

// A file the reader would not open: a failure, unless the reader is known
// to refuse that output format, which is only noted.
void refused(const reader& r, const texture& t, const std::string& why,
             std::map<uint8_t, std::string>& seen) {
    if (r.may_refuse.count(t.c->code)) {
        seen[t.c->code] = "refused";
        std::printf("note: %s does not open %s (%s): %s\n", r.name, t.dds.c_str(),
                    code_name(t.c->code), why.c_str());
    } else {
        ADD_FAILURE() << t.dds << ", " << r.name << ": not opened: " << why;
    }
}

// Which output formats the reader opened, for the record.
void report(const reader& r, const std::map<uint8_t, std::string>& seen) {
    std::string line;
    for (const auto& [code, what] : seen) line += std::string(code_name(code)) + " " + what + "; ";
    std::printf("%s: %s\n", r.name, line.c_str());
    testing::Test::RecordProperty(r.name, line);
}

bool readers_required() {
    const char* v = std::getenv("VELMORA_READERS_REQUIRED");
    return v && *v && std::string(v) != "0";
}

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

std::string imagemagick_version() {
    const std::string v = command_output(std::string(convert_bin) + " -version 2>/dev/null");
    return v.find("ImageMagick") == std::string::npos ? "" : first_line(v);
}

std::string pillow_version() {
    return first_line(
        command_output(std::string(python_bin) + " -c 'import PIL; print(PIL.__version__)' 2>/dev/null"));
}

#define NEED_READER(version, what)                                                 \
    do {                                                                           \
        if ((version).empty()) {                                                   \
            if (readers_required()) FAIL() << what << " is required but missing";  \
            GTEST_SKIP() << what << " not installed; apt-get install -y "          \
                            "imagemagick python3-pil to run this test";            \
        }                                                                          \
        std::printf("reader: %s\n", (version).c_str());                            \
    } while (0)

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// The header fields that tell the output formats apart.
uint8_t code_of(const bytes& dds) {
    if (dds.size() < 128) return 0;
    const uint32_t flags = le32(&dds[80]), bits = le32(&dds[88]), amask = le32(&dds[104]);
    if ((flags & 0x4) && std::string(dds.begin() + 84, dds.begin() + 88) == "DXT1") return 128;
    if (flags & 0x20000) return 16;
    if (bits == 32) return 64;
    if (bits == 16) return amask ? 33 : 32;
    return 0;
}

}  // namespace

// The files the readers get: one per texture, of the expected output format
// and level count.
TEST(Readers, ToolWritesEveryTexture) {
    const corpus& c = the_corpus();
    EXPECT_EQ(c.run.status, 0) << show_bytes(c.run.out);
    for (const texture& t : c.tex) {
        const bytes dds = read_file_bytes(c.at(t.dds));
        ASSERT_GE(dds.size(), 128u) << t.dds << " missing; tool said:\n" << show_bytes(c.run.out);
        EXPECT_EQ(code_of(dds), t.c->code) << t.dds;
        EXPECT_EQ(le32(&dds[28]), t.size.levels > 1 ? t.size.levels : 0) << t.dds << " mip count";
    }
}

TEST(Readers, ImagemagickShowsBuiltPixels) {
    const std::string version = imagemagick_version();
    NEED_READER(version, "ImageMagick (" + std::string(convert_bin) + ")");
    const corpus& c = the_corpus();
    std::map<uint8_t, std::string> seen;
    for (const texture& t : c.tex) {
        const std::string out = c.at(t.dds + ".im.rgba"), err = c.at(t.dds + ".im.err");
        const std::string cmd = std::string(convert_bin) + " " + quoted(c.at(t.dds) + "[0]") +
                                " -depth 8 " + quoted("rgba:" + out) + " 2>" + quoted(err);
        const int st = std::system(cmd.c_str());
        if (st != 0 || !file_exists(out)) {
            const bytes msg = read_file_bytes(err);
            refused(imagemagick, t, first_line(std::string(msg.begin(), msg.end())), seen);
            continue;
        }
        if (!seen.count(t.c->code)) seen[t.c->code] = "opened";
        compare(imagemagick, t, read_file_bytes(out));
    }
    report(imagemagick, seen);
}

TEST(Readers, PillowShowsBuiltPixels) {
    const std::string version = pillow_version();
    NEED_READER(version, "Pillow (" + std::string(python_bin) + " with PIL)");
    const corpus& c = the_corpus();
    std::string cmd = std::string(python_bin) + " " + quoted(VELMORA_READERS_DIR "/pil_dump.py");
    for (const texture& t : c.tex)
        cmd += " " + quoted(c.at(t.dds)) + " " + quoted(c.at(t.dds + ".pil.rgba"));
    std::map<std::string, std::string> result;  // file -> "ok ..." or "refused ..."
    std::istringstream lines(command_output(cmd));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string status, file;
        words >> status >> file;
        std::string rest;
        std::getline(words, rest);
        result[file] = status + rest;
    }
    std::map<uint8_t, std::string> seen;
    for (const texture& t : c.tex) {
        const auto it = result.find(c.at(t.dds));
        if (it == result.end()) {
            ADD_FAILURE() << t.dds << ", Pillow: no result from pil_dump.py";
            continue;
        }
        if (it->second.rfind("ok", 0) != 0) {
            refused(pillow, t, it->second.substr(it->second.find(' ') + 1), seen);
            continue;
        }
        if (!seen.count(t.c->code)) seen[t.c->code] = "opened";
        compare(pillow, t, read_file_bytes(c.at(t.dds + ".pil.rgba")));
    }
    report(pillow, seen);
}

namespace {

// Every texture of the corpus in one game file, extracted with
// velmora_ti extract --png beside the DDS files velmora_tc wrote.
struct png_corpus {
    std::string game, dir;  // the game file, and the folder of its PNG files
    tool_result run{{}, -1};
    png_corpus() {
        const corpus& c = the_corpus();
        std::vector<named_block> members;
        for (const texture& t : c.tex) members.push_back({t.gvr, read_file_bytes(c.at(t.gvr))});
        write_file(c.at("game.mld"), make_mld(members));
        game = c.at("game.mld");
        dir = c.at("png/game.mld");
        run = run_ti({"extract", "-q", "--png", "-o", "png", "game.mld"}, c.dir.path());
    }
};

const png_corpus& the_png_corpus() {
    static png_corpus p;
    return p;
}

// The colour type and depth of a PNG file, and whether it is interlaced, as
// its header says: "colour type 3, 8 bits, Adam7".
std::string png_kind(const bytes& f) {
    if (f.size() < 29) return "not a PNG file";
    return "colour type " + std::to_string(f[25]) + ", " + std::to_string(f[24]) + " bits" +
           (f[28] ? ", Adam7" : "");
}

}  // namespace

// ---------------------------------------------------------------- files the readers save

namespace {

// Three textures of 32x32 and three levels: RGB565 (velmora_tc writes
// R5G6B5), RGBA8 with random alpha (A8R8G8B8) and I8 (8-bit luminance), of
// random values, in one MLD file, and velmora_tc's DDS files of them in dds/.
struct saved_case {
    scoped_tmpdir dir{false};
    bytes game;
    saved_case() {
        std::vector<named_block> members;
        uint32_t seed = 1;
        for (const auto& [name, fmt, bpp] : {std::tuple{"floor.gvr", 4, 2}, std::tuple{"orb.gvr", 6, 4},
                                             std::tuple{"rings.gvr", 1, 1}}) {
            std::vector<bytes> levels;
            for (uint32_t side = 32; side >= 8; side /= 2) {
                bytes rows(size_t(side) * side * unsigned(bpp));
                for (uint8_t& b : rows) b = uint8_t(mix(seed++));
                levels.push_back(rows);
            }
            members.push_back({name, make_gvrt(uint8_t(fmt), 0, 32, 32, tile_mips(uint8_t(fmt), levels, 32, 32))});
        }
        game = make_mld(members);
        write_file(dir / "game.mld", game);
        std::filesystem::create_directory(dir / "dds");
        EXPECT_EQ(run_tool({"../game.mld"}, dir / "dds").status, 0);
    }
    // velmora_ti replace from folder sub into out.
    tool_result replace(const std::string& sub, const std::string& out) {
        return run_ti({"replace", "game.mld", sub, out}, dir.path());
    }
    // velmora_tc on out into a new folder sub.
    void extract(const std::string& out, const std::string& sub) {
        std::filesystem::create_directory(dir / sub);
        EXPECT_EQ(run_tool({"../" + out}, dir / sub).status, 0);
    }
};

const char* const saved_stems[] = {"floor", "orb", "rings"};

// ImageMagick's convert on one file with the given options.
bool convert(const std::string& in, const std::string& opts, const std::string& out) {
    const std::string cmd = std::string(convert_bin) + " " + quoted(in) + " " + opts + " " + quoted(out);
    return std::system(cmd.c_str()) == 0;
}

// Level 0 as ImageMagick decodes it: R, G, B, A bytes (by way of the file out).
bytes imagemagick_pixels(const std::string& dds, const std::string& out) {
    if (!convert(dds + "[0]", "-depth 8", "rgba:" + out)) return {};
    return read_file_bytes(out);
}

// velmora_ti's reader on a file: every level, or nothing (with why) when refused.
dds_image read_with_velmora(const std::string& path, std::string* why) {
    const bytes f = read_file_bytes(path);
    dds_image img;
    if (read_dds(f.data(), f.size(), &img, why) != 0) img.levels.clear();
    return img;
}

std::vector<std::string> text_lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The pixel bytes of level 0 of a DDS file velmora_tc wrote for a 32x32 texture.
bytes level0(const std::string& path, size_t bpp) {
    const bytes f = read_file_bytes(path);
    if (f.size() < 128 + 32 * 32 * bpp) return {};
    return bytes(f.begin() + 128, f.begin() + 128 + long(32 * 32 * bpp));
}

}  // namespace

// Both readers open the PNG files of extract --png and see in them exactly
// the pixels of the DDS files velmora_tc wrote, as velmora_ti decodes those.
TEST(Readers, PngFilesOfExtractShowTheDdsPixels) {
    const std::string im = imagemagick_version(), pil = pillow_version();
    NEED_READER(im, "ImageMagick (" + std::string(convert_bin) + ")");
    NEED_READER(pil, "Pillow (" + std::string(python_bin) + " with PIL)");
    const corpus& c = the_corpus();
    const png_corpus& p = the_png_corpus();
    ASSERT_EQ(p.run.status, 0) << p.run.out;
    std::string cmd = std::string(python_bin) + " " + quoted(VELMORA_READERS_DIR "/pil_dump.py");
    for (const texture& t : c.tex) {
        const std::string png = p.dir + "/" + t.dds.substr(0, t.dds.size() - 4) + ".png";
        cmd += " " + quoted(png) + " " + quoted(png + ".pil.rgba");
    }
    const std::string said = command_output(cmd);
    for (const texture& t : c.tex) {
        const std::string png = p.dir + "/" + t.dds.substr(0, t.dds.size() - 4) + ".png";
        const bytes want = dds_level0(read_file_bytes(c.at(t.dds)));
        ASSERT_FALSE(want.empty()) << t.dds;
        EXPECT_NE(said.find("ok " + png + " "), std::string::npos) << said;
        EXPECT_TRUE(read_file_bytes(png + ".pil.rgba") == want) << png << ", Pillow";
        const std::string out = png + ".im.rgba";
        const std::string conv = std::string(convert_bin) + " " + quoted(png) + " -depth 8 " +
                                 quoted("rgba:" + out) + " 2>/dev/null";
        EXPECT_EQ(std::system(conv.c_str()), 0) << png;
        EXPECT_TRUE(read_file_bytes(out) == want) << png << ", ImageMagick";
    }
}

// Each texture's PNG file saved again by Pillow and by ImageMagick as
// editors save: as RGBA, in the mode it opened in, indexed, as 16-bit grey
// or RGBA, interlaced, and in whatever form ImageMagick picks. Put back by
// replace under the texture's DDS name, every one is unchanged and the copy
// is the game file's own bytes.
TEST(Readers, PngFilesSavedAgainGoBackUnchanged) {
    const std::string im = imagemagick_version(), pil = pillow_version();
    NEED_READER(im, "ImageMagick (" + std::string(convert_bin) + ")");
    NEED_READER(pil, "Pillow (" + std::string(python_bin) + " with PIL)");
    const corpus& c = the_corpus();
    const png_corpus& p = the_png_corpus();
    ASSERT_EQ(p.run.status, 0) << p.run.out;
    const struct {
        const char* name;
        const char* pillow;  // pil_png.py's mode, or null for ImageMagick
        const char* convert;  // convert's options before the output, with the output's prefix
    } ways[] = {
        {"pil_rgba", "rgba", nullptr},       {"pil_same", "same", nullptr},
        {"pil_indexed", "indexed", nullptr}, {"pil_grey16", "grey16", nullptr},
        {"im_default", nullptr, ""},         {"im_adam7", nullptr, "-interlace PNG "},
        {"im_rgba16", nullptr, "PNG64:"},
    };
    std::set<std::string> kinds;
    const bytes game = read_file_bytes(p.game);
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        const std::string out_dir = c.at(w.name);
        std::filesystem::create_directory(out_dir);
        std::string cmd = std::string(python_bin) + " " + quoted(VELMORA_READERS_DIR "/pil_png.py") +
                          " " + (w.pillow ? w.pillow : "");
        for (const texture& t : c.tex) {
            const std::string stem = t.dds.substr(0, t.dds.size() - 4);
            const std::string in = p.dir + "/" + stem + ".png", out = out_dir + "/" + stem + ".png";
            if (w.pillow) {
                cmd += " " + quoted(in) + " " + quoted(out);
                continue;
            }
            const std::string conv = std::string(convert_bin) + " " + quoted(in) + " " + w.convert +
                                     quoted(out) + " 2>/dev/null";
            ASSERT_EQ(std::system(conv.c_str()), 0) << conv;
        }
        if (w.pillow) {
            const std::string said = command_output(cmd);
            EXPECT_EQ(said.find("refused"), std::string::npos) << said;
        }
        size_t saved = 0;
        for (const std::string& n : list_dir(out_dir)) {
            kinds.insert(png_kind(read_file_bytes(out_dir + "/" + n)));
            saved++;
        }
        ASSERT_GT(saved, 0u);
        const tool_result r = run_ti({"replace", "game.mld", w.name, std::string(w.name) + ".mld"},
                                     c.dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("0 replaced, " + std::to_string(saved) + " unchanged, 0 refused"),
                  std::string::npos) << r.out;
        EXPECT_TRUE(read_file_bytes(c.at(std::string(w.name) + ".mld")) == game)
            << "not the game file's own bytes";
    }
    std::string all;
    for (const std::string& k : kinds) all += k + "; ";
    std::printf("PNG files saved again: %s\n", all.c_str());
    for (const char* k : {"colour type 3, 8 bits", "colour type 0, 16 bits", "colour type 6, 16 bits",
                          "colour type 6, 8 bits, Adam7"})
        EXPECT_TRUE(kinds.count(k)) << k << " not among: " << all;
}

// ImageMagick's defaults: DXT5 for every one of the three (an edit makes
// even the opaque and the grey picture grey-and-alpha or RGBA), every level
// down to 1x1. velmora_ti decodes it as ImageMagick does, puts the top three
// levels in, and level 0 comes back as the format holds ImageMagick's pixels.
TEST(Readers, ImagemagickDefaultsDxt5AllLevels) {
    NEED_READER(imagemagick_version(), "ImageMagick (" + std::string(convert_bin) + ")");
    saved_case c;
    std::filesystem::create_directory(c.dir / "im");
    std::map<std::string, bytes> shown;  // level 0 as ImageMagick decodes the saved file
    for (const char* stem : saved_stems) {
        SCOPED_TRACE(stem);
        const std::string saved = c.dir / (std::string("im/") + stem + ".dds");
        ASSERT_TRUE(convert(c.dir / (std::string("dds/") + stem + ".dds"),
                            "-fill white -draw 'rectangle 2,2 9,9'", saved));
        const bytes f = read_file_bytes(saved);
        ASSERT_GE(f.size(), 128u);
        EXPECT_EQ(std::string(f.begin() + 84, f.begin() + 88), "DXT5");
        EXPECT_EQ(le32(&f[28]), 6u) << "levels down to 1x1";
        std::string why;
        const dds_image img = read_with_velmora(saved, &why);
        ASSERT_EQ(img.levels.size(), 6u) << why;
        EXPECT_EQ(img.layout, "DXT5");
        shown[stem] = imagemagick_pixels(saved, c.dir / (std::string(stem) + ".rgba"));
        EXPECT_TRUE(img.levels[0] == shown[stem]) << "DXT5 decoded as ImageMagick decodes it";
    }
    const tool_result r = c.replace("im", "out.mld");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> out = text_lines(r.out);
    ASSERT_EQ(out.size(), 5u) << r.out;
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(out[i], std::string("replaced\tgame.mld > ") + saved_stems[i] + ".gvr\t" + saved_stems[i] +
                              ".dds\tlevels 3-5 of the file not used");
    c.extract("out.mld", "again");

    // RGBA8 holds the pixels; RGB565 holds them rounded to 5 and 6 bits; I8
    // their grey (ImageMagick's grey DXT5 colours are grey only up to the
    // rounding of RGB565, so within 1 of the luma).
    const bytes orb = level0(c.dir / "again/orb.dds", 4), floor = level0(c.dir / "again/floor.dds", 2),
                rings = level0(c.dir / "again/rings.dds", 1);
    ASSERT_EQ(orb.size(), 4096u);
    ASSERT_EQ(floor.size(), 2048u);
    ASSERT_EQ(rings.size(), 1024u);
    unsigned bad = 0;
    for (size_t i = 0; i < 1024; i++) {
        const uint8_t* o = &shown["orb"][4 * i];
        bad += !(orb[4 * i] == o[2] && orb[4 * i + 1] == o[1] && orb[4 * i + 2] == o[0] && orb[4 * i + 3] == o[3]);
        const uint8_t* f = &shown["floor"][4 * i];
        const unsigned v = le16(&floor[2 * i]);
        auto q = [](uint8_t x, unsigned top) { return unsigned(std::lround(x * double(top) / 255)); };
        bad += v != (q(f[0], 31) << 11 | q(f[1], 63) << 5 | q(f[2], 31));
        const uint8_t* g = &shown["rings"][4 * i];
        bad += std::fabs(rings[i] - (0.299 * g[0] + 0.587 * g[1] + 0.114 * g[2])) > 1.0;
    }
    EXPECT_EQ(bad, 0u);
}

// -define dds:compression=none: A8R8G8B8 for the pictures with alpha (the
// R5G6B5 one among them), 24-bit RGB for the grey one. With dds:mipmaps=0 too, the unedited files leave the
// game file as it is; without it, ImageMagick's own lower levels go in
// (they are not the texture's) and its smaller ones are left out.
TEST(Readers, ImagemagickUncompressed) {
    NEED_READER(imagemagick_version(), "ImageMagick (" + std::string(convert_bin) + ")");
    saved_case c;
    for (const char* d : {"none", "none0"}) std::filesystem::create_directory(c.dir / d);
    for (const char* stem : saved_stems) {
        SCOPED_TRACE(stem);
        const std::string in = c.dir / (std::string("dds/") + stem + ".dds");
        ASSERT_TRUE(convert(in, "-define dds:compression=none", c.dir / (std::string("none/") + stem + ".dds")));
        const std::string saved = c.dir / (std::string("none0/") + stem + ".dds");
        ASSERT_TRUE(convert(in, "-define dds:compression=none -define dds:mipmaps=0", saved));
        std::string why;
        const dds_image img = read_with_velmora(saved, &why);
        ASSERT_EQ(img.levels.size(), 1u) << why;
        // (ImageMagick gives R5G6B5 pictures an alpha channel of their own.)
        EXPECT_EQ(img.layout, stem == std::string("rings") ? "R8G8B8" : "A8R8G8B8");
    }
    tool_result r = c.replace("none0", "same.mld");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "unchanged\tgame.mld > floor.gvr\tfloor.dds\n"
                     "unchanged\tgame.mld > orb.gvr\torb.dds\n"
                     "unchanged\tgame.mld > rings.gvr\trings.dds\n"
                     "0 replaced, 3 unchanged, 0 refused, 0 kept without a DDS file\n"
                     "wrote same.mld\n");
    EXPECT_TRUE(read_file_bytes(c.dir / "same.mld") == c.game);

    r = c.replace("none", "out.mld");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> out = text_lines(r.out);
    ASSERT_EQ(out.size(), 5u) << r.out;
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(out[i], std::string("replaced\tgame.mld > ") + saved_stems[i] + ".gvr\t" + saved_stems[i] +
                              ".dds\tlevels 3-5 of the file not used");
    c.extract("out.mld", "again");
    for (const auto& [stem, bpp] : {std::pair{"floor", 2}, std::pair{"orb", 4}, std::pair{"rings", 1}})
        EXPECT_EQ(level0(c.dir / ("again/" + std::string(stem) + ".dds"), size_t(bpp)),
                  level0(c.dir / ("dds/" + std::string(stem) + ".dds"), size_t(bpp)))
            << stem << ": level 0 as it was";
}

// Pillow saves an L picture as one level under a 24-bit luminance header
// over 8-bit pixels (Pillow 9; later versions write an 8-bit header): read
// as L8. Unedited it leaves the texture as it is; with an edit, the pixels
// come back and the two lower levels are made.
TEST(Readers, PillowLComesBack) {
    const std::string version = pillow_version();
    NEED_READER(version, "Pillow (" + std::string(python_bin) + " with PIL)");
    saved_case c;
    for (const char* d : {"pil", "pil_edit"}) std::filesystem::create_directory(c.dir / d);
    const std::string script = std::string(python_bin) + " " + quoted(VELMORA_READERS_DIR "/pil_save.py") + " ";
    const std::string in = quoted(c.dir / "dds/rings.dds");
    EXPECT_EQ(command_output(script + in + " " + quoted(c.dir / "pil/rings.dds")), "ok L\n");
    EXPECT_EQ(command_output(script + in + " " + quoted(c.dir / "pil_edit/rings.dds") + " 3 4 200 5 6 0"),
              "ok L\n");
    const bytes f = read_file_bytes(c.dir / "pil/rings.dds");
    ASSERT_EQ(f.size(), 128u + 1024u);
    std::string why;
    const dds_image img = read_with_velmora(c.dir / "pil/rings.dds", &why);
    ASSERT_EQ(img.levels.size(), 1u) << why;
    if (version.rfind("9.", 0) == 0) {
        EXPECT_EQ(le32(&f[88]), 24u) << "Pillow 9's header";
        EXPECT_EQ(img.layout, "L8 under a 24-bit header (Pillow 9's L)");
    }

    tool_result r = c.replace("pil", "same.mld");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(text_lines(r.out)[2], "unchanged\tgame.mld > rings.gvr\trings.dds");
    EXPECT_TRUE(read_file_bytes(c.dir / "same.mld") == c.game);

    r = c.replace("pil_edit", "out.mld");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(text_lines(r.out)[2], "replaced\tgame.mld > rings.gvr\trings.dds\tlevels 1-2 made from level 0");
    c.extract("out.mld", "again");
    bytes want = level0(c.dir / "dds/rings.dds", 1);
    ASSERT_EQ(want.size(), 1024u);
    want[4 * 32 + 3] = 200;
    want[6 * 32 + 5] = 0;
    EXPECT_EQ(level0(c.dir / "again/rings.dds", 1), want);
}

// velmora_ti's block decoders against the readers' on random blocks: BC1,
// BC2 and BC3 against both, BC4, BC5 and BC7 against Pillow (ImageMagick
// 6 reads none of them).
TEST(Readers, BlockDecodersAgree) {
    const std::string im = imagemagick_version(), pil = pillow_version();
    NEED_READER(im, "ImageMagick (" + std::string(convert_bin) + ")");
    NEED_READER(pil, "Pillow (" + std::string(python_bin) + " with PIL)");
    scoped_tmpdir dir(false);
    struct tcase {
        const char* name;
        bytes file;
        bool imagemagick;
    };
    auto random_blocks = [](size_t n, uint32_t seed, bool bc7) {
        bytes b(n);
        for (size_t i = 0; i < n; i++) b[i] = uint8_t(mix(seed * 7919u + uint32_t(i)));
        // A BC7 block whose first byte is 0 has no mode, which readers
        // decode in ways of their own.
        if (bc7)
            for (size_t i = 0; i < n; i += 16) b[i] |= uint8_t(b[i] == 0);
        return b;
    };
    const std::vector<tcase> cases = {
        {"dxt1", make_dds(dds_fourcc("DXT1"), 32, 32, 0, random_blocks(512, 1, false)), true},
        {"dxt3", make_dds(dds_fourcc("DXT3"), 32, 32, 0, random_blocks(1024, 2, false)), true},
        {"dxt5", make_dds(dds_fourcc("DXT5"), 32, 32, 0, random_blocks(1024, 3, false)), true},
        {"ati1", make_dds(dds_fourcc("ATI1"), 32, 32, 0, random_blocks(512, 4, false)), false},
        {"ati2", make_dds(dds_fourcc("ATI2"), 32, 32, 0, random_blocks(1024, 5, false)), false},
        {"bc7", make_dds_dx10(98, 32, 32, 0, random_blocks(1024, 6, true)), false},
    };
    std::string cmd = std::string(python_bin) + " " + quoted(VELMORA_READERS_DIR "/pil_dump.py");
    for (const tcase& t : cases) {
        write_file(dir / (std::string(t.name) + ".dds"), t.file);
        cmd += " " + quoted(dir / (std::string(t.name) + ".dds")) + " " + quoted(dir / (std::string(t.name) + ".pil"));
    }
    const std::string said = command_output(cmd);
    for (const tcase& t : cases) {
        SCOPED_TRACE(t.name);
        std::string why;
        const dds_image img = read_with_velmora(dir / (std::string(t.name) + ".dds"), &why);
        ASSERT_EQ(img.levels.size(), 1u) << why;
        bytes ours = img.levels[0];
        if (img.dxt1) {
            ours.assign(32 * 32 * 4, 0);
            decode_blocks(dds_blocks::bc1, img.levels[0].data(), 32, 32, ours.data());
        }
        EXPECT_TRUE(ours == read_file_bytes(dir / (std::string(t.name) + ".pil"))) << "Pillow: " << said;
        if (t.imagemagick) {
            EXPECT_TRUE(ours == imagemagick_pixels(dir / (std::string(t.name) + ".dds"),
                                                   dir / (std::string(t.name) + ".rgba")))
                << "ImageMagick";
        }
    }
}
