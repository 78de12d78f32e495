// The DDS writer: magic, 124-byte DDS_HEADER, then the caller's pixels.
#pragma once
#include <cstdint>

#include "base/report.h"
#include "dds/dds_format.h"

// Asked by dds_out when the final name was taken between its choice and the
// publish: what a name taken at the choice would have given.
// @return 0 with *name the next name to try (valid until the next call),
//         1 skip the texture (the asker reported why), -1 give up
struct name_retry {
    int (*next)(void* ctx, const char* taken, const char** name);
    void* ctx;
};

// Writes header and len pixel bytes as a new file path, which appears only
// when complete and never replaces an existing entry, and reports it
// written (or not written) to rep. A failed write leaves no file. retry, if
// given, may offer another name or a skip when path was taken meanwhile.
// @return 0, 1 skipped by retry (no file, nothing reported), -501 bad
//         arguments or code (nothing reported), -602 cannot create or write,
//         name taken
[[nodiscard]] int dds_out(reporter& rep, const char* path, const uint8_t* pixels, uint8_t code,
                          uint8_t mips, int32_t width, int32_t height, uint32_t len,
                          const name_retry* retry = nullptr);

// Fills the 128 header bytes for an output format code, mip count and size.
// @return the code's printed name, or null for a code outside the table
const char* dds_header(uint8_t* header, uint8_t code, uint8_t mips, int32_t width, int32_t height);
