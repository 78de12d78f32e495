// PNG files in and out: the one picture format every image editor saves.
// Decoding and encoding are the stb image library's (Debian's libstb-dev,
// compiled into the program, so the Windows .exe stays one file).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dds/dds_read.h"

// Whether [data, data + size) starts with the PNG signature.
bool is_png(const uint8_t* data, size_t size);

// The width and height that a PNG file's header (its IHDR chunk, first
// after the signature) gives, without decoding it. @return false when the
// file does not start with a signature and a whole IHDR chunk
bool png_size(const uint8_t* data, size_t size, uint32_t* w, uint32_t* h);

// Reads a PNG file of any colour type and bit depth (palette, grey, grey with
// alpha, RGB, RGBA; 1 to 16 bits; interlaced or not) as one level of R, G,
// B, A pixels, 16-bit samples rounded to 8 bits; img->grey when the file
// holds no colour. Sides above 16,384 are refused.
// @return 0, -1 with *why saying what is wrong
[[nodiscard]] int read_png(const uint8_t* data, size_t size, dds_image* img, std::string* why);

// Encodes w x h pixels (R, G, B, A, rows from the top) as a PNG file of
// 8-bit samples with channels 1 (grey: the R values), 2 (grey and alpha),
// 3 (RGB) or 4 (RGBA). @return false when it cannot (no memory, bad sizes)
bool write_png(const uint8_t* rgba, uint32_t w, uint32_t h, unsigned channels,
               std::vector<uint8_t>* out);

// The fewest channels of write_png that hold w x h R, G, B, A pixels
// exactly: grey (1, or 2 with alpha) when grey is asked and every pixel has
// R = G = B, else RGB (3, or 4 with alpha); alpha when a pixel is not opaque.
unsigned png_channels(const uint8_t* rgba, uint32_t w, uint32_t h, bool grey);
