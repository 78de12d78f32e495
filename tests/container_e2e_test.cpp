// The built tool on container files: exact console bytes and the DDS files
// it leaves behind. Textures are 8x8 I8 chunks of one grey level each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pixel/byteorder.h"
#include "support/containers.h"
#include "support/gvr_build.h"
#include "support/lzss_enc.h"
#include "support/run_tool.h"
#include "support/testenv.h"

namespace {

const std::string sjis_unsupported =
    "\x82\xB1\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCD\x94\xF1\x91\xCE\x89\x9E"
    "\x82\xC5\x82\xB7\x81\x42";

bytes tex(uint8_t v, const char* index = nullptr) {
    return make_gvrt(GX_I8, 0, 8, 8, bytes(64, v), {.index = index});
}

std::string done(const std::string& base) {
    return "format:01 00  width:   8  height:   8\n  8bit intensity DDS File > " + base + ".dds\n";
}


}  // namespace

TEST(ContainerRun, FilesOfEachKind) {
    bytes deep = tex(0x77);
    std::string n = "t.gvr";
    for (int i = 0; i < 33; i++) {  // the texture 33 containers down
        deep = make_mll({{n, deep}});
        n = "n.mll";
    }
    bytes not_archive = make_mll({{"x.gvr", tex(0x11)}});
    not_archive[7] = 0xFE;

    std::string skips;
    for (int i = 0; i < 31; i++)
        skips += "format:01 00  width:   8  height:   8\nExisting file > t.dds  --Skip--\n";

    struct tcase {
        const char* file;
        bytes data;
        std::string out;  // after the banner
        std::vector<std::pair<std::string, uint8_t>> dds;
        // Where the Windows build differs: its output and files.
        windows_expect windows = {};
        std::vector<std::pair<std::string, uint8_t>> windows_dds = {};
    };
    const std::vector<tcase> cases = {
        {"plain.mld",
         make_mld({{"a.gvr", tex(0x11, "GCIX")}, {"b.gvr", tex(0x22)}}, {.gap = 8}),
         done("a") + done("b") + "Success > plain.mld\n\n",
         {{"a.dds", 0x11}, {"b.dds", 0x22}}},
        {"packed.mld",
         make_aklz(make_mld({{"c.tex", tex(0x33, "GBIX")}, {"d", tex(0x44)}})),
         done("c") + done("d") + "Success > packed.mld\n\n",
         {{"c.dds", 0x33}, {"d.dds", 0x44}}},
        {"NEST.MLL",
         make_mll({{"pack.mlk", make_mlk({bytes(30, 0), make_mld({{"e.gvr", tex(0x55)}})})},
                   {"f.gvr", tex(0x66, "GCIX")},
                   {"inner.mld", make_mld({{"g.gvr", tex(0x77)}}, {.marker = false})}}),
         done("e") + done("f") + done("g") + "Success > NEST.MLL\n\n",
         {{"e.dds", 0x55}, {"f.dds", 0x66}, {"g.dds", 0x77}}},
        {"bad.mld",
         make_mld({{"u.gvr", make_gvrt(GX_IA4, 0, 8, 8, bytes(64, 0))}}),
         "format:02 00  width:   8  height:   8\nError!  " + sjis_unsupported +
             "> u.gvr\nFailure > bad.mld\n\n",
         {}},
        {"deep.mll", deep, "Failure > deep.mll\n\n", {}},
        {"odd.mll", not_archive, "Failure > odd.mll\n\n", {}},
        {"self.mll",
         make_self_mll(0x01000001, 0x00010100, 0x00010100, tex(0x11)),
         done("t") + skips + "Success > self.mll\n\n",
         {{"t.dds", 0x11}}},
        // Windows file names ignore letter case: the second texture's name exists.
        {"case.mld",
         make_mld({{"tex.gvr", tex(0x11)}, {"TEX.gvr", tex(0x22)}}),
         done("tex") + done("TEX") + "Success > case.mld\n\n",
         {{"TEX.dds", 0x22}, {"tex.dds", 0x11}},
         on_windows(done("tex") +
                        "format:01 00  width:   8  height:   8\nExisting file > TEX.dds  --Skip--\n"
                        "Success > case.mld\n\n",
                    0),
         {{"tex.dds", 0x11}}},
    };
    for (const tcase& c : cases) {
        scoped_tmpdir tmp(false);
        write_file(tmp / c.file, c.data);
        tool_result r = run_tool({c.file}, tmp.path());
        EXPECT_EQ(compare_run(r, host_expect(tool_expect(c.out, 0), c.windows)), "") << c.file;

        const auto& dds = c.windows.given && windows_tool() ? c.windows_dds : c.dds;
        std::vector<std::string> want = {c.file};
        for (const auto& [f, v] : dds) want.push_back(f);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(list_dir(tmp.path()), want) << c.file;
        for (const auto& [f, v] : dds) {
            bytes b = read_file_bytes(tmp / f);
            if (b.size() != 128u + 64u) {
                ADD_FAILURE() << c.file << ": " << f << " has " << b.size() << " bytes";
                continue;
            }
            EXPECT_EQ(bytes(b.begin() + 128, b.end()), bytes(64, v)) << c.file << ": " << f;
        }
    }
}
