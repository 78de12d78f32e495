// Pixel converters: each untiles all levels of a texture in the caller's
// buffer, rearranges the pixels into a DDS layout and writes the file.
#pragma once
#include <cstdint>

// @return 0 written, -1 dds_out failed (reported), -503 no memory (not reported)
int conv_i4(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height);
int conv_i8(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height);
int conv_rgb565(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height);
int conv_a3rgb5(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height);
int conv_argb8(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height);
int conv_dxt1(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height);
// data points at the little-endian palette; total counts index bytes only.
int conv_ci4(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height,
             uint8_t palcode);
int conv_ci8(const char* path, uint8_t* data, uint32_t total, uint32_t width, uint32_t height,
             uint8_t palcode);

// One little-endian RGB5A3 value to four bytes B, G, R, A.
void a3rgb5_to_argb8(const uint8_t* value, uint8_t* dst);

// Makes bytes/2 big-endian RGB5A3 values little-endian in place.
// @return 33 when every value is opaque (bit 15 set), else 64
uint8_t swap_a3rgb5(uint8_t* values, uint32_t bytes);

// What a converter hands to the writer. The converters pass dds_out; the
// benchmarks pass a sink that writes nothing.
using pixel_sink = int (*)(const char* path, const uint8_t* pixels, uint8_t code, uint8_t mips,
                           int32_t width, int32_t height, uint32_t len);

// The converter for GameCube format fmt (0 I4, 1 I8, 4 RGB565, 5 RGB5A3,
// 6 RGBA8, 8 CI4, 9 CI8, 14 CMPR) with the pixels going to sink.
// @return as the converters, with sink's result passed through errormes("dds_out")
int conv_with_sink(uint8_t fmt, const char* path, uint8_t* data, uint32_t total, uint32_t width,
                   uint32_t height, uint8_t palcode, pixel_sink sink);
