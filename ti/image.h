// Pictures as velmora_ti works with them: the DDS reader's levels, and what
// fills in what a file lacks: a DXT1 decoder and the 2x2 box filter.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "dds/dds_read.h"

// Decodes one level of DXT1 blocks into R, G, B, A pixels (w x h, multiples of 4).
void decode_dxt1(const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* rgba);

// The next smaller level of a w x h RGBA level: each pixel the rounded mean
// of a 2x2 square.
std::vector<uint8_t> box_half(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h);
