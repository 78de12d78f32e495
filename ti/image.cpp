// The DXT1 decoder and the 2x2 box filter.
#include <cstring>

#include "base/byteorder.h"
#include "pixel/widen.h"
#include "ti/image.h"

// The four colours of a DXT1 block: two stored RGB565 words and two made
// from them (thirds when the first is greater, else the mean and transparent black).
void decode_dxt1(const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* rgba) {
    for (uint32_t by = 0; by < h / 4; by++) {
        for (uint32_t bx = 0; bx < w / 4; bx++, blocks += 8) {
            const uint16_t c0 = le16(blocks), c1 = le16(blocks + 2);
            uint8_t pal[4][4];
            rgb565_to_rgba(c0, pal[0]);
            rgb565_to_rgba(c1, pal[1]);
            for (int ch = 0; ch < 3; ch++) {
                const unsigned a = pal[0][ch], b = pal[1][ch];
                if (c0 > c1) {
                    pal[2][ch] = uint8_t((2 * a + b) / 3);
                    pal[3][ch] = uint8_t((a + 2 * b) / 3);
                } else {
                    pal[2][ch] = uint8_t((a + b) / 2);
                    pal[3][ch] = 0;
                }
            }
            pal[2][3] = 255;
            pal[3][3] = c0 > c1 ? 255 : 0;
            for (uint32_t y = 0; y < 4; y++) {
                const uint8_t row = blocks[4 + y];
                for (uint32_t x = 0; x < 4; x++) {
                    const unsigned idx = (row >> (2 * x)) & 3;
                    std::memcpy(rgba + 4 * ((size_t(by) * 4 + y) * w + bx * 4 + x), pal[idx], 4);
                }
            }
        }
    }
}

std::vector<uint8_t> box_half(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    const uint32_t hw = w / 2, hh = h / 2;
    std::vector<uint8_t> out(size_t(hw) * hh * 4);
    for (uint32_t y = 0; y < hh; y++)
        for (uint32_t x = 0; x < hw; x++)
            for (uint32_t c = 0; c < 4; c++) {
                const size_t a = (size_t(2 * y) * w + 2 * x) * 4 + c, b = a + size_t(w) * 4;
                out[(size_t(y) * hw + x) * 4 + c] =
                    uint8_t((rgba[a] + rgba[a + 4] + rgba[b] + rgba[b + 4] + 2) / 4);
            }
    return out;
}
