// The console's 16-bit colour values widened to 8-bit channels, as every
// conversion widens them: 5- and 6-bit channels by repeating their top bits,
// the 4-bit channels of a translucent RGB5A3 value times 17, its 3-bit alpha
// times 32 (so it never reaches 255).
#pragma once
#include <cstdint>

// An n-bit channel value c widened to 8 bits by repeating its top bits.
template <unsigned n>
constexpr uint8_t widen_bits(uint32_t c) {
    static_assert(n >= 4 && n < 8);
    return uint8_t(c << (8 - n) | c >> (2 * n - 8));
}

// RGB565 value v to R, G, B, A (255) at px.
inline void rgb565_to_rgba(uint16_t v, uint8_t* px) {
    px[0] = widen_bits<5>(v >> 11);
    px[1] = widen_bits<6>((v >> 5) & 63);
    px[2] = widen_bits<5>(v & 31);
    px[3] = 255;
}

// RGB5A3 value v as one word of B, G, R, A bytes from its low byte up:
// bit 15 set, opaque 5-bit channels; clear, a 3-bit alpha and 4-bit
// channels. Both forms are computed and one is selected by bit 15, which
// keeps the loops that call this (many of them tails of vector loops, over
// the small last levels) free of unpredictable branches.
constexpr uint32_t rgb5a3_bgra(uint16_t v) {
    const uint32_t opaque = widen_bits<5>(v & 31) | uint32_t(widen_bits<5>((v >> 5) & 31)) << 8 |
                            uint32_t(widen_bits<5>((v >> 10) & 31)) << 16 | 0xFFu << 24;
    const uint32_t clear = (v & 15u) * 17 | ((v >> 4) & 15u) * 17 << 8 |
                           ((v >> 8) & 15u) * 17 << 16 | ((v >> 12) & 7u) * 32 << 24;
    const uint32_t m = uint32_t(v >> 15) * 0xFFFFFFFFu;  // all ones when opaque
    return (opaque & m) | (clear & ~m);
}

// RGB5A3 value v to R, G, B, A at px.
inline void rgb5a3_to_rgba(uint16_t v, uint8_t* px) {
    const uint32_t x = rgb5a3_bgra(v);
    px[0] = uint8_t(x >> 16);
    px[1] = uint8_t(x >> 8);
    px[2] = uint8_t(x);
    px[3] = uint8_t(x >> 24);
}
