// XXH3-128 from the library's header, compiled into this unit alone with
// every function of it static, so that both builds (the Windows one has no
// such library to link) carry the same code and nothing of it is seen
// outside this file.
#include "ti/digest.h"

#include <new>

#include "ti/digest_avx2.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

static_assert(alignof(XXH3_state_t) <= 64, "the state's alignment");

XXH3_state_t* state_of(unsigned char* room) {
    return std::launder(reinterpret_cast<XXH3_state_t*>(room));
}

std::string hex_of(const unsigned char digest[16]) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s(32, '0');
    for (size_t i = 0; i < 16; i++) {
        s[2 * i] = digits[digest[i] >> 4];
        s[2 * i + 1] = digits[digest[i] & 15];
    }
    return s;
}

std::string hex_of(const XXH128_hash_t& h) {
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, h);
    return hex_of(c.digest);
}

}  // namespace

const char* digest_name(digest_kind kind) { return kind == digest_kind::sha256 ? "sha256" : "xxh128"; }

size_t digest_hex_size(digest_kind kind) { return kind == digest_kind::sha256 ? 64 : 32; }

digest::digest(digest_kind kind, bool avx2) : avx2_(avx2) {
    static_assert(sizeof(XXH3_state_t) <= sizeof xxh_, "XXH3's state does not fit");
    if (kind == digest_kind::sha256) {
        sha_.emplace();
        return;
    }
    XXH3_state_t* s = ::new (static_cast<void*>(xxh_)) XXH3_state_t;
    if (avx2_)
        xxh128_avx2_reset(s);
    else
        XXH3_128bits_reset(s);
}

void digest::add(const void* data, size_t n) {
    if (sha_)
        sha_->add(data, n);
    else if (avx2_)
        xxh128_avx2_update(state_of(xxh_), data, n);
    else
        XXH3_128bits_update(state_of(xxh_), data, n);
}

std::string digest::hex() {
    if (sha_) return sha_->hex();
    if (!avx2_) return hex_of(XXH3_128bits_digest(state_of(xxh_)));
    unsigned char d[16];
    xxh128_avx2_digest(state_of(xxh_), d);
    return hex_of(d);
}

std::string digest_hex(const void* data, size_t n, digest_kind kind, bool avx2) {
    if (kind == digest_kind::sha256) return sha256_hex(data, n);
    if (!avx2) return hex_of(XXH3_128bits(data, n));
    unsigned char d[16];
    xxh128_avx2(data, n, d);
    return hex_of(d);
}
