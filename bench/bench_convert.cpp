// Converter throughput: every format on a 1024x1024 texture with its mip chain
// down to 8x8, converted in memory (the sink writes nothing), against a memcpy
// of as many bytes as the converter hands to the sink. Rates are output bytes
// per second.
//
// Each iteration of a row converts k_block times back to back, each
// conversion timed on its own, then runs memcpy as many times back to back,
// timed alike. The row reports the median of all conversions and of all
// copies: "GB/s" the converter's, "memcpy_GB/s" memcpy's, "vs_memcpy" the
// ratio (goal: 0.5 or more), "runs" how many of each. On a shared machine a
// single run of either can take several times as long as the next; the
// median of hundreds does not move with such runs. Back to back, each
// operation finds its own buffers in the caches as the one before left them
// (only the first of a block finds the other's); the blocks taking turns
// give both operations the same stretches of the machine's load.
// Google Benchmark's own time and bytes_per_second are means over the
// conversions.
//
// Each format runs with every kernel set this build and processor run;
// "best" is 1 on the row of the set the programs choose here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/cpu.h"
#include "host/host.h"
#include "pixel/convert.h"
#include "pixel/formats.h"
#include "support/tile_enc.h"

namespace {

constexpr uint32_t k_side = 1024;
constexpr int k_block = 16;  // conversions, then copies, back to back in an iteration
constexpr size_t k_gvr_prefix = 32;  // GCIX index and GVRT chunk header before the texture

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

// Seconds that f takes.
template <class F>
double timed(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The median of t (not empty; reordered).
double median(std::vector<double>& t) {
    const auto mid = t.begin() + long(t.size() / 2);
    std::nth_element(t.begin(), mid, t.end());
    return *mid;
}

// fmt: GameCube format; palcode for CI4/CI8; opaque sets bit 15 of every
// RGB5A3 value (or palette entry) so the A1R5G5B5 path is taken; set: the
// kernel set.
void bm_convert(benchmark::State& st, uint8_t fmt, uint8_t palcode, bool opaque, kernel_set set) {
    const cpu_features cpu = cpu_query();
    if (!kernel_set_runs(set, cpu)) {
        st.SkipWithError("kernel set does not run here");
        return;
    }
    pixel_ctx px;
    px.kernels = set;
    uint32_t len = 0;
    const pixel_sink sink{null_put, &len};
    const uint32_t total = chain_bytes(fmt);
    const size_t pal = gx_format_of(fmt).palette ? size_t(2) << gx_format_of(fmt).bpp : 0;
    // The texture where the tool has it: in a large block holding the file
    // (here a bare GVR file, after its index prefix and chunk header); and
    // memcpy between blocks of the same kind as the converters' output block.
    const large_block file = alloc_large_block(k_gvr_prefix + pal + total);
    const large_block copy_from = alloc_large_block(k_side * k_side * 8);
    const large_block copy_to = alloc_large_block(k_side * k_side * 8);
    if (!file || !copy_from || !copy_to) {
        st.SkipWithError("no memory");
        return;
    }
    uint8_t* const data = file.get() + k_gvr_prefix;
    const std::vector<uint8_t> bytes = noise(pal + total, 0x5EED + fmt);
    std::memcpy(data, bytes.data(), bytes.size());
    if (opaque) {
        // Big-endian values, pixels and palette entries alike, have their
        // top bit in the first byte.
        for (size_t i = 0; i < bytes.size(); i += 2) data[i] |= 0x80;
    }
    // One conversion to learn the output size for the memcpy baseline; it
    // also makes the run's output block, which the timed ones reuse.
    if (conv_with_sink(px, fmt, data, total, k_side, k_side, palcode, sink) != 0 ||
        len == 0) {
        st.SkipWithError("conversion failed");
        return;
    }
    const uint32_t out_len = len;
    const std::vector<uint8_t> from_bytes = noise(out_len, 1);
    uint8_t* const from = copy_from.get();
    uint8_t* const to = copy_to.get();
    std::memcpy(from, from_bytes.data(), out_len);
    std::memset(to, 0, out_len);

    std::vector<double> conv, copy;
    int bad = 0;
    for (auto _ : st) {
        double block = 0;
        for (int i = 0; i < k_block; ++i) {
            const double t = timed([&] {
                bad |= conv_with_sink(px, fmt, data, total, k_side, k_side, palcode, sink);
                benchmark::ClobberMemory();
            });
            conv.push_back(t);
            block += t;
        }
        for (int i = 0; i < k_block; ++i) {
            copy.push_back(timed([&] {
                std::memcpy(to, from, out_len);
                benchmark::DoNotOptimize(to);
                benchmark::ClobberMemory();
            }));
        }
        st.SetIterationTime(block);
    }
    if (bad != 0 || conv.empty()) {
        st.SkipWithError("conversion failed");
        return;
    }
    const double conv_s = median(conv), copy_s = median(copy);
    st.SetBytesProcessed(int64_t(conv.size()) * out_len);
    st.counters["runs"] = double(conv.size());
    st.counters["out_MiB"] = double(out_len) / (1 << 20);
    st.counters["GB/s"] = out_len / conv_s / 1e9;
    st.counters["memcpy_GB/s"] = out_len / copy_s / 1e9;
    st.counters["vs_memcpy"] = copy_s / conv_s;
    st.counters["best"] = set == best_kernel_set(cpu) ? 1 : 0;
}

}  // namespace

#define VELMORA_BENCH_SET(name, set, ...) \
    BENCHMARK_CAPTURE(bm_convert, name/set, __VA_ARGS__, kernel_set::set)->UseManualTime()
#define VELMORA_BENCH_SETS(name, ...)                 \
    VELMORA_BENCH_SET(name, scalar, __VA_ARGS__);     \
    VELMORA_BENCH_SET(name, sse2, __VA_ARGS__);       \
    VELMORA_BENCH_SET(name, avx2, __VA_ARGS__);       \
    VELMORA_BENCH_SET(name, avx512bw, __VA_ARGS__);   \
    VELMORA_BENCH_SET(name, avx512vbmi, __VA_ARGS__)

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
