// Converter throughput: every format on a 1024x1024 texture with its mip chain
// down to 8x8, converted in memory (the sink writes nothing), against a memcpy
// of as many bytes as the converter hands to the sink, made in the same
// iteration so that both see the same machine. Rates are output bytes per
// second; "vs_memcpy" is the converter's rate over memcpy's (goal: 0.5 or more).
// Each format runs with every kernel set this build and processor run.
//
// Every iteration first copies the texture afresh into the buffer the
// converter reads, outside the timed section. The converters only read their
// input, so the copy is not needed for the result; it is kept so that each
// timed conversion starts from the same cache state as when the converters
// worked in place and the copy was needed, which keeps rates comparable
// with earlier runs of this benchmark.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "base/cpu.h"
#include "pixel/convert.h"
#include "pixel/formats.h"
#include "support/tile_enc.h"

namespace {

constexpr uint32_t k_side = 1024;

// Takes the pixels without looking at them; ctx receives the byte count.
int null_put(void* ctx, const uint8_t* pixels, uint8_t, uint8_t, uint32_t, uint32_t,
             uint32_t len) {
    benchmark::DoNotOptimize(pixels);
    *static_cast<uint32_t*>(ctx) = len;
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

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// fmt: GameCube format; palcode for CI4/CI8; opaque sets bit 15 of every
// RGB5A3 value (or palette entry) so the A1R5G5B5 path is taken; set: the
// kernel set.
void bm_convert(benchmark::State& st, uint8_t fmt, uint8_t palcode, bool opaque, kernel_set set) {
    if (!kernel_set_runs(set, cpu_query())) {
        st.SkipWithError("kernel set does not run here");
        return;
    }
    pixel_ctx px;
    px.kernels = set;
    uint32_t len = 0;
    const pixel_sink sink{null_put, &len};
    const uint32_t total = chain_bytes(fmt);
    const size_t pal = gx_format_of(fmt).palette ? size_t(2) << gx_format_of(fmt).bpp : 0;
    std::vector<uint8_t> orig = noise(pal + total, 0x5EED + fmt);
    if (opaque) {
        // Big-endian values, pixels and palette entries alike, have their
        // top bit in the first byte.
        for (size_t i = 0; i < orig.size(); i += 2) orig[i] |= 0x80;
    }
    std::vector<uint8_t> work(orig.size());
    // One conversion to learn the output size for the memcpy baseline.
    std::memcpy(work.data(), orig.data(), orig.size());
    if (conv_with_sink(px, fmt, work.data(), total, k_side, k_side, palcode, sink) != 0 ||
        len == 0) {
        st.SkipWithError("conversion failed");
        return;
    }
    const uint32_t out_len = len;
    const std::vector<uint8_t> from = noise(out_len, 1);
    std::vector<uint8_t> to(out_len, 0);

    double conv = 0, copy = 0;
    for (auto _ : st) {
        std::memcpy(work.data(), orig.data(), orig.size());
        auto t0 = std::chrono::steady_clock::now();
        const int r = conv_with_sink(px, fmt, work.data(), total, k_side, k_side, palcode, sink);
        benchmark::ClobberMemory();
        const double t = seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), out_len);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        copy += seconds_since(t0);
        conv += t;
        st.SetIterationTime(t);
        if (r != 0) {
            st.SkipWithError("conversion failed");
            break;
        }
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * out_len);
    st.counters["out_MiB"] = double(out_len) / (1 << 20);
    st.counters["memcpy_GB/s"] = double(st.iterations()) * out_len / copy / 1e9;
    st.counters["vs_memcpy"] = copy / conv;
}

}  // namespace

#define VELMORA_BENCH_SETS(name, ...)                                                          \
    BENCHMARK_CAPTURE(bm_convert, name/scalar, __VA_ARGS__, kernel_set::scalar)->UseManualTime(); \
    BENCHMARK_CAPTURE(bm_convert, name/sse2, __VA_ARGS__, kernel_set::sse2)->UseManualTime();     \
    BENCHMARK_CAPTURE(bm_convert, name/avx2, __VA_ARGS__, kernel_set::avx2)->UseManualTime()

VELMORA_BENCH_SETS(I4, GX_I4, 0, false);
VELMORA_BENCH_SETS(I8, GX_I8, 0, false);
VELMORA_BENCH_SETS(RGB565, GX_RGB565, 0, false);
VELMORA_BENCH_SETS(RGB5A3_opaque, GX_RGB5A3, 0, true);
VELMORA_BENCH_SETS(RGB5A3_alpha, GX_RGB5A3, 0, false);
VELMORA_BENCH_SETS(RGBA8, GX_RGBA8, 0, false);
VELMORA_BENCH_SETS(CI4_RGB565, GX_CI4, 32, false);
VELMORA_BENCH_SETS(CI4_alpha, GX_CI4, 64, false);
VELMORA_BENCH_SETS(CI8_RGB565, GX_CI8, 32, false);
VELMORA_BENCH_SETS(CI8_alpha, GX_CI8, 64, false);
VELMORA_BENCH_SETS(CMPR, GX_CMPR, 0, false);
