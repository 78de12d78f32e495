// Loading a source file whole, and undoing AKLZ/LZSS compression.
#pragma once
#include <cstdint>

// Appends name to the 256-byte directory buffer dir, loads that file (size as
// the directory listing gave it), decompresses an AKLZ file and hands the block
// to dec_data.
// @return 0 success, -1 reported failure, or -101/-503/-601 for the caller to report
[[nodiscard]] int read_file(char* dir, const char* name, uint32_t size);

// Expands the LZSS stream [in, in_end) into exactly [out, out_end).
// Checks bounds before each read and write; never touches bytes past either end.
// @return 0 when stream and output end together, -505 otherwise
[[nodiscard]] int dec_lzss(const uint8_t* in, uint8_t* out, const uint8_t* in_end,
                           uint8_t* out_end);
