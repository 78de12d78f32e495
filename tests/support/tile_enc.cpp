// Row order -> tiled order, written pixel by pixel: every pixel of a tile is
// placed by its own (x, y), so the encoders share nothing with the untiler.
#include "support/tile_enc.h"

#include <stdexcept>
#include <string>

#include "pixel/formats.h"

namespace {

// The tiles as the console lays them out, written down here on their own
// rather than read from pixel/formats.h, so that a wrong row there shows up
// as a test failure instead of agreeing with itself.
struct gx_geom {
    uint8_t fmt;
    uint32_t tile_w, tile_h;  // pixels
    uint32_t bpp;             // stored bits per pixel
    uint32_t in_bytes;        // row-order bytes per pixel (CMPR: per 4x4 block)
};

const gx_geom k_geoms[] = {
    {GX_I4, 8, 8, 4, 1},     {GX_I8, 8, 4, 8, 1},  {GX_RGB565, 4, 4, 16, 2},
    {GX_RGB5A3, 4, 4, 16, 2}, {GX_RGBA8, 4, 4, 32, 4}, {GX_CI4, 8, 8, 4, 1},
    {GX_CI8, 8, 4, 8, 1},    {GX_CMPR, 8, 8, 4, 8},
};

const gx_geom& geom(uint8_t fmt) {
    for (const gx_geom& g : k_geoms)
        if (g.fmt == fmt) return g;
    throw std::invalid_argument("tile_enc: unknown format " + std::to_string(fmt));
}

void check_sides(const gx_geom& g, uint32_t w, uint32_t h) {
    if (w == 0 || h == 0 || w % g.tile_w || h % g.tile_h)
        throw std::invalid_argument("tile_enc: " + std::to_string(w) + "x" + std::to_string(h) +
                                    " is not whole tiles for format " + std::to_string(g.fmt));
}

// DXT1 index byte (leftmost pixel low) -> console order (leftmost pixel high).
uint8_t to_console_indices(uint8_t x) {
    uint8_t out = 0;
    for (int px = 0; px < 4; ++px) {
        const uint8_t field = (x >> (2 * px)) & 3;
        out = uint8_t(out | field << (6 - 2 * px));
    }
    return out;
}

}  // namespace

uint32_t gx_level_size(uint8_t fmt, uint32_t w, uint32_t h) {
    return uint32_t(uint64_t(w) * h * geom(fmt).bpp / 8);
}

uint32_t gx_rows_size(uint8_t fmt, uint32_t w, uint32_t h) {
    const gx_geom& g = geom(fmt);
    if (fmt == GX_CMPR) return (w / 4) * (h / 4) * 8;
    return w * h * g.in_bytes;
}

bytes tile_level(uint8_t fmt, const bytes& rows, uint32_t w, uint32_t h) {
    const gx_geom& g = geom(fmt);
    check_sides(g, w, h);
    if (rows.size() != gx_rows_size(fmt, w, h))
        throw std::invalid_argument("tile_enc: row data of " + std::to_string(rows.size()) +
                                    " bytes, expected " +
                                    std::to_string(gx_rows_size(fmt, w, h)));
    bytes out(gx_level_size(fmt, w, h), 0);
    const uint32_t tile_bytes = g.tile_w * g.tile_h * g.bpp / 8;
    const uint32_t across = w / g.tile_w, down = h / g.tile_h;

    for (uint32_t ty = 0; ty < down; ++ty) {
        for (uint32_t tx = 0; tx < across; ++tx) {
            const size_t base = size_t(ty * across + tx) * tile_bytes;
            if (fmt == GX_CMPR) {
                // Four blocks: top left, top right, bottom left, bottom right.
                for (uint32_t s = 0; s < 4; ++s) {
                    const uint32_t bx = tx * 2 + s % 2, by = ty * 2 + s / 2;
                    const uint8_t* in = &rows[(size_t(by) * (w / 4) + bx) * 8];
                    uint8_t* o = &out[base + 8 * s];
                    o[0] = in[1];  // colour 0, big-endian
                    o[1] = in[0];
                    o[2] = in[3];  // colour 1
                    o[3] = in[2];
                    for (int r = 0; r < 4; ++r) o[4 + r] = to_console_indices(in[4 + r]);
                }
                continue;
            }
            for (uint32_t py = 0; py < g.tile_h; ++py) {
                for (uint32_t px = 0; px < g.tile_w; ++px) {
                    const uint32_t x = tx * g.tile_w + px, y = ty * g.tile_h + py;
                    const size_t k = size_t(py) * g.tile_w + px;  // pixel within the tile
                    const uint8_t* in = &rows[(size_t(y) * w + x) * g.in_bytes];
                    switch (g.bpp) {
                    case 4:
                        out[base + k / 2] |= uint8_t((in[0] & 0x0F) << (k % 2 == 0 ? 4 : 0));
                        break;
                    case 8: out[base + k] = in[0]; break;
                    case 16:
                        out[base + 2 * k] = in[0];
                        out[base + 2 * k + 1] = in[1];
                        break;
                    case 32:  // alpha-red half, then green-blue half
                        out[base + 2 * k] = in[0];
                        out[base + 2 * k + 1] = in[1];
                        out[base + 32 + 2 * k] = in[2];
                        out[base + 32 + 2 * k + 1] = in[3];
                        break;
                    }
                }
            }
        }
    }
    return out;
}

bytes tile_mips(uint8_t fmt, const std::vector<bytes>& levels, uint32_t w, uint32_t h) {
    bytes out;
    for (const bytes& lv : levels) {
        const bytes t = tile_level(fmt, lv, w, h);
        out.insert(out.end(), t.begin(), t.end());
        w /= 2;
        h /= 2;
    }
    return out;
}
