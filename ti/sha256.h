// SHA-256 (FIPS 180-4): the digests of manifests of format 1 (ti/digest.h),
// and the name of the gallery's picture folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A hash being computed: add the bytes in any pieces, then take the digest.
class sha256 {
public:
    // hardware: use the processor's SHA instructions where it has them
    // (the tests compare both ways).
    explicit sha256(bool hardware = true);
    void add(const void* data, size_t n);
    // The digest as 64 lower-case hex digits; the object is used up.
    std::string hex();

private:
    void blocks(const uint8_t* p, size_t count);
    void block(const uint8_t* p);
    bool hw_;
    uint32_t h_[8];
    uint8_t buf_[64];
    size_t used_ = 0;  // bytes in buf_
    uint64_t total_ = 0;  // bytes added
};

// The hex digest of n bytes.
std::string sha256_hex(const void* data, size_t n);
