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

TEST(TiDds, LayoutsRead) {
    // One 8x8 level; pixel 0 is R=0x10 G=0x20 B=0x30 A=0x40 where the layout has them.
    struct tcase {
        const char* what;
        bytes file;
        uint8_t want[4];
    };
    auto fill = [](size_t n, std::initializer_list<uint8_t> px) {
        bytes b;
        for (size_t i = 0; i < n; i++) b.insert(b.end(), px);
        return b;
    };
    const std::vector<tcase> cases = {
        {"A8R8G8B8", make_dds(dds_a8r8g8b8, 8, 8, 0, fill(64, {0x30, 0x20, 0x10, 0x40})),
         {0x10, 0x20, 0x30, 0x40}},
        {"X8R8G8B8", make_dds(dds_x8r8g8b8, 8, 8, 1, fill(64, {0x30, 0x20, 0x10, 0x40})),
         {0x10, 0x20, 0x30, 0xFF}},
        {"A8B8G8R8", make_dds(dds_a8b8g8r8, 8, 8, 0, fill(64, {0x10, 0x20, 0x30, 0x40})),
         {0x10, 0x20, 0x30, 0x40}},
        {"R8G8B8", make_dds(dds_r8g8b8, 8, 8, 0, fill(64, {0x30, 0x20, 0x10})),
         {0x10, 0x20, 0x30, 0xFF}},
        // R=2, G=4, B=6 widened by repeating the top bits.
        {"R5G6B5", make_dds(dds_r5g6b5, 8, 8, 0, fill(64, {0x86, 0x10})), {0x10, 0x10, 0x31, 0xFF}},
        {"A1R5G5B5", make_dds(dds_a1r5g5b5, 8, 8, 0, fill(64, {0x86, 0x08})),
         {0x10, 0x21, 0x31, 0x00}},
        {"L8", make_dds(dds_l8, 8, 8, 0, fill(64, {0x55})), {0x55, 0x55, 0x55, 0xFF}},
        {"DX10 R8G8B8A8", make_dds_dx10(28, 8, 8, 1, fill(64, {0x10, 0x20, 0x30, 0x40})),
         {0x10, 0x20, 0x30, 0x40}},
        {"DX10 B8G8R8X8", make_dds_dx10(88, 8, 8, 1, fill(64, {0x30, 0x20, 0x10, 0x00})),
         {0x10, 0x20, 0x30, 0xFF}},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        dds_image img;
        std::string why;
        ASSERT_EQ(read_dds(c.file.data(), c.file.size(), &img, &why), 0) << why;
        EXPECT_EQ(img.width, 8u);
        EXPECT_EQ(img.levels.size(), 1u);
        ASSERT_EQ(img.levels[0].size(), 256u);
        EXPECT_EQ(bytes(img.levels[0].begin(), img.levels[0].begin() + 4),
                  bytes(c.want, c.want + 4));
        EXPECT_FALSE(img.dxt1);
    }
    // DXT1, as the file and the DX10 form hold it: the blocks as they are.
    for (const bytes& f : {make_dds(dds_dxt1, 8, 8, 2, bytes(40, 0x5A)),
                           make_dds_dx10(71, 8, 8, 2, bytes(40, 0x5A))}) {
        dds_image img;
        std::string why;
        ASSERT_EQ(read_dds(f.data(), f.size(), &img, &why), 0) << why;
        EXPECT_TRUE(img.dxt1);
        ASSERT_EQ(img.levels.size(), 2u);
        EXPECT_EQ(img.levels[0], bytes(32, 0x5A));
        EXPECT_EQ(img.levels[1], bytes(8, 0x5A));
    }
}

TEST(TiDds, Refusals) {
    const bytes good = make_dds(dds_a8r8g8b8, 8, 8, 0, bytes(256, 1));
    bytes header_size = good;
    header_size[4] = 100;
    bytes bc3 = make_dds(dds_dxt1, 8, 8, 0, bytes(64, 0));
    bc3[87] = '5';
    bytes bits12 = good;
    bits12[88] = 12;
    bytes zero_w = good;
    put_le32(&zero_w[16], 0);
    const std::vector<std::pair<bytes, std::string>> cases = {
        {bytes{'P', 'N', 'G', 0}, "not a DDS file"},
        {bytes(good.begin(), good.begin() + 100), "truncated DDS header"},
        {bytes(good.begin(), good.end() - 1), "truncated DDS: fewer bytes than its levels"},
        {make_dds(dds_a8r8g8b8, 8, 8, 2, bytes(256, 1)), "truncated DDS: fewer bytes than its levels"},
        {header_size, "not a DDS file (header sizes)"},
        {bc3, "compressed pixel format other than DXT1 cannot be read"},
        {bits12, "pixel size cannot be read"},
        {zero_w, "DDS size out of range"},
    };
    for (const auto& [file, want] : cases) {
        dds_image img;
        std::string why;
        EXPECT_EQ(read_dds(file.data(), file.size(), &img, &why), -1) << want;
        EXPECT_EQ(why, want);
    }
}

TEST(TiDds, BoxFilterAndDxt1Decoder) {
    // 4x2 -> 2x1: each the rounded mean of its square.
    const std::vector<uint8_t> px = {0,  0, 0, 0, 2, 2, 2, 2, 10, 20, 30, 255, 10, 20, 30, 255,
                                     1,  1, 1, 1, 3, 3, 3, 3, 10, 20, 31, 255, 11, 21, 31, 255};
    EXPECT_EQ(box_half(px, 4, 2), (std::vector<uint8_t>{2, 2, 2, 2, 10, 20, 31, 255}));
    // A four-colour block (c0 > c1) and a three-colour block with transparency.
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
