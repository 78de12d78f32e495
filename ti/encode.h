// Encoders from pixels back into the console's texture formats: the exact
// reverse of every velmora_tc conversion where the pixels allow it, rounding
// to the nearest value otherwise, a DXT1 block encoder and a palette
// quantizer where the pixels fit neither.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pixel/formats.h"
#include "pixel/widen.h"
#include "ti/image.h"

// An encoder of one GameCube format: one level of w x h pixels at px into
// the row-order bytes that the format's tiles are made from (A, R, G, B
// pixels for RGBA8, whose tiles are then split into their halves; DXT1
// blocks for CMPR, rows of blocks). px holds R, G, B, A bytes per pixel, for
// CI4 and CI8 one palette index byte per pixel. Values the format cannot
// hold are rounded to the nearest.
using pixel_enc = void (*)(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);

// The encoder of format number fmt (indexed like gx_formats), null for a
// format velmora_tc does not convert.
pixel_enc encoder_of(uint8_t fmt);

// What one texture must become: its own format, palette, size and levels.
struct gx_target {
    uint8_t fmt = 0;       // 0 I4, 1 I8, 4 RGB565, 5 RGB5A3, 6 RGBA8, 8 CI4, 9 CI8, 14 CMPR
    uint8_t pal_kind = 0;  // CI4/CI8: 1 RGB565, 2 RGB5A3 entries
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 1;
    std::vector<uint8_t> palette;  // CI4/CI8: the stored entries, big-endian
};

// How a texture was encoded: exactly from the picture, or with a part that
// had to be made or approximated (lower levels, DXT1 blocks from pixels, a
// new palette).
struct encode_note {
    uint32_t levels = 0;       // the texture's levels
    uint32_t file_levels = 0;  // the picture's: fewer get the rest made, more leave some unused
    bool dxt1_encoded = false; // CMPR blocks encoded from pixels
    bool new_palette = false;  // a quantized palette replaced the stored one
    // Bytes at the start of the output that come from the picture's own
    // levels (the palette, then each level the picture gives): when they
    // are the texture's, the picture shows what the texture holds.
    size_t given_bytes = 0;
};

// The note as replace and build print it, parts comma-separated, level
// numbers from 0 at the top: "levels 1-2 made from level 0", "levels 3-5
// of the file not used", "DXT1 blocks encoded", "new palette"; empty when
// the texture came exactly from the picture.
std::string note_text(const encode_note& note);

// How the lower levels of a texture of format fmt (a palette format with
// its pal_kind) are made: intensities as stored, colour in linear light,
// weighted by alpha where the format keeps alpha.
level_filter filter_for(uint8_t fmt, uint8_t pal_kind);

// Encodes img into t's stored bytes (palette first for CI4/CI8, then every
// level tiled) in *out. The picture's top levels are used, as many as the
// texture has; levels it lacks are made from its level 0 (make_levels, with
// filter_for's filter). A picture of another size is refused.
// @return 0, -1 with *why saying why the picture cannot be used
[[nodiscard]] int encode_texture(const dds_image& img, const gx_target& t, std::vector<uint8_t>* out,
                   encode_note* note, std::string* why);

// Single pixels (R, G, B, A at px) to stored values, rounding to nearest.
uint8_t grey_of(const uint8_t* px);
uint8_t i4_of(uint8_t grey);       // v / 17, rounded
uint16_t rgb565_of(const uint8_t* px);
uint16_t rgb5a3_of(const uint8_t* px);  // alpha 255 opaque form, else 4-bit colour, alpha a / 32

// One 4x4 block of R, G, B, A pixels (64 bytes, rows from the top) into a
// DXT1 block as a DDS file holds it. Pixels with alpha below 128 make a block
// of three colours and transparent black; other blocks get four colours.
void encode_dxt1_block(const uint8_t* px, uint8_t* block);
// Every block of a w x h level (multiples of 4) into blocks, rows of blocks.
void encode_dxt1(const uint8_t* rgba, uint32_t w, uint32_t h, uint8_t* blocks);

// A pixel (R, G, B, A) rounded to a palette entry's value of kind pal_kind
// (1 RGB565, alpha ignored; 2 RGB5A3), as the direct formats round.
uint16_t palette_value_of(const uint8_t* px, uint8_t pal_kind);

// Each pixel of every level as an index into palette (values of kind
// pal_kind): the first entry equal to the pixel rounded to the palette
// format, otherwise the nearest entry.
void map_to_palette(const std::vector<std::vector<uint8_t>>& levels,
                    const std::vector<uint16_t>& palette, uint8_t pal_kind,
                    std::vector<std::vector<uint8_t>>* indices);

// A palette of entries (16 or 256) values in palette kind pal_kind (1 RGB565,
// 2 RGB5A3) for the pixels of level 0 (levels[0]), and the index of each
// pixel of every level into it (map_to_palette). The palette comes from
// median cut refined by k-means over the pixels' colours reduced to the
// palette format; level 0 with no more colours than entries is held exactly.
void quantize(const std::vector<std::vector<uint8_t>>& levels, unsigned entries, uint8_t pal_kind,
              std::vector<uint16_t>* palette, std::vector<std::vector<uint8_t>>* indices);
