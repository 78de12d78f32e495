// Layout of a DDS file: the 4-byte magic, then the 124-byte DDS_HEADER with
// its 32-byte DDS_PIXELFORMAT at offset 76, every field a little-endian u32.
// Offsets count from the first byte of the file.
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

// ddspf.dwFlags bits.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;     // dwABitMask is valid
constexpr uint32_t DDPF_FOURCC = 0x4;          // dwFourCC names a compressed format
constexpr uint32_t DDPF_RGB = 0x40;            // uncompressed RGB, masks valid
constexpr uint32_t DDPF_LUMINANCE = 0x20000;   // one luminance channel in dwRBitMask

// dwCaps bits.
constexpr uint32_t DDSCAPS_ALPHA = 0x2;        // the surface has alpha
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;      // more than one surface (the mip chain)
constexpr uint32_t DDSCAPS_TEXTURE = 0x1000;   // a texture; always set
constexpr uint32_t DDSCAPS_MIPMAP = 0x400000;  // the file holds mipmap levels

// "DXT1" as a little-endian FourCC.
constexpr uint32_t FOURCC_DXT1 = 0x31545844;

}  // namespace dds
