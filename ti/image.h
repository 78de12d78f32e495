// Pictures as velmora_ti works with them: the reader's levels as pixels,
// and the filter that makes the lower levels a file lacks from its level 0.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dds/dds_read.h"

// Decodes one level of DXT1 blocks into R, G, B, A pixels (w x h, any sides).
void decode_dxt1(const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* rgba);

// Level i of img as R, G, B, A pixels (DXT1 blocks decoded).
std::vector<uint8_t> level_pixels(const dds_image& img, size_t i);

// What the values of a picture stand for, which decides how they are averaged.
enum class level_filter : uint8_t {
    // Values averaged as they are stored: intensity formats, which hold masks
    // as often as pictures.
    stored,
    // Colour for the screen (sRGB): averaged in linear light; alpha on its
    // own. For formats that drop alpha.
    colour,
    // The same, with each pixel's colour weighted by its alpha, so that
    // transparent pixels lend no colour to their neighbours (a pixel all
    // of whose sources are transparent takes their plain mean).
    colour_alpha,
};

// Levels 1 to count - 1 made from level 0 (w x h R, G, B, A pixels at top):
// each halves the one above (a side of n becomes max(1, n / 2)), every
// pixel the mean of the area of the level above that it covers, so that an
// odd side weighs its pixels by how much of them each half holds. Values
// stay unrounded from level to level and are rounded to 8 bits at the end.
std::vector<std::vector<uint8_t>> make_levels(const uint8_t* top, uint32_t w, uint32_t h,
                                              uint32_t count, level_filter f);
