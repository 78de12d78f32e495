// Loading a source file whole, and undoing AKLZ/LZSS compression.
#pragma once
#include <cstdint>

// An AKLZ file: this 12-byte magic, the decompressed size (big-endian 32-bit,
// aklz_min_size to aklz_max_size) and the LZSS stream to the end of the file.
inline constexpr uint8_t aklz_magic[12] = {0x41, 0x4B, 0x4C, 0x5A, 0x7E, 0x3F,
                                           0x51, 0x64, 0x3D, 0xCC, 0xCC, 0xCD};
inline constexpr uint32_t aklz_header_size = 16;
inline constexpr uint32_t aklz_min_size = 24;
inline constexpr uint32_t aklz_max_size = 0x40000000;

// The LZSS stream inside: a 4096-byte window, zero-filled, whose first write
// goes to position 4096 - 18; references copy 3 to 18 bytes.
inline constexpr uint32_t lzss_window = 4096;
inline constexpr uint32_t lzss_min_match = 3;
inline constexpr uint32_t lzss_max_match = 18;
inline constexpr uint32_t lzss_window_start = lzss_window - lzss_max_match;

// Appends name to the 256-byte directory buffer dir, loads that file (size as
// the directory listing gave it), decompresses an AKLZ file and hands the block
// to dec_data.
// @return 0 success, -1 reported failure, or -101/-503/-601 for the caller to report
[[nodiscard]] int read_file(char* dir, const char* name, uint32_t size);

// Whether dec_lzss may use the BMI1/BMI2 bit instructions on a host where
// they are fast.
// Always true in the programs; the tests clear it to check that the other
// form gives the same results on such a host too.
extern bool g_allow_bmi;

// Expands the LZSS stream [in, in_end) into exactly [out, out_end).
// Checks bounds before each read and write; never touches bytes past either end.
// @return 0 when stream and output end together, -505 otherwise
[[nodiscard]] int dec_lzss(const uint8_t* in, uint8_t* out, const uint8_t* in_end,
                           uint8_t* out_end);
