// velmora_ti extract: its file names, and the command end to end on a tree
// of game files built in code.
#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <filesystem>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "fuzz/targets.h"
#include "pixel/formats.h"
#include "support/containers.h"
#include "support/dds_build.h"
#include "support/gvr_build.h"
#include "support/lzss_enc.h"
#include "support/png_build.h"
#include "support/run_tool.h"
#include "support/sjis.h"
#include "support/testenv.h"
#include "ti/digest.h"
#include "ti/extract.h"
#include "ti/field_log.h"
#include "ti/game.h"
#include "ti/manifest.h"
#include "ti/png.h"
#include "ti/sha256.h"

namespace fs = std::filesystem;

namespace {

// The log of a walk's rewrites: the bytes of a range as loaded while it is
// read (overlapping rewrites taken back newest first, those outside it left),
// as walked again afterwards, and every rewrite undone at the end.
TEST(TiWalk, FieldLogPutsBackAndAgainInOrder) {
    bytes b(32);
    for (size_t i = 0; i < b.size(); i++) b[i] = uint8_t(i);
    const bytes loaded = b;
    field_log log(b.data());
    auto write = [&](size_t at, uint32_t v) {
        log.before_write(b.data() + at, 4);
        put_be32(b.data() + at, v);
    };
    write(4, 0xAAAAAAAA);
    write(6, 0xBBBBBBBB);
    write(4, 0xCCCCCCCC);
    write(20, 0xDDDDDDDD);
    const bytes walked = b;
    std::vector<field_log::entry> now;
    for (const auto& [at, n] : std::vector<std::pair<size_t, size_t>>{{0, 12}, {9, 1}, {3, 2}, {10, 10}}) {
        SCOPED_TRACE(testing::Message() << at << "+" << n);
        log.put_back(log.touching(at, n), &now);
        EXPECT_TRUE(std::equal(b.begin() + long(at), b.begin() + long(at + n), loaded.begin() + long(at)));
        if (at + n <= 20) {
            EXPECT_TRUE(std::equal(b.begin() + 20, b.begin() + 24, walked.begin() + 20));
        }
        log.put_again(now);
        EXPECT_EQ(b, walked);
    }
    log.undo_all();
    EXPECT_EQ(b, loaded);
}

// velmora_ti walks a game file's block itself, putting each table field the
// walk rewrote back while a texture's bytes are read and all of them at the
// end. It must find what a walk of a copy finds and leave the block as
// loaded: on containers around themselves, a texture whose pixels hold an
// archive walked before it, members that overlap, and random patches of
// their fields.
TEST(TiWalk, TheBlockItselfAgreesWithACopy) {
    scoped_tmpdir tmp;
    const bytes grey = make_gvrt(GX_I8, 0, 8, 8, bytes(64, 0x11));
    const bytes inner = make_mld({{"a.gvr", grey}, {"b.gvr", make_gvrt(GX_RGB5A3, 0, 8, 8, bytes(128, 0x80))}});
    bytes pixels(2048, 0x80);
    std::copy(inner.begin(), inner.end(), pixels.begin() + 64);
    bytes holder = make_mll({{"n.mld", {}}, {"t.gvr", make_gvrt(GX_RGB5A3, 0, 32, 32, pixels)}});
    const uint32_t t_at = be32(holder.data() + mll_entry_at(1) + 20);
    put_be32(holder.data() + mll_entry_at(0) + 20, t_at + 16 + 64);
    put_be32(holder.data() + mll_entry_at(0) + 24, uint32_t(inner.size()));
    bytes overlapping = make_mll({{"a.gvr", grey}, {"b.gvr", grey}, {"c.gvr", grey}});
    for (size_t i = 0; i < 3; i++) {
        const uint32_t at = be32(overlapping.data() + mll_entry_at(i) + 20);
        put_be32(overlapping.data() + mll_entry_at(i) + 24, uint32_t(overlapping.size()) - at);
    }
    const std::vector<std::pair<std::string, bytes>> fixtures = {
        {"f.mll", holder},
        {"f.mll", make_self_mll(0x00010100, 0x100, 80, grey)},
        {"f.mll", in_mlls(grey, "t.gvr", 32)},
        {"f.mll", overlapping},
        {"f.mld", inner},
    };
    for (const auto& [name, b] : fixtures) {
        write_file(name, b);
        EXPECT_TRUE(fuzz_walks_agree(name.c_str())) << name << " of " << b.size() << " bytes";
    }
    // Walks cut by the work limit, once.
    write_file("f.mll", fan_out_mll(2));
    EXPECT_TRUE(fuzz_walks_agree("f.mll"));
    // Fields patched at random: offsets and sizes that point into tables,
    // into other members and past the end.
    std::mt19937 rng(7);
    int with_textures = 0;
    for (int round = 0; round < 1000; round++) {
        const auto& [name, base] = fixtures[rng() % fixtures.size()];
        bytes b = base;
        for (int k = 0, n = 1 + int(rng() % 3); k < n; k++) {
            const size_t at = (rng() % (b.size() - 3)) & (rng() % 2 ? ~size_t(3) : ~size_t(0));
            const uint32_t picks[] = {0, uint32_t(rng() % b.size()), uint32_t(b.size() - rng() % 64),
                                      0xFFFFFFFFu, uint32_t(rng())};
            put_be32(b.data() + at, picks[rng() % 5]);
        }
        write_file(name, b);
        ASSERT_TRUE(fuzz_walks_agree(name.c_str())) << "round " << round;
        game_file g;
        std::string why;
        if (load_game(name.c_str(), &g, &why, false) == 0 && (find_textures(&g), !g.textures.empty()))
            with_textures++;
    }
    EXPECT_GT(with_textures, 300) << "the patched files hold too few textures to show anything";
}

TEST(ExtractNames, CleanStem) {
    const std::pair<std::string, std::string> cases[] = {
        {"rock", "rock"},
        {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
        {"tab\there\x01\x7F", "tab_here__"},
        {"dots. .", "dots___"},
        {"con", "_con"},
        {"NUL.x", "_NUL.x"},
        {"Aux  .y", "_Aux  .y"},
        {"com1", "_com1"},
        {"lpt9", "_lpt9"},
        {"com0", "com0"},
        {"console", "console"},
        {"\xE3\x83\x86\xE3\x82\xAD", "\xE3\x83\x86\xE3\x82\xAD"},
        {"", ""},
        {std::string(250, 'x'), std::string(200, 'x')},
        // Cut at a character's end: 66 three-byte characters are 198 bytes.
        {[] {
             std::string s;
             for (int i = 0; i < 70; i++) s += "\xE3\x83\x86";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 66; i++) s += "\xE3\x83\x86";
             return s;
         }()},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(clean_stem(in), want) << show_bytes(in);
}

// Names meet as a case-folding file system sees them; the numbers go in
// walk order, past a name that an earlier texture took as it is.
TEST(ExtractNames, SameNamesNumberedInWalkOrder) {
    const std::vector<std::optional<std::string>> stems = {
        "rock", "ROCK", "rock~2", std::nullopt, "", "\xEF\xBC\xA1", "\xEF\xBD\x81",  // Ａ, ａ
        "\xCE\xA9", "\xCF\x89", "\xD0\x81", "\xD1\x91", "rock"};                    // Ω ω Ё ё
    std::vector<std::string> want = {
        "rock.dds", "ROCK~2.dds", "rock~2~2.dds", "", "texture_0005.dds",
        "\xEF\xBC\xA1.dds", "\xEF\xBD\x81~2.dds", "\xCE\xA9.dds", "\xCF\x89~2.dds",
        "\xD0\x81.dds", "\xD1\x91~2.dds", "rock~3.dds"};
    EXPECT_EQ(dds_names(stems), want);
}

// The tree the end-to-end cases extract from, below dir/in:
//   a/maps/s1.mld        same names in one file (also in other letter case),
//                        a Shift-JIS name, a name velmora_tc replaces by an
//                        IMG name, a device name, a texture velmora_tc does
//                        not convert, a name that is not Shift-JIS
//   a/maps/s2.mll        AKLZ: an MLL with rock.gvr again and an MLK
//   a/notes.txt          no texture
//   a/zz/broken.mld      AKLZ stream cut short (shorter than its size allows)
//   a/zz/loop.mll        members that are the archive again: the work limit
//   b.gvr                a bare texture, given as a PATH of its own
//   a/link               a link to the folder maps, not followed (POSIX)
void make_tree(const scoped_tmpdir& dir) {
    fs::create_directories(dir / "in/a/maps");
    fs::create_directories(dir / "in/a/zz");
    write_file(dir / "in/a/maps/s1.mld",
               make_mld({{"rock.gvr", tex(1)},
                         {"Rock.gvr", tex(2)},
                         {sjis("\xE5\xB2\xA9.gvr"), tex(3)},  // 岩
                         {"top*.gvr", tex(4)},
                         {"con.gvr", tex(5)},
                         {"ia8.gvr", make_gvrt(GX_IA8, 0, 8, 8, bytes(128, 1))},
                         {"rock.gvr", tex(6)},
                         {"\x82.gvr", tex(7)}}));
    write_file(dir / "in/a/maps/s2.mll",
               make_aklz(make_mll({{"rock.gvr", tex(8)},
                                   {"pack.mlk", make_mlk({make_mld({{"deep.gvr", tex(9)}})})}})));
    write_file(dir / "in/a/notes.txt", std::string(100, 'n'));
    bytes cut = make_aklz(make_mld({{"lost.gvr", tex(10)}, {"gone.gvr", tex(11)}}));
    cut.resize(cut.size() / 2);
    write_file(dir / "in/a/zz/broken.mld", cut);
    write_file(dir / "in/a/zz/loop.mll", fan_out_mll(4));
    write_file(dir / "in/b.gvr", tex(12, "GCIX"));
    if (!windows_tool()) fs::create_directory_symlink("maps", dir / "in/a/link");
}

std::string read_text(const std::string& path) {
    const bytes b = read_file_bytes(path);
    return std::string(b.begin(), b.end());
}

class TiExtract : public testing::Test {
protected:
    void SetUp() override { make_tree(dir); }
    scoped_tmpdir dir{false};
};

TEST_F(TiExtract, TreeManifestAndLines) {
    const std::string err = dir / "err";
    const tool_result one =
        run_ti({"extract", "-j", "1", "-o", "out1", "in/a", "in/b.gvr"}, dir.path(), err);
    EXPECT_EQ(read_text(err), "") << "no progress line off a terminal, no message";
    const tool_result eight = run_ti({"extract", "-o", "out8", "-j", "8", "-q", "in/a", "in/b.gvr"},
                                     dir.path());
    EXPECT_EQ(one.status, 1) << "the broken file and the loop fail the run";
    EXPECT_EQ(eight.status, 1);
    std::map<std::string, bytes> tree = tree_of(dir / "out1"), tree8 = tree_of(dir / "out8");
    // The images' times as written: one line for each, one for each game
    // folder where the filesystem keeps folders' change times (not on
    // Windows), and the one file whose bytes differ from run to run.
    const std::string stamps(tree["velmora-stamps.txt"].begin(), tree["velmora-stamps.txt"].end());
    const long folder_lines = !windows_tool() && host_folder_times_kept(dir.path().c_str()) ? 3 : 0;
    EXPECT_EQ(std::count(stamps.begin(), stamps.end(), '\n'), 10 + folder_lines) << stamps;
    EXPECT_NE(stamps.find(" \"maps/s2.mll/deep.dds\"\n"), std::string::npos) << stamps;
    EXPECT_EQ(stamps.find(" \"maps/s2.mll/\"\n") != std::string::npos, folder_lines > 0) << stamps;
    EXPECT_EQ(tree.erase("velmora-stamps.txt") + tree8.erase("velmora-stamps.txt"), 2u);
    uint64_t written = 0;
    for (const auto& [p, b] : tree) written += b.size();
    // The Windows build prints its own separators; its file names are
    // UTF-8 as here (the program's code page).
    const bool win = windows_tool();
    const std::string a = win ? "in\\a\\" : "in/a/", sep = win ? "\\" : "/";
    EXPECT_EQ(one.out,
              console_text(a + "maps" + sep + "s1.mld\t8 textures, 1 not converted\n" +
                           a + "maps" + sep + "s2.mll\t2 textures\n" +
                           a + "notes.txt\tno textures\n" +
                           a + "zz" + sep + "broken.mld\tfailed: AKLZ size out of range\n" +
                           a + "zz" + sep +
                           "loop.mll\tno textures, failed: work limit reached, textures after "
                           "that point left out\n" +
                           "in" + sep + "b.gvr\t1 texture\n" +
                           "6 game files, 2 without textures, 11 textures, 10 DDS files written, " +
                           std::to_string(written) + " bytes written, 2 failed\n"));
    EXPECT_EQ(eight.out, one.out);
    EXPECT_TRUE(tree == tree8) << "the same tree for one thread and eight";

    std::vector<std::string> names;
    for (const auto& [p, b] : tree) names.push_back(p);
    std::vector<std::string> want = {
        "b.gvr/b.dds",
        "maps/s1.mld/Rock~2.dds",
        "maps/s1.mld/_con.dds",
        "maps/s1.mld/rock.dds",
        "maps/s1.mld/rock~3.dds",
        "maps/s1.mld/texture_0008.dds",
        "maps/s1.mld/top_.dds",
        "maps/s1.mld/\xE5\xB2\xA9.dds",
        "maps/s2.mll/deep.dds",
        "maps/s2.mll/rock.dds",
        "velmora-manifest.json",
    };
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);

    manifest m;
    std::string why;
    const std::string text = read_text(dir / "out1/velmora-manifest.json");
    EXPECT_FALSE(manifest_read(text.substr(0, text.size() / 2), &m, &why));
    ASSERT_TRUE(manifest_read(text, &m, &why)) << why;
    ASSERT_EQ(m.games.size(), 6u);
    std::vector<std::string> paths;
    for (const manifest_game& g : m.games) paths.push_back(g.input + " " + g.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"in/a maps/s1.mld", "in/a maps/s2.mll",
                                               "in/a notes.txt", "in/a zz/broken.mld",
                                               "in/a zz/loop.mll", "in/b.gvr b.gvr"}));
    EXPECT_EQ(m.games[3].error, "AKLZ size out of range");
    EXPECT_EQ(m.games[4].error, "work limit reached, textures after that point left out");
    EXPECT_TRUE(m.games[1].aklz);
    EXPECT_EQ(m.games[1].textures[1].place, "s2.mll > pack.mlk > 1 > deep.gvr");
    EXPECT_EQ(m.games[0].textures[2].name, "\xE5\xB2\xA9.gvr");
    EXPECT_EQ(m.games[0].textures[7].name, std::nullopt) << "not Shift-JIS";
    EXPECT_EQ(m.games[0].textures[5].image, std::nullopt) << "IA8 is not converted";
    EXPECT_EQ(m.games[0].textures[5].format, "IA8");

    // Each game file's hash and size, and each texture's file: the bytes
    // velmora_tc writes for the texture at that place and offset.
    size_t images = 0;
    for (const manifest_game& g : m.games) {
        const std::string game_path = dir / (g.input + (g.input == "in/b.gvr" ? "" : "/" + g.path));
        const bytes file = read_file_bytes(game_path);
        EXPECT_EQ(g.size, file.size()) << g.path;
        EXPECT_EQ(g.digest, digest_hex(file.data(), file.size())) << g.path;
        const std::string abs = fs::absolute(game_path).lexically_normal().string();
        EXPECT_EQ(g.absolute, win ? wine_path(abs) : abs);
        if (g.error) continue;
        game_file gf;
        ASSERT_EQ(load_game(game_path.c_str(), &gf, &why), 0) << why;
        find_textures(&gf);
        ASSERT_EQ(gf.textures.size(), g.textures.size()) << g.path;
        for (size_t i = 0; i < g.textures.size(); i++) {
            const manifest_texture& t = g.textures[i];
            EXPECT_EQ(t.offset, gf.textures[i].at);
            std::vector<uint8_t> dds;
            const bool converted = tc_output(gf, gf.textures[i], &dds);
            ASSERT_EQ(t.image.has_value(), converted) << t.place;
            if (!converted) continue;
            images++;
            const bytes& image = tree.at(*t.image);
            EXPECT_TRUE(image == bytes(dds.begin(), dds.end())) << *t.image;
            EXPECT_EQ(t.image_digest, digest_hex(image.data(), image.size()));
        }
    }
    EXPECT_EQ(images, 10u);
}

// A game file's digest and size in the manifest, whichever step takes it:
// the load (small files; every file on one thread, an AKLZ file from the
// bytes it read, not the block it decoded) or a read of its own beside the
// load (a file of over 1 MiB on several threads).
TEST_F(TiExtract, DigestOfEveryFileAsRead) {
    fs::create_directories(dir / "in/big");
    bytes big(size_t(3) << 19, 0x5A);  // 1.5 MiB that hold no texture
    big[0] = 1;
    write_file(dir / "in/big/plain.bin", big);
    write_file(dir / "in/big/s2.mll", read_file_bytes(dir / "in/a/maps/s2.mll"));
    for (const char* j : {"1", "8"}) {
        const std::string out = std::string("out") + j;
        ASSERT_EQ(run_ti({"extract", "-q", "-j", j, "-o", out, "in/big"}, dir.path()).status, 0);
        manifest m;
        std::string why;
        ASSERT_TRUE(manifest_read(read_text(dir / (out + "/velmora-manifest.json")), &m, &why)) << why;
        ASSERT_EQ(m.games.size(), 2u);
        for (const manifest_game& g : m.games) {
            const bytes file = read_file_bytes(dir / ("in/big/" + g.path));
            EXPECT_EQ(g.size, file.size()) << g.path << " -j " << j;
            EXPECT_EQ(g.digest, digest_hex(file.data(), file.size())) << g.path << " -j " << j;
        }
        EXPECT_TRUE(m.games[1].aklz);
    }
}

// Each refusal is exit status 2 before anything is made: DIR keeps what it
// held, or is not made at all.
TEST_F(TiExtract, RefusalsWriteNothing) {
    fs::create_directories(dir / "full");
    write_file(dir / "full/keep", std::string("x"));
    write_file(dir / "plain", std::string("x"));
    fs::create_directories(dir / "in/c/maps");
    write_file(dir / "in/c/maps/s1.mld", read_file_bytes(dir / "in/a/maps/s1.mld"));
    fs::create_directories(dir / "in/d/MAPS");
    write_file(dir / "in/d/MAPS/S2.MLL", read_file_bytes(dir / "in/a/maps/s2.mll"));
    fs::create_directories(dir / "in/e/maps/s1.mld");
    write_file(dir / "in/e/maps/s1.mld/x.gvr", tex(1));
    fs::create_directories(dir / "in/f");
    write_file(dir / "in/f/velmora-manifest.json", tex(1));
    const struct {
        std::vector<std::string> args;
        const char* out;
    } cases[] = {
        {{"extract", "-o", "full", "in/a"}, "full"},
        {{"extract", "-o", "plain", "in/a"}, "plain"},
        {{"extract", "-o", "new", "in/a", "in/c"}, "new"},          // the same folder
        {{"extract", "-o", "new", "in/a", "in/d"}, "new"},          // in other letter case
        {{"extract", "-o", "new", "in/a", "in/e"}, "new"},          // a folder inside another
        {{"extract", "-o", "new", "in/b.gvr", "in/b.gvr"}, "new"},  // one PATH twice
        {{"extract", "-o", "new", "in/f"}, "new"},                  // the manifest's name
        {{"extract", "-o", "new", "in/missing"}, "new"},
        {{"extract", "-o", "new"}, "new"},
        {{"extract", "-j", "0", "-o", "new", "in/a"}, "new"},
        {{"extract", "-x", "-o", "new", "in/a"}, "new"},
    };
    for (const auto& c : cases) {
        const std::map<std::string, bytes> before =
            file_exists(dir / c.out) && fs::is_directory(dir / c.out) ? tree_of(dir / c.out)
                                                                     : std::map<std::string, bytes>{};
        const bool existed = file_exists(dir / c.out);
        const tool_result r = run_ti(c.args, dir.path(), "/dev/null");
        std::string args;
        for (const std::string& a : c.args) args += a + " ";
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(file_exists(dir / c.out), existed) << args;
        if (existed && fs::is_directory(dir / c.out)) {
            EXPECT_TRUE(tree_of(dir / c.out) == before) << args;
        }
    }
}

}  // namespace

// build: only the game files with edited images are written, at their
// folder paths; the edits come back on a new extract and every other image
// stays byte for byte. A stray file, a missing image and a game file that
// changed since the extract are named and give status 1; a DIR without a
// manifest and an OUT that is not empty give 2 and write nothing.
TEST_F(TiExtract, BuildWritesEditedGameFilesOnly) {
    ASSERT_EQ(run_ti({"extract", "-q", "-o", "dds", "in/a"}, dir.path(), "/dev/null").status, 1);
    // The gallery's page and pictures are no strays.
    ASSERT_EQ(run_ti({"gallery", "dds"}, dir.path(), "/dev/null").status, 0);
    tool_result r = run_ti({"build", "dds"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, console_text("0 game files written, 0 textures replaced, 0 unchanged, "
                                  "0 refused, 0 missing, 0 files not in the manifest\n"));
    EXPECT_FALSE(fs::exists(dir / "build/maps"));

    const std::map<std::string, bytes> before = tree_of(dir / "dds");
    for (const char* p : {"dds/maps/s1.mld/rock~3.dds", "dds/maps/s2.mll/deep.dds"}) {
        bytes b = read_file_bytes(dir / p);
        b[128] ^= 0x5A;
        write_file(dir / p, b);
    }
    write_file(dir / "dds/maps/s1.mld/rock (1).dds", before.at("maps/s1.mld/rock.dds"));
    r = run_ti({"build", "-o", "out", "dds"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, console_text("replaced\tmaps/s1.mld/rock~3.dds\n"
                                  "wrote\tout/maps/s1.mld\n"
                                  "replaced\tmaps/s2.mll/deep.dds\n"
                                  "wrote\tout/maps/s2.mll\n"
                                  "not in the manifest\tmaps/s1.mld/rock (1).dds\n"
                                  "2 game files written, 2 textures replaced, 0 unchanged, "
                                  "0 refused, 0 missing, 1 files not in the manifest\n"));
    // Eight threads: the same lines and files. A stamps file that is not
    // extract's leaves every image hashed: the same again.
    const auto as_out = [](std::string s, const std::string& out) {
        for (size_t at; (at = s.find("\t" + out + "/")) != std::string::npos;)
            s.replace(at + 1, out.size(), "out");
        return s;
    };
    const tool_result eight = run_ti({"build", "-j", "8", "-o", "out8", "dds"}, dir.path());
    EXPECT_EQ(as_out(eight.out, "out8"), r.out);
    EXPECT_TRUE(tree_of(dir / "out8") == tree_of(dir / "out"));
    const bytes stamps = read_file_bytes(dir / "dds/velmora-stamps.txt");
    write_file(dir / "dds/velmora-stamps.txt", bytes{'1', ' ', 'x', '\n'});
    EXPECT_EQ(as_out(run_ti({"build", "-o", "out9", "dds"}, dir.path()).out, "out9"), r.out);
    write_file(dir / "dds/velmora-stamps.txt", stamps);
    // An image of its size as written whose time is set back to the one
    // written is not read again, as version control takes it.
    const fs::path deep = dir / "dds/maps/s2.mll/deep.dds";
    // Whole seconds, which every host's clock step divides.
    const auto deep_time = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(deep));
    fs::last_write_time(deep, deep_time);
    const std::string deep_stamp = std::to_string(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::file_clock::to_sys(deep_time).time_since_epoch())
            .count());
    std::string st(stamps.begin(), stamps.end());
    const size_t at = st.find(" \"maps/s2.mll/deep.dds\"");
    ASSERT_NE(at, std::string::npos);
    st.replace(st.rfind('\n', at) + 1, at - st.rfind('\n', at) - 1, deep_stamp);
    write_file(dir / "dds/velmora-stamps.txt", bytes(st.begin(), st.end()));
    fs::last_write_time(dir / "dds/velmora-stamps.txt", deep_time + std::chrono::seconds(1));
    const tool_result trusted = run_ti({"build", "-o", "out10", "dds"}, dir.path());
    EXPECT_EQ(trusted.out.find("deep.dds"), std::string::npos) << trusted.out;
    EXPECT_NE(trusted.out.find("replaced\tmaps/s1.mld/rock~3.dds"), std::string::npos) << trusted.out;
    // The same lines in the other order, the names escaped: each is still
    // the time of its own image.
    std::vector<std::string> lines;
    for (size_t from = 0, end; (end = st.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(st.substr(from, end - from + 1));
    std::string reversed;
    for (auto l = lines.rbegin(); l != lines.rend(); ++l)
        reversed += l->find("/deep.dds") != std::string::npos ? deep_stamp + " \"maps\\/s2.mll/d\\u0065ep.dds\"\n" : *l;
    write_file(dir / "dds/velmora-stamps.txt", bytes(reversed.begin(), reversed.end()));
    fs::last_write_time(dir / "dds/velmora-stamps.txt", deep_time + std::chrono::seconds(1));
    EXPECT_EQ(as_out(run_ti({"build", "-o", "out11", "dds"}, dir.path()).out, "out11"),
              as_out(trusted.out, "out10"));
    write_file(dir / "dds/velmora-stamps.txt", stamps);

    std::vector<std::string> written;
    for (const auto& [p, b] : tree_of(dir / "out")) written.push_back(p);
    EXPECT_EQ(written, (std::vector<std::string>{"maps/s1.mld", "maps/s2.mll"}));
    EXPECT_EQ(std::memcmp(read_file_bytes(dir / "out/maps/s2.mll").data(), "AKLZ", 4), 0);

    ASSERT_EQ(run_ti({"extract", "-q", "-o", "again", "out/maps"}, dir.path()).status, 0);
    const std::map<std::string, bytes> now = tree_of(dir / "dds"), again = tree_of(dir / "again");
    for (const char* p : {"s1.mld/rock~3.dds", "s2.mll/deep.dds", "s1.mld/rock.dds",
                          "s1.mld/Rock~2.dds", "s2.mll/rock.dds"})
        EXPECT_TRUE(again.at(p) == now.at(std::string("maps/") + p)) << p;

    // A missing image and a game file that changed since the extract.
    fs::remove(dir / "dds/maps/s1.mld/rock (1).dds");
    fs::remove(dir / "dds/maps/s1.mld/rock.dds");
    // Strays outside the game files' folders too, and in a folder inside one.
    write_file(dir / "dds/maps/ORB.dds", bytes(4, 1));
    fs::create_directories(dir / "dds/maps/s2.mll/old");
    write_file(dir / "dds/maps/s2.mll/old/deep.dds", bytes(4, 1));
    write_file(dir / "in/a/maps/s2.mll", bytes(64, 0));
    r = run_ti({"build", "-o", "out2", "dds"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(console_text("missing\tmaps/s1.mld/rock.dds\tthe image file is gone\n")),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find(console_text("not in the manifest\tmaps/ORB.dds\n"
                                      "not in the manifest\tmaps/s2.mll/old/deep.dds\n")),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("refused\tmaps/s2.mll\tthe game file is no longer the one extracted"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find(console_text("wrote\tout2/maps/s1.mld\n")), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out2/maps/s2.mll"));

    // An OUT inside DIR: what is written there is no file of the manifest,
    // listed once written, on any number of threads.
    for (const char* j : {"1", "8"}) {
        const std::string out = std::string("dds/maps/out") + j;
        r = run_ti({"build", "-j", j, "-o", out, "dds"}, dir.path());
        EXPECT_NE(r.out.find(console_text("not in the manifest\tmaps/out" + std::string(j) +
                                          "/maps/s1.mld\n")),
                  std::string::npos) << r.out;
        fs::remove_all(dir / out);
    }

    // Refusals that write nothing.
    EXPECT_EQ(run_ti({"build", "-o", "out3", "in"}, dir.path(), "/dev/null").status, 2);
    EXPECT_EQ(run_ti({"build", "-o", "out", "dds"}, dir.path(), "/dev/null").status, 2);
    EXPECT_FALSE(fs::exists(dir / "out3"));
}

// A tree extracted by the version before, whose manifest is of format 1
// (SHA-256 digests under the keys sha256 and image_sha256), still builds:
// its digests are checked as SHA-256, so that the edited image alone is
// taken as changed and the game file as the one extracted, and the copy is
// the one a tree of format 2 gives. gallery marks that image edited.
TEST_F(TiExtract, BuildsATreeOfFormat1) {
    ASSERT_EQ(run_ti({"extract", "-q", "-o", "new", "in/a"}, dir.path(), "/dev/null").status, 1);
    ASSERT_EQ(run_ti({"extract", "-q", "-o", "old", "in/a"}, dir.path(), "/dev/null").status, 1);
    // old's manifest made one of format 1: every digest the SHA-256 of its file.
    std::string text = read_text(dir / "old/velmora-manifest.json");
    manifest m;
    std::string why;
    ASSERT_TRUE(manifest_read(text, &m, &why)) << why;
    const auto sha256_of = [](const std::string& path) {
        const bytes b = read_file_bytes(path);
        return sha256_hex(b.data(), b.size());
    };
    std::map<std::string, std::string> to_sha256;
    for (const manifest_game& g : m.games) {
        if (g.digest) to_sha256[*g.digest] = sha256_of(dir / ("in/a/" + g.path));
        for (const manifest_texture& t : g.textures)
            if (t.image_digest) to_sha256[*t.image_digest] = sha256_of(dir / ("old/" + *t.image));
    }
    const auto replace_all = [&](const std::string& from, const std::string& to) {
        size_t n = 0;
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()), n++)
            text.replace(at, from.size(), to);
        EXPECT_GT(n, 0u) << from;
    };
    replace_all("\"format\": 2,\n  \"hash\": \"xxh128\"", "\"format\": 1,\n  \"hash\": \"sha256\"");
    replace_all("\"digest\": ", "\"sha256\": ");
    replace_all("\"image_digest\": ", "\"image_sha256\": ");
    for (const auto& [xxh128, sha256] : to_sha256) replace_all("\"" + xxh128 + "\"", "\"" + sha256 + "\"");
    write_file(dir / "old/velmora-manifest.json", text);
    ASSERT_TRUE(manifest_read(text, &m, &why)) << why;
    ASSERT_EQ(m.hash, digest_kind::sha256);

    // The same edit in both trees, and no stamps file: every image is read
    // and told by its digest.
    for (const std::string tree : {"old", "new"}) {
        const std::string p = dir / (tree + "/maps/s1.mld/rock~3.dds");
        bytes b = read_file_bytes(p);
        b[128] ^= 0x5A;
        write_file(p, b);
        fs::remove(dir / (tree + "/velmora-stamps.txt"));
    }
    const tool_result r = run_ti({"build", "-o", "out_old", "old"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, console_text("replaced\tmaps/s1.mld/rock~3.dds\n"
                                  "wrote\tout_old/maps/s1.mld\n"
                                  "1 game files written, 1 textures replaced, 0 unchanged, "
                                  "0 refused, 0 missing, 0 files not in the manifest\n"));
    EXPECT_EQ(run_ti({"build", "-o", "out_new", "new"}, dir.path()).status, 0);
    EXPECT_TRUE(tree_of(dir / "out_old") == tree_of(dir / "out_new"));
    const tool_result g = run_ti({"gallery", "old"}, dir.path());
    EXPECT_EQ(g.status, 0) << g.out;
    EXPECT_NE(g.out.find(console_text("edited\tmaps/s1.mld/rock~3.dds\n")), std::string::npos) << g.out;
    EXPECT_NE(g.out.find(", 1 edited, "), std::string::npos) << g.out;
}

// extract --png, an edit in PNG and build: the tree is the DDS tree with
// .png files of the same pixels; files saved again with the same pixels
// (here as RGBA, not grey) are read and are unchanged; an edited one comes
// back on a new extract, every other file byte for byte; a PNG file of
// another size is refused naming both sizes.
TEST_F(TiExtract, PngTreeEditedAndBuilt) {
    ASSERT_EQ(run_ti({"extract", "-q", "-o", "dds", "in/a"}, dir.path(), "/dev/null").status, 1);
    const tool_result x = run_ti({"extract", "-q", "--png", "-o", "png", "in/a"}, dir.path(), "/dev/null");
    EXPECT_EQ(x.status, 1) << "the broken file and the loop fail the run";
    EXPECT_NE(x.out.find(", 9 PNG files written, "), std::string::npos) << x.out;
    const std::map<std::string, bytes> ddss = tree_of(dir / "dds"), pngs = tree_of(dir / "png");
    std::vector<std::string> want, got;
    for (const auto& [p, b] : ddss)
        if (p.size() > 4 && p.substr(p.size() - 4) == ".dds") want.push_back(p.substr(0, p.size() - 4) + ".png");
    for (const auto& [p, b] : pngs)
        if (p.size() > 4 && p.substr(p.size() - 4) == ".png") {
            got.push_back(p);
            const bytes& dds = ddss.at(p.substr(0, p.size() - 4) + ".dds");
            EXPECT_TRUE(png_level0(b) == std::vector<uint8_t>([&] {
                            bytes px;  // 8-bit luminance as R, G, B, A
                            for (size_t i = 128; i < dds.size(); i++) px.insert(px.end(), {dds[i], dds[i], dds[i], 255});
                            return px;
                        }())) << p;
        }
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.size(), 9u);
    manifest m;
    std::string why;
    ASSERT_TRUE(manifest_read(read_text(dir / "png/velmora-manifest.json"), &m, &why)) << why;
    EXPECT_EQ(m.games[0].textures[0].image, "maps/s1.mld/rock.png");
    EXPECT_EQ(m.games[0].textures[0].image_format, "png");

    // Every image saved again as 8-bit RGBA with the same pixels, one edited.
    for (const std::string& p : got) {
        bytes px = png_level0(pngs.at(p));
        if (p == "maps/s1.mld/rock~3.png")
            for (size_t i = 0; i < px.size(); i += 4) std::fill(&px[i], &px[i] + 3, uint8_t(i / 4 * 3));
        bytes file;
        ASSERT_TRUE(write_png(px.data(), 8, 8, 4, &file));
        write_file(dir / ("png/" + p), file);
    }
    tool_result r = run_ti({"build", "-o", "out", "png"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(console_text("unchanged\tmaps/s1.mld/_con.png\n"
                                      "replaced\tmaps/s1.mld/rock~3.png\n")),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find(console_text("1 game files written, 1 textures replaced, 8 unchanged, 0 refused")),
              std::string::npos) << r.out;
    ASSERT_EQ(run_ti({"extract", "-q", "--png", "-o", "again", "out/maps"}, dir.path()).status, 0);
    const std::map<std::string, bytes> again = tree_of(dir / "again");
    for (const char* p : {"s1.mld/rock.png", "s1.mld/Rock~2.png", "s1.mld/top_.png"})
        EXPECT_TRUE(again.at(p) == pngs.at(std::string("maps/") + p)) << p;
    const bytes edited = png_level0(again.at("s1.mld/rock~3.png"));
    ASSERT_EQ(edited.size(), 256u);
    for (size_t i = 0; i < 64; i++) EXPECT_EQ(edited[4 * i], i * 3) << "pixel " << i;

    write_file(dir / "png/maps/s2.mll/deep.png", make_png({0, 8, false}, 4, 8, std::vector<uint16_t>(32, 0)));
    r = run_ti({"build", "-o", "out2", "png"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(console_text("refused\tmaps/s2.mll/deep.png\tsize differs: PNG 4x8, texture 8x8\n")),
              std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out2/maps/s2.mll"));
}
