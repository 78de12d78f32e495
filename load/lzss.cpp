// The LZSS decoder of AKLZ files.
//
// Stream: groups of one flag byte (least-significant bit first, 1 = literal)
// and up to eight items. A literal is one byte; a reference is two bytes b0 b1
// naming (b1 & 15) + 3 bytes at the absolute window position
// b0 + (b1 >> 4) * 256. The 4096-byte window starts zero-filled with the write
// position at 4078, so a reference made before that much output reads zeros.
#include <cstring>

#include "driver/status.h"
#include "load/load.h"

namespace {

constexpr unsigned window_size = 4096;
constexpr unsigned window_mask = window_size - 1;
constexpr unsigned window_start = window_size - 18;
constexpr unsigned min_match = 3;

}  // namespace

// Every read and write is tested against its end before it is made, so the
// bytes after either end are never touched. The results are those of testing
// after each whole item: 0 only when an item leaves both positions exactly at
// their ends, -505 for anything that reaches past one.
int dec_lzss(const uint8_t* in, uint8_t* out, const uint8_t* in_end, uint8_t* out_end) {
    uint8_t window[window_size];
    std::memset(window, 0, sizeof window);
    unsigned wp = window_start;
    for (;;) {
        if (in == in_end) return ST_OVERRUN;
        unsigned flags = *in++;
        for (int bit = 0; bit < 8; bit++, flags >>= 1) {
            if (flags & 1) {
                if (in == in_end || out == out_end) return ST_OVERRUN;
                uint8_t c = *in++;
                *out++ = c;
                window[wp] = c;
                wp = (wp + 1) & window_mask;
            } else {
                if (in_end - in < 2) return ST_OVERRUN;
                unsigned pos = in[0] | (in[1] >> 4) << 8;
                unsigned len = (in[1] & 0x0Fu) + min_match;
                in += 2;
                if (static_cast<size_t>(out_end - out) < len) return ST_OVERRUN;
                // Each byte is stored before the next is fetched, so a
                // reference overlapping the write position repeats itself.
                for (unsigned i = 0; i < len; i++) {
                    uint8_t c = window[(pos + i) & window_mask];
                    *out++ = c;
                    window[wp] = c;
                    wp = (wp + 1) & window_mask;
                }
            }
            if (in == in_end && out == out_end) return ST_OK;
        }
    }
}
