// The LZSS decoder of AKLZ files.
//
// Stream: groups of one flag byte (least-significant bit first, 1 = literal)
// and up to eight items. A literal is one byte; a reference is two bytes b0 b1
// naming (b1 & 15) + 3 bytes at the absolute window position
// b0 + (b1 >> 4) * 256. The 4096-byte window starts zero-filled with the write
// position at 4078, so a reference made before that much output reads zeros.
//
// The window always holds the last 4096 bytes produced (or zeros where fewer
// have been), and the write position advances with every byte, so a window
// position names a fixed distance back from the byte being produced: 1 to
// 4096 bytes, the same for every byte of one reference. The output itself is
// therefore the window: byte k of the output is byte k - d, or zero while
// k - d is before the start. That needs no window copy of every byte and lets
// most references be moved in a few wide copies.
#include <cstring>

#include "driver/status.h"
#include "load/load.h"

namespace {

constexpr unsigned window_size = 4096;
constexpr unsigned window_mask = window_size - 1;
constexpr unsigned window_start = window_size - 18;
constexpr unsigned min_match = 3;
constexpr unsigned max_match = 18;

// Room that one group can take at most: a flag byte and eight references in,
// eight references out. Groups that start with more than this left on both
// sides cannot reach either end, so they run without any end test, and their
// copies may write up to 14 bytes past the reference's end (overwritten by the
// items that follow) as long as those stay inside the output.
constexpr size_t group_in = 1 + 8 * 2;
constexpr size_t group_out = 8 * max_match + 32;

// Distance back from output byte n (counted from the start) to the byte that
// window position pos holds: 1 .. 4096.
inline size_t distance(size_t n, unsigned pos) {
    // Adding the window size keeps the difference from going below zero.
    return ((window_start + n + window_size - 1 - pos) & window_mask) + 1;
}

// Produces len bytes of a reference at distance d, at output index n of base,
// where some of them may lie before the start and read as zero.
inline void copy_near_start(uint8_t* base, size_t n, size_t d, unsigned len) {
    for (unsigned i = 0; i < len; i++, n++) base[n] = n >= d ? base[n - d] : 0;
}

template <size_t N>
inline void copy_unit(uint8_t* dst, const uint8_t* src) {
    std::memcpy(dst, src, N);
}

// Produces a reference of up to 18 bytes at distance d <= out - start, at
// out, with at least 32 writable bytes from out on. Each chunk reads only bytes
// that are final before it is made: for d >= 16 the source of a 16-byte chunk
// ends before the chunk, and likewise for 8-byte chunks at d >= 8.
inline void copy_back(uint8_t* out, size_t d) {
    const uint8_t* src = out - d;
    if (d >= 16) {
        copy_unit<16>(out, src);
        copy_unit<16>(out + 16, src + 16);
    } else if (d >= 8) {
        copy_unit<8>(out, src);
        copy_unit<8>(out + 8, src + 8);
        copy_unit<8>(out + 16, src + 16);
    } else {
        // A pattern of d < 8 bytes: eight bytes of it put together from the
        // bytes before out, stored at 0 and at one and two whole numbers of
        // periods of 5 to 8 bytes, which covers 18 bytes.
        uint8_t pat[8];
        for (unsigned i = 0, k = 0; i < 8; i++) {
            pat[i] = src[k];
            if (++k == d) k = 0;
        }
        const size_t p = d * (8 / d);
        copy_unit<8>(out, pat);
        copy_unit<8>(out + p, pat);
        copy_unit<8>(out + 2 * p, pat);
    }
}

}  // namespace

// Every read and write is tested against its end before it is made, so the
// bytes after either end are never touched. The results are those of testing
// after each whole item: 0 only when an item leaves both positions exactly at
// their ends, -505 for anything that reaches past one.
int dec_lzss(const uint8_t* in, uint8_t* out, const uint8_t* in_end, uint8_t* out_end) {
    uint8_t* const base = out;
    for (;;) {
        // Whole groups far from both ends: no tests inside.
        while (size_t(in_end - in) > group_in && size_t(out_end - out) > group_out) {
            unsigned flags = *in++;
            if (flags == 0xFF) {
                copy_unit<8>(out, in);
                in += 8;
                out += 8;
                continue;
            }
            for (int bit = 0; bit < 8; bit++, flags >>= 1) {
                if (flags & 1) {
                    *out++ = *in++;
                    continue;
                }
                const unsigned pos = in[0] | (in[1] >> 4) << 8;
                const unsigned len = (in[1] & 0x0Fu) + min_match;
                in += 2;
                const size_t n = size_t(out - base);
                const size_t d = distance(n, pos);
                if (d <= n)
                    copy_back(out, d);
                else
                    copy_near_start(base, n, d, len);
                out += len;
            }
        }

        // One group near an end, every item tested.
        if (in == in_end) return ST_OVERRUN;
        unsigned flags = *in++;
        for (int bit = 0; bit < 8; bit++, flags >>= 1) {
            if (flags & 1) {
                if (in == in_end || out == out_end) return ST_OVERRUN;
                *out++ = *in++;
            } else {
                if (in_end - in < 2) return ST_OVERRUN;
                const unsigned pos = in[0] | (in[1] >> 4) << 8;
                const unsigned len = (in[1] & 0x0Fu) + min_match;
                in += 2;
                if (size_t(out_end - out) < len) return ST_OVERRUN;
                const size_t n = size_t(out - base);
                copy_near_start(base, n, distance(n, pos), len);
                out += len;
            }
            if (in == in_end && out == out_end) return ST_OK;
        }
    }
}
