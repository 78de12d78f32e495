// GVR files through the whole tool: console bytes, exit status and the DDS
// files left in the working directory.
#include <gtest/gtest.h>

#include <string>

#include "pixel/byteorder.h"
#include "support/gvr_build.h"
#include "support/run_tool.h"
#include "support/testenv.h"

namespace {

const std::string unsupported = "Error!  "
                                "\x82\xb1\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcd\x94\xf1"
                                "\x91\xce\x89\x9e\x82\xc5\x82\xb7\x81\x42"
                                "> ";
const std::string cmpr8 = "format:0E 00  width:   8  height:   8\n";

void expect_run(const std::vector<std::string>& args, const std::string& cwd,
                const std::string& want) {
    const tool_result r = run_tool(args, cwd);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(show_bytes(r.out), show_bytes(tool_banner() + want));
}

TEST(gvr_e2e, bare_texture_with_mipmaps) {
    scoped_tmpdir dir;
    write_file("tex.gvr", make_gvrt(14, 0, 256, 256, bytes(43680, 0x55)));
    expect_run({"tex.gvr"}, dir.path(),
               "format:0E 00  width: 256  height: 256\n"
               "            DXT1 DDS File > tex.dds\n"
               "Success > tex.gvr\n\n");
    const bytes dds = read_file_bytes("tex.dds");
    ASSERT_EQ(dds.size(), 128u + 43680u);
    EXPECT_EQ(le32(dds.data() + 28), 6u) << "mipmap count";
}

TEST(gvr_e2e, index_prefixed_texture) {
    scoped_tmpdir dir;
    write_file("pre.gvr", make_gvrt(14, 0, 8, 8, bytes(32, 0x55), {.index = "GCIX"}));
    expect_run({"pre.gvr"}, dir.path(),
               cmpr8 + "            DXT1 DDS File > pre.dds\nSuccess > pre.gvr\n\n");
    EXPECT_EQ(read_file_bytes("pre.dds").size(), 128u + 32u);
}

TEST(gvr_e2e, unsupported_texture_fails) {
    scoped_tmpdir dir;
    write_file("bad.gvr", make_gvrt(3, 0, 8, 8, bytes(256)));
    expect_run({"bad.gvr"}, dir.path(),
               "format:03 00  width:   8  height:   8\n" + unsupported +
                   "bad.gvr\nFailure > bad.gvr\n\n");
    EXPECT_EQ(list_dir("."), std::vector<std::string>{"bad.gvr"});
}

TEST(gvr_e2e, unusable_name_gets_img_name) {
    scoped_tmpdir dir;
    write_file("a:b.gvr", make_gvrt(14, 0, 8, 8, bytes(32)));
    expect_run({"a:b.gvr"}, dir.path(),
               cmpr8 + "            DXT1 DDS File > IMG00001.dds\nSuccess > a:b.gvr\n\n");
    EXPECT_TRUE(file_exists("IMG00001.dds"));
}

// An existing output is kept: skipped (still a success), or with /f written
// beside it under the first free numbered name.
TEST(gvr_e2e, existing_output) {
    scoped_tmpdir dir;
    write_file("tex.gvr", make_gvrt(14, 0, 8, 8, bytes(32)));
    write_file("tex.dds", std::string("keep"));
    expect_run({"tex.gvr"}, dir.path(),
               cmpr8 + "Existing file > tex.dds  --Skip--\nSuccess > tex.gvr\n\n");
    expect_run({"/f", "tex.gvr"}, dir.path(),
               cmpr8 + "Existing file > tex.dds\n"
                       "            DXT1 DDS File > tex_c00001.dds\n"
                       "Success > tex.gvr\n\n");
    EXPECT_EQ(read_file_bytes("tex.dds"), bytes({'k', 'e', 'e', 'p'}));
    EXPECT_EQ(read_file_bytes("tex_c00001.dds").size(), 128u + 32u);
    EXPECT_EQ(list_dir("."), (std::vector<std::string>{"tex.dds", "tex.gvr", "tex_c00001.dds"}));
}

}  // namespace
