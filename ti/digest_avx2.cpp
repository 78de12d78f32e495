// XXH3-128 once more, this unit alone compiled for AVX2 where the build
// targets x86-64: the same digests, in about half the time on long inputs.
// digest.cpp calls these only where the processor has AVX2. Nothing else
// is compiled here (C headers alone), so no inline function of this unit
// can stand in for another unit's on a processor without AVX2.
#include "ti/digest_avx2.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

XXH3_state_t* state_of(void* room) { return static_cast<XXH3_state_t*>(room); }

void canonical(const XXH128_hash_t& h, unsigned char out[16]) {
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, h);
    for (size_t i = 0; i < 16; i++) out[i] = c.digest[i];
}

}  // namespace

void xxh128_avx2_reset(void* state) { XXH3_128bits_reset(state_of(state)); }

void xxh128_avx2_update(void* state, const void* data, size_t n) {
    XXH3_128bits_update(state_of(state), data, n);
}

void xxh128_avx2_digest(void* state, unsigned char out[16]) {
    canonical(XXH3_128bits_digest(state_of(state)), out);
}

void xxh128_avx2(const void* data, size_t n, unsigned char out[16]) {
    canonical(XXH3_128bits(data, n), out);
}
