// The content digests of extract's manifest. They tell whether a file is
// still the one extract read or wrote, nothing more: no one is expected to
// make two files of one digest on purpose, so a fast non-cryptographic
// hash does, XXH3's 128-bit form (Debian's libxxhash, compiled in). Trees
// of manifest format 1 carry SHA-256 digests, which are still checked as
// such.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "ti/sha256.h"

enum class digest_kind { xxh128, sha256 };

// The kind as the manifest's "hash" names it, and the length of its digest
// in hex digits (32 and 64).
const char* digest_name(digest_kind kind);
size_t digest_hex_size(digest_kind kind);

// A digest being computed: add the bytes in any pieces, then take it.
// avx2: the processor has AVX2 (cpu_features::avx2), which XXH3 then uses:
// the same digest, sooner.
class digest {
public:
    explicit digest(digest_kind kind = digest_kind::xxh128, bool avx2 = false);
    digest(const digest&) = delete;
    digest& operator=(const digest&) = delete;
    void add(const void* data, size_t n);
    // The digest in lower-case hex; for XXH3 its canonical big-endian form,
    // as xxh128sum prints it. The object is used up.
    std::string hex();

private:
    std::optional<sha256> sha_;  // for the SHA-256 kind alone
    bool avx2_ = false;
    // XXH3's streaming state, held here rather than on the heap (digest.cpp
    // checks that it fits): extract takes one digest per image it writes.
    alignas(64) unsigned char xxh_[576];
};

// The hex digest of n bytes (avx2 as for digest).
std::string digest_hex(const void* data, size_t n, digest_kind kind = digest_kind::xxh128,
                       bool avx2 = false);
