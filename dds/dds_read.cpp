// The DDS reader: a DDS file into levels of pixels or DXT1 blocks.
#include <cstring>

#include "dds/dds_format.h"
#include "base/status.h"
#include "base/byteorder.h"
#include "dds/dds_read.h"

namespace {

// Levels of a 65535-pixel side cannot be more.
constexpr uint32_t max_levels = 17;

// One channel given by its bit mask: where it starts and how many bits it has.
struct channel {
    uint32_t mask = 0;
    unsigned shift = 0;
    unsigned bits = 0;
};

channel channel_of(uint32_t mask) {
    channel c;
    c.mask = mask;
    if (mask == 0) return c;
    while (((mask >> c.shift) & 1) == 0) c.shift++;
    while (c.shift + c.bits < 32 && ((mask >> (c.shift + c.bits)) & 1)) c.bits++;
    return c;
}

// The channel's value in v widened to 8 bits by repeating its top bits (the
// widening velmora_tc's output uses), or fill when the channel is absent.
uint8_t widen(const channel& c, uint32_t v, uint8_t fill) {
    if (c.bits == 0) return fill;
    const uint32_t x = (v & c.mask) >> c.shift;
    if (c.bits >= 8) return uint8_t(x >> (c.bits - 8));
    uint32_t out = 0;
    for (int have = 0; have < 8; have += int(c.bits)) out = out << c.bits | x;
    const unsigned total = ((8 + c.bits - 1) / c.bits) * c.bits;
    return uint8_t(out >> (total - 8));
}

// A pixel layout given by masks: bytes per pixel and the four channels.
struct mask_layout {
    uint32_t bytes = 0;
    channel r, g, b, a;
    bool grey = false;
};

int fail(std::string* why, const char* text) {
    *why = text;
    return ST_FAIL;
}

}  // namespace

uint64_t dxt1_level_bytes(uint32_t w, uint32_t h) {
    const uint64_t bw = w < 4 ? 1 : (uint64_t(w) + 3) / 4, bh = h < 4 ? 1 : (uint64_t(h) + 3) / 4;
    return bw * bh * 8;
}

int read_dds(const uint8_t* data, size_t size, dds_image* img, std::string* why) {
    using namespace dds;
    if (size < 4 || std::memcmp(data, "DDS ", 4) != 0) return fail(why, "not a DDS file");
    if (size < k_header_bytes) return fail(why, "truncated DDS header");
    if (le32(data + o_size) != k_header_size || le32(data + o_pf_size) != k_pixfmt_size)
        return fail(why, "not a DDS file (header sizes)");
    const uint32_t w = le32(data + o_width), h = le32(data + o_height);
    if (w == 0 || h == 0 || w > 65535 || h > 65535) return fail(why, "DDS size out of range");
    const uint32_t caps2 = le32(data + o_caps2);
    if ((caps2 & DDSCAPS2_CUBEMAP) != 0 || (le32(data + o_flags) & DDSD_DEPTH) != 0)
        return fail(why, "cube maps and volume textures cannot be used");
    uint32_t levels = le32(data + o_mipcount);
    if (levels == 0) levels = 1;
    if (levels > max_levels) return fail(why, "DDS level count out of range");

    const uint32_t pf = le32(data + o_pf_flags);
    size_t at = k_header_bytes;
    bool dxt1 = false;
    mask_layout lay;
    if (pf & DDPF_FOURCC) {
        const uint32_t cc = le32(data + o_pf_fourcc);
        if (cc == FOURCC_DXT1) {
            dxt1 = true;
        } else if (cc == FOURCC_DX10) {
            if (size < at + k_dx10_bytes) return fail(why, "truncated DDS header");
            const uint32_t fmt = le32(data + at + o_dx10_format);
            if (le32(data + at + o_dx10_dimension) != DIMENSION_TEXTURE2D ||
                (le32(data + at + o_dx10_misc) & MISC_TEXTURECUBE) != 0 ||
                le32(data + at + o_dx10_array_size) != 1)
                return fail(why, "only single 2D DX10 textures can be used");
            at += k_dx10_bytes;
            if (fmt == DXGI_BC1 || fmt == DXGI_BC1_SRGB) {
                dxt1 = true;
            } else if (fmt == DXGI_R8G8B8A8 || fmt == DXGI_R8G8B8A8_SRGB) {
                lay = {4, channel_of(0xFF), channel_of(0xFF00), channel_of(0xFF0000),
                       channel_of(0xFF000000u), false};
            } else if (fmt == DXGI_B8G8R8A8 || fmt == DXGI_B8G8R8A8_SRGB) {
                lay = {4, channel_of(0xFF0000), channel_of(0xFF00), channel_of(0xFF),
                       channel_of(0xFF000000u), false};
            } else if (fmt == DXGI_B8G8R8X8 || fmt == DXGI_B8G8R8X8_SRGB) {
                lay = {4, channel_of(0xFF0000), channel_of(0xFF00), channel_of(0xFF), {}, false};
            } else {
                return fail(why, "DX10 pixel format cannot be read");
            }
        } else {
            return fail(why, "compressed pixel format other than DXT1 cannot be read");
        }
    } else {
        const uint32_t bits = le32(data + o_pf_bitcount);
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
            return fail(why, "pixel size cannot be read");
        lay.bytes = bits / 8;
        const uint32_t amask = (pf & DDPF_ALPHAPIXELS) ? le32(data + o_pf_amask) : 0;
        lay.a = channel_of(amask);
        if (pf & DDPF_RGB) {
            lay.r = channel_of(le32(data + o_pf_rmask));
            lay.g = channel_of(le32(data + o_pf_gmask));
            lay.b = channel_of(le32(data + o_pf_bmask));
            if (lay.r.bits == 0 || lay.g.bits == 0 || lay.b.bits == 0)
                return fail(why, "RGB channel masks cannot be read");
        } else if (pf & DDPF_LUMINANCE) {
            lay.r = lay.g = lay.b = channel_of(le32(data + o_pf_rmask));
            lay.grey = true;
            if (lay.r.bits == 0) return fail(why, "luminance mask cannot be read");
        } else {
            return fail(why, "pixel format cannot be read");
        }
    }

    img->width = w;
    img->height = h;
    img->dxt1 = dxt1;
    img->grey = lay.grey;
    img->levels.clear();
    uint32_t lw = w, lh = h;
    for (uint32_t i = 0; i < levels; i++) {
        const uint64_t n = dxt1 ? dxt1_level_bytes(lw, lh) : uint64_t(lw) * lh * lay.bytes;
        if (size - at < n) return fail(why, "truncated DDS: fewer bytes than its levels");
        const uint8_t* p = data + at;
        if (dxt1) {
            img->levels.emplace_back(p, p + n);
        } else {
            std::vector<uint8_t> px(size_t(lw) * lh * 4);
            for (size_t k = 0; k < size_t(lw) * lh; k++, p += lay.bytes) {
                uint32_t v = 0;
                for (uint32_t b = 0; b < lay.bytes; b++) v |= uint32_t(p[b]) << (8 * b);
                px[4 * k] = widen(lay.r, v, 0);
                px[4 * k + 1] = widen(lay.g, v, 0);
                px[4 * k + 2] = widen(lay.b, v, 0);
                px[4 * k + 3] = widen(lay.a, v, 255);
            }
            img->levels.push_back(std::move(px));
        }
        at += size_t(n);
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    return ST_OK;
}
