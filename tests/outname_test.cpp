// Output file naming: base names, the IMG fallback names, and existing files
// with and without /f.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "gvr/gvr.h"
#include "support/fixtures.h"
#include "support/messages.h"
#include "support/testenv.h"

namespace {

using Outname = fresh_run;

struct named {
    int result;
    std::string name;
    std::string out;
};

// get_outname into a buffer with guard bytes behind its outname_size bytes.
named choose(run_ctx& run, const std::string& texname) {
    std::vector<char> buf(outname_size + 32, '#');
    named r{};
    r.out = capture_stdout([&] { r.result = get_outname(run, texname.c_str(), buf.data()); });
    for (size_t i = outname_size; i < buf.size(); i++) {
        if (buf[i] != '#') {
            ADD_FAILURE() << "byte " << i << " behind the name buffer written";
            break;
        }
    }
    if (std::memchr(buf.data(), 0, outname_size)) r.name = buf.data();
    else ADD_FAILURE() << "name not terminated inside the buffer";
    return r;
}

void touch(const std::string& name) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0) << name;
    close(fd);
}

TEST_F(Outname, NamesFromTextureNames) {
    const std::string a63(63, 'a'), a64(64, 'a');
    struct tcase {
        std::string texname, name, out;
    };
    const std::vector<tcase> cases = {
        {"abc.gvr", "abc.dds", ""},
        {"abc", "abc.dds", ""},
        {"dir\\abc.gvr", "abc.dds", ""},
        {"d.x\\abc", "abc.dds", ""},
        {"a.b.gvr", "a.b.dds", ""},
        {"abc.", "abc.dds", ""},
        {"my tex.gvr", "my tex.dds", ""},
        {" .x.", " .x.dds", ""},
        {"~!#$%&'()+,;=@[]^_`{}.gvr", "~!#$%&'()+,;=@[]^_`{}.dds", ""},
        {a63 + ".gvr", a63 + ".dds", ""},
        {a63, a63 + ".dds", ""},
        // Unusable base names get the next IMG name; only get_fname's
        // failures print something.
        {"\x83\x65\x83\x4c\x83\x58\x83\x67.gvr", "IMG00001.dds", ""},
        {".gvr", "IMG00001.dds", ""},
        {"dir\\", "IMG00001.dds", ""},
        {"C:abc.gvr", "IMG00001.dds", ""},
        {"a/b.gvr", "IMG00001.dds", ""},
        {"a\"b", "IMG00001.dds", ""},
        {"a*b", "IMG00001.dds", ""},
        {"a?b", "IMG00001.dds", ""},
        {"a<b", "IMG00001.dds", ""},
        {"a>b", "IMG00001.dds", ""},
        {"a|b", "IMG00001.dds", ""},
        {"a\tb", "IMG00001.dds", ""},
        {"a\x7f" "b", "IMG00001.dds", ""},
        {a64 + ".gvr", "IMG00001.dds", report_name_long()},
        {"dir\\" + a64, "IMG00001.dds", report_name_long()},
        {std::string(252, 'd') + "\\abc", "IMG00001.dds", report_path_long()},
        {std::string(251, 'd') + "\\abc", "abc.dds", ""},
    };
    for (const tcase& c : cases) {
        run.ctx.img_counter = 0;
        const named r = choose(run, c.texname);
        SCOPED_TRACE(show_bytes(c.texname));
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(show_bytes(r.out), show_bytes(c.out));
    }
    EXPECT_EQ(list_dir("."), std::vector<std::string>{}) << "nothing may be created";
}

// The counter runs over the whole run, skipped textures included, and grows
// beyond five digits.
TEST_F(Outname, ImgCounterNumbersEveryUse) {
    EXPECT_EQ(choose(run, ":a").name, "IMG00001.dds");
    touch("IMG00002.dds");
    const named skipped = choose(run, ":b");
    EXPECT_EQ(skipped.result, 1);
    EXPECT_EQ(skipped.out, "Existing file > IMG00002.dds  --Skip--\n");
    EXPECT_EQ(choose(run, ":c").name, "IMG00003.dds");
    EXPECT_EQ(choose(run, "good.gvr").name, "good.dds");
    EXPECT_EQ(choose(run, ":d").name, "IMG00004.dds");
    EXPECT_EQ(run.ctx.img_counter, 4u);

    run.ctx.img_counter = 99999;
    EXPECT_EQ(choose(run, ":e").name, "IMG100000.dds");
    run.ctx.img_counter = 0xFFFFFFFE;
    EXPECT_EQ(choose(run, ":f").name, "IMG4294967295.dds");
}

// An existing entry of any kind is never replaced: skipped, or with /f the
// first free numbered variant.
TEST_F(Outname, ExistingEntries) {
    touch("abc.dds");
    named r = choose(run, "abc.gvr");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "Existing file > abc.dds  --Skip--\n");

    mkdir("dirname.dds", 0777);
    r = choose(run, "dirname");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "Existing file > dirname.dds  --Skip--\n");

    ASSERT_EQ(symlink("nowhere", "dangling.dds"), 0);
    r = choose(run, "x\\dangling.gvr");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "Existing file > dangling.dds  --Skip--\n");

    run.ctx.force_flag = 1;
    r = choose(run, "abc.gvr");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.name, "abc_c00001.dds");
    EXPECT_EQ(r.out, "Existing file > abc.dds\n");

    touch("abc_c00001.dds");
    r = choose(run, "abc.gvr");
    EXPECT_EQ(r.name, "abc_c00002.dds");
    EXPECT_EQ(r.out, "Existing file > abc.dds\n");

    // Only variants taken count: a gap is filled.
    touch("abc_c00003.dds");
    EXPECT_EQ(choose(run, "abc.gvr").name, "abc_c00002.dds");

    EXPECT_EQ(choose(run, "dirname").name, "dirname_c00001.dds");
    EXPECT_EQ(choose(run, "dangling").name, "dangling_c00001.dds");

    touch("a.b.dds");
    EXPECT_EQ(choose(run, "a.b.gvr").name, "a.b_c00001.dds");

    touch("IMG00001.dds");
    r = choose(run, "bad:name");
    EXPECT_EQ(r.name, "IMG00001_c00001.dds");
    EXPECT_EQ(r.out, "Existing file > IMG00001.dds\n");

    const std::string a63(63, 'a');
    touch(a63 + ".dds");
    EXPECT_EQ(choose(run, a63).name, a63 + "_c00001.dds");

    // Nothing was created by the naming itself.
    EXPECT_EQ(list_dir("."), (std::vector<std::string>{
                                 "IMG00001.dds", "a.b.dds", a63 + ".dds", "abc.dds",
                                 "abc_c00001.dds", "abc_c00003.dds", "dangling.dds",
                                 "dirname.dds"}));
}

// Within a run the numbered search goes on where it stopped for each base
// name, and still gives the name a search from _c00001 would: interleaved
// names keep their own count, a chosen name whose file was never written is
// chosen again, and names taken by others on the way are passed over.
TEST_F(Outname, NumberedSearchGoesOnPerName) {
    run.ctx.force_flag = 1;
    touch("a.dds");
    touch("b.dds");
    touch("a_c00002.dds");
    const char* const want[][2] = {{"a.gvr", "a_c00001.dds"}, {"b.gvr", "b_c00001.dds"},
                                   {"a.gvr", "a_c00003.dds"}, {"a.gvr", "a_c00004.dds"},
                                   {"b.gvr", "b_c00002.dds"}};
    for (const auto& [tex, name] : want) {
        EXPECT_EQ(choose(run, tex).name, name);
        touch(name);  // written, as the converter would
    }
    // Chosen, but its write failed: the next texture of that name takes it.
    EXPECT_EQ(choose(run, "a.gvr").name, "a_c00005.dds");
    EXPECT_EQ(choose(run, "a.gvr").name, "a_c00005.dds");
    touch("a_c00005.dds");
    touch("a_c00006.dds");  // another process
    EXPECT_EQ(choose(run, "a.gvr").name, "a_c00007.dds");
}

// The numbered variants end at _c99999; once that one is taken as well the
// texture is skipped. The longest base name shows the buffer holds the
// longest variant.
TEST_F(Outname, NumberedSearchEndsAt99999) {
    run.ctx.force_flag = 1;
    const std::string base(63, 'z');
    touch(base + ".dds");
    char name[128];
    for (unsigned n = 1; n <= 99998; n++) {
        std::snprintf(name, sizeof name, "%s_c%05u.dds", base.c_str(), n);
        touch(name);
    }
    named r = choose(run, base + ".gvr");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.name, base + "_c99999.dds");
    EXPECT_EQ(r.out, "Existing file > " + base + ".dds\n");

    touch(base + "_c99999.dds");
    r = choose(run, base + ".gvr");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "Existing file > " + base + ".dds  --Skip--\n");
    EXPECT_FALSE(file_exists(base + "_c100000.dds"));
}

}  // namespace
