// Pixel converters: each untiles all levels of a texture from the bytes the
// game file holds, rearranges the pixels into a DDS layout and hands them on.
#pragma once
#include <cstdint>

#include "base/cpu.h"
#include "host/host.h"

// Where a converter's pixels go: the DDS writer in the tool, a comparison
// with an existing file, a capture in the tests and benchmarks.
struct pixel_sink {
    // pixels: len bytes of all levels in the layout of output format code;
    // mips as the DDS header takes it (0 for one level).
    // @return 0, or a status the converter hands back unchanged
    int (*put)(void* ctx, const uint8_t* pixels, uint8_t code, uint8_t mips, uint32_t width,
               uint32_t height, uint32_t len);
    void* ctx;
};

// The loops a converter runs, as one set chosen once per run from what the
// processor has; every set gives the same bytes. The sets are in order: each
// runs where the one after it runs.
enum class kernel_set : uint8_t {
    scalar,      // one pixel at a time, plain integer code
    sse2,        // 16-byte vectors (the compiler's vector extension)
    avx2,        // 32-byte vectors where the processor has AVX2
    avx512bw,    // avx2, with CI4 and CI8 looked up in 64-byte registers (AVX-512BW)
    avx512vbmi,  // avx512bw, with CI8 looked up by byte permutes (AVX-512 VBMI)
};

// The best set this processor runs: the last of the order that
// kernel_set_runs allows, sse2 at least.
kernel_set best_kernel_set(const cpu_features& cpu);

// Whether set s runs on this build and processor: scalar and sse2 always
// (sse2 is the compiler's 16-byte vectors, which every target lowers); avx2
// where the build has the AVX2 forms (VELMORA_AVX2 in pixel/vec.h) and cpu
// has AVX2; avx512bw where the build also has the AVX-512 forms
// (VELMORA_AVX512) and cpu has AVX-512BW too; avx512vbmi where cpu has VBMI
// as well. A build without those forms runs the sse2 loops when asked for
// one of the sets it lacks, so that choice is safe there too; on a build with
// them, a set the processor lacks is the caller's error (best_kernel_set
// never makes it).
bool kernel_set_runs(kernel_set s, const cpu_features& cpu);

// What the converters keep from one texture to the next within a run: the
// kernel set and the output block, which only grows, to the largest output
// so far (a fresh block of huge pages costs the kernel's zeroing of every
// page, about as long as writing the output once).
struct pixel_ctx {
    kernel_set kernels = kernel_set::scalar;
    large_block kept;
    uint64_t kept_size = 0;
};

// A converter: the total bytes of all levels of a width x height texture at
// data, as the game file stores them (CI4/CI8: the big-endian palette first,
// total counting index bytes only), untiled and rearranged into the layout of
// one output format code in an output buffer, and handed to sink once. data
// is only read. palcode is the palette output format code for CI4 and CI8
// (32, 33 or 64); the other converters ignore it.
// @return 0, the sink's nonzero result, -503 no memory (not reported)
using pixel_conv_fn = int(pixel_ctx& px, const uint8_t* data, uint32_t total, uint32_t width,
                          uint32_t height, uint8_t palcode, const pixel_sink& sink);
using pixel_conv = pixel_conv_fn*;

[[nodiscard]] pixel_conv_fn conv_i4, conv_i8, conv_rgb565, conv_a3rgb5, conv_argb8, conv_ci4,
    conv_ci8, conv_dxt1;

// One little-endian RGB5A3 value to four bytes B, G, R, A.
void a3rgb5_to_argb8(const uint8_t* value, uint8_t* dst);

// Turns n CMPR blocks into DXT1 blocks (colour words little-endian, index
// bytes mirrored), or DXT1 blocks back into CMPR ones: the change is its own
// reverse. src may be dst.
void swap_cmpr_blocks(const uint8_t* src, uint8_t* dst, uint32_t n);

// Makes bytes/2 big-endian RGB5A3 values little-endian in place.
// @return 33 when every value is opaque (bit 15 set), else 64
uint8_t swap_a3rgb5(uint8_t* values, uint32_t bytes);

// The converter of GameCube format fmt (its row in pixel/formats.h).
// @return as the converters, -501 a format without converter or null data
[[nodiscard]] int conv_with_sink(pixel_ctx& px, uint8_t fmt, const uint8_t* data, uint32_t total,
                                 uint32_t width, uint32_t height, uint8_t palcode,
                                 const pixel_sink& sink);
