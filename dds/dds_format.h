// Layout of a DDS file: the 4-byte magic, then the 124-byte DDS_HEADER with
// its 32-byte DDS_PIXELFORMAT at offset 76, every field a little-endian u32.
// Offsets count from the first byte of the file. Below the layout: the table
// of output format codes with the pixel-format fields each one writes.
#pragma once
#include <cstdint>

namespace dds {

constexpr uint32_t k_header_bytes = 128;  // magic + DDS_HEADER
constexpr uint32_t k_header_size = 124;   // DDS_HEADER.dwSize
constexpr uint32_t k_pixfmt_size = 32;    // DDS_PIXELFORMAT.dwSize

// Field offsets.
constexpr uint32_t o_magic = 0;         // "DDS "
constexpr uint32_t o_size = 4;          // dwSize
constexpr uint32_t o_flags = 8;         // dwFlags
constexpr uint32_t o_height = 12;       // dwHeight
constexpr uint32_t o_width = 16;        // dwWidth
constexpr uint32_t o_pitch = 20;        // dwPitchOrLinearSize
constexpr uint32_t o_depth = 24;        // dwDepth
constexpr uint32_t o_mipcount = 28;     // dwMipMapCount
constexpr uint32_t o_reserved1 = 32;    // dwReserved1[11]
constexpr uint32_t o_pf_size = 76;      // ddspf.dwSize
constexpr uint32_t o_pf_flags = 80;     // ddspf.dwFlags
constexpr uint32_t o_pf_fourcc = 84;    // ddspf.dwFourCC
constexpr uint32_t o_pf_bitcount = 88;  // ddspf.dwRGBBitCount
constexpr uint32_t o_pf_rmask = 92;     // ddspf.dwRBitMask
constexpr uint32_t o_pf_gmask = 96;     // ddspf.dwGBitMask
constexpr uint32_t o_pf_bmask = 100;    // ddspf.dwBBitMask
constexpr uint32_t o_pf_amask = 104;    // ddspf.dwABitMask
constexpr uint32_t o_caps = 108;        // dwCaps
constexpr uint32_t o_caps2 = 112;       // dwCaps2
constexpr uint32_t o_caps3 = 116;       // dwCaps3
constexpr uint32_t o_caps4 = 120;       // dwCaps4
constexpr uint32_t o_reserved2 = 124;   // dwReserved2

// dwFlags bits.
constexpr uint32_t DDSD_CAPS = 0x1;            // dwCaps is valid
constexpr uint32_t DDSD_HEIGHT = 0x2;          // dwHeight is valid
constexpr uint32_t DDSD_WIDTH = 0x4;           // dwWidth is valid
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;  // ddspf is valid
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000; // dwMipMapCount is valid
constexpr uint32_t DDSD_DEPTH = 0x800000;      // dwDepth is valid: a volume texture

// ddspf.dwFlags bits.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;     // dwABitMask is valid
constexpr uint32_t DDPF_ALPHA = 0x2;           // alpha only, in dwABitMask
constexpr uint32_t DDPF_FOURCC = 0x4;          // dwFourCC names the format
constexpr uint32_t DDPF_PALETTEINDEXED8 = 0x20;  // 8-bit indices into a palette
constexpr uint32_t DDPF_RGB = 0x40;            // uncompressed RGB, masks valid
constexpr uint32_t DDPF_YUV = 0x200;           // uncompressed YUV in the RGB masks
constexpr uint32_t DDPF_LUMINANCE = 0x20000;   // one luminance channel in dwRBitMask
constexpr uint32_t DDPF_BUMPDUDV = 0x80000;    // signed bump-map offsets

// dwCaps bits.
constexpr uint32_t DDSCAPS_ALPHA = 0x2;        // the surface has alpha
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;      // more than one surface (the mip chain)
constexpr uint32_t DDSCAPS_TEXTURE = 0x1000;   // a texture; always set
constexpr uint32_t DDSCAPS_MIPMAP = 0x400000;  // the file holds mipmap levels

// dwCaps2 bits.
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200;   // the file holds the faces of a cube map
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000; // the file holds the slices of a volume

// Four characters as the little-endian FourCC field holds them.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}
constexpr uint32_t FOURCC_DXT1 = fourcc("DXT1");
constexpr uint32_t FOURCC_DX10 = fourcc("DX10");  // a DDS_HEADER_DXT10 follows the header

// DDS_HEADER_DXT10, right after the 128 header bytes, every field a u32.
constexpr uint32_t k_dx10_bytes = 20;
constexpr uint32_t o_dx10_format = 0;      // dxgiFormat
constexpr uint32_t o_dx10_dimension = 4;   // resourceDimension
constexpr uint32_t o_dx10_misc = 8;        // miscFlag
constexpr uint32_t o_dx10_array_size = 12; // arraySize
constexpr uint32_t DIMENSION_TEXTURE1D = 2;  // D3D10_RESOURCE_DIMENSION_TEXTURE1D
constexpr uint32_t DIMENSION_TEXTURE2D = 3;  // D3D10_RESOURCE_DIMENSION_TEXTURE2D
constexpr uint32_t DIMENSION_TEXTURE3D = 4;  // D3D10_RESOURCE_DIMENSION_TEXTURE3D
constexpr uint32_t MISC_TEXTURECUBE = 0x4;   // D3D10_RESOURCE_MISC_TEXTURECUBE
// The DXGI_FORMAT values, with what the reader makes of each, are the
// reader's table (dds/dds_read.cpp).

}  // namespace dds

// Output format codes: the pixel formats a converter hands to dds_out.
enum : uint8_t {
    OUT_L8 = 16,        // 8-bit luminance
    OUT_R5G6B5 = 32,
    OUT_A1R5G5B5 = 33,
    OUT_A8R8G8B8 = 64,  // bytes B, G, R, A
    OUT_DXT1 = 128,
};

// The DDS_PIXELFORMAT fields and the printed name of one output format code.
// A new output format is one more code above and one more row below.
struct out_format {
    uint8_t code;
    const char* name;  // printed right-aligned in 16 columns before " DDS File > "
    uint32_t pf_flags;
    uint32_t fourcc;
    uint32_t bits;
    uint32_t rmask, gmask, bmask, amask;
};

inline constexpr out_format out_formats[] = {
    {OUT_L8, "8bit intensity", dds::DDPF_LUMINANCE, 0, 8, 0xFF, 0, 0, 0},
    {OUT_R5G6B5, "R5G6B5", dds::DDPF_RGB, 0, 16, 0xF800, 0x7E0, 0x1F, 0},
    {OUT_A1R5G5B5, "A1R5G5B5", dds::DDPF_RGB | dds::DDPF_ALPHAPIXELS, 0, 16, 0x7C00, 0x3E0, 0x1F,
     0x8000},
    {OUT_A8R8G8B8, "A8R8G8B8", dds::DDPF_RGB | dds::DDPF_ALPHAPIXELS, 0, 32, 0xFF0000, 0xFF00,
     0xFF, 0xFF000000},
    {OUT_DXT1, "DXT1", dds::DDPF_FOURCC, dds::FOURCC_DXT1, 0, 0, 0, 0, 0},
};

// Whether the table has a row for code (usable in constant expressions of
// every build: the sanitizers' builds refuse comparing a pointer with null
// there).
constexpr bool has_out_format(uint8_t code) {
    for (const out_format& f : out_formats)
        if (f.code == code) return true;
    return false;
}

// Looks up an output format code. @return its row, or null
constexpr const out_format* find_out_format(uint8_t code) {
    for (const out_format& f : out_formats)
        if (f.code == code) return &f;
    return nullptr;
}
