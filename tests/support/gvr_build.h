// Builder of GVRT texture chunks for tests and sample files.
//
// Layout written: "GVRT", chunk length (little-endian u32), two zero bytes,
// palette byte, format byte, width and height (big-endian u16), then data
// unchanged (palette first for CI4/CI8, then tiled levels). With an index
// prefix the chunk is preceded by 16 bytes: the magic, the big-endian
// length 8 of the rest of the prefix, and eight zero bytes.
#pragma once
#include <cstdint>
#include <optional>

#include "pixel/formats.h"
#include "support/testenv.h"

struct gvrt_opts {
    std::optional<uint32_t> chunk_len = std::nullopt;  // written instead of 8 + data.size()
    const char* index = nullptr;        // "GCIX" or "GBIX" (4 bytes used) for a prefix
};

// One chunk of format fmt (a GX_ number of pixel/formats.h), e.g.
// make_gvrt(GX_CMPR, 0, 8, 8, blocks, {.index = "GCIX"}).
bytes make_gvrt(uint8_t fmt, uint8_t palbyte, uint16_t w, uint16_t h, const bytes& data,
                const gvrt_opts& opts = {});

// An 8x8 I8 texture whose 64 pixels all hold v (80 bytes, 96 with an index
// prefix), so a DDS file tells by its pixels which texture it came from.
bytes tex(uint8_t v, const char* index = nullptr);
