#include "support/mip_reference.h"

#include <cmath>
#include <random>

double srgb_to_linear(double s) { return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4); }
double linear_to_srgb(double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

std::vector<double> reference_level(const std::vector<uint8_t>& px, uint32_t w, uint32_t h,
                                    unsigned l, mip_mean m) {
    const uint32_t s = 1u << l, ow = w / s, oh = h / s;
    std::vector<double> out;
    for (uint32_t y = 0; y < oh; y++)
        for (uint32_t x = 0; x < ow; x++) {
            double sum[4] = {}, weighted[3] = {}, alpha = 0;
            for (uint32_t v = 0; v < s; v++)
                for (uint32_t u = 0; u < s; u++) {
                    const uint8_t* p = &px[4 * ((size_t(y) * s + v) * w + size_t(x) * s + u)];
                    const double a = p[3] / 255.0;
                    for (int c = 0; c < 3; c++) {
                        const double lin = srgb_to_linear(p[c] / 255.0);
                        sum[c] += m == mip_mean::stored ? p[c] : lin;
                        weighted[c] += lin * a;
                    }
                    sum[3] += p[3];
                    alpha += a;
                }
            const double n = double(s) * s;
            for (int c = 0; c < 3; c++) {
                if (m == mip_mean::stored)
                    out.push_back(sum[c] / n);
                else if (m == mip_mean::colour)
                    out.push_back(255 * linear_to_srgb(sum[c] / n));
                else
                    out.push_back(alpha > 0 ? 255 * linear_to_srgb(weighted[c] / alpha) : -1);
            }
            out.push_back(sum[3] / n);
        }
    return out;
}

std::vector<uint8_t> mip_picture(int which) {
    std::mt19937 rng(9);
    std::vector<uint8_t> px(32 * 32 * 4);
    for (uint32_t y = 0; y < 32; y++)
        for (uint32_t x = 0; x < 32; x++) {
            uint8_t* p = &px[4 * (y * 32 + x)];
            if (which == 0) {
                const uint8_t v = (x + y) % 2 ? 255 : 0;
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            } else if (which == 1) {
                const bool in = (x % 2 == 0) == (x < 16);
                p[0] = in ? 0 : 255;
                p[1] = in ? 255 : 0;
                p[2] = 0;
                p[3] = in ? 255 : 0;
            } else {
                p[0] = uint8_t(x * 8 + rng() % 8);
                p[1] = uint8_t(y * 8 + rng() % 8);
                p[2] = uint8_t(rng());
                p[3] = uint8_t(rng() % 3 == 0 ? 0 : rng());
            }
        }
    return px;
}
