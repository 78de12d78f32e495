// LZSS decoding throughput on 4 MiB of texture-like data (gradients, tiles
// that repeat, stretches of noise), encoded by the test encoder. Rates are
// bytes of decoded output per second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "load/load.h"
#include "support/lzss_enc.h"

namespace {

constexpr size_t k_size = 4u << 20;

// 256-byte rows of 32-byte tiles: a gradient that changes from row to row, a
// few tiles copied from earlier in the row, and every eighth row noise.
bytes texture_like() {
    bytes b(k_size);
    uint32_t seed = 1;
    for (size_t i = 0; i < k_size; i++) {
        size_t row = i / 256, col = i % 256, tile = col / 32;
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

void bm_dec_lzss(benchmark::State& st, const bytes& plain) {
    const bytes stream = lzss_encode(plain);
    bytes out(plain.size());
    for (auto _ : st) {
        int r = dec_lzss(stream.data(), out.data(), stream.data() + stream.size(),
                         out.data() + out.size());
        if (r != 0) st.SkipWithError("stream did not decode");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (out != plain) st.SkipWithError("decoded bytes differ");
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(plain.size()));
    st.counters["ratio"] = double(stream.size()) / double(plain.size());
}

void bm_texture(benchmark::State& st) {
    bm_dec_lzss(st, texture_like());
}

// All literals: the worst case, one flag bit and one input byte per output byte.
void bm_noise(benchmark::State& st) {
    bytes b(k_size);
    uint32_t seed = 7;
    for (uint8_t& v : b) {
        seed = seed * 1103515245u + 12345u;
        v = uint8_t(seed >> 16);
    }
    bm_dec_lzss(st, b);
}

// All 18-byte references: the best case.
void bm_zeros(benchmark::State& st) {
    bm_dec_lzss(st, bytes(k_size, 0));
}

BENCHMARK(bm_texture)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_noise)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_zeros)->Unit(benchmark::kMillisecond);

}  // namespace
