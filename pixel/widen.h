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

// RGB5A3 value v to R, G, B, A at px: bit 15 set, opaque 5-bit channels;
// clear, a 3-bit alpha and 4-bit channels.
inline void rgb5a3_to_rgba(uint16_t v, uint8_t* px) {
    if (v & 0x8000) {
        px[0] = widen_bits<5>((v >> 10) & 31);
        px[1] = widen_bits<5>((v >> 5) & 31);
        px[2] = widen_bits<5>(v & 31);
        px[3] = 255;
    } else {
        px[0] = uint8_t(((v >> 8) & 15) * 17);
        px[1] = uint8_t(((v >> 4) & 15) * 17);
        px[2] = uint8_t((v & 15) * 17);
        px[3] = uint8_t(((v >> 12) & 7) * 32);
    }
}
