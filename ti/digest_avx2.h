// XXH3-128 compiled for AVX2 (see digest_avx2.cpp): call only where the
// processor has it. state: room for XXH3's streaming state, as digest
// holds it (64-byte aligned); out: the canonical big-endian digest.
#pragma once
#include <stddef.h>

void xxh128_avx2_reset(void* state);
void xxh128_avx2_update(void* state, const void* data, size_t n);
void xxh128_avx2_digest(void* state, unsigned char out[16]);
void xxh128_avx2(const void* data, size_t n, unsigned char out[16]);
