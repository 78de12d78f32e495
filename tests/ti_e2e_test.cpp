// velmora_ti end to end: list and replace on game files built in code, with
// velmora_tc extracting before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "load/load.h"
#include "base/byteorder.h"
#include "support/containers.h"
#include "support/dds_build.h"
#include "support/gvr_build.h"
#include "support/lzss_enc.h"
#include "support/mip_reference.h"
#include "support/png_build.h"
#include "support/run_tool.h"
#include "support/testenv.h"
#include "support/tile_enc.h"
#include "ti/image.h"
#include "ti/manifest.h"
#include "ti/png.h"
#include "ti/put_back.h"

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

// file in the parent of the working directory, as velmora_tc takes it (the
// Windows build separates with backslashes only).
std::string in_parent(const std::string& file) {
    return (windows_tool() ? "..\\" : "../") + file;
}

// The block of a game file: decompressed when it is an AKLZ file.
bytes block_of(const bytes& file) {
    if (file.size() < 16 || std::memcmp(file.data(), "AKLZ", 4) != 0) return file;
    bytes out(be32(file.data() + 12));
    if (dec_lzss(file.data() + 16, out.data(), file.data() + file.size(), out.data() + out.size(),
                 false) != 0)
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

class TiRun : public testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "game.mll", make_aklz(game_block()));
        for (const char* d : {"dds", "again"}) std::filesystem::create_directory(dir / d);
    }
    // velmora_tc (with force, /f) on a file of dir into the subdirectory sub.
    void extract(const std::string& file, const std::string& sub, bool force = false) {
        const tool_result r = force ? run_tool({"/f", in_parent(file)}, dir / sub)
                                    : run_tool({in_parent(file)}, dir / sub);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    scoped_tmpdir dir{false};
};

TEST_F(TiRun, ListNamesWhatVelmoraTcWrites) {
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
        "game.mll > sub.mld > i8.gvr\tI8\t-\t8x8\t1\t8bit intensity\ti8_c00001.dds",
        "game.mll > top*.gvr\tCMPR\t-\t8x8\t1\tDXT1\tIMG00001.dds",
    };
    EXPECT_EQ(lines(r.out), want);

    // The names are exactly the files velmora_tc /f writes in an empty
    // directory: a second i8.gvr gets its own, so it can be put back too.
    extract("game.mll", "dds", true);
    std::set<std::string> listed;
    for (const std::string& l : lines(r.out))
        if (column(l, 6) != "-" && column(l, 6) != "dds") listed.insert(column(l, 6));
    std::set<std::string> written;
    for (const auto& [n, b] : dds_files(dir / "dds")) written.insert(n);
    EXPECT_EQ(listed, written);
}

// Unedited DDS files give the game file back byte for byte, AKLZ stream
// included: every texture is unchanged, also the second of two same-named
// ones, which the /f names reach.
TEST_F(TiRun, RoundTripEveryFormat) {
    extract("game.mll", "dds", true);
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
    EXPECT_EQ(out[15], "0 replaced, 14 unchanged, 0 refused, 1 kept without a DDS file");
    EXPECT_EQ(out[16], "wrote out.mll");
    EXPECT_TRUE(read_file_bytes(dir / "out.mll") == read_file_bytes(dir / "game.mll"))
        << "not the game file's own bytes";
}

// A palette with repeated colours: an unedited DDS file leaves the texture
// as it is (the indices of a repeated colour are not moved to its first
// entry), and an edit of one pixel keeps the palette byte for byte and every
// other pixel. Both palette kinds, CI4 and CI8, one level and mipmaps.
TEST_F(TiRun, RepeatedPaletteColoursKeepTheTexture) {
    struct tcase {
        const char* what;
        uint8_t fmt, palbyte;
        unsigned entries, levels;
        uint32_t w, h;
        unsigned repeat_from, repeats;  // entries [repeat_from, +repeats) copy [0, repeats)
    };
    const tcase cases[] = {
        {"CI8, RGB565", 9, 0x10, 256, 1, 16, 16, 200, 56},
        {"CI4, RGB5A3 with translucent entries, mipmaps", 8, 0x20, 16, 2, 16, 16, 8, 8},
        {"CI8, RGB5A3, mipmaps", 9, 0x20, 256, 2, 32, 32, 128, 128},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        bytes pal = palette(c.entries, 5 + c.fmt, false);
        std::copy(pal.begin(), pal.begin() + 2 * c.repeats, pal.begin() + 2 * c.repeat_from);
        const std::string sub = std::string("dup") + std::to_string(&c - cases);
        const std::string base = dir / sub;
        for (const char* d : {"/a", "/b"}) std::filesystem::create_directories(base + d);
        write_file(base + "/dup.mld",
                   make_mld({{"dup.gvr", texture(c.fmt, c.palbyte, c.w, c.h, c.levels, 3, pal)}}));
        auto extract_here = [&](const std::string& file, const std::string& into) {
            const tool_result x = run_tool({in_parent(file)}, base + "/" + into);
            ASSERT_EQ(x.status, 0) << x.out;
        };
        extract_here("dup.mld", "a");
        tool_result r = run_ti({"replace", "dup.mld", "a", "same.mld"}, base);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(column(lines(r.out)[0], 0), "unchanged");
        EXPECT_TRUE(read_file_bytes(base + "/same.mld") == read_file_bytes(base + "/dup.mld"));

        // The first pixel of level 0 takes the colour of the next pixel that
        // has another.
        bytes dds = read_file_bytes(base + "/a/dup.dds");
        const long bpp = (dds[88] | dds[89] << 8) / 8;  // the header's bit count
        auto first = dds.begin() + 128, other = first + bpp;
        while (std::equal(first, first + bpp, other)) other += bpp;
        std::copy(other, other + bpp, first);
        write_file(base + "/a/dup.dds", dds);
        r = run_ti({"replace", "dup.mld", "a", "out.mld"}, base);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(column(lines(r.out)[0], 0), "replaced");
        const bytes out = read_file_bytes(base + "/out.mld");
        EXPECT_NE(std::search(out.begin(), out.end(), pal.begin(), pal.end()), out.end())
            << "palette kept";
        extract_here("out.mld", "b");
        EXPECT_EQ(dds_files(base + "/b"), dds_files(base + "/a"));
    }
}

}  // namespace

namespace {

// A small game file: an MLD of an 8x8 I8 and an 8x8 CMPR texture.
bytes small_game() {
    return make_mld({{"a.gvr", texture(1, 0, 8, 8, 1, 21)}, {"b.gvr", texture(14, 0, 8, 8, 1, 22)}});
}

std::string read_text(const std::string& path) {
    const bytes b = read_file_bytes(path);
    return std::string(b.begin(), b.end());
}

}  // namespace

// What a refused DDS file or a bad run prints, its status, and that no
// OUTFILE (nor any temporary file) is left.
TEST_F(TiRun, Refusals) {
    write_file(dir / "small.mld", small_game());
    write_file(dir / "empty.mld", bytes(100, 0));
    extract("small.mld", "dds");
    const bytes a = read_file_bytes(dir / "dds/a.dds");
    struct tcase {
        const char* what;
        bytes a_dds;  // written as dds/a.dds; empty: left as velmora_tc wrote it
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;  // start of stderr
    };
    const std::string kept_b = "unchanged\tsmall.mld > b.gvr\tb.dds\n";
    const std::string refused = "0 replaced, 1 unchanged, 1 refused, 0 kept without a DDS file\n"
                                "out.mld not written: an image file was refused\n";
    const std::vector<tcase> cases = {
        {"wrong size", make_dds(dds_l8, 16, 8, 0, bytes(128, 7)), {"small.mld", "dds", "out.mld"}, 1,
         "refused\tsmall.mld > a.gvr\ta.dds\tsize differs: DDS 16x8 (L8), texture 8x8\n" + kept_b + refused,
         ""},
        {"truncated", bytes(a.begin(), a.end() - 1), {"small.mld", "dds", "out.mld"}, 1,
         "refused\tsmall.mld > a.gvr\ta.dds\ttruncated DDS: fewer bytes than its levels (L8 8x8, 1 "
         "level: 63 of 64 bytes)\n" + kept_b + refused,
         ""},
        {"not a DDS", bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0}, {"small.mld", "dds", "out.mld"}, 1,
         "refused\tsmall.mld > a.gvr\ta.dds\tnot a DDS file\n" + kept_b + refused, ""},
        {"cube map", [] {
             bytes f = make_dds(dds_l8, 8, 8, 0, bytes(6 * 64, 7));
             f[113] = 0xFE;  // dwCaps2: the cube map and all six faces
             return f;
         }(),
         {"small.mld", "dds", "out.mld"}, 1,
         "refused\tsmall.mld > a.gvr\ta.dds\ta cube map (L8) cannot be used; save one face as a "
         "2-D picture\n" + kept_b + refused,
         ""},
        {"no textures", {}, {"empty.mld", "dds", "out.mld"}, 2, "",
         "velmora_ti: empty.mld: no textures found\n"},
        {"no game file", {}, {"missing.mld", "dds", "out.mld"}, 2, "",
         "velmora_ti: missing.mld: cannot open\n"},
        {"bad arguments", {}, {"small.mld", "dds"}, 2, "", "usage: velmora_ti list GAMEFILE\n"},
        {"no such folder", {}, {"small.mld", "nodir", "out.mld"}, 2, "",
         "velmora_ti: nodir: no such folder\n"},
        {"a file for the folder", {}, {"small.mld", "small.mld", "out.mld"}, 2, "",
         "velmora_ti: small.mld: not a folder\n"},
    };
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "dds/a.dds", c.a_dds.empty() ? a : c.a_dds);
        std::vector<std::string> args = {"replace"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const tool_result r = run_ti(args, dir.path(), dir / "err.txt");
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, console_text(c.out));
        const std::string err = console_text(c.err);
        EXPECT_EQ(read_text(dir / "err.txt").substr(0, err.size()), err);
        EXPECT_FALSE(file_exists(dir / "out.mld"));
        for (const std::string& n : list_dir(dir.path())) EXPECT_EQ(n.find(".part"), std::string::npos) << n;  // no temporary file left
    }

    // An existing OUTFILE is never written over, not even by a good run.
    write_file(dir / "out.mld", std::string("keep"));
    const tool_result r = run_ti({"replace", "small.mld", "dds", "out.mld"}, dir.path(), dir / "err.txt");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_text(dir / "err.txt"),
              console_text("velmora_ti: out.mld: exists; it is never overwritten\n"));
    EXPECT_EQ(read_text(dir / "out.mld"), "keep");
}

// Files in DDSDIR that no texture is put back from are listed and make the
// status 1 (the copy is still written); the second of two same-named
// textures is put back from its /f name. --help and --version answer on
// stdout.
TEST_F(TiRun, UnmatchedFilesAndSameNames) {
    write_file(dir / "twice.mld", make_mld({{"t.gvr", texture(1, 0, 8, 8, 1, 31)},
                                            {"t.gvr", texture(1, 0, 8, 8, 1, 32)}}));
    extract("twice.mld", "dds", true);
    bytes second = read_file_bytes(dir / "dds/t_c00001.dds");
    ASSERT_EQ(second.size(), 128u + 64u);
    second[128] ^= 0xFF;
    write_file(dir / "dds/t_c00001.dds", second);
    const bool folds = windows_tool();  // Windows names ignore letter case
    write_file(dir / "dds/T.DDS", read_file_bytes(dir / "dds/t.dds"));
    write_file(dir / "dds/t (1).dds", read_file_bytes(dir / "dds/t.dds"));

    const tool_result r = run_ti({"replace", "twice.mld", "dds", "out.mld"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, console_text(std::string("unchanged\ttwice.mld > t.gvr\tt.dds\n"
                                              "replaced\ttwice.mld > t.gvr\tt_c00001.dds\n") +
                                  (folds ? "" : "unmatched\tT.DDS\tno texture is put back from it\n") +
                                  "unmatched\tt (1).dds\tno texture is put back from it\n"
                                  "1 replaced, 1 unchanged, 0 refused, 0 kept without a DDS file, " +
                                  (folds ? "1 file" : "2 files") + " matching no texture\n"
                                  "wrote out.mld\n"));
    extract("out.mld", "again", true);
    EXPECT_TRUE(read_file_bytes(dir / "again/t.dds") == read_file_bytes(dir / "dds/t.dds"));
    EXPECT_TRUE(read_file_bytes(dir / "again/t_c00001.dds") == second);

    const tool_result help = run_ti({"--help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(console_text("usage: velmora_ti list GAMEFILE\n"), 0), 0u) << help.out;
    const tool_result version = run_ti({"--version"}, dir.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("velmora_ti 1.", 0), 0u) << version.out;
}

namespace {

// 8-bit value rounded to n bits and widened back by repeating the top bits,
// in floating point: what a format of n bits per channel holds.
uint8_t held(uint8_t v, unsigned n) {
    const unsigned top = (1u << n) - 1;
    const unsigned q = unsigned(std::lround(v * double(top) / 255.0));
    unsigned out = 0;
    for (unsigned have = 0; have < 8; have += n) out = out << n | q;
    return uint8_t(out >> ((8 + n - 1) / n * n - 8));
}

// An edited picture of w x h B, G, R, A pixels (as an A8R8G8B8 DDS holds
// them): a solid square in the top left quarter, a gradient elsewhere, and
// translucency in the bottom rows when alpha is wanted.
bytes edited_bgra(uint32_t w, uint32_t h, bool alpha) {
    bytes px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint8_t* p = &px[4 * (size_t(y) * w + x)];
            const bool square = x < w / 2 && y < h / 2;
            p[2] = uint8_t(square ? 200 : x * 255 / (w - 1));           // R
            p[1] = uint8_t(square ? 30 : y * 255 / (h - 1));            // G
            p[0] = uint8_t(square ? 77 : 255 - (x + y) * 127 / (w - 1));  // B
            p[3] = uint8_t(alpha && y >= h - 2 ? 40 + x * 8 : 255);
        }
    return px;
}

// The pixels of a DDS file velmora_tc wrote: the bytes after the header.
bytes dds_pixels(const std::string& path) {
    const bytes f = read_file_bytes(path);
    return f.size() < 128 ? bytes{} : bytes(f.begin() + 128, f.end());
}

double rms(const bytes& a, const bytes& b) {
    double s = 0;
    for (size_t i = 0; i < a.size(); i++) s += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return std::sqrt(s / double(a.size()));
}

}  // namespace

// Edited pixels come back: exact where the format holds them, rounded to
// the nearest value where it does not, and close for the two encoders that
// approximate (DXT1 blocks from pixels, a new CI8 palette).
TEST_F(TiRun, EditsComeBack) {
    write_file(dir / "edit.mld",
               make_mld({{"rgb565.gvr", texture(4, 0, 16, 16, 1, 31)},
                         {"a3.gvr", texture(5, 0, 16, 16, 1, 32)},
                         {"rgba8.gvr", texture(6, 0, 16, 16, 1, 33)},
                         {"i4.gvr", texture(0, 0, 16, 16, 1, 34)},
                         {"cmpr.gvr", texture(14, 0, 16, 16, 1, 35)},
                         {"ci8.gvr", texture(9, 0x10, 16, 16, 1, 36, palette(256, 37, false))},
                         {"mips.gvr", texture(1, 0, 32, 32, 3, 38)}}));
    const bytes colour = edited_bgra(16, 16, false), clear = edited_bgra(16, 16, true);
    write_file(dir / "dds/rgb565.dds", make_dds(dds_a8r8g8b8, 16, 16, 0, colour));
    write_file(dir / "dds/a3.dds", make_dds(dds_a8r8g8b8, 16, 16, 0, clear));
    write_file(dir / "dds/rgba8.dds", make_dds(dds_a8r8g8b8, 16, 16, 0, clear));
    write_file(dir / "dds/cmpr.dds", make_dds(dds_a8r8g8b8, 16, 16, 0, colour));
    write_file(dir / "dds/ci8.dds", make_dds(dds_a8r8g8b8, 16, 16, 0, colour));
    bytes grey(256), big(32 * 32);
    for (size_t i = 0; i < grey.size(); i++) grey[i] = uint8_t(i);
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t((i % 32) * 8 + (i / 32) % 2 * 3);
    write_file(dir / "dds/i4.dds", make_dds(dds_l8, 16, 16, 0, grey));
    write_file(dir / "dds/mips.dds", make_dds(dds_l8, 32, 32, 0, big));

    const tool_result r = run_ti({"replace", "edit.mld", "dds", "out.mld"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, console_text(
              "replaced\tedit.mld > rgb565.gvr\trgb565.dds\n"
              "replaced\tedit.mld > a3.gvr\ta3.dds\n"
              "replaced\tedit.mld > rgba8.gvr\trgba8.dds\n"
              "replaced\tedit.mld > i4.gvr\ti4.dds\n"
              "replaced\tedit.mld > cmpr.gvr\tcmpr.dds\tDXT1 blocks encoded\n"
              "replaced\tedit.mld > ci8.gvr\tci8.dds\tnew palette\n"
              "replaced\tedit.mld > mips.gvr\tmips.dds\tlevels 1-2 made from level 0\n"
              "7 replaced, 0 unchanged, 0 refused, 0 kept without a DDS file\n"
              "wrote out.mld\n"));
    extract("out.mld", "again");
    auto pixels = [&](const std::string& n) { return dds_pixels(dir / ("again/" + n)); };

    // RGB565: R5G6B5 values of the rounded channels.
    bytes want;
    for (size_t i = 0; i < 256; i++) {
        const uint8_t* p = &colour[4 * i];
        const unsigned v = unsigned(std::lround(p[2] * 31 / 255.0)) << 11 |
                           unsigned(std::lround(p[1] * 63 / 255.0)) << 5 |
                           unsigned(std::lround(p[0] * 31 / 255.0));
        want.push_back(uint8_t(v));
        want.push_back(uint8_t(v >> 8));
    }
    EXPECT_EQ(pixels("rgb565.dds"), want);

    // RGB5A3 with translucent pixels: A8R8G8B8 out; opaque pixels at 5 bits,
    // translucent ones at 4 bits with alpha a / 32 * 32.
    want.clear();
    for (size_t i = 0; i < 256; i++) {
        const uint8_t* p = &clear[4 * i];
        const bool opaque = p[3] == 255;
        for (int c = 0; c < 3; c++) want.push_back(held(p[c], opaque ? 5 : 4));
        want.push_back(opaque ? 255 : uint8_t(p[3] / 32 * 32));
    }
    EXPECT_EQ(pixels("a3.dds"), want);
    EXPECT_EQ(pixels("rgba8.dds"), clear);

    // I4: the nearest multiple of 17.
    want.clear();
    for (uint8_t g : grey) want.push_back(uint8_t(std::lround(g / 17.0) * 17));
    EXPECT_EQ(pixels("i4.dds"), want);

    // CMPR from pixels: within the error the encoder's tests measure.
    dds_image img;
    std::string why;
    const bytes cm = read_file_bytes(dir / "again/cmpr.dds");
    ASSERT_EQ(read_dds(cm.data(), cm.size(), &img, &why), 0) << why;
    bytes back(1024);
    decode_dxt1(img.levels[0].data(), 16, 16, back.data());
    bytes rgba(1024);
    for (size_t i = 0; i < 256; i++) {
        rgba[4 * i] = colour[4 * i + 2];
        rgba[4 * i + 1] = colour[4 * i + 1];
        rgba[4 * i + 2] = colour[4 * i];
        rgba[4 * i + 3] = 255;
    }
    // (Steep gradients in two directions at once are the hard case for four
    // colours on a line: 8.9 measured here.)
    EXPECT_LT(rms(back, rgba), 10.0);

    // The recoloured CI8 texture: R5G6B5 pixels of a new palette, close.
    const bytes ci = pixels("ci8.dds");
    ASSERT_EQ(ci.size(), 512u);
    bytes ci_rgb, src_rgb;
    for (size_t i = 0; i < 256; i++) {
        const unsigned v = le16(&ci[2 * i]);
        const unsigned r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
        ci_rgb.insert(ci_rgb.end(), {uint8_t(r5 << 3 | r5 >> 2), uint8_t(g6 << 2 | g6 >> 4),
                                     uint8_t(b5 << 3 | b5 >> 2)});
        src_rgb.insert(src_rgb.end(), {colour[4 * i + 2], colour[4 * i + 1], colour[4 * i]});
    }
    // 256 entries for 256 pixels: little more than RGB565's own rounding
    // (about 2.0 for evenly spread values); 2.4 measured.
    EXPECT_LT(rms(ci_rgb, src_rgb), 3.0);

    // I8's lower levels: each pixel the rounded mean of the values of level 0
    // it covers (2x2, then 4x4), averaged as stored.
    bytes l1(16 * 16), l2(8 * 8);
    for (uint32_t s : {2u, 4u}) {
        bytes& l = s == 2 ? l1 : l2;
        for (uint32_t y = 0; y < 32 / s; y++)
            for (uint32_t x = 0; x < 32 / s; x++) {
                unsigned sum = 0;
                for (uint32_t v = 0; v < s; v++)
                    for (uint32_t u = 0; u < s; u++) sum += big[(s * y + v) * 32 + s * x + u];
                l[y * (32 / s) + x] = uint8_t((sum + s * s / 2) / (s * s));
            }
    }
    want = big;
    want.insert(want.end(), l1.begin(), l1.end());
    want.insert(want.end(), l2.begin(), l2.end());
    EXPECT_EQ(pixels("mips.dds"), want);
}

namespace {

// An RGB5A3 value as the B, G, R, A pixel an A8R8G8B8 DDS holds for it:
// 5-bit channels widened by repeating their top bits when bit 15 is set,
// otherwise 4-bit channels times 17 and alpha times 32.
bytes rgb5a3_bgra(unsigned v) {
    if (v & 0x8000) {
        auto five = [](unsigned n) { return uint8_t(n << 3 | n >> 2); };
        return {five(v & 31), five(v >> 5 & 31), five(v >> 10 & 31), 255};
    }
    return {uint8_t((v & 15) * 17), uint8_t((v >> 4 & 15) * 17), uint8_t((v >> 8 & 15) * 17),
            uint8_t((v >> 12 & 7) * 32)};
}

// The value at (x, y) of an edit: a solid square in the top left quarter,
// a gradient elsewhere (the step between neighbours given).
unsigned edit_at(uint32_t x, uint32_t y, uint32_t w, uint32_t h, unsigned solid, unsigned step) {
    return x < w / 2 && y < h / 2 ? solid : (x + y * w) * step;
}

}  // namespace

// Edits saved as velmora_tc writes the format, or holding only values the
// format has, come back exactly and without any approximating step: the
// 16-bit layouts, RGB5A3 translucency in the A8R8G8B8 form, edited DXT1
// blocks, and CI textures painted with their own palette's colours (the
// palette is kept).
TEST_F(TiRun, ExactEditsComeBackExactly) {
    const bytes pal565 = palette(256, 41, false), pal5a3 = palette(16, 42, false);
    write_file(dir / "edit.mld", make_mld({{"rgb565.gvr", texture(4, 0, 16, 16, 1, 43)},
                                           {"opaque.gvr",
                                            [] {
                                                bytes t = texture(5, 0, 16, 16, 1, 44);
                                                for (size_t i = 16; i < t.size(); i += 2)
                                                    t[i] |= 0x80;
                                                return t;
                                            }()},
                                           {"a3.gvr", texture(5, 0, 16, 16, 1, 45)},
                                           {"cmpr.gvr", texture(14, 0, 16, 16, 1, 46)},
                                           {"ci8.gvr", texture(9, 0x10, 16, 16, 1, 47, pal565)},
                                           {"ci4.gvr", texture(8, 0x20, 16, 16, 1, 48, pal5a3)}}));
    std::map<std::string, bytes> edits;  // level-0 pixels as written into each DDS file
    bytes& rgb565 = edits["rgb565.dds"];
    bytes& opaque = edits["opaque.dds"];
    bytes& a3 = edits["a3.dds"];
    bytes& ci8 = edits["ci8.dds"];
    bytes& ci4 = edits["ci4.dds"];
    for (uint32_t y = 0; y < 16; y++)
        for (uint32_t x = 0; x < 16; x++) {
            const unsigned v = edit_at(x, y, 16, 16, 0xF81F, 257);  // magenta square
            rgb565.insert(rgb565.end(), {uint8_t(v), uint8_t(v >> 8)});
            const unsigned o = 0x8000 | edit_at(x, y, 16, 16, 0x7C00, 129);  // red square
            opaque.insert(opaque.end(), {uint8_t(o), uint8_t(o >> 8)});
            // Opaque on top: a red square, 5-bit gradients widened by repeating
            // their top bits. Translucent below: 4-bit colours (steps of 17)
            // with alpha in steps of 32, 0 included.
            const auto five = [](unsigned n) { return uint8_t(n << 3 | n >> 2); };
            const bool square = x < 8 && y < 4;
            if (y < 8)
                a3.insert(a3.end(), {square ? uint8_t(0) : five(31 - 2 * x),
                                     square ? uint8_t(0) : five(4 * y),
                                     square ? uint8_t(255) : five(2 * x), 255});
            else
                a3.insert(a3.end(), {uint8_t((y - 8) * 34), uint8_t((15 - x) * 17), uint8_t(x * 17),
                                     uint8_t(x % 8 * 32)});
            const unsigned e = edit_at(x, y, 16, 16, 5, 1) & 255;
            ci8.insert(ci8.end(), {pal565[2 * e + 1], pal565[2 * e]});
            const bytes px = rgb5a3_bgra(be16(&pal5a3[2 * (edit_at(x, y, 16, 16, 9, 3) & 15)]));
            ci4.insert(ci4.end(), px.begin(), px.end());
        }
    std::mt19937 rng(49);
    bytes& cmpr = edits["cmpr.dds"];
    for (int i = 0; i < 128; i++) cmpr.push_back(uint8_t(rng()));
    write_file(dir / "dds/rgb565.dds", make_dds(dds_r5g6b5, 16, 16, 0, rgb565));
    write_file(dir / "dds/opaque.dds", make_dds(dds_a1r5g5b5, 16, 16, 0, opaque));
    write_file(dir / "dds/a3.dds", make_dds(dds_a8r8g8b8, 16, 16, 0, a3));
    write_file(dir / "dds/cmpr.dds", make_dds(dds_dxt1, 16, 16, 0, cmpr));
    write_file(dir / "dds/ci8.dds", make_dds(dds_r5g6b5, 16, 16, 0, ci8));
    write_file(dir / "dds/ci4.dds", make_dds(dds_a8r8g8b8, 16, 16, 0, ci4));

    const tool_result r = run_ti({"replace", "edit.mld", "dds", "out.mld"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, console_text(
              "replaced\tedit.mld > rgb565.gvr\trgb565.dds\n"
              "replaced\tedit.mld > opaque.gvr\topaque.dds\n"
              "replaced\tedit.mld > a3.gvr\ta3.dds\n"
              "replaced\tedit.mld > cmpr.gvr\tcmpr.dds\n"
              "replaced\tedit.mld > ci8.gvr\tci8.dds\n"
              "replaced\tedit.mld > ci4.gvr\tci4.dds\n"
              "6 replaced, 0 unchanged, 0 refused, 0 kept without a DDS file\n"
              "wrote out.mld\n"));
    const bytes out = read_file_bytes(dir / "out.mld");
    for (const bytes* p : {&pal565, &pal5a3})
        EXPECT_NE(std::search(out.begin(), out.end(), p->begin(), p->end()), out.end())
            << "palette kept";
    extract("out.mld", "again");
    for (const auto& [name, px] : edits) EXPECT_EQ(dds_pixels(dir / ("again/" + name)), px) << name;
}

// Translucent edits of the two textures that need an encoder: CMPR from
// A8R8G8B8 keeps 1-bit alpha (below 128 transparent black, else opaque) with
// the visible colours close; a recoloured CI4 texture with translucent
// palette entries gets a new palette that holds its 16 colours, so every
// pixel comes back exactly.
TEST_F(TiRun, TranslucentEditsComeBack) {
    write_file(dir / "edit.mld",
               make_mld({{"cmpr.gvr", texture(14, 0, 16, 16, 1, 51)},
                         {"ci4.gvr", texture(8, 0x20, 16, 16, 1, 52, palette(16, 53, false))}}));
    extract("edit.mld", "dds");
    const bytes clear = edited_bgra(16, 16, true);
    write_file(dir / "dds/cmpr.dds", make_dds(dds_a8r8g8b8, 16, 16, 0, clear));
    // The recolour: red and blue swapped, green inverted. Each channel stays a
    // value the entry's form holds (255 - 17k is 17(15 - k); 255 minus a
    // widened 5-bit value is the widened complement).
    bytes ci = dds_pixels(dir / "dds/ci4.dds");
    ASSERT_EQ(ci.size(), 1024u) << "A8R8G8B8 for translucent entries";
    for (size_t i = 0; i < ci.size(); i += 4) {
        std::swap(ci[i], ci[i + 2]);
        ci[i + 1] = uint8_t(255 - ci[i + 1]);
    }
    write_file(dir / "dds/ci4.dds", make_dds(dds_a8r8g8b8, 16, 16, 0, ci));

    const tool_result r = run_ti({"replace", "edit.mld", "dds", "out.mld"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, console_text(
              "replaced\tedit.mld > cmpr.gvr\tcmpr.dds\tDXT1 blocks encoded\n"
              "replaced\tedit.mld > ci4.gvr\tci4.dds\tnew palette\n"
              "2 replaced, 0 unchanged, 0 refused, 0 kept without a DDS file\n"
              "wrote out.mld\n"));
    extract("out.mld", "again");
    EXPECT_EQ(dds_pixels(dir / "again/ci4.dds"), ci);

    dds_image img;
    std::string why;
    const bytes cm = read_file_bytes(dir / "again/cmpr.dds");
    ASSERT_EQ(read_dds(cm.data(), cm.size(), &img, &why), 0) << why;
    bytes back(1024);
    decode_dxt1(img.levels[0].data(), 16, 16, back.data());
    bytes seen, want;  // R, G, B of the pixels that stay visible
    for (size_t i = 0; i < 256; i++) {
        const bool visible = clear[4 * i + 3] >= 128;
        ASSERT_EQ(back[4 * i + 3], visible ? 255 : 0) << "alpha of pixel " << i;
        if (!visible) {
            EXPECT_EQ(bytes(&back[4 * i], &back[4 * i] + 3), bytes(3, 0)) << "pixel " << i;
            continue;
        }
        seen.insert(seen.end(), &back[4 * i], &back[4 * i] + 3);
        want.insert(want.end(), {clear[4 * i + 2], clear[4 * i + 1], clear[4 * i]});
    }
    // The picture of edits_come_back with its bottom rows cut out, which
    // leaves those blocks three colours: 9.6 measured here.
    EXPECT_LT(rms(seen, want), 11.0);
}

namespace {

// The levels of a DDS file velmora_tc wrote for a square texture of side
// and levels levels: the pixel bytes of each, by the header's bit count.
std::vector<bytes> dds_levels(const std::string& path, uint32_t side, unsigned levels) {
    const bytes f = read_file_bytes(path);
    std::vector<bytes> out;
    if (f.size() < 128) return out;
    const size_t bpp = le32(&f[88]) / 8;
    size_t at = 128;
    for (unsigned l = 0; l < levels && at <= f.size(); l++) {
        const size_t n = bpp * (side >> l) * (side >> l);
        if (f.size() - at < n) break;
        out.emplace_back(f.begin() + long(at), f.begin() + long(at + n));
        at += n;
    }
    return out;
}

// B, G, R, A pixels (as an A8R8G8B8 DDS holds them) from R, G, B, A.
bytes bgra_of(const std::vector<uint8_t>& rgba) {
    bytes out(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        out[i] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i];
        out[i + 3] = rgba[i + 3];
    }
    return out;
}

// Whether a stored value got is within one step of the reference value ref
// (0..255) rounded to a format channel of the given top value (31 for five
// bits, 15 for four, 255 for eight).
bool one_step(unsigned got, double ref, unsigned top) {
    const long want = std::lround(ref * top / 255.0);
    return std::labs(long(got) - want) <= 1;
}

}  // namespace

// Lower levels made from level 0 come back, through velmora_tc, within one
// step of each format's rounding of the textbook reference: colour formats
// filtered in linear light (weighted by alpha where the format keeps it),
// the intensity formats averaged as stored.
TEST_F(TiRun, MadeLevelsWithinOneStepOfTheReference) {
    struct tcase {
        const char* name;
        uint8_t fmt;
        mip_mean mean;
    };
    const tcase cases[] = {
        {"i4", 0, mip_mean::stored},         {"i8", 1, mip_mean::stored},
        {"rgb565", 4, mip_mean::colour},     {"rgb5a3", 5, mip_mean::colour_alpha},
        {"rgba8", 6, mip_mean::colour_alpha},
    };
    std::vector<named_block> members;
    for (const tcase& c : cases)
        members.push_back({std::string(c.name) + ".gvr", texture(c.fmt, 0, 32, 32, 3, 80 + c.fmt)});
    write_file(dir / "mips.mld", make_mld(members));
    std::vector<uint8_t> picture = mip_picture(2), grey = picture;
    for (size_t i = 0; i < grey.size(); i += 4) {
        grey[i + 1] = grey[i + 2] = grey[i];
        grey[i + 3] = 255;
    }
    for (const tcase& c : cases) {
        const bool intensity = c.mean == mip_mean::stored;
        bytes l8;
        for (size_t i = 0; i < grey.size(); i += 4) l8.push_back(grey[i]);
        write_file(dir / ("dds/" + std::string(c.name) + ".dds"),
                   intensity ? make_dds(dds_l8, 32, 32, 0, l8)
                             : make_dds(dds_a8r8g8b8, 32, 32, 0, bgra_of(picture)));
    }
    const tool_result r = run_ti({"replace", "mips.mld", "dds", "out.mld"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 7u) << r.out;
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(column(out[i], 3), "levels 1-2 made from level 0") << out[i];
    extract("out.mld", "again");

    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<bytes> got = dds_levels(dir / ("again/" + std::string(c.name) + ".dds"), 32, 3);
        ASSERT_EQ(got.size(), 3u);
        for (unsigned l = 1; l < 3; l++) {
            const std::vector<double> ref =
                reference_level(c.mean == mip_mean::stored ? grey : picture, 32, 32, l, c.mean);
            const size_t n = ref.size() / 4, bpp = got[l].size() / n;
            unsigned bad = 0;
            for (size_t i = 0; i < n; i++) {
                const double* q = &ref[4 * i];
                const uint8_t* p = &got[l][bpp * i];
                bool ok = true;
                if (c.fmt == 0) {
                    ok = one_step(p[0] / 17u, q[0], 15);
                } else if (c.fmt == 1) {
                    ok = one_step(p[0], q[0], 255);
                } else if (c.fmt == 4) {
                    const unsigned v = le16(p);
                    ok = one_step(v >> 11, q[0], 31) && one_step(v >> 5 & 63, q[1], 63) &&
                         one_step(v & 31, q[2], 31);
                } else {
                    // RGB5A3 and RGBA8 as A8R8G8B8: B, G, R, A. RGB5A3 holds 5-bit
                    // colour when opaque, else 4-bit colour and alpha a / 32.
                    const bool opaque = p[3] == 255;
                    const unsigned top = c.fmt == 6 ? 255 : opaque ? 31 : 15;
                    auto stored = [&](uint8_t v) { return c.fmt == 6 ? v : opaque ? v >> 3 : v / 17u; };
                    if (c.fmt == 6)
                        ok = one_step(p[3], q[3], 255);
                    else if (opaque)
                        ok = q[3] > 255 - 32;
                    else
                        ok = std::labs(long(p[3] / 32) - std::lround(q[3]) / 32) <= 1;
                    if (q[0] >= 0)  // a square without alpha has no colour to compare
                        ok = ok && one_step(stored(p[2]), q[0], top) && one_step(stored(p[1]), q[1], top) &&
                             one_step(stored(p[0]), q[2], top);
                }
                if (!ok && ++bad <= 3)
                    ADD_FAILURE() << "level " << l << ", pixel " << i << ": reference " << q[0] << " "
                                  << q[1] << " " << q[2] << " " << q[3];
            }
            EXPECT_EQ(bad, 0u) << "level " << l;
        }
    }
}

// Files of another level count than the texture: more levels give the top
// ones (and an unedited file with extra levels leaves the game file as it
// is), fewer get the rest made from level 0. DXT3 and DXT5 files that show
// the texture's pixels exactly are unchanged too.
TEST_F(TiRun, FilesOfOtherLevelCounts) {
    // RGB565 in solid 4x4 squares: what a DXT3 or DXT5 block of one colour holds.
    std::vector<bytes> squares;
    std::mt19937 rng(90);
    for (uint32_t side = 16; side >= 8; side /= 2) {
        bytes rows(2 * side * side);
        std::vector<uint16_t> colour(size_t(side / 4) * (side / 4));
        for (uint16_t& v : colour) v = uint16_t(rng());
        for (uint32_t i = 0; i < side * side; i++) {
            const uint16_t v = colour[(i / side / 4) * (side / 4) + (i % side) / 4];
            rows[2 * i] = uint8_t(v >> 8);
            rows[2 * i + 1] = uint8_t(v);
        }
        squares.push_back(rows);
    }
    bytes sq = tile_mips(4, squares, 16, 16);
    const bytes game = make_mld({{"rgba8.gvr", texture(6, 0, 32, 32, 3, 91)},
                                 {"cmpr.gvr", texture(14, 0, 32, 32, 3, 92)},
                                 {"squares.gvr", make_gvrt(4, 0, 16, 16, sq)}});
    write_file(dir / "levels.mld", game);
    extract("levels.mld", "dds");
    const std::string sets[] = {"same", "edited", "fewer", "dxt3", "dxt5"};
    for (const std::string& d : sets) std::filesystem::create_directory(dir / d);

    // velmora_tc's own files with levels 3 to 5 (4x4 to 1x1) of noise after theirs.
    auto extra = [&](const std::string& name, std::initializer_list<size_t> sizes) {
        bytes f = read_file_bytes(dir / ("dds/" + name));
        put_le32(&f[28], 6);
        for (size_t n : sizes)
            for (size_t i = 0; i < n; i++) f.push_back(uint8_t(rng()));
        return f;
    };
    write_file(dir / "same/rgba8.dds", extra("rgba8.dds", {64, 16, 4}));
    write_file(dir / "same/cmpr.dds", extra("cmpr.dds", {8, 8, 8}));  // a block each
    // The squares as DXT3 and DXT5 blocks of all five levels (16x16 to 1x1):
    // one colour per block, fully opaque, then solid grey for the levels
    // the texture does not have.
    for (const std::string kind : {"dxt3", "dxt5"}) {
        bytes px;
        for (uint32_t side = 16; side >= 1; side /= 2) {
            const uint32_t blocks = std::max(side / 4, 1u);
            for (uint32_t b = 0; b < blocks * blocks; b++) {
                const uint32_t bx = b % blocks, by = b / blocks;
                uint16_t v = 0x8410;
                if (side >= 8) {
                    const bytes& rows = squares[side == 16 ? 0 : 1];
                    v = be16(&rows[2 * (by * 4 * side + bx * 4)]);
                }
                const bytes alpha = kind == "dxt3" ? bytes(8, 0xFF) : bytes{255, 255, 0, 0, 0, 0, 0, 0};
                px.insert(px.end(), alpha.begin(), alpha.end());
                px.insert(px.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 8), 0, 0, 0, 0});
            }
        }
        write_file(dir / (kind + "/squares.dds"),
                   make_dds(dds_fourcc(kind == "dxt3" ? "DXT3" : "DXT5"), 16, 16, 5, px));
    }
    tool_result r = run_ti({"replace", "levels.mld", "same", "out_same.mld"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, console_text("unchanged\tlevels.mld > rgba8.gvr\trgba8.dds\n"
                                  "unchanged\tlevels.mld > cmpr.gvr\tcmpr.dds\n"
                                  "kept\tlevels.mld > squares.gvr\tsquares.dds\n"
                                  "0 replaced, 2 unchanged, 0 refused, 1 kept without a DDS file\n"
                                  "wrote out_same.mld\n"));
    EXPECT_TRUE(read_file_bytes(dir / "out_same.mld") == game);
    for (const char* kind : {"dxt3", "dxt5"}) {
        r = run_ti({"replace", "levels.mld", kind, std::string("out_") + kind + ".mld"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(lines(r.out)[2], "unchanged\tlevels.mld > squares.gvr\tsquares.dds") << kind;
        EXPECT_TRUE(read_file_bytes(dir / (std::string("out_") + kind + ".mld")) == game) << kind;
    }

    // Level 0 edited in the file of six levels: its top three levels go in.
    bytes edited = read_file_bytes(dir / "same/rgba8.dds");
    for (size_t i = 128; i < 128 + 64; i++) edited[i] = uint8_t(~edited[i]);
    write_file(dir / "edited/rgba8.dds", edited);
    // Two levels of three: level 2 made from level 0.
    bytes two = read_file_bytes(dir / "dds/rgba8.dds");
    two.resize(128 + 4 * (32 * 32 + 16 * 16));
    put_le32(&two[28], 2);
    for (size_t i = 128; i < 128 + 4 * 32 * 32; i++) two[i] = uint8_t(255 - two[i]);
    write_file(dir / "fewer/rgba8.dds", two);
    for (const char* set : {"edited", "fewer"}) {
        SCOPED_TRACE(set);
        r = run_ti({"replace", "levels.mld", set, std::string("out_") + set + ".mld"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string note = set == std::string("edited") ? "levels 3-5 of the file not used"
                                                               : "level 2 made from level 0";
        EXPECT_EQ(lines(r.out)[0], "replaced\tlevels.mld > rgba8.gvr\trgba8.dds\t" + note);
        const std::string back = dir / (std::string("back_") + set);
        std::filesystem::create_directory(back);
        const tool_result x = run_tool({in_parent(std::string("out_") + set + ".mld")}, back);
        ASSERT_EQ(x.status, 0) << x.out;
        const std::vector<bytes> got = dds_levels(back + "/rgba8.dds", 32, 3);
        const std::vector<bytes> want = dds_levels(dir / (std::string(set) + "/rgba8.dds"), 32, 3);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], want[0]);
        EXPECT_EQ(got[1], want[1]);
        if (set == std::string("edited")) {
            EXPECT_EQ(got[2], want[2]);
        }
    }
}

namespace {

// 16-bit DDS pixels (R5G6B5, or A1R5G5B5 when a1) as the B, G, R, A pixels of
// an editor that widens each channel as v * 255 / max rounded down, not by
// repeating the top bits as velmora_tc does (5-bit 17: 139 here, 140 there).
bytes floor_widened(const bytes& px16, bool a1) {
    auto wide = [](unsigned v, unsigned top) { return uint8_t(v * 255 / top); };
    bytes out;
    for (size_t i = 0; i + 1 < px16.size(); i += 2) {
        const unsigned v = px16[i] | unsigned(px16[i + 1]) << 8;
        if (a1)
            out.insert(out.end(), {wide(v & 31, 31), wide(v >> 5 & 31, 31), wide(v >> 10 & 31, 31),
                                   uint8_t(v & 0x8000 ? 255 : 0)});
        else
            out.insert(out.end(),
                       {wide(v & 31, 31), wide(v >> 5 & 63, 63), wide(v >> 11, 31), 255});
    }
    return out;
}

}  // namespace

// CI textures that velmora_tc writes as R5G6B5 or A1R5G5B5, opened in an
// editor that widens the channels its own way and saved as A8R8G8B8: every
// colour still rounds to its own entry, so the palette is kept and the
// indices are the same. With every level in the DDS, or level 0 alone, the
// texture is unchanged. With level 0 alone and two of its pixels swapped,
// level 0 comes back so, byte for byte, and the lower levels made from it
// are mapped onto the kept palette.
TEST_F(TiRun, PaletteKeptWhenColoursAreWidenedAnotherWay) {
    struct tcase {
        const char* name;
        uint8_t fmt, palbyte;
        unsigned entries;
        uint32_t side;
        unsigned levels;
        bool a1;  // opaque RGB5A3 entries: the DDS is A1R5G5B5
    };
    const tcase cases[] = {
        {"ci4_565", 8, 0x10, 16, 32, 3, false},
        {"ci8_565", 9, 0x10, 256, 16, 2, false},
        {"ci4_5a3", 8, 0x20, 16, 32, 3, true},
        {"ci8_5a3", 9, 0x20, 256, 16, 2, true},
    };
    std::vector<named_block> members;
    std::vector<bytes> pals;
    for (const tcase& c : cases) {
        pals.push_back(palette(c.entries, 60 + unsigned(pals.size()), c.a1));
        members.push_back(
            {std::string(c.name) + ".gvr",
             texture(c.fmt, c.palbyte, c.side, c.side, c.levels, 65 + c.fmt, pals.back())});
    }
    const bytes game = make_mld(members);
    write_file(dir / "wide.mld", game);
    extract("wide.mld", "dds");
    for (const char* d : {"all", "top", "swapped", "swapped_again"})
        std::filesystem::create_directory(dir / d);
    std::string want_all, want_top, want_swapped;
    std::map<std::string, bytes> swapped;  // velmora_tc's level 0 with the two pixels swapped
    for (const tcase& c : cases) {
        const std::string dds = std::string(c.name) + ".dds";
        const bytes f = read_file_bytes(dir / ("dds/" + dds));
        size_t n = 0;
        for (unsigned l = 0; l < c.levels; l++) n += size_t(c.side >> l) * (c.side >> l);
        ASSERT_EQ(f.size(), 128 + 2 * n) << dds << ": 16 bits per pixel";
        const bytes px = floor_widened(bytes(f.begin() + 128, f.end()), c.a1);
        write_file(dir / ("all/" + dds), make_dds(dds_a8r8g8b8, c.side, c.side, c.levels, px));
        bytes top(px.begin(), px.begin() + 4 * c.side * c.side);
        write_file(dir / ("top/" + dds), make_dds(dds_a8r8g8b8, c.side, c.side, 0, top));
        // Pixel 0 and the first pixel of another colour change places.
        size_t other = 4;
        while (std::equal(top.begin(), top.begin() + 4, top.begin() + long(other))) other += 4;
        std::swap_ranges(top.begin(), top.begin() + 4, top.begin() + long(other));
        write_file(dir / ("swapped/" + dds), make_dds(dds_a8r8g8b8, c.side, c.side, 0, top));
        bytes& sw = swapped[dds];
        sw.assign(f.begin() + 128, f.begin() + 128 + 2 * long(c.side) * c.side);
        std::swap_ranges(sw.begin(), sw.begin() + 2, sw.begin() + long(other / 2));
        want_all += "unchanged\twide.mld > " + std::string(c.name) + ".gvr\t" + dds + "\n";
        want_swapped += "replaced\twide.mld > " + std::string(c.name) + ".gvr\t" + dds +
                        (c.levels == 3 ? "\tlevels 1-2" : "\tlevel 1") + " made from level 0\n";
    }
    want_top = want_all;

    tool_result r = run_ti({"replace", "wide.mld", "all", "out_all.mld"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, console_text(want_all +
                                  "0 replaced, 4 unchanged, 0 refused, 0 kept without a DDS file\n"
                                  "wrote out_all.mld\n"));
    EXPECT_TRUE(read_file_bytes(dir / "out_all.mld") == game) << "same bytes: palettes and indices";

    r = run_ti({"replace", "wide.mld", "top", "out_top.mld"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, console_text(want_top +
                                  "0 replaced, 4 unchanged, 0 refused, 0 kept without a DDS file\n"
                                  "wrote out_top.mld\n"));
    EXPECT_TRUE(read_file_bytes(dir / "out_top.mld") == game);

    r = run_ti({"replace", "wide.mld", "swapped", "out_swapped.mld"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, console_text(want_swapped +
                                  "4 replaced, 0 unchanged, 0 refused, 0 kept without a DDS file\n"
                                  "wrote out_swapped.mld\n"));
    const bytes out = read_file_bytes(dir / "out_swapped.mld");
    for (const bytes& p : pals)
        EXPECT_NE(std::search(out.begin(), out.end(), p.begin(), p.end()), out.end())
            << "palette kept";
    extract("out_swapped.mld", "swapped_again");
    for (const tcase& c : cases) {
        const std::string dds = std::string(c.name) + ".dds";
        const bytes after = read_file_bytes(dir / ("swapped_again/" + dds));
        ASSERT_EQ(after.size(), read_file_bytes(dir / ("dds/" + dds)).size()) << dds;
        EXPECT_TRUE(std::equal(swapped[dds].begin(), swapped[dds].end(), after.begin() + 128))
            << dds << ": level 0";
    }
}

// A recoloured CI4 texture with mipmaps, level 0 only in the DDS, painted in
// 16 colours that the palette format holds and the stored palette does not:
// the new palette is made from level 0, so all 16 colours come back exactly
// there, although the lower levels made from it hold blends of them.
TEST_F(TiRun, NewPaletteKeepsEveryLevel0Colour) {
    struct tcase {
        const char* name;
        uint8_t palbyte;
        bool rgb565;  // else RGB5A3 with translucent entries: the DDS is A8R8G8B8
    };
    const tcase cases[] = {{"rgb565", 0x10, true}, {"rgb5a3", 0x20, false}};
    for (const tcase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = dir / c.name;
        for (const char* d : {"/edit", "/again"}) std::filesystem::create_directories(base + d);
        write_file(
            base + "/re.mld",
            make_mld({{"re.gvr", texture(8, c.palbyte, 32, 32, 3, 71, palette(16, 72, false))}}));
        const bytes colours = palette(16, 73, false);  // big-endian values of the palette's kind
        std::mt19937 rng(74);
        std::set<unsigned> used;
        bytes edit;  // level 0 in the layout velmora_tc writes for this palette kind
        for (int i = 0; i < 32 * 32; i++) {
            const unsigned e = rng() % 16;
            used.insert(e);
            const unsigned v = be16(&colours[2 * e]);
            if (c.rgb565) {
                edit.insert(edit.end(), {uint8_t(v), uint8_t(v >> 8)});
            } else {
                const bytes px = rgb5a3_bgra(v);
                edit.insert(edit.end(), px.begin(), px.end());
            }
        }
        ASSERT_EQ(used.size(), 16u);
        write_file(base + "/edit/re.dds",
                   make_dds(c.rgb565 ? dds_r5g6b5 : dds_a8r8g8b8, 32, 32, 0, edit));
        const tool_result r = run_ti({"replace", "re.mld", "edit", "out.mld"}, base);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(
            lines(r.out)[0],
            "replaced\tre.mld > re.gvr\tre.dds\tlevels 1-2 made from level 0, new palette");
        const tool_result x = run_tool({in_parent("out.mld")}, base + "/again");
        ASSERT_EQ(x.status, 0) << x.out;
        const bytes back = dds_pixels(base + "/again/re.dds");
        ASSERT_GE(back.size(), edit.size());
        EXPECT_TRUE(std::equal(edit.begin(), edit.end(), back.begin())) << "level 0 exactly";
    }
}

namespace {

}  // namespace

// extract --png writes level 0 of each texture as the pixels of the DDS
// file velmora_tc writes for it, grey where that is luminance and with
// alpha only where a pixel is not opaque. Put under the names list gives,
// the unedited files go back through replace as the game file's own
// bytes, every texture unchanged, though most have lower levels that a
// PNG file does not hold.
TEST_F(TiRun, PngFilesOfExtractGoBackUnchanged) {
    extract("game.mll", "dds", true);
    ASSERT_EQ(run_ti({"extract", "--png", "-q", "-o", "ex", "game.mll"}, dir.path()).status, 0);
    manifest m;
    std::string why;
    const bytes text = read_file_bytes(dir / "ex/velmora-manifest.json");
    ASSERT_TRUE(manifest_read(std::string(text.begin(), text.end()), &m, &why)) << why;
    ASSERT_EQ(m.games.size(), 1u);
    std::vector<std::string> rows = lines(run_ti({"list", "game.mll"}, dir.path()).out);
    rows.erase(rows.begin());
    ASSERT_EQ(rows.size(), m.games[0].textures.size());
    std::filesystem::create_directory(dir / "png");
    std::set<int> colour_types;
    for (size_t i = 0; i < rows.size(); i++) {
        const manifest_texture& t = m.games[0].textures[i];
        const std::string name = column(rows[i], 6);
        ASSERT_EQ(t.image.has_value(), name != "-") << rows[i];
        if (!t.image) continue;
        EXPECT_EQ(t.image_format, "png");
        ASSERT_EQ(t.image->substr(t.image->size() - 4), ".png");
        const bytes png = read_file_bytes(dir / ("ex/" + *t.image));
        const bytes dds = read_file_bytes(dir / ("dds/" + name));
        const bytes want = dds_level0(dds);
        ASSERT_FALSE(want.empty()) << name;
        EXPECT_TRUE(png_level0(png) == want) << *t.image << ": not the DDS file's pixels";
        // The colour type (the IHDR's tenth byte): grey for luminance (the
        // DDS header's DDPF_LUMINANCE), alpha for a pixel that is not opaque.
        bool alpha = false;
        for (size_t k = 3; k < want.size(); k += 4) alpha = alpha || want[k] != 255;
        const bool grey = (le32(&dds[80]) & 0x20000) != 0;
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png[24], 8) << *t.image << ": 8 bits per sample";
        EXPECT_EQ(png[25], (grey ? 0 : 2) | (alpha ? 4 : 0)) << *t.image;
        colour_types.insert(png[25]);
        write_file(dir / ("png/" + name.substr(0, name.size() - 4) + ".png"), png);
    }
    EXPECT_EQ(colour_types, (std::set<int>{0, 2, 6})) << "grey, RGB and RGBA among the textures";

    const tool_result r = run_ti({"replace", "game.mll", "png", "out.mll"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 17u) << r.out;
    for (size_t i = 0; i < 15; i++) {
        const std::string file = column(out[i], 2);
        EXPECT_EQ(column(out[i], 0), file == "-" ? "kept" : "unchanged") << out[i];
        EXPECT_TRUE(file == "-" || file.substr(file.size() - 4) == ".png") << out[i];
    }
    EXPECT_EQ(out[15], "0 replaced, 14 unchanged, 0 refused, 1 kept without a DDS file");
    EXPECT_TRUE(read_file_bytes(dir / "out.mll") == read_file_bytes(dir / "game.mll"))
        << "not the game file's own bytes";
}

// Edited PNG files of other colour types and depths than extract writes
// (16-bit RGBA, interlaced; a grey palette of 4 bits) come back exactly in
// formats that hold their pixels. The signature, not the name, tells a
// PNG file from a DDS file. Refused: a PNG file of another size (both
// sizes named), a damaged one, and a texture with both a DDS and a PNG file.
TEST_F(TiRun, PngEditsComeBackAndRefusals) {
    extract("game.mll", "dds", true);
    const std::string e = dir / "edit";
    std::filesystem::create_directory(e);
    // rgba8.gvr, 16x16 with 2 levels: every value of the edit as 16 bits.
    bytes rgba(16 * 16 * 4);
    std::vector<uint16_t> wide;
    for (size_t i = 0; i < rgba.size(); i++) {
        rgba[i] = uint8_t(i * 29 + (i % 4 == 3 ? 0 : 100));
        wide.push_back(uint16_t(rgba[i] * 257));
    }
    write_file(e + "/rgba8.png", make_png({6, 16, true}, 16, 16, wide));
    // i8.gvr, 16x8: 16 greys through a palette of 4-bit indices.
    bytes plte, grey;
    std::vector<uint16_t> idx;
    for (unsigned k = 0; k < 16; k++) plte.insert(plte.end(), 3, uint8_t(255 - k * 13));
    for (size_t i = 0; i < 16 * 8; i++) {
        idx.push_back(uint16_t((i * 7) % 16));
        grey.push_back(plte[3 * idx.back()]);
    }
    write_file(e + "/i8.png", make_png({3, 4, false}, 16, 8, idx, plte));
    // PNG bytes named .dds, DDS bytes named .png: each read as what it is.
    std::string why;
    bytes i4_png;
    const bytes i4 = read_file_bytes(dir / "dds/i4.dds");
    ASSERT_TRUE(png_of_dds(i4, &i4_png, &why)) << why;
    write_file(e + "/i4.dds", i4_png);
    write_file(e + "/ci4_565.png", read_file_bytes(dir / "dds/ci4_565.dds"));

    tool_result r = run_ti({"replace", "game.mll", "edit", "out.mll"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    std::string out = r.out;
    for (const char* l : {"unchanged\tgame.mll > inner.mlk > 1 > i4.gvr\ti4.dds\n",
                          "replaced\tgame.mll > inner.mlk > 1 > i8.gvr\ti8.png\n",
                          "replaced\tgame.mll > inner.mlk > 1 > rgba8.gvr\trgba8.png\tlevel 1 made from level 0\n",
                          "unchanged\tgame.mll > sub.mld > ci4_565.gvr\tci4_565.png\n",
                          "2 replaced, 2 unchanged, 0 refused, 11 kept without a DDS file\n"})
        EXPECT_NE(out.find(console_text(l)), std::string::npos) << l << "\nin\n" << out;
    extract("out.mll", "again", true);
    bytes bgra = rgba;  // as A8R8G8B8 holds it
    for (size_t i = 0; i < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    const bytes back = dds_pixels(dir / "again/rgba8.dds");
    ASSERT_GE(back.size(), bgra.size());
    EXPECT_TRUE(std::equal(bgra.begin(), bgra.end(), back.begin())) << "rgba8: level 0 exactly";
    EXPECT_EQ(dds_pixels(dir / "again/i8.dds"), grey);

    // Refusals: nothing written.
    const std::string f = dir / "refuse";
    std::filesystem::create_directory(f);
    write_file(f + "/rgb565.png", make_png({2, 8, false}, 8, 4, std::vector<uint16_t>(8 * 4 * 3, 1)));
    write_file(f + "/a3_opaque.png", i4_png);
    write_file(f + "/a3_opaque.dds", read_file_bytes(dir / "dds/a3_opaque.dds"));
    write_file(f + "/cmpr.png", bytes(i4_png.begin(), i4_png.begin() + long(i4_png.size() / 2)));
    r = run_ti({"replace", "game.mll", "refuse", "out2.mll"}, dir.path());
    EXPECT_EQ(r.status, 1);
    out = r.out;
    for (const char* l : {"refused\tgame.mll > inner.mlk > 1 > rgb565.gvr\trgb565.png\tsize differs: PNG 8x4, texture 16x16\n",
                          "refused\tgame.mll > inner.mlk > 1 > a3_opaque.gvr\ta3_opaque.dds\ta PNG file of the same name is there too; keep one of the two\n",
                          "refused\tgame.mll > sub.mld > cmpr.gvr\tcmpr.png\tPNG file cannot be read: ",
                          "0 replaced, 0 unchanged, 3 refused, 12 kept without a DDS file\n"})
        EXPECT_NE(out.find(console_text(l)), std::string::npos) << l << "\nin\n" << out;
    EXPECT_FALSE(file_exists(dir / "out2.mll"));
}

namespace {

// n MLL entries over one 8x8 texture: converted once, then skipped as
// existing; from about 2,200 on velmora_tc stops at its work limit.
bytes entries_over_one(size_t n) {
    std::vector<named_block> m = {{"t.gvr", tex(0x21)}};
    for (size_t i = 1; i < n; i++) m.push_back({"t.gvr", {}});
    bytes b = make_mll(m);
    for (size_t i = 1; i < n; i++)
        std::memcpy(b.data() + mll_entry_at(i) + 20, b.data() + mll_entry_at(0) + 20, 8);
    return b;
}

// 200 entries of their own texture each: 199 named dup.gvr, then last.gvr.
bytes dup_then_last() {
    std::vector<named_block> m;
    for (int i = 0; i < 199; i++) m.push_back({"dup.gvr", tex(uint8_t(i))});
    m.push_back({"last.gvr", tex(0xEE)});
    return make_mll(m);
}

}  // namespace

// velmora_ti list walks as velmora_tc does, charged as it charges: it names
// exactly the files velmora_tc writes, its table stays one header and rows
// (the work limit goes to stderr), and a texture after many skipped
// same-named ones is still listed.
TEST(TiList, NamesWhatVelmoraTcWritesWhereTheWalkIsLong) {
    struct tcase {
        const char* what;
        bytes data;
        bool limited;  // velmora_tc reaches the work limit
    };
    const tcase cases[] = {
        {"1000 entries over one texture", entries_over_one(1000), false},
        {"3000 entries over one texture", entries_over_one(3000), true},
        {"199 dup.gvr then last.gvr", dup_then_last(), false},
    };
    for (const tcase& c : cases) {
        scoped_tmpdir tmp(false);
        write_file(tmp / "f.mll", c.data);
        const tool_result tc = run_tool({"f.mll"}, tmp.path());
        EXPECT_EQ(tc.out.find("Work limit reached") != std::string::npos, c.limited) << c.what;
        const tool_result r = run_ti({"list", "f.mll"}, tmp.path(), tmp / "err.txt");
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_EQ(r.out.rfind("place\t", 0), 0u) << c.what << ": the table does not start with its header";
        EXPECT_EQ(r.out.find("Work limit"), std::string::npos) << c.what;
        const std::string err = [&] {
            const bytes e = read_file_bytes(tmp / "err.txt");
            return std::string(e.begin(), e.end());
        }();
        // The list's names are those of velmora_tc /f, whose walk converts
        // every entry: its work limit is the list's.
        const forced_run f = tc_forced_alone(tmp / "f.mll");
        EXPECT_EQ(err.find("work limit") != std::string::npos,
                  f.run.out.find("Work limit reached") != std::string::npos)
            << c.what << ": " << err;
        EXPECT_EQ(ti_listed_dds("f.mll", tmp.path()), f.files) << c.what;
    }
}

// What is not a regular game file is refused at once, before anything is
// read: a FIFO, a device, a file larger than any game file.
TEST(TiList, RefusesWhatIsNotAGameFileAtOnce) {
    if (windows_tool()) GTEST_SKIP() << "FIFOs, devices and sparse files are POSIX matters";
    scoped_tmpdir tmp(false);
    ASSERT_EQ(mkfifo((tmp / "fifo.mll").c_str(), 0644), 0);
    {
        std::FILE* f = std::fopen((tmp / "huge.mll").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), off_t(2) << 30), 0);  // sparse: no disk taken
        std::fclose(f);
    }
    struct tcase {
        std::string path, why;
    };
    const tcase cases[] = {
        {"fifo.mll", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {"huge.mll", "size out of range for a game file"},
    };
    for (const tcase& c : cases) {
        const tool_result r = run_ti({"list", c.path}, tmp.path(), tmp / "err.txt");
        EXPECT_EQ(r.status, 2) << c.path;
        EXPECT_EQ(r.out, "") << c.path;
        const bytes e = read_file_bytes(tmp / "err.txt");
        EXPECT_NE(std::string(e.begin(), e.end()).find(c.why), std::string::npos) << c.path;
    }
}

// The fuzz corpus, each input written as its target writes it (first byte:
// the name, the rest: the file): velmora_ti lists exactly what velmora_tc
// writes for it.
TEST(TiList, AgreesWithVelmoraTcOnTheCorpus) {
    size_t inputs = 0;
    for (const char* target : {"data", "read_file"}) {
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(VELMORA_FUZZ_CORPUS) / target)) {
            const bytes in = read_file_bytes(e.path().string());
            if (in.empty()) continue;
            static const char* const names[] = {"f.gvr", "f.mld", "f.mll", "f.mlk"};
            const std::string name = names[in[0] & 3];
            scoped_tmpdir tmp(false);
            write_file(tmp / name, bytes(in.begin() + 1, in.end()));
            EXPECT_EQ(ti_listed_dds(name, tmp.path()), tc_forced_alone(tmp / name).files)
                << target << "/" << e.path().filename().string();
            inputs++;
        }
    }
    EXPECT_GT(inputs, 10u);
}

// A file-size limit fails the copy, not the process: velmora_ti says why,
// exits 2 and leaves neither the copy nor its temporary file. A table that
// cannot be written to standard output is a failure too.
TEST_F(TiRun, WriteFailuresAreReported) {
    if (windows_tool()) GTEST_SKIP() << "file-size limits and /dev/full are POSIX matters";
    const tool_result r = run_ti({"replace", "game.mll", "dds", "out.mll"}, dir.path(),
                                 dir / "err.txt", 1024);
    EXPECT_EQ(r.status, 2);
    const bytes err = read_file_bytes(dir / "err.txt");
    EXPECT_NE(std::string(err.begin(), err.end()).find("out.mll: cannot write"), std::string::npos);
    for (const std::string& n : list_dir(dir.path()))
        EXPECT_TRUE(n != "out.mll" && n.find(".part") == std::string::npos) << n << " left behind";

    const std::string cmd = "cd '" + dir.path() + "' && " + ti_shell_command() +
                            " list game.mll >/dev/full 2>err2.txt";
    const int st = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 2);
    const bytes err2 = read_file_bytes(dir / "err2.txt");
    EXPECT_NE(std::string(err2.begin(), err2.end()).find("cannot write the standard output"),
              std::string::npos);
}

namespace {

// An MLL of four MLDs of four 1024 x 1024 RGBA8 textures each: 64 MiB of
// random texture data, which LZSS cannot shrink (the AKLZ file is larger).
bytes big_game() {
    bytes data(size_t(4) << 20);
    std::mt19937 rng(7);
    std::vector<named_block> members;
    for (int m = 0; m < 4; m++) {
        std::vector<named_block> textures;
        for (int t = 0; t < 4; t++) {
            for (size_t i = 0; i < data.size(); i += 4) put_be32(&data[i], uint32_t(rng()));
            char name[16];
            std::snprintf(name, sizeof name, "t%d.gvr", m * 4 + t);
            textures.push_back({name, make_gvrt(6, 0, 1024, 1024, data)});
        }
        char name[16];
        std::snprintf(name, sizeof name, "m%d.mld", m);
        members.push_back({name, make_mld(textures)});
    }
    return make_mll(members);
}

}  // namespace

// velmora_ti's peak resident memory stays within the game file's size, twice
// its decompressed block and 64 MiB: the block as loaded, one copy (walked,
// then the output) and, for an AKLZ copy, the packed stream. Run on a plain
// and an AKLZ game file of a 64 MiB block, list and replace (no DDS files:
// every texture kept, the copy written all the same).
TEST(TiMemory, PeakWithinTheBound) {
    if (windows_tool()) GTEST_SKIP() << "the peak measured would be Wine's";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow and quarantine are part of the peak";
#endif
    scoped_tmpdir dir(false);
    size_t block_size = 0;
    {  // The fixture is freed before the runs: a child starts with its parent's pages.
        const bytes block = big_game();
        block_size = block.size();
        write_file(dir / "plain.mll", block);
        write_file(dir / "packed.mll", make_aklz(block));
    }
    std::filesystem::create_directory(dir / "dds");
    for (const char* game : {"plain.mll", "packed.mll"}) {
        const size_t file_size = std::filesystem::file_size(dir / game);
        const double bound_mib = (double(file_size) + 2.0 * double(block_size)) / 1048576 + 64;
        for (const bool replace : {false, true}) {
            SCOPED_TRACE(std::string(replace ? "replace " : "list ") + game);
            const std::vector<std::string> args =
                replace ? std::vector<std::string>{"replace", game, "dds", "out.mll"}
                        : std::vector<std::string>{"list", game};
            const tool_result r = run_ti(args, dir.path());
            ASSERT_EQ(r.status, 0) << r.out;
            const double peak_mib = double(r.peak_rss_kib) / 1024;
            // The block itself is held at least: the figure is the tool's.
            EXPECT_GE(peak_mib, double(block_size) / 1048576);
            EXPECT_LE(peak_mib, bound_mib) << "file " << file_size << " bytes, block "
                                           << block_size << " bytes";
            if (replace) {
                EXPECT_EQ(block_of(read_file_bytes(dir / "out.mll")), block_of(read_file_bytes(dir / game)));
                std::filesystem::remove(dir / "out.mll");
            }
        }
    }
}
