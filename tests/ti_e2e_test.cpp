// velmora_ti end to end: list and replace on game files built in code, with
// velmora_tc extracting before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "load/load.h"
#include "pixel/byteorder.h"
#include "support/containers.h"
#include "support/dds_build.h"
#include "support/gvr_build.h"
#include "support/lzss_enc.h"
#include "support/run_tool.h"
#include "support/testenv.h"
#include "support/tile_enc.h"

namespace {

// Random row-order data of one level that every stored value of fmt can be.
bytes random_rows(uint8_t fmt, uint32_t w, uint32_t h, std::mt19937& rng, unsigned index_limit = 256) {
    bytes r(gx_rows_size(fmt, w, h));
    for (uint8_t& b : r) {
        b = uint8_t(rng());
        if (fmt == 0 || fmt == 8) b &= 15;
        if (fmt == 9) b = uint8_t(b % index_limit);
    }
    return r;
}

// A chunk of fmt with levels levels of random data (square sizes only for more
// than one), behind palette (CI4/CI8) and an optional index prefix.
bytes texture(uint8_t fmt, uint8_t palbyte, uint32_t w, uint32_t h, unsigned levels, uint32_t seed,
              const bytes& palette = {}, const char* index = nullptr, unsigned index_limit = 256) {
    std::mt19937 rng(seed);
    std::vector<bytes> lv;
    for (unsigned l = 0; l < levels; l++) lv.push_back(random_rows(fmt, w >> l, h >> l, rng, index_limit));
    bytes data = palette;
    const bytes tiled = tile_mips(fmt, lv, w, h);
    data.insert(data.end(), tiled.begin(), tiled.end());
    return make_gvrt(fmt, palbyte, uint16_t(w), uint16_t(h), data, {.index = index});
}

// A palette of n big-endian entries: random, or all with the top bit set
// (opaque RGB5A3), each one different.
bytes palette(unsigned n, uint32_t seed, bool opaque) {
    std::mt19937 rng(seed);
    std::set<uint16_t> seen;
    bytes p;
    while (seen.size() < n) {
        uint16_t v = uint16_t(rng());
        if (opaque) v |= 0x8000;
        if (!seen.insert(v).second) continue;
        p.push_back(uint8_t(v >> 8));
        p.push_back(uint8_t(v));
    }
    return p;
}

// Every format velmora_tc converts, both palette kinds, mipmaps, index
// prefixes, an MLD inside an MLK inside the MLL, and two textures velmora_tc
// writes no file for (an unsupported format and a name taken before).
bytes game_block() {
    const bytes mld = make_mld({
        {"i4.gvr", texture(0, 0, 32, 32, 3, 1, {}, "GCIX")},
        {"i8.gvr", texture(1, 0, 16, 8, 1, 2)},
        {"rgb565.gvr", texture(4, 0, 16, 16, 2, 3, {}, "GBIX")},
        {"a3_opaque.gvr", [] {
             // Opaque values only: the DDS is A1R5G5B5.
             bytes t = texture(5, 0, 8, 8, 1, 4);
             for (size_t i = 16; i < t.size(); i += 2) t[i] |= 0x80;
             return t;
         }()},
        {"a3_mixed.gvr", texture(5, 0, 16, 16, 2, 5)},
        {"rgba8.gvr", texture(6, 0, 16, 16, 2, 6)},
    }, {.gap = 8});
    const bytes mld2 = make_mld({
        {"ci4_565.gvr", texture(8, 0x10, 8, 8, 1, 7, palette(16, 70, false))},
        {"ci4_5a3.gvr", texture(8, 0x20, 16, 16, 2, 8, palette(16, 80, false))},
        {"ci8_5a3.gvr", texture(9, 0x20, 16, 8, 1, 9, palette(256, 90, true))},
        {"ci8_565.gvr", texture(9, 0x10, 16, 16, 2, 10, palette(256, 100, false), "GCIX")},
        {"ci8_grey.gvr", texture(9, 0x02, 8, 8, 1, 11)},
        {"cmpr.gvr", texture(14, 0, 32, 32, 3, 12)},
        {"ia8.gvr", make_gvrt(3, 0, 8, 8, bytes(128, 1))},
        {"i8.gvr", texture(1, 0, 8, 8, 1, 13)},
    });
    return make_mll({
        {"inner.mlk", make_mlk({mld})},
        {"sub.mld", mld2},
        {"top*.gvr", texture(14, 0, 8, 8, 1, 14)},
    });
}

// The block of a game file: decompressed when it is an AKLZ file.
bytes block_of(const bytes& file) {
    if (file.size() < 16 || std::memcmp(file.data(), "AKLZ", 4) != 0) return file;
    bytes out(be32(file.data() + 12));
    if (dec_lzss(file.data() + 16, out.data(), file.data() + file.size(), out.data() + out.size()) != 0)
        return {};
    return out;
}

// The DDS files in dir with their bytes.
std::map<std::string, bytes> dds_files(const std::string& dir) {
    std::map<std::string, bytes> m;
    for (const std::string& n : list_dir(dir))
        if (n.size() > 4 && n.substr(n.size() - 4) == ".dds") m[n] = read_file_bytes(dir + "/" + n);
    return m;
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

// Column col of a tab-separated line.
std::string column(const std::string& line, size_t col) {
    std::istringstream in(line);
    std::string c;
    for (size_t i = 0; i <= col; i++) std::getline(in, c, '\t');
    return c;
}

class ti_run : public testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "game.mll", make_aklz(game_block()));
        for (const char* d : {"dds", "again"}) std::filesystem::create_directory(dir / d);
    }
    // velmora_tc on a file of dir into the subdirectory sub.
    void extract(const std::string& file, const std::string& sub) {
        const tool_result r = run_tool({"../" + file}, dir / sub);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    scoped_tmpdir dir{false};
};

TEST_F(ti_run, list_names_what_velmora_tc_writes) {
    const tool_result r = run_ti({"list", "game.mll"}, dir.path());
    ASSERT_EQ(r.status, 0);
    const std::vector<std::string> want = {
        "place\tformat\tpalette\tsize\tlevels\tdds_format\tdds",
        "game.mll > inner.mlk > 1 > i4.gvr\tI4\t-\t32x32\t3\t8bit intensity\ti4.dds",
        "game.mll > inner.mlk > 1 > i8.gvr\tI8\t-\t16x8\t1\t8bit intensity\ti8.dds",
        "game.mll > inner.mlk > 1 > rgb565.gvr\tRGB565\t-\t16x16\t2\tR5G6B5\trgb565.dds",
        "game.mll > inner.mlk > 1 > a3_opaque.gvr\tRGB5A3\t-\t8x8\t1\tA1R5G5B5\ta3_opaque.dds",
        "game.mll > inner.mlk > 1 > a3_mixed.gvr\tRGB5A3\t-\t16x16\t2\tA8R8G8B8\ta3_mixed.dds",
        "game.mll > inner.mlk > 1 > rgba8.gvr\tRGBA8\t-\t16x16\t2\tA8R8G8B8\trgba8.dds",
        "game.mll > sub.mld > ci4_565.gvr\tCI4\tRGB565\t8x8\t1\tR5G6B5\tci4_565.dds",
        "game.mll > sub.mld > ci4_5a3.gvr\tCI4\tRGB5A3\t16x16\t2\tA8R8G8B8\tci4_5a3.dds",
        "game.mll > sub.mld > ci8_5a3.gvr\tCI8\tRGB5A3\t16x8\t1\tA1R5G5B5\tci8_5a3.dds",
        "game.mll > sub.mld > ci8_565.gvr\tCI8\tRGB565\t16x16\t2\tR5G6B5\tci8_565.dds",
        "game.mll > sub.mld > ci8_grey.gvr\tCI8\tgrey\t8x8\t1\t8bit intensity\tci8_grey.dds",
        "game.mll > sub.mld > cmpr.gvr\tCMPR\t-\t32x32\t3\tDXT1\tcmpr.dds",
        "game.mll > sub.mld > ia8.gvr\tIA8\t-\t8x8\t-\t-\t-",
        "game.mll > sub.mld > i8.gvr\tI8\t-\t8x8\t1\t8bit intensity\t-",
        "game.mll > top*.gvr\tCMPR\t-\t8x8\t1\tDXT1\tIMG00001.dds",
    };
    EXPECT_EQ(lines(r.out), want);

    // The names are exactly the files velmora_tc writes in an empty directory.
    extract("game.mll", "dds");
    std::set<std::string> listed;
    for (const std::string& l : lines(r.out))
        if (column(l, 6) != "-" && column(l, 6) != "dds") listed.insert(column(l, 6));
    std::set<std::string> written;
    for (const auto& [n, b] : dds_files(dir / "dds")) written.insert(n);
    EXPECT_EQ(listed, written);
}

// Unedited DDS files give the game file back: the same decompressed bytes,
// and velmora_tc writes the same DDS files from the copy.
TEST_F(ti_run, round_trip_every_format) {
    extract("game.mll", "dds");
    const tool_result r = run_ti({"replace", "game.mll", "dds", "out.mll"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 17u) << r.out;
    for (size_t i = 0; i < 15; i++) {
        const std::string word = column(out[i], 0);
        if (column(out[i], 2) == "-")
            EXPECT_EQ(word, "kept") << out[i];
        else
            EXPECT_EQ(word, "unchanged") << out[i];
    }
    EXPECT_EQ(out[15], "0 replaced, 13 unchanged, 0 refused, 2 kept without a DDS file");
    EXPECT_EQ(out[16], "wrote out.mll");

    const bytes got = read_file_bytes(dir / "out.mll");
    ASSERT_EQ(std::memcmp(got.data(), "AKLZ", 4), 0) << "compressed again";
    EXPECT_TRUE(block_of(got) == game_block()) << "decompressed copy differs";
    extract("out.mll", "again");
    EXPECT_EQ(dds_files(dir / "again"), dds_files(dir / "dds"));
}

// A palette with repeated colours: the first matching entry is chosen, so
// the indices can differ while every pixel stays the same.
TEST_F(ti_run, repeated_palette_colours_keep_the_pixels) {
    bytes pal = palette(256, 5, false);
    std::copy(pal.begin(), pal.begin() + 112, pal.begin() + 400);  // entries 200.. repeat 0..
    write_file(dir / "dup.mld", make_mld({{"dup.gvr", texture(9, 0x10, 16, 16, 1, 3, pal)}}));
    extract("dup.mld", "dds");
    const tool_result r = run_ti({"replace", "dup.mld", "dds", "out.mld"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(column(lines(r.out)[0], 0), "replaced");
    extract("out.mld", "again");
    EXPECT_EQ(dds_files(dir / "again"), dds_files(dir / "dds"));
}

}  // namespace
