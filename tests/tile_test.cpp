// Tile reordering and byte-order reversal.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pixel/tile.h"
#include "support/testenv.h"
#include "support/tile_enc.h"

namespace {

bytes numbered(size_t n) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i);
    return b;
}

// Byte i of a 512-byte block, distinct from byte i + 256.
uint8_t label512(size_t i) { return uint8_t((i & 0xFF) ^ ((i >> 8) * 0xA5)); }

}  // namespace

TEST(Untile, I8SixteenByFourGivesRowsOfBothTiles) {
    const bytes src = numbered(64);
    bytes dst(64, 0xEE);
    uint8_t mips = 0xAA;
    ASSERT_EQ(untile_mips(src.data(), dst.data(), 16, 4, 64, 8, &mips), 0);
    EXPECT_EQ(mips, 0);
    for (int row = 0; row < 4; ++row) {
        for (int x = 0; x < 16; ++x) {
            const int want = x < 8 ? row * 8 + x : 32 + row * 8 + (x - 8);
            EXPECT_EQ(dst[size_t(row * 16 + x)], want) << "row " << row << " x " << x;
        }
    }
}

TEST(Untile, CmprThirtyTwoSquareGivesStripsOfBlockPairs) {
    // 4x4 tiles of 32 bytes; each tile is a top and a bottom pair of blocks.
    bytes src(512);
    for (size_t i = 0; i < src.size(); ++i) src[i] = label512(i);
    bytes dst(512, 0xEE);
    uint8_t mips = 0xAA;
    ASSERT_EQ(untile_mips(src.data(), dst.data(), 32, 32, 512, 0, &mips), 0);
    EXPECT_EQ(mips, 0);
    for (size_t strip = 0; strip < 8; ++strip) {
        const size_t band = strip / 2, half = strip % 2;
        for (size_t c = 0; c < 64; ++c) {
            const size_t tile = band * 4 + c / 16;
            const size_t from = tile * 32 + half * 16 + c % 16;
            ASSERT_EQ(dst[strip * 64 + c], label512(from)) << "strip " << strip << " byte " << c;
        }
    }
}

TEST(Untile, RgbaHalvesInterleaveIntoPairs) {
    // Sixteen pairs P, then sixteen pairs Q -> P0 Q0 P1 Q1 ... P15 Q15.
    bytes src(64);
    for (int i = 0; i < 16; ++i) {
        src[size_t(2 * i)] = uint8_t(i);
        src[size_t(2 * i + 1)] = uint8_t(0x80 | i);
        src[size_t(32 + 2 * i)] = uint8_t(0x40 | i);
        src[size_t(33 + 2 * i)] = uint8_t(0xC0 | i);
    }
    bytes want;
    for (int i = 0; i < 16; ++i) {
        for (uint8_t v : {uint8_t(i), uint8_t(0x80 | i), uint8_t(0x40 | i), uint8_t(0xC0 | i)})
            want.push_back(v);
    }
    bytes dst(64, 0xEE);
    ASSERT_EQ(untile(src.data(), dst.data(), 2, 1, 1, 16, 16), 0);
    EXPECT_EQ(dst, want);
}

TEST(Untile, SameBufferGivesSameBytesAsTwoBuffers) {
    struct geo {
        uint32_t across, down, elems, units;
        uint16_t bits;
        size_t size;
    };
    const geo cases[] = {
        {2, 1, 8, 4, 8, 64},    // I8 16x4
        {4, 4, 16, 2, 8, 512},  // CMPR 32x32
        {2, 3, 1, 16, 16, 192}, // RGBA8 halves of three tiles
        {3, 2, 3, 4, 8, 72},    // an odd unit size
    };
    for (const geo& g : cases) {
        bytes src(g.size);
        for (size_t i = 0; i < src.size(); ++i) src[i] = label512(i);
        bytes apart(g.size, 0);
        ASSERT_EQ(untile(src.data(), apart.data(), g.across, g.down, g.elems, g.units, g.bits), 0);
        bytes same = src;
        ASSERT_EQ(untile(same.data(), same.data(), g.across, g.down, g.elems, g.units, g.bits), 0);
        EXPECT_EQ(same, apart) << "across " << g.across << " elems " << g.elems;
        EXPECT_NE(apart, src) << "across " << g.across << " elems " << g.elems;
    }
}

// The converters' scalar kernels move units one at a time by plain copies,
// the others with vector moves for the usual geometries: the same bytes.
TEST(Untile, PlainAndVectorMovesAgree) {
    struct geo {
        uint32_t across, down, unit, units;
    };
    const geo cases[] = {
        {5, 3, 4, 8},   // I4, CI4: four tiles at a time, then one
        {3, 2, 8, 4},   // I8, CI8, 16-bit formats: two tiles at a time, then one
        {3, 2, 16, 2},  // CMPR
        {2, 3, 16, 4},  // RGBA8 after its halves are interleaved
        {2, 4, 2, 16},  // the interleave of RGBA8 halves
        {3, 2, 3, 4},   // an odd unit size
    };
    for (const geo& g : cases) {
        const size_t size = size_t(g.across) * g.down * g.unit * g.units;
        bytes src(size);
        for (size_t i = 0; i < src.size(); ++i) src[i] = label512(i);
        bytes plain(size, 0xEE), vec(size, 0xEE), ref(size, 0xEE);
        untile_bands(src.data(), plain.data(), g.across, g.down, g.unit, g.units, true);
        untile_bands(src.data(), vec.data(), g.across, g.down, g.unit, g.units);
        ASSERT_EQ(untile(src.data(), ref.data(), g.across, g.down, g.unit, g.units, 8), 0);
        EXPECT_EQ(plain, ref) << "unit " << g.unit << " units " << g.units;
        EXPECT_EQ(vec, ref) << "unit " << g.unit << " units " << g.units;
    }
}

TEST(Untile, NothingToReorderOrNullIsRejectedAndWritesNothing) {
    struct bad {
        uint32_t across, down, elems, units;
        uint16_t bits;
        bool null_src, null_dst;
    };
    const bad cases[] = {
        {0, 1, 8, 4, 8, false, false},       {1, 0, 8, 4, 8, false, false},
        {1, 1, 8, 0, 8, false, false},       {1, 1, 1, 4, 7, false, false},  // unit below one byte
        {1, 1, 0, 4, 8, false, false},       {1, 1, 8, 4, 8, true, false},
        {1, 1, 8, 4, 8, false, true},
        {0x10000, 0x10000, 16, 2, 8, false, false},  // more than any 32-bit buffer
    };
    for (const bad& c : cases) {
        const bytes src = numbered(64);
        bytes dst(64, 0xEE);
        EXPECT_EQ(untile(c.null_src ? nullptr : src.data(), c.null_dst ? nullptr : dst.data(),
                         c.across, c.down, c.elems, c.units, c.bits),
                  -501)
            << "across " << c.across << " down " << c.down << " elems " << c.elems;
        EXPECT_EQ(dst, bytes(64, 0xEE));
    }
}

TEST(UntileMips, ChainsOfEveryCodeRoundTripLevelByLevel) {
    struct chain {
        uint8_t fmt, code;
        uint32_t side, levels;
    };
    // RGBA8 (code 32) needs its halves interleaved first; the converter tests
    // cover it.
    const chain cases[] = {
        {14, 0, 32, 3}, {0, 4, 32, 3}, {1, 8, 64, 4}, {5, 16, 16, 2}, {4, 16, 32, 3}, {9, 8, 8, 1},
    };
    for (const chain& c : cases) {
        std::vector<bytes> rows;
        uint32_t side = c.side;
        uint32_t seed = 7;
        for (uint32_t l = 0; l < c.levels; ++l, side /= 2) {
            bytes r(gx_rows_size(c.fmt, side, side));
            for (uint8_t& v : r) {
                seed = seed * 1103515245u + 12345u;
                v = uint8_t(seed >> 16);
                if (c.fmt == 0) v &= 0x0F;
            }
            rows.push_back(r);
        }
        const bytes tiled = tile_mips(c.fmt, rows, c.side, c.side);
        bytes dst(tiled.size(), 0xEE);
        uint8_t mips = 0xAA;
        ASSERT_EQ(untile_mips(tiled.data(), dst.data(), c.side, c.side, uint32_t(tiled.size()),
                              c.code, &mips),
                  0);
        EXPECT_EQ(mips, c.levels == 1 ? 0 : c.levels) << "code " << int(c.code);
        size_t off = 0;
        side = c.side;
        for (uint32_t l = 0; l < c.levels; ++l, side /= 2) {
            const size_t n = gx_level_size(c.fmt, side, side);
            // Untiled rows in the stored encoding: I4 packs two pixels a byte.
            bytes want = rows[l];
            if (c.fmt == 0) {
                want.clear();
                for (size_t i = 0; i < rows[l].size(); i += 2)
                    want.push_back(uint8_t(rows[l][i] << 4 | rows[l][i + 1]));
            }
            ASSERT_EQ(want.size(), n) << "code " << int(c.code) << " level " << l;
            if (c.fmt == 14) {
                // Console block order: big-endian colours, mirrored indices.
                for (size_t b = 0; b < want.size(); b += 8) {
                    std::swap(want[b], want[b + 1]);
                    std::swap(want[b + 2], want[b + 3]);
                    for (size_t k = 4; k < 8; ++k) {
                        const uint8_t x = want[b + k];
                        want[b + k] = uint8_t((x & 3) << 6 | (x >> 2 & 3) << 4 | (x >> 4 & 3) << 2 |
                                              (x >> 6));
                    }
                }
            }
            EXPECT_EQ(bytes(dst.begin() + long(off), dst.begin() + long(off + n)), want)
                << "code " << int(c.code) << " level " << l;
            off += n;
        }
    }
}

TEST(UntileMips, UnknownCodeTouchesNothing) {
    for (int code : {1, 2, 12, 24, 64, 255}) {
        const bytes src = numbered(64);
        bytes dst(64, 0xEE);
        uint8_t mips = 0xAA;
        EXPECT_EQ(untile_mips(src.data(), dst.data(), 8, 8, 64, uint8_t(code), &mips), -1)
            << "code " << code;
        EXPECT_EQ(mips, 0xAA) << "code " << code;
        EXPECT_EQ(dst, bytes(64, 0xEE)) << "code " << code;
    }
}

TEST(UntileMips, StaysInsideTotalAndEnds) {
    struct part {
        const char* what;
        uint32_t w, h, total;
        uint8_t code;
        uint8_t mips;     // expected count
        size_t untiled;   // leading bytes that must be rearranged
    };
    const part cases[] = {
        {"part of level 1 after level 0", 16, 16, 256 + 10, 8, 0, 256},
        {"two levels and a stub", 16, 16, 256 + 64 + 3, 8, 2, 320},
        {"total below level 0", 16, 16, 100, 8, 0, 0},
        {"empty total", 16, 16, 0, 8, 0, 0},
        {"levels shrink to zero first", 8, 8, 64 + 16 + 4 + 1 + 7, 8, 4, 64},
        {"16384 square RGBA8 (level wraps 32 bits)", 16384, 16384, 4096, 32, 0, 0},
        {"65536 square I8 (pixel count wraps 32 bits)", 65536, 65536, 4096, 8, 0, 0},
        {"largest sides", 0xFFFFFFFF, 0xFFFFFFFF, 4096, 32, 0, 0},
    };
    for (const part& c : cases) {
        // Buffers of exactly total bytes, so a stray access is caught.
        bytes src(c.total), dst(c.total, 0xEE);
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 3 + 1);
        uint8_t mips = 0xAA;
        ASSERT_EQ(untile_mips(src.data(), dst.data(), c.w, c.h, c.total, c.code, &mips), 0) << c.what;
        EXPECT_EQ(mips, c.mips) << c.what;
        for (size_t i = c.untiled; i < dst.size(); ++i)
            ASSERT_EQ(dst[i], 0xEE) << c.what << ": byte " << i << " written";
        if (c.untiled) {
            EXPECT_NE(bytes(dst.begin(), dst.begin() + long(c.untiled)), bytes(c.untiled, 0xEE))
                << c.what;
        }
    }
}

TEST(SwapBytes, ReversesEveryElement) {
    struct sw {
        bytes in;
        uint32_t count;
        uint8_t size;
        bytes out;
    };
    const sw cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8}, 2, 4, {4, 3, 2, 1, 8, 7, 6, 5}},
        {{0x12, 0x34}, 1, 2, {0x34, 0x12}},
        {{1, 2, 3, 4, 5, 6}, 1, 6, {6, 5, 4, 3, 2, 1}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 1, 8, {8, 7, 6, 5, 4, 3, 2, 1}},
        {{1, 2, 3, 4, 5}, 2, 2, {2, 1, 4, 3, 5}},  // only count elements
        {{1, 2, 3}, 5, 0, {1, 2, 3}},              // size 0 passes and changes nothing
    };
    for (const sw& c : cases) {
        bytes apart = c.in;
        ASSERT_EQ(swap_bytes(c.in.data(), apart.data(), c.count, c.size), 0) << int(c.size);
        EXPECT_EQ(apart, c.out) << "size " << int(c.size) << " apart";
        bytes same = c.in;
        ASSERT_EQ(swap_bytes(same.data(), same.data(), c.count, c.size), 0);
        EXPECT_EQ(same, c.out) << "size " << int(c.size) << " in place";
    }
}

TEST(SwapBytes, RejectsOddSizeZeroCountAndNull) {
    bytes b = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(swap_bytes(b.data(), b.data(), 2, 3), -501);
    EXPECT_EQ(swap_bytes(b.data(), b.data(), 2, 1), -501);
    EXPECT_EQ(swap_bytes(b.data(), b.data(), 0, 2), -501);
    EXPECT_EQ(swap_bytes(nullptr, b.data(), 1, 2), -501);
    EXPECT_EQ(swap_bytes(b.data(), nullptr, 1, 2), -501);
    EXPECT_EQ(b, (bytes{1, 2, 3, 4, 5, 6}));
}
