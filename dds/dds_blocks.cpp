// The block decoders: BC1 to BC5 and BC7.
#include "dds/dds_blocks.h"

#include <cstring>
#include <utility>

#include "base/byteorder.h"

namespace {

// An n-bit value (1 to 8 bits) widened to 8 bits by repeating its top bits.
inline uint8_t widen_to_8(uint32_t v, unsigned n) {
    if (n >= 8) return uint8_t(v);
    uint32_t out = 0;
    unsigned total = 0;
    for (; total < 8; total += n) out = out << n | v;
    return uint8_t(out >> (total - 8));
}

void rgb565(uint16_t v, uint8_t* px) {
    px[0] = widen_to_8(v >> 11, 5);
    px[1] = widen_to_8((v >> 5) & 63, 6);
    px[2] = widen_to_8(v & 31, 5);
    px[3] = 255;
}

// A BC1 colour block (8 bytes) into 16 pixels. Its four entries: the two
// stored RGB565 words and two thirds between them when c0 > c1 (or always,
// four_only, as in BC2 and BC3 blocks); otherwise their mean and
// transparent black.
void colour_block(const uint8_t* b, bool four_only, uint8_t out[16][4]) {
    const uint16_t c0 = le16(b), c1 = le16(b + 2);
    uint8_t pal[4][4];
    rgb565(c0, pal[0]);
    rgb565(c1, pal[1]);
    const bool four = four_only || c0 > c1;
    for (int ch = 0; ch < 3; ch++) {
        const unsigned a = pal[0][ch], c = pal[1][ch];
        if (four) {
            pal[2][ch] = uint8_t((2 * a + c) / 3);
            pal[3][ch] = uint8_t((a + 2 * c) / 3);
        } else {
            pal[2][ch] = uint8_t((a + c) / 2);
            pal[3][ch] = 0;
        }
    }
    pal[2][3] = 255;
    pal[3][3] = four ? 255 : 0;
    for (int i = 0; i < 16; i++) std::memcpy(out[i], pal[(b[4 + i / 4] >> (2 * (i % 4))) & 3], 4);
}

// An alpha block of BC3, BC4 and BC5 (8 bytes: two ends, then 3-bit
// indices from the low bit up) into 16 values. a0 > a1: the ends and six
// sevenths between them; otherwise four fifths between, 0 and 255.
void alpha_block(const uint8_t* b, uint8_t out[16]) {
    const unsigned a0 = b[0], a1 = b[1];
    unsigned v[8] = {a0, a1};
    if (a0 > a1) {
        for (unsigned i = 2; i < 8; i++) v[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
    } else {
        for (unsigned i = 2; i < 6; i++) v[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
        v[6] = 0;
        v[7] = 255;
    }
    uint64_t bits = 0;
    for (int i = 0; i < 6; i++) bits |= uint64_t(b[2 + i]) << (8 * i);
    for (int i = 0; i < 16; i++) out[i] = uint8_t(v[(bits >> (3 * i)) & 7]);
}

// ---- BC7

// Each mode's fields: subsets, partition bits, rotation bits, index
// selection bits, colour and alpha bits per endpoint channel, p-bits (0
// none, 1 one per endpoint, 2 one per subset shared by its two endpoints),
// and the bits of the primary and secondary indices.
struct bc7_mode {
    uint8_t subsets, partition_bits, rotation_bits, select_bits, colour_bits, alpha_bits, pbits,
        index_bits, index2_bits;
};
constexpr bc7_mode bc7_modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 3, 0}, {2, 6, 0, 0, 6, 0, 2, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 2, 0},
};

// The 64 partitions of two subsets: bit i set when pixel i (rows from the
// top, left to right) is in subset 1.
constexpr uint16_t bc7_partitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80,
    0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
    0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE,
    0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
    0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A,
    0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
    0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C,
    0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// The 64 partitions of three subsets: pixel i's subset in bits 2i and 2i+1.
constexpr uint32_t bc7_partitions3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050,
    0x5555A0A0, 0x5A5A5050, 0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090,
    0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250, 0xA5945040, 0x0A425054,
    0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414,
    0x50A4A450, 0x6A5A0200, 0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424,
    0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50, 0x500AA550, 0xAAAA4444,
    0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580,
    0xAA141414, 0x96960000, 0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000,
    0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};

// The anchor pixel of subset 1 in the two-subset partitions, and of
// subsets 1 and 2 in the three-subset ones (subset 0's is always pixel 0).
// An anchor's index is stored without its top bit, which is 0.
constexpr uint8_t bc7_anchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    15,  2,  8,  2,  2,  8,  8, 15,  2,  8,  2,  2,  8,  8,  2,  2,
    15, 15,  6,  8,  2,  8, 15, 15,  2,  8,  2,  2,  2, 15, 15,  6,
     6,  2,  6,  8, 15, 15,  2,  2, 15, 15, 15, 15, 15,  2,  2, 15,
};
constexpr uint8_t bc7_anchor3a[64] = {
     3,  3, 15, 15,  8,  3, 15, 15,  8,  8,  6,  6,  6,  5,  3,  3,
     3,  3,  8, 15,  3,  3,  6, 10,  5,  8,  8,  6,  8,  5, 15, 15,
     8, 15,  3,  5,  6, 10,  8, 15, 15,  3, 15,  5, 15, 15, 15, 15,
     3, 15,  5,  5,  5,  8,  5, 10,  5, 10,  8, 13, 15, 12,  3,  3,
};
constexpr uint8_t bc7_anchor3b[64] = {
    15,  8,  8,  3, 15, 15,  3,  8, 15, 15, 15, 15, 15, 15, 15,  8,
    15,  8, 15,  3, 15,  8, 15,  8,  3, 15,  6, 10, 15, 15, 10,  8,
    15,  3, 15, 10, 10,  8,  9, 10,  6, 15,  8, 15,  3,  6,  6,  8,
    15,  3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,  3, 15, 15,  8,
};

// Interpolation weights in 1/64 for 2-, 3- and 4-bit indices.
constexpr uint8_t bc7_weights2[4] = {0, 21, 43, 64};
constexpr uint8_t bc7_weights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t bc7_weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

inline uint8_t bc7_mix(unsigned e0, unsigned e1, unsigned index, unsigned bits) {
    const unsigned w = bits == 2 ? bc7_weights2[index] : bits == 3 ? bc7_weights3[index] : bc7_weights4[index];
    return uint8_t(((64 - w) * e0 + w * e1 + 32) >> 6);
}

// The 128 bits of a block, taken from the low bit of byte 0 up.
struct bit_reader {
    const uint8_t* p;
    unsigned at = 0;
    uint32_t take(unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n && at < 128; i++, at++) v |= uint32_t((p[at >> 3] >> (at & 7)) & 1) << i;
        return v;
    }
};

// One BC7 block into 16 pixels. The mode is the number of zero bits before
// the first one bit; a block without a one bit in its first byte (no mode)
// decodes as transparent black.
void bc7_block(const uint8_t* b, uint8_t out[16][4]) {
    unsigned m = 0;
    while (m < 8 && ((b[0] >> m) & 1) == 0) m++;
    if (m == 8) {
        std::memset(out, 0, 64);
        return;
    }
    const bc7_mode& md = bc7_modes[m];
    bit_reader r{b, m + 1};
    const unsigned part = r.take(md.partition_bits);
    const unsigned rotation = r.take(md.rotation_bits);
    const unsigned select = r.take(md.select_bits);

    // Endpoints: for each channel, subset by subset, the first end then the second.
    const unsigned ends = 2u * md.subsets;
    unsigned e[6][4] = {};
    for (unsigned ch = 0; ch < 3; ch++)
        for (unsigned i = 0; i < ends; i++) e[i][ch] = r.take(md.colour_bits);
    if (md.alpha_bits)
        for (unsigned i = 0; i < ends; i++) e[i][3] = r.take(md.alpha_bits);
    unsigned cbits = md.colour_bits, abits = md.alpha_bits;
    if (md.pbits) {
        unsigned p[6];
        if (md.pbits == 1) {
            for (unsigned i = 0; i < ends; i++) p[i] = r.take(1);
        } else {
            for (unsigned s = 0; s < md.subsets; s++) p[2 * s] = p[2 * s + 1] = r.take(1);
        }
        for (unsigned i = 0; i < ends; i++)
            for (unsigned ch = 0; ch < 4; ch++) e[i][ch] = e[i][ch] << 1 | p[i];
        cbits++;
        if (abits) abits++;
    }
    for (unsigned i = 0; i < ends; i++) {
        for (unsigned ch = 0; ch < 3; ch++) e[i][ch] = widen_to_8(e[i][ch], cbits);
        e[i][3] = abits ? widen_to_8(e[i][3], abits) : 255;
    }

    unsigned subset[16] = {};
    bool anchor[16] = {true};
    if (md.subsets == 2) {
        for (unsigned i = 0; i < 16; i++) subset[i] = (bc7_partitions2[part] >> i) & 1;
        anchor[bc7_anchor2[part]] = true;
    } else if (md.subsets == 3) {
        for (unsigned i = 0; i < 16; i++) subset[i] = (bc7_partitions3[part] >> (2 * i)) & 3;
        anchor[bc7_anchor3a[part]] = true;
        anchor[bc7_anchor3b[part]] = true;
    }
    unsigned idx[16], idx2[16] = {};
    for (unsigned i = 0; i < 16; i++) idx[i] = r.take(md.index_bits - (anchor[i] ? 1u : 0u));
    if (md.index2_bits)
        for (unsigned i = 0; i < 16; i++) idx2[i] = r.take(md.index2_bits - (i == 0 ? 1u : 0u));

    for (unsigned i = 0; i < 16; i++) {
        const unsigned* e0 = e[2 * subset[i]];
        const unsigned* e1 = e[2 * subset[i] + 1];
        unsigned ci = idx[i], cb = md.index_bits, ai = idx[i], ab = md.index_bits;
        if (md.index2_bits) {
            // Colour from one index set and alpha from the other; the
            // selection bit swaps them.
            ai = idx2[i];
            ab = md.index2_bits;
            if (select) {
                std::swap(ci, ai);
                std::swap(cb, ab);
            }
        }
        uint8_t* px = out[i];
        for (unsigned ch = 0; ch < 3; ch++) px[ch] = bc7_mix(e0[ch], e1[ch], ci, cb);
        px[3] = bc7_mix(e0[3], e1[3], ai, ab);
        // Rotation 1 to 3 swaps alpha with red, green or blue.
        if (rotation) std::swap(px[3], px[rotation - 1]);
    }
}

}  // namespace

uint64_t blocks_level_bytes(dds_blocks k, uint32_t w, uint32_t h) {
    return ((uint64_t(w) + 3) / 4) * ((uint64_t(h) + 3) / 4) * block_bytes(k);
}

void decode_blocks(dds_blocks k, const uint8_t* blocks, uint32_t w, uint32_t h, uint8_t* rgba) {
    const uint32_t bw = (w + 3) / 4, bh = (h + 3) / 4;
    for (uint32_t by = 0; by < bh; by++) {
        for (uint32_t bx = 0; bx < bw; bx++, blocks += block_bytes(k)) {
            uint8_t px[16][4] = {};
            uint8_t a[16], g[16];
            switch (k) {
            case dds_blocks::bc1:
                colour_block(blocks, false, px);
                break;
            case dds_blocks::bc2:
                colour_block(blocks + 8, true, px);
                for (int i = 0; i < 16; i++) px[i][3] = uint8_t(((blocks[i / 2] >> (4 * (i % 2))) & 15) * 17);
                break;
            case dds_blocks::bc3:
                colour_block(blocks + 8, true, px);
                alpha_block(blocks, a);
                for (int i = 0; i < 16; i++) px[i][3] = a[i];
                break;
            case dds_blocks::bc4:
                alpha_block(blocks, a);
                for (int i = 0; i < 16; i++) px[i][0] = px[i][1] = px[i][2] = a[i], px[i][3] = 255;
                break;
            case dds_blocks::bc5:
                alpha_block(blocks, a);
                alpha_block(blocks + 8, g);
                for (int i = 0; i < 16; i++) px[i][0] = a[i], px[i][1] = g[i], px[i][2] = 0, px[i][3] = 255;
                break;
            case dds_blocks::bc7:
                bc7_block(blocks, px);
                break;
            }
            for (uint32_t y = 0; y < 4 && by * 4 + y < h; y++)
                for (uint32_t x = 0; x < 4 && bx * 4 + x < w; x++)
                    std::memcpy(rgba + 4 * ((size_t(by) * 4 + y) * w + bx * 4 + x), px[4 * y + x], 4);
        }
    }
}
