// Encoders from row-order pixels to the console's tiled texture layout, for
// the tests and the sample maker. Formats are named by their GameCube format
// number (the GX_ names of pixel/formats.h): I4, I8, RGB565, RGB5A3, RGBA8,
// CI4, CI8 and CMPR.
//
// Row-order input of one level ("rows"), top row first, left to right:
//   I4, CI4       one byte per pixel holding 0..15; the encoder packs two
//                 pixels per byte, the left one in the high nibble
//   I8, CI8       one byte per pixel
//   RGB565,RGB5A3 two bytes per pixel, the 16-bit value big-endian as stored
//   RGBA8         four bytes per pixel: A, R, G, B; the encoder splits each
//                 4x4 tile into its alpha-red and green-blue halves
//   CMPR          8-byte DXT1 blocks as a DDS file holds them (colour words
//                 little-endian, leftmost pixel in the low two bits of each
//                 index byte), (w/4) x (h/4) blocks, rows of blocks from the
//                 top; the encoder makes the colour words big-endian, mirrors
//                 the index bits and groups 2x2 blocks into 8x8 tiles
//
// Width and height must be multiples of the format's tile (8x8 for I4, CI4
// and CMPR, 8x4 for I8 and CI8, 4x4 for the 16- and 32-bit formats), which
// every level down to 8x8 is. Wrong sizes throw std::invalid_argument.
#pragma once
#include <cstdint>
#include <vector>

#include "support/testenv.h"

// Bytes that one tiled level of w x h pixels takes.
uint32_t gx_level_size(uint8_t fmt, uint32_t w, uint32_t h);

// Bytes of row-order input that tile_level expects for w x h pixels.
uint32_t gx_rows_size(uint8_t fmt, uint32_t w, uint32_t h);

// One level: rows (gx_rows_size bytes) -> tiled bytes (gx_level_size).
bytes tile_level(uint8_t fmt, const bytes& rows, uint32_t w, uint32_t h);

// A mip chain: levels[0] is w x h, each further level half the sides of the
// one before; the tiled levels one after another, as a texture stores them.
bytes tile_mips(uint8_t fmt, const std::vector<bytes>& levels, uint32_t w, uint32_t h);
