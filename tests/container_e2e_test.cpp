// The built tool on container files: exact console bytes and the DDS files
// it leaves behind. Textures are 8x8 I8 chunks of one grey level each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/byteorder.h"
#include "support/containers.h"
#include "support/gvr_build.h"
#include "support/lzss_enc.h"
#include "support/messages.h"
#include "support/run_tool.h"
#include "support/testenv.h"

TEST(ContainerRun, FilesOfEachKind) {
    const bytes deep = in_mlls(tex(0x77), "t.gvr", 33);  // the texture 33 containers down
    bytes not_archive = make_mll({{"x.gvr", tex(0x11)}});
    not_archive[7] = 0xFE;

    std::string skips;
    for (int i = 0; i < 31; i++) skips += tex_skipped("t.dds");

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
         tex_done("a.dds") + tex_done("b.dds") + success("plain.mld"),
         {{"a.dds", 0x11}, {"b.dds", 0x22}}},
        {"packed.mld",
         make_aklz(make_mld({{"c.tex", tex(0x33, "GBIX")}, {"d", tex(0x44)}})),
         tex_done("c.dds") + tex_done("d.dds") + success("packed.mld"),
         {{"c.dds", 0x33}, {"d.dds", 0x44}}},
        {"NEST.MLL",
         make_mll({{"pack.mlk", make_mlk({bytes(30, 0), make_mld({{"e.gvr", tex(0x55)}})})},
                   {"f.gvr", tex(0x66, "GCIX")},
                   {"inner.mld", make_mld({{"g.gvr", tex(0x77)}}, {.marker = false})}}),
         tex_done("e.dds") + tex_done("f.dds") + tex_done("g.dds") + success("NEST.MLL"),
         {{"e.dds", 0x55}, {"f.dds", 0x66}, {"g.dds", 0x77}}},
        {"bad.mld",
         make_mld({{"u.gvr", make_gvrt(GX_IA4, 0, 8, 8, bytes(64, 0))}}),
         "format:02 00  width:   8  height:   8\n" + report_unsupported("u.gvr") +
             failure("bad.mld"),
         {}},
        {"deep.mll", deep, failure("deep.mll"), {}},
        {"odd.mll", not_archive, failure("odd.mll"), {}},
        {"self.mll",
         make_self_mll(0x01000001, 0x00010100, 0x00010100, tex(0x11)),
         tex_done("t.dds") + skips + success("self.mll"),
         {{"t.dds", 0x11}}},
        // Windows file names ignore letter case: the second texture's name exists.
        {"case.mld",
         make_mld({{"tex.gvr", tex(0x11)}, {"TEX.gvr", tex(0x22)}}),
         tex_done("tex.dds") + tex_done("TEX.dds") + success("case.mld"),
         {{"TEX.dds", 0x22}, {"tex.dds", 0x11}},
         on_windows(tex_done("tex.dds") + tex_skipped("TEX.dds") + success("case.mld"), 0),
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
