// The DDS writer: magic, 124-byte DDS_HEADER, then the caller's pixels.
#pragma once
#include <cstdint>

#include "dds/dds_format.h"

// Writes header and len pixel bytes as a new file path, which appears only
// when complete and never replaces an existing entry, and prints
// "%16s DDS File > %s\n". A failed write leaves no file.
// @return 0, -501 bad arguments or code, -602 cannot create or write, name taken
[[nodiscard]] int dds_out(const char* path, const uint8_t* pixels, uint8_t code, uint8_t mips,
                          int32_t width, int32_t height, uint32_t len);

// Fills the 128 header bytes for an output format code, mip count and size.
// @return the code's printed name, or null for a code outside the table
const char* dds_header(uint8_t* header, uint8_t code, uint8_t mips, int32_t width, int32_t height);

// Called by dds_out when the final name was taken between its choice and the
// publish: returns the next name to try (valid until the next call), or null
// to give up. Null: give up.
extern const char* (*dds_name_taken)(const char* taken);
