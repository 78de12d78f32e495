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
inline constexpr dds_layout dds_l8 = {0x20000, 0, 8, 0xFF, 0, 0, 0};
inline constexpr dds_layout dds_dxt1 = {0x4, 0x31545844, 0, 0, 0, 0, 0};

// Header for w x h with levels levels (0 writes no count), then pixels as given.
bytes make_dds(const dds_layout& lay, uint32_t w, uint32_t h, uint32_t levels, const bytes& pixels);

// A DX10 header file: "DX10" FourCC and the 20-byte extension with dxgi_format.
bytes make_dds_dx10(uint32_t dxgi_format, uint32_t w, uint32_t h, uint32_t levels,
                    const bytes& pixels);
