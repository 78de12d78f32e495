#include "support/png_build.h"

#include <algorithm>
#include <cstdlib>

#include "base/byteorder.h"

namespace {

// CRC-32 of the PNG chunks (reflected, polynomial 0xEDB88320), bit by bit.
uint32_t crc32_of(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

uint32_t adler32_of(const bytes& d) {
    uint32_t a = 1, b = 0;
    for (uint8_t v : d) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void append_be32(bytes* out, uint32_t v) {
    uint8_t b[4];
    put_be32(b, v);
    out->insert(out->end(), b, b + 4);
}

// One row of samples as the depth packs them: 16 bits big-endian, 8 bits a
// byte, fewer bits several to a byte from the highest bits down.
bytes pack_row(const std::vector<uint16_t>& s, unsigned depth) {
    bytes out((s.size() * depth + 7) / 8, 0);
    for (size_t i = 0; i < s.size(); i++) {
        if (depth == 16) {
            out[2 * i] = uint8_t(s[i] >> 8);
            out[2 * i + 1] = uint8_t(s[i]);
        } else if (depth == 8) {
            out[i] = uint8_t(s[i]);
        } else {
            const size_t bit = i * depth;
            out[bit / 8] = uint8_t(out[bit / 8] | s[i] << (8 - depth - bit % 8));
        }
    }
    return out;
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The filter type byte and the row filtered with it; prior is the row above
// in the same pass (zeros for its first), bpp the bytes of a pixel (at least 1).
void filter_row(uint8_t type, const bytes& row, const bytes& prior, size_t bpp, bytes* out) {
    out->push_back(type);
    for (size_t i = 0; i < row.size(); i++) {
        const int left = i >= bpp ? row[i - bpp] : 0, up = prior[i], corner = i >= bpp ? prior[i - bpp] : 0;
        const int pred = type == 1 ? left : type == 2 ? up : type == 3 ? (left + up) / 2
                       : type == 4 ? paeth(left, up, corner) : 0;
        out->push_back(uint8_t((row[i] - pred) & 255));
    }
}

// A zlib stream of stored blocks of at most 97 bytes, so that block ends
// fall at every place within the rows.
bytes zlib_stored(const bytes& d) {
    bytes z = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(97, d.size() - at);
        z.push_back(at + n == d.size() ? 1 : 0);  // BFINAL, BTYPE 00
        z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        z.insert(z.end(), d.begin() + long(at), d.begin() + long(at + n));
        at += n;
    } while (at < d.size());
    append_be32(&z, adler32_of(d));
    return z;
}

}  // namespace

unsigned png_samples(uint8_t colour) {
    switch (colour) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

bytes png_chunk(const char* type, const bytes& data) {
    bytes c;
    append_be32(&c, uint32_t(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    append_be32(&c, crc32_of(c.data() + 4, c.size() - 4));
    return c;
}

bytes make_png(const png_layout& lay, uint32_t w, uint32_t h, const std::vector<uint16_t>& samples,
               const bytes& plte, const bytes& trns) {
    const unsigned spp = png_samples(lay.colour);
    const size_t bpp = std::max<size_t>(1, spp * lay.depth / 8);
    struct pass {
        uint32_t x0, y0, dx, dy;
    };
    static const pass adam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    static const pass whole[] = {{0, 0, 1, 1}};
    bytes raw;
    unsigned rows = 0;
    for (const pass& p : lay.interlaced ? std::vector<pass>(adam7, adam7 + 7)
                                        : std::vector<pass>(whole, whole + 1)) {
        const uint32_t pw = w > p.x0 ? (w - p.x0 + p.dx - 1) / p.dx : 0;
        const uint32_t ph = h > p.y0 ? (h - p.y0 + p.dy - 1) / p.dy : 0;
        if (pw == 0 || ph == 0) continue;  // an empty pass has no rows at all
        bytes prior((size_t(pw) * spp * lay.depth + 7) / 8, 0);
        for (uint32_t j = 0; j < ph; j++) {
            std::vector<uint16_t> s;
            for (uint32_t i = 0; i < pw; i++) {
                const size_t px = size_t(p.y0 + j * p.dy) * w + p.x0 + i * p.dx;
                s.insert(s.end(), samples.begin() + long(px * spp), samples.begin() + long(px * spp + spp));
            }
            const bytes row = pack_row(s, lay.depth);
            filter_row(uint8_t(rows++ % 5), row, prior, bpp, &raw);
            prior = row;
        }
    }
    bytes ihdr;
    append_be32(&ihdr, w);
    append_be32(&ihdr, h);
    ihdr.insert(ihdr.end(), {lay.depth, lay.colour, 0, 0, uint8_t(lay.interlaced ? 1 : 0)});
    bytes f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    auto add = [&f](const bytes& c) { f.insert(f.end(), c.begin(), c.end()); };
    add(png_chunk("IHDR", ihdr));
    if (!plte.empty()) add(png_chunk("PLTE", plte));
    if (!trns.empty()) add(png_chunk("tRNS", trns));
    const bytes z = zlib_stored(raw);
    for (size_t at = 0; at < z.size(); at += 61)  // several IDAT chunks, cut anywhere
        add(png_chunk("IDAT", bytes(z.begin() + long(at), z.begin() + long(std::min(z.size(), at + 61)))));
    add(png_chunk("IEND", {}));
    return f;
}
