// A writer of PNG files for tests that shares nothing with the tool's: the
// chunks put together one by one, the image data in stored (uncompressed)
// deflate blocks spread over several IDAT chunks, the rows filtered with
// each of the five filter types in turn, and Adam7's seven passes when
// interlaced.
#pragma once
#include <cstdint>
#include <vector>

#include "support/testenv.h"

struct png_layout {
    uint8_t colour;   // colour type: 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    uint8_t depth;    // bits per sample: 1, 2, 4, 8 or 16, as the colour type allows
    bool interlaced;  // Adam7
};

// Samples per pixel of a colour type: 1, 3, 1, 2 or 4.
unsigned png_samples(uint8_t colour);

// A w x h PNG file. samples holds each pixel's samples in order (for colour
// type 3 the palette index), rows from the top, each below 2^depth; plte
// the palette's R, G, B triples, trns the tRNS chunk's bytes (none when
// empty).
bytes make_png(const png_layout& lay, uint32_t w, uint32_t h, const std::vector<uint16_t>& samples,
               const bytes& plte = {}, const bytes& trns = {});

// A chunk of type (4 letters) with data, its length and CRC as a PNG file holds them.
bytes png_chunk(const char* type, const bytes& data);
