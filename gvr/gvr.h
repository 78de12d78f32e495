// GVR textures: the GVRT header, palette preparation, the mipmap chain and
// the output file name.
#pragma once
#include <cstddef>
#include <cstdint>

// Converts the GVRT chunk at data (size bytes to the end of the enclosing block)
// into a DDS file named after name.
// @return 0 written, 1 skipped (output exists), -1 reported, -501 bad arguments or header
[[nodiscard]] int dec_gvr(uint8_t* data, uint32_t size, const char* name);

// Byte size of the mipmap levels that width x height at bpp bits per pixel
// takes from len bytes of data.
// @return 0 (*total written), -1 data shorter than level 0 or total null
[[nodiscard]] int calc_texsize(uint32_t width, uint32_t height, uint16_t bpp, uint32_t len,
                               uint32_t* total);

// Numbers the IMG%05u fallback names for the whole run.
extern uint32_t img_counter;

// Room for a 63-byte base name, the longest numbered suffix "_c99999.dds"
// (or an IMG name with a full 32-bit counter) and the terminating zero.
constexpr size_t outname_size = 80;

// Chooses the output file name for a texture into buf (outname_size bytes).
// @return 0 buf names no existing entry, 1 skip the texture
[[nodiscard]] int get_outname(const char* texname, char* buf);
