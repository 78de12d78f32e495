// The MLD, MLL and MLK walkers on fixtures built in code. Textures are 8x8 I8
// chunks of one grey level each, so every DDS file tells by its pixels which
// texture it came from.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "container/container.h"
#include "base/byteorder.h"
#include "support/containers.h"
#include "support/fixtures.h"
#include "support/gvr_build.h"
#include "support/messages.h"
#include "support/testenv.h"

namespace {

// An 8x8 texture of format 2, which has no converter.
bytes bad_tex() { return make_gvrt(GX_IA4, 0, 8, 8, bytes(64, 0)); }

std::string refused(const std::string& name) {
    return "format:02 00  width:   8  height:   8\n" + report_unsupported(name);
}
std::string too_short() { return tex_line + report_bad_arg("dec_gvr"); }

using dds_list = std::vector<std::pair<std::string, uint8_t>>;  // file, grey level

// The working directory holds exactly these DDS files, each with 64 pixels of its level.
void expect_files(const scoped_tmpdir& tmp, const dds_list& want, const std::string& what) {
    std::vector<std::string> names;
    for (const auto& [file, v] : want) names.push_back(file);
    std::sort(names.begin(), names.end());
    ASSERT_EQ(list_dir(tmp.path()), names) << what;
    for (const auto& [file, v] : want) {
        bytes b = read_file_bytes(tmp / file);
        ASSERT_EQ(b.size(), 128u + 64u) << what << ": " << file;
        EXPECT_EQ(std::memcmp(b.data(), "DDS ", 4), 0) << what << ": " << file;
        for (size_t i = 128; i < b.size(); i++)
            if (b[i] != v) {
                ADD_FAILURE() << what << ": " << file << " byte " << i << " is " << int(b[i])
                              << ", want " << int(v);
                break;
            }
    }
}

void clear_dir(const scoped_tmpdir& tmp) {
    for (const std::string& f : list_dir(tmp.path())) std::remove((tmp / f).c_str());
}

// One walk over a fixture, with what it must print and write.
struct walk_case {
    const char* what;
    std::function<void(bytes&)> patch;
    int result;
    std::string out;
    dds_list files;
};

void run_cases(const bytes& base, const char* name, const std::vector<walk_case>& cases) {
    scoped_tmpdir tmp;
    for (const walk_case& c : cases) {
        clear_dir(tmp);
        tc_run run;
        bytes b = base;
        if (c.patch) c.patch(b);
        int r = -2;
        std::string out = capture_stdout([&] { r = dec_data(run, b.data(), uint32_t(b.size()), name); });
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(out, c.out) << c.what << ": " << show_bytes(out);
        expect_files(tmp, c.files, c.what);
    }
}

}  // namespace

TEST(Mld, FirstTextureIsSearchedIn4ByteSteps) {
    tc_run run;
    struct tcase {
        uint32_t table_at, gap;
        const char* index;  // prefix of the first texture
        bool found;
    };
    const tcase cases[] = {
        {24, 0, nullptr, true}, {24, 4, "GCIX", true}, {40, 8, nullptr, true},
        {24, 12, "GBIX", true}, {24, 1, nullptr, false}, {24, 2, "GCIX", false},
        {32, 3, nullptr, false}, {24, 6, "GBIX", false},
    };
    scoped_tmpdir tmp;
    for (const tcase& c : cases) {
        clear_dir(tmp);
        bytes b = make_mld({{"a.gvr", tex(0x11, c.index)}, {"b.gvr", tex(0x22)}},
                           {.table_at = c.table_at, .gap = c.gap});
        int r = -2;
        std::string out = capture_stdout([&] { r = dec_mld(run, b.data(), uint32_t(b.size())); });
        std::string what = "T " + std::to_string(c.table_at) + " gap " + std::to_string(c.gap) +
                           " prefix " + (c.index ? c.index : "none");
        EXPECT_EQ(r, c.found ? 0 : -1) << what;
        EXPECT_EQ(out, c.found ? tex_done("a.dds") + tex_done("b.dds") : "") << what << ": " << show_bytes(out);
        expect_files(tmp, c.found ? dds_list{{"a.dds", 0x11}, {"b.dds", 0x22}} : dds_list{}, what);
    }
}

// a, b, c back to back at 160, 240 and 320 of a 400-byte block; the entry
// sizes decide where each texture is taken to start.
TEST(Mld, EntrySizesPlaceTheTextures) {
    const bytes base = make_mld({{"a.gvr", tex(0x11)}, {"b.gvr", tex(0x22)}, {"c.gvr", tex(0x33)}});
    ASSERT_EQ(base.size(), 400u);
    auto size_of = [](size_t i, uint32_t v) {
        return [=](bytes& b) { put_be32(b.data() + mld_size_at(24, i), v); };
    };
    const dds_list abc = {{"a.dds", 0x11}, {"b.dds", 0x22}, {"c.dds", 0x33}};
    run_cases(base, "x.mld",
              {
                  {"as written", nullptr, 0, tex_done("a.dds") + tex_done("b.dds") + tex_done("c.dds"), abc},
                  {"b one byte past the end", size_of(1, 161), 0, tex_done("a.dds"), {{"a.dds", 0x11}}},
                  {"b up to the end", size_of(1, 160), 0, tex_done("a.dds") + tex_done("b.dds"),
                   {{"a.dds", 0x11}, {"b.dds", 0x22}}},
                  {"a 4 bytes too large", size_of(0, 84), 0, tex_done("a.dds"), {{"a.dds", 0x11}}},
                  {"a 4 bytes too small", size_of(0, 76), -1, too_short(), {}},
                  {"a wraps past 32 bits", size_of(0, 0xFFFFFFFF), -1, "", {}},
                  {"b unsupported",
                   [](bytes& b) {
                       bytes t = bad_tex();
                       std::copy(t.begin(), t.end(), b.begin() + 240);
                   },
                   0, tex_done("a.dds") + refused("b.gvr") + tex_done("c.dds"), {{"a.dds", 0x11}, {"c.dds", 0x33}}},
                  {"count 0", [](bytes& b) { put_be32(b.data() + 24, 0); }, -1, "", {}},
              });
}

TEST(Mld, SizeFieldsRewrittenInHostOrderUpToTheStop) {
    tc_run run;
    REQUIRE_LE_HOST();
    // The first entry must start like a texture, or the search runs past it.
    bytes z0(50, 0);
    std::memcpy(z0.data(), "GCIX", 4);
    bytes b = make_mld({{"z0", z0}, {"z1", bytes(60, 0)}, {"z2", bytes(70, 0)}});
    put_be32(b.data() + mld_size_at(24, 1), 0x01000000);  // past the end: the walk stops here
    const bytes before = b;
    EXPECT_EQ(dec_mld(run, b.data(), uint32_t(b.size())), -1);
    EXPECT_EQ(host32(b.data() + mld_size_at(24, 0)), 50u);
    EXPECT_EQ(host32(b.data() + mld_size_at(24, 1)), 0x01000000u);
    EXPECT_EQ(be32(b.data() + mld_size_at(24, 2)), 70u) << "entry behind the stop";
    for (size_t i = 0; i < 4; i++) {  // compare the rest unchanged
        b[mld_size_at(24, 0) + i] = before[mld_size_at(24, 0) + i];
        b[mld_size_at(24, 1) + i] = before[mld_size_at(24, 1) + i];
    }
    EXPECT_EQ(b, before) << "only the two size fields may change (T and N stay big-endian)";
}

TEST(Mld, TableBounds) {
    tc_run run;
    REQUIRE_LE_HOST();
    // One entry whose data is k zero bytes: the table ends at 72, the block at 72 + k.
    auto block = [](uint32_t k) { return make_mld({{"z", bytes(k, 0)}}); };
    struct tcase {
        const char* what;
        uint32_t k;
        std::function<void(bytes&)> patch;
        bool walked;
    };
    const tcase cases[] = {
        {"table ends 4 bytes before the end", 4, nullptr, false},
        {"table ends 5 bytes before the end", 5, nullptr, true},
        {"T + 4 at the end", 8, [](bytes& b) { put_be32(b.data() + 16, uint32_t(b.size() - 4)); },
         false},
        {"T + 4 past 32 bits", 8, [](bytes& b) { put_be32(b.data() + 16, 0xFFFFFFFE); }, false},
        {"44 N wraps to 0 in 32 bits", 8, [](bytes& b) { put_be32(b.data() + 24, 0x40000000); },
         false},
    };
    for (const tcase& c : cases) {
        bytes b = block(c.k);
        if (c.patch) c.patch(b);
        EXPECT_EQ(dec_mld(run, b.data(), uint32_t(b.size())), -1) << c.what;
        const uint8_t* f = b.data() + mld_size_at(24, 0);
        EXPECT_EQ(c.walked ? host32(f) : be32(f), c.k) << c.what;
    }
    bytes tiny(19, 0);  // too short to hold the table offset
    EXPECT_EQ(dec_mld(run, tiny.data(), uint32_t(tiny.size())), -1);
}

// Fields that hold no zero byte are read as exactly their length.
TEST(Containers, NamesFillingTheirFieldEndThere) {
    tc_run run;
    scoped_tmpdir tmp;
    const std::string n40(40, 'n'), n20(20, 'm');
    bytes mld = make_mld({{n40, tex(0x44)}});
    bytes mll = make_mll({{n20, tex(0x55)}});
    std::string out = capture_stdout([&] {
        EXPECT_EQ(dec_data(run, mld.data(), uint32_t(mld.size()), "x.mld"), 0);
        EXPECT_EQ(dec_data(run, mll.data(), uint32_t(mll.size()), "x.mll"), 0);
    });
    EXPECT_EQ(out, tex_done(n40 + ".dds") + tex_done(n20 + ".dds")) << show_bytes(out);
    expect_files(tmp, {{n40 + ".dds", 0x44}, {n20 + ".dds", 0x55}}, "names of 40 and 20 bytes");
}

// a, b, c at 104, 184 and 264 of a 344-byte MLL.
TEST(Mll, MembersByOffsetAndSize) {
    const bytes base = make_mll({{"a.gvr", tex(0x11)}, {"b.gvr", tex(0x22)}, {"c.gvr", tex(0x33)}});
    ASSERT_EQ(base.size(), 344u);
    auto field = [](size_t i, size_t at, uint32_t v) {
        return [=](bytes& b) { put_be32(b.data() + mll_entry_at(i) + at, v); };
    };
    const dds_list abc = {{"a.dds", 0x11}, {"b.dds", 0x22}, {"c.dds", 0x33}};
    run_cases(base, "x.mll",
              {
                  {"as written", nullptr, 0, tex_done("a.dds") + tex_done("b.dds") + tex_done("c.dds"), abc},
                  {"b one byte past the end", field(1, 24, 344 - 184 + 1), 0, tex_done("a.dds"),
                   {{"a.dds", 0x11}}},
                  {"b up to the end", field(1, 24, 344 - 184), 0, tex_done("a.dds") + tex_done("b.dds") + tex_done("c.dds"),
                   abc},
                  {"b offset wraps past 32 bits", field(1, 20, 0xFFFFFFF0), 0, tex_done("a.dds"),
                   {{"a.dds", 0x11}}},
                  {"b at a's offset", field(1, 20, 104), 0, tex_done("a.dds") + tex_done("b.dds") + tex_done("c.dds"),
                   {{"a.dds", 0x11}, {"b.dds", 0x11}, {"c.dds", 0x33}}},
                  {"b unsupported",
                   [](bytes& b) {
                       bytes t = bad_tex();
                       std::copy(t.begin(), t.end(), b.begin() + 184);
                   },
                   0, tex_done("a.dds") + refused("b.gvr") + tex_done("c.dds"), {{"a.dds", 0x11}, {"c.dds", 0x33}}},
                  {"count 0", [](bytes& b) { put_be16(b.data() + 4, 0); }, -1, "", {}},
                  {"table past the end", [](bytes& b) { put_be16(b.data() + 4, 11); }, -1, "", {}},
              });
}

TEST(Mlk, MembersAreWalkedAsMld) {
    tc_run run;
    const bytes a = make_mld({{"a.gvr", tex(0x11)}});
    const bytes bc = make_mld({{"b.gvr", tex(0x22)}, {"c.gvr", tex(0x33, "GCIX")}});
    auto starting = [&](const char* magic) {
        bytes m = a;
        std::memcpy(m.data(), magic, 4);
        return m;
    };
    struct tcase {
        const char* what;
        bytes block;
        int result;
        std::string out;
        dds_list files;
    };
    const dds_list abc = {{"a.dds", 0x11}, {"b.dds", 0x22}, {"c.dds", 0x33}};
    const std::vector<tcase> cases = {
        {"47-byte member passed over", make_mlk({bytes(47, 0xEE), a, bc}), 0,
         tex_done("a.dds") + tex_done("b.dds") + tex_done("c.dds"), abc},
        {"48-byte member walked, fails", make_mlk({a, bytes(48, 0), bc}), 0,
         tex_done("a.dds") + tex_done("b.dds") + tex_done("c.dds"), abc},
        {"members all small", make_mlk({bytes(47, 0), bytes(1, 0), {}}), -1, "", {}},
        {"member beginning GCIX", make_mlk({starting("GCIX")}), 0, tex_done("a.dds"), {{"a.dds", 0x11}}},
        {"member beginning GVRT", make_mlk({starting("GVRT")}), 0, tex_done("a.dds"), {{"a.dds", 0x11}}},
        {"member beginning GBIX", make_mlk({starting("GBIX")}), 0, tex_done("a.dds"), {{"a.dds", 0x11}}},
        {"no members", make_mlk({}), -1, "", {}},
    };
    scoped_tmpdir tmp;
    for (const tcase& c : cases) {
        clear_dir(tmp);
        bytes b = c.block;
        int r = -2;
        std::string out = capture_stdout([&] { r = dec_data(run, b.data(), uint32_t(b.size()), "x.mlk"); });
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(out, c.out) << c.what << ": " << show_bytes(out);
        expect_files(tmp, c.files, c.what);
    }

    // A member reaching one byte past the end stops the walk there.
    clear_dir(tmp);
    bytes b = make_mlk({a, bc, a});
    put_be32(b.data() + mlk_entry_at(1) + 8, uint32_t(b.size() - be32(b.data() + mlk_entry_at(1) + 4) + 1));
    std::string out = capture_stdout([&] { EXPECT_EQ(dec_mlk(run, b.data(), uint32_t(b.size())), 0); });
    EXPECT_EQ(out, tex_done("a.dds")) << show_bytes(out);
}

TEST(Archives, TableFitsExactlyAndFieldsTurnHostOrder) {
    tc_run run;
    REQUIRE_LE_HOST();
    struct kind {
        const char* name;
        int (*walk)(run_ctx&, uint8_t*, uint32_t, unsigned);
        size_t entry_len, off_at;
        bytes (*make)(const std::vector<uint32_t>& sizes);
    };
    const kind kinds[] = {
        {"MLL", dec_mll, 32, 20,
         [](const std::vector<uint32_t>& s) {
             std::vector<named_block> m;
             for (uint32_t n : s) m.push_back({"z", bytes(n, 0)});
             return make_mll(m);
         }},
        {"MLK", dec_mlk, 16, 4,
         [](const std::vector<uint32_t>& s) {
             std::vector<bytes> m;
             for (uint32_t n : s) m.push_back(bytes(n, 0));
             return make_mlk(m);
         }},
    };
    for (const kind& k : kinds) {
        auto off = [&](size_t i) { return 8 + k.entry_len * i + k.off_at; };
        // One empty member: the block is the header and the table, nothing more.
        bytes exact = k.make({0});
        ASSERT_EQ(exact.size(), 8 + k.entry_len);
        EXPECT_EQ(k.walk(run, exact.data(), uint32_t(exact.size()), 0), -1);
        EXPECT_EQ(host32(exact.data() + off(0)), exact.size()) << k.name << " table ends at the end";
        bytes short1 = k.make({0});
        EXPECT_EQ(k.walk(run, short1.data(), uint32_t(short1.size() - 1), 0), -1);
        EXPECT_EQ(be32(short1.data() + off(0)), exact.size()) << k.name << " table 1 byte too long";

        // Three members, the second reaching past the end: the third is not reached.
        bytes b = k.make({10, 60, 20});
        const uint32_t o0 = be32(b.data() + off(0)), o1 = be32(b.data() + off(1));
        put_be32(b.data() + off(1) + 4, 0x7FFFFFFF);
        const bytes before = b;
        EXPECT_EQ(k.walk(run, b.data(), uint32_t(b.size()), 0), -1);
        EXPECT_EQ(host32(b.data() + off(0)), o0) << k.name;
        EXPECT_EQ(host32(b.data() + off(0) + 4), 10u) << k.name;
        EXPECT_EQ(host32(b.data() + off(1)), o1) << k.name;
        EXPECT_EQ(host32(b.data() + off(1) + 4), 0x7FFFFFFFu) << k.name;
        EXPECT_EQ(be32(b.data() + off(2) + 4), 20u) << k.name << " entry behind the stop";
        for (size_t i = 0; i < 2; i++)
            for (size_t j = 0; j < 8; j++) b[off(i) + j] = before[off(i) + j];
        EXPECT_EQ(b, before) << k.name << ": only the fields of entries 0 and 1 may change";
    }
}

TEST(Containers, NestedArchivesReachEveryTexture) {
    tc_run run;
    scoped_tmpdir tmp;
    bytes no_marker = make_mld({{"d.gvr", tex(0x44)}}, {.marker = false});
    bytes mlk = make_mlk({make_mld({{"a.gvr", tex(0x11, "GCIX")}, {"b.gvr", tex(0x22)}}),
                          bytes(20, 0), make_mld({{"c.gvr", tex(0x33)}})});
    bytes top = make_mll({
        {"pack.mlk", mlk},
        {"inner.mld", no_marker},
        {"bare.gvr", tex(0x55, "GCIX")},
        {"tex.mll", tex(0x66)},  // a texture is one whatever its name
        {"junk.bin", bytes(64, 0)},
        {"sub.MLL", make_mll({{"f.gvr", tex(0x77, "GBIX")}})},
    });
    int r = -2;
    std::string out = capture_stdout([&] { r = dec_data(run, top.data(), uint32_t(top.size()), "top.Mll"); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out, tex_done("a.dds") + tex_done("b.dds") + tex_done("c.dds") + tex_done("d.dds") + tex_done("bare.dds") + tex_done("tex.dds") +
                       tex_done("f.dds"))
        << show_bytes(out);
    expect_files(tmp,
                 {{"a.dds", 0x11}, {"b.dds", 0x22}, {"c.dds", 0x33}, {"d.dds", 0x44},
                  {"bare.dds", 0x55}, {"tex.dds", 0x66}, {"f.dds", 0x77}},
                 "nested");
}

// A file's own block is depth 0; every entry one more; an MLK member walked as
// an MLD one more, its textures the next. Depth 32 is taken, 33 refused.
TEST(Containers, NestingDepthCounts) {
    tc_run run;
    scoped_tmpdir tmp;
    bytes in_mlk = make_mlk({make_mld({{"k.gvr", tex(0x22)}})});
    struct tcase {
        const char* what;
        bytes block;
        bool converted;
        const char* dds;  // the file it is converted into
    };
    const std::vector<tcase> cases = {
        {"texture at 32 in MLLs", in_mlls(tex(0x11), "t.gvr", 32), true, "t.dds"},
        {"texture at 33 in MLLs", in_mlls(tex(0x11), "t.gvr", 33), false, "t.dds"},
        {"texture at 32 behind an MLK", in_mlls(in_mlk, "k.mlk", 30), true, "k.dds"},
        {"texture at 33 behind an MLK", in_mlls(in_mlk, "k.mlk", 31), false, "k.dds"},
    };
    for (const tcase& c : cases) {
        clear_dir(tmp);
        bytes b = c.block;
        int r = -2;
        std::string out = capture_stdout([&] { r = dec_data(run, b.data(), uint32_t(b.size()), "top.mll"); });
        EXPECT_EQ(r, c.converted ? 0 : -1) << c.what;
        EXPECT_EQ(out, c.converted ? tex_done(c.dds) : "") << c.what << ": " << show_bytes(out);
    }
}

// An MLL whose first member is the archive itself. The sizes read the same in
// either byte order, so every level finds the same table again; the walk must
// still end. The texture beside it is reached from every level up to depth 32.
TEST(Containers, SelfContainingArchiveEnds) {
    tc_run run;
    scoped_tmpdir tmp;
    const uint32_t S = 0x01000001, at = 0x00010100, len = 0x00010100;
    bytes b(S, 0);
    put_be16(b.data() + 4, 2);
    b[6] = b[7] = 0xFF;
    std::memcpy(b.data() + mll_entry_at(0), "self.mll", 8);
    put_be32(b.data() + mll_entry_at(0) + 20, 0);
    put_be32(b.data() + mll_entry_at(0) + 24, S);
    std::memcpy(b.data() + mll_entry_at(1), "t.gvr", 5);
    put_be32(b.data() + mll_entry_at(1) + 20, at);
    put_be32(b.data() + mll_entry_at(1) + 24, len);
    bytes t = tex(0x11);
    std::copy(t.begin(), t.end(), b.begin() + at);

    int r = -2;
    std::string out = capture_stdout([&] { r = dec_data(run, b.data(), S, "self.mll"); });
    EXPECT_EQ(r, 0);
    // Levels 0 to 31 reach the texture (depths 1 to 32); the deepest converts it first.
    std::string want = tex_done("t.dds");
    for (int i = 0; i < 31; i++) want += tex_skipped("t.dds");
    EXPECT_EQ(out, want) << show_bytes(out.substr(0, 400));
    expect_files(tmp, {{"t.dds", 0x11}}, "self-containing");
}
