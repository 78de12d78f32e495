// Pixel converters. Each one reads a texture as the game file stores it,
// untiles every level straight into the output block of the run (with the
// per-element changes of its format on the way) and hands the pixels to a
// sink, which is dds_out except in the tests and benchmarks. The input is
// never written.
//
// The loops come in kernel sets (scalar, sse2, avx2, avx512bw, avx512vbmi),
// each a table of function pointers filled at compile time; the caller picks
// one set per run in pixel_ctx. Every set gives the same bytes.
#include "pixel/convert.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "base/byteorder.h"
#include "base/status.h"
#include "dds/dds_format.h"
#include "host/host.h"
#include "pixel/formats.h"
#include "pixel/tile.h"
#include "pixel/vec.h"
#include "pixel/widen.h"

#ifdef VELMORA_AVX2
// GCC 12's AVX-512 intrinsics fill their unused result operand with a
// variable initialised from itself, which its own uninitialised-use warnings
// then report at every use; the warnings are for the header, not this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace {

// ---------------------------------------------------------------------------
// One element at a time: the scalar kernels and the tails of the others.

// One RGB5A3 value (host integer) to B, G, R, A at dst.
inline void expand_a3rgb5(uint16_t w, uint8_t* dst) { put_le32(dst, rgb5a3_bgra(w)); }

// Reverses the four 2-bit fields of each CMPR index byte in a 4-byte word:
// the console keeps the leftmost pixel in the top bits, DXT1 in the bottom
// bits. Works byte by byte, so the word's byte order does not matter.
inline uint32_t mirror_indices(uint32_t x) {
    return (x & 0x03030303u) << 6 | (x & 0x0C0C0C0Cu) << 2 | (x >> 2 & 0x0C0C0C0Cu) |
           (x >> 6 & 0x03030303u);
}

// Swaps the two bytes of both 16-bit halves of a 4-byte word, in any byte order.
inline uint32_t swap_halves(uint32_t x) { return (x & 0x00FF00FFu) << 8 | (x >> 8 & 0x00FF00FFu); }

// One CMPR block at src -> one DXT1 block at dst (may be src).
inline void fix_block(const uint8_t* src, uint8_t* dst) {
    const uint32_t colours = swap_halves(host32(src));
    const uint32_t indices = mirror_indices(host32(src + 4));
    put_host32(dst, colours);
    put_host32(dst + 4, indices);
}

// The tables a CI4 or CI8 conversion looks its indices up in.
struct word_table;
struct ci_lut {
    size_t esz = 2;           // bytes of an output pixel: 4 (B, G, R, A) or 2
    uint8_t table[256 * 4];   // the output pixel of each palette entry
    uint8_t pairs[256 * 8];   // CI4: the two output pixels of each index byte
    // The table in byte planes: byte b of entry i's pixel at planes[256 * b + i]
    // (esz planes), for the lookups that hold them in registers.
    uint8_t planes[256 * 4];
    const word_table* words = nullptr;  // CI8 in the avx2 set
};

// ---------------------------------------------------------------------------
// The scalar kernels: one pixel at a time, plain integer code. They are the
// reference the vector forms are checked against.

void untile_scalar(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down,
                   uint32_t unit, uint32_t units) {
    untile_bands(src, dst, across, down, unit, units, true);
}

uint8_t swap16_scalar(const uint8_t* src, uint8_t* dst, size_t n) {
    uint8_t first = 0xFF;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t hi = src[2 * i], lo = src[2 * i + 1];
        dst[2 * i] = lo;
        dst[2 * i + 1] = hi;
        first &= hi;
    }
    return first;
}

// down bands of across tiles of 16-bit values (4 x 4 of them, rows of four
// values as units) untiled into rows with each value byte-reversed on the
// way. @return the AND of the values' first bytes as stored
uint8_t untile_swap16_scalar(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down) {
    untile_scalar(src, dst, across, down, 8, 4);
    return swap16_scalar(dst, dst, size_t(across) * down * 16);
}

void swap32_scalar(const uint8_t* src, uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t a = src[4 * i], b = src[4 * i + 1], c = src[4 * i + 2], d = src[4 * i + 3];
        dst[4 * i] = d;
        dst[4 * i + 1] = c;
        dst[4 * i + 2] = b;
        dst[4 * i + 3] = a;
    }
}

void fix_blocks_scalar(const uint8_t* src, uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) fix_block(src + 8 * i, dst + 8 * i);
}

// One band of across CMPR tiles at src: each tile's top pair of blocks goes
// to row0, its bottom pair to row1, every block made DXT1.
void cmpr_band_scalar(const uint8_t* src, uint8_t* row0, uint8_t* row1, uint32_t across) {
    for (uint32_t t = 0; t < across; ++t) {
        const uint8_t* s = src + 32 * size_t(t);
        for (size_t b = 0; b < 2; ++b) {
            fix_block(s + 8 * b, row0 + 16 * size_t(t) + 8 * b);
            fix_block(s + 16 + 8 * b, row1 + 16 * size_t(t) + 8 * b);
        }
    }
}

// RGBA8 tiles of 16 alpha-red pairs, then 16 green-blue pairs -> 16 B, G, R,
// A pixels each, in the tile's pixel order.
void rgba8_tiles_scalar(const uint8_t* src, uint8_t* dst, size_t tiles) {
    for (size_t t = 0; t < tiles; ++t, src += 64, dst += 64) {
        for (size_t p = 0; p < 16; ++p) {
            dst[4 * p] = src[32 + 2 * p + 1];
            dst[4 * p + 1] = src[32 + 2 * p];
            dst[4 * p + 2] = src[2 * p + 1];
            dst[4 * p + 3] = src[2 * p];
        }
    }
}

// down bands of across RGBA8 tiles into rows of B, G, R, A pixels: each
// tile's halves interleaved, its four rows of four pixels put in place.
void untile_rgba8_scalar(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down) {
    uint8_t tile[64];
    const size_t row = size_t(16) * across;
    for (uint32_t b = 0; b < down; ++b)
        for (uint32_t t = 0; t < across; ++t, src += 64) {
            rgba8_tiles_scalar(src, tile, 1);
            for (size_t r = 0; r < 4; ++r)
                std::memcpy(dst + row * (4 * size_t(b) + r) + 16 * size_t(t), tile + 16 * r, 16);
        }
}

// I4 bytes (two 4-bit intensities, the left pixel high) -> two bytes each,
// v * 17 (the nibble repeated).
void expand_i4_scalar(const uint8_t* src, uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t x = src[i];
        dst[2 * i] = uint8_t((x & 0xF0) | x >> 4);
        dst[2 * i + 1] = uint8_t((x & 0x0F) | x << 4);
    }
}

// n little-endian RGB5A3 values -> B, G, R, A pixels. In order, each value
// read before its pixel is written, so dst may lie below src and overlap it
// (values in the upper half of a buffer expanded into the whole of it).
void expand_a3rgb5_scalar(const uint8_t* src, uint8_t* dst, size_t n) {
    for (size_t k = 0; k < n; ++k) expand_a3rgb5(le16(src + 2 * k), dst + 4 * k);
}

void lookup_ci4_scalar(const uint8_t* idx, size_t n, const ci_lut& t, uint8_t* out) {
    const size_t e = t.esz;
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(out + 2 * e * i, t.table + e * (idx[i] >> 4), e);
        std::memcpy(out + 2 * e * i + e, t.table + e * (idx[i] & 15), e);
    }
}

void lookup_ci8_scalar(const uint8_t* idx, size_t n, const ci_lut& t, uint8_t* out) {
    const size_t e = t.esz;
    for (size_t i = 0; i < n; ++i) std::memcpy(out + e * i, t.table + e * idx[i], e);
}

// ---------------------------------------------------------------------------
// The sse2 kernels: 16-byte vectors of the compiler's vector extension, with
// the scalar loops for what is left over.

void untile_vec(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down, uint32_t unit,
                uint32_t units) {
    untile_bands(src, dst, across, down, unit, units);
}

// untile_swap16_scalar in one pass: the rows of two neighbouring tiles are
// gathered from their vectors, as untile does, and byte-reversed before they
// are stored, so the values are read once and written once.
uint8_t untile_swap16_vec(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down) {
    const size_t row = size_t(8) * across;
    v16u8 lanes = ~v16u8{};
    uint8_t rest = 0xFF;
    for (uint32_t b = 0; b < down; ++b) {
        uint8_t* col = dst + row * 4 * b;
        uint32_t t = 0;
        for (; t + 2 <= across; t += 2, col += 16, src += 64) {
            fetch_ahead(src);
            if ((t & 7) == 0) fetch_rows_for_write(col + 4 * row, row, 4);
            const v2u64 a0 = load_vec<v2u64>(src), a1 = load_vec<v2u64>(src + 16);
            const v2u64 b0 = load_vec<v2u64>(src + 32), b1 = load_vec<v2u64>(src + 48);
            lanes &= v16u8(a0 & a1 & b0 & b1);
            store_vec(col, swap16(v8u16(__builtin_shufflevector(a0, b0, 0, 2))));
            store_vec(col + row, swap16(v8u16(__builtin_shufflevector(a0, b0, 1, 3))));
            store_vec(col + 2 * row, swap16(v8u16(__builtin_shufflevector(a1, b1, 0, 2))));
            store_vec(col + 3 * row, swap16(v8u16(__builtin_shufflevector(a1, b1, 1, 3))));
        }
        for (; t < across; ++t, col += 8, src += 32)
            for (uint32_t r = 0; r < 4; ++r) rest &= swap16_scalar(src + 8 * r, col + row * r, 4);
    }
    for (int k = 0; k < 16; k += 2) rest &= lanes[k];
    return rest;
}

void swap32_vec(const uint8_t* src, uint8_t* dst, size_t n) {
    size_t e = 0;
    for (; e + 4 <= n; e += 4) store_vec(dst + 4 * e, swap32(load_vec<v4u32>(src + 4 * e)));
    swap32_scalar(src + 4 * e, dst + 4 * e, n - e);
}

// Makes the four CMPR blocks in x and y DXT1 blocks, as fix_block does: their
// colour words gathered into one vector and their index words into another,
// each changed whole, then put back (first: x's two blocks, second: y's).
inline void fix_four_blocks(v4u32 x, v4u32 y, v4u32& first, v4u32& second) {
    const v8u16 c = v8u16(__builtin_shufflevector(x, y, 0, 2, 4, 6));
    const v8u16 k = v8u16(__builtin_shufflevector(x, y, 1, 3, 5, 7));
    const v4u32 colours = v4u32(c << 8 | c >> 8);
    // Mirroring four 2-bit fields: swap the nibbles, then the fields in each.
    const v8u16 k4 = (k << 4 & 0xF0F0) | (k >> 4 & 0x0F0F);
    const v4u32 indices = v4u32((k4 << 2 & 0xCCCC) | (k4 >> 2 & 0x3333));
    first = __builtin_shufflevector(colours, indices, 0, 4, 1, 5);
    second = __builtin_shufflevector(colours, indices, 2, 6, 3, 7);
}

// Each stretch of four blocks is read whole before it is written: dst may be src.
void fix_blocks_vec(const uint8_t* src, uint8_t* dst, size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        v4u32 lo, hi;
        fix_four_blocks(load_vec<v4u32>(src + 8 * i), load_vec<v4u32>(src + 8 * i + 16), lo, hi);
        store_vec(dst + 8 * i, lo);
        store_vec(dst + 8 * i + 16, hi);
    }
    fix_blocks_scalar(src + 8 * i, dst + 8 * i, n - i);
}

void cmpr_band_vec(const uint8_t* src, uint8_t* row0, uint8_t* row1, uint32_t across) {
    for (uint32_t t = 0; t < across; ++t) {
        v4u32 first, second;
        fix_four_blocks(load_vec<v4u32>(src + 32 * size_t(t)),
                        load_vec<v4u32>(src + 32 * size_t(t) + 16), first, second);
        store_vec(row0 + 16 * size_t(t), first);
        store_vec(row1 + 16 * size_t(t), second);
    }
}

// untile_rgba8_scalar in one pass: each tile's four rows of pixels are made
// in vectors and stored at their rows. Reversing the bytes of every pair
// first makes the pixel the blue-green pair followed by the red-alpha pair,
// so interleaving and reversing the pixels are one pass over whole 16-bit
// lanes, right in any host byte order.
void untile_rgba8_vec(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down) {
    const size_t row = size_t(16) * across;
    for (uint32_t b = 0; b < down; ++b) {
        uint8_t* col = dst + row * 4 * b;
        for (uint32_t t = 0; t < across; ++t, src += 64, col += 16) {
            fetch_ahead(src);
            if ((t & 3) == 0) fetch_rows_for_write(col + 4 * row, row, 4);
            const v8u16 ra0 = swap16(load_vec<v8u16>(src)), ra1 = swap16(load_vec<v8u16>(src + 16));
            const v8u16 bg0 = swap16(load_vec<v8u16>(src + 32));
            const v8u16 bg1 = swap16(load_vec<v8u16>(src + 48));
            store_vec(col, __builtin_shufflevector(bg0, ra0, 0, 8, 1, 9, 2, 10, 3, 11));
            store_vec(col + row, __builtin_shufflevector(bg0, ra0, 4, 12, 5, 13, 6, 14, 7, 15));
            store_vec(col + 2 * row, __builtin_shufflevector(bg1, ra1, 0, 8, 1, 9, 2, 10, 3, 11));
            store_vec(col + 3 * row, __builtin_shufflevector(bg1, ra1, 4, 12, 5, 13, 6, 14, 7, 15));
        }
    }
}

void expand_i4_vec(const uint8_t* src, uint8_t* dst, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        // In 16-bit lanes, a shift by 4 of the masked nibbles moves no bits
        // from one byte into the other.
        const v8u16 x = load_vec<v8u16>(src + i);
        const v8u16 h = x & 0xF0F0, l = x & 0x0F0F;
        const v16u8 hi = v16u8(h | h >> 4), lo = v16u8(l | l << 4);
        store_vec(dst + 2 * i, __builtin_shufflevector(hi, lo, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20,
                                                       5, 21, 6, 22, 7, 23));
        store_vec(dst + 2 * i + 16, __builtin_shufflevector(hi, lo, 8, 24, 9, 25, 10, 26, 11, 27,
                                                            12, 28, 13, 29, 14, 30, 15, 31));
    }
    expand_i4_scalar(src + i, dst + 2 * i, n - i);
}

// expand_a3rgb5 on eight values in 16-bit lanes, as two halves per pixel:
// blue | green << 8 and red | alpha << 8. Two channels share a lane, so one
// shift widens both (v << 3 | v >> 2 for 5 bits, v << 4 | v for 4 bits); the
// form is selected by bit 15 spread over the lane. The halves are then
// interleaved into B, G, R, A pixels (on a little-endian host).
inline void expand_a3rgb5_x8(v8u16 w, uint8_t* dst) {
    const v8u16 m = v8u16(v8i16(w) >> 15);
    const v8u16 x5 = (w & 0x1F) | (w << 3 & 0x1F00);
    const v8u16 bg5 = x5 << 3 | (x5 >> 2 & 0x0707);
    const v8u16 r5 = w >> 10 & 0x1F;
    const v8u16 ra5 = r5 << 3 | r5 >> 2 | 0xFF00;
    const v8u16 x4 = (w & 0x0F) | (w << 4 & 0x0F00);
    const v8u16 bg4 = x4 | x4 << 4;
    const v8u16 r4 = w >> 8 & 0x0F;
    const v8u16 ra4 = r4 | r4 << 4 | (w & 0x7000) << 1;
    const v8u16 bg = (bg5 & m) | (bg4 & ~m), ra = (ra5 & m) | (ra4 & ~m);
    store_vec(dst, __builtin_shufflevector(bg, ra, 0, 8, 1, 9, 2, 10, 3, 11));
    store_vec(dst + 16, __builtin_shufflevector(bg, ra, 4, 12, 5, 13, 6, 14, 7, 15));
}

// As expand_a3rgb5_scalar, dst may lie below src: each group of eight values
// is loaded before its 32 bytes are stored.
void expand_a3rgb5_vec(const uint8_t* src, uint8_t* dst, size_t n) {
    size_t k = 0;
    if (little_host) {
        for (; k + 8 <= n; k += 8) expand_a3rgb5_x8(load_vec<v8u16>(src + 2 * k), dst + 4 * k);
    }
    expand_a3rgb5_scalar(src + 2 * k, dst + 4 * k, n - k);
}

// Entries of 2 or 4 bytes, 32 bytes of entries at a time put together in the
// lanes of two vectors and stored whole. A lane keeps its entry's bytes as
// they are, so this holds in any host byte order. @return the indices done
template <size_t N>
size_t lookup_packed(const uint8_t* idx, size_t n, const uint8_t* table, uint8_t* out) {
    static_assert(N == 2 || N == 4);
    size_t i = 0;
    if constexpr (N == 2) {
        uint16_t t[256];
        std::memcpy(t, table, sizeof t);
        for (; i + 16 <= n; i += 16) {
            const uint8_t* x = idx + i;
            const v8u16 a = {t[x[0]], t[x[1]], t[x[2]], t[x[3]],
                             t[x[4]], t[x[5]], t[x[6]], t[x[7]]};
            const v8u16 b = {t[x[8]],  t[x[9]],  t[x[10]], t[x[11]],
                             t[x[12]], t[x[13]], t[x[14]], t[x[15]]};
            store_vec(out + 2 * i, a);
            store_vec(out + 2 * i + 16, b);
        }
    } else {
        uint32_t t[256];
        std::memcpy(t, table, sizeof t);
        for (; i + 8 <= n; i += 8) {
            const uint8_t* x = idx + i;
            const v4u32 a = {t[x[0]], t[x[1]], t[x[2]], t[x[3]]};
            const v4u32 b = {t[x[4]], t[x[5]], t[x[6]], t[x[7]]};
            store_vec(out + 4 * i, a);
            store_vec(out + 4 * i + 16, b);
        }
    }
    return i;
}

// CI4: one lookup per index byte in the table of pixel pairs; 4-byte pairs
// (2-byte pixels) packed into vectors, 8-byte ones copied one at a time.
void lookup_ci4_vec(const uint8_t* idx, size_t n, const ci_lut& t, uint8_t* out) {
    if (t.esz == 2) {
        const size_t k = lookup_packed<4>(idx, n, t.pairs, out);
        idx += k;
        out += 4 * k;
        n -= k;
    }
    const size_t pair = 2 * t.esz;
    for (size_t i = 0; i < n; ++i) std::memcpy(out + pair * i, t.pairs + pair * idx[i], pair);
}

void lookup_ci8_vec(const uint8_t* idx, size_t n, const ci_lut& t, uint8_t* out) {
    const size_t k = t.esz == 4 ? lookup_packed<4>(idx, n, t.table, out)
                                : lookup_packed<2>(idx, n, t.table, out);
    lookup_ci8_scalar(idx + k, n - k, t, out + t.esz * k);
}

// ---------------------------------------------------------------------------
// The avx2 kernels: 32-byte AVX2 forms where there are some, and two CI
// lookups that use only SSSE3 or SSE4.1, which every AVX2 host has. Each
// does the whole groups it can and leaves the rest to the sse2 form.
//
// Before it hands the rest on, a 32-byte loop clears the upper halves of the
// vector registers (vzeroupper). The sse2 forms are plain SSE code, which
// pays for upper halves left set on every instruction, until some later
// code clears them; GCC clears them itself before a return or a call, but
// not before a tail call. Without it here, every RGB565 conversion after one
// I4 conversion ran five times slower.

#ifdef VELMORA_AVX2
// Stores the 64 bytes x0 y0 x1 y1 ... x31 y31 at dst. The byte interleave
// works within 16-byte halves, so the halves are put in order when stored.
__attribute__((target("avx2"))) inline void store_interleaved_avx2(uint8_t* dst, __m256i x,
                                                                   __m256i y) {
    const __m256i lo = _mm256_unpacklo_epi8(x, y), hi = _mm256_unpackhi_epi8(x, y);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32),
                        _mm256_permute2x128_si256(lo, hi, 0x31));
}

// expand_a3rgb5 on 16 values at a time. Each form is made as two vectors of
// 16-bit lanes, blue | red << 8 and green | alpha << 8, which a byte
// interleave turns into B, G, R, A pixels; the form is chosen per byte by bit
// 15 spread over the lane. Opaque: a 5-bit field c at bits k..k+4 with all
// else clear, times 2^(16 - k) * 33 / 4, has c << 3 | c >> 2 in the high half
// of the 32-bit product. Translucent: each 4-bit channel times 17 is a byte
// shuffle of a table of the 16 results. As in the other forms, dst may lie
// below src: each 16 values are loaded before their 64 bytes are stored.
__attribute__((target("avx2"))) void expand_a3rgb5_avx2(const uint8_t* src, uint8_t* dst,
                                                        size_t n) {
    const __m256i times17 = _mm256_setr_epi8(0, 17, 34, 51, 68, 85, 102, 119, char(136),
                                             char(153), char(170), char(187), char(204),
                                             char(221), char(238), char(255), 0, 17, 34, 51, 68,
                                             85, 102, 119, char(136), char(153), char(170),
                                             char(187), char(204), char(221), char(238),
                                             char(255));
    const __m256i nibbles = _mm256_set1_epi16(0x0F0F), low_nibble = _mm256_set1_epi16(0x000F);
    const __m256i green5 = _mm256_set1_epi16(0x03E0), red5 = _mm256_set1_epi16(0x7C00);
    const __m256i alpha3 = _mm256_set1_epi16(0x7000), full = _mm256_set1_epi16(short(0xFF00));
    size_t k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * k));
        const __m256i m = _mm256_srai_epi16(w, 15);
        const __m256i b5 = _mm256_mulhi_epu16(_mm256_slli_epi16(w, 11), _mm256_set1_epi16(264));
        const __m256i g5 =
            _mm256_mulhi_epu16(_mm256_and_si256(w, green5), _mm256_set1_epi16(16896));
        const __m256i r5 = _mm256_mulhi_epu16(_mm256_and_si256(w, red5), _mm256_set1_epi16(528));
        const __m256i br5 = _mm256_or_si256(b5, _mm256_slli_epi16(r5, 8));
        const __m256i ga5 = _mm256_or_si256(g5, full);
        const __m256i br4 = _mm256_shuffle_epi8(times17, _mm256_and_si256(w, nibbles));
        const __m256i g4 =
            _mm256_shuffle_epi8(times17, _mm256_and_si256(_mm256_srli_epi16(w, 4), low_nibble));
        const __m256i ga4 =
            _mm256_or_si256(g4, _mm256_slli_epi16(_mm256_and_si256(w, alpha3), 1));
        const __m256i br = _mm256_blendv_epi8(br4, br5, m), ga = _mm256_blendv_epi8(ga4, ga5, m);
        store_interleaved_avx2(dst + 4 * k, br, ga);
    }
    _mm256_zeroupper();
    expand_a3rgb5_vec(src + 2 * k, dst + 4 * k, n - k);
}

__attribute__((target("avx2"))) void expand_i4_avx2(const uint8_t* src, uint8_t* dst,
                                                    size_t n) {
    const __m256i high = _mm256_set1_epi8(char(0xF0)), low = _mm256_set1_epi8(0x0F);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i h = _mm256_and_si256(x, high), l = _mm256_and_si256(x, low);
        const __m256i hi = _mm256_or_si256(h, _mm256_srli_epi16(h, 4));
        const __m256i lo = _mm256_or_si256(l, _mm256_slli_epi16(l, 4));
        store_interleaved_avx2(dst + 2 * i, hi, lo);
    }
    _mm256_zeroupper();
    expand_i4_vec(src + i, dst + 2 * i, n - i);
}

// Makes the four CMPR blocks in x DXT1 blocks: one byte shuffle swaps the
// bytes of the colour words, and each index byte is mirrored by two shuffles
// from tables of its nibbles mirrored (the low nibble's two fields reversed
// and moved to the top, the high one's reversed); a blend takes the index
// words from the second.
__attribute__((target("avx2"))) inline __m256i fix_blocks_x4(__m256i x) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 4, 5, 6, 7, 9, 8, 11, 10, 12, 13, 14, 15, 1,
                                          0, 3, 2, 4, 5, 6, 7, 9, 8, 11, 10, 12, 13, 14, 15);
    const __m256i to_top = _mm256_setr_epi8(
        0x00, 0x40, char(0x80), char(0xC0), 0x10, 0x50, char(0x90), char(0xD0), 0x20, 0x60,
        char(0xA0), char(0xE0), 0x30, 0x70, char(0xB0), char(0xF0), 0x00, 0x40, char(0x80),
        char(0xC0), 0x10, 0x50, char(0x90), char(0xD0), 0x20, 0x60, char(0xA0), char(0xE0), 0x30,
        0x70, char(0xB0), char(0xF0));
    const __m256i to_bottom = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11,
                                               15, 0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7,
                                               11, 15);
    const __m256i low = _mm256_set1_epi8(0x0F);
    const __m256i mirrored =
        _mm256_or_si256(_mm256_shuffle_epi8(to_top, _mm256_and_si256(x, low)),
                        _mm256_shuffle_epi8(to_bottom,
                                            _mm256_and_si256(_mm256_srli_epi16(x, 4), low)));
    return _mm256_blend_epi32(_mm256_shuffle_epi8(x, swap), mirrored, 0xAA);
}

__attribute__((target("avx2"))) void fix_blocks_avx2(const uint8_t* src, uint8_t* dst,
                                                     size_t n) {
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 8 * i),
                            fix_blocks_x4(_mm256_loadu_si256(
                                reinterpret_cast<const __m256i*>(src + 8 * i))));
    }
    _mm256_zeroupper();
    fix_blocks_vec(src + 8 * i, dst + 8 * i, n - i);
}

// Tile pairs: the top rows of both tiles and their bottom rows are each put
// together in one vector.
__attribute__((target("avx2"))) void cmpr_band_avx2(const uint8_t* src, uint8_t* row0,
                                                    uint8_t* row1, uint32_t across) {
    uint32_t t = 0;
    for (; t + 2 <= across; t += 2) {
        const uint8_t* s = src + 32 * size_t(t);
        const __m256i x = fix_blocks_x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
        const __m256i y =
            fix_blocks_x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row0 + 16 * size_t(t)),
                            _mm256_permute2x128_si256(x, y, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row1 + 16 * size_t(t)),
                            _mm256_permute2x128_si256(x, y, 0x31));
    }
    _mm256_zeroupper();
    cmpr_band_vec(src + 32 * size_t(t), row0 + 16 * size_t(t), row1 + 16 * size_t(t),
                  across - t);
}
#endif

#ifdef VELMORA_AVX2
// The table of a CI8 texture as 64-bit words, for lookup_ci8_sse41: at[k][i]
// is entry i (n bytes, as they lie in the table) moved to the k-th place of a
// word of 8 / n entries on this little-endian host, so that a word of 8 / n
// pixels is the OR of one such word per pixel.
struct word_table {
    uint64_t at[4][256];
    word_table(const uint8_t* table, size_t n) {
        for (size_t i = 0; i < 256; ++i) {
            uint64_t e = 0;
            for (size_t b = 0; b < n; ++b) e |= uint64_t(table[n * i + b]) << (8 * b);
            for (size_t k = 0; k < 8 / n; ++k) at[k][i] = e << (8 * n * k);
        }
    }
};
#endif

#ifdef VELMORA_AVX2
// CI8 lookups of N = 2 or 4 bytes, as 32 + 16 output bytes at a time made in
// two ways that keep different parts of the core busy, so that they overlap:
// the first 32 bytes as four words of pixels, each the OR of words of w
// fetched by the ORs themselves, their index bytes taken apart from one load
// by shifts; the last 16 put together in the lanes of a vector from table,
// one index byte load per entry (SSE4.1 inserts). @return the indices done
template <size_t N>
__attribute__((target("sse4.1"))) size_t lookup_ci8_sse41(const uint8_t* idx, size_t n,
                                                          const word_table& w,
                                                          const uint8_t* table, uint8_t* out) {
    static_assert(N == 2 || N == 4);
    constexpr size_t per_word = 8 / N;              // entries in a word
    constexpr size_t step = 4 * per_word + 16 / N;  // indices of an iteration
    using entry = std::conditional_t<N == 2, uint16_t, uint32_t>;
    entry t[256];
    std::memcpy(t, table, sizeof t);
    size_t i = 0;
    for (; i + step <= n; i += step) {
        const uint8_t* p = idx + i;
        uint8_t* o = out + N * i;
        for (size_t k = 0; k < 4; ++k) {
            uint64_t word = 0;
            if constexpr (N == 2) {
                uint32_t x;
                std::memcpy(&x, p + 4 * k, 4);
                word = w.at[0][x & 255] | w.at[1][x >> 8 & 255] | w.at[2][x >> 16 & 255] |
                       w.at[3][x >> 24];
            } else {
                uint16_t x;
                std::memcpy(&x, p + 2 * k, 2);
                word = w.at[0][x & 255] | w.at[1][x >> 8];
            }
            std::memcpy(o + 8 * k, &word, 8);
        }
        const uint8_t* q = p + 4 * per_word;
        __m128i v;
        if constexpr (N == 2) {
            v = _mm_cvtsi32_si128(t[q[0]]);
            v = _mm_insert_epi16(v, short(t[q[1]]), 1);
            v = _mm_insert_epi16(v, short(t[q[2]]), 2);
            v = _mm_insert_epi16(v, short(t[q[3]]), 3);
            v = _mm_insert_epi16(v, short(t[q[4]]), 4);
            v = _mm_insert_epi16(v, short(t[q[5]]), 5);
            v = _mm_insert_epi16(v, short(t[q[6]]), 6);
            v = _mm_insert_epi16(v, short(t[q[7]]), 7);
        } else {
            v = _mm_cvtsi32_si128(int(t[q[0]]));
            v = _mm_insert_epi32(v, int(t[q[1]]), 1);
            v = _mm_insert_epi32(v, int(t[q[2]]), 2);
            v = _mm_insert_epi32(v, int(t[q[3]]), 3);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), v);
    }
    return i;
}

// CI4 lookups from the table of 16 entries of E bytes with the byte shuffle
// of SSSE3: split into E vectors of their first, second, ... bytes, the table
// lets one shuffle look up one byte of 16 pixels. 16 index bytes (32 pixels)
// an iteration; the left pixel of a byte is its high nibble.
// @return the index bytes done
template <size_t E>
__attribute__((target("ssse3"))) size_t lookup_ci4_ssse3(const uint8_t* idx, size_t n,
                                                         const uint8_t* table, uint8_t* out) {
    static_assert(E == 2 || E == 4);
    __m128i t[E];
    for (size_t k = 0; k < E; ++k) {
        uint8_t plane[16];
        for (size_t i = 0; i < 16; ++i) plane[i] = table[E * i + k];
        t[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane));
    }
    const __m128i low = _mm_set1_epi8(0x0F);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(idx + i));
        const __m128i left = _mm_and_si128(_mm_srli_epi16(x, 4), low);
        const __m128i right = _mm_and_si128(x, low);
        // l[k] and r[k]: the entries of the left and of the right pixels of
        // the k-th group of 16 / E index bytes, in order.
        __m128i l[E], r[E];
        const __m128i l0 = _mm_shuffle_epi8(t[0], left), l1 = _mm_shuffle_epi8(t[1], left);
        const __m128i r0 = _mm_shuffle_epi8(t[0], right), r1 = _mm_shuffle_epi8(t[1], right);
        if constexpr (E == 2) {
            l[0] = _mm_unpacklo_epi8(l0, l1);
            l[1] = _mm_unpackhi_epi8(l0, l1);
            r[0] = _mm_unpacklo_epi8(r0, r1);
            r[1] = _mm_unpackhi_epi8(r0, r1);
        } else {
            const __m128i l2 = _mm_shuffle_epi8(t[2], left), l3 = _mm_shuffle_epi8(t[3], left);
            const __m128i r2 = _mm_shuffle_epi8(t[2], right), r3 = _mm_shuffle_epi8(t[3], right);
            const __m128i l01a = _mm_unpacklo_epi8(l0, l1), l01b = _mm_unpackhi_epi8(l0, l1);
            const __m128i l23a = _mm_unpacklo_epi8(l2, l3), l23b = _mm_unpackhi_epi8(l2, l3);
            const __m128i r01a = _mm_unpacklo_epi8(r0, r1), r01b = _mm_unpackhi_epi8(r0, r1);
            const __m128i r23a = _mm_unpacklo_epi8(r2, r3), r23b = _mm_unpackhi_epi8(r2, r3);
            l[0] = _mm_unpacklo_epi16(l01a, l23a);
            l[1] = _mm_unpackhi_epi16(l01a, l23a);
            l[2] = _mm_unpacklo_epi16(l01b, l23b);
            l[3] = _mm_unpackhi_epi16(l01b, l23b);
            r[0] = _mm_unpacklo_epi16(r01a, r23a);
            r[1] = _mm_unpackhi_epi16(r01a, r23a);
            r[2] = _mm_unpacklo_epi16(r01b, r23b);
            r[3] = _mm_unpackhi_epi16(r01b, r23b);
        }
        // Left and right pixels alternate.
        __m128i* o = reinterpret_cast<__m128i*>(out + 2 * E * i);
        for (size_t k = 0; k < E; ++k) {
            if constexpr (E == 2) {
                _mm_storeu_si128(o + 2 * k, _mm_unpacklo_epi16(l[k], r[k]));
                _mm_storeu_si128(o + 2 * k + 1, _mm_unpackhi_epi16(l[k], r[k]));
            } else {
                _mm_storeu_si128(o + 2 * k, _mm_unpacklo_epi32(l[k], r[k]));
                _mm_storeu_si128(o + 2 * k + 1, _mm_unpackhi_epi32(l[k], r[k]));
            }
        }
    }
    return i;
}

void lookup_ci4_x86(const uint8_t* idx, size_t n, const ci_lut& t, uint8_t* out) {
    const size_t k = t.esz == 4 ? lookup_ci4_ssse3<4>(idx, n, t.table, out)
                                : lookup_ci4_ssse3<2>(idx, n, t.table, out);
    lookup_ci4_vec(idx + k, n - k, t, out + 2 * t.esz * k);
}

void lookup_ci8_x86(const uint8_t* idx, size_t n, const ci_lut& t, uint8_t* out) {
    const size_t k = t.esz == 4 ? lookup_ci8_sse41<4>(idx, n, *t.words, t.table, out)
                                : lookup_ci8_sse41<2>(idx, n, *t.words, t.table, out);
    lookup_ci8_vec(idx + k, n - k, t, out + t.esz * k);
}
#endif

// ---------------------------------------------------------------------------
// The avx512bw and avx512vbmi kernels: the CI4 and CI8 lookups with the whole
// palette held in 64-byte registers, the other loops those of the avx2 set.
// Each lookup does the whole groups it can and leaves the rest to a narrower
// form.
//
// A group's pixels are looked up as byte planes (a vector of the first bytes
// of 64 pixels, one of their second bytes, ...) or as planes of 16-bit halves,
// and the planes put together by unpacks. Those interleave within 16-byte
// lanes, so unpacking planes in row order would leave the output's lanes out
// of order; instead the indices are put out of order first (one permute of
// the index vector), in the order the unpacks undo.

#ifdef VELMORA_AVX512
// The order of the items (bytes or 16-bit halves) of a group that unpacks
// within 16-byte lanes of `lane` items, interleaving `ways` planes into as
// many output vectors, turn into row order: place lane * j + run * v + c
// (lane j, output vector v) must hold item 4 * run * v + run * j + c, the
// c-th of the run of items that output vector v takes from lane j.
template <typename T, unsigned lane, unsigned ways>
struct unpack_order {
    static constexpr unsigned run = lane / ways;
    alignas(64) T at[4 * lane];
    constexpr unpack_order() : at{} {
        for (unsigned j = 0; j < 4; ++j)
            for (unsigned v = 0; v < ways; ++v)
                for (unsigned c = 0; c < run; ++c)
                    at[lane * j + run * v + c] = T(4 * run * v + run * j + c);
    }
};

// The same order for CI4 index bytes widened to 16-bit lanes, each lane the
// two pixels of one byte: lane w of the group comes from byte at[w].
template <unsigned ways>
struct nibble_order {
    alignas(64) uint16_t at[32];
    constexpr nibble_order() : at{} {
        const unpack_order<uint8_t, 16, ways> pixels;
        for (unsigned w = 0; w < 32; ++w) at[w] = uint16_t(pixels.at[2 * w] / 2);
    }
};

// Word permutes that take 32 4-byte entries (two registers of the table)
// apart: at[0] picks their lower 16-bit halves, at[1] their upper ones.
struct word_halves {
    alignas(64) uint16_t at[2][32];
    constexpr word_halves() : at{} {
        for (unsigned h = 0; h < 2; ++h)
            for (unsigned w = 0; w < 32; ++w) at[h][w] = uint16_t(2 * w + h);
    }
};

__attribute__((target("avx512f,avx512bw"))) inline __m512i load_512(const void* p) {
    return _mm512_loadu_si512(p);
}

__attribute__((target("avx512f,avx512bw"))) inline void store_512(uint8_t* p, __m512i v) {
    _mm512_storeu_si512(p, v);
}

// Stores the 64 pixels of E byte planes p (in the order of unpack_order<16, E>)
// at out in row order: E = 2, two bytes a pixel; E = 4, B, G, R, A.
template <size_t E>
__attribute__((target("avx512f,avx512bw"))) inline void store_byte_planes(uint8_t* out,
                                                                         const __m512i* p) {
    static_assert(E == 2 || E == 4);
    if constexpr (E == 2) {
        store_512(out, _mm512_unpacklo_epi8(p[0], p[1]));
        store_512(out + 64, _mm512_unpackhi_epi8(p[0], p[1]));
    } else {
        const __m512i bg0 = _mm512_unpacklo_epi8(p[0], p[1]);
        const __m512i bg1 = _mm512_unpackhi_epi8(p[0], p[1]);
        const __m512i ra0 = _mm512_unpacklo_epi8(p[2], p[3]);
        const __m512i ra1 = _mm512_unpackhi_epi8(p[2], p[3]);
        store_512(out, _mm512_unpacklo_epi16(bg0, ra0));
        store_512(out + 64, _mm512_unpackhi_epi16(bg0, ra0));
        store_512(out + 128, _mm512_unpacklo_epi16(bg1, ra1));
        store_512(out + 192, _mm512_unpackhi_epi16(bg1, ra1));
    }
}

// CI4 with E-byte pixels: each byte plane of the 16 entries fills every
// 16-byte lane of a register, and one byte shuffle looks up one byte of 64
// pixels. 32 index bytes an iteration, widened to 16-bit lanes whose low byte
// is the left pixel's index (the high nibble) and high byte the right one's.
// @return the index bytes done
template <size_t E>
__attribute__((target("avx512f,avx512bw"))) size_t ci4_groups_avx512(const uint8_t* idx,
                                                                    size_t n,
                                                                    const uint8_t* planes,
                                                                    uint8_t* out) {
    static constexpr nibble_order<E> order;
    __m512i t[E];
    for (size_t k = 0; k < E; ++k)
        t[k] = _mm512_broadcast_i32x4(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes + 256 * k)));
    const __m512i places = load_512(order.at);
    const __m512i right = _mm512_set1_epi16(0x0F00);
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i x = _mm512_permutexvar_epi16(
            places,
            _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(idx + i))));
        const __m512i nib = _mm512_or_si512(_mm512_srli_epi16(x, 4),
                                            _mm512_and_si512(_mm512_slli_epi16(x, 8), right));
        __m512i p[E];
        for (size_t k = 0; k < E; ++k) p[k] = _mm512_shuffle_epi8(t[k], nib);
        store_byte_planes<E>(out + 2 * E * i, p);
    }
    return i;
}

// The 16-bit entries of the 32 indices in the lanes of x from a table of 256
// in 8 registers t: a two-table word permute looks up 64 of them by the low
// 6 bits of an index; four such, chosen between by bits 6 and 7, all 256.
// @return the entries, lane by lane
__attribute__((target("avx512f,avx512bw"))) inline __m512i lookup_256_words(const __m512i* t,
                                                                          __m512i x) {
    const __mmask32 b6 = _mm512_test_epi16_mask(x, _mm512_set1_epi16(0x40));
    const __mmask32 b7 = _mm512_test_epi16_mask(x, _mm512_set1_epi16(0x80));
    const __m512i lo = _mm512_mask_blend_epi16(b6, _mm512_permutex2var_epi16(t[0], x, t[1]),
                                               _mm512_permutex2var_epi16(t[2], x, t[3]));
    const __m512i hi = _mm512_mask_blend_epi16(b6, _mm512_permutex2var_epi16(t[4], x, t[5]),
                                               _mm512_permutex2var_epi16(t[6], x, t[7]));
    return _mm512_mask_blend_epi16(b7, lo, hi);
}

// CI8 by word permutes (AVX-512BW). 2-byte pixels: the table as it is, its
// 16-bit lanes the pixels. 4-byte pixels: two planes of 16-bit halves (blue
// and green, red and alpha) taken apart from the table, looked up alike and
// interleaved by word unpacks, the indices in the order of unpack_order<8, 2>.
// 32 indices an iteration. @return the indices done
template <size_t E>
__attribute__((target("avx512f,avx512bw"))) size_t ci8_groups_avx512bw(const uint8_t* idx,
                                                                      size_t n,
                                                                      const uint8_t* table,
                                                                      uint8_t* out) {
    static_assert(E == 2 || E == 4);
    size_t i = 0;
    if constexpr (E == 2) {
        __m512i t[8];
        for (size_t k = 0; k < 8; ++k) t[k] = load_512(table + 64 * k);
        for (; i + 32 <= n; i += 32) {
            const __m512i x = _mm512_cvtepu8_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(idx + i)));
            store_512(out + 2 * i, lookup_256_words(t, x));
        }
    } else {
        static constexpr unpack_order<uint16_t, 8, 2> order;
        static constexpr word_halves halves;
        const __m512i even = load_512(halves.at[0]), odd = load_512(halves.at[1]);
        __m512i bg[8], ra[8];
        for (size_t k = 0; k < 8; ++k) {
            const __m512i a = load_512(table + 128 * k), b = load_512(table + 128 * k + 64);
            bg[k] = _mm512_permutex2var_epi16(a, even, b);
            ra[k] = _mm512_permutex2var_epi16(a, odd, b);
        }
        const __m512i places = load_512(order.at);
        for (; i + 32 <= n; i += 32) {
            const __m512i x = _mm512_permutexvar_epi16(
                places, _mm512_cvtepu8_epi16(
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(idx + i))));
            const __m512i lo = lookup_256_words(bg, x), hi = lookup_256_words(ra, x);
            store_512(out + 4 * i, _mm512_unpacklo_epi16(lo, hi));
            store_512(out + 4 * i + 64, _mm512_unpackhi_epi16(lo, hi));
        }
    }
    return i;
}

// CI8 by byte permutes (VBMI): each byte plane of the 256 entries fills 4
// registers, a two-table byte permute looks up 128 of them by the low 7 bits
// of an index, and bit 7 chooses between two such. 64 indices an iteration,
// in the order of unpack_order<16, E>. @return the indices done
template <size_t E>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t ci8_groups_vbmi(
    const uint8_t* idx, size_t n, const uint8_t* planes, uint8_t* out) {
    static constexpr unpack_order<uint8_t, 16, E> order;
    __m512i t[E][4];
    for (size_t k = 0; k < E; ++k)
        for (size_t q = 0; q < 4; ++q) t[k][q] = load_512(planes + 256 * k + 64 * q);
    const __m512i places = load_512(order.at);
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i x = _mm512_permutexvar_epi8(places, load_512(idx + i));
        const __mmask64 upper = _mm512_movepi8_mask(x);  // indices 128 to 255
        __m512i p[E];
        for (size_t k = 0; k < E; ++k)
            p[k] = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(t[k][0], x, t[k][1]),
                                          _mm512_permutex2var_epi8(t[k][2], x, t[k][3]));
        store_byte_planes<E>(out + E * i, p);
    }
    return i;
}

// The rest of each lookup goes to the forms of the avx2 set (CI4) and of the
// sse2 set (CI8, whose avx2 form needs the word table these sets do not make).
void lookup_ci4_avx512(const uint8_t* idx, size_t n, const ci_lut& t, uint8_t* out) {
    const size_t k = t.esz == 4 ? ci4_groups_avx512<4>(idx, n, t.planes, out)
                                : ci4_groups_avx512<2>(idx, n, t.planes, out);
    lookup_ci4_x86(idx + k, n - k, t, out + 2 * t.esz * k);
}

void lookup_ci8_avx512bw(const uint8_t* idx, size_t n, const ci_lut& t, uint8_t* out) {
    const size_t k = t.esz == 4 ? ci8_groups_avx512bw<4>(idx, n, t.table, out)
                                : ci8_groups_avx512bw<2>(idx, n, t.table, out);
    lookup_ci8_vec(idx + k, n - k, t, out + t.esz * k);
}

void lookup_ci8_vbmi(const uint8_t* idx, size_t n, const ci_lut& t, uint8_t* out) {
    const size_t k = t.esz == 4 ? ci8_groups_vbmi<4>(idx, n, t.planes, out)
                                : ci8_groups_vbmi<2>(idx, n, t.planes, out);
    lookup_ci8_vec(idx + k, n - k, t, out + t.esz * k);
}
#endif

// ---------------------------------------------------------------------------
// The kernel sets.

struct pixel_kernels {
    // down bands of across tiles of units units of unit bytes, tiled -> rows
    void (*untile)(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down,
                   uint32_t unit, uint32_t units);
    // n 16-bit values byte-reversed (dst may be src); @return the AND of
    // their first bytes
    uint8_t (*swap16)(const uint8_t* src, uint8_t* dst, size_t n);
    // untile of 16-bit tiles and swap16 of their values in one; @return as swap16
    uint8_t (*untile_swap16)(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down);
    void (*swap32)(const uint8_t* src, uint8_t* dst, size_t n);  // dst may be src
    void (*fix_blocks)(const uint8_t* src, uint8_t* dst, size_t n);  // dst may be src
    void (*cmpr_band)(const uint8_t* src, uint8_t* row0, uint8_t* row1, uint32_t across);
    // down bands of across RGBA8 tiles -> rows of B, G, R, A pixels
    void (*untile_rgba8)(const uint8_t* src, uint8_t* dst, uint32_t across, uint32_t down);
    void (*expand_i4)(const uint8_t* src, uint8_t* dst, size_t n);
    void (*expand_a3rgb5)(const uint8_t* src, uint8_t* dst, size_t n);
    void (*lookup_ci4)(const uint8_t* idx, size_t n, const ci_lut& t, uint8_t* out);
    void (*lookup_ci8)(const uint8_t* idx, size_t n, const ci_lut& t, uint8_t* out);
    bool ci8_words;  // lookup_ci8 needs ci_lut::words
};

constexpr pixel_kernels k_scalar = {
    untile_scalar,        swap16_scalar,     untile_swap16_scalar, swap32_scalar, fix_blocks_scalar,
    cmpr_band_scalar,     untile_rgba8_scalar, expand_i4_scalar, expand_a3rgb5_scalar,
    lookup_ci4_scalar,    lookup_ci8_scalar, false,
};

constexpr pixel_kernels k_sse2 = {
    untile_vec,     swap16_and_first, untile_swap16_vec, swap32_vec, fix_blocks_vec, cmpr_band_vec,
    untile_rgba8_vec, expand_i4_vec,   expand_a3rgb5_vec, lookup_ci4_vec, lookup_ci8_vec,
    false,
};

#ifdef VELMORA_AVX2
// The loops without an AVX2 form are those of the sse2 set.
constexpr pixel_kernels k_avx2 = {
    untile_vec,      swap16_and_first, untile_swap16_vec, swap32_vec, fix_blocks_avx2, cmpr_band_avx2,
    untile_rgba8_vec, expand_i4_avx2,   expand_a3rgb5_avx2, lookup_ci4_x86,  lookup_ci8_x86,
    true,
};
#endif

#ifdef VELMORA_AVX512
// The avx2 set with the CI lookups of 64-byte registers.
constexpr pixel_kernels k_avx512bw = {
    untile_vec,      swap16_and_first, untile_swap16_vec, swap32_vec, fix_blocks_avx2, cmpr_band_avx2,
    untile_rgba8_vec, expand_i4_avx2,   expand_a3rgb5_avx2, lookup_ci4_avx512, lookup_ci8_avx512bw,
    false,
};

constexpr pixel_kernels k_avx512vbmi = {
    untile_vec,      swap16_and_first, untile_swap16_vec, swap32_vec, fix_blocks_avx2, cmpr_band_avx2,
    untile_rgba8_vec, expand_i4_avx2,   expand_a3rgb5_avx2, lookup_ci4_avx512, lookup_ci8_vbmi,
    false,
};
#endif

// The table of set s. A build without the AVX2 or AVX-512 forms runs the
// sse2 set for the sets it lacks, which any processor runs.
const pixel_kernels& kernels_of(kernel_set s) {
    switch (s) {
    case kernel_set::scalar: return k_scalar;
    case kernel_set::sse2: return k_sse2;
#ifdef VELMORA_AVX512
    case kernel_set::avx512bw: return k_avx512bw;
    case kernel_set::avx512vbmi: return k_avx512vbmi;
#else
    case kernel_set::avx512bw:
    case kernel_set::avx512vbmi: return k_sse2;
#endif
    case kernel_set::avx2:
#ifdef VELMORA_AVX2
        return k_avx2;
#else
        return k_sse2;
#endif
    }
    return k_scalar;
}

// ---------------------------------------------------------------------------
// The walk over a texture's levels.

// Bytes of tiled data handled at a time (whole bands of tiles, at least
// one): small enough that a stretch, its staging copy and what the next step
// makes of it stay in the first-level cache.
constexpr uint64_t k_stretch = 8192;

// The output block of the run, of size bytes (at least one, so that an empty
// texture still reaches the sink, which decides about it): the kept block,
// replaced by a larger one when it is too small (the old one freed first).
// Sizes beyond 32 bits cannot be handed to a sink and count as unobtainable.
// Its bytes are whatever an earlier conversion left.
// @return the block, null when there is none
uint8_t* output_block(pixel_ctx& px, uint64_t size) {
    if (size > UINT32_MAX) return nullptr;
    if (size == 0) size = 1;
    if (px.kept_size < size) {
        px.kept.reset();
        px.kept_size = 0;
        px.kept = alloc_large_block(size_t(size));
        if (!px.kept) return nullptr;
        px.kept_size = size;
    }
    return px.kept.get();
}

struct free_deleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using heap_bytes = std::unique_ptr<uint8_t[], free_deleter>;

// A buffer of size bytes (at least one) from malloc: the staging of a
// stretch, or a copy for the rare textures off the grid. @return it, empty when there is none
heap_bytes heap_alloc(uint64_t size) {
    if (size > UINT32_MAX) return nullptr;
    return heap_bytes(static_cast<uint8_t*>(std::malloc(size ? size_t(size) : 1)));
}

// The level count as the sink takes it: 0 for one.
uint8_t mips_of(uint32_t n) { return uint8_t(n == 1 ? 0 : n); }

// Walks the levels of a texture of format f: stretch(at, across, k) for the
// k bands of across whole tiles at offset at, about k_stretch bytes at a time,
// and rest(from, to) for each run of bytes between and after them that no
// whole tile covers, all in order of offset. @return the level count
template <class Stretch, class Rest>
uint32_t walk_levels(const gx_format& f, uint32_t width, uint32_t height, uint32_t total,
                     Stretch&& stretch, Rest&& rest) {
    const tile_geom& g = f.tile;
    uint64_t next = 0;  // first byte not yet handed on
    const uint32_t n = for_each_level(
        width, height, total, f.bpp, [&](uint64_t at, uint32_t w, uint32_t h, uint64_t) {
            const uint32_t across = w / g.tile_w, down = h / g.tile_h;
            const uint64_t band = uint64_t(across) * g.unit * g.units;
            if (band == 0 || down == 0) return;
            if (at > next) rest(size_t(next), size_t(at));
            const uint32_t per = band >= k_stretch ? 1 : uint32_t(k_stretch / band);
            for (uint32_t b = 0; b < down; b += per)
                stretch(size_t(at + band * b), across, per < down - b ? per : down - b);
            next = at + band * down;
        });
    if (next < total) rest(size_t(next), size_t(total));
    return n;
}

// Untiles the whole tiles of every level of format f (its geometry as the
// formats table gives it) from src into the same offsets of dst, which must
// be another buffer; other bytes of dst are left as they are.
// @return the level count
uint32_t untile_levels(const pixel_kernels& k, const gx_format& f, const uint8_t* src,
                       uint8_t* dst, uint32_t w, uint32_t h, uint32_t total) {
    const tile_geom& g = f.tile;
    return walk_levels(
        f, w, h, total,
        [&](size_t at, uint32_t across, uint32_t down) {
            k.untile(src + at, dst + at, across, down, g.unit, g.units);
        },
        [](size_t, size_t) {});
}

// Whether every level of format f that has whole tiles starts at a multiple
// of grid bytes. The per-element changes of a format work on the grid of its
// elements from the texture's start; when the tiles lie on it, they can be
// made on each tile as it is untiled. Level sizes are quartered in bytes, so
// a level that does not start on the grid can follow small ones.
bool tiles_on_grid(const gx_format& f, uint32_t w, uint32_t h, uint32_t total, uint32_t grid) {
    bool on_grid = true;
    for_each_level(w, h, total, f.bpp, [&](uint64_t at, uint32_t lw, uint32_t lh, uint64_t) {
        if (lw >= f.tile.tile_w && lh >= f.tile.tile_h && at % grid != 0) on_grid = false;
    });
    return on_grid;
}

// A staging buffer for the stretches of a texture of format f: the larger of
// k_stretch and one band of its first level, as no stretch is larger.
heap_bytes stage_for(const gx_format& f, uint32_t w, uint32_t total) {
    const uint64_t band = uint64_t(w / f.tile.tile_w) * f.tile.unit * f.tile.units;
    return heap_alloc(band > k_stretch ? (band < total ? band : total) : k_stretch);
}

[[nodiscard]] int emit(const pixel_sink& sink, const uint8_t* px, uint8_t code, uint8_t mips,
                       uint32_t w, uint32_t h, uint64_t len) {
    return sink.put(sink.ctx, px, code, mips, w, h, uint32_t(len));
}

// ---------------------------------------------------------------------------
// The converters of the formats whose output has the size of their input,
// the per-element change applied on the grid of elements of size bytes from
// the texture's start, a last partial element copied as it is.

// What the same-size formats change in each element as it is untiled.
enum class element_fix : uint8_t {
    none,    // I8: the untiled bytes are the output
    swap16,  // RGB565: big-endian 16-bit values made little-endian
    cmpr,    // CMPR: 8-byte blocks made DXT1 blocks
};

// I8, RGB565, CMPR: the output is the untiled data with each whole element
// of size bytes changed by fix. On the grid, each stretch is untiled and
// changed in one pass straight into the output; else all is untiled first
// and changed after.
[[nodiscard]] int conv_same_size(pixel_ctx& px, const gx_format& f, const uint8_t* data,
                                 uint32_t total, uint32_t w, uint32_t h, const pixel_sink& sink,
                                 size_t size, element_fix fix) {
    const pixel_kernels& k = kernels_of(px.kernels);
    uint8_t* const out = output_block(px, total);
    if (!out) return ST_NO_MEMORY;
    // Changes n whole elements from src into dst, which may be src.
    auto change = [&](const uint8_t* src, uint8_t* dst, size_t n) {
        switch (fix) {
        case element_fix::none: std::memmove(dst, src, n * size); break;
        case element_fix::swap16: (void)k.swap16(src, dst, n); break;
        case element_fix::cmpr: k.fix_blocks(src, dst, n); break;
        }
    };
    uint32_t n = 0;
    if (tiles_on_grid(f, w, h, total, uint32_t(size))) {
        const tile_geom& g = f.tile;
        const size_t band = size_t(g.unit) * g.units;  // bytes of a band per tile across
        n = walk_levels(
            f, w, h, total,
            [&](size_t at, uint32_t across, uint32_t down) {
                switch (fix) {
                case element_fix::none:
                    k.untile(data + at, out + at, across, down, g.unit, g.units);
                    break;
                case element_fix::swap16:  // 4 x 4 tiles of 16-bit values
                    (void)k.untile_swap16(data + at, out + at, across, down);
                    break;
                case element_fix::cmpr:  // two rows of two blocks a tile
                    for (uint32_t b = 0; b < down; ++b) {
                        uint8_t* row0 = out + at + band * across * b;
                        k.cmpr_band(data + at + band * across * b, row0, row0 + band * across / 2,
                                    across);
                    }
                    break;
                }
            },
            [&](size_t from, size_t to) {
                const size_t whole = (to - from) / size;
                change(data + from, out + from, whole);
                std::memcpy(out + from + whole * size, data + from + whole * size,
                            to - from - whole * size);
            });
    } else {
        std::memcpy(out, data, total);
        n = untile_levels(k, f, data, out, w, h, total);
        if (fix != element_fix::none) change(out, out, total / size);
    }
    return emit(sink, out, f.out_code, mips_of(n), w, h, total);
}

// One translucent value needs the whole texture expanded; a run of values
// is expanded as soon as it is final, while it is in the nearer caches.
struct a3rgb5_output {
    uint8_t* out;        // 2 * total bytes: the expanded pixels
    uint8_t* le;         // out + total: the little-endian values while all are opaque
    const pixel_kernels& k;
    uint8_t first = 0xFF;   // AND of the first bytes of the values so far
    bool expanding = false;
    size_t expanded = 0;    // bytes of values expanded so far, from 0

    bool opaque() const { return (first & 0x80) != 0; }
    // Once a translucent value is among the first end bytes of values in le,
    // expands all of them not expanded yet: forward from the upper half into
    // the whole block, which every kernel allows.
    void reach(size_t end) {
        if (!expanding && !opaque()) expanding = true;
        if (!expanding || end <= expanded) return;
        const size_t n = (end - expanded) / 2;
        k.expand_a3rgb5(le + expanded, out + 2 * expanded, n);
        expanded += 2 * n;
    }
};

}  // namespace

// I8: the untiled bytes are the luminance.
int conv_i8(pixel_ctx& px, const uint8_t* data, uint32_t total, uint32_t w, uint32_t h, uint8_t,
            const pixel_sink& sink) {
    return conv_same_size(px, gx_formats[GX_I8], data, total, w, h, sink, 1, element_fix::none);
}

// RGB565: the untiled big-endian words made little-endian.
int conv_rgb565(pixel_ctx& px, const uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                uint8_t, const pixel_sink& sink) {
    return conv_same_size(px, gx_formats[GX_RGB565], data, total, w, h, sink, 2,
                          element_fix::swap16);
}

// CMPR: after untiling, each 8-byte block gets little-endian colour words and
// mirrored index bytes, which makes it a DXT1 block.
int conv_dxt1(pixel_ctx& px, const uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
              uint8_t, const pixel_sink& sink) {
    return conv_same_size(px, gx_formats[GX_CMPR], data, total, w, h, sink, 8,
                          element_fix::cmpr);
}

// RGBA8: each 64-byte tile on the grid from the texture's start holds 16
// alpha-red pairs, then 16 green-blue pairs. Interleaving them as two tiles
// of sixteen 2-byte units gives A, R, G, B pixels; after untiling each whole
// 4-byte element on the grid is reversed to B, G, R, A. When the levels'
// tiles lie on the 64-byte grid, each stretch is interleaved, reversed and
// untiled in one pass straight into the output (the bytes beyond whole tiles
// reversed as they lie); otherwise every 64 bytes are interleaved into a
// copy, its tiles untiled, and all reversed after, bytes that no untiled
// tile covers keeping their order.
int conv_argb8(pixel_ctx& px, const uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
               uint8_t, const pixel_sink& sink) {
    const gx_format& f = gx_formats[GX_RGBA8];
    const pixel_kernels& k = kernels_of(px.kernels);
    const bool on_grid = tiles_on_grid(f, w, h, total, 64);
    heap_bytes mixed = on_grid ? nullptr : heap_alloc(total);  // the interleaved copy
    uint8_t* const out = on_grid || mixed ? output_block(px, total) : nullptr;
    if (!out) return ST_NO_MEMORY;
    uint32_t n = 0;
    if (on_grid) {
        n = walk_levels(
            f, w, h, total,
            [&](size_t at, uint32_t across, uint32_t down) {
                k.untile_rgba8(data + at, out + at, across, down);
            },
            [&](size_t from, size_t to) {
                const size_t whole = (to - from) / 4;
                k.swap32(data + from, out + from, whole);
                std::memcpy(out + from + 4 * whole, data + from + 4 * whole,
                            to - from - 4 * whole);
            });
    } else {
        const size_t whole = total / 64 * 64;
        k.untile(data, mixed.get(), 2, total / 64, 2, 16);
        std::memcpy(mixed.get() + whole, data + whole, total - whole);
        std::memcpy(out, data, total);
        n = untile_levels(k, f, mixed.get(), out, w, h, total);
        k.swap32(out, out, total / 4);
    }
    mixed.reset();  // not needed past here: freed before the file is written
    return emit(sink, out, f.out_code, mips_of(n), w, h, total);
}

// I4: each untiled byte becomes two luminance bytes, stretch by stretch
// through the staging buffer.
int conv_i4(pixel_ctx& px, const uint8_t* data, uint32_t total, uint32_t w, uint32_t h, uint8_t,
            const pixel_sink& sink) {
    const gx_format& f = gx_formats[GX_I4];
    const pixel_kernels& k = kernels_of(px.kernels);
    const uint64_t size = out_size(f, f.out_code, total);
    heap_bytes stage = stage_for(f, w, total);
    uint8_t* const out = stage ? output_block(px, size) : nullptr;
    if (!out) return ST_NO_MEMORY;
    const tile_geom& g = f.tile;
    const uint32_t n = walk_levels(
        f, w, h, total,
        [&](size_t at, uint32_t across, uint32_t down) {
            k.untile(data + at, stage.get(), across, down, g.unit, g.units);
            k.expand_i4(stage.get(), out + 2 * at, size_t(g.unit) * g.units * across * down);
        },
        [&](size_t from, size_t to) { k.expand_i4(data + from, out + 2 * from, to - from); });
    stage.reset();
    return emit(sink, out, f.out_code, mips_of(n), w, h, size);
}

// RGB5A3: the values are made little-endian on the grid from the texture's
// start (each stretch as it is untiled when the levels' tiles lie on that
// grid, else all of them into a copy first), their opacity noted on the way. All opaque: those values as A1R5G5B5. Any
// translucent value: every whole value expanded to B, G, R, A (an odd last
// byte gives two zero bytes), range by range as they are final once one has
// been seen, all before it in one go then. The output block is twice the
// input from the start: its upper half holds the values while all are opaque.
int conv_a3rgb5(pixel_ctx& px, const uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                uint8_t, const pixel_sink& sink) {
    const gx_format& f = gx_formats[GX_RGB5A3];
    const pixel_kernels& k = kernels_of(px.kernels);
    const uint64_t size = out_size(f, OUT_A8R8G8B8, total);
    const bool on_grid = tiles_on_grid(f, w, h, total, 2);
    // On the grid a stretch is untiled straight into the output, or once a
    // translucent value has been seen through the staging buffer into the
    // expansion; off it, all values are made little-endian in a copy first.
    heap_bytes stage = on_grid ? stage_for(f, w, total) : heap_alloc(total);
    uint8_t* const out = stage ? output_block(px, size) : nullptr;
    if (!out) return ST_NO_MEMORY;
    a3rgb5_output o{out, out + total, k};
    const size_t whole = 2 * (size_t(total) / 2);
    const tile_geom& g = f.tile;
    uint32_t n = 0;
    if (on_grid) {
        n = walk_levels(
            f, w, h, total,
            [&](size_t at, uint32_t across, uint32_t down) {
                const size_t len = size_t(g.unit) * g.units * across * down;
                if (o.expanding) {
                    o.first &= k.untile_swap16(data + at, stage.get(), across, down);
                    k.expand_a3rgb5(stage.get(), out + 2 * at, len / 2);
                    o.expanded = at + len;
                } else {
                    o.first &= k.untile_swap16(data + at, o.le + at, across, down);
                    o.reach(at + len);
                }
            },
            [&](size_t from, size_t to) {
                const size_t end = from + 2 * ((to - from) / 2);
                o.first &= k.swap16(data + from, o.le + from, (end - from) / 2);
                if (end < to) o.le[end] = data[end];
                o.reach(end);
            });
    } else {
        uint8_t* const swapped = stage.get();
        o.first = k.swap16(data, swapped, total / 2);
        if (whole < total) swapped[whole] = data[whole];
        std::memcpy(o.le, swapped, total);
        n = untile_levels(k, f, swapped, o.le, w, h, total);
        o.reach(whole);
    }
    stage.reset();
    if (o.opaque()) return emit(sink, o.le, OUT_A1R5G5B5, mips_of(n), w, h, total);
    o.reach(whole);
    std::memset(out + 2 * whole, 0, size_t(size) - 2 * whole);
    return emit(sink, out, OUT_A8R8G8B8, mips_of(n), w, h, size);
}

namespace {

// CI4 and CI8 (row f): the big-endian palette in front of the index data
// becomes a table of output pixels (4-byte B, G, R, A for code 64, the
// entries little-endian otherwise); the untiled indices select from it,
// stretch by stretch through the staging buffer, and bytes outside whole
// tiles as they lie.
[[nodiscard]] int conv_ci(pixel_ctx& px, const gx_format& f, const uint8_t* data,
                          uint32_t total, uint32_t w, uint32_t h, uint8_t palcode,
                          const pixel_sink& sink) {
    const pixel_kernels& k = kernels_of(px.kernels);
    const uint32_t entries = 1u << f.bpp;
    ci_lut t;
    t.esz = palcode == OUT_A8R8G8B8 ? 4 : 2;
    for (uint32_t i = 0; i < entries; ++i) {
        if (t.esz == 4)
            expand_a3rgb5(be16(data + 2 * i), t.table + 4 * i);
        else
            put_le16(t.table + 2 * i, be16(data + 2 * i));
        for (size_t b = 0; b < t.esz; ++b) t.planes[256 * b + i] = t.table[t.esz * i + b];
    }
    // A CI4 byte holds two indices, the left pixel high: a table of pixel
    // pairs per byte value gives one lookup per byte.
    if (f.bpp == 4) {
        for (uint32_t b = 0; b < 256; ++b) {
            std::memcpy(t.pairs + 2 * t.esz * b, t.table + t.esz * (b >> 4), t.esz);
            std::memcpy(t.pairs + 2 * t.esz * b + t.esz, t.table + t.esz * (b & 15), t.esz);
        }
    }
    const uint8_t* const idx = data + 2 * entries;
    // Any code but 64 has 2-byte entries, as R5G6B5's.
    const uint64_t size = out_size(f, t.esz == 4 ? OUT_A8R8G8B8 : OUT_R5G6B5, total);
    const size_t per_byte = t.esz * 8 / f.bpp;  // output bytes of one index byte
    heap_bytes stage = stage_for(f, w, total);
    uint8_t* const out = stage ? output_block(px, size) : nullptr;
    if (!out) return ST_NO_MEMORY;
#ifdef VELMORA_AVX2
    std::unique_ptr<word_table> words;
    if (f.bpp == 8 && k.ci8_words) {
        words.reset(new (std::nothrow) word_table(t.table, t.esz));
        if (!words) return ST_NO_MEMORY;
        t.words = words.get();
    }
#endif
    auto lookup = f.bpp == 4 ? k.lookup_ci4 : k.lookup_ci8;
    const tile_geom& g = f.tile;
    const uint32_t n = walk_levels(
        f, w, h, total,
        [&](size_t at, uint32_t across, uint32_t down) {
            k.untile(idx + at, stage.get(), across, down, g.unit, g.units);
            lookup(stage.get(), size_t(g.unit) * g.units * across * down, t,
                   out + per_byte * at);
        },
        [&](size_t from, size_t to) { lookup(idx + from, to - from, t, out + per_byte * from); });
    stage.reset();
    return emit(sink, out, palcode, mips_of(n), w, h, size);
}

}  // namespace

int conv_ci4(pixel_ctx& px, const uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
             uint8_t palcode, const pixel_sink& sink) {
    return conv_ci(px, gx_formats[GX_CI4], data, total, w, h, palcode, sink);
}

int conv_ci8(pixel_ctx& px, const uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
             uint8_t palcode, const pixel_sink& sink) {
    return conv_ci(px, gx_formats[GX_CI8], data, total, w, h, palcode, sink);
}

void swap_cmpr_blocks(const uint8_t* src, uint8_t* dst, uint32_t n) {
    fix_blocks_vec(src, dst, n);
}

// Little-endian RGB5A3 value -> B, G, R, A bytes at dst.
void a3rgb5_to_argb8(const uint8_t* value, uint8_t* dst) { expand_a3rgb5(le16(value), dst); }

// bytes/2 big-endian RGB5A3 values -> little-endian in place (an odd last byte
// stays). @return 33 when every value has bit 15 set (or there are none), else 64
uint8_t swap_a3rgb5(uint8_t* values, uint32_t bytes) {
    return (swap16_and_first(values, values, bytes / 2) & 0x80) != 0 ? OUT_A1R5G5B5
                                                                      : OUT_A8R8G8B8;
}

kernel_set best_kernel_set(const cpu_features& cpu) {
    for (const kernel_set s : {kernel_set::avx512vbmi, kernel_set::avx512bw, kernel_set::avx2})
        if (kernel_set_runs(s, cpu)) return s;
    return kernel_set::sse2;
}

bool kernel_set_runs(kernel_set s, const cpu_features& cpu) {
#ifdef VELMORA_AVX2
    constexpr bool avx2_forms = true;
#else
    constexpr bool avx2_forms = false;
#endif
#ifdef VELMORA_AVX512
    constexpr bool avx512_forms = true;
#else
    constexpr bool avx512_forms = false;
#endif
    switch (s) {
    case kernel_set::scalar:
    case kernel_set::sse2: return true;
    case kernel_set::avx2: return avx2_forms && cpu.avx2;
    case kernel_set::avx512bw: return avx512_forms && cpu.avx2 && cpu.avx512bw;
    case kernel_set::avx512vbmi:
        return avx512_forms && cpu.avx2 && cpu.avx512bw && cpu.avx512vbmi;
    }
    return false;
}

int conv_with_sink(pixel_ctx& px, uint8_t fmt, const uint8_t* data, uint32_t total, uint32_t width,
                   uint32_t height, uint8_t palcode, const pixel_sink& sink) {
    const gx_format& f = gx_format_of(fmt);
    if (!data || !sink.put || !f.converts) return ST_BAD_ARG;
    return f.conv(px, data, total, width, height, palcode, sink);
}
