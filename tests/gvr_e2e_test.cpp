// GVR files through the whole tool: console bytes, exit status and the DDS
// files left in the working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/byteorder.h"
#include "support/containers.h"
#include "support/gvr_build.h"
#include "support/run_tool.h"
#include "support/messages.h"
#include "support/testenv.h"

namespace {

const std::string cmpr8 = "format:0E 00  width:   8  height:   8\n";

const std::string no_file = report_no_file();
const std::string read_fail = report_read_fail("read_file");

// Runs args in cwd and checks the console bytes and the exit status, which
// are the same on both hosts unless windows is given.
void expect_run(const std::vector<std::string>& args, const std::string& cwd,
                const std::string& want, const windows_expect& windows = {}) {
    const tool_result r = run_tool(args, cwd);
    EXPECT_EQ(compare_run(r, host_expect(tool_expect(want, 0), windows)), "");
}

TEST(GvrE2E, BareTextureWithMipmaps) {
    scoped_tmpdir dir;
    write_file("tex.gvr", make_gvrt(GX_CMPR, 0, 256, 256, bytes(43680, 0x55)));
    expect_run({"tex.gvr"}, dir.path(),
               "format:0E 00  width: 256  height: 256\n"
               "            DXT1 DDS File > tex.dds\n"
               "Success > tex.gvr\n\n");
    const bytes dds = read_file_bytes("tex.dds");
    ASSERT_EQ(dds.size(), 128u + 43680u);
    EXPECT_EQ(le32(dds.data() + 28), 6u) << "mipmap count";
}

TEST(GvrE2E, IndexPrefixedTexture) {
    scoped_tmpdir dir;
    write_file("pre.gvr", make_gvrt(GX_CMPR, 0, 8, 8, bytes(32, 0x55), {.index = "GCIX"}));
    expect_run({"pre.gvr"}, dir.path(),
               cmpr8 + "            DXT1 DDS File > pre.dds\nSuccess > pre.gvr\n\n");
    EXPECT_EQ(read_file_bytes("pre.dds").size(), 128u + 32u);
}

TEST(GvrE2E, UnsupportedTextureFails) {
    scoped_tmpdir dir;
    write_file("bad.gvr", make_gvrt(GX_IA8, 0, 8, 8, bytes(256)));
    expect_run(
        {"bad.gvr"}, dir.path(),
        "format:03 00  width:   8  height:   8\n" + report_unsupported("bad.gvr") + failure("bad.gvr"));
    EXPECT_EQ(list_dir("."), std::vector<std::string>{"bad.gvr"});
}

// On Windows a colon after the first letter makes a drive prefix: the search
// looks on drive A:, which does not exist, and finds nothing.
TEST(GvrE2E, UnusableNameGetsImgName) {
    scoped_tmpdir dir;
    write_file("a:b.gvr", make_gvrt(GX_CMPR, 0, 8, 8, bytes(32)));
    expect_run({"a:b.gvr"}, dir.path(),
               cmpr8 + "            DXT1 DDS File > IMG00001.dds\nSuccess > a:b.gvr\n\n",
               on_windows(no_file, 255));
    EXPECT_EQ(file_exists("IMG00001.dds"), !windows_tool());
}

// A base name that Windows reserves for a device, whatever its letter case
// and whatever follows its first dot, would open the device rather than a
// file there: the Windows build gives such a texture the next IMG name. The
// POSIX build has no such names. Names that only look like devices are kept.
TEST(GvrE2E, DeviceNamesGetImgNamesOnWindows) {
    scoped_tmpdir dir;
    const std::vector<std::string> names = {"CON.gvr",    "nul.x.gvr", "Com1.gvr", "lpt9",
                                            "CONIN$.gvr", "conout$.a", "aux .gvr", "prn",
                                            "COM0.gvr",   "LPT10.gvr", "CONX.gvr", "xnul.gvr"};
    const std::vector<std::string> posix = {"CON",  "nul.x", "Com1", "lpt9",  "CONIN$", "conout$",
                                            "aux ", "prn",   "COM0", "LPT10", "CONX",   "xnul"};
    const std::vector<std::string> windows = {"IMG00001", "IMG00002", "IMG00003", "IMG00004",
                                              "IMG00005", "IMG00006", "IMG00007", "IMG00008",
                                              "COM0",     "LPT10",    "CONX",     "xnul"};
    std::vector<named_block> textures;
    for (size_t i = 0; i < names.size(); i++)
        textures.push_back({names[i], make_gvrt(GX_CMPR, 0, 8, 8, bytes(32, uint8_t(i)))});
    write_file("dev.mld", make_mld(textures));

    auto console = [&](const std::vector<std::string>& bases) {
        std::string out;
        for (const std::string& b : bases)
            out += cmpr8 + "            DXT1 DDS File > " + b + ".dds\n";
        return out + "Success > dev.mld\n\n";
    };
    expect_run({"dev.mld"}, dir.path(), console(posix), on_windows(console(windows), 0));
    const std::vector<std::string>& want = windows_tool() ? windows : posix;
    for (size_t i = 0; i < want.size(); i++) {
        const bytes dds = read_file_bytes(want[i] + ".dds");
        ASSERT_EQ(dds.size(), 128u + 32u) << want[i];
        EXPECT_EQ(dds[128], uint8_t(i)) << want[i] << ": the texture's own bytes";
    }
}

// Sources in another directory: the DDS files land in the working directory.
// A slash separates only on POSIX; a drive prefix is a place only on Windows.
TEST(GvrE2E, SourcesInAnotherDirectory) {
    struct dir_case {
        const char* what;
        std::string arg;
        tool_expect posix;
        std::vector<std::string> dds;  // written into the working directory
        windows_expect windows = {};
        std::vector<std::string> windows_dds = {};  // where windows is given
    };
    const std::string a = cmpr8 + "            DXT1 DDS File > a.dds\nSuccess > a.gvr\n\n";
    const std::string b = cmpr8 + "            DXT1 DDS File > b.dds\nSuccess > b.gvr\n\n";
    const std::string here = "w";  // the working directory, inside the case's directory
    const dir_case cases[] = {
        {"backslash pattern", "sub\\*.gvr", tool_expect(a + b, 0), {"a.dds", "b.dds"}},
        {"relative path through the parent",
         "..\\" + here + "\\sub\\a.gvr",
         tool_expect(a, 0),
         {"a.dds"}},
        {"slash pattern",
         "sub/*.gvr",
         tool_expect(a + b, 0),
         {"a.dds", "b.dds"},
         on_windows(read_fail + "Failure > a.gvr\n\n" + read_fail + "Failure > b.gvr\n\n", 0)},
        {"drive prefix and directory",
         "Z:sub\\a.gvr",
         tool_expect(no_file, 255),
         {},
         on_windows(a, 0),
         {"a.dds"}},
    };
    for (const dir_case& c : cases) {
        scoped_tmpdir tmp(false);
        const std::string cwd = tmp / here;
        ASSERT_EQ(mkdir(cwd.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((cwd + "/sub").c_str(), 0755), 0);
        write_file(cwd + "/sub/a.gvr", make_gvrt(GX_CMPR, 0, 8, 8, bytes(32)));
        write_file(cwd + "/sub/b.gvr", make_gvrt(GX_CMPR, 0, 8, 8, bytes(32)));
        const tool_result r = run_tool({c.arg}, cwd);
        EXPECT_EQ(compare_run(r, host_expect(c.posix, c.windows)), "") << c.what;
        std::vector<std::string> want = c.windows.given && windows_tool() ? c.windows_dds : c.dds;
        want.push_back("sub");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(list_dir(cwd), want) << c.what;
        EXPECT_EQ(list_dir(cwd + "/sub"), (std::vector<std::string>{"a.gvr", "b.gvr"})) << c.what;
    }
}

// An existing output is kept: skipped (still a success), or with /f written
// beside it under the first free numbered name.
TEST(GvrE2E, ExistingOutput) {
    scoped_tmpdir dir;
    write_file("tex.gvr", make_gvrt(GX_CMPR, 0, 8, 8, bytes(32)));
    write_file("tex.dds", std::string("keep"));
    expect_run({"tex.gvr"}, dir.path(),
               cmpr8 + "Existing file > tex.dds  --Skip--\nSuccess > tex.gvr\n\n");
    expect_run({"/f", "tex.gvr"}, dir.path(),
               cmpr8 +
                   "Existing file > tex.dds\n"
                   "            DXT1 DDS File > tex_c00001.dds\n"
                   "Success > tex.gvr\n\n");
    EXPECT_EQ(read_file_bytes("tex.dds"), bytes({'k', 'e', 'e', 'p'}));
    EXPECT_EQ(read_file_bytes("tex_c00001.dds").size(), 128u + 32u);
    EXPECT_EQ(list_dir("."), (std::vector<std::string>{"tex.dds", "tex.gvr", "tex_c00001.dds"}));
}

}  // namespace
