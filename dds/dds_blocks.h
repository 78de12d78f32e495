// Decoders of the block-compressed pixel formats a DDS file may hold: each
// 4x4 pixels in one block of 8 or 16 bytes, blocks in rows from the top
// left. They give R, G, B, A bytes per pixel, rows from the top.
#pragma once
#include <cstddef>
#include <cstdint>

enum class dds_blocks : uint8_t {
    bc1,  // DXT1: two RGB565 colours and 2-bit indices; c0 <= c1 has a transparent entry
    bc2,  // DXT3: 4-bit alpha per pixel, then a BC1 colour block of four colours
    bc3,  // DXT5: an alpha block (two 8-bit ends, 3-bit indices), then BC1 colours
    bc4,  // ATI1: one alpha-style block, read as grey
    bc5,  // ATI2: two alpha-style blocks, red and green
    bc7,  // eight modes of one to three subsets, RGB or RGBA endpoints
};

// Bytes of one block: 8 for BC1 and BC4, 16 for the others.
constexpr unsigned block_bytes(dds_blocks k) {
    return k == dds_blocks::bc1 || k == dds_blocks::bc4 ? 8 : 16;
}

// Bytes of one w x h level: a block for every 4x4 pixels or part of them.
uint64_t blocks_level_bytes(dds_blocks k, uint32_t w, uint32_t h);

// Decodes one w x h level (any sides; pixels of the blocks at the right and
// bottom that lie beyond them are dropped) from blocks into rgba, w * h * 4
// bytes.
void decode_blocks(dds_blocks k, const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* rgba);
