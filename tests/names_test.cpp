// get_fname, get_ext and chk_fname: tables of names and what they give.
#include "base/names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/testenv.h"

namespace {

// Marks an output buffer as untouched.
constexpr char sentinel[] = "untouched";

struct split_case {
    std::string path;
    int result;
    std::string dir, base, ext;  // expected outputs (sentinel: not written)
};

void check_split(const split_case& c) {
    char dir[256], base[64], ext[16];
    std::strcpy(dir, sentinel);
    std::strcpy(base, sentinel);
    std::strcpy(ext, sentinel);
    int r = get_fname(c.path.c_str(), dir, base, ext);
    std::string where = "path \"" + show_bytes(c.path) + "\"";
    EXPECT_EQ(r, c.result) << where;
    EXPECT_EQ(std::string(dir), c.dir) << where << " dir \"" << show_bytes(dir) << "\"";
    EXPECT_EQ(std::string(base), c.base) << where << " base \"" << show_bytes(base) << "\"";
    EXPECT_EQ(std::string(ext), c.ext) << where << " ext \"" << show_bytes(ext) << "\"";
}

TEST(GetFname, SplitsAtTheLastBackslashAndTheLastDot) {
    const split_case cases[] = {
        {"file.gvr", 0, "", "file", "gvr"},
        {"file", 0, "", "file", ""},
        {"", 0, "", "", ""},
        {"dir\\file.gvr", 0, "dir\\", "file", "gvr"},
        {"a\\b\\c\\t.MLD", 0, "a\\b\\c\\", "t", "MLD"},
        // A dot in a directory component and none in the last component.
        {"a\\b.c\\file", 0, "a\\b.c\\", "file", ""},
        {"a.b\\", 0, "a.b\\", "", ""},
        // Only the last dot counts.
        {"dir\\a.b.c", 0, "dir\\", "a.b", "c"},
        {"x.tar.gz", 0, "", "x.tar", "gz"},
        // A last component ending in a dot, or beginning with its only dot.
        {"dir\\name.", 0, "dir\\", "name", ""},
        {"dir\\.hidden", 0, "dir\\", "", "hidden"},
        {".", 0, "", "", ""},
        {"dir\\sub\\", 0, "dir\\sub\\", "", ""},
        {"\\", 0, "\\", "", ""},
        {"\\\\", 0, "\\\\", "", ""},
        // A drive prefix stays at the start of the base name.
        {"C:file.gvr", 0, "", "C:file", "gvr"},
        {"C:\\dir\\file.gvr", 0, "C:\\dir\\", "file", "gvr"},
        // The forward slash is an ordinary byte.
        {"a/b/file.gvr", 0, "", "a/b/file", "gvr"},
        {"a/b.c/d", 0, "", "a/b", "c/d"},
        // A second byte 0x5C of a double-byte character splits the path.
        {"\x83\x5C"
         "abc.gvr",
         0, "\x83\x5C", "abc", "gvr"},
        {"d\\\x95\x5C.\x83\x5C", 0, "d\\\x95\x5C.\x83\x5C", "", ""},
        {"\x95\x5C"
         "\x83\x74.gvr",
         0, "\x95\x5C", "\x83\x74", "gvr"},
    };
    for (const split_case& c : cases) check_split(c);
}

TEST(GetFname, LengthLimits) {
    const std::string e15(15, 'e'), e16(16, 'e'), b63(63, 'b'), b64(64, 'b');
    const split_case cases[] = {
        {"d\\x." + e15, 0, "d\\", "x", e15},
        {"d\\x." + e16, -103, sentinel, sentinel, sentinel},
        {"d\\" + b63 + ".e", 0, "d\\", b63, "e"},
        // The extension is written before the base name is found too long.
        {"d\\" + b64 + ".e", -102, sentinel, sentinel, "e"},
        // Both too long: the extension is tested first.
        {"d\\" + b64 + "." + e16, -103, sentinel, sentinel, sentinel},
        {std::string(255, 'p'), -102, sentinel, sentinel, ""},
        {std::string(191, 'd') + "\\" + b63, 0, std::string(191, 'd') + "\\", b63, ""},
        {std::string(256, 'p'), -101, sentinel, sentinel, sentinel},
        {std::string(300, '\\'), -101, sentinel, sentinel, sentinel},
    };
    for (const split_case& c : cases) check_split(c);
}

TEST(GetFname, OutputsNotWantedAreNotWrittenNorLimited) {
    char dir[256];
    std::strcpy(dir, sentinel);
    std::string long_base = "dir\\" + std::string(200, 'b') + "." + std::string(40, 'e');
    EXPECT_EQ(get_fname(long_base.c_str(), dir, nullptr, nullptr), 0);
    EXPECT_STREQ(dir, "dir\\");

    std::string path255 = std::string(254, 'd') + "\\";
    EXPECT_EQ(get_fname(path255.c_str(), dir, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(dir), path255);

    char base[64];
    std::strcpy(base, sentinel);
    EXPECT_EQ(get_fname(("a\\b." + std::string(30, 'e')).c_str(), nullptr, base, nullptr), 0);
    EXPECT_STREQ(base, "b");

    char ext[16];
    std::strcpy(ext, sentinel);
    EXPECT_EQ(get_fname(("a\\" + std::string(100, 'b') + ".gvr").c_str(), nullptr, nullptr, ext),
              0);
    EXPECT_STREQ(ext, "gvr");

    EXPECT_EQ(get_fname("a\\b.c", nullptr, nullptr, nullptr), 0);
}

TEST(GetFname, InputIsNotChanged) {
    char path[] = "dir\\name.ext";
    char dir[256], base[64], ext[16];
    EXPECT_EQ(get_fname(path, dir, base, ext), 0);
    EXPECT_STREQ(path, "dir\\name.ext");
}

TEST(GetFname, NullPath) {
    char dir[256];
    std::strcpy(dir, sentinel);
    EXPECT_EQ(get_fname(nullptr, dir, nullptr, nullptr), -501);
    EXPECT_STREQ(dir, sentinel);
}

struct ext_case {
    const char* name;
    int result;
    long offset;  // where the extension begins in name; -1: output untouched
};

TEST(GetExt, PointsIntoTheName) {
    const ext_case cases[] = {
        {"tex.gvr", 0, 4},
        {"a.b.mlk", 0, 4},
        {"noext", 0, 5},
        {"", 0, 0},
        {"name.", 0, 5},
        {".mld", 0, 1},
        {"a b.MLL", 0, 4},
        {"C:x.y", 0, 4},
        {"a/b.c/d", 0, 4},
        {"dir\\a.gvr", -501, -1},
        {"a.gvr\\", -501, -1},
        {"\\", -501, -1},
        {"\x83\x5C.gvr", -501, -1},
        {"\x83\x74.gvr", 0, 3},
    };
    static const char untouched[] = "before";
    for (const ext_case& c : cases) {
        const char* ext = untouched;
        int r = get_ext(c.name, &ext);
        std::string where = "name \"" + show_bytes(c.name) + "\"";
        EXPECT_EQ(r, c.result) << where;
        if (c.offset < 0)
            EXPECT_EQ(ext, untouched) << where;
        else
            EXPECT_EQ(ext, c.name + c.offset) << where;
    }
}

TEST(GetExt, NullName) {
    static const char untouched[] = "before";
    const char* ext = untouched;
    EXPECT_EQ(get_ext(nullptr, &ext), -501);
    EXPECT_EQ(ext, untouched);
}

struct chk_case {
    std::string name;
    uint32_t limit;
    int result;
};

TEST(ChkFname, Table) {
    std::vector<chk_case> cases = {
        {"", 64, -1},
        {"a", 64, 0},
        {"tex_01", 64, 0},
        {std::string(63, 'n'), 64, 0},
        {std::string(64, 'n'), 64, -1},
        {std::string(200, 'n'), 64, -1},
        {"a", 1, -1},
        {"a", 2, 0},
        {"a", 0, -1},
        {" ", 64, 0},
        {".lead", 64, 0},
        {"trail.", 64, 0},
        {"a b.c d", 64, 0},
        {"~!#$%&'()+,-;=@[]^_`{}", 64, 0},
        {"\x1F", 64, -1},
        {"a\x7F", 64, -1},
        {"a\x80", 64, -1},
        {"\xFF", 64, -1},
        {"\x83\x74", 64, -1},
        {"tab\there", 64, -1},
        // A forbidden byte past the limit is not examined; the length fails it.
        {"abc*", 3, -1},
    };
    for (char c : std::string("\"*/:<>?\\|")) {
        cases.push_back({std::string(1, c), 64, -1});
        cases.push_back({"ab" + std::string(1, c) + "cd", 64, -1});
    }
    for (const chk_case& c : cases)
        EXPECT_EQ(chk_fname(c.name.c_str(), c.limit), c.result)
            << "name \"" << show_bytes(c.name) << "\" limit " << c.limit;
}

TEST(ChkFname, EveryByteValue) {
    const std::string forbidden = "\"*/:<>?\\|";
    for (int b = 1; b < 256; b++) {
        char name[4] = {'x', char(b), 'y', 0};
        bool ok = b >= 0x20 && b <= 0x7E && forbidden.find(char(b)) == std::string::npos;
        EXPECT_EQ(chk_fname(name, 64), ok ? 0 : -1) << "byte " << b;
    }
}

TEST(ChkFname, NullName) {
    EXPECT_EQ(chk_fname(nullptr, 64), -501);
}

}  // namespace
