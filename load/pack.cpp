// LZSS encoding with hash chains and lazy parsing.
//
// The encoder works on x: 4096 zero bytes standing for the initial window,
// then the input. Index i of x is the byte that window position
// (i - 18) mod 4096 holds once written, so a match at index p found for the
// byte at index c (c - p = 1 .. 4096) is the reference to window position
// (p - 18) mod 4096; it may overlap the bytes it produces, as the decoder
// copies byte by byte in effect.
#include "load/pack.h"

#include <algorithm>
#include <cstring>

#include "base/status.h"
#include "load/load.h"
#include "base/byteorder.h"

namespace {

constexpr uint32_t window = lzss_window;
constexpr uint32_t min_len = lzss_min_match;
constexpr uint32_t max_len = lzss_max_match;
constexpr unsigned hash_bits = 15;
// Candidates tried per position; a chain is cut there, and at once when a
// match of the full 18 bytes is found.
constexpr unsigned chain_depth = 48;
// A match this long is taken without looking one byte further.
constexpr uint32_t lazy_enough = 16;

struct match {
    uint32_t len;
    uint32_t at;  // index into x
};

struct packer {
    std::vector<uint8_t> x;
    std::vector<int32_t> head;
    std::vector<int32_t> prev;  // by index mod window: the chain's next older entry
    uint32_t inserted = 0;      // indices below this are in the chains

    uint32_t hash(uint32_t i) const {
        const uint32_t v = uint32_t(x[i]) << 16 | uint32_t(x[i + 1]) << 8 | x[i + 2];
        // Multiplicative hashing: the top bits of the low 32 bits of the
        // product, taken in 64 bits so that nothing wraps.
        return uint32_t((uint64_t(v) * 2654435761u) >> (32 - hash_bits)) & ((1u << hash_bits) - 1);
    }

    // Puts every index below upto into the chains (those with three bytes).
    void insert_upto(uint32_t upto) {
        const uint32_t last = uint32_t(x.size()) - min_len;
        for (; inserted < upto; inserted++) {
            if (inserted > last) continue;
            const uint32_t h = hash(inserted);
            prev[inserted & (window - 1)] = head[h];
            head[h] = int32_t(inserted);
        }
    }

    // The longest match for index c among the chain's candidates.
    match longest(uint32_t c) const {
        match best{0, 0};
        const uint32_t limit = std::min<uint32_t>(max_len, uint32_t(x.size()) - c);
        if (limit < min_len) return best;
        const uint8_t* cur = x.data() + c;
        unsigned tries = chain_depth;
        for (int32_t p = head[hash(c)]; p >= 0 && c - uint32_t(p) <= window && tries > 0;
             p = prev[uint32_t(p) & (window - 1)]) {
            tries--;
            const uint8_t* cand = x.data() + p;
            // A candidate can only be longer if it agrees at the current best length.
            if (best.len > 0 && cand[best.len] != cur[best.len]) continue;
            uint32_t n = 0;
            while (n < limit && cand[n] == cur[n]) n++;
            if (n > best.len) {
                best = {n, uint32_t(p)};
                if (n == limit) break;
            }
            // Older entries of a chain whose next link points forward are stale.
            const int32_t older = prev[uint32_t(p) & (window - 1)];
            if (older >= p) break;
        }
        return best.len >= min_len ? best : match{0, 0};
    }
};

// Writes items into groups of eight behind one flag byte each.
struct item_writer {
    std::vector<uint8_t>* out;
    size_t flag_at = 0;
    unsigned items = 8;

    void start(bool literal) {
        if (items == 8) {
            flag_at = out->size();
            out->push_back(0);
            items = 0;
        }
        if (literal) (*out)[flag_at] = uint8_t((*out)[flag_at] | 1u << items);
        items++;
    }
    void literal(uint8_t b) {
        start(true);
        out->push_back(b);
    }
    void ref(uint32_t at, uint32_t len) {
        start(false);
        // Indices 0..17 are the window's last positions, 4078..4095.
        const uint32_t pos = (at + lzss_window_start) & (window - 1);
        out->push_back(uint8_t(pos));
        out->push_back(uint8_t((pos >> 8) << 4 | (len - min_len)));
    }
};

// Encodes [in, in + n) onto the end of *out, whose capacity is first made
// room for the longest stream: every item a literal, n bytes and one flag
// byte per eight.
void append_lzss(const uint8_t* in, uint32_t n, std::vector<uint8_t>* out) {
    packer pk;
    pk.x.reserve(size_t(window) + n);
    pk.x.assign(window, 0);
    pk.x.insert(pk.x.end(), in, in + n);
    pk.head.assign(size_t(1) << hash_bits, -1);
    pk.prev.assign(window, -1);
    out->reserve(out->size() + n + n / 8 + 1);
    item_writer w{out};

    const uint32_t end = uint32_t(pk.x.size());
    uint32_t c = window;
    pk.insert_upto(c);
    match m = pk.longest(c);
    while (c < end) {
        if (m.len == 0) {
            w.literal(pk.x[c]);
            pk.insert_upto(++c);
            if (c < end) m = pk.longest(c);
            continue;
        }
        if (m.len < lazy_enough && c + 1 < end) {
            pk.insert_upto(c + 1);
            const match next = pk.longest(c + 1);
            if (next.len > m.len) {
                w.literal(pk.x[c]);
                c++;
                m = next;
                continue;
            }
        }
        w.ref(m.at, m.len);
        c += m.len;
        pk.insert_upto(c);
        if (c < end) m = pk.longest(c);
    }
}

}  // namespace

void pack_lzss(const uint8_t* in, uint32_t n, std::vector<uint8_t>* out) {
    out->clear();
    append_lzss(in, n, out);
}

int pack_aklz(const uint8_t* block, uint32_t size, std::vector<uint8_t>* out) {
    if (size < aklz_min_size || size > aklz_max_size) return ST_BAD_ARG;
    out->assign(aklz_magic, aklz_magic + sizeof aklz_magic);
    out->resize(aklz_header_size);
    put_be32(out->data() + 12, size);
    append_lzss(block, size, out);
    // The encoder's copy of the block is gone by now.
    std::vector<uint8_t> back(size);
    const uint8_t* stream = out->data() + aklz_header_size;
    if (dec_lzss(stream, back.data(), out->data() + out->size(), back.data() + size, false) !=
            ST_OK ||
        std::memcmp(back.data(), block, size) != 0) {
        out->clear();
        return ST_OVERRUN;
    }
    return ST_OK;
}
