// LZSS decoding throughput against a straightforward decoder kept here as the
// baseline: a 4096-byte ring window, one byte at a time. Each iteration runs
// both on the same streams, so the ratio is measured side by side.
//
// Two kinds of input:
//  - realistic: the LZSS streams of AKLZ files that the sample maker writes,
//    read from the directories named by VELMORA_BENCH_CORPUS_DIR (the
//    benchmark corpus: textures with pixel grain, mostly literals and short
//    references) and VELMORA_BENCH_SAMPLES_DIR (the demo's sample files);
//    bench/run-bench.sh makes both. Without the variable the row is skipped.
//  - synthetic, 4 MiB each: a texture-like pattern with long matches, noise
//    (all literals) and zeros (all 18-byte references).
// Rates are bytes of decoded output per second; "speedup" is the baseline's
// time over dec_lzss's; "literals" is the share of items that are literals
// and "avg_ref" the mean reference length. Before any timing, both decoders
// must give the same result and the same bytes on every input here and on
// many random streams.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/texture_like.h"
#include "load/load.h"
#include "base/byteorder.h"
#include "support/lzss_enc.h"

namespace {

// The decoder form the programs choose on this host.
const bool k_bmi = cpu_query().fast_bmi;

constexpr size_t k_size = 4u << 20;

// The decoding rules read literally: a zero-filled ring window written from
// 4078 on, every byte produced stored to the output and the window, each end
// tested before the read or write it guards.
int ring_decode(const uint8_t* in, uint8_t* out, const uint8_t* in_end, uint8_t* out_end) {
    uint8_t window[4096];
    std::memset(window, 0, sizeof window);
    unsigned wp = 4078;
    for (;;) {
        if (in == in_end) return -505;
        unsigned flags = *in++;
        for (int bit = 0; bit < 8; bit++, flags >>= 1) {
            if (flags & 1) {
                if (in == in_end || out == out_end) return -505;
                uint8_t c = *in++;
                *out++ = c;
                window[wp] = c;
                wp = (wp + 1) & 4095;
            } else {
                if (in_end - in < 2) return -505;
                unsigned pos = in[0] | (in[1] >> 4) << 8;
                unsigned len = (in[1] & 0x0Fu) + 3;
                in += 2;
                if (static_cast<size_t>(out_end - out) < len) return -505;
                for (unsigned i = 0; i < len; i++) {
                    uint8_t c = window[(pos + i) & 4095];
                    *out++ = c;
                    window[wp] = c;
                    wp = (wp + 1) & 4095;
                }
            }
            if (in == in_end && out == out_end) return 0;
        }
    }
}

bytes noise(size_t n, uint32_t seed) {
    bytes b(n);
    for (uint8_t& v : b) {
        seed = seed * 1103515245u + 12345u;
        v = uint8_t(seed >> 16);
    }
    return b;
}

// Runs both decoders on stream with an output of out_len bytes; the inputs and
// outputs are exact-size heap blocks. @return true when result and bytes agree
bool same_decoding(const bytes& stream, size_t out_len) {
    bytes a(out_len), b(out_len);
    const uint8_t* in = stream.data();
    const uint8_t* in_end = in + stream.size();
    const int ra = dec_lzss(in, a.data(), in_end, a.data() + out_len, k_bmi);
    const int rb = ring_decode(in, b.data(), in_end, b.data() + out_len);
    return ra == rb && (ra != 0 || a == b);
}

// Random streams, long enough to run whole groups without end tests and short
// enough that many references reach into the zero-filled start, decoded into
// outputs of random size and of the size that makes them fit. Fails the whole
// program on a difference: a benchmark of a wrong decoder means nothing.
void check_against_baseline() {
    std::mt19937 rng(2024);
    int fits = 0;
    for (int round = 0; round < 4000; round++) {
        bytes s(rng() % 3000);
        for (uint8_t& v : s) v = uint8_t(rng());
        // Denser literals or references depending on the round.
        const unsigned bias = unsigned(round % 3);
        for (size_t i = 0; i < s.size(); i += 17)
            s[i] = bias == 0 ? uint8_t(s[i] | 0xAA) : bias == 1 ? uint8_t(s[i] & 0x55) : s[i];
        // Size that the stream's items produce when read to its end.
        size_t n = 0;
        for (size_t ip = 0; ip < s.size();) {
            unsigned f = s[ip++];
            for (int bit = 0; bit < 8 && ip < s.size(); bit++, f >>= 1) {
                n += (f & 1) ? 1 : (ip + 1 < s.size() ? (s[ip + 1] & 15u) + 3 : 3);
                ip += (f & 1) ? 1 : 2;
            }
        }
        const size_t lens[] = {n, n ? n - 1 : 0, n + 1, rng() % 60000};
        for (size_t len : lens) {
            if (!same_decoding(s, len)) {
                std::fprintf(stderr, "dec_lzss differs from the baseline: round %d, %zu stream "
                             "bytes, output %zu\n", round, s.size(), len);
                std::exit(1);
            }
        }
        bytes out(n);
        fits += dec_lzss(s.data(), out.data(), s.data() + s.size(), out.data() + n, k_bmi) == 0;
    }
    const bytes plains[] = {texture_like(k_size), noise(k_size, 7), bytes(k_size, 0)};
    for (const bytes& p : plains) {
        const bytes s = lzss_encode(p);
        if (!same_decoding(s, p.size())) {
            std::fprintf(stderr, "dec_lzss differs from the baseline on an encoded input\n");
            std::exit(1);
        }
    }
    if (fits < 100) {
        std::fprintf(stderr, "too few random streams decoded whole (%d)\n", fits);
        std::exit(1);
    }
}

const bool checked = (check_against_baseline(), true);

double seconds_of(auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A stream with the size of output it decodes to.
struct lzss_input {
    bytes stream;
    size_t out_len;
};

// Share of literal items and mean reference length of a whole stream.
void item_stats(const bytes& s, double* literals, double* avg_ref) {
    size_t lit = 0, refs = 0, ref_bytes = 0;
    for (size_t ip = 0; ip < s.size();) {
        unsigned f = s[ip++];
        for (int bit = 0; bit < 8 && ip < s.size(); bit++, f >>= 1) {
            if (f & 1) {
                lit++;
                ip++;
            } else {
                refs++;
                ref_bytes += ip + 1 < s.size() ? (s[ip + 1] & 15u) + 3 : 3;
                ip += 2;
            }
        }
    }
    *literals = lit + refs ? double(lit) / double(lit + refs) : 0;
    *avg_ref = refs ? double(ref_bytes) / double(refs) : 0;
}

// Times dec_lzss and the baseline on every input per iteration; both must
// decode each input whole and to the same bytes (plain, when given, too).
void bm_dec_lzss(benchmark::State& st, const std::vector<lzss_input>& inputs,
                 const std::vector<bytes>& plains = {}) {
    benchmark::DoNotOptimize(checked);
    if (inputs.empty()) {
        st.SkipWithError("no input");
        return;
    }
    size_t out_max = 0, out_sum = 0, in_sum = 0;
    for (const lzss_input& x : inputs) {
        out_max = std::max(out_max, x.out_len);
        out_sum += x.out_len;
        in_sum += x.stream.size();
        if (!same_decoding(x.stream, x.out_len)) {
            st.SkipWithError("dec_lzss differs from the baseline");
            return;
        }
    }
    bytes out(out_max), ref(out_max);
    double fast = 0, slow = 0;
    int bad = 0;
    for (auto _ : st) {
        double t = 0;
        for (const lzss_input& x : inputs) {
            const uint8_t* in = x.stream.data();
            const uint8_t* in_end = in + x.stream.size();
            t += seconds_of([&] {
                bad |= dec_lzss(in, out.data(), in_end, out.data() + x.out_len, k_bmi);
                benchmark::ClobberMemory();
            });
            slow += seconds_of([&] {
                bad |= ring_decode(in, ref.data(), in_end, ref.data() + x.out_len);
                benchmark::ClobberMemory();
            });
        }
        fast += t;
        st.SetIterationTime(t);
    }
    if (bad) st.SkipWithError("stream did not decode");
    if (plains.size() == 1 && !std::equal(plains[0].begin(), plains[0].end(), out.begin()))
        st.SkipWithError("decoded bytes differ");
    double lit_w = 0, ref_w = 0, refs_n = 0;
    for (const lzss_input& x : inputs) {
        double l, a;
        item_stats(x.stream, &l, &a);
        lit_w += l * double(x.stream.size());
        ref_w += a * double(x.stream.size());
        refs_n += double(x.stream.size());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(out_sum));
    st.counters["ratio"] = double(in_sum) / double(out_sum);
    st.counters["literals"] = lit_w / refs_n;
    st.counters["avg_ref"] = ref_w / refs_n;
    st.counters["base_MB/s"] = double(st.iterations()) * double(out_sum) / slow / 1e6;
    st.counters["speedup"] = slow / fast;
}

void bm_plain(benchmark::State& st, const bytes& plain) {
    bm_dec_lzss(st, {{lzss_encode(plain), plain.size()}}, {plain});
}

// The LZSS streams of the AKLZ files in the directory that environment
// variable var names (none when it is unset or holds none).
std::vector<lzss_input> aklz_streams(const char* var) {
    std::vector<lzss_input> v;
    const char* dir = std::getenv(var);
    if (!dir) return v;
    for (const std::string& name : list_dir(dir)) {
        bytes f = read_file_bytes(std::string(dir) + "/" + name);
        if (f.size() < 16 || std::memcmp(f.data(), "AKLZ", 4) != 0) continue;
        v.push_back({bytes(f.begin() + 16, f.end()), be32(f.data() + 12)});
    }
    return v;
}

// Realistic: the benchmark corpus's files and the demo's samples.
void bm_corpus(benchmark::State& st) { bm_dec_lzss(st, aklz_streams("VELMORA_BENCH_CORPUS_DIR")); }
void bm_samples(benchmark::State& st) { bm_dec_lzss(st, aklz_streams("VELMORA_BENCH_SAMPLES_DIR")); }

// Synthetic.
void bm_texture(benchmark::State& st) { bm_plain(st, texture_like(k_size)); }

// All literals: the worst case, one flag bit and one input byte per output byte.
void bm_noise(benchmark::State& st) { bm_plain(st, noise(k_size, 7)); }

// All 18-byte references: the best case.
void bm_zeros(benchmark::State& st) { bm_plain(st, bytes(k_size, 0)); }

BENCHMARK(bm_corpus)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(bm_samples)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(bm_texture)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(bm_noise)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(bm_zeros)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
