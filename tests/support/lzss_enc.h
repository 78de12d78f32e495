// An LZSS encoder for tests, benchmarks and the sample maker, producing the
// stream that dec_lzss reads: flag bytes LSB first (1 = literal), references
// b0 b1 naming (b1 & 15) + 3 bytes at the absolute window position
// b0 + (b1 >> 4) * 256 of a zero-filled 4096-byte window written from 4078 on.
#pragma once
#include <cstdint>

#include "support/testenv.h"

// Writes a stream item by item, for hand-made streams.
struct lzss_writer {
    void literal(uint8_t b);
    // pos: absolute window position 0..4095; len: 3..18.
    void ref(unsigned pos, unsigned len);
    // The stream so far; the unused bits of the last flag byte are 0.
    const bytes& stream() const { return out; }

    // Starts an item: opens a new group's flag byte when needed and sets the
    // item's bit for a literal.
    void item(bool is_literal);

    bytes out;
    size_t flag_at = 0;
    unsigned items = 8;  // items in the current group; 8 = start a new one
};

// Greedy longest-match encoding of plain. Matches may overlap the bytes
// being produced and may read the window's initial zeros.
bytes lzss_encode(const bytes& plain);

// The 12-byte AKLZ magic, the big-endian size of plain and its stream.
bytes make_aklz(const bytes& plain);
