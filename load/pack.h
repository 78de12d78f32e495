// The AKLZ compressor (velmora_ti's; velmora_tc only decodes): an LZSS encoder for the stream that
// dec_lzss reads, and the AKLZ file around it.
//
// Stream rules: groups of one flag byte (least-significant bit first,
// 1 = literal) and up to eight items; a literal is one byte, a reference two
// bytes b0 b1 naming (b1 & 15) + 3 bytes (3 to 18) at the absolute window
// position b0 | (b1 >> 4) << 8 of a 4096-byte window that starts zero-filled
// with its write position at 4078.
#pragma once
#include <cstdint>
#include <vector>

// Encodes [in, in + n) into *out (replaced). Matches come from hash chains
// over the last 4096 bytes (the window's initial zeros included) and are
// chosen by lazy parsing: a match is put off by one byte when the next
// position starts a longer one. The encoder holds a copy of the input; *out
// is given the capacity of the longest stream there can be at once, so it
// never moves while it grows (capacity not yet written takes no memory).
void pack_lzss(const uint8_t* in, uint32_t n, std::vector<uint8_t>* out);

// The whole AKLZ file for [block, block + size) (aklz_min_size to
// aklz_max_size bytes) into *out, the stream encoded in place behind the
// header. The stream is decoded again with dec_lzss and compared with the
// block before it is handed out. Besides the block and *out, one buffer of
// the block's size is held at a time: the encoder's copy, then the decoding.
// @return 0, -501 size out of range, -505 the stream did not decode back
[[nodiscard]] int pack_aklz(const uint8_t* block, uint32_t size, std::vector<uint8_t>* out);
