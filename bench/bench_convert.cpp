// Converter throughput: every format on a 1024x1024 texture with its mip chain
// down to 8x8, converted in memory (the sink writes nothing), against a plain
// memcpy of the same number of bytes. Rates are bytes of texture data per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pixel/convert.h"
#include "support/tile_enc.h"

namespace {

constexpr uint32_t k_side = 1024;

int null_sink(const char*, const uint8_t* pixels, uint8_t, uint8_t, int32_t, int32_t, uint32_t) {
    benchmark::DoNotOptimize(pixels);
    return 0;
}

// Texture bytes of the whole chain, 1024 down to 8 pixels.
uint32_t chain_bytes(uint8_t fmt) {
    uint32_t total = 0;
    for (uint32_t s = k_side; s >= 8; s /= 2) total += gx_level_size(fmt, s, s);
    return total;
}

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> b(n);
    for (uint8_t& v : b) {
        seed = seed * 1103515245u + 12345u;
        v = uint8_t(seed >> 16);
    }
    return b;
}

// fmt: GameCube format; palcode for CI4/CI8; opaque sets bit 15 of every
// RGB5A3 value (or palette entry) so the A1R5G5B5 path is taken.
void bm_convert(benchmark::State& st, uint8_t fmt, uint8_t palcode, bool opaque) {
    const uint32_t total = chain_bytes(fmt);
    const size_t pal = fmt == 8 ? 32 : fmt == 9 ? 512 : 0;
    std::vector<uint8_t> orig = noise(pal + total, 0x5EED + fmt);
    if (opaque) {
        // Big-endian pixel values have their top bit in the first byte; the
        // palette is already little-endian, top bit in the second byte.
        for (size_t i = pal; i < orig.size(); i += 2) orig[i] |= 0x80;
        for (size_t i = 1; i < pal; i += 2) orig[i] |= 0x80;
    }
    std::vector<uint8_t> work(orig.size());
    for (auto _ : st) {
        st.PauseTiming();
        std::memcpy(work.data(), orig.data(), orig.size());
        st.ResumeTiming();
        if (conv_with_sink(fmt, "bench.dds", work.data(), total, k_side, k_side, palcode,
                           null_sink) != 0) {
            st.SkipWithError("conversion failed");
            break;
        }
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * total);
}

// The same byte count as a format's chain, copied once per iteration.
void bm_memcpy(benchmark::State& st, uint8_t fmt) {
    const uint32_t total = chain_bytes(fmt);
    const std::vector<uint8_t> src = noise(total, 1);
    std::vector<uint8_t> dst(total);
    for (auto _ : st) {
        std::memcpy(dst.data(), src.data(), total);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * total);
}

}  // namespace

BENCHMARK_CAPTURE(bm_convert, I4, 0, 0, false);
BENCHMARK_CAPTURE(bm_convert, I8, 1, 0, false);
BENCHMARK_CAPTURE(bm_convert, RGB565, 4, 0, false);
BENCHMARK_CAPTURE(bm_convert, RGB5A3_opaque, 5, 0, true);
BENCHMARK_CAPTURE(bm_convert, RGB5A3_alpha, 5, 0, false);
BENCHMARK_CAPTURE(bm_convert, RGBA8, 6, 0, false);
BENCHMARK_CAPTURE(bm_convert, CI4_RGB565, 8, 32, false);
BENCHMARK_CAPTURE(bm_convert, CI4_alpha, 8, 64, false);
BENCHMARK_CAPTURE(bm_convert, CI8_RGB565, 9, 32, false);
BENCHMARK_CAPTURE(bm_convert, CI8_alpha, 9, 64, false);
BENCHMARK_CAPTURE(bm_convert, CMPR, 14, 0, false);
BENCHMARK_CAPTURE(bm_memcpy, bytes_4bpp, 0);
BENCHMARK_CAPTURE(bm_memcpy, bytes_8bpp, 1);
BENCHMARK_CAPTURE(bm_memcpy, bytes_16bpp, 4);
BENCHMARK_CAPTURE(bm_memcpy, bytes_32bpp, 6);
