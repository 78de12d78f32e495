// The DDS writer: magic, 124-byte DDS_HEADER, then the caller's pixels.
#pragma once
#include <cstdint>

#include "dds/dds_format.h"

// Creates path (never over an existing entry), writes header and len pixel
// bytes, prints "%16s DDS File > %s\n". A failed write removes the file.
// @return 0, -501 bad arguments or code, -602 cannot create or write
[[nodiscard]] int dds_out(const char* path, const uint8_t* pixels, uint8_t code, uint8_t mips,
                          int32_t width, int32_t height, uint32_t len);
