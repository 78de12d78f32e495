// The DXT1 block encoder for pixels that come without blocks.
//
// Per block: the colours of the pixels that stay (alpha 128 or more) are
// reduced to a line through their mean along the principal axis (power
// iteration on the covariance); the ends of their projection give the first
// endpoints. Then, a few times over, every pixel takes its nearest palette
// colour and the endpoints are solved again by least squares for those
// choices; the best palette seen, measured after rounding to RGB565 as the
// decoder sees it, is kept, and then moved channel step by channel step while
// that helps. Blocks without transparent pixels try both the four-colour and
// the three-colour palette.
#include <cmath>
#include <cstring>

#include "base/byteorder.h"
#include "ti/encode.h"

namespace {

constexpr int refine_rounds = 3;
constexpr int polish_passes = 2;

struct vec3 {
    float r, g, b;
};

inline vec3 operator+(vec3 a, vec3 b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline vec3 operator-(vec3 a, vec3 b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline vec3 operator*(vec3 a, float s) { return {a.r * s, a.g * s, a.b * s}; }
inline float dot(vec3 a, vec3 b) { return a.r * b.r + a.g * b.g + a.b * b.b; }

inline float clamp255(float v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// An endpoint rounded to RGB565 and the colour the decoder widens it to.
uint16_t to565(vec3 c) {
    const uint8_t px[4] = {uint8_t(clamp255(c.r) + 0.5f), uint8_t(clamp255(c.g) + 0.5f),
                           uint8_t(clamp255(c.b) + 0.5f), 255};
    return rgb565_of(px);
}
vec3 from565(uint16_t v) {
    uint8_t px[4];
    rgb565_to_rgba(v, px);
    return {float(px[0]), float(px[1]), float(px[2])};
}

// The pixels of one block as the encoder sees them.
struct block_in {
    vec3 c[16];
    bool keep[16];  // alpha 128 or more
    int kept = 0;
};

// A candidate block: two words, the indices and the squared error.
struct block_out {
    uint16_t c0 = 0, c1 = 0;
    uint8_t idx[16] = {};
    float err = INFINITY;
};

// The palette of words a, b in three- (three = true) or four-colour mode, as
// decoded: entries 0, 1 and the mixtures; entry 3 is transparent in three-colour mode.
int palette_of(uint16_t a, uint16_t b, bool three, vec3* pal) {
    pal[0] = from565(a);
    pal[1] = from565(b);
    if (three) {
        pal[2] = (pal[0] + pal[1]) * 0.5f;
        return 3;
    }
    pal[2] = (pal[0] * 2 + pal[1]) * (1.0f / 3);
    pal[3] = (pal[0] + pal[1] * 2) * (1.0f / 3);
    return 4;
}

// Assigns every kept pixel its nearest entry of the palette of a, b (the
// others index 3) and measures the error into *o.
void assign(const block_in& in, uint16_t a, uint16_t b, bool three, block_out* o) {
    vec3 pal[4];
    const int n = palette_of(a, b, three, pal);
    o->c0 = a;
    o->c1 = b;
    o->err = 0;
    for (int i = 0; i < 16; i++) {
        if (!in.keep[i]) {
            o->idx[i] = 3;
            continue;
        }
        float best = INFINITY;
        int bi = 0;
        for (int k = 0; k < n; k++) {
            const vec3 d = in.c[i] - pal[k];
            const float e = dot(d, d);
            if (e < best) {
                best = e;
                bi = k;
            }
        }
        o->idx[i] = uint8_t(bi);
        o->err += best;
    }
}

// Endpoints that minimise the squared error for the indices of o (least
// squares over the weights each index gives the two ends).
bool solve(const block_in& in, const block_out& o, bool three, vec3* e0, vec3* e1) {
    static const float w4[4] = {1, 0, 2.0f / 3, 1.0f / 3};
    static const float w3[3] = {1, 0, 0.5f};
    float aa = 0, ab = 0, bb = 0;
    vec3 ax{0, 0, 0}, bx{0, 0, 0};
    for (int i = 0; i < 16; i++) {
        if (!in.keep[i]) continue;
        const float a = three ? w3[o.idx[i]] : w4[o.idx[i]], b = 1 - a;
        aa += a * a;
        ab += a * b;
        bb += b * b;
        ax = ax + in.c[i] * a;
        bx = bx + in.c[i] * b;
    }
    const float det = aa * bb - ab * ab;
    if (std::fabs(det) < 1e-6f) return false;
    const float inv = 1 / det;
    *e0 = (ax * bb - bx * ab) * inv;
    *e1 = (bx * aa - ax * ab) * inv;
    return true;
}

// Moves single RGB565 channels of either word by one step while that lowers
// the error: the least-squares endpoints, once rounded, are often a step
// away from the best pair of words.
block_out polish(const block_in& in, block_out best, bool three) {
    static const uint16_t steps[3] = {1u << 11, 1u << 5, 1u};  // red, green, blue
    static const uint16_t masks[3] = {0xF800, 0x07E0, 0x001F};
    for (int pass = 0; pass < polish_passes && best.err > 0; pass++) {
        bool better = false;
        for (int word = 0; word < 2; word++)
            for (int ch = 0; ch < 3; ch++)
                for (int dir = -1; dir <= 1; dir += 2) {
                    const uint16_t w = word == 0 ? best.c0 : best.c1;
                    const uint16_t field = w & masks[ch];
                    if ((dir < 0 && field == 0) || (dir > 0 && field == masks[ch])) continue;
                    const uint16_t moved = uint16_t(dir > 0 ? w + steps[ch] : w - steps[ch]);
                    block_out o;
                    assign(in, word == 0 ? moved : best.c0, word == 0 ? best.c1 : moved, three, &o);
                    if (o.err < best.err) {
                        best = o;
                        better = true;
                    }
                }
        if (!better) break;
    }
    return best;
}

// The best block of one mode, starting from the endpoints e0, e1.
block_out fit(const block_in& in, vec3 e0, vec3 e1, bool three) {
    block_out best;
    for (int round = 0; round <= refine_rounds; round++) {
        block_out o;
        assign(in, to565(e0), to565(e1), three, &o);
        if (o.err < best.err) best = o;
        else break;
        if (!solve(in, o, three, &e0, &e1)) break;
    }
    return best;
}

// Puts the words into the order their mode needs (four colours: c0 > c1,
// three colours: c0 <= c1), renumbering the indices to match, and stores the block.
void store(block_out o, bool three, uint8_t* block) {
    const bool swap = three ? o.c0 > o.c1 : o.c0 < o.c1;
    if (swap) {
        const uint16_t t = o.c0;
        o.c0 = o.c1;
        o.c1 = t;
        for (uint8_t& i : o.idx) {
            if (i == 0 || i == 1) i ^= 1;
            else if (!three) i ^= 1;  // 2 <-> 3: the thirds change ends too
        }
    }
    if (!three && o.c0 == o.c1) {
        // Equal words decode as three colours: every pixel takes entry 0.
        std::memset(o.idx, 0, sizeof o.idx);
    }
    put_le16(block, o.c0);
    put_le16(block + 2, o.c1);
    for (int y = 0; y < 4; y++) {
        uint8_t row = 0;
        for (int x = 0; x < 4; x++) row = uint8_t(row | o.idx[4 * y + x] << (2 * x));
        block[4 + y] = row;
    }
}

}  // namespace

void encode_dxt1_block(const uint8_t* px, uint8_t* block) {
    block_in in;
    vec3 mean{0, 0, 0};
    for (int i = 0; i < 16; i++) {
        in.c[i] = {float(px[4 * i]), float(px[4 * i + 1]), float(px[4 * i + 2])};
        in.keep[i] = px[4 * i + 3] >= 128;
        if (in.keep[i]) {
            mean = mean + in.c[i];
            in.kept++;
        }
    }
    if (in.kept == 0) {
        // All transparent: three-colour mode, every index 3.
        put_le16(block, 0);
        put_le16(block + 2, 0);
        std::memset(block + 4, 0xFF, 4);
        return;
    }
    mean = mean * (1.0f / float(in.kept));
    // Covariance of the kept colours, then its principal axis.
    float cov[6] = {};
    for (int i = 0; i < 16; i++) {
        if (!in.keep[i]) continue;
        const vec3 d = in.c[i] - mean;
        cov[0] += d.r * d.r;
        cov[1] += d.r * d.g;
        cov[2] += d.r * d.b;
        cov[3] += d.g * d.g;
        cov[4] += d.g * d.b;
        cov[5] += d.b * d.b;
    }
    vec3 axis{1, 1, 1};
    for (int k = 0; k < 8; k++) {
        const vec3 n{cov[0] * axis.r + cov[1] * axis.g + cov[2] * axis.b,
                     cov[1] * axis.r + cov[3] * axis.g + cov[4] * axis.b,
                     cov[2] * axis.r + cov[4] * axis.g + cov[5] * axis.b};
        const float len = std::sqrt(dot(n, n));
        if (len < 1e-6f) break;
        axis = n * (1 / len);
    }
    float lo = INFINITY, hi = -INFINITY;
    for (int i = 0; i < 16; i++) {
        if (!in.keep[i]) continue;
        const float t = dot(in.c[i] - mean, axis);
        lo = t < lo ? t : lo;
        hi = t > hi ? t : hi;
    }
    const vec3 e0 = mean + axis * hi, e1 = mean + axis * lo;

    const bool transparent = in.kept < 16;
    // Only the better mode is polished: it rarely changes which one wins.
    const block_out three = fit(in, e0, e1, true);
    if (transparent) {
        store(polish(in, three, true), true, block);
        return;
    }
    const block_out four = fit(in, e0, e1, false);
    if (four.err <= three.err)
        store(polish(in, four, false), false, block);
    else
        store(polish(in, three, true), true, block);
}

void encode_dxt1(const uint8_t* rgba, uint32_t w, uint32_t h, uint8_t* blocks) {
    uint8_t px[64];
    for (uint32_t by = 0; by < h / 4; by++)
        for (uint32_t bx = 0; bx < w / 4; bx++, blocks += 8) {
            for (uint32_t y = 0; y < 4; y++)
                std::memcpy(px + 16 * y, rgba + 4 * ((size_t(by) * 4 + y) * w + bx * 4), 16);
            encode_dxt1_block(px, blocks);
        }
}
