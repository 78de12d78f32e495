// 16-byte vectors of the compiler (plain SSE2 on x86-64), for the pixel
// loops. Moving whole lanes, or reversing the bytes inside one, gives the same
// bytes in memory whatever the host's byte order; loops that read pixel values
// as numbers use the lanes only on a little-endian host, where a lane holds
// the little-endian value, and go one pixel at a time elsewhere.
#pragma once
#include <cstdint>
#include <cstring>

typedef uint8_t v16u8 __attribute__((vector_size(16)));
typedef uint16_t v8u16 __attribute__((vector_size(16)));
typedef uint32_t v4u32 __attribute__((vector_size(16)));
typedef int16_t v8i16 __attribute__((vector_size(16)));
typedef uint64_t v2u64 __attribute__((vector_size(16)));

constexpr bool little_host = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Unaligned load and store of one vector.
template <typename V>
inline V load_vec(const uint8_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
inline void store_vec(uint8_t* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// 32-byte vectors, for the few loops that have a second form for x86 hosts
// with AVX2, the converters' avx2 kernel set, chosen once per run from what
// the processor has (the build itself assumes no more than SSE2). Such a loop
// lives in a function of its own marked target("avx2") and keeps its 32-byte
// vectors inside it. Not on Windows, whose compiler does not align its stack
// for spilled 32-byte vectors.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32)
#define VELMORA_AVX2 1
typedef uint16_t v16u16 __attribute__((vector_size(32)));
typedef int16_t v16i16 __attribute__((vector_size(32)));
typedef uint32_t v8u32 __attribute__((vector_size(32)));
typedef uint64_t v4u64 __attribute__((vector_size(32)));
#endif

// The AVX-512 forms of the CI lookups (the avx512bw and avx512vbmi kernel
// sets), in functions of their own marked target("avx512f,avx512bw"), with
// avx512vbmi added for the byte permutes, as the AVX2 ones are marked, and
// for the same reason not on Windows. 64-bit hosts only: the lookups keep a
// palette in up to 16 of the 32 vector registers that only 64-bit code has.
#if defined(VELMORA_AVX2) && defined(__x86_64__)
#define VELMORA_AVX512 1
#endif

// Asks for the bytes a little ahead of p, for loops that stream through a
// texture from memory beyond the nearer caches at 64 bytes an iteration:
// that keeps enough lines on their way for the loads not to wait.
inline void fetch_ahead(const uint8_t* p) { __builtin_prefetch(p + 1024); }

// Asks for the line at p and at the same place of the next rows - 1 rows
// (row bytes apart) to be brought in for writing: the rows of the next band
// of tiles, for the loops that untile into an output buffer. That buffer is
// another one than the texture read, so its lines are seldom in the nearer
// caches, and each row a band writes is a stream of its own; asked for a
// band ahead, the lines are there when the stores come.
inline void fetch_rows_for_write(uint8_t* p, size_t row, unsigned rows) {
    for (unsigned r = 0; r < rows; ++r) __builtin_prefetch(p + r * row, 1);
}

// Reverses the two bytes of each 16-bit lane.
inline v8u16 swap16(v8u16 x) { return (x << 8) | (x >> 8); }

// Reverses the four bytes of each 32-bit lane.
inline v4u32 swap32(v4u32 x) {
    const v4u32 y = (x << 8 & 0xFF00FF00u) | (x >> 8 & 0x00FF00FFu);
    return y << 16 | y >> 16;
}
