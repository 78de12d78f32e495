// PNG files in and out: what the editors save comes back as its pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ti/png.h"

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
}

}  // namespace
