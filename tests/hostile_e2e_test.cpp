// Hostile files, run end to end: truncated, wrapping, self-containing or
// over-deep containers, broken texture headers, lying AKLZ size fields and a
// write that fails midway. For each, the exact console bytes and exit status,
// the files that exist afterwards (DDS files whole, with their pixels), and
// that nothing beside the run's directory changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "support/containers.h"
#include "support/fixtures.h"
#include "support/gvr_build.h"
#include "support/lzss_enc.h"
#include "support/messages.h"
#include "support/run_tool.h"
#include "support/testenv.h"

namespace {

const std::string overrun = report_overrun("dec_lzss");
const std::string bad_gvr = report_bad_arg("dec_gvr");
const std::string write_fail = report_write_fail("dds_out");

bytes cut(bytes b, size_t n) {
    b.resize(b.size() - n);
    return b;
}

bytes patched32(bytes b, size_t at, uint32_t v) {
    put_be32(b.data() + at, v);
    return b;
}

// tex(0x11) as an LZSS stream that ends in a reference: its 17 first bytes
// as literals, then the grey level repeated by overlapping references to
// window position 4094, where the first 0x11 went.
bytes tex_stream() {
    lzss_writer w;
    const bytes t = tex(0x11);
    for (size_t i = 0; i < 17; i++) w.literal(t[i]);
    for (unsigned len : {18u, 18u, 18u, 9u}) w.ref(4094, len);
    return w.stream();
}

bytes aklz(const bytes& stream, uint32_t size_field) {
    bytes f = make_aklz({});
    put_be32(f.data() + 12, size_field);
    f.insert(f.end(), stream.begin(), stream.end());
    return f;
}


struct hostile_case {
    const char* what;
    std::string file;  // written into the run's directory and named on the command line
    bytes data;
    std::string out;   // console bytes after the banner; the exit status is always 0
    std::map<std::string, uint8_t> dds = {};  // DDS files left behind: grey level of their pixels
    unsigned long limit_fsize = 0;
    uint32_t pixels = 64;  // pixel bytes of every DDS file left behind
};

// Runs every case in its own directory run/ beside a file outside.txt, and
// checks the console, the directory's entries and the DDS files in it.
void run_cases(const std::vector<hostile_case>& cases) {
    const bytes outside = {'k', 'e', 'e', 'p'};
    for (const hostile_case& c : cases) {
        scoped_tmpdir tmp(false);
        ASSERT_EQ(mkdir((tmp / "run").c_str(), 0755), 0);
        const std::string run = tmp / "run";
        write_file(tmp / "outside.txt", outside);
        write_file(run + "/" + c.file, c.data);
        tool_result r = run_tool({c.file}, run, c.limit_fsize);
        EXPECT_EQ(compare_run(r, tool_expect(c.out, 0)), "") << c.what;

        std::vector<std::string> want = {c.file};
        for (const auto& [name, v] : c.dds) want.push_back(name);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(list_dir(run), want) << c.what;
        EXPECT_EQ(read_file_bytes(run + "/" + c.file), c.data) << c.what << ": the source changed";
        for (const auto& [name, v] : c.dds) {
            const bytes b = read_file_bytes(run + "/" + name);
            EXPECT_EQ(b.size(), 128u + c.pixels) << c.what << ": " << name;
            if (b.size() == 128u + c.pixels) {
                EXPECT_TRUE(bytes(b.begin() + 128, b.end()) == bytes(c.pixels, v))
                    << c.what << ": " << name;
            }
        }
        EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"outside.txt", "run"})) << c.what;
        EXPECT_EQ(read_file_bytes(tmp / "outside.txt"), outside) << c.what;
        // velmora_ti names exactly the files velmora_tc /f writes alone.
        if (c.limit_fsize == 0) {
            EXPECT_EQ(ti_listed_dds(c.file, run), tc_forced_alone(run + "/" + c.file).files)
                << c.what << ": velmora_ti list";
        }
    }
}

TEST(HostileRun, TruncatedAtEveryLevel) {
    const bytes two_mld = make_mld({{"a.gvr", tex(0x11)}, {"b.gvr", tex(0x22)}});
    const bytes two_mll = make_mll({{"a.gvr", tex(0x11)}, {"b.gvr", tex(0x22)}});
    const bytes mlk = make_mlk({make_mld({{"a.gvr", tex(0x11)}})});
    const bytes mll_of_cut_mld =
        make_mll({{"m.mld", cut(make_mld({{"a.gvr", tex(0x11)}}), 1)}, {"b.gvr", tex(0x22)}});
    run_cases({
        {"texture one byte short of its chunk", "t.gvr", cut(tex(0x11), 1),
         tex_line + bad_gvr + failure("t.gvr")},
        {"texture cut to 47 bytes, below any block", "t.gvr", cut(tex(0x11), 33), failure("t.gvr")},
        {"MLD cut inside its second texture", "f.mld", cut(two_mld, 1),
         tex_done("a.dds") + success("f.mld"), {{"a.dds", 0x11}}},
        {"MLD cut inside its table", "f.mld", bytes(two_mld.begin(), two_mld.begin() + 60),
         failure("f.mld")},
        {"MLL cut inside its second member", "f.mll", cut(two_mll, 1),
         tex_done("a.dds") + success("f.mll"), {{"a.dds", 0x11}}},
        {"MLL cut inside its table", "f.mll", bytes(two_mll.begin(), two_mll.begin() + 60),
         failure("f.mll")},
        {"MLK cut inside its member", "f.mlk", cut(mlk, 1), failure("f.mlk")},
        {"MLD member of an MLL cut short", "f.mll", mll_of_cut_mld,
         tex_done("b.dds") + success("f.mll"), {{"b.dds", 0x22}}},
        {"AKLZ stream whole", "t.gvr", aklz(tex_stream(), 80), tex_done("t.dds") + success("t.gvr"),
         {{"t.dds", 0x11}}},
        {"AKLZ stream cut inside its last reference", "t.gvr", cut(aklz(tex_stream(), 80), 1),
         overrun + failure("t.gvr")},
        {"AKLZ stream with a trailing byte", "t.gvr", [] {
             bytes f = aklz(tex_stream(), 80);
             f.push_back(0);
             return f;
         }(),
         overrun + failure("t.gvr")},
        {"AKLZ MLD cut inside a texture", "f.mld", make_aklz(cut(two_mld, 1)),
         tex_done("a.dds") + success("f.mld"), {{"a.dds", 0x11}}},
    });
}

// A size field above what the stream could give (9 bytes per stream byte)
// reports exactly what decoding reports; 9 x the stream is still decoded.
TEST(HostileRun, AklzSizeFields) {
    const uint32_t n = uint32_t(tex_stream().size());
    run_cases({
        {"size field 0x40000000", "t.gvr", aklz(tex_stream(), 0x40000000), overrun + failure("t.gvr")},
        {"size field 9 x stream + 1", "t.gvr", aklz(tex_stream(), 9 * n + 1), overrun + failure("t.gvr")},
        {"size field 9 x stream", "t.gvr", aklz(tex_stream(), 9 * n), overrun + failure("t.gvr")},
        {"size field one short", "t.gvr", aklz(tex_stream(), 79), overrun + failure("t.gvr")},
        {"size field above the limit", "t.gvr", aklz(tex_stream(), 0x40000001),
         report_unsupported("t.gvr") + failure("t.gvr")},
    });
}

// Offsets, sizes and counts whose sums pass 2^32 must not wrap around into
// the block; the entries before them keep their results.
TEST(HostileRun, SumsNearTwoToThe32) {
    const bytes two_mll = make_mll({{"a.gvr", tex(0x11)}, {"b.gvr", tex(0x22)}});
    const bytes two_mld = make_mld({{"a.gvr", tex(0x11)}, {"b.gvr", tex(0x22)}});
    const bytes mlk = make_mlk({make_mld({{"a.gvr", tex(0x11)}}), make_mld({{"b.gvr", tex(0x22)}})});
    run_cases({
        {"MLL member at 0xFFFFFFF0 of 0x20 bytes", "f.mll",
         patched32(patched32(two_mll, mll_entry_at(1) + 20, 0xFFFFFFF0), mll_entry_at(1) + 24, 0x20),
         tex_done("a.dds") + success("f.mll"), {{"a.dds", 0x11}}},
        {"MLL member of 0xFFFFFFF0 bytes", "f.mll",
         patched32(two_mll, mll_entry_at(1) + 24, 0xFFFFFFF0), tex_done("a.dds") + success("f.mll"),
         {{"a.dds", 0x11}}},
        {"MLK member at 0xFFFFFFF0 of 0x40 bytes", "f.mlk",
         patched32(patched32(mlk, mlk_entry_at(1) + 4, 0xFFFFFFF0), mlk_entry_at(1) + 8, 0x40),
         tex_done("a.dds") + success("f.mlk"), {{"a.dds", 0x11}}},
        {"MLD texture of 0xFFFFFFF0 bytes", "f.mld",
         patched32(two_mld, mld_size_at(24, 1), 0xFFFFFFF0), tex_done("a.dds") + success("f.mld"),
         {{"a.dds", 0x11}}},
        {"MLD table at 0xFFFFFFF0", "f.mld", patched32(two_mld, 16, 0xFFFFFFF0), failure("f.mld")},
        // 28 + 44 N wraps to 68 in 32 bits.
        {"MLD count 0x05D1745E", "f.mld", patched32(two_mld, 24, 0x05D1745E), failure("f.mld")},
        {"MLL count 0xFFFF", "f.mll", [&] {
             bytes b = two_mll;
             put_be16(b.data() + 4, 0xFFFF);
             return b;
         }(),
         failure("f.mll")},
        {"MLK count 0xFFFF", "f.mlk", [&] {
             bytes b = mlk;
             put_be16(b.data() + 4, 0xFFFF);
             return b;
         }(),
         failure("f.mlk")},
    });
}

TEST(HostileRun, ContainersAroundThemselves) {
    std::string skips;
    for (int i = 0; i < (host_is_le() ? 15 : 31); i++) skips += tex_skipped("t.dds");
    run_cases({
        // The archive is walked again at each of the 32 depths the bound
        // allows. Each walk rewrites the entries in host order where they
        // stand, so on a little-endian host t.gvr's offset, which does not
        // read the same in both byte orders, names the texture at every other
        // depth only: converted once, then 15 times found existing.
        {"MLL member that is the archive itself", "f.mll", make_self_mll(0x00010100, 0x100, 80, tex(0x11)),
         tex_done("t.dds") + skips + success("f.mll"), {{"t.dds", 0x11}}},
        // The walks share one budget of work for the file, so these end
        // soon, without a texture, with the line that says the walk was cut.
        {"MLL of two entries that are the archive", "f.mll", fan_out_mll(2),
         limit_line("f.mll") + failure("f.mll")},
        {"the same, AKLZ-compressed", "f.mll", make_aklz(fan_out_mll(2)),
         limit_line("f.mll") + failure("f.mll")},
        {"MLL of 2000 entries that are the archive", "f.mll", fan_out_mll(2000),
         limit_line("f.mll") + failure("f.mll")},
        {"texture 32 containers down", "f.mll", in_mlls(tex(0x77), "t.gvr", 32), tex_done("t.dds") + success("f.mll"),
         {{"t.dds", 0x77}}},
        {"texture 33 containers down", "f.mll", in_mlls(tex(0x77), "t.gvr", 33), failure("f.mll")},
    });
}

// The work budget charges what is converted, so textures that do not
// overlap never reach it, whatever their size fields say, and a texture
// skipped because its output exists converts nothing.
TEST(HostileRun, WorkBudgetKeepsHonestTextures) {
    auto grey = [](uint8_t v) { return make_gvrt(1, 0, 256, 256, bytes(65536, v)); };
    const std::string line = "format:01 00  width: 256  height: 256\n";
    auto wrote = [&](const std::string& dds) {
        return line + "  8bit intensity DDS File > " + dds + "\n";
    };
    bytes four = make_mll({{"a.gvr", grey(0x11)}, {"b.gvr", grey(0x22)}, {"c.gvr", grey(0x33)},
                           {"d.gvr", grey(0x44)}});
    for (size_t i = 0; i < 4; i++) {
        const uint32_t at = be32(four.data() + mll_entry_at(i) + 20);
        put_be32(four.data() + mll_entry_at(i) + 24, uint32_t(four.size()) - at);
    }
    bytes three = make_mll({{"t.gvr", grey(0x55)}, {"t.gvr", {}}, {"t.gvr", {}}});
    for (size_t i = 1; i < 3; i++)
        std::memcpy(three.data() + mll_entry_at(i) + 20, three.data() + mll_entry_at(0) + 20, 8);
    run_cases({
        {"four textures whose sizes run to the archive's end", "f.mll", four,
         wrote("a.dds") + wrote("b.dds") + wrote("c.dds") + wrote("d.dds") + success("f.mll"),
         {{"a.dds", 0x11}, {"b.dds", 0x22}, {"c.dds", 0x33}, {"d.dds", 0x44}}, 0, 65536},
        {"three references to one texture", "f.mll", three,
         wrote("t.dds") + line + "Existing file > t.dds  --Skip--\n" + line +
             "Existing file > t.dds  --Skip--\n" + success("f.mll"),
         {{"t.dds", 0x55}}, 0, 65536},
    });
}

TEST(HostileRun, TextureHeaders) {
    const bytes pal16(32, 0x12), pal256(512, 0x34);
    auto with_len = [](uint32_t len) { return make_gvrt(GX_I8, 0, 8, 8, bytes(64, 0x11), {.chunk_len = len}); };
    run_cases({
        {"chunk length 0", "t.gvr", with_len(0), tex_line + bad_gvr + failure("t.gvr")},
        {"chunk length 7", "t.gvr", with_len(7), tex_line + bad_gvr + failure("t.gvr")},
        {"chunk length 8: no data", "t.gvr", with_len(8),
         tex_line + report_unsupported("t.gvr") + failure("t.gvr")},
        {"chunk length 0xFFFFFFF8 (sum with 8 wraps to 0)", "t.gvr", with_len(0xFFFFFFF8),
         tex_line + bad_gvr + failure("t.gvr")},
        {"chunk length with its top byte set", "t.gvr", with_len(0xFF000048),
         tex_line + bad_gvr + failure("t.gvr")},
        // 32768 x 32768 x 4 bits is 2^32 bits: 0 in 32-bit arithmetic.
        {"I4 level of 2^32 bits", "t.gvr", make_gvrt(GX_I4, 0, 0x8000, 0x8000, bytes(64, 0)),
         "format:00 00  width:32768  height:32768\n" + report_unsupported("t.gvr") + failure("t.gvr")},
        {"RGBA8 65528 x 65528", "t.gvr", make_gvrt(GX_RGBA8, 0, 0xFFF8, 0xFFF8, bytes(64, 0)),
         "format:06 00  width:65528  height:65528\n" + report_unsupported("t.gvr") + failure("t.gvr")},
        {"CI4 whose data is exactly its palette", "t.gvr", make_gvrt(GX_CI4, 0x10, 8, 8, pal16),
         "format:08 10  width:   8  height:   8\n" + report_unsupported("t.gvr") + failure("t.gvr")},
        {"CI8 whose data is exactly its palette", "t.gvr", make_gvrt(GX_CI8, 0x20, 8, 8, pal256),
         "format:09 20  width:   8  height:   8\n" + report_unsupported("t.gvr") + failure("t.gvr")},
    });
}

// Entry names steer only the name check: every output lands in the run's
// directory, under the base name or a numbered fallback name.
TEST(HostileRun, EntryNamesThatPointElsewhere) {
    const bytes mll = make_mll({{"../up.gvr", tex(0x11)},
                                {"..\\x\\back.gvr", tex(0x22)},
                                {"/abs.gvr", tex(0x33)},
                                {"C:drive.gvr", tex(0x44)}});
    run_cases({
        {"names with separators and a drive", "f.mll", mll,
         tex_done("IMG00001.dds") + tex_done("back.dds") + tex_done("IMG00002.dds") + tex_done("IMG00003.dds") +
             success("f.mll"),
         {{"IMG00001.dds", 0x11}, {"back.dds", 0x22}, {"IMG00002.dds", 0x33}, {"IMG00003.dds", 0x44}}},
    });
}

// A file-size limit on the run (SIGXFSZ at its default action, which the
// tool ignores itself) makes the DDS write fall short, within the header or
// within the pixels: the report, no file, and the run goes on.
TEST(HostileRun, WriteFailsMidway) {
    if (windows_tool()) GTEST_SKIP() << "the file-size limit of a POSIX child does not reach a Windows program";
    const std::string fails = tex_line + "  8bit intensity" + write_fail + failure("t.gvr");
    run_cases({
        {"limit inside the header", "t.gvr", tex(0x11), fails, {}, 100},
        {"limit inside the pixels", "t.gvr", tex(0x11), fails, {}, 150},
        {"limit just large enough", "t.gvr", tex(0x11), tex_done("t.dds") + success("t.gvr"),
         {{"t.dds", 0x11}}, 192},
    });
}

// Links planted under the would-be output names, one dangling into the
// directory above and one to a file there: the existence test sees the link
// itself, so the texture is skipped, or with /f written under the next free
// numbered name; neither target is created or changed, nor the links. A link
// under a fallback name is never this texture's output: the next number is taken.
TEST(HostileRun, LinksUnderOutputNames) {
    if (windows_tool()) GTEST_SKIP() << "symbolic links are planted by POSIX calls";
    const bytes victim = {'k', 'e', 'e', 'p'};
    struct link_case {
        const char* what;
        std::vector<std::string> args;
        std::string file;
        bytes data;
        std::map<std::string, std::string> links;  // name in run/ -> target
        std::string out;
        std::string written;  // the DDS file expected, or empty
    };
    const bytes mld = make_mld({{"abc.gvr", tex(0x11)}, {"x:y.gvr", tex(0x22)}});
    const std::vector<link_case> cases = {
        {"dangling link", {"abc.gvr"}, "abc.gvr", tex(0x11), {{"abc.dds", "../none.dds"}},
         tex_skipped("abc.dds") + success("abc.gvr"), ""},
        {"link to a file outside", {"abc.gvr"}, "abc.gvr", tex(0x11), {{"abc.dds", "../victim.dds"}},
         tex_skipped("abc.dds") + success("abc.gvr"), ""},
        {"both kinds, /f", {"/f", "abc.gvr"}, "abc.gvr", tex(0x11),
         {{"abc.dds", "../victim.dds"}, {"abc_c00001.dds", "../none.dds"}},
         tex_line + "Existing file > abc.dds\n  8bit intensity DDS File > abc_c00002.dds\n" +
             success("abc.gvr"),
         "abc_c00002.dds"},
        {"links under a texture name and a fallback name", {"f.mld"}, "f.mld", mld,
         {{"abc.dds", "../victim.dds"}, {"IMG00001.dds", "../none.dds"}},
         tex_skipped("abc.dds") + tex_done("IMG00002.dds") + success("f.mld"), "IMG00002.dds"},
    };
    for (const link_case& c : cases) {
        scoped_tmpdir tmp(false);
        ASSERT_EQ(mkdir((tmp / "run").c_str(), 0755), 0);
        const std::string run = tmp / "run";
        write_file(tmp / "victim.dds", victim);
        write_file(run + "/" + c.file, c.data);
        for (const auto& [name, target] : c.links)
            ASSERT_EQ(symlink(target.c_str(), (run + "/" + name).c_str()), 0) << name;

        tool_result r = run_tool(c.args, run);
        EXPECT_EQ(compare_run(r, tool_expect(c.out, 0)), "") << c.what;

        EXPECT_EQ(list_dir(tmp.path()), (std::vector<std::string>{"run", "victim.dds"})) << c.what;
        EXPECT_EQ(read_file_bytes(tmp / "victim.dds"), victim) << c.what;
        std::vector<std::string> want = {c.file};
        for (const auto& [name, target] : c.links) {
            want.push_back(name);
            char buf[256];
            ssize_t n = readlink((run + "/" + name).c_str(), buf, sizeof buf);
            EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(n, 0))), target) << c.what;
        }
        if (!c.written.empty()) {
            want.push_back(c.written);
            struct stat st;
            ASSERT_EQ(lstat((run + "/" + c.written).c_str(), &st), 0) << c.what;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
            EXPECT_EQ(st.st_size, 128 + 64) << c.what;
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(list_dir(run), want) << c.what;
    }
}

}  // namespace
