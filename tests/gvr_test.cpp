// The GVRT header decoder: level sizes, header checks, the format and
// palette rules, and which converter receives the texture.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dds/dds_format.h"
#include "gvr/gvr.h"
#include "base/byteorder.h"
#include "support/fixtures.h"
#include "support/gvr_build.h"
#include "support/messages.h"
#include "support/testenv.h"

namespace {

using Gvr = fresh_run;

// Runs dec_gvr on chunk (size bytes, all of it when size is 0) as t.gvr.
int run_dec(run_ctx& run, bytes& chunk, std::string* out, uint32_t size = 0,
            const char* name = "t.gvr") {
    int st = 0;
    const uint32_t n = size ? size : uint32_t(chunk.size());
    *out = capture_stdout([&] { st = dec_gvr(run, chunk.data(), n, name); });
    return st;
}

// ---------------------------------------------------------------- calc_texsize

TEST(CalcTexsize, LevelChain) {
    struct tcase {
        uint32_t w, h;
        uint16_t bpp;
        uint32_t len;
        int result;
        uint32_t total;
    };
    const tcase cases[] = {
        {8, 8, 4, 32, 0, 32},                  // CMPR, one level
        {8, 8, 4, 4096, 0, 32},                // a 4x4 level is never taken
        {256, 256, 4, 43680, 0, 43680},        // 256 .. 8: six levels
        {256, 256, 4, 1000000, 0, 43680},      // data behind the 8x8 level is ignored
        {256, 256, 4, 43679, 0, 43648},        // the 8x8 level no longer fits: five
        {128, 64, 16, 16384, 0, 16384},        // not square: one level
        {128, 64, 16, 1u << 20, 0, 16384},
        {24, 24, 8, 10000, 0, 576},            // 24 fails the width test
        {40, 40, 16, 4200, 0, 4200},           // 40, 20, 10: three levels
        {40, 40, 16, 4199, 0, 4000},
        {72, 72, 8, 10000, 0, 5184 + 1296 + 324 + 81},  // 72, 36, 18, 9
        {96, 96, 8, 100000, 0, 9216},          // 96 fails the width test
        {8, 8, 4, 31, -1, 0},                  // shorter than level 0
        {16, 16, 16, 0, -1, 0},
        // Level 0 above 4 GiB: 32-bit products would wrap to small values.
        {32768, 32768, 32, 0xFFFFFFFF, -1, 0},  // 2^32 bytes, wraps to 0
        {65535, 65535, 32, 0xFFFFFFFF, -1, 0},  // wraps to 536,346,628
        {65528, 65528, 8, 0xFFFFFFFF, 0, 4293918784u},
        // 32768 down to 8: thirteen levels of 2^29, 2^27, ... 2^5 bytes.
        {32768, 32768, 4, 0xFFFFFFFF, 0, 715827872u},
    };
    for (const tcase& c : cases) {
        uint32_t total = 0xDEADBEEF;
        const int st = calc_texsize(c.w, c.h, c.bpp, c.len, &total);
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bpp " << c.bpp << " len " << c.len);
        EXPECT_EQ(st, c.result);
        EXPECT_EQ(total, c.result == 0 ? c.total : 0xDEADBEEF) << "total written on failure?";
    }
    EXPECT_EQ(calc_texsize(8, 8, 4, 32, nullptr), -1);
}

// ---------------------------------------------------------------- header checks

// Cases that pass every check reach the naming; t.dds exists, so they end in
// the skip line without any conversion.
TEST_F(Gvr, HeaderChecks) {
    write_file("t.dds", std::string("x"));
    const std::string skip = "Existing file > t.dds  --Skip--\n";
    const std::string rgba8 = "format:06 00  width:   8  height:   8\n";

    struct tcase {
        const char* what;
        bytes chunk;
        uint32_t size;  // 0: the whole chunk
        std::string out;
        int result;
    };
    bytes bad_magic = make_gvrt(GX_CMPR, 0, 8, 8, bytes(32));
    bad_magic[3] = 't';
    const std::vector<tcase> cases = {
        {"magic", bad_magic, 0, "", -501},
        {"size below 16", make_gvrt(GX_CMPR, 0, 8, 8, bytes(32)), 15, "", -501},
        {"width 0", make_gvrt(GX_CMPR, 0, 0, 8, bytes(32)), 0,
         "format:0E 00  width:   0  height:   8\n", -501},
        {"height 0", make_gvrt(GX_CMPR, 0, 8, 0, bytes(32)), 0,
         "format:0E 00  width:   8  height:   0\n", -501},
        {"256x256 CMPR", make_gvrt(GX_CMPR, 0, 256, 256, bytes(43680)), 0,
         "format:0E 00  width: 256  height: 256\n" + skip, 1},
        {"widths printed as read", make_gvrt(GX_I8, 0xA5, 65535, 1000, bytes(32)), 0,
         "format:01 A5  width:65535  height:1000\n" + report_unsupported("t.gvr"), -1},
        // Chunk length 0x100: 0x108 bytes are needed, 0xF8 of them data.
        {"length 0x100, size 0x107", make_gvrt(GX_RGBA8, 0, 8, 8, bytes(0xF8)), 0x107, rgba8, -501},
        {"length 0x100, size 0x108", make_gvrt(GX_RGBA8, 0, 8, 8, bytes(0xF8)), 0x108,
         rgba8 + report_unsupported("t.gvr"), -1},
        // An 8x8 RGBA8 level takes 256 bytes: data length = chunk length - 8.
        {"data length 0xFF", make_gvrt(GX_RGBA8, 0, 8, 8, bytes(0x100), {.chunk_len = 0x107}), 0,
         rgba8 + report_unsupported("t.gvr"), -1},
        {"data length 0x100", make_gvrt(GX_RGBA8, 0, 8, 8, bytes(0x100)), 0, rgba8 + skip, 1},
        {"size beyond the chunk", make_gvrt(GX_RGBA8, 0, 8, 8, bytes(0x200), {.chunk_len = 0x108}), 0,
         rgba8 + skip, 1},
        {"length 7", make_gvrt(GX_RGBA8, 0, 8, 8, bytes(0x100), {.chunk_len = 7}), 0, rgba8, -501},
        {"length 0", make_gvrt(GX_RGBA8, 0, 8, 8, bytes(0x100), {.chunk_len = 0}), 0, rgba8, -501},
        {"length 8", make_gvrt(GX_RGBA8, 0, 8, 8, bytes(0x100), {.chunk_len = 8}), 0,
         rgba8 + report_unsupported("t.gvr"), -1},
        {"length wraps to 0", make_gvrt(GX_RGBA8, 0, 8, 8, bytes(0x100), {.chunk_len = 0xFFFFFFF8}), 0,
         rgba8, -501},
        {"length wraps to 4", make_gvrt(GX_RGBA8, 0, 8, 8, bytes(0x100), {.chunk_len = 0xFFFFFFFC}), 0,
         rgba8, -501},
        {"length 0xFFFFFFFF", make_gvrt(GX_RGBA8, 0, 8, 8, bytes(0x100), {.chunk_len = 0xFFFFFFFF}), 0,
         rgba8, -501},
    };
    for (tcase c : cases) {
        std::string out;
        const int st = run_dec(run, c.chunk, &out, c.size);
        EXPECT_EQ(st, c.result) << c.what;
        EXPECT_EQ(show_bytes(out), show_bytes(c.out)) << c.what;
    }
    EXPECT_EQ(list_dir("."), std::vector<std::string>{"t.dds"}) << "nothing may be written";

    bytes ok = make_gvrt(GX_CMPR, 0, 8, 8, bytes(32));
    std::string out = capture_stdout([&] {
        EXPECT_EQ(dec_gvr(run, nullptr, 48, "t.gvr"), -501);
        EXPECT_EQ(dec_gvr(run, ok.data(), uint32_t(ok.size()), nullptr), -501);
    });
    EXPECT_EQ(out, "");
}

// Formats without converter and geometries that cannot be untiled are
// reported with the texture name.
TEST_F(Gvr, UnsupportedTextures) {
    // The name also shows that it is printed as it is, percent sign included.
    const char* name = "dir\\my t%s.gvr";
    write_file("my t%s.dds", std::string("x"));
    struct tcase {
        uint8_t fmt;
        uint16_t w, h;
        uint32_t len;
        int result;
    };
    const tcase cases[] = {
        {2, 8, 8, 256, -1},   {3, 8, 8, 256, -1},   {7, 8, 8, 256, -1},
        {10, 8, 8, 256, -1},  {11, 8, 8, 256, -1},  {12, 8, 8, 256, -1},
        {13, 8, 8, 256, -1},  {15, 8, 8, 256, -1},  {0x80, 8, 8, 256, -1},
        {255, 8, 8, 256, -1}, {1, 20, 16, 320, -1}, {1, 16, 12, 192, -1},
        {14, 8, 8, 31, -1},   {1, 24, 16, 384, 1},  // 24x16 holds whole 8x4 tiles
    };
    for (const tcase& c : cases) {
        bytes chunk = make_gvrt(c.fmt, 0, c.w, c.h, bytes(c.len));
        std::string out;
        const int st = run_dec(run, chunk, &out, 0, name);
        char head[64];
        std::snprintf(head, sizeof head, "format:%02X 00  width:%4u  height:%4u\n", c.fmt,
                      unsigned(c.w), unsigned(c.h));
        const std::string tail = c.result == -1 ? report_unsupported(name)
                                                : "Existing file > my t%s.dds  --Skip--\n";
        SCOPED_TRACE(testing::Message() << "format " << int(c.fmt) << " " << c.w << "x" << c.h);
        EXPECT_EQ(st, c.result);
        EXPECT_EQ(show_bytes(out), show_bytes(head + tail));
    }
}

// ---------------------------------------------------------------- palettes

// 16 or 256 entries 8k 1k (k = entry number), then index bytes.
bytes palette_data(unsigned entries, uint32_t index_bytes) {
    bytes d;
    for (unsigned k = 0; k < entries; k++) {
        d.push_back(uint8_t(0x80 | (k & 0x7F)));
        d.push_back(uint8_t(0x10 + k));
    }
    d.resize(d.size() + index_bytes, 0x11);
    return d;
}

// The palette byte decides between grey levels, RGB565 and RGB5A3 entries;
// the palette is read where it lies and never rewritten.
TEST_F(Gvr, PaletteRules) {
    write_file("t.dds", std::string("x"));
    struct tcase {
        uint8_t fmt, pal;
        unsigned entries;  // palette entries in front of the index data
        uint32_t index_bytes;
        int result;
    };
    const tcase cases[] = {
        // Upper nibble 0 with bit 1: no palette; the 32 bytes are all index data.
        {8, 0x02, 0, 32, 1},
        {8, 0x03, 0, 32, 1},
        {8, 0x0E, 0, 32, 1},
        {8, 0x0F, 0, 32, 1},
        {9, 0x06, 0, 64, 1},
        {9, 0x0B, 0, 64, 1},
        // RGB565 entries, whatever the flags.
        {8, 0x10, 16, 32, 1},
        {8, 0x11, 16, 32, 1},
        {8, 0x12, 16, 32, 1},
        {9, 0x1F, 256, 64, 1},
        // RGB5A3 entries.
        {8, 0x20, 16, 32, 1},
        {9, 0x23, 256, 64, 1},
        // The index data too short for the texture.
        {8, 0x10, 16, 1, -1},
        {8, 0x20, 16, 31, -1},
        {9, 0x10, 256, 63, -1},
        // Unusable palette bytes.
        {8, 0x00, 16, 32, -1},
        {8, 0x01, 16, 32, -1},
        {8, 0x08, 16, 32, -1},
        {8, 0x30, 16, 32, -1},
        {9, 0x42, 256, 64, -1},
        {9, 0xF2, 256, 64, -1},
        // The palette must be strictly smaller than the data.
        {9, 0x10, 256, 0, -1},
        {8, 0x20, 16, 0, -1},
    };
    for (const tcase& c : cases) {
        const bytes data = palette_data(c.entries, c.index_bytes);
        bytes chunk = make_gvrt(c.fmt, c.pal, 8, 8, data);
        const bytes header(chunk.begin(), chunk.begin() + 16);
        std::string out;
        const int st = run_dec(run, chunk, &out);
        SCOPED_TRACE(testing::Message() << "format " << int(c.fmt) << " palette byte 0x" << std::hex
                                        << int(c.pal) << std::dec << " index bytes " << c.index_bytes);
        EXPECT_EQ(st, c.result);
        char head[64];
        std::snprintf(head, sizeof head, "format:%02X %02X  width:   8  height:   8\n", c.fmt, c.pal);
        EXPECT_EQ(show_bytes(out),
                  show_bytes(std::string(head) + (c.result == 1 ? "Existing file > t.dds  --Skip--\n"
                                                                : report_unsupported("t.gvr"))));
        // The chunk is only read: header, palette and indices stay as stored.
        EXPECT_TRUE(std::equal(header.begin(), header.end(), chunk.begin())) << "header changed";
        for (size_t i = 0; i < data.size(); i++) {
            if (chunk[16 + i] != data[i]) {
                ADD_FAILURE() << "data byte " << i << ": " << int(chunk[16 + i]) << ", want "
                              << int(data[i]);
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- converter choice

// The DDS file tells which converter ran: its printed format name, the
// pixel-format fields, the mipmap count and the pixel byte length; the
// output code the row's rule gives without converting is that file's.
TEST_F(Gvr, ConverterChoice) {
    bytes opaque(128), translucent(128);
    for (size_t i = 0; i < 128; i += 2) opaque[i] = translucent[i] = 0x80;
    translucent[94] = 0x7F;
    // palette_data entries all have bit 15 set.
    bytes pal_opaque = palette_data(16, 32), pal_mixed = palette_data(16, 32);
    pal_mixed[2 * 9] = 0x12;  // entry 9 translucent
    bytes pal8_mixed = palette_data(256, 64);
    pal8_mixed[2 * 200] = 0x05;  // entry 200 translucent

    struct tcase {
        const char* what;
        uint8_t fmt, pal;
        uint16_t w, h;
        bytes data;
        const char* line;       // the printed format name, 16 columns
        uint32_t pf_flags, bits, mips, pixel_bytes;
    };
    const std::vector<tcase> cases = {
        {"I4", 0, 0, 8, 8, bytes(32), "  8bit intensity", 0x20000, 8, 0, 64},
        {"I8", 1, 0, 8, 8, bytes(64), "  8bit intensity", 0x20000, 8, 0, 64},
        {"RGB565", 4, 0, 8, 8, bytes(128), "          R5G6B5", 0x40, 16, 0, 128},
        {"RGB5A3 opaque", 5, 0, 8, 8, opaque, "        A1R5G5B5", 0x41, 16, 0, 128},
        {"RGB5A3 translucent", 5, 0, 8, 8, translucent, "        A8R8G8B8", 0x41, 32, 0, 256},
        {"RGBA8", 6, 0, 8, 8, bytes(256), "        A8R8G8B8", 0x41, 32, 0, 256},
        {"CMPR", 14, 0, 8, 8, bytes(32), "            DXT1", 0x4, 0, 0, 32},
        {"CMPR 256 six levels", 14, 0, 256, 256, bytes(43680), "            DXT1", 0x4, 0, 6, 43680},
        {"CMPR 256 five levels", 14, 0, 256, 256, bytes(43679), "            DXT1", 0x4, 0, 5, 43648},
        {"CI4 as I4", 8, 0x02, 8, 8, bytes(32), "  8bit intensity", 0x20000, 8, 0, 64},
        {"CI8 as I8", 9, 0x0A, 8, 8, bytes(64), "  8bit intensity", 0x20000, 8, 0, 64},
        {"CI4 RGB565", 8, 0x10, 8, 8, palette_data(16, 32), "          R5G6B5", 0x40, 16, 0, 128},
        {"CI4 RGB565 flags", 8, 0x11, 8, 8, palette_data(16, 32), "          R5G6B5", 0x40, 16, 0, 128},
        {"CI4 RGB5A3 opaque", 8, 0x20, 8, 8, pal_opaque, "        A1R5G5B5", 0x41, 16, 0, 128},
        {"CI4 RGB5A3 mixed", 8, 0x20, 8, 8, pal_mixed, "        A8R8G8B8", 0x41, 32, 0, 256},
        {"CI8 RGB565", 9, 0x11, 8, 8, palette_data(256, 64), "          R5G6B5", 0x40, 16, 0, 128},
        {"CI8 RGB5A3 mixed", 9, 0x20, 8, 8, pal8_mixed, "        A8R8G8B8", 0x41, 32, 0, 256},
        // The palette is not part of the levels: 128 + 31 index bytes hold
        // level 0 only (with the palette counted, the 8x8 level would fit).
        {"CI4 levels without palette", 8, 0x10, 16, 16, palette_data(16, 128 + 31),
         "          R5G6B5", 0x40, 16, 0, 512},
        {"CI4 two levels", 8, 0x10, 16, 16, palette_data(16, 128 + 32), "          R5G6B5", 0x40,
         16, 2, 640},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        scoped_tmpdir sub;
        bytes chunk = make_gvrt(c.fmt, c.pal, c.w, c.h, c.data);
        std::string out;
        ASSERT_EQ(run_dec(run, chunk, &out), 0);
        char head[64];
        std::snprintf(head, sizeof head, "format:%02X %02X  width:%4u  height:%4u\n", c.fmt, c.pal,
                      unsigned(c.w), unsigned(c.h));
        EXPECT_EQ(out, std::string(head) + c.line + " DDS File > t.dds\n");
        const bytes dds = read_file_bytes("t.dds");
        ASSERT_EQ(dds.size(), 128u + c.pixel_bytes);
        EXPECT_EQ(le32(dds.data() + 12), c.h);
        EXPECT_EQ(le32(dds.data() + 16), c.w);
        EXPECT_EQ(le32(dds.data() + 28), c.mips);
        EXPECT_EQ(le32(dds.data() + 80), c.pf_flags);
        EXPECT_EQ(le32(dds.data() + 88), c.bits);
        // The code the format row's rule gives (what velmora_ti lists) is the one written.
        gvr_plan plan;
        ASSERT_EQ(gvr_plan_of(chunk.data(), uint32_t(chunk.size()), &plan), 0);
        const out_format* said = find_out_format(gvr_out_code(plan, chunk.data()));
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(std::string(16 - std::strlen(said->name), ' ') + said->name, c.line);
    }
}

}  // namespace
