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
//
// Texture data gives streams of mostly literals between short references
// (about 70% literals, references of 4 to 5 bytes on average, nearly all at
// distances of 8 or more), so the common work is made cheap: a run of
// literals up to the next reference is one 8-byte move, and a reference of up
// to 16 bytes that does not overlap its own output is one 16-byte move. Only
// about 1% of references are longer or overlap, so the test that sends them
// aside is nearly always guessed right. Such data also comes in long
// stretches of groups of eight literals (noise-like areas) or eight
// references (flat ones), which take paths with no per-item work.
#include <cstring>

#include "base/status.h"
#include "load/load.h"

namespace {

constexpr unsigned window_size = lzss_window;
constexpr unsigned window_mask = window_size - 1;
constexpr unsigned window_start = lzss_window_start;
constexpr unsigned min_match = lzss_min_match;
constexpr unsigned max_match = lzss_max_match;

// What one group can reach from its start: it takes at most 17 stream bytes
// (a flag byte and eight references) and reads at most 8 more (the move of a
// last, empty literal run); it produces at most 8 * 18 output bytes and writes
// at most 24 bytes from the start of its last item. A stretch of groups that
// starts with group_in * G + in_slack stream bytes and group_out * G +
// out_slack output bytes left therefore keeps all G groups inside both, and
// runs without any end test; bytes written past an item's end are overwritten
// by the items that follow.
constexpr size_t group_in = 1 + 8 * 2;
constexpr size_t in_slack = 8;
constexpr size_t group_out = 8 * max_match;
constexpr size_t out_slack = 24;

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

inline void copy8(uint8_t* dst, const uint8_t* src) { std::memcpy(dst, src, 8); }

// The two ranges may overlap (a reference from fewer than 16 bytes back), so
// all 16 bytes are read before any is written.
inline void copy16(uint8_t* dst, const uint8_t* src) {
    uint8_t t[16];
    std::memcpy(t, src, 16);
    std::memcpy(dst, t, 16);
}

// A reference at out, distance d <= out - start, that is longer than 16
// bytes or longer than d (so that it repeats bytes it produces itself): up to
// 18 bytes in all, with 24 writable bytes from out on. Each 8-byte move reads
// only bytes that are final before it is made. Kept out of line: few
// references need it.
__attribute__((noinline)) void copy_slow(uint8_t* out, size_t d) {
    const uint8_t* src = out - d;
    if (d >= 8) {
        copy8(out, src);
        copy8(out + 8, src + 8);
        copy8(out + 16, src + 16);
        return;
    }
    // A pattern of d < 8 bytes: eight bytes of it put together from the bytes
    // before out, stored at 0 and at one and two whole numbers of periods of
    // 5 to 8 bytes, which covers 18 bytes.
    uint8_t pat[8];
    for (unsigned i = 0, k = 0; i < 8; i++) {
        pat[i] = src[k];
        if (++k == d) k = 0;
    }
    const size_t p = d * (8 / d);
    copy8(out, pat);
    copy8(out + p, pat);
    copy8(out + 2 * p, pat);
}

// The bit operations of the decoder. With bmi (x86-64 hosts with BMI1 and
// BMI2 where they are fast: cpu_features::fast_bmi), each is one instruction, asked
// for by hand, as the build itself may not assume them.
template <bool bmi>
struct bits {
    // The window position b0 + (b1 >> 4) * 256 of a reference whose two
    // bytes are v = b0 | b1 << 8.
    static uint64_t window_pos(uint64_t v) {
#if defined(__x86_64__)
        if constexpr (bmi) {
            uint64_t pos;
            asm("pextq %2, %1, %0" : "=r"(pos) : "r"(v), "r"(uint64_t(0xF0FF)));
            return pos;
        }
#endif
        return (v & 0xFFu) | ((v >> 4) & 0xF00u);
    }
    // The number of the lowest set bit of m, which is not 0.
    static uint64_t lowest(uint64_t m) {
#if defined(__x86_64__)
        if constexpr (bmi) {
            uint64_t n;
            asm("tzcntq %1, %0" : "=r"(n) : "r"(m));
            return n;
        }
#endif
        return uint64_t(__builtin_ctzll(m));
    }
    // m without its lowest set bit.
    static uint64_t drop_lowest(uint64_t m) {
#if defined(__x86_64__)
        if constexpr (bmi) {
            uint64_t r;
            asm("blsrq %1, %0" : "=r"(r) : "r"(m));
            return r;
        }
#endif
        return m & (m - 1);
    }
};

// Produces the reference whose two bytes are at ref, at out; k: see
// run_groups. @return its length
template <bool far, bool bmi>
__attribute__((always_inline)) inline size_t reference(uint8_t* out, const uint8_t* ref,
                                                       uint8_t* out_start, size_t k) {
    uint16_t v;
    std::memcpy(&v, ref, 2);
    const size_t len = ((v >> 8) & 0x0Fu) + min_match;
    // One less than the distance back to the window position.
    const size_t e = (size_t(out) + k - bits<bmi>::window_pos(v)) & window_mask;
    if (!far && e >= size_t(out - out_start)) {
        copy_near_start(out_start, size_t(out - out_start), e + 1, unsigned(len));
    } else if (e + 1 < len || len > 16) [[unlikely]] {
        copy_slow(out, e + 1);
    } else {
        // All len bytes are before out, so one move reads them final; the
        // bytes written past them are overwritten by the items that follow.
        copy16(out, out - (e + 1));
    }
    return len;
}

// Decodes the next groups whole groups at *in_p to *out_p (out_start: the
// output's first byte), with no end tests; see group_in. far: every
// reference in them starts at least window_size bytes into the output, so
// none reaches before the start. Groups of eight literals (noise-like data)
// and of eight references (flat areas) come in long stretches and have
// straight paths of their own.
template <bool far, bool bmi>
void run_groups(const uint8_t** in_p, uint8_t** out_p, uint8_t* out_start, size_t groups) {
    const uint8_t* in = *in_p;
    uint8_t* out = *out_p;
    // (out + k - pos) & window_mask is one less than the distance from out
    // back to window position pos (see distance()), for any out: k is
    // window_start + window_size - 1 - out_start taken modulo window_size,
    // plus window_size so that out + k - pos never goes below zero.
    const size_t k = window_start + 2 * window_size - 1 - (size_t(out_start) & window_mask);
    for (; groups > 0; --groups) {
        const unsigned flags = *in;
        const uint8_t* h = in + 1;
        if (flags == 0xFF) {
            copy8(out, h);
            in += 9;
            out += 8;
            continue;
        }
        if (flags == 0) {
#pragma GCC unroll 8
            for (int i = 0; i < 8; i++) out += reference<far, bmi>(out, h + 2 * i, out_start, k);
            in += 17;
            continue;
        }
        // A bit for each reference and one past the eighth item; the lowest
        // one is the next reference (or the group's end) and is cleared once
        // it is done. Item i of the group is at h + i, h being the group's
        // first item plus one for each reference before it. The stream
        // positions come from h and the bit numbers alone, not from a pointer
        // moved item by item, so the next group's flag byte can be read while
        // this group's references are still being worked out.
        size_t m = (~flags & 0xFFu) | 0x100u;
        size_t q = 0;  // the item after the last reference
        for (;;) {
            const size_t p = bits<bmi>::lowest(m);
            copy8(out, h + q);
            out += p - q;
            if (p == 8) break;
            out += reference<far, bmi>(out, h + p, out_start, k);
            q = p + 1;
            h++;
            m = bits<bmi>::drop_lowest(m);
        }
        in = h + 8;
    }
    *in_p = in;
    *out_p = out;
}

template <bool far>
void run_groups(const uint8_t** in_p, uint8_t** out_p, uint8_t* out_start, size_t groups,
                bool bmi) {
    if (bmi)
        run_groups<far, true>(in_p, out_p, out_start, groups);
    else
        run_groups<far, false>(in_p, out_p, out_start, groups);
}

}  // namespace

// Every read and write is tested against its end before it is made, so the
// bytes after either end are never touched. The results are those of testing
// after each whole item: 0 only when an item leaves both positions exactly at
// their ends, -505 for anything that reaches past one.
int dec_lzss(const uint8_t* in, uint8_t* out, const uint8_t* in_end, uint8_t* out_end,
             bool bmi) {
    uint8_t* const base = out;
    for (;;) {
        // Stretches of whole groups far from both ends.
        for (;;) {
            const size_t in_left = size_t(in_end - in), out_left = size_t(out_end - out);
            if (in_left < group_in + in_slack || out_left < group_out + out_slack) break;
            const size_t by_in = (in_left - in_slack) / group_in;
            const size_t by_out = (out_left - out_slack) / group_out;
            const size_t groups = by_in < by_out ? by_in : by_out;
            const size_t done = size_t(out - base);
            if (done >= window_size) {
                run_groups<true>(&in, &out, base, groups, bmi);
            } else {
                // Every group produces 8 bytes at least, so after this many
                // the output is past the first window_size bytes.
                const size_t near = (window_size - done) / 8 + 1;
                run_groups<false>(&in, &out, base, groups < near ? groups : near, bmi);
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
                const unsigned pos = in[0] | unsigned(in[1] >> 4) << 8;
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
