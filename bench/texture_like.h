// Bytes shaped like texture data, for the benchmarks that compress or decode
// it: 256-byte rows of 32-byte tiles, a gradient that changes from row to row,
// every third tile copied from earlier in the row, and every eighth row noise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> texture_like(size_t n) {
    std::vector<uint8_t> b(n);
    uint32_t seed = 1;
    for (size_t i = 0; i < n; i++) {
        const size_t row = i / 256, col = i % 256, tile = col / 32;
        if (row % 8 == 7) {
            seed = seed * 1103515245u + 12345u;
            b[i] = uint8_t(seed >> 16);
        } else if (tile % 3 == 2) {
            b[i] = b[i - 64];
        } else {
            b[i] = uint8_t(col / 4 + row * 3 + (col % 32 == 0 ? 7 : 0));
        }
    }
    return b;
}
