// Pixel converters. Each one untiles every level of a texture into the
// caller's buffer (from a copy in its one scratch buffer), rearranges the
// pixels into a layout a DDS file holds and hands them to a sink, which is
// dds_out except in the benchmarks.
#include "pixel/convert.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>

#include "dds/dds_format.h"
#include "base/status.h"
#include "host/host.h"
#include "base/byteorder.h"
#include "pixel/formats.h"
#include "pixel/tile.h"
#include "pixel/vec.h"

#ifdef VELMORA_AVX2
bool g_allow_avx2 = true;
#endif

#ifdef VELMORA_AVX2
#include <immintrin.h>
#endif

namespace {

// The sink of the in-place converters below.
using old_sink = int (*)(const char* path, const uint8_t* pixels, uint8_t code, uint8_t mips,
                         int32_t width, int32_t height, uint32_t len);

// The scratch buffer of the converters whose output does not fit into their
// input, kept from one conversion to the next: a run converts its textures
// one after another on one thread, and a fresh block from one huge page on
// is mapped anew each time, so that filling it costs the kernel's zeroing of
// every page first, about as long as copying the output once. The block
// only grows, to the largest output so far, and lives until the run ends.
struct kept_block {
    large_block block;
    uint64_t size = 0;
};
kept_block g_kept;

// A scratch buffer of size bytes (at least one, so an empty texture still
// reaches the writer, which rejects it): the kept block, replaced by a larger
// one when it is too small (the old one freed first). Sizes beyond 32 bits
// cannot be handed to the writer and count as unobtainable. Its bytes are
// whatever an earlier conversion left. @return the buffer, null when there is none
uint8_t* alloc_scratch(uint64_t size) {
    if (size > UINT32_MAX) return nullptr;
    if (size == 0) size = 1;
    if (g_kept.size < size) {
        g_kept.block.reset();
        g_kept.size = 0;
        g_kept.block = alloc_large_block(size_t(size));
        if (!g_kept.block) return nullptr;
        g_kept.size = size;
    }
    return g_kept.block.get();
}

// The scratch buffer of a converter whose output is the untiled data itself:
// of size bytes, but only its last stretch serves, as the room of the
// untiling. It comes from malloc, so that one touch faults in a few small
// pages rather than a zeroed huge page, and is freed by its owner.
// @return the buffer, empty when there is none
large_block alloc_room(uint64_t size) {
    if (size > UINT32_MAX) return nullptr;
    return large_block(static_cast<uint8_t*>(std::malloc(size ? size_t(size) : 1)));
}

// Hands the pixels to the sink. @return its result
[[nodiscard]] int emit(old_sink sink, const char* path, const uint8_t* px, uint8_t code,
                       uint8_t mips, uint32_t w, uint32_t h, uint32_t len) {
    return sink(path, px, code, mips, int32_t(w), int32_t(h), len);
}

// The plain fill of untile_mips_in_place: the stretch copied as it is.
void copy_stretch(uint8_t* room, const uint8_t* src, size_t len) { std::memcpy(room, src, len); }

// Hands the elements of size bytes that lie on the grid from the buffer's
// start to f(at, count) as the ranges that untile_mips_in_place reports, one
// after another, make them final; each element once, as soon as it is whole.
struct element_cursor {
    size_t at = 0;  // first byte of the first element not yet handed on
    template <class F>
    void reach(size_t end, size_t size, F&& f) {
        const size_t count = (end - at) / size;
        if (count == 0) return;
        f(at, count);
        at += count * size;
    }
    // Passes over a range whose elements were handled already (end on the grid).
    void skip(size_t end) { at = end; }
};

// A fill of untile_mips_in_place that makes big-endian 16-bit words
// little-endian on the way into the room.
void swap16_stretch(uint8_t* room, const uint8_t* src, size_t len) {
    (void)swap_bytes(src, room, uint32_t(len / 2), 2);
}

// Whether every level of format f that has whole tiles starts at a multiple
// of grid bytes, so that its stretches hold whole elements of the grid from
// the texture's start. Level sizes are quartered in bytes, so a level that
// does not start on the grid can follow small ones.
bool untiled_on_grid(const gx_format& f, uint32_t w, uint32_t h, uint32_t total, uint32_t grid) {
    bool on_grid = true;
    for_each_level(w, h, total, f.bpp, [&](uint64_t at, uint32_t lw, uint32_t lh, uint64_t) {
        if (lw >= f.tile.tile_w && lh >= f.tile.tile_h && at % grid != 0) on_grid = false;
    });
    return on_grid;
}

// The done() of an untiling whose fill or band step fixes the elements as
// it moves them: the ranges it untiled are passed over, the elements of the
// others fixed by in_place(at, count); then(at, len) follows each range.
template <class InPlace, class Then>
auto fused_done(element_cursor& done, size_t size, InPlace in_place, Then then) {
    return [&done, size, in_place, then](size_t at, size_t len, bool untiled) {
        if (untiled)
            done.skip(at + len);
        else
            done.reach(at + len, size, in_place);
        then(at, len);
    };
}

// Untiles data in place (format f, room before room_end) and applies
// fix(src, dst, count) to every element of size bytes on the grid from the
// start of data, once: when fused, inside fill (which moves a stretch into
// the room and fixes it on the way; f's untiled levels must lie on the grid)
// and in place for the bytes that are not untiled; otherwise in place after
// each range. then(at, len) follows each range, its whole elements fixed.
template <class Fill, class Fix, class Then>
void untile_fixed(uint8_t* data, uint32_t w, uint32_t h, uint32_t total, const gx_format& f,
                  uint8_t* room_end, uint8_t* mips, size_t size, bool fused, Fill&& fill, Fix&& fix,
                  Then&& then) {
    element_cursor done;
    auto in_place = [&](size_t a, size_t count) { fix(data + a, data + a, count); };
    if (fused) {
        (void)untile_mips_in_place(data, w, h, total, f.depth, room_end, mips, fill,
                                   fused_done(done, size, in_place, then));
    } else {
        (void)untile_mips_in_place(data, w, h, total, f.depth, room_end, mips, copy_stretch,
                                   [&](size_t at, size_t len, bool) {
                                       done.reach(at + len, size, in_place);
                                       then(at, len);
                                   });
    }
}

// Element fix-ups for untile_fixed.
void swap16_run(const uint8_t* src, uint8_t* dst, size_t n) {
    (void)swap_bytes(src, dst, uint32_t(n), 2);
}
void swap32_run(const uint8_t* src, uint8_t* dst, size_t n) {
    (void)swap_bytes(src, dst, uint32_t(n), 4);
}
void nothing_more(size_t, size_t) {}

// One RGB5A3 value (host integer) to B, G, R, A. Opaque values carry 5-bit
// channels, widened by repeating their top bits; translucent ones carry 4-bit
// channels (v * 17) and a 3-bit alpha that is only shifted up, so it never
// reaches 255. Both forms are computed and one is selected by bit 15, which
// keeps the loops free of unpredictable branches.
inline void expand_a3rgb5(uint16_t w, uint8_t* dst) {
    const uint32_t b5 = w & 0x1F, g5 = (w >> 5) & 0x1F, r5 = (w >> 10) & 0x1F;
    const uint32_t b4 = w & 0x0F, g4 = (w >> 4) & 0x0F, r4 = (w >> 8) & 0x0F;
    const uint32_t opaque = (b5 << 3 | b5 >> 2) | (g5 << 3 | g5 >> 2) << 8 |
                            (r5 << 3 | r5 >> 2) << 16 | 0xFFu << 24;
    const uint32_t clear =
        b4 * 17 | (g4 * 17) << 8 | (r4 * 17) << 16 | (((w >> 12) & 7u) * 32) << 24;
    const uint32_t m = uint32_t(w >> 15) * 0xFFFFFFFFu;  // all ones when opaque
    put_le32(dst, (opaque & m) | (clear & ~m));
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

// expand_a3rgb5 on 16 values at a time with AVX2 for the whole sixteens of n
// values. Each form is made as two vectors of 16-bit lanes, blue | red << 8
// and green | alpha << 8, which a byte interleave turns into B, G, R, A
// pixels; the form is chosen per byte by bit 15 spread over the lane.
// Opaque: a 5-bit field c at bits k..k+4 with all else clear, times
// 2^(16 - k) * 33 / 4, has c << 3 | c >> 2 in the high half of the 32-bit
// product. Translucent: each 4-bit channel times 17 is a byte shuffle of a
// table of the 16 results. @return the values done
__attribute__((target("avx2"))) size_t expand_a3rgb5_avx2(const uint8_t* src, uint8_t* dst,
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
    return k;
}
#endif

// Expands n little-endian RGB5A3 values at src to B, G, R, A at dst.
void expand_a3rgb5_run(const uint8_t* src, uint8_t* dst, size_t n) {
    size_t k = 0;
#ifdef VELMORA_AVX2
    if (has_avx2()) k = expand_a3rgb5_avx2(src, dst, n);
#endif
    if (little_host) {
        for (; k + 8 <= n; k += 8) expand_a3rgb5_x8(load_vec<v8u16>(src + 2 * k), dst + 4 * k);
    }
    for (; k < n; ++k) expand_a3rgb5(le16(src + 2 * k), dst + 4 * k);
}

// Reverses the four 2-bit fields of each CMPR index byte in a 4-byte word:
// the console keeps the leftmost pixel in the top bits, DXT1 in the bottom
// bits. Works byte by byte, so the word's byte order does not matter.
inline uint32_t mirror_indices(uint32_t x) {
    return (x & 0x03030303u) << 6 | (x & 0x0C0C0C0Cu) << 2 | (x >> 2 & 0x0C0C0C0Cu) |
           (x >> 6 & 0x03030303u);
}

// Swaps the two bytes of both 16-bit halves of a 4-byte word, in any byte order.
inline uint32_t swap_halves(uint32_t x) { return (x & 0x00FF00FFu) << 8 | (x >> 8 & 0x00FF00FFu); }

}  // namespace

// I8: untiled bytes are the luminance. The scratch buffer serves as the room
// of the untiling. @return 0, -1 sink failed, -503
int inplace_i8(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
               uint8_t, old_sink sink) {
    large_block owner = alloc_room(total);
    uint8_t* const scratch = owner.get();
    if (!scratch) return ST_NO_MEMORY;
    uint8_t mips = 0;
    (void)untile_mips_in_place(data, w, h, total, gx_formats[GX_I8].depth, scratch + total, &mips,
                               copy_stretch, [](size_t, size_t, bool) {});
    owner.reset();  // not needed past here: freed before the file is written
    return emit(sink, path, data, OUT_L8, mips, w, h, total);
}

// RGB565: big-endian words become little-endian, in each stretch as it is
// copied for untiling where the stretches hold whole words, in place
// elsewhere. @return 0, -1 sink failed, -503
int inplace_rgb565(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                   uint8_t, old_sink sink) {
    large_block owner = alloc_room(total);
    uint8_t* const scratch = owner.get();
    if (!scratch) return ST_NO_MEMORY;
    uint8_t mips = 0;
    const gx_format& f = gx_formats[GX_RGB565];
    untile_fixed(data, w, h, total, f, scratch + total, &mips, 2, untiled_on_grid(f, w, h, total, 2),
                 swap16_stretch, swap16_run, nothing_more);
    owner.reset();  // not needed past here: freed before the file is written
    return emit(sink, path, data, OUT_R5G6B5, mips, w, h, total);
}

namespace {

// Makes the four CMPR blocks in x and y DXT1 blocks, as fix_blocks does: their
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

#ifdef VELMORA_AVX2
// Makes the four CMPR blocks in x DXT1 blocks with AVX2: one byte shuffle
// swaps the bytes of the colour words, and each index byte is mirrored by
// two shuffles from tables of its nibbles mirrored (the low nibble's two
// fields reversed and moved to the top, the high one's reversed); a blend
// takes the index words from the second.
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

// fix_blocks below on the whole fours of n blocks, with AVX2. @return the
// blocks done
__attribute__((target("avx2"))) uint32_t fix_blocks_avx2(const uint8_t* src, uint8_t* dst,
                                                         uint32_t n) {
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const size_t at = size_t(i) * 8;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + at),
                            fix_blocks_x4(_mm256_loadu_si256(
                                reinterpret_cast<const __m256i*>(src + at))));
    }
    return i;
}
#endif

// Makes n CMPR blocks at src DXT1 blocks (little-endian colour words,
// mirrored index bytes) at dst, which may be src: each stretch is read whole
// before it is written.
void fix_blocks(const uint8_t* src, uint8_t* dst, uint32_t n) {
    uint32_t i = 0;
#ifdef VELMORA_AVX2
    if (has_avx2()) i = fix_blocks_avx2(src, dst, n);
#endif
    for (; i + 4 <= n; i += 4) {
        const size_t at = size_t(i) * 8;
        v4u32 lo, hi;
        fix_four_blocks(load_vec<v4u32>(src + at), load_vec<v4u32>(src + at + 16), lo, hi);
        store_vec(dst + at, lo);
        store_vec(dst + at + 16, hi);
    }
    for (; i < n; ++i) {
        const size_t at = size_t(i) * 8;
        const uint32_t colours = swap_halves(host32(src + at));
        const uint32_t indices = mirror_indices(host32(src + at + 4));
        put_host32(dst + at, colours);
        put_host32(dst + at + 4, indices);
    }
}

}  // namespace


namespace {

#ifdef VELMORA_AVX2
// The tile pairs of untile_cmpr_band below with AVX2: the first rows of
// both tiles and their second rows are each put together in one vector.
// @return the tiles done
__attribute__((target("avx2"))) uint32_t untile_cmpr_band_avx2(uint8_t* p, uint32_t across,
                                                               uint8_t* second) {
    uint32_t t = 0;
    for (; t + 2 <= across; t += 2) {
        const uint8_t* s = p + 32 * size_t(t);
        const __m256i x = fix_blocks_x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
        const __m256i y =
            fix_blocks_x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 16 * size_t(t)),
                            _mm256_permute2x128_si256(x, y, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(second + 16 * size_t(t)),
                            _mm256_permute2x128_si256(x, y, 0x31));
    }
    return t;
}
#endif

// Untiles one band of across CMPR tiles at p in place and makes its blocks
// DXT1 on the way, in one pass over the band: a tile's first row of two
// blocks goes straight to its place in the band's first row, which lies no
// later in the band than the tile itself (so only tiles already read are
// overwritten), its second row to the room, copied after the band behind
// the first row.
void untile_cmpr_band(uint8_t* p, uint32_t across, uint8_t* room) {
    uint32_t t = 0;
#ifdef VELMORA_AVX2
    if (has_avx2()) t = untile_cmpr_band_avx2(p, across, room);
#endif
    for (; t < across; ++t) {
        v4u32 first, second;
        fix_four_blocks(load_vec<v4u32>(p + 32 * size_t(t)),
                        load_vec<v4u32>(p + 32 * size_t(t) + 16), first, second);
        store_vec(p + 16 * size_t(t), first);
        store_vec(room + 16 * size_t(t), second);
    }
    std::memcpy(p + 16 * size_t(across), room, 16 * size_t(across));
}

}  // namespace

// CMPR: after untiling, each 8-byte block gets little-endian colour words and
// mirrored index bytes, which makes it a DXT1 block: band by band, as each is
// untiled, where the levels' tiles hold whole blocks of the grid from the
// texture's start, and in place elsewhere.
// @return 0, -1 sink failed, -503
int inplace_dxt1(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                 uint8_t, old_sink sink) {
    large_block owner = alloc_room(total);
    uint8_t* const scratch = owner.get();
    if (!scratch) return ST_NO_MEMORY;
    uint8_t mips = 0;
    const gx_format& f = gx_formats[GX_CMPR];
    auto fix = [](const uint8_t* src, uint8_t* dst, size_t n) { fix_blocks(src, dst, uint32_t(n)); };
    if (untiled_on_grid(f, w, h, total, 8)) {
        // A 16-byte unit of whole blocks moves by a multiple of 16, so a block
        // made DXT1 while it is moved ends as it would after untiling.
        const size_t band = size_t(f.tile.unit) * f.tile.units;
        element_cursor done;
        (void)untile_mips_by_bands(
            data, w, h, total, f.depth, &mips,
            [&](uint8_t* p, uint32_t across, uint32_t k) {
                for (uint32_t b = 0; b < k; ++b) untile_cmpr_band(p + band * across * b, across, scratch);
            },
            fused_done(done, 8, [&](size_t a, size_t count) { fix(data + a, data + a, count); },
                       nothing_more));
    } else {
        untile_fixed(data, w, h, total, f, scratch + total, &mips, 8, false, copy_stretch, fix,
                     nothing_more);
    }
    owner.reset();  // not needed past here: freed before the file is written
    return emit(sink, path, data, OUT_DXT1, mips, w, h, total);
}


namespace {

// The fill of RGBA8 stretches on the grid: the 16 alpha-red pairs and the 16
// green-blue pairs of each 64-byte tile at src become 16 B, G, R, A pixels at
// dst. Reversing the bytes of every pair first makes the pixel the blue-green
// pair followed by the red-alpha pair, so interleaving and reversing the
// pixels are one pass over whole 16-bit lanes, right in any host byte order.
void rgba8_tiles_to_bgra(const uint8_t* src, uint8_t* dst, size_t tiles) {
    for (size_t t = 0; t < tiles; ++t, src += 64, dst += 64) {
        const v8u16 ra0 = swap16(load_vec<v8u16>(src)), ra1 = swap16(load_vec<v8u16>(src + 16));
        const v8u16 bg0 = swap16(load_vec<v8u16>(src + 32));
        const v8u16 bg1 = swap16(load_vec<v8u16>(src + 48));
        store_vec(dst, __builtin_shufflevector(bg0, ra0, 0, 8, 1, 9, 2, 10, 3, 11));
        store_vec(dst + 16, __builtin_shufflevector(bg0, ra0, 4, 12, 5, 13, 6, 14, 7, 15));
        store_vec(dst + 32, __builtin_shufflevector(bg1, ra1, 0, 8, 1, 9, 2, 10, 3, 11));
        store_vec(dst + 48, __builtin_shufflevector(bg1, ra1, 4, 12, 5, 13, 6, 14, 7, 15));
    }
}

}  // namespace

// RGBA8: each 64-byte tile of the grid from the texture's start holds 16
// alpha-red pairs, then 16 green-blue pairs. Interleaving them as two tiles
// of sixteen 2-byte units gives A, R, G, B pixels; after untiling each pixel
// is reversed to B, G, R, A. When the levels' tiles lie on that grid, both
// are done as each stretch is copied for untiling (untiling moves whole
// pixels), and the bytes that are not untiled are reversed in place; otherwise
// all tiles are interleaved into the scratch buffer first and untiled from
// there. Bytes that no untiled tile covers keep their order in both.
// @return 0, -1 sink failed, -503
int inplace_argb8(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                  uint8_t, old_sink sink) {
    const gx_format& f = gx_formats[GX_RGBA8];
    const bool on_grid = untiled_on_grid(f, w, h, total, 64);
    large_block room_block = on_grid ? alloc_room(total) : nullptr;
    uint8_t* const scratch = on_grid ? room_block.get() : alloc_scratch(total);
    if (!scratch) return ST_NO_MEMORY;
    uint8_t mips = 0;
    if (on_grid) {
        untile_fixed(
            data, w, h, total, f, scratch + total, &mips, 4, true,
            [](uint8_t* room, const uint8_t* src, size_t len) {
                rgba8_tiles_to_bgra(src, room, len / 64);
            },
            swap32_run, nothing_more);
    } else {
        const uint32_t whole = total / 64 * 64;
        (void)untile(data, scratch, 2, total / 64, 1, 16, 16);
        // Bytes past the last whole tile are carried over as they are, so the
        // scratch buffer holds nothing undefined.
        std::memcpy(scratch + whole, data + whole, total - whole);
        (void)untile_mips(scratch, data, w, h, total, f.depth, &mips);
        (void)swap_bytes(data, data, total / 4, 4);
    }
    room_block.reset();  // not needed past here: freed before the file is written
    return emit(sink, path, data, OUT_A8R8G8B8, mips, w, h, total);
}

namespace {

#ifdef VELMORA_AVX2
// expand_i4 below on the whole 32-byte stretches of n bytes, with AVX2.
// @return the bytes done
__attribute__((target("avx2"))) size_t expand_i4_avx2(const uint8_t* src, uint8_t* dst,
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
    return i;
}
#endif

// I4 bytes at src (two 4-bit intensities, the left pixel high) -> two bytes
// each at dst, v * 17 (the nibble repeated).
void expand_i4(const uint8_t* src, uint8_t* dst, size_t n) {
    size_t i = 0;
#ifdef VELMORA_AVX2
    if (has_avx2()) i = expand_i4_avx2(src, dst, n);
#endif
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
    for (; i < n; ++i) {
        const uint8_t x = src[i];
        dst[2 * i] = uint8_t((x & 0xF0) | x >> 4);
        dst[2 * i + 1] = uint8_t((x & 0x0F) | x << 4);
    }
}

}  // namespace

// I4: each untiled byte becomes two luminance bytes in the scratch buffer,
// stretch by stretch; the end of the scratch buffer is the untiling's room.
// @return 0, -1 sink failed, -503
int inplace_i4(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
               uint8_t, old_sink sink) {
    const uint64_t out = uint64_t(total) * 2;
    uint8_t* const scratch = alloc_scratch(out);
    if (!scratch) return ST_NO_MEMORY;
    uint8_t mips = 0;
    (void)untile_mips_in_place(data, w, h, total, gx_formats[GX_I4].depth, scratch + out, &mips,
                               copy_stretch, [&](size_t at, size_t len, bool) {
                                   expand_i4(data + at, scratch + 2 * at, len);
                               });
    return emit(sink, path, scratch, OUT_L8, mips, w, h, uint32_t(out));
}

namespace {

// The AND of the first byte of every big-endian RGB5A3 value that
// swap_a3rgb5_run passes over: its bit 7 stays set while every value is
// opaque (bit 15 set).
struct opaque_and {
    v16u8 lanes = ~v16u8{};  // over whole vectors; the first bytes at even offsets
    uint8_t rest = 0xFF;     // over the values taken one at a time
    bool all() const {
        uint8_t a = rest;
        for (int k = 0; k < 16; k += 2) a &= lanes[k];
        return (a & 0x80) != 0;
    }
};

// Makes n big-endian RGB5A3 values at src little-endian at dst (which may be
// src: each vector is read whole before it is written), noting them in acc.
void swap_a3rgb5_run(const uint8_t* src, uint8_t* dst, size_t n, opaque_and& acc) {
    // The AND is kept in a local: the stores to dst might alias acc as far as
    // the compiler knows, which would put it back in memory every iteration.
    v16u8 lanes = acc.lanes;
    uint8_t rest = acc.rest;
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {  // four vectors an iteration
        const uint8_t* s = src + 2 * i;
        uint8_t* d = dst + 2 * i;
        fetch_ahead(s);
        const v8u16 a = load_vec<v8u16>(s), b = load_vec<v8u16>(s + 16);
        const v8u16 c = load_vec<v8u16>(s + 32), x = load_vec<v8u16>(s + 48);
        lanes &= v16u8(a & b & c & x);
        store_vec(d, swap16(a));
        store_vec(d + 16, swap16(b));
        store_vec(d + 32, swap16(c));
        store_vec(d + 48, swap16(x));
    }
    for (; i + 8 <= n; i += 8) {
        const v8u16 x = load_vec<v8u16>(src + 2 * i);
        lanes &= v16u8(x);
        store_vec(dst + 2 * i, swap16(x));
    }
    for (; i < n; ++i) {
        const uint8_t hi = src[2 * i], lo = src[2 * i + 1];
        dst[2 * i] = lo;
        dst[2 * i + 1] = hi;
        rest &= hi;
    }
    acc.lanes = lanes;
    acc.rest = rest;
}

}  // namespace

// RGB5A3: the values are made little-endian and untiled in place, their
// opacity noted on the way. All opaque -> those words as A1R5G5B5; any
// translucent value -> every value expanded to B, G, R, A in the scratch
// buffer, range by range as the untiling finishes them once one has been
// seen (all before it in one go then). The scratch buffer is that
// big from the start, as its end is the untiling's room either way.
// @return 0, -1 sink failed, -503
int inplace_a3rgb5(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                   uint8_t, old_sink sink) {
    const uint64_t expanded = uint64_t(total) * 2;
    uint8_t* const scratch = alloc_scratch(expanded);
    if (!scratch) {
        (void)swap_a3rgb5(data, total);  // the values stay little-endian, as after a conversion
        return ST_NO_MEMORY;
    }
    uint8_t mips = 0;
    const gx_format& f = gx_formats[GX_RGB5A3];
    // The values are made little-endian on the grid from the texture's
    // start before untiling: on the way into the room when the stretches
    // hold whole values, else all at once first.
    const bool on_grid = untiled_on_grid(f, w, h, total, 2);
    opaque_and seen;
    bool opaque = true;
    if (!on_grid) opaque = swap_a3rgb5(data, total) == OUT_A1R5G5B5;
    // From the first range after which a translucent value has been seen,
    // the values finished so far and then those of each range as it is
    // finished are expanded to 2 * their offset in the scratch buffer, while
    // they are still in the nearer caches. Whole values only: an odd trailing
    // byte leaves four zero bytes.
    bool expanding = !opaque;
    size_t expanded_to = 0;  // first byte of data not yet expanded, even
    auto expand_upto = [&](size_t end) {
        const size_t n = (end - expanded_to) / 2;
        expand_a3rgb5_run(data + expanded_to, scratch + 2 * expanded_to, n);
        expanded_to += 2 * n;
    };
    untile_fixed(
        data, w, h, total, f, scratch + expanded, &mips, 2, on_grid,
        [&](uint8_t* room, const uint8_t* src, size_t len) {
            swap_a3rgb5_run(src, room, len / 2, seen);
        },
        [&](const uint8_t* src, uint8_t* dst, size_t n) {
            if (on_grid) swap_a3rgb5_run(src, dst, n, seen);
        },
        [&](size_t at, size_t len) {
            if (!expanding && on_grid && !seen.all()) expanding = true;
            if (expanding) expand_upto(at + len);
        });
    if (on_grid) opaque = seen.all();
    if (opaque) return emit(sink, path, data, OUT_A1R5G5B5, mips, w, h, total);
    const size_t whole = 2 * (size_t(total) / 2);
    expand_upto(whole);
    std::memset(scratch + 2 * whole, 0, size_t(expanded) - 2 * whole);
    return emit(sink, path, scratch, OUT_A8R8G8B8, mips, w, h, uint32_t(expanded));
}

namespace {

// Writes table entry idx[i] (N bytes each) for each of n index bytes to out.
template <size_t N>
void lookup(const uint8_t* idx, uint32_t n, const uint8_t* table, uint8_t* out) {
    for (uint32_t i = 0; i < n; ++i) std::memcpy(out + N * i, table + N * idx[i], N);
}

// The same for entries of 2 or 4 bytes, 32 bytes of entries at a time put
// together in the lanes of two vectors and stored whole. A lane keeps its
// entry's bytes as they are, so this holds in any host byte order.
template <size_t N>
void lookup_packed(const uint8_t* idx, uint32_t n, const uint8_t* table, uint8_t* out) {
    static_assert(N == 2 || N == 4);
    const uint8_t* const end = idx + n;
    if constexpr (N == 2) {
        uint16_t t[256];
        std::memcpy(t, table, sizeof t);
        for (; end - idx >= 16; idx += 16, out += 32) {
            const v8u16 a = {t[idx[0]], t[idx[1]], t[idx[2]],  t[idx[3]],
                             t[idx[4]], t[idx[5]], t[idx[6]],  t[idx[7]]};
            const v8u16 b = {t[idx[8]],  t[idx[9]],  t[idx[10]], t[idx[11]],
                             t[idx[12]], t[idx[13]], t[idx[14]], t[idx[15]]};
            store_vec(out, a);
            store_vec(out + 16, b);
        }
    } else {
        uint32_t t[256];
        std::memcpy(t, table, sizeof t);
        for (; end - idx >= 8; idx += 8, out += 32) {
            const v4u32 a = {t[idx[0]], t[idx[1]], t[idx[2]], t[idx[3]]};
            const v4u32 b = {t[idx[4]], t[idx[5]], t[idx[6]], t[idx[7]]};
            store_vec(out, a);
            store_vec(out + 16, b);
        }
    }
    lookup<N>(idx, uint32_t(end - idx), table, out);
}

#ifdef VELMORA_AVX2
// The table of a CI8 texture as 64-bit words, for lookup_ci8_avx2: at[k][i]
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

// lookup<N> of n CI8 bytes (N = 2 or 4) for hosts with AVX2, as 32 + 16
// output bytes at a time made in two ways that keep different parts of the
// core busy, so that they overlap: the first 32 bytes as four words of
// pixels, each the OR of words of w fetched by the ORs themselves, their
// index bytes taken apart from one load by shifts; the last 16 put together
// in the lanes of a vector from table, one index byte load per entry.
// @return the index bytes done
template <size_t N>
__attribute__((target("avx2"))) size_t lookup_ci8_avx2(const uint8_t* idx, size_t n,
                                                       const word_table& w, const uint8_t* table,
                                                       uint8_t* out) {
    static_assert(N == 2 || N == 4);
    constexpr size_t per_word = 8 / N;        // entries in a word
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

// lookup<2 * E> of n CI4 bytes for hosts with AVX2 (and so the byte shuffle
// of SSSE3), from the table of 16 entries of E bytes: split into E vectors of
// their first, second, ... bytes, it lets one shuffle look up one byte of 16
// pixels. 16 index bytes (32 pixels) an iteration; the left pixel of a byte
// is its high nibble. @return the index bytes done
template <size_t E>
__attribute__((target("avx2"))) size_t lookup_ci4_avx2(const uint8_t* idx, size_t n,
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
#endif

// CI4 and CI8 (row f, bits 4 or 8): the little-endian palette in front of the
// index data becomes a table of output pixels (4-byte B, G, R, A for code 64,
// the 2-byte entries unchanged otherwise); the untiled indices select from it.
// @return 0, -1 sink failed, -503
[[nodiscard]] int run_ci(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                         uint8_t palcode, old_sink sink, const gx_format& f) {
    const uint8_t bits = f.bpp;
    const uint32_t entries = 1u << bits;
    const size_t esz = palcode == OUT_A8R8G8B8 ? 4 : 2;
    uint8_t table[256 * 4];
    for (uint32_t i = 0; i < entries; ++i) {
        if (esz == 4)
            expand_a3rgb5(le16(data + 2 * i), table + 4 * i);
        else
            std::memcpy(table + 2 * i, data + 2 * i, 2);
    }
    uint8_t* idx = data + 2 * entries;
    const size_t per_byte = esz * (8 / bits);  // output bytes of one index byte
    const uint64_t out = uint64_t(total) * per_byte;
    uint8_t* const scratch = alloc_scratch(out);
    if (!scratch) return ST_NO_MEMORY;
    // A CI4 byte holds two indices, the left pixel high: one table of pixel
    // pairs per byte value gives one lookup per byte.
    uint8_t pairs[256 * 8];
    if (bits == 4) {
        for (uint32_t b = 0; b < 256; ++b) {
            std::memcpy(pairs + 2 * esz * b, table + esz * (b >> 4), esz);
            std::memcpy(pairs + 2 * esz * b + esz, table + esz * (b & 15), esz);
        }
    }
#ifdef VELMORA_AVX2
    std::optional<word_table> words;
    if (bits == 8 && has_avx2()) words.emplace(table, esz);
#endif
    uint8_t mips = 0;
    (void)untile_mips_in_place(
        idx, w, h, total, f.depth, scratch + out, &mips, copy_stretch,
        [&](size_t at, size_t len, bool) {
            const uint8_t* in = idx + at;
            uint8_t* px = scratch + per_byte * at;
#ifdef VELMORA_AVX2
            if (bits == 4 && has_avx2()) {
                const size_t k = esz == 4 ? lookup_ci4_avx2<4>(in, len, table, px)
                                          : lookup_ci4_avx2<2>(in, len, table, px);
                in += k;
                px += per_byte * k;
                len -= k;
            }
#endif
#ifdef VELMORA_AVX2
            if (words) {
                const size_t k = esz == 4 ? lookup_ci8_avx2<4>(in, len, *words, table, px)
                                          : lookup_ci8_avx2<2>(in, len, *words, table, px);
                in += k;
                px += per_byte * k;
                len -= k;
            }
#endif
            const uint32_t n = uint32_t(len);
            if (bits == 8 && esz == 4)
                lookup_packed<4>(in, n, table, px);
            else if (bits == 8)
                lookup_packed<2>(in, n, table, px);
            else if (esz == 4)
                lookup<8>(in, n, pairs, px);
            else
                lookup_packed<4>(in, n, pairs, px);
        });
    return emit(sink, path, scratch, palcode, mips, w, h, uint32_t(out));
}

}  // namespace

int inplace_ci4(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                uint8_t palcode, old_sink sink) {
    return run_ci(path, data, total, w, h, palcode, sink, gx_formats[GX_CI4]);
}

int inplace_ci8(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                uint8_t palcode, old_sink sink) {
    return run_ci(path, data, total, w, h, palcode, sink, gx_formats[GX_CI8]);
}

void swap_cmpr_blocks(const uint8_t* src, uint8_t* dst, uint32_t n) { fix_blocks(src, dst, n); }

// Little-endian RGB5A3 value -> B, G, R, A bytes at dst.
void a3rgb5_to_argb8(const uint8_t* value, uint8_t* dst) { expand_a3rgb5(le16(value), dst); }

// bytes/2 big-endian RGB5A3 values -> little-endian in place (an odd last byte
// stays). @return 33 when every value has bit 15 set (or there are none), else 64
uint8_t swap_a3rgb5(uint8_t* values, uint32_t bytes) {
    opaque_and seen;
    swap_a3rgb5_run(values, values, bytes / 2, seen);
    return seen.all() ? OUT_A1R5G5B5 : OUT_A8R8G8B8;
}

// The converters from the game file's bytes: for now each runs its in-place
// form on a copy.
namespace {

thread_local const pixel_sink* shim_target = nullptr;

int shim_sink(const char*, const uint8_t* pixels, uint8_t code, uint8_t mips, int32_t w,
              int32_t h, uint32_t len) {
    return shim_target->put(shim_target->ctx, pixels, code, mips, uint32_t(w), uint32_t(h), len);
}

using inplace_fn = int(const char*, uint8_t*, uint32_t, uint32_t, uint32_t, uint8_t, old_sink);

int on_copy(inplace_fn* fn, const gx_format& f, const uint8_t* data, uint32_t total, uint32_t w,
            uint32_t h, uint8_t palcode, const pixel_sink& sink) {
    const uint32_t pal = f.palette ? uint32_t(2) << f.bpp : 0;
    large_block copy = alloc_large_block(size_t(pal) + total + 1);
    if (!copy) return ST_NO_MEMORY;
    std::memcpy(copy.get(), data, size_t(pal) + total);
    if (pal) (void)swap_bytes(copy.get(), copy.get(), pal / 2, 2);
    shim_target = &sink;
    const int r = fn(nullptr, copy.get(), total, w, h, palcode, shim_sink);
    shim_target = nullptr;
    return r;
}

}  // namespace

kernel_set best_kernel_set(const cpu_features& cpu) {
#ifdef VELMORA_AVX2
    if (cpu.avx2) return kernel_set::avx2;
#else
    (void)cpu;
#endif
    return kernel_set::sse2;
}

#define VELMORA_SHIM(name, fmt)                                                                  \
    int conv_##name(pixel_ctx&, const uint8_t* data, uint32_t total, uint32_t w, uint32_t h,    \
                    uint8_t palcode, const pixel_sink& sink) {                                  \
        return on_copy(inplace_##name, gx_formats[fmt], data, total, w, h, palcode, sink);      \
    }
VELMORA_SHIM(i4, GX_I4)
VELMORA_SHIM(i8, GX_I8)
VELMORA_SHIM(rgb565, GX_RGB565)
VELMORA_SHIM(a3rgb5, GX_RGB5A3)
VELMORA_SHIM(argb8, GX_RGBA8)
VELMORA_SHIM(ci4, GX_CI4)
VELMORA_SHIM(ci8, GX_CI8)
VELMORA_SHIM(dxt1, GX_CMPR)

int conv_with_sink(pixel_ctx& px, uint8_t fmt, const uint8_t* data, uint32_t total, uint32_t width,
                   uint32_t height, uint8_t palcode, const pixel_sink& sink) {
    const gx_format& f = gx_format_of(fmt);
    if (!data || !sink.put || !f.converts) return ST_BAD_ARG;
    return f.conv(px, data, total, width, height, palcode, sink);
}
