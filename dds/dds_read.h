// What a picture file holds, level by level, as the DDS reader gives it:
// either pixels (R, G, B, A bytes, rows from the top) or, for DXT1 files,
// the file's own blocks. Level i is max(1, width >> i) x max(1, height >> i).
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
    std::string layout;   // the file's pixel layout as messages name it ("DXT5", "A8R8G8B8")
    std::vector<std::vector<uint8_t>> levels;
};

// Reads a DDS file held in [data, data + size) with every level it names:
// - DXT1 and BC1 as its blocks; DXT2 to DXT5, ATI1/BC4, ATI2/BC5 and BC7
//   (legacy FourCCs and the DX10 header's _UNORM, _UNORM_SRGB and
//   _TYPELESS forms) decoded to pixels;
// - uncompressed pixels of 1 to 4 bytes given by channel masks (RGB in any
//   order and width, with or without alpha, luminance with or without alpha,
//   alpha alone), A16B16G16R16, and the DX10 formats of the same layouts;
// - floating-point pixels of 16 or 32 bits per channel, linear light
//   encoded for the screen; P8, indices into the palette after the header;
// - the luminance file of a 24- or 32-bit header over 8- or 16-bit pixels
//   that Pillow 9 writes for L and LA pictures, known by its size.
// Refused, with a reason that names the layout: cube maps, volumes and
// arrays; BC6H, packed-float, signed, integer and YUV formats; GIMP's own
// codings of DXT5; files with fewer bytes than their levels.
// @return 0, -1 with *why saying what is wrong
[[nodiscard]] int read_dds(const uint8_t* data, size_t size, dds_image* img, std::string* why);

// Bytes of one DXT1 level of w x h pixels (4x4 blocks, at least one).
uint64_t dxt1_level_bytes(uint32_t w, uint32_t h);
