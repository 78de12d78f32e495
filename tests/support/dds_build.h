// A writer of DDS files for tests: the 128-byte header with the pixel format
// given field by field, written independently of the tool's own writer.
#pragma once
#include <cstdint>

#include "support/testenv.h"

struct dds_layout {
    uint32_t pf_flags;  // DDPF_* bits
    uint32_t fourcc;
    uint32_t bits;
    uint32_t rmask, gmask, bmask, amask;
};

// Common layouts.
inline constexpr dds_layout dds_a8r8g8b8 = {0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
inline constexpr dds_layout dds_x8r8g8b8 = {0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0};
inline constexpr dds_layout dds_a8b8g8r8 = {0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u};
inline constexpr dds_layout dds_r8g8b8 = {0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
inline constexpr dds_layout dds_r5g6b5 = {0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0};
inline constexpr dds_layout dds_a1r5g5b5 = {0x41, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000};
inline constexpr dds_layout dds_x8b8g8r8 = {0x40, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0};
inline constexpr dds_layout dds_b8g8r8 = {0x40, 0, 24, 0xFF, 0xFF00, 0xFF0000, 0};
inline constexpr dds_layout dds_x1r5g5b5 = {0x40, 0, 16, 0x7C00, 0x3E0, 0x1F, 0};
inline constexpr dds_layout dds_a4r4g4b4 = {0x41, 0, 16, 0xF00, 0xF0, 0xF, 0xF000};
inline constexpr dds_layout dds_a2b10g10r10 = {0x41, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000u};
inline constexpr dds_layout dds_l8 = {0x20000, 0, 8, 0xFF, 0, 0, 0};
inline constexpr dds_layout dds_a8l8 = {0x20001, 0, 16, 0xFF, 0, 0, 0xFF00};
inline constexpr dds_layout dds_l16 = {0x20000, 0, 16, 0xFFFF, 0, 0, 0};
inline constexpr dds_layout dds_a8 = {0x2, 0, 8, 0, 0, 0, 0xFF};
// The headers Pillow 9 writes for L and LA pictures (over 1 and 2 bytes per pixel).
inline constexpr dds_layout dds_pillow_l = {0x20000, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0};
inline constexpr dds_layout dds_pillow_la = {0x20001, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};

// A FourCC layout: four characters, or a D3DFORMAT number.
constexpr dds_layout dds_fourcc(const char (&cc)[5]) {
    return {0x4, uint32_t(uint8_t(cc[0])) | uint32_t(uint8_t(cc[1])) << 8 |
                     uint32_t(uint8_t(cc[2])) << 16 | uint32_t(uint8_t(cc[3])) << 24,
            0, 0, 0, 0, 0};
}
constexpr dds_layout dds_fourcc(uint32_t code) { return {0x4, code, 0, 0, 0, 0, 0}; }
inline constexpr dds_layout dds_dxt1 = dds_fourcc("DXT1");

// Header for w x h with levels levels (0 writes no count), then pixels as given.
bytes make_dds(const dds_layout& lay, uint32_t w, uint32_t h, uint32_t levels, const bytes& pixels);

// The DX10 extension's fields other than the format: a single 2-D texture by default.
struct dx10_fields {
    uint32_t dimension = 3;  // 2 1-D, 3 2-D, 4 3-D
    uint32_t misc = 0;       // 4: a cube map
    uint32_t array_size = 1;
};

// A DX10 header file: "DX10" FourCC and the 20-byte extension with dxgi_format.
bytes make_dds_dx10(uint32_t dxgi_format, uint32_t w, uint32_t h, uint32_t levels,
                    const bytes& pixels, const dx10_fields& f = {});

// Level 0 of a DDS file as velmora_ti's DDS reader decodes it (R, G, B, A
// pixels, DXT1 blocks decoded), and of a PNG file as its PNG reader does;
// empty when the file cannot be read.
bytes dds_level0(const bytes& file);
bytes png_level0(const bytes& file);
