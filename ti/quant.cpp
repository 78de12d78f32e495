// The palette quantizer for CI4/CI8 textures whose pixels the stored palette
// does not hold, and the mapping of pixels onto a palette.
//
// Every pixel of level 0 is first rounded to the palette format (RGB565, or
// RGB5A3 by the same rule as a direct texture), which leaves at most 65536
// distinct values; these with their counts are the points. Lower levels are
// left out: they are level 0 made smaller, and the blends a filter makes
// would take entries away from level 0's own colours. Median cut splits the
// box of points with the largest squared error at the weighted median of its
// widest channel until there are as many boxes as entries; k-means then moves
// each entry to the mean of the points nearest to it for a few rounds. The
// entries are rounded to the format, and the pixels of every level are mapped
// onto them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "ti/encode.h"

namespace {

constexpr int kmeans_rounds = 6;

struct point {
    float c[4];  // R, G, B, A as the stored value widens to
    uint32_t count;
};

struct box {
    size_t from, to;  // points[from, to)
    float err;        // weighted squared distance from the mean
    size_t axis;      // widest channel
};

void widen_value(uint16_t v, uint8_t kind, uint8_t* px) {
    if (kind == 1)
        rgb565_to_rgba(v, px);
    else
        rgb5a3_to_rgba(v, px);
}

box measure(const std::vector<point>& pts, size_t from, size_t to) {
    double sum[4] = {}, sq[4] = {}, n = 0;
    for (size_t i = from; i < to; i++)
        for (size_t k = 0; k < 4; k++) {
            sum[k] += double(pts[i].c[k]) * pts[i].count;
            sq[k] += double(pts[i].c[k]) * pts[i].c[k] * pts[i].count;
        }
    for (size_t i = from; i < to; i++) n += pts[i].count;
    box b{from, to, 0, 0};
    double widest = -1;
    for (size_t k = 0; k < 4; k++) {
        const double var = n > 0 ? sq[k] - sum[k] * sum[k] / n : 0;
        b.err += float(var);
        if (var > widest) {
            widest = var;
            b.axis = k;
        }
    }
    if (to - from < 2) b.err = 0;
    return b;
}

// Nearest-entry search over a palette kept sorted by its red channel: the
// search starts at the entries of the closest red and walks outwards both
// ways, stopping on each side once the red difference alone exceeds the best
// distance found.
struct sorted_palette {
    std::vector<std::array<float, 4>> e;  // by red
    std::vector<unsigned> index;          // position in the unsorted palette

    explicit sorted_palette(const std::vector<std::array<float, 4>>& pal) {
        std::vector<unsigned> order(pal.size());
        for (unsigned i = 0; i < order.size(); i++) order[i] = i;
        std::sort(order.begin(), order.end(), [&](unsigned a, unsigned b) { return pal[a][0] < pal[b][0]; });
        for (unsigned i : order) {
            e.push_back(pal[i]);
            index.push_back(i);
        }
    }

    // @return the index (in the unsorted palette) of the entry nearest to c
    unsigned nearest(const float* c) const {
        size_t lo = size_t(std::lower_bound(e.begin(), e.end(), c[0],
                                            [](const std::array<float, 4>& x, float v) { return x[0] < v; }) -
                           e.begin());
        size_t hi = lo;
        float best = INFINITY;
        size_t bi = 0;
        auto dist = [&](size_t k) {
            float d = 0;
            for (size_t j = 0; j < 4; j++) {
                const float x = c[j] - e[k][j];
                d += x * x;
            }
            return d;
        };
        bool up = true, down = true;
        while (up || down) {
            if (up) {
                if (hi >= e.size()) {
                    up = false;
                } else {
                    const float dr = e[hi][0] - c[0];
                    if (dr * dr > best) {
                        up = false;
                    } else {
                        const float d = dist(hi);
                        if (d < best) best = d, bi = hi;
                        hi++;
                    }
                }
            }
            if (down) {
                if (lo == 0) {
                    down = false;
                } else {
                    const float dr = c[0] - e[lo - 1][0];
                    if (dr * dr > best) {
                        down = false;
                    } else {
                        const float d = dist(lo - 1);
                        if (d < best) best = d, bi = lo - 1;
                        lo--;
                    }
                }
            }
        }
        return index[bi];
    }
};

}  // namespace

uint16_t palette_value_of(const uint8_t* px, uint8_t pal_kind) {
    if (pal_kind == 1) return rgb565_of(px);
    return rgb5a3_of(px);
}

void map_to_palette(const std::vector<std::vector<uint8_t>>& levels,
                    const std::vector<uint16_t>& palette, uint8_t pal_kind,
                    std::vector<std::vector<uint8_t>>* indices) {
    // Rounded value to index: the first entry of that value, the nearest
    // entry for other values (found when first met).
    std::vector<int> index_of(65536, -1);
    for (size_t e = palette.size(); e > 0; e--) index_of[palette[e - 1]] = int(e - 1);
    std::vector<std::array<float, 4>> stored(palette.size());
    for (size_t e = 0; e < palette.size(); e++) {
        uint8_t p[4];
        widen_value(palette[e], pal_kind, p);
        stored[e] = {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
    }
    const sorted_palette sp(stored);
    indices->resize(levels.size());
    for (size_t l = 0; l < levels.size(); l++) {
        const std::vector<uint8_t>& px = levels[l];
        std::vector<uint8_t>& idx = (*indices)[l];
        idx.resize(px.size() / 4);
        for (size_t i = 0; i < idx.size(); i++) {
            const uint16_t v = palette_value_of(&px[4 * i], pal_kind);
            if (index_of[v] < 0) {
                uint8_t p[4];
                widen_value(v, pal_kind, p);
                const float c[4] = {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
                index_of[v] = int(sp.nearest(c));
            }
            idx[i] = uint8_t(index_of[v]);
        }
    }
}

void quantize(const std::vector<std::vector<uint8_t>>& levels, unsigned entries, uint8_t pal_kind,
              std::vector<uint16_t>* palette, std::vector<std::vector<uint8_t>>* indices) {
    // Counts of level 0's rounded values (RGB565 ignores alpha).
    std::vector<uint32_t> count(65536, 0);
    if (!levels.empty())
        for (size_t i = 0; i < levels[0].size(); i += 4)
            count[palette_value_of(&levels[0][i], pal_kind)]++;
    std::vector<point> pts;
    std::vector<uint16_t> value_at;
    for (uint32_t v = 0; v < 65536; v++) {
        if (!count[v]) continue;
        uint8_t p[4];
        widen_value(uint16_t(v), pal_kind, p);
        pts.push_back({{float(p[0]), float(p[1]), float(p[2]), float(p[3])}, count[v]});
        value_at.push_back(uint16_t(v));
    }

    // Median cut; the points are reordered with their values.
    std::vector<box> boxes = {measure(pts, 0, pts.size())};
    while (boxes.size() < entries) {
        size_t pick = 0;
        for (size_t i = 1; i < boxes.size(); i++)
            if (boxes[i].err > boxes[pick].err) pick = i;
        const box b = boxes[pick];
        if (b.err <= 0) break;
        const size_t ax = b.axis;
        std::vector<std::pair<point, uint16_t>> part;
        for (size_t i = b.from; i < b.to; i++) part.push_back({pts[i], value_at[i]});
        std::sort(part.begin(), part.end(),
                  [ax](const auto& x, const auto& y) { return x.first.c[ax] < y.first.c[ax]; });
        for (size_t i = b.from; i < b.to; i++) {
            pts[i] = part[i - b.from].first;
            value_at[i] = part[i - b.from].second;
        }
        uint64_t total = 0, run = 0;
        for (size_t i = b.from; i < b.to; i++) total += pts[i].count;
        size_t cut = b.from + 1;
        for (size_t i = b.from; i < b.to - 1; i++) {
            run += pts[i].count;
            cut = i + 1;
            if (2 * run >= total) break;
        }
        boxes[pick] = measure(pts, b.from, cut);
        boxes.push_back(measure(pts, cut, b.to));
    }

    std::vector<std::array<float, 4>> pal;
    for (const box& b : boxes) {
        double s[4] = {}, n = 0;
        for (size_t i = b.from; i < b.to; i++) {
            for (size_t k = 0; k < 4; k++) s[k] += double(pts[i].c[k]) * pts[i].count;
            n += pts[i].count;
        }
        std::array<float, 4> e{};
        for (size_t k = 0; k < 4; k++) e[k] = n > 0 ? float(s[k] / n) : 0;
        pal.push_back(e);
    }

    // k-means over the points.
    for (int round = 0; round < kmeans_rounds; round++) {
        std::vector<std::array<double, 5>> acc(pal.size(), {0, 0, 0, 0, 0});
        const sorted_palette sp(pal);
        for (const point& pt : pts) {
            const unsigned o = sp.nearest(pt.c);
            for (size_t k = 0; k < 4; k++) acc[o][k] += double(pt.c[k]) * pt.count;
            acc[o][4] += pt.count;
        }
        for (size_t e = 0; e < pal.size(); e++)
            if (acc[e][4] > 0)
                for (size_t k = 0; k < 4; k++) pal[e][k] = float(acc[e][k] / acc[e][4]);
    }

    // The entries in the format; unused ones repeat entry 0.
    palette->assign(entries, 0);
    for (size_t e = 0; e < pal.size(); e++) {
        uint8_t p[4];
        for (size_t k = 0; k < 4; k++) p[k] = uint8_t(std::lround(std::clamp(pal[e][k], 0.0f, 255.0f)));
        (*palette)[e] = palette_value_of(p, pal_kind);
    }
    for (size_t e = pal.size(); e < entries; e++) (*palette)[e] = (*palette)[0];
    map_to_palette(levels, *palette, pal_kind, indices);
}
