// velmora_ti's pieces: the LZSS packer, the value encoders against
// velmora_tc's widening, the DDS reader, the DXT1 encoder, the quantizer and
// the box filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "load/load.h"
#include "base/byteorder.h"
#include "support/dds_build.h"
#include "support/lzss_enc.h"
#include "support/mip_reference.h"
#include "ti/encode.h"
#include "ti/image.h"
#include "load/pack.h"

namespace {

// 256-byte rows of 32-byte tiles: gradients, repeats and some noise, the
// mixture texture data has.
bytes texture_like(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    bytes b(n);
    for (size_t i = 0; i < n; i++) {
        const size_t row = i / 256, col = i % 256;
        if (row % 8 == 7)
            b[i] = uint8_t(rng());
        else if ((col / 32) % 3 == 2 && col >= 64)
            b[i] = b[i - 64];
        else
            b[i] = uint8_t(row * 3 + col / 4 + (rng() % 3));
    }
    return b;
}

bytes decode(const bytes& stream, size_t n, int* st) {
    bytes out(n);
    *st = dec_lzss(stream.data(), out.data(), stream.data() + stream.size(), out.data() + n, false);
    return out;
}

}  // namespace

TEST(TiPack, StreamsDecodeBack) {
    std::mt19937 rng(7);
    bytes noise(5000);
    for (uint8_t& b : noise) b = uint8_t(rng());
    bytes runs;
    for (int i = 0; i < 300; i++) runs.insert(runs.end(), size_t(i % 37 + 1), uint8_t(i % 5));
    bytes period;  // short periods: overlapping references
    for (int i = 0; i < 4000; i++) period.push_back(uint8_t("ab\x01xyz"[i % (1 + i / 700)]));
    const std::vector<std::pair<const char*, bytes>> cases = {
        {"one byte", bytes(1, 9)},        {"zeros", bytes(10000, 0)},
        {"noise", noise},                 {"runs", runs},
        {"periods", period},              {"texture", texture_like(70000, 3)},
        {"window edge", bytes(4097, 0xAA)},
    };
    for (const auto& [what, plain] : cases) {
        SCOPED_TRACE(what);
        bytes s;
        pack_lzss(plain.data(), uint32_t(plain.size()), &s);
        int st = 1;
        EXPECT_EQ(decode(s, plain.size(), &st), plain);
        EXPECT_EQ(st, 0);
    }
}

// Zeros at the start come from the window's initial zeros: 18 bytes per
// two-byte reference from the first byte on, a flag byte per eight.
TEST(TiPack, InitialWindowZeros) {
    bytes s;
    pack_lzss(bytes(18 * 8, 0).data(), 18 * 8, &s);
    EXPECT_EQ(s.size(), 17u);
    EXPECT_EQ(s[0], 0);  // eight references
}

// Lazy parsing over hash chains finds more than the greedy test encoder.
TEST(TiPack, SmallerThanGreedyOnTextureData) {
    const bytes plain = texture_like(1 << 18, 11);
    bytes s;
    pack_lzss(plain.data(), uint32_t(plain.size()), &s);
    const size_t greedy = lzss_encode(plain).size();
    EXPECT_LT(s.size(), greedy) << "packer " << s.size() << ", greedy " << greedy;
}

TEST(TiPack, AklzFile) {
    const bytes plain = texture_like(3000, 5);
    bytes f;
    ASSERT_EQ(pack_aklz(plain.data(), uint32_t(plain.size()), &f), 0);
    ASSERT_GT(f.size(), 16u);
    EXPECT_EQ(std::memcmp(f.data(), "AKLZ~?Qd=\xCC\xCC\xCD", 12), 0);
    EXPECT_EQ(be32(f.data() + 12), plain.size());
    int st = 1;
    EXPECT_EQ(decode(bytes(f.begin() + 16, f.end()), plain.size(), &st), plain);
    EXPECT_EQ(pack_aklz(bytes(23, 0).data(), 23, &f), -501);
}

// Every stored value widened as velmora_tc widens it comes back exactly.
TEST(TiValues, WidenedValuesComeBack) {
    for (uint32_t v = 0; v < 65536; v++) {
        uint8_t px[4];
        rgb565_to_rgba(uint16_t(v), px);
        ASSERT_EQ(rgb565_of(px), v) << "RGB565 " << v;
        rgb5a3_to_rgba(uint16_t(v), px);
        ASSERT_EQ(rgb5a3_of(px), v) << "RGB5A3 " << v;
    }
    for (uint32_t v = 0; v < 16; v++) EXPECT_EQ(i4_of(uint8_t(v * 17)), v);
    // Between the steps of 17: to the nearer one.
    EXPECT_EQ(i4_of(8), 0);
    EXPECT_EQ(i4_of(9), 1);
    EXPECT_EQ(i4_of(255), 15);
    const uint8_t grey[4] = {90, 90, 90, 3}, red[4] = {255, 0, 0, 255};
    EXPECT_EQ(grey_of(grey), 90);
    EXPECT_EQ(grey_of(red), 77);
    // RGB5A3 from any pixel: alpha 255 opaque, otherwise a / 32 and 4-bit colour.
    const uint8_t half[4] = {255, 136, 0, 200}, near[4] = {250, 3, 4, 255};
    EXPECT_EQ(rgb5a3_of(half), (6 << 12) | (15 << 8) | (8 << 4) | 0);
    EXPECT_EQ(rgb5a3_of(near), 0x8000 | (30 << 10) | (0 << 5) | 0);
}

// Every layout the reader takes, as the tools that save DDS files write it:
// an 8x8 level filled with one pixel, R=0x10 G=0x20 B=0x30 A=0x40 where the
// layout has them, read to the pixel worked out by hand from its bits, under
// the layout's name.
TEST(TiDds, LayoutsRead) {
    struct tcase {
        const char* layout;
        bytes file;
        uint8_t want[4];
        bool grey;
    };
    auto fill = [](std::initializer_list<uint8_t> px, size_t n = 64) {
        bytes b;
        for (size_t i = 0; i < n; i++) b.insert(b.end(), px);
        return b;
    };
    auto legacy = [&](const dds_layout& lay, std::initializer_list<uint8_t> px) {
        return make_dds(lay, 8, 8, 0, fill(px));
    };
    auto dx10 = [&](uint32_t fmt, std::initializer_list<uint8_t> px) {
        return make_dds_dx10(fmt, 8, 8, 1, fill(px));
    };
    const std::vector<tcase> cases = {
        {"A8R8G8B8", legacy(dds_a8r8g8b8, {0x30, 0x20, 0x10, 0x40}), {0x10, 0x20, 0x30, 0x40}, false},
        {"X8R8G8B8", legacy(dds_x8r8g8b8, {0x30, 0x20, 0x10, 0x40}), {0x10, 0x20, 0x30, 0xFF}, false},
        {"A8B8G8R8", legacy(dds_a8b8g8r8, {0x10, 0x20, 0x30, 0x40}), {0x10, 0x20, 0x30, 0x40}, false},
        {"X8B8G8R8", legacy(dds_x8b8g8r8, {0x10, 0x20, 0x30, 0x40}), {0x10, 0x20, 0x30, 0xFF}, false},
        {"R8G8B8", legacy(dds_r8g8b8, {0x30, 0x20, 0x10}), {0x10, 0x20, 0x30, 0xFF}, false},
        {"B8G8R8", legacy(dds_b8g8r8, {0x10, 0x20, 0x30}), {0x10, 0x20, 0x30, 0xFF}, false},
        // R=2, G=4, B=6 widened by repeating the top bits.
        {"R5G6B5", legacy(dds_r5g6b5, {0x86, 0x10}), {0x10, 0x10, 0x31, 0xFF}, false},
        // A=0, R=2, G=4, B=6.
        {"A1R5G5B5", legacy(dds_a1r5g5b5, {0x86, 0x08}), {0x10, 0x21, 0x31, 0x00}, false},
        {"X1R5G5B5", legacy(dds_x1r5g5b5, {0x86, 0x08}), {0x10, 0x21, 0x31, 0xFF}, false},
        // A=4, R=1, G=2, B=3: times 17.
        {"A4R4G4B4", legacy(dds_a4r4g4b4, {0x23, 0x41}), {0x11, 0x22, 0x33, 0x44}, false},
        // R=256 of 1023 rounds to 64, G=1023 to 255, B=0, A=2 of 3 to 170.
        {"A2B10G10R10", legacy(dds_a2b10g10r10, {0x00, 0xFD, 0x0F, 0x80}), {0x40, 0xFF, 0x00, 0xAA},
         false},
        {"L8", legacy(dds_l8, {0x55}), {0x55, 0x55, 0x55, 0xFF}, true},
        {"A8L8", legacy(dds_a8l8, {0x55, 0x80}), {0x55, 0x55, 0x55, 0x80}, true},
        // 0x1234 of 0xFFFF is 18.1 of 255.
        {"L16", legacy(dds_l16, {0x34, 0x12}), {0x12, 0x12, 0x12, 0xFF}, true},
        {"A8", legacy(dds_a8, {0x80}), {0, 0, 0, 0x80}, false},
        {"A16B16G16R16", legacy(dds_fourcc(36), {0x10, 0x10, 0x20, 0x20, 0x30, 0x30, 0x40, 0x40}),
         {0x10, 0x20, 0x30, 0x40}, false},
        {"L8 under a 24-bit header (Pillow 9's L)", legacy(dds_pillow_l, {0x55}),
         {0x55, 0x55, 0x55, 0xFF}, true},
        {"A8L8 under a 32-bit header (Pillow 9's LA)", legacy(dds_pillow_la, {0x55, 0x80}),
         {0x55, 0x55, 0x55, 0x80}, true},
        {"DX10 R8G8B8A8_UNORM", dx10(28, {0x10, 0x20, 0x30, 0x40}), {0x10, 0x20, 0x30, 0x40}, false},
        {"DX10 R8G8B8A8_UNORM_SRGB", dx10(29, {0x10, 0x20, 0x30, 0x40}), {0x10, 0x20, 0x30, 0x40},
         false},
        {"DX10 B8G8R8A8_UNORM_SRGB", dx10(91, {0x30, 0x20, 0x10, 0x40}), {0x10, 0x20, 0x30, 0x40},
         false},
        {"DX10 B8G8R8X8_UNORM", dx10(88, {0x30, 0x20, 0x10, 0x00}), {0x10, 0x20, 0x30, 0xFF}, false},
        {"DX10 B5G6R5_UNORM", dx10(85, {0x86, 0x10}), {0x10, 0x10, 0x31, 0xFF}, false},
        {"DX10 B5G5R5A1_UNORM", dx10(86, {0x86, 0x88}), {0x10, 0x21, 0x31, 0xFF}, false},
        {"DX10 B4G4R4A4_UNORM", dx10(115, {0x23, 0x41}), {0x11, 0x22, 0x33, 0x44}, false},
        {"DX10 R10G10B10A2_UNORM", dx10(24, {0x00, 0xFD, 0x0F, 0x80}), {0x40, 0xFF, 0x00, 0xAA}, false},
        {"DX10 R16G16B16A16_UNORM", dx10(11, {0x10, 0x10, 0x20, 0x20, 0x30, 0x30, 0x40, 0x40}),
         {0x10, 0x20, 0x30, 0x40}, false},
        {"DX10 R8G8_UNORM", dx10(49, {0x10, 0x20}), {0x10, 0x20, 0x00, 0xFF}, false},
        {"DX10 R8_UNORM", dx10(61, {0x55}), {0x55, 0x55, 0x55, 0xFF}, true},
        {"DX10 A8_UNORM", dx10(65, {0x80}), {0, 0, 0, 0x80}, false},
        // Floating point is linear light, encoded for the screen: 0.5 is
        // sRGB 187.5, beyond 0..1 clamped; alpha as it is.
        {"A16B16G16R16F", legacy(dds_fourcc(113), {0x00, 0x3C, 0x00, 0x38, 0x00, 0x00, 0x00, 0x38}),
         {255, 188, 0, 128}, false},
        {"DX10 R32G32B32A32_FLOAT",
         dx10(2, {0, 0, 0, 0x40, 0, 0, 0x80, 0xBF, 0, 0, 0, 0x3F, 0, 0, 0x80, 0x3F}), {255, 0, 188, 255},
         false},
        {"DX10 R32_FLOAT", dx10(41, {0, 0, 0, 0x3F}), {188, 188, 188, 255}, true},
        {"R16F", legacy(dds_fourcc(111), {0x00, 0x3C}), {255, 255, 255, 255}, true},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.layout);
        dds_image img;
        std::string why;
        ASSERT_EQ(read_dds(c.file.data(), c.file.size(), &img, &why), 0) << why;
        EXPECT_EQ(img.layout, c.layout);
        EXPECT_EQ(img.grey, c.grey);
        EXPECT_FALSE(img.dxt1);
        EXPECT_EQ(img.width, 8u);
        ASSERT_EQ(img.levels.size(), 1u);
        bytes want;
        for (int i = 0; i < 64; i++) want.insert(want.end(), c.want, c.want + 4);
        EXPECT_EQ(img.levels[0], want);
    }
    // P8: 256 entries of R, G, B, A after the header, then the indices; a
    // palette without alpha (all fourth bytes 0) is opaque.
    for (const bool alpha : {true, false}) {
        bytes pal(1024, 0);
        const uint8_t entry[4] = {0x10, 0x20, 0x30, uint8_t(alpha ? 0x40 : 0)};
        std::memcpy(&pal[4 * 5], entry, 4);
        const bytes idx(64, 5);
        pal.insert(pal.end(), idx.begin(), idx.end());
        const bytes f = make_dds({0x20, 0, 8, 0, 0, 0, 0}, 8, 8, 0, pal);
        dds_image img;
        std::string why;
        ASSERT_EQ(read_dds(f.data(), f.size(), &img, &why), 0) << why;
        EXPECT_EQ(img.layout, "P8");
        EXPECT_EQ(bytes(img.levels[0].begin(), img.levels[0].begin() + 4),
                  (bytes{0x10, 0x20, 0x30, uint8_t(alpha ? 0x40 : 0xFF)}));
    }
    // DXT1, as the file and the DX10 form hold it: the blocks as they are.
    for (const bytes& f : {make_dds(dds_dxt1, 8, 8, 2, bytes(40, 0x5A)),
                           make_dds_dx10(72, 8, 8, 2, bytes(40, 0x5A))}) {
        dds_image img;
        std::string why;
        ASSERT_EQ(read_dds(f.data(), f.size(), &img, &why), 0) << why;
        EXPECT_TRUE(img.dxt1);
        ASSERT_EQ(img.levels.size(), 2u);
        EXPECT_EQ(img.levels[0], bytes(32, 0x5A));
        EXPECT_EQ(img.levels[1], bytes(8, 0x5A));
    }
    // Levels halve down to 1x1, each side at least 1: 8x2, 4x1, 2x1, 1x1.
    const size_t pixels[4] = {16, 4, 2, 1};
    bytes chain;
    for (uint8_t l = 0; l < 4; l++) chain.insert(chain.end(), 4 * pixels[l], l);
    const bytes f = make_dds(dds_a8r8g8b8, 8, 2, 4, chain);
    dds_image img;
    std::string why;
    ASSERT_EQ(read_dds(f.data(), f.size(), &img, &why), 0) << why;
    ASSERT_EQ(img.levels.size(), 4u);
    for (uint8_t l = 0; l < 4; l++) EXPECT_EQ(img.levels[l], bytes(4 * pixels[l], l)) << int(l);
}
namespace {

// Bits written from the low bit of byte 0 up, as BC7 blocks hold them.
struct bit_writer {
    bytes b = bytes(16, 0);
    unsigned at = 0;
    void put(uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; i++, at++) b[at / 8] |= uint8_t(((v >> i) & 1) << (at % 8));
    }
};

// A DXT5-style alpha block: ends a0, a1 and pixel i taking index idx(i).
bytes alpha_block(uint8_t a0, uint8_t a1, unsigned (*idx)(unsigned)) {
    uint64_t bits = 0;
    for (unsigned i = 0; i < 16; i++) bits |= uint64_t(idx(i) & 7) << (3 * i);
    bytes b = {a0, a1};
    for (int i = 0; i < 6; i++) b.push_back(uint8_t(bits >> (8 * i)));
    return b;
}

// A colour block of blue (c0 = 0x001F) and red (c1 = 0xF800), every row
// taking entries 0, 1, 2, 3 from the left.
bytes colour_block() { return {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4}; }

bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Pixel i of a 4x4 level read from file.
bytes pixel(const bytes& file, unsigned i, size_t level = 0) {
    dds_image img;
    std::string why;
    EXPECT_EQ(read_dds(file.data(), file.size(), &img, &why), 0) << why;
    if (img.levels.size() <= level || img.levels[level].size() < 4 * (i + 1)) return {};
    return bytes(&img.levels[level][4 * i], &img.levels[level][4 * i] + 4);
}

}  // namespace

// Compressed blocks decoded to the pixels worked out by hand.
TEST(TiDds, BlocksDecodeAsWorkedOut) {
    // BC2 and BC3 blocks always have four colours, whatever the order of the
    // ends: blue, red, and thirds between them (2a + b) / 3, (a + 2b) / 3.
    const uint8_t colours[4][3] = {{0, 0, 255}, {255, 0, 0}, {85, 0, 170}, {170, 0, 85}};
    bytes dxt3_alpha;
    for (unsigned i = 0; i < 16; i += 2) dxt3_alpha.push_back(uint8_t(i | (i + 1) << 4));
    const bytes dxt3 = make_dds(dds_fourcc("DXT3"), 4, 4, 0, cat({dxt3_alpha, colour_block()}));
    // a0 > a1: the ends and six sevenths between, rounded down.
    const unsigned seventh[8] = {200, 100, 185, 171, 157, 142, 128, 114};
    // a0 <= a1: the ends, four fifths between, 0 and 255.
    const unsigned fifth[8] = {50, 150, 70, 90, 110, 130, 0, 255};
    auto by_8 = [](unsigned i) { return i % 8; };
    const bytes dxt5 = make_dds(dds_fourcc("DXT5"), 4, 4, 0,
                                cat({alpha_block(200, 100, by_8), colour_block()}));
    const bytes dxt5b = make_dds_dx10(77, 4, 4, 0, cat({alpha_block(50, 150, by_8), colour_block()}));
    for (unsigned i = 0; i < 16; i++) {
        SCOPED_TRACE("pixel " + std::to_string(i));
        const uint8_t* c = colours[i % 4];
        EXPECT_EQ(pixel(dxt3, i), (bytes{c[0], c[1], c[2], uint8_t(i * 17)})) << "DXT3";
        EXPECT_EQ(pixel(dxt5, i), (bytes{c[0], c[1], c[2], uint8_t(seventh[i % 8])})) << "DXT5";
        EXPECT_EQ(pixel(dxt5b, i), (bytes{c[0], c[1], c[2], uint8_t(fifth[i % 8])})) << "BC3";
    }
    // BC4: the alpha block as grey; BC5: two of them, red and green.
    const bytes bc4 = make_dds(dds_fourcc("ATI1"), 4, 4, 0, alpha_block(200, 100, by_8));
    const bytes bc5 = make_dds_dx10(83, 4, 4, 0,
                                    cat({alpha_block(200, 100, by_8), alpha_block(50, 150, by_8)}));
    for (unsigned i = 0; i < 16; i++) {
        const uint8_t a = uint8_t(seventh[i % 8]), b = uint8_t(fifth[i % 8]);
        EXPECT_EQ(pixel(bc4, i), (bytes{a, a, a, 255})) << "BC4 pixel " << i;
        EXPECT_EQ(pixel(bc5, i), (bytes{a, b, 0, 255})) << "BC5 pixel " << i;
    }
    // DXT2: DXT3 with colour premultiplied by alpha. Grey 0x8410 widens to
    // (132, 130, 132); at alpha 8 * 17 = 136 that is 132 * 255 / 136 = 247.5
    // and 130 * 255 / 136 = 243.8; at 255 it stays; at 0 it is black.
    const bytes dxt2 = make_dds(dds_fourcc("DXT2"), 4, 4, 0,
                                cat({{0x00, 0, 0, 0, 0x08, 0, 0, 0xF0}, {0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0}}));
    EXPECT_EQ(pixel(dxt2, 0), (bytes{0, 0, 0, 0}));
    EXPECT_EQ(pixel(dxt2, 8), (bytes{248, 244, 248, 136}));
    EXPECT_EQ(pixel(dxt2, 15), (bytes{132, 130, 132, 255}));
    // RXGB: DXT5 whose alpha holds red; the picture is opaque.
    const bytes rxgb = make_dds(dds_fourcc("RXGB"), 4, 4, 0,
                                cat({alpha_block(200, 100, by_8), colour_block()}));
    EXPECT_EQ(pixel(rxgb, 1), (bytes{100, 0, 0, 255}));

    // BC7 mode 6: one subset, RGBA ends of 7 bits and a p-bit each, 4-bit
    // indices (pixel 0's without its top bit). Ends (100, 0, 64, 127) with
    // p-bit 1 and (20, 127, 64, 0) with 0 are (201, 1, 129, 255) and
    // (40, 254, 128, 0); pixel i takes index i. Weight 34 of 64 (index 8):
    // (30 * 201 + 34 * 40 + 32) >> 6 = 115, then 135, 128 and 120.
    bit_writer m6;
    m6.put(1u << 6, 7);
    for (unsigned v : {100u, 20u, 0u, 127u, 64u, 64u, 127u, 0u}) m6.put(v, 7);
    m6.put(1, 1);
    m6.put(0, 1);
    m6.put(0, 3);
    for (unsigned i = 1; i < 16; i++) m6.put(i, 4);
    ASSERT_EQ(m6.at, 128u);
    const bytes bc7 = make_dds_dx10(98, 4, 4, 0, m6.b);
    EXPECT_EQ(pixel(bc7, 0), (bytes{201, 1, 129, 255}));
    EXPECT_EQ(pixel(bc7, 8), (bytes{115, 135, 128, 120}));
    EXPECT_EQ(pixel(bc7, 15), (bytes{40, 254, 128, 0}));
    // A block without a mode bit in its first byte is transparent black.
    EXPECT_EQ(pixel(make_dds_dx10(98, 4, 4, 0, bytes(16, 0)), 5), bytes(4, 0));

    // A 4x4 level, then 2x2 and 1x1 levels, each a whole block of which
    // the top left pixels are used: of the 2x2 level, pixels 0, 1, 4 and 5.
    const bytes three = make_dds(dds_fourcc("DXT5"), 4, 4, 3,
                                 cat({alpha_block(200, 100, by_8), colour_block(),
                                      alpha_block(200, 100, by_8), colour_block(),
                                      alpha_block(50, 150, by_8), colour_block()}));
    dds_image img;
    std::string why;
    ASSERT_EQ(read_dds(three.data(), three.size(), &img, &why), 0) << why;
    ASSERT_EQ(img.levels.size(), 3u);
    EXPECT_EQ(img.levels[1], (bytes{0, 0, 255, 200, 255, 0, 0, 100, 0, 0, 255, 157, 255, 0, 0, 142}));
    EXPECT_EQ(img.levels[2], (bytes{0, 0, 255, 50}));

    // DXT1 through the decoder velmora_ti uses for pixels: a four-colour
    // block (c0 > c1) and a three-colour one with transparent black.
    uint8_t blocks[16];
    put_le16(blocks, 0xF800);      // red
    put_le16(blocks + 2, 0x001F);  // blue
    std::memset(blocks + 4, 0xE4, 4);  // indices 0, 1, 2, 3 across each row
    put_le16(blocks + 8, 0x001F);
    put_le16(blocks + 10, 0xF800);
    std::memset(blocks + 12, 0xE4, 4);
    uint8_t out[8 * 4 * 4];
    decode_dxt1(blocks, 8, 4, out);
    const uint8_t want_row[8][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255},
                                    {85, 0, 170, 255}, {0, 0, 255, 255}, {255, 0, 0, 255},
                                    {127, 0, 127, 255}, {0, 0, 0, 0}};
    for (int x = 0; x < 8; x++)
        EXPECT_EQ(bytes(out + 4 * x, out + 4 * x + 4), bytes(want_row[x], want_row[x] + 4)) << x;
}

// What the reader refuses, each with the message that names the layout it
// saw and, where it helps, what to save instead.
TEST(TiDds, Refusals) {
    const bytes good = make_dds(dds_a8r8g8b8, 8, 8, 0, bytes(256, 1));
    auto with = [](bytes f, size_t at, uint32_t v) {
        put_le32(&f[at], v);
        return f;
    };
    const std::string instead = "; save as 8-bit RGBA (A8R8G8B8), DXT1, DXT5 or BC7";
    const bytes bc3 = make_dds_dx10(77, 8, 8, 0, bytes(64, 0));
    const std::vector<std::pair<bytes, std::string>> cases = {
        {bytes{'P', 'N', 'G', 0}, "not a DDS file"},
        {bytes(good.begin(), good.begin() + 100), "truncated DDS header"},
        {with(good, 4, 100), "not a DDS file (header sizes)"},
        {bytes(good.begin(), good.end() - 1),
         "truncated DDS: fewer bytes than its levels (A8R8G8B8 8x8, 1 level: 255 of 256 bytes)"},
        {make_dds(dds_a8r8g8b8, 8, 8, 2, bytes(256, 1)),
         "truncated DDS: fewer bytes than its levels (A8R8G8B8 8x8, 2 levels: 256 of 320 bytes)"},
        {bytes(bc3.begin(), bc3.begin() + 140), "truncated DDS header (DX10)"},
        {with(good, 112, 0xFE00), "a cube map (A8R8G8B8) cannot be used; save one face as a 2-D picture"},
        {make_dds_dx10(77, 8, 8, 0, bytes(384, 0), {.misc = 4}),
         "a cube map (DX10 BC3_UNORM) cannot be used; save one face as a 2-D picture"},
        {with(with(good, 8, 0x801007), 24, 4),
         "a volume texture (A8R8G8B8, depth 4) cannot be used; save one slice as a 2-D picture"},
        {make_dds_dx10(77, 8, 8, 0, bytes(64, 0), {.dimension = 4}),
         "a volume texture (DX10 BC3_UNORM, depth 1) cannot be used; save one slice as a 2-D picture"},
        {make_dds_dx10(98, 8, 8, 0, bytes(384, 0), {.array_size = 6}),
         "a texture array of 6 (DX10 BC7_UNORM) cannot be used; save one 2-D picture"},
        {make_dds_dx10(26, 8, 8, 0, bytes(256, 0)),
         "DX10 R11G11B10_FLOAT cannot be read: it holds packed floating-point values" + instead},
        {make_dds_dx10(95, 8, 8, 0, bytes(64, 0)),
         "DX10 BC6H_UF16 cannot be read: it holds HDR colour (BC6H blocks or shared exponents)" +
             instead},
        {with(with(with(make_dds(dds_fourcc("DXT5"), 8, 8, 0, bytes(64, 0)), 32, 0x504D4947), 36,
                   0x5344442D),
              44, 0x31474359),
         "DXT5 in GIMP's YCoCg coding cannot be read; save it as plain BC3 / DXT5, BC1 / DXT1 or "
         "without compression"},
        {make_dds_dx10(31, 8, 8, 0, bytes(256, 0)),
         "DX10 R8G8B8A8_SNORM cannot be read: it holds signed values" + instead},
        {make_dds_dx10(200, 8, 8, 0, bytes(256, 0)), "DX10 format 200 cannot be read" + instead},
        {make_dds(dds_fourcc(117), 8, 8, 0, bytes(128, 0)),
         "CxV8U8 cannot be read: it holds signed values" + instead},
        {make_dds(dds_fourcc("ETC1"), 8, 8, 0, bytes(32, 0)), "FourCC 'ETC1' cannot be read" + instead},
        {make_dds(dds_fourcc(3), 8, 8, 0, bytes(32, 0)), "FourCC 3 cannot be read" + instead},
        {make_dds({0x20, 0, 8, 0, 0, 0, 0}, 8, 8, 0, bytes(1024 + 63, 0)),
         "truncated DDS: fewer bytes than its levels (P8 8x8, 1 level: 1087 of 1088 bytes)"},
        {make_dds({0x200, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0}, 8, 8, 0, bytes(256, 0)),
         "YUV pixels cannot be read" + instead},
        {make_dds({0x80000, 0, 16, 0xFF, 0xFF00, 0, 0}, 8, 8, 0, bytes(128, 0)),
         "bump-map offsets (signed values) cannot be read" + instead},
        {with(good, 80, 0), "pixel format flags 0x0 name no layout that can be read" + instead},
        {with(good, 88, 12), "12-bit pixels cannot be read" + instead},
        {make_dds({0x40, 0, 32, 0xFF00FF, 0xFF00, 0xFF000000u, 0}, 8, 8, 0, bytes(256, 0)),
         "32-bit pixels with channel masks 00FF00FF 0000FF00 FF000000 00000000 cannot be read" +
             instead},
        {make_dds({0x40, 0, 16, 0xF8000, 0x7E0, 0x1F, 0}, 8, 8, 0, bytes(128, 0)),
         "16-bit pixels with channel masks 000F8000 000007E0 0000001F 00000000 cannot be read" +
             instead},
        {make_dds({0x40, 0, 32, 0, 0, 0, 0}, 8, 8, 0, bytes(256, 0)),
         "32-bit RGB without channel masks cannot be read"},
        {with(good, 16, 0), "DDS size out of range (A8R8G8B8, 0x8)"},
        {with(good, 28, 18), "DDS level count out of range (A8R8G8B8, 18 levels)"},
    };
    for (const auto& [file, want] : cases) {
        dds_image img;
        std::string why;
        EXPECT_EQ(read_dds(file.data(), file.size(), &img, &why), -1) << want;
        EXPECT_EQ(why, want);
    }
}

namespace {

// Root mean square error over the colour channels (and alpha when with_alpha).
double rmse(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, bool with_alpha) {
    double s = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i++) {
        if (i % 4 == 3 && !with_alpha) continue;
        const double d = double(a[i]) - double(b[i]);
        s += d * d;
        n++;
    }
    return std::sqrt(s / double(n));
}

// A 64x64 picture: smooth gradients, a hard edge and a little noise.
std::vector<uint8_t> picture(uint32_t seed, bool alpha) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> px(64 * 64 * 4);
    for (uint32_t y = 0; y < 64; y++)
        for (uint32_t x = 0; x < 64; x++) {
            uint8_t* p = &px[4 * (y * 64 + x)];
            const int n = int(rng() % 7) - 3;
            p[0] = uint8_t(std::clamp(int(x * 4) + n, 0, 255));
            p[1] = uint8_t(std::clamp(int(y * 3 + (x > 40 ? 60 : 0)) + n, 0, 255));
            p[2] = uint8_t(std::clamp(int(200 - x - y) + n, 0, 255));
            p[3] = alpha ? uint8_t(x < 8 ? 0 : 255) : 255;
        }
    return px;
}

}  // namespace

namespace {

mip_mean mean_of(level_filter f) {
    return f == level_filter::stored   ? mip_mean::stored
           : f == level_filter::colour ? mip_mean::colour
                                       : mip_mean::colour_alpha;
}

}  // namespace

// Every level make_levels gives is within one 8-bit step of the
// reference rounded, for each filter and picture.
TEST(TiLevels, WithinOneStepOfTheReference) {
    for (level_filter f : {level_filter::stored, level_filter::colour, level_filter::colour_alpha})
        for (int which = 0; which < 3; which++) {
            SCOPED_TRACE("filter " + std::to_string(int(f)) + ", picture " + std::to_string(which));
            const std::vector<uint8_t> px = mip_picture(which);
            const auto levels = make_levels(px.data(), 32, 32, 6, f);
            ASSERT_EQ(levels.size(), 5u);
            for (unsigned l = 1; l <= 5; l++) {
                const std::vector<double> ref = reference_level(px, 32, 32, l, mean_of(f));
                const std::vector<uint8_t>& got = levels[l - 1];
                ASSERT_EQ(got.size(), ref.size());
                unsigned bad = 0;
                for (size_t i = 0; i < ref.size(); i++) {
                    if (ref[i] < 0) continue;  // the colour of a wholly transparent square
                    if (std::fabs(got[i] - std::round(ref[i])) > 1 && ++bad <= 3)
                        ADD_FAILURE() << "level " << l << ", pixel " << i / 4 << ", channel " << i % 4
                                      << ": " << int(got[i]) << ", reference " << ref[i];
                }
                EXPECT_EQ(bad, 0u) << "level " << l;
            }
        }
}

// The faults of averaging stored values: a black and white checkerboard
// darkens to 128 (its light is half of white's, which is 188 in sRGB), and
// transparent red beside opaque green draws a brown fringe. Masks (I4, I8)
// are averaged as stored: 128.
TEST(TiLevels, LinearLightAndNoFringe) {
    const std::vector<uint8_t> checker = mip_picture(0), cut = mip_picture(1);
    const auto lin = make_levels(checker.data(), 32, 32, 2, level_filter::colour);
    const auto stored = make_levels(checker.data(), 32, 32, 2, level_filter::stored);
    EXPECT_EQ(bytes(lin[0].begin(), lin[0].begin() + 4), (bytes{188, 188, 188, 255}));
    EXPECT_EQ(bytes(stored[0].begin(), stored[0].begin() + 4), (bytes{128, 128, 128, 255}));
    const auto clean = make_levels(cut.data(), 32, 32, 2, level_filter::colour_alpha);
    EXPECT_EQ(bytes(clean[0].begin(), clean[0].begin() + 4), (bytes{0, 255, 0, 128}));
    // Where every source pixel is transparent, the plain mean of their colours.
    const std::vector<uint8_t> clear = {255, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 0, 0, 255, 0};
    EXPECT_EQ(make_levels(clear.data(), 2, 2, 2, level_filter::colour_alpha)[0],
              (bytes{188, 0, 188, 0}));
}

// Odd sides: each level covers the whole picture with every pixel of level 0
// weighing the same, so the last 1x1 level is the mean of them all; and a
// plain picture stays plain.
TEST(TiLevels, OddSides) {
    for (const auto& [w, h] : std::vector<std::pair<uint32_t, uint32_t>>{{5, 3}, {7, 7}, {9, 2}, {1, 6}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::mt19937 rng(w * 16 + h);
        std::vector<uint8_t> px(size_t(w) * h * 4);
        for (uint8_t& v : px) v = uint8_t(rng());
        uint32_t count = 1;
        for (uint32_t s = std::max(w, h); s > 1; s /= 2) count++;
        const auto levels = make_levels(px.data(), w, h, count, level_filter::stored);
        ASSERT_EQ(levels.size(), count - 1);
        uint32_t lw = w, lh = h;
        for (const auto& l : levels) {
            lw = std::max(lw / 2, 1u);
            lh = std::max(lh / 2, 1u);
            EXPECT_EQ(l.size(), size_t(lw) * lh * 4);
        }
        ASSERT_EQ(levels.back().size(), 4u);
        for (size_t c = 0; c < 4; c++) {
            double sum = 0;
            for (size_t i = 0; i < size_t(w) * h; i++) sum += px[4 * i + c];
            EXPECT_NEAR(levels.back()[c], sum / (double(w) * h), 0.5 + 1e-4) << "channel " << c;
        }
        const std::vector<uint8_t> plain(size_t(w) * h * 4, 77);
        for (const auto& l : make_levels(plain.data(), w, h, count, level_filter::colour_alpha))
            EXPECT_EQ(l, std::vector<uint8_t>(l.size(), 77));
    }
}

TEST(TiDxt1, BlocksCloseToThePixels) {
    const std::vector<uint8_t> px = picture(1, false);
    std::vector<uint8_t> blocks(64 * 64 / 2), back(px.size());
    encode_dxt1(px.data(), 64, 64, blocks.data());
    decode_dxt1(blocks.data(), 64, 64, back.data());
    // A gradient with noise of +-3: the four colours of a block hold it closely.
    EXPECT_LT(rmse(px, back, false), 4.0);
    // Opaque pixels never take the transparent entry of a three-colour block.
    for (size_t i = 3; i < back.size(); i += 4) ASSERT_EQ(back[i], 255) << "pixel " << i / 4;

    // One colour RGB565 holds: exact.
    std::vector<uint8_t> solid(64 * 4);
    for (size_t i = 0; i < 64; i++) {
        solid[4 * i] = 0x84;
        solid[4 * i + 1] = 0x41;
        solid[4 * i + 2] = 0xC6;
        solid[4 * i + 3] = 255;
    }
    std::vector<uint8_t> sb(32), sback(solid.size());
    encode_dxt1(solid.data(), 8, 8, sb.data());
    decode_dxt1(sb.data(), 8, 8, sback.data());
    EXPECT_EQ(sback, solid);
}

TEST(TiDxt1, TransparentPixelsUseIndex3) {
    const std::vector<uint8_t> px = picture(2, true);
    std::vector<uint8_t> blocks(64 * 64 / 2), back(px.size());
    encode_dxt1(px.data(), 64, 64, blocks.data());
    decode_dxt1(blocks.data(), 64, 64, back.data());
    for (uint32_t y = 0; y < 64; y++)
        for (uint32_t x = 0; x < 64; x++) {
            const uint8_t a = back[4 * (y * 64 + x) + 3];
            ASSERT_EQ(a, x < 8 ? 0 : 255) << "alpha at " << x << "," << y;
        }
    EXPECT_LT(rmse(px, back, false) , 60.0);  // the transparent pixels read black
}

TEST(TiQuantize, FewColoursExactManyClose) {
    // Twelve colours that RGB5A3 holds: the palette holds them all.
    std::vector<uint8_t> px;
    for (int i = 0; i < 256; i++) {
        uint8_t p[4];
        rgb5a3_to_rgba(uint16_t(i % 12 < 6 ? 0x8000 | (i % 12) * 0x0C63 : ((i % 12) << 12) | 0x0ABC), p);
        px.insert(px.end(), p, p + 4);
    }
    std::vector<uint16_t> pal;
    std::vector<std::vector<uint8_t>> idx;
    quantize({px}, 16, 2, &pal, &idx);
    ASSERT_EQ(pal.size(), 16u);
    for (size_t i = 0; i < 256; i++) {
        uint8_t p[4];
        rgb5a3_to_rgba(pal[idx[0][i]], p);
        ASSERT_EQ(bytes(p, p + 4), bytes(&px[4 * i], &px[4 * i] + 4)) << "pixel " << i;
    }
    // A picture of thousands of colours into 256 RGB565 entries.
    const std::vector<uint8_t> pic = picture(3, false);
    quantize({pic}, 256, 1, &pal, &idx);
    std::vector<uint8_t> back(pic.size());
    for (size_t i = 0; i < pic.size() / 4; i++) rgb565_to_rgba(pal[idx[0][i]], &back[4 * i]);
    EXPECT_LT(rmse(pic, back, false), 5.0);
}
