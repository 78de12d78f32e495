// What a DDS file holds, level by level, as the DDS reader gives it: either
// pixels (R, G, B, A bytes, rows from the top) or, for DXT1 files, the
// file's own blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct dds_image {
    uint32_t width = 0;   // of level 0
    uint32_t height = 0;
    bool dxt1 = false;    // levels hold DXT1 blocks as stored in the file
    bool grey = false;    // the file held luminance only
    std::vector<std::vector<uint8_t>> levels;
};

// Reads a DDS file held in [data, data + size): DXT1; uncompressed RGB with
// or without alpha at 16, 24 or 32 bits and any channel masks (A8R8G8B8,
// X8R8G8B8, A8B8G8R8, R8G8B8, R5G6B5, A1R5G5B5, X1R5G5B5, A4R4G4B4); 8-bit
// luminance, with alpha at 16 bits; the DX10 header with BC1, R8G8B8A8 or
// B8G8R8A8/X8. A file with fewer bytes than its levels is refused.
// @return 0, -1 with *why saying what is wrong
[[nodiscard]] int read_dds(const uint8_t* data, size_t size, dds_image* img, std::string* why);

// Bytes of one DXT1 level of w x h pixels (4x4 blocks, at least one).
uint64_t dxt1_level_bytes(uint32_t w, uint32_t h);

