// The DDS reader: a DDS file into levels of pixels or DXT1 blocks.
//
// The header's pixel format is first turned into a layout (a name for the
// messages, and how its pixels are read: channel masks over 1 to 8 bytes,
// or blocks); every later step, a refusal included, names it.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/byteorder.h"
#include "base/status.h"
#include "dds/dds_blocks.h"
#include "dds/dds_format.h"
#include "dds/dds_read.h"

namespace {

// Levels of a 65535-pixel side cannot be more.
constexpr uint32_t max_levels = 17;

// What to save instead, for every layout the reader cannot take.
constexpr const char* save_instead = "save as 8-bit RGBA (A8R8G8B8), DXT1, DXT5 or BC7";

// How a layout's pixels are read.
enum class how : uint8_t {
    masks,    // little-endian pixels of `bytes` bytes, channels by their masks
    blocks,   // 4x4 blocks of `blocks` kind
    floats,   // `channels` floating-point channels (R, G, B, A) of `bytes` bytes each
    palette,  // 8-bit indices into 256 entries of R, G, B, A after the header
    refused,  // not read: `why` says what it holds
};

// Fix-ups after a block decoder: none, colour premultiplied by alpha
// (DXT2, DXT4), red carried in the alpha channel (RXGB).
enum class fixup : uint8_t { none, premultiplied, red_in_alpha };

struct pixels {
    how kind = how::refused;
    uint8_t bytes = 0;
    uint64_t r = 0, g = 0, b = 0, a = 0;  // masks; for grey, r is the luminance
    bool grey = false;
    dds_blocks blocks = dds_blocks::bc1;
    fixup fix = fixup::none;
    const char* why = nullptr;
    uint8_t channels = 0;  // floats
};

constexpr pixels rgb(uint8_t bytes, uint64_t r, uint64_t g, uint64_t b, uint64_t a = 0) {
    return {how::masks, bytes, r, g, b, a, false, dds_blocks::bc1, fixup::none, nullptr};
}
constexpr pixels lum(uint8_t bytes, uint64_t l, uint64_t a = 0) {
    return {how::masks, bytes, l, l, l, a, true, dds_blocks::bc1, fixup::none, nullptr};
}
constexpr pixels blk(dds_blocks k, fixup fix = fixup::none) {
    return {how::blocks, 0, 0, 0, 0, 0, k == dds_blocks::bc4, k, fix, nullptr};
}
// Floating-point channels hold linear light (the D3D convention): their
// colour is encoded for the screen as it is read. One channel reads as grey.
constexpr pixels flt(uint8_t channels, uint8_t bytes) {
    return {how::floats, bytes, 0, 0, 0, 0, channels == 1, dds_blocks::bc1, fixup::none, nullptr,
            channels};
}
constexpr pixels pal8() {
    return {how::palette, 1, 0, 0, 0, 0, false, dds_blocks::bc1, fixup::none, nullptr, 0};
}
constexpr pixels no(const char* why) {
    return {how::refused, 0, 0, 0, 0, 0, false, dds_blocks::bc1, fixup::none, why};
}

constexpr const char* hdr = "it holds HDR colour (BC6H blocks or shared exponents)";
constexpr const char* packed_floats = "it holds packed floating-point values";
constexpr const char* signed_values = "it holds signed values";
constexpr const char* integers = "it holds integers, not colours";
constexpr const char* yuv = "it holds YUV, not RGB";

struct format_row {
    uint32_t code;
    const char* name;
    pixels px;
};

// The DXGI_FORMAT values of the DX10 header that the reader names: those it
// reads and those it refuses with a reason. _SRGB forms hold the same bytes
// as their _UNORM forms: values for the screen, which is what velmora_ti
// takes every 8-bit value to be. One-channel formats read as grey.
constexpr format_row dxgi_formats[] = {
    {2, "R32G32B32A32_FLOAT", flt(4, 4)},
    {6, "R32G32B32_FLOAT", flt(3, 4)},
    {10, "R16G16B16A16_FLOAT", flt(4, 2)},
    {11, "R16G16B16A16_UNORM", rgb(8, 0xFFFF, 0xFFFF0000, 0xFFFF00000000, 0xFFFF000000000000)},
    {12, "R16G16B16A16_UINT", no(integers)},
    {13, "R16G16B16A16_SNORM", no(signed_values)},
    {16, "R32G32_FLOAT", flt(2, 4)},
    {24, "R10G10B10A2_UNORM", rgb(4, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000)},
    {26, "R11G11B10_FLOAT", no(packed_floats)},
    {27, "R8G8B8A8_TYPELESS", rgb(4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)},
    {28, "R8G8B8A8_UNORM", rgb(4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)},
    {29, "R8G8B8A8_UNORM_SRGB", rgb(4, 0xFF, 0xFF00, 0xFF0000, 0xFF000000)},
    {30, "R8G8B8A8_UINT", no(integers)},
    {31, "R8G8B8A8_SNORM", no(signed_values)},
    {34, "R16G16_FLOAT", flt(2, 2)},
    {35, "R16G16_UNORM", rgb(4, 0xFFFF, 0xFFFF0000, 0)},
    {37, "R16G16_SNORM", no(signed_values)},
    {41, "R32_FLOAT", flt(1, 4)},
    {48, "R8G8_TYPELESS", rgb(2, 0xFF, 0xFF00, 0)},
    {49, "R8G8_UNORM", rgb(2, 0xFF, 0xFF00, 0)},
    {51, "R8G8_SNORM", no(signed_values)},
    {54, "R16_FLOAT", flt(1, 2)},
    {56, "R16_UNORM", lum(2, 0xFFFF)},
    {60, "R8_TYPELESS", lum(1, 0xFF)},
    {61, "R8_UNORM", lum(1, 0xFF)},
    {63, "R8_SNORM", no(signed_values)},
    {65, "A8_UNORM", rgb(1, 0, 0, 0, 0xFF)},
    {67, "R9G9B9E5_SHAREDEXP", no(hdr)},
    {70, "BC1_TYPELESS", blk(dds_blocks::bc1)},
    {71, "BC1_UNORM", blk(dds_blocks::bc1)},
    {72, "BC1_UNORM_SRGB", blk(dds_blocks::bc1)},
    {73, "BC2_TYPELESS", blk(dds_blocks::bc2)},
    {74, "BC2_UNORM", blk(dds_blocks::bc2)},
    {75, "BC2_UNORM_SRGB", blk(dds_blocks::bc2)},
    {76, "BC3_TYPELESS", blk(dds_blocks::bc3)},
    {77, "BC3_UNORM", blk(dds_blocks::bc3)},
    {78, "BC3_UNORM_SRGB", blk(dds_blocks::bc3)},
    {79, "BC4_TYPELESS", blk(dds_blocks::bc4)},
    {80, "BC4_UNORM", blk(dds_blocks::bc4)},
    {81, "BC4_SNORM", no(signed_values)},
    {82, "BC5_TYPELESS", blk(dds_blocks::bc5)},
    {83, "BC5_UNORM", blk(dds_blocks::bc5)},
    {84, "BC5_SNORM", no(signed_values)},
    {85, "B5G6R5_UNORM", rgb(2, 0xF800, 0x7E0, 0x1F)},
    {86, "B5G5R5A1_UNORM", rgb(2, 0x7C00, 0x3E0, 0x1F, 0x8000)},
    {87, "B8G8R8A8_UNORM", rgb(4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
    {88, "B8G8R8X8_UNORM", rgb(4, 0xFF0000, 0xFF00, 0xFF)},
    {90, "B8G8R8A8_TYPELESS", rgb(4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
    {91, "B8G8R8A8_UNORM_SRGB", rgb(4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
    {92, "B8G8R8X8_TYPELESS", rgb(4, 0xFF0000, 0xFF00, 0xFF)},
    {93, "B8G8R8X8_UNORM_SRGB", rgb(4, 0xFF0000, 0xFF00, 0xFF)},
    {94, "BC6H_TYPELESS", no(hdr)},
    {95, "BC6H_UF16", no(hdr)},
    {96, "BC6H_SF16", no(hdr)},
    {97, "BC7_TYPELESS", blk(dds_blocks::bc7)},
    {98, "BC7_UNORM", blk(dds_blocks::bc7)},
    {99, "BC7_UNORM_SRGB", blk(dds_blocks::bc7)},
    {100, "AYUV", no(yuv)},
    {107, "YUY2", no(yuv)},
    {115, "B4G4R4A4_UNORM", rgb(2, 0xF00, 0xF0, 0xF, 0xF000)},
};

// The FourCCs of the legacy header, as four characters or (for the
// formats without one) the D3DFORMAT number.
constexpr format_row fourcc_formats[] = {
    {dds::FOURCC_DXT1, "DXT1", blk(dds_blocks::bc1)},
    {dds::fourcc("DXT2"), "DXT2", blk(dds_blocks::bc2, fixup::premultiplied)},
    {dds::fourcc("DXT3"), "DXT3", blk(dds_blocks::bc2)},
    {dds::fourcc("DXT4"), "DXT4", blk(dds_blocks::bc3, fixup::premultiplied)},
    {dds::fourcc("DXT5"), "DXT5", blk(dds_blocks::bc3)},
    {dds::fourcc("ATI1"), "ATI1", blk(dds_blocks::bc4)},
    {dds::fourcc("BC4U"), "BC4U", blk(dds_blocks::bc4)},
    {dds::fourcc("ATI2"), "ATI2", blk(dds_blocks::bc5)},
    {dds::fourcc("BC5U"), "BC5U", blk(dds_blocks::bc5)},
    {dds::fourcc("RXGB"), "RXGB", blk(dds_blocks::bc3, fixup::red_in_alpha)},
    {dds::fourcc("BC4S"), "BC4S", no(signed_values)},
    {dds::fourcc("BC5S"), "BC5S", no(signed_values)},
    {dds::fourcc("UYVY"), "UYVY", no(yuv)},
    {dds::fourcc("YUY2"), "YUY2", no(yuv)},
    {36, "A16B16G16R16", rgb(8, 0xFFFF, 0xFFFF0000, 0xFFFF00000000, 0xFFFF000000000000)},
    {110, "Q16W16V16U16", no(signed_values)},
    {111, "R16F", flt(1, 2)},
    {112, "G16R16F", flt(2, 2)},
    {113, "A16B16G16R16F", flt(4, 2)},
    {114, "R32F", flt(1, 4)},
    {115, "G32R32F", flt(2, 4)},
    {116, "A32B32G32R32F", flt(4, 4)},
    {117, "CxV8U8", no(signed_values)},
};

template <size_t n>
const format_row* find(const format_row (&table)[n], uint32_t code) {
    for (const format_row& r : table)
        if (r.code == code) return &r;
    return nullptr;
}

// One channel given by its bit mask: where it starts and how many bits it has.
struct channel {
    uint64_t mask = 0;
    unsigned shift = 0;
    unsigned bits = 0;
};

channel channel_of(uint64_t mask) {
    channel c;
    c.mask = mask;
    if (mask == 0) return c;
    while (((mask >> c.shift) & 1) == 0) c.shift++;
    while (c.shift + c.bits < 64 && ((mask >> (c.shift + c.bits)) & 1)) c.bits++;
    return c;
}

bool contiguous(const channel& c) {
    return c.bits == 0 || (c.bits < 64 && (c.mask >> c.shift) == (uint64_t(1) << c.bits) - 1);
}

// The channel's value in v as 8 bits, or fill when the channel is absent:
// narrower channels widened by repeating their top bits (the widening
// velmora_tc's output uses), wider ones rounded to the nearest.
uint8_t widen(const channel& c, uint64_t v, uint8_t fill) {
    if (c.bits == 0) return fill;
    const uint64_t x = (v & c.mask) >> c.shift;
    if (c.bits == 8) return uint8_t(x);
    if (c.bits > 8) {
        const uint64_t top = (uint64_t(1) << c.bits) - 1;
        return uint8_t((x * 255 + top / 2) / top);
    }
    uint64_t out = 0;
    unsigned total = 0;
    for (; total < 8; total += c.bits) out = out << c.bits | x;
    return uint8_t(out >> (total - 8));
}

// A name for a layout given by masks, as D3D names them: the channels from
// the top bit down, each letter with its width, X for bits no channel uses
// (A8R8G8B8, X1R5G5B5, R5G6B5, A8L8, L8).
std::string mask_name(const pixels& p) {
    std::string s;
    const unsigned bits = 8u * p.bytes;
    char last = 0;
    unsigned run = 0;
    auto flush = [&] {
        if (run) s += last + std::to_string(run);
    };
    for (unsigned i = bits; i > 0; i--) {
        const uint64_t bit = uint64_t(1) << (i - 1);
        const char c = (p.a & bit) ? 'A'
                       : p.grey    ? ((p.r & bit) ? 'L' : 'X')
                       : (p.r & bit) ? 'R'
                       : (p.g & bit) ? 'G'
                       : (p.b & bit) ? 'B'
                                     : 'X';
        if (c != last) {
            flush();
            last = c;
            run = 0;
        }
        run++;
    }
    flush();
    return s;
}

// The four characters of a FourCC when they are printable, else its number.
std::string fourcc_name(uint32_t cc) {
    char s[32];
    bool printable = true;
    for (int i = 0; i < 4; i++) {
        const unsigned c = (cc >> (8 * i)) & 0xFF;
        printable = printable && c >= 0x20 && c < 0x7F;
    }
    if (printable)
        std::snprintf(s, sizeof s, "FourCC '%c%c%c%c'", char(cc), char(cc >> 8), char(cc >> 16),
                      char(cc >> 24));
    else
        std::snprintf(s, sizeof s, "FourCC %u", unsigned(cc));
    return s;
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
int fail(std::string* why, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    *why = buf;
    return ST_FAIL;
}

// The layout of the legacy header's pixel format (no FourCC). Pillow 9
// writes L pictures under a 24-bit header and LA pictures under a 32-bit
// one while it stores 1 and 2 bytes per pixel: such a header over exactly
// that many bytes of one level is read as L8 or A8L8.
// @return 0, -1 with *why saying what cannot be read
int legacy_layout(const uint8_t* data, size_t size, uint32_t w, uint32_t h, uint32_t levels,
                  pixels* p, std::string* name, std::string* why) {
    using namespace dds;
    const uint32_t pf = le32(data + o_pf_flags), bits = le32(data + o_pf_bitcount);
    const uint32_t am = (pf & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? le32(data + o_pf_amask) : 0;
    if (pf & DDPF_PALETTEINDEXED8) {
        *p = pal8();
        *name = "P8";
        return ST_OK;
    }
    if (pf & DDPF_YUV) return fail(why, "YUV pixels cannot be read; %s", save_instead);
    if (pf & DDPF_BUMPDUDV)
        return fail(why, "bump-map offsets (signed values) cannot be read; %s", save_instead);
    if (!(pf & (DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA)))
        return fail(why, "pixel format flags 0x%X name no layout that can be read; %s", unsigned(pf),
                    save_instead);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return fail(why, "%u-bit pixels cannot be read; %s", unsigned(bits), save_instead);
    const uint64_t n = uint64_t(w) * h;
    if ((pf & DDPF_LUMINANCE) && levels == 1 && size - k_header_bytes < n * (bits / 8)) {
        const bool la = (pf & DDPF_ALPHAPIXELS) != 0;
        if (bits == (la ? 32u : 24u) && size - k_header_bytes == n * (la ? 2 : 1)) {
            *p = la ? lum(2, 0xFF, 0xFF00) : lum(1, 0xFF);
            *name = la ? "A8L8 under a 32-bit header (Pillow 9's LA)"
                       : "L8 under a 24-bit header (Pillow 9's L)";
            return ST_OK;
        }
    }
    const uint64_t lm = le32(data + o_pf_rmask);
    if (pf & DDPF_LUMINANCE) {
        *p = lum(uint8_t(bits / 8), lm, am);
        if (lm == 0) return fail(why, "luminance without a mask (%u-bit) cannot be read", unsigned(bits));
    } else if (pf & DDPF_RGB) {
        *p = rgb(uint8_t(bits / 8), lm, le32(data + o_pf_gmask), le32(data + o_pf_bmask), am);
        if ((p->r | p->g | p->b | p->a) == 0)
            return fail(why, "%u-bit RGB without channel masks cannot be read", unsigned(bits));
    } else {
        *p = rgb(uint8_t(bits / 8), 0, 0, 0, am);  // alpha alone
        if (am == 0) return fail(why, "alpha without a mask (%u-bit) cannot be read", unsigned(bits));
    }
    *name = mask_name(*p);
    const uint64_t all = bits == 32 ? 0xFFFFFFFFu : (uint64_t(1) << bits) - 1;
    for (uint64_t m : {p->r, p->g, p->b, p->a})
        if ((m & ~all) != 0 || !contiguous(channel_of(m)))
            return fail(why,
                        "%u-bit pixels with channel masks %08X %08X %08X %08X cannot be read; %s",
                        unsigned(bits), unsigned(p->r), unsigned(p->g), unsigned(p->b),
                        unsigned(p->a), save_instead);
    return ST_OK;
}

// A half-precision float (1 sign, 5 exponent, 10 mantissa bits).
float half_to_float(uint16_t v) {
    const int e = (v >> 10) & 31, m = v & 1023;
    const float sign = (v & 0x8000) ? -1.0f : 1.0f;
    if (e == 0) return sign * std::ldexp(float(m), -24);
    if (e == 31) return m ? NAN : sign * INFINITY;
    return sign * std::ldexp(float(m | 1024), e - 25);
}

// A linear value (0..1, clamped; NaN as 0) as an 8-bit value, for the
// screen (sRGB-encoded) or as it is (alpha).
uint8_t from_linear(float v, bool colour) {
    double x = v > 0 ? (v < 1 ? v : 1) : 0;  // NaN fails both tests: 0
    if (colour) x = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    return uint8_t(std::lround(x * 255));
}

// One pixel of floating-point channels into R, G, B, A.
void read_floats(const uint8_t* p, const pixels& px, uint8_t* out) {
    float v[4] = {0, 0, 0, 1};
    for (unsigned c = 0; c < px.channels; c++) {
        if (px.bytes == 2) {
            v[c] = half_to_float(le16(p + 2 * c));
        } else {
            const uint32_t bits = le32(p + 4 * c);
            std::memcpy(&v[c], &bits, 4);
        }
    }
    if (px.channels == 1) v[1] = v[2] = v[0];
    for (int c = 0; c < 3; c++) out[c] = from_linear(v[c], true);
    out[3] = from_linear(v[3], false);
}

// The un-premultiplied colour of a DXT2 or DXT4 pixel.
void unpremultiply(uint8_t* px) {
    const unsigned a = px[3];
    for (int c = 0; c < 3; c++) {
        const unsigned v = a ? (px[c] * 255u + a / 2) / a : 0;
        px[c] = uint8_t(v > 255 ? 255 : v);
    }
}

}  // namespace

uint64_t dxt1_level_bytes(uint32_t w, uint32_t h) { return blocks_level_bytes(dds_blocks::bc1, w, h); }

int read_dds(const uint8_t* data, size_t size, dds_image* img, std::string* why) {
    using namespace dds;
    if (size < 4 || std::memcmp(data, "DDS ", 4) != 0) return fail(why, "not a DDS file");
    if (size < k_header_bytes) return fail(why, "truncated DDS header");
    if (le32(data + o_size) != k_header_size || le32(data + o_pf_size) != k_pixfmt_size)
        return fail(why, "not a DDS file (header sizes)");
    const uint32_t w = le32(data + o_width), h = le32(data + o_height);
    uint32_t levels = le32(data + o_mipcount);
    if (levels == 0) levels = 1;

    // The layout, and the 2-D picture tests of the DX10 header.
    size_t at = k_header_bytes;
    pixels px;
    std::string name;
    const uint32_t pf = le32(data + o_pf_flags);
    const uint32_t cc = le32(data + o_pf_fourcc);
    uint32_t dimension = DIMENSION_TEXTURE2D, misc = 0, array = 1;
    if ((pf & DDPF_FOURCC) && cc == FOURCC_DX10) {
        if (size < at + k_dx10_bytes) return fail(why, "truncated DDS header (DX10)");
        const uint32_t code = le32(data + at + o_dx10_format);
        dimension = le32(data + at + o_dx10_dimension);
        misc = le32(data + at + o_dx10_misc);
        array = le32(data + at + o_dx10_array_size);
        at += k_dx10_bytes;
        const format_row* row = find(dxgi_formats, code);
        if (!row)
            return fail(why, "DX10 format %u cannot be read; %s", unsigned(code), save_instead);
        px = row->px;
        name = std::string("DX10 ") + row->name;
    } else if (pf & DDPF_FOURCC) {
        const format_row* row = find(fourcc_formats, cc);
        if (!row) return fail(why, "%s cannot be read; %s", fourcc_name(cc).c_str(), save_instead);
        px = row->px;
        name = row->name;
    } else if (legacy_layout(data, size, w, h, levels, &px, &name, why) != 0) {
        return ST_FAIL;
    }
    const char* lay = name.c_str();
    if (px.kind == how::refused)
        return fail(why, "%s cannot be read: %s; %s", lay, px.why, save_instead);

    // GIMP marks its own codings of DXT5 (and of uncompressed pixels) in
    // the reserved words: "GIMP", "-DDS", its version, then the coding.
    if (le32(data + o_reserved1) == fourcc("GIMP") && le32(data + o_reserved1 + 4) == fourcc("-DDS")) {
        const uint32_t coding = le32(data + o_reserved1 + 12);
        const char* variant = coding == fourcc("YCG1")   ? "YCoCg"
                              : coding == fourcc("YCG2") ? "scaled YCoCg"
                              : coding == fourcc("AEXP") ? "alpha exponent"
                                                         : nullptr;
        if (variant)
            return fail(why,
                        "%s in GIMP's %s coding cannot be read; save it as plain BC3 / DXT5, BC1 / "
                        "DXT1 or without compression",
                        lay, variant);
    }

    const uint32_t caps2 = le32(data + o_caps2);
    const uint32_t depth = (le32(data + o_flags) & DDSD_DEPTH) ? le32(data + o_depth) : 1;
    if ((caps2 & DDSCAPS2_CUBEMAP) || (misc & MISC_TEXTURECUBE))
        return fail(why, "a cube map (%s) cannot be used; save one face as a 2-D picture", lay);
    if ((caps2 & DDSCAPS2_VOLUME) || depth > 1 || dimension == DIMENSION_TEXTURE3D)
        return fail(why, "a volume texture (%s, depth %u) cannot be used; save one slice as a 2-D picture",
                    lay, unsigned(depth));
    if (dimension != DIMENSION_TEXTURE2D && dimension != DIMENSION_TEXTURE1D)
        return fail(why, "a DX10 resource of dimension %u (%s) cannot be used; save a 2-D picture",
                    unsigned(dimension), lay);
    if (array != 1)
        return fail(why, "a texture array of %u (%s) cannot be used; save one 2-D picture",
                    unsigned(array), lay);
    if (w == 0 || h == 0 || w > 65535 || h > 65535)
        return fail(why, "DDS size out of range (%s, %ux%u)", lay, unsigned(w), unsigned(h));
    if (levels > max_levels)
        return fail(why, "DDS level count out of range (%s, %u levels)", lay, unsigned(levels));

    // Every level must be there before anything is allocated. A palette of
    // 256 entries comes first.
    const uint32_t pixel_bytes = px.kind == how::floats ? uint32_t(px.channels) * px.bytes : px.bytes;
    uint64_t need = px.kind == how::palette ? 1024 : 0;
    for (uint32_t i = 0; i < levels; i++) {
        const uint32_t lw = std::max(w >> i, 1u), lh = std::max(h >> i, 1u);
        need += px.kind == how::blocks ? blocks_level_bytes(px.blocks, lw, lh)
                                       : uint64_t(lw) * lh * pixel_bytes;
    }
    if (size - at < need)
        return fail(why,
                    "truncated DDS: fewer bytes than its levels (%s %ux%u, %u level%s: %llu of %llu bytes)",
                    lay, unsigned(w), unsigned(h), unsigned(levels), levels == 1 ? "" : "s",
                    static_cast<unsigned long long>(size - at), static_cast<unsigned long long>(need));

    img->width = w;
    img->height = h;
    img->dxt1 = px.kind == how::blocks && px.blocks == dds_blocks::bc1;
    img->grey = px.grey;
    img->layout = name;
    img->levels.clear();
    const channel r = channel_of(px.r), g = channel_of(px.g), b = channel_of(px.b),
                  a = channel_of(px.a);
    // P8's entries, R, G, B, A; a palette whose fourth bytes are all 0 holds
    // no alpha (as D3D's flags byte) and is opaque.
    uint8_t entries[256][4] = {};
    if (px.kind == how::palette) {
        std::memcpy(entries, data + at, 1024);
        bool alpha = false;
        for (const auto& e : entries) alpha = alpha || e[3] != 0;
        if (!alpha)
            for (auto& e : entries) e[3] = 255;
        at += 1024;
    }
    for (uint32_t i = 0; i < levels; i++) {
        const uint32_t lw = std::max(w >> i, 1u), lh = std::max(h >> i, 1u);
        const size_t count = size_t(lw) * lh;
        const uint8_t* p = data + at;
        if (img->dxt1) {
            const size_t n = size_t(blocks_level_bytes(px.blocks, lw, lh));
            img->levels.emplace_back(p, p + n);
            at += n;
            continue;
        }
        std::vector<uint8_t> out(count * 4);
        if (px.kind == how::blocks) {
            decode_blocks(px.blocks, p, lw, lh, out.data());
            at += size_t(blocks_level_bytes(px.blocks, lw, lh));
            for (size_t k = 0; k < count; k++) {
                uint8_t* q = &out[4 * k];
                if (px.fix == fixup::premultiplied) unpremultiply(q);
                if (px.fix == fixup::red_in_alpha) {
                    q[0] = q[3];
                    q[3] = 255;
                }
            }
        } else if (px.kind == how::floats) {
            for (size_t k = 0; k < count; k++, p += pixel_bytes) read_floats(p, px, &out[4 * k]);
            at += count * pixel_bytes;
        } else if (px.kind == how::palette) {
            for (size_t k = 0; k < count; k++) std::memcpy(&out[4 * k], entries[p[k]], 4);
            at += count;
        } else {
            for (size_t k = 0; k < count; k++, p += px.bytes) {
                uint64_t v = 0;
                for (uint32_t n = 0; n < px.bytes; n++) v |= uint64_t(p[n]) << (8 * n);
                out[4 * k] = widen(r, v, 0);
                out[4 * k + 1] = px.grey ? out[4 * k] : widen(g, v, 0);
                out[4 * k + 2] = px.grey ? out[4 * k] : widen(b, v, 0);
                out[4 * k + 3] = widen(a, v, 255);
            }
            at += count * px.bytes;
        }
        img->levels.push_back(std::move(out));
    }
    return ST_OK;
}
