// SHA-256 with its constants derived here from the primes they come from:
// the round constants are the first 32 bits of the fractional parts of the
// cube roots of the first 64 primes, the initial state those of the square
// roots of the first 8. Both are worked out exactly in integers at compile
// time, so no table of magic numbers can hold a mistyped word.
#include "ti/sha256.h"

#include <array>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

__extension__ typedef unsigned __int128 u128;

constexpr std::array<uint32_t, 64> first_primes() {
    std::array<uint32_t, 64> p{};
    uint32_t n = 2;
    for (size_t found = 0; found < p.size(); n++) {
        bool prime = true;
        for (uint32_t d = 2; d * d <= n; d++)
            if (n % d == 0) prime = false;
        if (prime) p[found++] = n;
    }
    return p;
}

// The largest x with x^k <= v (k 2 or 3), by bisection.
constexpr uint64_t int_root(u128 v, int k) {
    uint64_t lo = 0, hi = uint64_t(1) << 42;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo + 1) / 2;
        u128 p = 1;
        for (int i = 0; i < k; i++) p *= mid;
        if (p <= v)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// floor(root(p) * 2^32) mod 2^32: the root of p * 2^(32k), its low 32 bits.
constexpr uint32_t root_bits(uint32_t p, int k) {
    return uint32_t(int_root(u128(p) << (32 * k), k));
}

constexpr std::array<uint32_t, 64> round_constants() {
    const std::array<uint32_t, 64> p = first_primes();
    std::array<uint32_t, 64> k{};
    for (size_t i = 0; i < k.size(); i++) k[i] = root_bits(p[i], 3);
    return k;
}

constexpr std::array<uint32_t, 8> initial_state() {
    const std::array<uint32_t, 64> p = first_primes();
    std::array<uint32_t, 8> h{};
    for (size_t i = 0; i < h.size(); i++) h[i] = root_bits(p[i], 2);
    return h;
}

constexpr std::array<uint32_t, 64> K = round_constants();
constexpr std::array<uint32_t, 8> H0 = initial_state();

constexpr uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

#if defined(__x86_64__) || defined(__i386__)
// count blocks with the SHA extensions, four rounds per step. The
// instructions keep the state as two halves, A B E F and C D G H (highest
// word first), and take two rounds' message words plus constants at once.
// The message schedule for words 16 to 63 is msg1 (W[t-16] + s0(W[t-15])),
// plus W[t-7] (spliced from two groups), then msg2 (the s1 terms).
[[gnu::target("sha,sse4.1,ssse3")]] void blocks_hw(uint32_t* h, const uint8_t* p, size_t count) {
    const __m128i be = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xB1);
    __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(abcd, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, abcd, 0xF0);
    for (; count > 0; count--, p += 64) {
        const __m128i abef0 = abef, cdgh0 = cdgh;
        __m128i w[4];
        for (int g = 0; g < 16; g++) {
            __m128i& cur = w[g % 4];
            if (g < 4) {
                cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), be);
            } else {
                const __m128i& prev = w[(g + 3) % 4];
                cur = _mm_sha256msg2_epu32(
                    _mm_add_epi32(_mm_sha256msg1_epu32(cur, w[(g + 1) % 4]),
                                  _mm_alignr_epi8(prev, w[(g + 2) % 4], 4)),
                    prev);
            }
            __m128i k = _mm_add_epi32(cur, _mm_loadu_si128(reinterpret_cast<const __m128i*>(K.data() + 4 * g)));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
            k = _mm_shuffle_epi32(k, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
        }
        abef = _mm_add_epi32(abef, abef0);
        cdgh = _mm_add_epi32(cdgh, cdgh0);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// CPUID: leaf 7 EBX bit 29 the SHA extensions, leaf 1 ECX bits 9 and 19
// SSSE3 and SSE4.1.
bool hw_available() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 9)) || !(c & (1u << 19))) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 29));
}
#else
void blocks_hw(uint32_t*, const uint8_t*, size_t) {}
bool hw_available() { return false; }
#endif

}  // namespace

sha256::sha256(bool hardware) : hw_(hardware && hw_available()) {
    std::memcpy(h_, H0.data(), sizeof h_);
}

void sha256::blocks(const uint8_t* p, size_t count) {
    if (hw_) {
        blocks_hw(h_, p, count);
        return;
    }
    for (; count > 0; count--, p += 64) block(p);
}

void sha256::block(const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 |
               uint32_t(p[4 * i + 2]) << 8 | uint32_t(p[4 * i + 3]);
    for (int i = 16; i < 64; i++) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
             h = h_[7];
    for (size_t i = 0; i < 64; i++) {
        const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                            K[i] + w[i];
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    const uint32_t v[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; i++) h_[i] += v[i];
}

void sha256::add(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    total_ += n;
    while (n > 0) {
        if (used_ == 0 && n >= 64) {
            blocks(p, n / 64);
            p += n / 64 * 64;
            n %= 64;
            continue;
        }
        const size_t take = n < 64 - used_ ? n : 64 - used_;
        std::memcpy(buf_ + used_, p, take);
        used_ += take;
        p += take;
        n -= take;
        if (used_ == 64) {
            blocks(buf_, 1);
            used_ = 0;
        }
    }
}

// The message is padded with a one bit, zeros to 56 bytes of a block and
// its length in bits as a big-endian 64-bit number.
std::string sha256::hex() {
    const uint64_t bits = total_ * 8;
    const uint8_t one = 0x80, zero = 0;
    add(&one, 1);
    while (used_ != 56) add(&zero, 1);
    uint8_t len[8];
    for (int i = 0; i < 8; i++) len[i] = uint8_t(bits >> (56 - 8 * i));
    add(len, 8);
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (uint32_t v : h_)
        for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 15];
    return s;
}

std::string sha256_hex(const void* data, size_t n) {
    sha256 h;
    h.add(data, n);
    return h.hex();
}
