// Mip levels as the textbook defines them, for the tests of velmora_ti's
// filter: written apart from it, in double precision, for power-of-two
// pictures only (where each level's pixel covers a 2^l x 2^l square of
// level 0).
#pragma once
#include <cstdint>
#include <vector>

// The sRGB curve: a value for the screen (0..1) to linear light and back.
double srgb_to_linear(double s);
double linear_to_srgb(double l);

// How a reference level averages.
enum class mip_mean {
    stored,        // every channel the plain mean of the stored values
    colour,        // colour sRGB-decoded, averaged, encoded; alpha the plain mean
    colour_alpha,  // the same with each colour weighed by its alpha
};

// Level l of a w x h picture (R, G, B, A bytes): R, G, B, A of each pixel
// in 0..255, unrounded. With alpha weighting a square without any alpha
// has no colour: -1 in its colour channels.
std::vector<double> reference_level(const std::vector<uint8_t>& px, uint32_t w, uint32_t h,
                                    unsigned l, mip_mean m);

// A 32x32 test picture: 0 a black and white checkerboard, 1 a cut-out
// (columns of opaque green beside transparent red), 2 gradients with noise
// and alpha (a third of the pixels transparent).
std::vector<uint8_t> mip_picture(int which);
