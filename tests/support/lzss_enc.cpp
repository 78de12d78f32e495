#include "support/lzss_enc.h"

#include <algorithm>
#include <vector>

#include "base/byteorder.h"

namespace {

constexpr size_t window_size = 4096;
constexpr size_t max_len = 18;
constexpr size_t min_len = 3;
constexpr unsigned chain_depth = 64;  // candidates tried per position
constexpr unsigned hash_bits = 16;

constexpr uint8_t aklz_magic[12] = {0x41, 0x4B, 0x4C, 0x5A, 0x7E, 0x3F,
                                    0x51, 0x64, 0x3D, 0xCC, 0xCC, 0xCD};

}  // namespace

void lzss_writer::item(bool is_literal) {
    if (items == 8) {
        flag_at = out.size();
        out.push_back(0);
        items = 0;
    }
    if (is_literal) out[flag_at] = uint8_t(out[flag_at] | 1u << items);
    items++;
}

void lzss_writer::literal(uint8_t b) {
    item(true);
    out.push_back(b);
}

void lzss_writer::ref(unsigned pos, unsigned len) {
    item(false);
    out.push_back(uint8_t(pos & 0xFF));
    out.push_back(uint8_t((pos >> 8 & 0x0F) << 4 | ((len - min_len) & 0x0F)));
}

// The encoder works on x = 4096 zero bytes followed by plain. Index i of x
// is the byte that window slot (i - 18) mod 4096 holds once it has been
// written (the zeros stand for the initial window), and a reference to the
// bytes at i, made at position cur, copies as an ordinary LZ77 match of
// distance cur - i (1 to 4096), overlapping when the distance is below the
// length.
bytes lzss_encode(const bytes& plain) {
    bytes x(window_size, 0);
    x.insert(x.end(), plain.begin(), plain.end());
    // prev by index mod the window: a chain is followed only while its
    // entries are within the window, where the slot of an index is its own.
    std::vector<int32_t> head(size_t(1) << hash_bits, -1), prev(window_size, -1);
    auto hash = [&](size_t i) {
        uint32_t v = uint32_t(x[i]) << 16 | uint32_t(x[i + 1]) << 8 | x[i + 2];
        return (v * 2654435761u) >> (32 - hash_bits);
    };
    auto insert = [&](size_t i) {
        if (i + min_len > x.size()) return;
        uint32_t h = hash(i);
        prev[i & (window_size - 1)] = head[h];
        head[h] = int32_t(i);
    };
    for (size_t i = 0; i < window_size; i++) insert(i);

    lzss_writer w;
    size_t cur = window_size;
    while (cur < x.size()) {
        size_t limit = std::min(max_len, x.size() - cur);
        size_t best = 0, best_at = 0;
        if (limit >= min_len) {
            unsigned tries = chain_depth;
            for (int32_t p = head[hash(cur)]; p >= 0 && cur - size_t(p) <= window_size && tries--;
                 p = prev[size_t(p) & (window_size - 1)]) {
                size_t n = 0;
                while (n < limit && x[size_t(p) + n] == x[cur + n]) n++;
                if (n > best) {
                    best = n;
                    best_at = size_t(p);
                    if (n == limit) break;
                }
            }
        }
        if (best >= min_len) {
            w.ref(unsigned((best_at - 18) & (window_size - 1)), unsigned(best));
            for (size_t k = 0; k < best; k++) insert(cur + k);
            cur += best;
        } else {
            w.literal(x[cur]);
            insert(cur);
            cur++;
        }
    }
    return w.out;
}

bytes make_aklz(const bytes& plain) {
    bytes f(aklz_magic, aklz_magic + sizeof aklz_magic);
    f.resize(16);
    put_be32(f.data() + 12, uint32_t(plain.size()));
    bytes s = lzss_encode(plain);
    f.insert(f.end(), s.begin(), s.end());
    return f;
}
