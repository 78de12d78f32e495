// Pixel converters. Each one untiles every level of a texture into the
// caller's buffer (from a copy in its one scratch buffer), rearranges the
// pixels into a layout a DDS file holds and hands them to a sink, which is
// dds_out except in the benchmarks.
#include "pixel/convert.h"

#include <cstdlib>
#include <cstring>

#include "dds/dds.h"
#include "driver/status.h"
#include "host/host.h"
#include "pixel/byteorder.h"
#include "pixel/formats.h"
#include "pixel/tile.h"
#include "pixel/vec.h"

namespace {

// Allocates a scratch buffer of size bytes (at least one, so an empty texture
// still reaches the writer, which rejects it). Sizes beyond 32 bits cannot be
// handed to the writer and count as unobtainable.
// @return the buffer, empty when there is none
large_block alloc_scratch(uint64_t size) {
    if (size > UINT32_MAX) return nullptr;
    return alloc_large_block(size_t(size));
}

// Hands the pixels to the sink. @return errormes(sink result, "dds_out")
[[nodiscard]] int emit(pixel_sink sink, const char* path, const uint8_t* px, uint8_t code,
                       uint8_t mips, uint32_t w, uint32_t h, uint32_t len) {
    return errormes(sink(path, px, code, mips, int32_t(w), int32_t(h), len), "dds_out");
}

// Copies total tiled bytes of data into a scratch buffer and untiles them back
// into data with the given bit depth code; *mips gets the level count.
// @return 0, -503 no memory (data unchanged)
[[nodiscard]] int untile_in_place(uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                                  uint8_t code, uint8_t* mips) {
    const large_block owner = alloc_scratch(total);
    uint8_t* const scratch = owner.get();
    if (!scratch) return ST_NO_MEMORY;
    std::memcpy(scratch, data, total);
    (void)untile_mips(scratch, data, w, h, total, code, mips);
    return ST_OK;
}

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

// Expands n little-endian RGB5A3 values at src to B, G, R, A at dst.
void expand_a3rgb5_run(const uint8_t* src, uint8_t* dst, size_t n) {
    size_t k = 0;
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

// I8: untiled bytes are the luminance. @return 0, -1 sink failed, -503
int conv_i8_to(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
               uint8_t, pixel_sink sink) {
    uint8_t mips = 0;
    if (untile_in_place(data, total, w, h, gx_formats[GX_I8].depth, &mips) != ST_OK)
        return ST_NO_MEMORY;
    return emit(sink, path, data, OUT_L8, mips, w, h, total);
}

// RGB565: big-endian words become little-endian. @return 0, -1 sink failed, -503
int conv_rgb565_to(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                   uint8_t, pixel_sink sink) {
    uint8_t mips = 0;
    if (untile_in_place(data, total, w, h, gx_formats[GX_RGB565].depth, &mips) != ST_OK)
        return ST_NO_MEMORY;
    (void)swap_bytes(data, data, total / 2, 2);
    return emit(sink, path, data, OUT_R5G6B5, mips, w, h, total);
}

namespace {

// Makes n CMPR blocks at src DXT1 blocks (little-endian colour words,
// mirrored index bytes), written to both a and b; any of the three may be
// the same buffer, as each stretch is read whole before it is written.
void fix_blocks(const uint8_t* src, uint8_t* a, uint8_t* b, uint32_t n) {
    uint32_t i = 0;
    // Four blocks at a time: their colour words gathered into one vector and
    // their index words into another, each changed whole, then put back.
    for (; i + 4 <= n; i += 4) {
        const size_t at = size_t(i) * 8;
        const v4u32 x = load_vec<v4u32>(src + at), y = load_vec<v4u32>(src + at + 16);
        const v8u16 c = v8u16(__builtin_shufflevector(x, y, 0, 2, 4, 6));
        const v8u16 k = v8u16(__builtin_shufflevector(x, y, 1, 3, 5, 7));
        const v4u32 colours = v4u32(c << 8 | c >> 8);
        // Mirroring four 2-bit fields: swap the nibbles, then the fields in each.
        const v8u16 k4 = (k << 4 & 0xF0F0) | (k >> 4 & 0x0F0F);
        const v4u32 indices = v4u32((k4 << 2 & 0xCCCC) | (k4 >> 2 & 0x3333));
        const v4u32 lo = __builtin_shufflevector(colours, indices, 0, 4, 1, 5);
        const v4u32 hi = __builtin_shufflevector(colours, indices, 2, 6, 3, 7);
        store_vec(a + at, lo);
        store_vec(a + at + 16, hi);
        store_vec(b + at, lo);
        store_vec(b + at + 16, hi);
    }
    for (; i < n; ++i) {
        const size_t at = size_t(i) * 8;
        const uint32_t colours = swap_halves(host32(src + at));
        const uint32_t indices = mirror_indices(host32(src + at + 4));
        put_host32(a + at, colours);
        put_host32(a + at + 4, indices);
        put_host32(b + at, colours);
        put_host32(b + at + 4, indices);
    }
}

// Whether every level that untile_mips reorders for CMPR starts at a
// multiple of 8 bytes. Then each 16-byte unit it moves holds two whole
// blocks, moved by a multiple of 16, so making the blocks DXT1 before
// untiling gives the same bytes as after.
bool cmpr_units_whole(uint32_t w, uint32_t h, uint32_t total) {
    bool whole = true;
    for_each_level(w, h, total, gx_formats[GX_CMPR].bpp,
                   [&](uint64_t at, uint32_t lw, uint32_t lh, uint64_t) {
                       if (lw >= 8 && lh >= 8 && at % 8 != 0) whole = false;
                   });
    return whole;
}

}  // namespace

// CMPR: after untiling, each 8-byte block gets little-endian colour words and
// mirrored index bytes, which makes it a DXT1 block. Where the units hold
// whole blocks this is done while the texture is copied into the scratch
// buffer, written back in place too for the bytes that untiling leaves as
// they are; that saves one pass. @return 0, -1 sink failed, -503
int conv_dxt1_to(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                 uint8_t, pixel_sink sink) {
    uint8_t mips = 0;
    const uint32_t blocks = total / 8;
    if (cmpr_units_whole(w, h, total)) {
        const large_block owner = alloc_scratch(total);
        uint8_t* const scratch = owner.get();
        if (!scratch) return ST_NO_MEMORY;
        fix_blocks(data, scratch, data, blocks);
        std::memcpy(scratch + size_t(blocks) * 8, data + size_t(blocks) * 8, total % 8);
        (void)untile_mips(scratch, data, w, h, total, gx_formats[GX_CMPR].depth, &mips);
    } else {
        if (untile_in_place(data, total, w, h, gx_formats[GX_CMPR].depth, &mips) != ST_OK)
            return ST_NO_MEMORY;
        fix_blocks(data, data, data, blocks);
    }
    return emit(sink, path, data, OUT_DXT1, mips, w, h, total);
}

// RGBA8: each 64-byte tile holds 16 alpha-red pairs, then 16 green-blue pairs.
// Interleaving them as two tiles of sixteen 2-byte units gives A, R, G, B
// pixels; after untiling each pixel is reversed to B, G, R, A.
// @return 0, -1 sink failed, -503
int conv_argb8_to(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                  uint8_t, pixel_sink sink) {
    large_block owner = alloc_scratch(total);
    uint8_t* const scratch = owner.get();
    if (!scratch) return ST_NO_MEMORY;
    const uint32_t whole = total / 64 * 64;
    (void)untile(data, scratch, 2, total / 64, 1, 16, 16);
    // Bytes past the last whole tile are carried over as they are, so the
    // scratch buffer holds nothing undefined.
    std::memcpy(scratch + whole, data + whole, total - whole);
    uint8_t mips = 0;
    (void)untile_mips(scratch, data, w, h, total, gx_formats[GX_RGBA8].depth, &mips);
    owner.reset();  // not needed past here: freed before the file is written
    (void)swap_bytes(data, data, total / 4, 4);
    return emit(sink, path, data, OUT_A8R8G8B8, mips, w, h, total);
}

// I4: each untiled byte holds two 4-bit intensities, the left pixel high; each
// becomes v * 17 (the nibble repeated). @return 0, -1 sink failed, -503
int conv_i4_to(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
               uint8_t, pixel_sink sink) {
    const large_block owner = alloc_scratch(uint64_t(total) * 2);
    uint8_t* const scratch = owner.get();
    if (!scratch) return ST_NO_MEMORY;
    std::memcpy(scratch, data, total);
    uint8_t mips = 0;
    (void)untile_mips(scratch, data, w, h, total, gx_formats[GX_I4].depth, &mips);
    uint32_t i = 0;
    for (; i + 16 <= total; i += 16) {
        const v16u8 x = load_vec<v16u8>(data + i);
        const v16u8 hi = (x & 0xF0) | x >> 4, lo = (x & 0x0F) | x << 4;
        store_vec(scratch + 2 * size_t(i), __builtin_shufflevector(hi, lo, 0, 16, 1, 17, 2, 18, 3, 19,
                                                                   4, 20, 5, 21, 6, 22, 7, 23));
        store_vec(scratch + 2 * size_t(i) + 16,
                  __builtin_shufflevector(hi, lo, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29,
                                          14, 30, 15, 31));
    }
    for (; i < total; ++i) {
        const uint8_t x = data[i];
        scratch[2 * size_t(i)] = uint8_t((x & 0xF0) | x >> 4);
        scratch[2 * size_t(i) + 1] = uint8_t((x & 0x0F) | x << 4);
    }
    return emit(sink, path, scratch, OUT_L8, mips, w, h, total * 2);
}

// RGB5A3: all opaque -> the little-endian words as A1R5G5B5; any translucent
// value -> every value expanded to B, G, R, A. @return 0, -1 sink failed, -503
int conv_a3rgb5_to(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                   uint8_t, pixel_sink sink) {
    const uint8_t code = swap_a3rgb5(data, total);
    const uint64_t out = code == OUT_A8R8G8B8 ? uint64_t(total) * 2 : total;
    const large_block owner = alloc_scratch(out);
    uint8_t* const scratch = owner.get();
    if (!scratch) return ST_NO_MEMORY;
    std::memcpy(scratch, data, total);
    uint8_t mips = 0;
    (void)untile_mips(scratch, data, w, h, total, gx_formats[GX_RGB5A3].depth, &mips);
    const uint8_t* px = data;
    if (code == OUT_A8R8G8B8) {
        // Whole values only; an odd trailing byte leaves four zero bytes.
        const uint32_t values = total / 2;
        expand_a3rgb5_run(data, scratch, values);
        std::memset(scratch + 4 * size_t(values), 0, size_t(out) - 4 * size_t(values));
        px = scratch;
    }
    return emit(sink, path, px, code, mips, w, h, uint32_t(out));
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

// CI4 and CI8 (row f, bits 4 or 8): the little-endian palette in front of the
// index data becomes a table of output pixels (4-byte B, G, R, A for code 64,
// the 2-byte entries unchanged otherwise); the untiled indices select from it.
// @return 0, -1 sink failed, -503
[[nodiscard]] int run_ci(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                         uint8_t palcode, pixel_sink sink, const gx_format& f) {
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
    const uint64_t out = uint64_t(total) * esz * (8 / bits);
    const large_block owner = alloc_scratch(out);
    uint8_t* const scratch = owner.get();
    if (!scratch) return ST_NO_MEMORY;
    std::memcpy(scratch, idx, total);
    uint8_t mips = 0;
    (void)untile_mips(scratch, idx, w, h, total, f.depth, &mips);
    if (bits == 8) {
        if (esz == 4)
            lookup_packed<4>(idx, total, table, scratch);
        else
            lookup_packed<2>(idx, total, table, scratch);
    } else {
        // A CI4 byte holds two indices, the left pixel high: one table of
        // pixel pairs per byte value gives one lookup per byte.
        uint8_t pairs[256 * 8];
        for (uint32_t b = 0; b < 256; ++b) {
            std::memcpy(pairs + 2 * esz * b, table + esz * (b >> 4), esz);
            std::memcpy(pairs + 2 * esz * b + esz, table + esz * (b & 15), esz);
        }
        if (esz == 4)
            lookup<8>(idx, total, pairs, scratch);
        else
            lookup_packed<4>(idx, total, pairs, scratch);
    }
    return emit(sink, path, scratch, palcode, mips, w, h, uint32_t(out));
}

}  // namespace

int conv_ci4_to(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                uint8_t palcode, pixel_sink sink) {
    return run_ci(path, data, total, w, h, palcode, sink, gx_formats[GX_CI4]);
}

int conv_ci8_to(const char* path, uint8_t* data, uint32_t total, uint32_t w, uint32_t h,
                uint8_t palcode, pixel_sink sink) {
    return run_ci(path, data, total, w, h, palcode, sink, gx_formats[GX_CI8]);
}

void swap_cmpr_blocks(const uint8_t* src, uint8_t* dst, uint32_t n) { fix_blocks(src, dst, dst, n); }

// Little-endian RGB5A3 value -> B, G, R, A bytes at dst.
void a3rgb5_to_argb8(const uint8_t* value, uint8_t* dst) { expand_a3rgb5(le16(value), dst); }

// bytes/2 big-endian RGB5A3 values -> little-endian in place (an odd last byte
// stays). @return 33 when every value has bit 15 set (or there are none), else 64
uint8_t swap_a3rgb5(uint8_t* values, uint32_t bytes) {
    uint8_t acc = 0xFF;  // AND of the high bytes; bit 7 is the value's bit 15
    const size_t n = bytes / 2;
    size_t i = 0;
    v16u8 acc_v = ~v16u8{};  // the same over 16-byte stretches, high bytes at even offsets
    for (; i + 8 <= n; i += 8) {
        const v8u16 x = load_vec<v8u16>(values + 2 * i);
        acc_v &= v16u8(x);
        store_vec(values + 2 * i, swap16(x));
    }
    for (int k = 0; k < 16; k += 2) acc &= acc_v[k];
    for (; i < n; ++i) {
        const uint8_t hi = values[2 * i], lo = values[2 * i + 1];
        values[2 * i] = lo;
        values[2 * i + 1] = hi;
        acc &= hi;
    }
    return (acc & 0x80) ? OUT_A1R5G5B5 : OUT_A8R8G8B8;
}

// Converter of GameCube format fmt with its pixels going to sink.
// @return 0, -1 sink failed (reported as "dds_out"), -503 no memory,
//         -501 a format without converter or null data or sink
int conv_with_sink(uint8_t fmt, const char* path, uint8_t* data, uint32_t total, uint32_t width,
                   uint32_t height, uint8_t palcode, pixel_sink sink) {
    const gx_format& f = gx_format_of(fmt);
    if (!data || !sink || !f.converts) return ST_BAD_ARG;
    return f.conv(path, data, total, width, height, palcode, sink);
}

// The converters that write DDS files. @return as their pixel_conv
int conv_i4(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height) {
    return conv_i4_to(path, data, total, width, height, 0, dds_out);
}
int conv_i8(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height) {
    return conv_i8_to(path, data, total, width, height, 0, dds_out);
}
int conv_rgb565(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height) {
    return conv_rgb565_to(path, data, total, width, height, 0, dds_out);
}
int conv_a3rgb5(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height) {
    return conv_a3rgb5_to(path, data, total, width, height, 0, dds_out);
}
int conv_argb8(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height) {
    return conv_argb8_to(path, data, total, width, height, 0, dds_out);
}
int conv_ci4(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height,
             uint8_t palcode) {
    return conv_ci4_to(path, data, total, width, height, palcode, dds_out);
}
int conv_ci8(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height,
             uint8_t palcode) {
    return conv_ci8_to(path, data, total, width, height, palcode, dds_out);
}
int conv_dxt1(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height) {
    return conv_dxt1_to(path, data, total, width, height, 0, dds_out);
}
