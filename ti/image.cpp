// Level pixels and the filter for lower levels.
#include "ti/image.h"

#include <algorithm>
#include <cmath>

#include "dds/dds_blocks.h"

void decode_dxt1(const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* rgba) {
    decode_blocks(dds_blocks::bc1, blocks, w, h, rgba);
}

std::vector<uint8_t> level_pixels(const dds_image& img, size_t i) {
    if (!img.dxt1) return img.levels[i];
    const uint32_t w = std::max(img.width >> i, 1u), h = std::max(img.height >> i, 1u);
    std::vector<uint8_t> px(size_t(w) * h * 4);
    decode_dxt1(img.levels[i].data(), w, h, px.data());
    return px;
}

namespace {

// The sRGB curve both ways, as tables made once per call: the linear value
// of each 8-bit code, and the linear values halfway between neighbouring
// codes, so that the nearest code of a linear value is the number of
// halfway points at or below it. A coarse table of that number at 4096
// steps of linear light gives the search its start, a step or two from
// the answer (the curve is steepest near black, about 3 codes a step).
struct srgb_tables {
    static constexpr int steps = 4096;
    float linear[256];
    float halfway[256];  // the last one above every value: the search ends there
    uint8_t start[steps + 1];
    srgb_tables() {
        auto decode = [](double s) {
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        for (int c = 0; c < 256; c++) linear[c] = float(decode(c / 255.0));
        for (int c = 0; c < 255; c++) halfway[c] = float(decode((c + 0.5) / 255.0));
        halfway[255] = INFINITY;
        for (int i = 0; i <= steps; i++)
            start[i] = uint8_t(std::upper_bound(halfway, halfway + 255, float(i) / steps) - halfway);
    }
    uint8_t encode(float v) const {
        if (!(v > 0)) return 0;
        if (v >= 1) return 255;
        unsigned c = start[int(v * steps)];
        while (v >= halfway[c]) c++;
        while (c > 0 && v < halfway[c - 1]) c--;
        return uint8_t(c);
    }
};

inline uint8_t round_byte(float v) {
    return uint8_t(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

// One source pixel's share in one output pixel along a side.
struct tap {
    uint32_t at;
    float weight;
};

// For each of the out pixels of a side halved from n: the source pixels it
// covers and the part of it each one is.
std::vector<std::vector<tap>> taps_of(uint32_t n, uint32_t out) {
    std::vector<std::vector<tap>> t(out);
    const double step = double(n) / out;
    for (uint32_t x = 0; x < out; x++) {
        const double lo = x * step, hi = (x + 1) * step;
        for (uint32_t i = uint32_t(lo); i < n && i < hi; i++) {
            const double part = std::min<double>(hi, i + 1) - std::max<double>(lo, i);
            if (part > 0) t[x].push_back({i, float(part / step)});
        }
    }
    return t;
}

// A level of c floats per pixel halved: rows first, then columns. Even
// sides (the usual case) take each 2x2 square at once.
std::vector<float> halve(const std::vector<float>& src, uint32_t w, uint32_t h, uint32_t c,
                         uint32_t ow, uint32_t oh) {
    if (w % 2 == 0 && h % 2 == 0) {
        std::vector<float> out(size_t(ow) * oh * c);
        for (uint32_t y = 0; y < oh; y++) {
            const float* a = &src[size_t(2 * y) * w * c];
            const float* b = a + size_t(w) * c;
            float* d = &out[size_t(y) * ow * c];
            for (uint32_t x = 0; x < ow; x++, a += 2 * c, b += 2 * c, d += c)
                for (uint32_t k = 0; k < c; k++) d[k] = 0.25f * (a[k] + a[c + k] + b[k] + b[c + k]);
        }
        return out;
    }
    const auto tx = taps_of(w, ow), ty = taps_of(h, oh);
    std::vector<float> rows(size_t(ow) * h * c, 0.0f), out(size_t(ow) * oh * c, 0.0f);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < ow; x++) {
            float* d = &rows[(size_t(y) * ow + x) * c];
            for (const tap& t : tx[x]) {
                const float* s = &src[(size_t(y) * w + t.at) * c];
                for (uint32_t k = 0; k < c; k++) d[k] += t.weight * s[k];
            }
        }
    for (uint32_t y = 0; y < oh; y++)
        for (const tap& t : ty[y]) {
            const float* s = &rows[size_t(t.at) * ow * c];
            float* d = &out[size_t(y) * ow * c];
            for (size_t k = 0; k < size_t(ow) * c; k++) d[k] += t.weight * s[k];
        }
    return out;
}

}  // namespace

std::vector<std::vector<uint8_t>> make_levels(const uint8_t* top, uint32_t w, uint32_t h,
                                              uint32_t count, level_filter f) {
    const srgb_tables srgb;
    // Floats per pixel: R, G, B, A as stored or in linear light; with alpha
    // weighting the weighted colour and alpha, then the plain colour.
    const uint32_t c = f == level_filter::colour_alpha ? 7 : 4;
    std::vector<float> cur(size_t(w) * h * c);
    for (size_t i = 0; i < size_t(w) * h; i++) {
        const uint8_t* p = top + 4 * i;
        float* v = &cur[i * c];
        if (f == level_filter::stored) {
            for (int k = 0; k < 4; k++) v[k] = p[k];
            continue;
        }
        const float a = p[3] / 255.0f;
        for (int k = 0; k < 3; k++) v[k] = srgb.linear[p[k]];
        v[3] = a;
        if (f == level_filter::colour_alpha)
            for (int k = 0; k < 3; k++) {
                v[4 + k] = v[k];
                v[k] *= a;
            }
    }
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t l = 1; l < count; l++) {
        const uint32_t ow = std::max(w / 2, 1u), oh = std::max(h / 2, 1u);
        cur = halve(cur, w, h, c, ow, oh);
        w = ow;
        h = oh;
        std::vector<uint8_t> px(size_t(w) * h * 4);
        for (size_t i = 0; i < size_t(w) * h; i++) {
            const float* v = &cur[i * c];
            uint8_t* p = &px[4 * i];
            if (f == level_filter::stored) {
                for (int k = 0; k < 4; k++) p[k] = round_byte(v[k]);
                continue;
            }
            const float a = v[3];
            for (int k = 0; k < 3; k++) {
                float lin = v[k];
                if (f == level_filter::colour_alpha) lin = a > 1e-6f ? v[k] / a : v[4 + k];
                p[k] = srgb.encode(lin);
            }
            p[3] = round_byte(a * 255.0f);
        }
        out.push_back(std::move(px));
    }
    return out;
}
