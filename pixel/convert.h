// Pixel converters: each untiles all levels of a texture in the caller's
// buffer, rearranges the pixels into a DDS layout and writes the file.
#pragma once
#include <cstdint>

// What a converter hands to the writer. The converters pass dds_out; the
// benchmarks and tests pass a sink of their own.
using pixel_sink = int (*)(const char* path, const uint8_t* pixels, uint8_t code, uint8_t mips,
                           int32_t width, int32_t height, uint32_t len);

// A converter with its pixels going to sink: untiles the total bytes of all
// levels of a width x height texture at data, rearranges them and calls sink
// once. palcode is the palette output format code for CI4 and CI8 (data
// points at the little-endian palette; total counts index bytes only); the
// other converters ignore it. These fill the conv column of pixel/formats.h.
// @return 0, -1 sink failed (reported as "dds_out"), -503 no memory (not reported)
using pixel_conv_fn = int(const char* path, uint8_t* data, uint32_t total, uint32_t width,
                          uint32_t height, uint8_t palcode, pixel_sink sink);
using pixel_conv = pixel_conv_fn*;

[[nodiscard]] pixel_conv_fn conv_i4_to, conv_i8_to, conv_rgb565_to, conv_a3rgb5_to,
    conv_argb8_to, conv_ci4_to, conv_ci8_to, conv_dxt1_to;

// The other direction, for velmora_ti (defined in ti/encode.cpp): one level
// of w x h pixels at px into the row-order bytes that the format's tiles are
// made from (A, R, G, B pixels for RGBA8, whose tiles are then split into
// their halves; DXT1 blocks for CMPR, rows of blocks). px holds R, G, B, A
// bytes per pixel, for CI4 and CI8 one palette index byte per pixel. Values
// the format cannot hold are rounded to the nearest. These fill the enc
// column of pixel/formats.h.
using pixel_enc = void (*)(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);

void enc_i4(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_i8(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_rgb565(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_rgb5a3(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_rgba8(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_ci4(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_ci8(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_cmpr(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);

// The converters that write DDS files through dds_out. The palette formats
// take the palette output format code as sixth argument: data points at the
// little-endian palette, total counts index bytes only.
// @return 0 written, -1 dds_out failed (reported), -503 no memory (not reported)
using dds_conv_fn = int(const char* path, uint8_t* data, uint32_t total, uint32_t width,
                        uint32_t height);
using dds_conv_pal_fn = int(const char* path, uint8_t* data, uint32_t total, uint32_t width,
                            uint32_t height, uint8_t palcode);
[[nodiscard]] dds_conv_fn conv_i4, conv_i8, conv_rgb565, conv_a3rgb5, conv_argb8, conv_dxt1;
[[nodiscard]] dds_conv_pal_fn conv_ci4, conv_ci8;

// One little-endian RGB5A3 value to four bytes B, G, R, A.
void a3rgb5_to_argb8(const uint8_t* value, uint8_t* dst);

// Turns n CMPR blocks into DXT1 blocks (colour words little-endian, index
// bytes mirrored), or DXT1 blocks back into CMPR ones: the change is its own
// reverse. src may be dst.
void swap_cmpr_blocks(const uint8_t* src, uint8_t* dst, uint32_t n);

// Makes bytes/2 big-endian RGB5A3 values little-endian in place.
// @return 33 when every value is opaque (bit 15 set), else 64
uint8_t swap_a3rgb5(uint8_t* values, uint32_t bytes);

// The converter of GameCube format fmt (its row in pixel/formats.h) with the
// pixels going to sink.
// @return as the converters, -501 a format without converter or null data or sink
[[nodiscard]] int conv_with_sink(uint8_t fmt, const char* path, uint8_t* data, uint32_t total,
                                 uint32_t width, uint32_t height, uint8_t palcode, pixel_sink sink);
