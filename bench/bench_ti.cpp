// velmora_ti's encoders and compressor against their baselines.
//
//   bm_pack/<data>     the AKLZ packer (hash chains, lazy parsing): input MB/s
//                      and compressed size against the straightforward greedy
//                      encoder of the tests (ratio = packer / greedy bytes)
//   bm_dxt1/<image>    the DXT1 block encoder: pixel MB/s (4-byte pixels in)
//                      and RMSE per channel after decoding, against libsquish's
//                      cluster fit on the same image (same decoder for both;
//                      squish_MB/s is libsquish's own speed)
//   bm_quant/<image>   the palette quantizer (256 entries): pixel MB/s and RMSE
//                      per channel against libimagequant at its default speed,
//                      both palettes rounded to the palette format and every
//                      pixel mapped to its nearest rounded entry the same way
//
//   bm_png/<image>     the PNG path: read_png of the file extract --png
//                      writes for the image (pixel MB/s, the 4-byte pixels
//                      out), beside read_dds of the same pixels as an
//                      A8R8G8B8 DDS file (dds_MB/s), and the step extract
//                      --png adds to writing the DDS file, png_of_dds
//                      (write_MB/s of pixels); png_KiB and dds_KiB the sizes
//
// The images are made in code and look like game textures: smooth gradients,
// a multi-octave noise field (terrain, stone), flat shapes with hard edges on
// a shaded ground (cartoon, UI), foliage with 1-bit alpha cut-outs, and a
// photo-like field of colour noise with grain. Every packed stream is decoded
// again before any figure is taken. Each group has counters of its own: run
// them one --benchmark_filter at a time for CSV output (bm_pack, bm_dxt1, bm_quant, bm_png).
#include <benchmark/benchmark.h>
#include <libimagequant.h>
#include <squish.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/texture_like.h"
#include "load/load.h"
#include "support/dds_build.h"
#include "support/lzss_enc.h"
#include "ti/encode.h"
#include "ti/image.h"
#include "ti/png.h"
#include "ti/put_back.h"
#include "load/pack.h"

namespace {

constexpr uint32_t k_side = 256;
using pixels = std::vector<uint8_t>;  // R, G, B, A

// Smooth value noise: bilinear between random lattice values, octaves summed.
struct value_noise {
    std::vector<float> lattice;
    uint32_t n = 64;
    explicit value_noise(uint32_t seed) : lattice(64 * 64) {
        std::mt19937 rng(seed);
        for (float& v : lattice) v = float(rng() % 1000) / 1000.0f;
    }
    float at(float x, float y) const {
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const float fx = x - float(x0), fy = y - float(y0);
        auto l = [&](int xi, int yi) { return lattice[size_t((yi & 63) * 64 + (xi & 63))]; };
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        const float a = l(x0, y0) + (l(x0 + 1, y0) - l(x0, y0)) * sx;
        const float b = l(x0, y0 + 1) + (l(x0 + 1, y0 + 1) - l(x0, y0 + 1)) * sx;
        return a + (b - a) * sy;
    }
    float fractal(float x, float y, int octaves) const {
        float s = 0, amp = 0.5f, f = 1;
        for (int o = 0; o < octaves; o++, amp *= 0.5f, f *= 2) s += amp * at(x * f, y * f);
        return s;
    }
};

uint8_t to8(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

pixels make_image(int kind) {
    pixels px(size_t(k_side) * k_side * 4);
    value_noise n1(11 + uint32_t(kind)), n2(23 + uint32_t(kind)), n3(37 + uint32_t(kind));
    std::mt19937 rng(uint32_t(kind) + 5);
    for (uint32_t y = 0; y < k_side; y++)
        for (uint32_t x = 0; x < k_side; x++) {
            uint8_t* p = &px[4 * (size_t(y) * k_side + x)];
            const float fx = float(x) / k_side, fy = float(y) / k_side;
            float r = 0, g = 0, b = 0, a = 255;
            switch (kind) {
            case 0:  // gradient
                r = 255 * fx;
                g = 255 * fy;
                b = 128 + 100 * std::sin(6 * fx + 3 * fy);
                break;
            case 1: {  // stone / terrain
                const float v = n1.fractal(fx * 8, fy * 8, 5);
                r = 90 + 140 * v;
                g = 80 + 120 * v + 30 * n2.fractal(fx * 4, fy * 4, 3);
                b = 60 + 100 * v;
                break;
            }
            case 2: {  // flat shapes on a shaded ground
                r = 40 + 60 * fy;
                g = 90 + 40 * fx;
                b = 160;
                const float cx = fx - 0.35f, cy = fy - 0.4f;
                if (cx * cx + cy * cy < 0.05f) r = 230, g = 200, b = 40;
                if (fx > 0.55f && fx < 0.9f && fy > 0.5f && fy < 0.8f) r = 200, g = 30, b = 50;
                if (std::fabs(fx - fy) < 0.02f) r = g = b = 250;
                break;
            }
            case 3: {  // foliage with cut-outs
                const float v = n1.fractal(fx * 10, fy * 10, 4);
                r = 30 + 80 * v;
                g = 90 + 140 * v;
                b = 20 + 50 * v;
                a = n3.fractal(fx * 6, fy * 6, 3) > 0.45f ? 255 : 0;
                break;
            }
            default: {  // photo-like colour field with grain
                const float v = n1.fractal(fx * 3, fy * 3, 6), w = n2.fractal(fx * 5, fy * 5, 6);
                const float grain = float(int(rng() % 17) - 8);
                r = 255 * v + grain;
                g = 200 * w + 30 + grain;
                b = 180 * (1 - v) + grain;
                break;
            }
            }
            p[0] = to8(r);
            p[1] = to8(g);
            p[2] = to8(b);
            p[3] = to8(a);
        }
    return px;
}

const char* const k_image_names[] = {"gradient", "stone", "shapes", "foliage", "photo"};
constexpr int k_images = 5;

const pixels& image(int kind) {
    static std::vector<pixels> cache;
    if (cache.empty())
        for (int k = 0; k < k_images; k++) cache.push_back(make_image(k));
    return cache[size_t(kind)];
}

// Colour RMSE over the pixels that stay visible (alpha 128 or more in a):
// a transparent pixel's colour is not seen.
std::array<double, 4> rmse_visible(const pixels& a, const pixels& b) {
    std::array<double, 4> s{};
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        const bool seen = a[i + 3] >= 128;
        for (size_t c = 0; c < 4; c++) {
            if (c < 3 && !seen) continue;
            const double d = double(a[i + c]) - double(b[i + c]);
            s[c] += d * d;
        }
        n += seen;
    }
    for (size_t c = 0; c < 3; c++) s[c] = std::sqrt(s[c] / double(n));
    s[3] = std::sqrt(s[3] / double(a.size() / 4));
    return s;
}

double mean3(const std::array<double, 4>& e) { return std::sqrt((e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) / 3); }


// Per-channel figures as the counters prefix_r, prefix_g, prefix_b, prefix_a.
void put_channels(benchmark::State& st, const std::string& prefix, const std::array<double, 4>& e) {
    const char* names[] = {"r", "g", "b", "a"};
    for (size_t i = 0; i < 4; i++) st.counters[prefix + names[i]] = e[i];
}
// ---- DXT1

pixels squish_decode(const std::vector<uint8_t>& blocks) {
    pixels out(size_t(k_side) * k_side * 4);
    squish::DecompressImage(out.data(), int(k_side), int(k_side), blocks.data(), squish::kDxt1);
    return out;
}

void bm_dxt1(benchmark::State& st) {
    const int kind = int(st.range(0));
    const pixels& px = image(kind);
    std::vector<uint8_t> mine(size_t(k_side) * k_side / 2), theirs(mine.size());
    for (auto _ : st) {
        encode_dxt1(px.data(), k_side, k_side, mine.data());
        benchmark::DoNotOptimize(mine.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(px.size()));
    // libsquish on the same image, timed over a few runs for its speed.
    const auto t0 = std::chrono::steady_clock::now();
    int reps = 0;
    do {
        squish::CompressImage(px.data(), int(k_side), int(k_side), theirs.data(),
                              squish::kDxt1 | squish::kColourClusterFit);
        reps++;
    } while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(200));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st.counters["squish_MB/s"] = double(px.size()) * reps / secs / 1e6;
    const auto em = rmse_visible(px, squish_decode(mine)), et = rmse_visible(px, squish_decode(theirs));
    put_channels(st, "rmse_", em);
    put_channels(st, "squish_", et);
    st.counters["rmse"] = mean3(em);
    st.counters["squish"] = mean3(et);
    st.counters["vs_squish"] = mean3(em) / mean3(et);
}

// ---- palettes

// Pixels back from 16-bit palette values (kind 1 RGB565, 2 RGB5A3) and
// per-pixel indices.
pixels from_palette(const std::vector<uint16_t>& pal, const std::vector<uint8_t>& idx, uint8_t kind) {
    pixels out(idx.size() * 4);
    for (size_t i = 0; i < idx.size(); i++) {
        if (kind == 1)
            rgb565_to_rgba(pal[idx[i]], &out[4 * i]);
        else
            rgb5a3_to_rgba(pal[idx[i]], &out[4 * i]);
    }
    return out;
}

// Each pixel's nearest entry among the widened palette values.
std::vector<uint8_t> nearest_indices(const pixels& px, const std::vector<uint16_t>& pal, uint8_t kind) {
    std::vector<std::array<int, 4>> wide(pal.size());
    for (size_t e = 0; e < pal.size(); e++) {
        uint8_t p[4];
        if (kind == 1)
            rgb565_to_rgba(pal[e], p);
        else
            rgb5a3_to_rgba(pal[e], p);
        wide[e] = {p[0], p[1], p[2], p[3]};
    }
    std::vector<uint8_t> idx(px.size() / 4);
    for (size_t i = 0; i < idx.size(); i++) {
        int best = 1 << 30;
        for (size_t e = 0; e < wide.size(); e++) {
            int d = 0;
            for (size_t c = 0; c < 4; c++) {
                const int x = int(px[4 * i + c]) - wide[e][c];
                d += c == 3 && kind == 1 ? 0 : x * x;
            }
            if (d < best) {
                best = d;
                idx[i] = uint8_t(e);
            }
        }
    }
    return idx;
}

// libimagequant's palette for px at its default speed, rounded to the format.
std::vector<uint16_t> liq_quantized(const pixels& px, uint8_t kind) {
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, 256);
    liq_image* img = liq_image_create_rgba(attr, px.data(), int(k_side), int(k_side), 0);
    liq_result* res = nullptr;
    std::vector<uint16_t> pal;
    if (liq_image_quantize(img, attr, &res) == LIQ_OK) {
        const liq_palette* p = liq_get_palette(res);
        for (unsigned i = 0; i < p->count; i++) {
            const uint8_t c[4] = {p->entries[i].r, p->entries[i].g, p->entries[i].b,
                                  kind == 1 ? uint8_t(255) : p->entries[i].a};
            pal.push_back(kind == 1 ? rgb565_of(c) : rgb5a3_of(c));
        }
        liq_result_destroy(res);
    }
    liq_image_destroy(img);
    liq_attr_destroy(attr);
    if (pal.empty()) {
        std::fprintf(stderr, "libimagequant failed\n");
        std::exit(1);
    }
    return pal;
}

void bm_quant(benchmark::State& st) {
    const int kind = int(st.range(0));
    const pixels& px = image(kind);
    const uint8_t palkind = kind == 3 ? 2 : 1;  // the cut-out image in RGB5A3, the rest RGB565
    std::vector<uint16_t> pal;
    std::vector<std::vector<uint8_t>> idx;
    for (auto _ : st) {
        quantize({px}, 256, palkind, &pal, &idx);
        benchmark::DoNotOptimize(idx.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(px.size()));
    // Both through the same nearest-entry mapping, so only the palettes differ.
    // (Colours of pixels that end up transparent are not seen: not counted.)
    const auto em = rmse_visible(px, from_palette(pal, nearest_indices(px, pal, palkind), palkind));
    const std::vector<uint16_t> lp = liq_quantized(px, palkind);
    const auto el = rmse_visible(px, from_palette(lp, nearest_indices(px, lp, palkind), palkind));
    // And the encoder's own indices, as velmora_ti writes them.
    const auto eo = rmse_visible(px, from_palette(pal, idx[0], palkind));
    auto all = [&](const std::array<double, 4>& e) {
        return palkind == 1 ? mean3(e)
                            : std::sqrt((e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]) / 4);
    };
    put_channels(st, "rmse_", em);
    put_channels(st, "liq_", el);
    st.counters["rmse"] = all(em);
    st.counters["liq"] = all(el);
    st.counters["own_idx"] = all(eo);
    st.counters["vs_liq"] = all(em) / all(el);
}

// ---- AKLZ packer

// A block of texture data as games hold it: the images above encoded into
// CMPR, RGB565, I8 and RGBA8 levels (tiled), one after another.
std::vector<uint8_t> texture_block() {
    std::vector<uint8_t> out;
    for (int k = 0; k < k_images; k++) {
        dds_image img;
        img.width = img.height = k_side;
        img.levels = {image(k)};
        for (uint8_t fmt : {uint8_t(14), uint8_t(4), uint8_t(1), uint8_t(6)}) {
            gx_target t;
            t.fmt = fmt;
            t.width = t.height = k_side;
            t.levels = 1;
            std::vector<uint8_t> enc;
            encode_note note;
            std::string why;
            if (encode_texture(img, t, &enc, &note, &why) != 0) std::exit(1);
            out.insert(out.end(), enc.begin(), enc.end());
        }
    }
    return out;
}

std::vector<uint8_t> data_of(int which) {
    if (which == 0) return texture_block();
    if (which == 3) return texture_like(4u << 20);
    std::vector<uint8_t> b(4u << 20);
    if (which == 1) {
        std::mt19937 rng(3);
        for (uint8_t& v : b) v = uint8_t(rng());
    }
    return b;  // 2: zeros
}

const char* const k_data_names[] = {"texture", "noise", "zeros", "rows"};

void bm_pack(benchmark::State& st) {
    const std::vector<uint8_t> plain = data_of(int(st.range(0)));
    std::vector<uint8_t> s;
    for (auto _ : st) {
        pack_lzss(plain.data(), uint32_t(plain.size()), &s);
        benchmark::DoNotOptimize(s.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(plain.size()));
    std::vector<uint8_t> back(plain.size());
    if (dec_lzss(s.data(), back.data(), s.data() + s.size(), back.data() + back.size(), false) != 0 ||
        back != plain) {
        std::fprintf(stderr, "packed stream does not decode back\n");
        std::exit(1);
    }
    const size_t greedy = lzss_encode(plain).size();
    st.counters["in_MiB"] = double(plain.size()) / 1048576;
    st.counters["packed"] = double(s.size());
    st.counters["greedy"] = double(greedy);
    st.counters["vs_greedy"] = double(s.size()) / double(greedy);
}

// ---- PNG

// Runs f over and over for 200 ms. @return MB/s of n bytes a run
template <class F>
double rate_of(size_t n, F f) {
    const auto t0 = std::chrono::steady_clock::now();
    int reps = 0;
    do {
        f();
        reps++;
    } while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(200));
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return double(n) * reps / secs / 1e6;
}

void bm_png(benchmark::State& st) {
    const pixels& px = image(int(st.range(0)));
    // The DDS file as velmora_tc writes A8R8G8B8 (B, G, R, A), and the PNG
    // file extract --png makes of it.
    std::vector<uint8_t> bgra = px;
    for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    const std::vector<uint8_t> dds = make_dds(dds_a8r8g8b8, k_side, k_side, 0, bgra);
    std::vector<uint8_t> png;
    std::string why;
    dds_image img;
    if (!png_of_dds(dds, &png, &why) || read_png(png.data(), png.size(), &img, &why) != 0 ||
        img.levels[0] != px) {
        std::fprintf(stderr, "PNG file does not read back as the image: %s\n", why.c_str());
        std::exit(1);
    }
    for (auto _ : st) {
        if (read_png(png.data(), png.size(), &img, &why) != 0) std::exit(1);
        benchmark::DoNotOptimize(img.levels[0].data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(px.size()));
    st.counters["dds_MB/s"] = rate_of(px.size(), [&] {
        if (read_dds(dds.data(), dds.size(), &img, &why) != 0) std::exit(1);
        benchmark::DoNotOptimize(img.levels[0].data());
    });
    st.counters["write_MB/s"] = rate_of(px.size(), [&] {
        if (!png_of_dds(dds, &png, &why)) std::exit(1);
        benchmark::DoNotOptimize(png.data());
    });
    st.counters["png_KiB"] = double(png.size()) / 1024;
    st.counters["dds_KiB"] = double(dds.size()) / 1024;
}

// ---- lower levels

// The 2x2 box filter on stored values, levels chained with rounding: the
// baseline of the linear-light filter (what velmora_ti did before it).
std::vector<pixels> box_levels(const pixels& top, uint32_t side, uint32_t count) {
    std::vector<pixels> out;
    const pixels* src = &top;
    for (uint32_t l = 1; l < count; l++, side /= 2) {
        const uint32_t h = side / 2;
        pixels px(size_t(h) * h * 4);
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < h; x++)
                for (uint32_t c = 0; c < 4; c++) {
                    const size_t a = (size_t(2 * y) * side + 2 * x) * 4 + c, b = a + size_t(side) * 4;
                    const uint8_t* s = src->data();
                    px[(size_t(y) * h + x) * 4 + c] = uint8_t((s[a] + s[a + 4] + s[b] + s[b + 4] + 2) / 4);
                }
        out.push_back(std::move(px));
        src = &out.back();
    }
    return out;
}

// Every level below 1024x1024 (the photo tiled 4x4) made by make_levels with
// the filter of Arg 0 (stored, colour, colour weighted by alpha).
void bm_levels(benchmark::State& st) {
    constexpr uint32_t side = 1024, count = 11;
    const pixels& photo = image(4);
    pixels top(size_t(side) * side * 4);
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x += k_side)
            std::memcpy(&top[(size_t(y) * side + x) * 4], &photo[size_t(y % k_side) * k_side * 4],
                        size_t(k_side) * 4);
    const level_filter f = level_filter(st.range(0));
    for (auto _ : st) {
        auto levels = make_levels(top.data(), side, side, count, f);
        benchmark::DoNotOptimize(levels.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(top.size()));
    // The baseline, timed over as many rounds.
    const auto t0 = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < st.iterations(); i++) {
        auto levels = box_levels(top, side, count);
        benchmark::DoNotOptimize(levels.data());
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    st.counters["box_MB/s"] = double(st.iterations()) * double(top.size()) / secs / 1e6;
}

void images(benchmark::internal::Benchmark* b) {
    for (int k = 0; k < k_images; k++) b->Arg(k);
}

}  // namespace

BENCHMARK(bm_pack)->Arg(0)->Arg(3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_dxt1)->Apply(images)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_quant)->Apply(images)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_png)->Apply(images)->Unit(benchmark::kMillisecond);
BENCHMARK(bm_levels)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
