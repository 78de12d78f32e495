// PNG files in and out: what the editors save comes back as its pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "support/dds_build.h"
#include "support/png_build.h"
#include "ti/png.h"
#include "ti/put_back.h"

namespace {

std::vector<uint8_t> gradient(uint32_t w, uint32_t h) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; i++) {
        px[i * 4 + 0] = uint8_t(i * 7);
        px[i * 4 + 1] = uint8_t(i * 13 + 5);
        px[i * 4 + 2] = uint8_t(255 - i);
        px[i * 4 + 3] = uint8_t(i * 29 + 1);
    }
    return px;
}

// Every channel count written comes back with the pixels it can hold.
TEST(Png, WrittenFilesReadBack) {
    const uint32_t w = 13, h = 5;
    const std::vector<uint8_t> px = gradient(w, h);
    for (unsigned channels = 1; channels <= 4; channels++) {
        SCOPED_TRACE(channels);
        std::vector<uint8_t> file;
        ASSERT_TRUE(write_png(px.data(), w, h, channels, &file));
        ASSERT_TRUE(is_png(file.data(), file.size()));
        dds_image img;
        std::string why;
        ASSERT_EQ(read_png(file.data(), file.size(), &img, &why), 0) << why;
        EXPECT_EQ(img.width, w);
        EXPECT_EQ(img.height, h);
        EXPECT_EQ(img.grey, channels <= 2);
        ASSERT_EQ(img.levels.size(), 1u);
        for (size_t i = 0; i < size_t(w) * h; i++) {
            const uint8_t* p = px.data() + i * 4;
            const uint8_t* q = img.levels[0].data() + i * 4;
            const uint8_t want[4] = {p[0], channels <= 2 ? p[0] : p[1], channels <= 2 ? p[0] : p[2],
                                     channels % 2 == 0 ? p[3] : uint8_t(255)};
            ASSERT_EQ(std::vector<uint8_t>(q, q + 4), std::vector<uint8_t>(want, want + 4)) << i;
        }
    }
}

// An 8-bit sample from one of depth bits: the sample's share of its
// largest value, rounded to the nearest.
uint8_t eight_bits(uint16_t v, unsigned depth) {
    return uint8_t(std::lround(v * 255.0 / double((1u << depth) - 1)));
}

// Every colour type at every bit depth it allows, with a tRNS chunk where
// the colour type takes one, plain and interlaced, at sizes where Adam7
// passes are full, partial and empty: each file reads as the R, G, B, A
// pixels its samples stand for.
TEST(Png, EveryColourTypeAndDepthReadsToItsPixels) {
    struct tcase {
        uint8_t colour, depth;
        bool trns;  // grey and RGB: a colour key; palette: alpha for the first entries
    };
    const tcase cases[] = {
        {0, 1, false}, {0, 2, false}, {0, 4, false}, {0, 8, false}, {0, 16, false},
        {0, 2, true},  {0, 8, true},  {0, 16, true},
        {2, 8, false}, {2, 16, false}, {2, 8, true}, {2, 16, true},
        {3, 1, false}, {3, 2, false}, {3, 4, false}, {3, 8, false}, {3, 2, true}, {3, 8, true},
        {4, 8, false}, {4, 16, false},
        {6, 8, false}, {6, 16, false},
    };
    const uint32_t sizes[][2] = {{13, 11}, {3, 2}, {1, 1}, {17, 9}};
    for (const tcase& c : cases)
        for (const auto& size : sizes)
            for (const bool interlaced : {false, true}) {
                const uint32_t w = size[0], h = size[1];
                SCOPED_TRACE(testing::Message() << "colour type " << int(c.colour) << ", depth "
                                                << int(c.depth) << (c.trns ? ", tRNS" : "") << ", "
                                                << w << "x" << h << (interlaced ? ", Adam7" : ""));
                const unsigned spp = png_samples(c.colour);
                const unsigned limit = c.colour == 3 ? std::min(1u << c.depth, 200u) : 1u << c.depth;
                // Samples of every value spread over the picture; a third of
                // the pixels take the colour key.
                std::vector<uint16_t> samples;
                uint32_t seed = 7u + c.colour * 31u + c.depth;
                for (size_t i = 0; i < size_t(w) * h * spp; i++) {
                    seed = seed * 1103515245u + 12345u;
                    samples.push_back(uint16_t((seed >> 8) % limit));
                }
                std::vector<uint16_t> key(samples.begin(), samples.begin() + spp);
                bytes plte, trns;
                if (c.colour == 3) {
                    for (unsigned e = 0; e < limit; e++)
                        plte.insert(plte.end(), {uint8_t(e * 37), uint8_t(255 - e * 11), uint8_t(e * 5 + 3)});
                    if (c.trns)
                        for (unsigned e = 0; e < limit / 2 + 1; e++) trns.push_back(uint8_t(e * 70 + 9));
                } else if (c.trns) {
                    for (size_t i = 0; i < size_t(w) * h; i++)
                        if (i % 3 == 0) std::copy(key.begin(), key.end(), samples.begin() + long(i * spp));
                    for (uint16_t k : key) trns.insert(trns.end(), {uint8_t(k >> 8), uint8_t(k)});
                }
                const bytes file = make_png({c.colour, c.depth, interlaced}, w, h, samples, plte, trns);

                dds_image img;
                std::string why;
                ASSERT_EQ(read_png(file.data(), file.size(), &img, &why), 0) << why;
                ASSERT_EQ(img.width, w);
                ASSERT_EQ(img.height, h);
                EXPECT_EQ(img.grey, c.colour == 0 || c.colour == 4);
                ASSERT_EQ(img.levels.size(), 1u);
                ASSERT_EQ(img.levels[0].size(), size_t(w) * h * 4);
                for (size_t i = 0; i < size_t(w) * h; i++) {
                    const uint16_t* v = &samples[i * spp];
                    uint8_t want[4];
                    const bool keyed = c.trns && std::equal(key.begin(), key.end(), v);
                    switch (c.colour) {
                    case 0:
                    case 4:
                        want[0] = want[1] = want[2] = eight_bits(v[0], c.depth);
                        want[3] = c.colour == 4 ? eight_bits(v[1], c.depth) : keyed ? 0 : 255;
                        break;
                    case 2:
                    case 6:
                        for (int k = 0; k < 3; k++) want[k] = eight_bits(v[k], c.depth);
                        want[3] = c.colour == 6 ? eight_bits(v[3], c.depth) : keyed ? 0 : 255;
                        break;
                    default:
                        for (int k = 0; k < 3; k++) want[k] = plte[3 * v[0] + size_t(k)];
                        want[3] = v[0] < trns.size() ? trns[v[0]] : 255;
                    }
                    const uint8_t* got = &img.levels[0][4 * i];
                    ASSERT_EQ(bytes(got, got + 4), bytes(want, want + 4))
                        << "pixel (" << i % w << ", " << i / w << ")";
                }
            }
}

// 16-bit samples are rounded to the nearest 8-bit value, not cut: v / 257
// rounded, around each half step.
TEST(Png, SixteenBitSamplesRoundToNearest) {
    const std::vector<uint16_t> v = {0, 128, 129, 385, 386, 32767, 32768, 65406, 65407, 65535};
    const uint8_t want[] = {0, 0, 1, 1, 2, 127, 128, 254, 255, 255};
    const bytes file = make_png({0, 16, false}, uint32_t(v.size()), 1, v);
    dds_image img;
    std::string why;
    ASSERT_EQ(read_png(file.data(), file.size(), &img, &why), 0) << why;
    for (size_t i = 0; i < v.size(); i++) EXPECT_EQ(img.levels[0][4 * i], want[i]) << v[i];
}

// IDAT chunks of no bytes, before the first data and between, are no part
// of the picture (the library would pass a null pointer to memcpy for the
// first: the sanitizers' builds stop on it).
TEST(Png, EmptyDataChunksAreSkipped) {
    std::vector<uint16_t> v;
    for (unsigned i = 0; i < 5 * 3 * 3; i++) v.push_back(uint16_t(i * 5));
    const bytes plain = make_png({2, 8, false}, 5, 3, v);
    const size_t ihdr_end = 8 + 12 + 13;
    bytes empty = plain;
    const bytes chunk = png_chunk("IDAT", {});
    empty.insert(empty.begin() + long(ihdr_end), chunk.begin(), chunk.end());
    const size_t iend = empty.size() - 12;
    empty.insert(empty.begin() + long(iend), chunk.begin(), chunk.end());
    dds_image a, b;
    std::string why;
    ASSERT_EQ(read_png(plain.data(), plain.size(), &a, &why), 0) << why;
    ASSERT_EQ(read_png(empty.data(), empty.size(), &b, &why), 0) << why;
    EXPECT_EQ(a.levels, b.levels);
    // A file of empty IDAT chunks only has no image data.
    bytes none(plain.begin(), plain.begin() + long(ihdr_end));
    none.insert(none.end(), chunk.begin(), chunk.end());
    const bytes end = png_chunk("IEND", {});
    none.insert(none.end(), end.begin(), end.end());
    EXPECT_EQ(read_png(none.data(), none.size(), &b, &why), -1);
    EXPECT_NE(why.find("PNG file cannot be read"), std::string::npos) << why;
}

// The header's size, read without decoding; and the channels that hold a
// picture exactly.
TEST(Png, SizeAndChannels) {
    const bytes file = make_png({2, 8, true}, 300, 2, std::vector<uint16_t>(300 * 2 * 3, 9));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(png_size(file.data(), file.size(), &w, &h));
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 2u);
    EXPECT_FALSE(png_size(file.data(), 23, &w, &h)) << "IHDR cut";
    bytes no_ihdr = file;
    no_ihdr[12] = 'X';
    EXPECT_FALSE(png_size(no_ihdr.data(), no_ihdr.size(), &w, &h));

    struct tcase {
        std::vector<uint8_t> px;  // R, G, B, A
        bool grey;
        unsigned want;
    };
    const tcase cases[] = {
        {{5, 5, 5, 255, 9, 9, 9, 255}, true, 1},
        {{5, 5, 5, 255, 9, 9, 9, 254}, true, 2},
        {{5, 5, 5, 255, 9, 9, 8, 255}, true, 3},  // not grey after all
        {{5, 5, 5, 255, 9, 9, 9, 255}, false, 3},
        {{1, 2, 3, 0, 9, 9, 9, 255}, false, 4},
    };
    for (const tcase& c : cases) EXPECT_EQ(png_channels(c.px.data(), 2, 1, c.grey), c.want);
}

// extract --png's file for a texture: level 0 of its DDS file, whatever the
// levels below; a DDS file the reader gives no pixels for is no PNG file.
TEST(Png, OfDdsFile) {
    bytes l8(8 * 4 + 4 * 2 + 2);  // three levels
    for (size_t i = 0; i < l8.size(); i++) l8[i] = uint8_t(i * 9);
    std::vector<uint8_t> png;
    std::string why;
    ASSERT_TRUE(png_of_dds(make_dds(dds_l8, 8, 4, 3, l8), &png, &why)) << why;
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[25], 0) << "grey";
    dds_image img;
    ASSERT_EQ(read_png(png.data(), png.size(), &img, &why), 0) << why;
    ASSERT_EQ(img.width * img.height, 32u);
    for (size_t i = 0; i < 32; i++)
        EXPECT_EQ(bytes(&img.levels[0][4 * i], &img.levels[0][4 * i] + 4), (bytes{l8[i], l8[i], l8[i], 255}));

    // DXT1 of a side that is no multiple of 4: the blocks' covered part.
    ASSERT_TRUE(png_of_dds(make_dds(dds_dxt1, 6, 6, 0, bytes(32, 0)), &png, &why)) << why;
    ASSERT_EQ(read_png(png.data(), png.size(), &img, &why), 0) << why;
    EXPECT_EQ(img.width * 100 + img.height, 606u);
    EXPECT_FALSE(png_of_dds(make_dds(dds_l8, 8, 4, 0, bytes(31, 0)), &png, &why));
    EXPECT_EQ(why.rfind("the DDS reader cannot read it: truncated DDS", 0), 0u) << why;
}

TEST(Png, BrokenFilesAreRefused) {
    std::vector<uint8_t> file;
    const std::vector<uint8_t> px = gradient(8, 8);
    ASSERT_TRUE(write_png(px.data(), 8, 8, 4, &file));
    dds_image img;
    std::string why;
    const std::vector<uint8_t> cut(file.begin(), file.begin() + long(file.size() / 2));
    EXPECT_EQ(read_png(cut.data(), cut.size(), &img, &why), -1);
    EXPECT_NE(why.find("PNG file cannot be read"), std::string::npos) << why;
    const uint8_t dds[8] = {'D', 'D', 'S', ' ', 124, 0, 0, 0};
    EXPECT_EQ(read_png(dds, sizeof dds, &img, &why), -1);
    EXPECT_EQ(why, "not a PNG file");
    // A side above 16,384 is refused from the header, before any pixel.
    bytes wide = make_png({0, 8, false}, 16385, 1, std::vector<uint16_t>(16385, 0));
    EXPECT_EQ(read_png(wide.data(), wide.size(), &img, &why), -1);
    EXPECT_NE(why.find("PNG file cannot be read"), std::string::npos) << why;
    EXPECT_TRUE(img.levels.empty());
}

}  // namespace
