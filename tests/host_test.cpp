// The POSIX wildcard search and directory part: which entries match, in
// which order, with which sizes; and the Shift-JIS decoder.
#include "host/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/testenv.h"

namespace {

struct found {
    std::string name;
    uint32_t size;
    bool operator==(const found& o) const { return name == o.name && size == o.size; }
};

std::vector<found> search(const std::string& pattern, bool* matched = nullptr) {
    std::vector<found> out;
    host_entry e;
    host_search* s = host_find_first(pattern.c_str(), &e);
    if (matched) *matched = s != nullptr;
    if (!s) return out;
    do out.push_back({e.name, e.size});
    while (host_find_next(s, &e));
    host_find_close(s);
    return out;
}

std::vector<std::string> names(const std::vector<found>& v) {
    std::vector<std::string> n;
    for (const found& f : v) n.push_back(f.name);
    return n;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& n : v) {
        if (!s.empty()) s += ' ';
        s += show_bytes(n);
    }
    return s;
}

// A directory of files with awkward names; sizes are the name's length.
struct HostSearch : testing::Test {
    void SetUp() override {
        for (const char* n :
             {"a.gvr", "B.GVR", "c.txt", "noext", "x.y.z", ".hidden", "ab", "abc", "Abd", "end."})
            write_file(n, std::string(std::strlen(n), 'x'));
        ASSERT_EQ(mkdir("sub", 0755), 0);
    }
    scoped_tmpdir tmp;
};

struct match_case {
    const char* pattern;
    std::vector<std::string> want;  // in delivery order; empty: the first step fails
};

TEST_F(HostSearch, MatchingTable) {
    const std::vector<std::string> all = {".",     "..",  ".hidden", "a.gvr", "ab",
                                          "abc",   "Abd", "B.GVR",   "c.txt", "end.",
                                          "noext", "sub", "x.y.z"};
    const match_case cases[] = {
        {"*", all},
        {"*.*", all},
        {"**", all},
        {"*.gvr", {"a.gvr", "B.GVR"}},
        {"*.GvR", {"a.gvr", "B.GVR"}},
        {"?", {"."}},
        {"??", {"..", "ab"}},
        {"???", {"abc", "Abd", "sub"}},
        {"a*", {"a.gvr", "ab", "abc", "Abd"}},
        {"A?", {"ab"}},
        {"a?c", {"abc"}},
        {"ab?", {"abc", "Abd"}},
        {"*b*", {"ab", "abc", "Abd", "B.GVR", "sub"}},
        {"*z", {"x.y.z"}},
        {"*.", {".", "..", "end."}},
        {".*", {".", "..", ".hidden"}},
        // A pattern ending in ".*" also matches names without a dot.
        {"noext.*", {"noext"}},
        {"x.*", {"x.y.z"}},
        {"sub.*", {"sub"}},
        {"*.y.*", {"x.y.z"}},
        {"a*.*", {"a.gvr", "ab", "abc", "Abd"}},
        {"*.y", {}},
        {"q*", {}},
        {"????????", {}},
        {"abc?", {}},
        // The directory part may use either separator.
        {"./*.txt", {"c.txt"}},
        {".\\*.txt", {"c.txt"}},
        {"sub/*", {".", ".."}},
        {"sub\\?", {"."}},
        {"nodir/*", {}},
        {"a.gvr/*", {}},
    };
    for (const match_case& c : cases) {
        bool matched = false;
        std::vector<std::string> got = names(search(c.pattern, &matched));
        EXPECT_EQ(matched, !c.want.empty()) << "pattern " << c.pattern;
        EXPECT_EQ(got, c.want) << "pattern " << c.pattern << ": got " << joined(got) << ", want "
                               << joined(c.want);
    }
}

// A plain name is the one entry it names, spelt exactly as given.
TEST_F(HostSearch, PatternWithoutWildcards) {
    const match_case cases[] = {
        {"abc", {"abc"}}, {"sub", {"sub"}},   {"./abc", {"abc"}}, {".\\abc", {"abc"}},
        {".", {"."}},     {"sub/..", {".."}}, {"ABC", {}},        {"missing", {}},
        {"", {}},         {"sub/", {}},       {"sub\\", {}},      {"nodir/abc", {}},
    };
    for (const match_case& c : cases) {
        bool matched = false;
        std::vector<std::string> got = names(search(c.pattern, &matched));
        EXPECT_EQ(matched, !c.want.empty()) << "pattern " << c.pattern;
        EXPECT_EQ(got, c.want) << "pattern " << c.pattern << ": got " << joined(got);
    }
}

TEST_F(HostSearch, SizesOfFilesAndDirectories) {
    std::vector<found> got = search("*");
    for (const found& f : got) {
        struct stat st;
        ASSERT_EQ(lstat(f.name.c_str(), &st), 0) << f.name;
        uint32_t want = S_ISDIR(st.st_mode) ? 0 : uint32_t(f.name.size());
        EXPECT_EQ(f.size, want) << f.name;
    }
    EXPECT_EQ(search("sub"), (std::vector<found>{{"sub", 0}}));
    EXPECT_EQ(search("abc"), (std::vector<found>{{"abc", 3}}));
}

// Lowercased names decide the order; names equal but for case go by their bytes.
TEST(HostSearchOrder, AsciiLowercasedThenRaw) {
    scoped_tmpdir tmp;
    for (const char* n : {"Z1", "q", "Q", "_x", "[y", "a", "\x83\x5C", "\x7E", "0", "qq", "Qa"})
        write_file(n, std::string("x"));
    std::vector<std::string> got = names(search("*"));
    const std::vector<std::string> want = {".", "..", "0",  "[y", "_x",   "a",       "Q",
                                           "q", "Qa", "qq", "Z1", "\x7E", "\x83\x5C"};
    EXPECT_EQ(got, want) << "got " << joined(got);
}

TEST(HostSearchSize, LowThirtyTwoBitsOfTheSize) {
    scoped_tmpdir tmp;
    int fd = open("big", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    int r = ftruncate(fd, (off_t(1) << 32) + 5);
    close(fd);
    if (r != 0) GTEST_SKIP() << "no 4 GiB sparse file here";
    EXPECT_EQ(search("big"), (std::vector<found>{{"big", 5}}));
    EXPECT_EQ(search("b*"), (std::vector<found>{{"big", 5}}));
}

// A link counts as what it points to; a dangling link is an entry of size 0.
TEST(HostSearchLinks, LinksAreFollowed) {
    scoped_tmpdir tmp;
    write_file("target", std::string(7, 'x'));
    ASSERT_EQ(mkdir("dir", 0755), 0);
    ASSERT_EQ(symlink("target", "to_file"), 0);
    ASSERT_EQ(symlink("dir", "to_dir"), 0);
    ASSERT_EQ(symlink("nothing", "to_none"), 0);
    EXPECT_EQ(search("to_*"), (std::vector<found>{{"to_dir", 0}, {"to_file", 7}, {"to_none", 0}}));
    EXPECT_EQ(search("to_file"), (std::vector<found>{{"to_file", 7}}));
    EXPECT_EQ(search("to_none"), (std::vector<found>{{"to_none", 0}}));
}

// A name holding the byte 0x5C comes back as it is, and opens under the
// directory part that host_dir_part gives.
TEST(HostSearchNames, Byte5CInAName) {
    scoped_tmpdir tmp;
    ASSERT_EQ(mkdir("d", 0755), 0);
    const std::string name = "\x83\x5C\x95\x5C.gvr";
    write_file("d/" + name, std::string(30, 'x'));
    for (const char* pattern : {"d/*.gvr", "d\\*", "d\\\x83?*"}) {
        std::vector<found> got = search(pattern);
        std::vector<found> want = {{name, 30}};
        if (std::string(pattern) == "d\\*") want = {{".", 0}, {"..", 0}, {name, 30}};
        EXPECT_EQ(got, want) << "pattern " << show_bytes(pattern);
        char dir[256];
        host_dir_part(pattern, dir);
        EXPECT_STREQ(dir, "d/");
        FILE* f = std::fopen((std::string(dir) + name).c_str(), "rb");
        EXPECT_NE(f, nullptr);
        if (f) std::fclose(f);
    }
}

TEST(HostDirPart, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"*", ""},
        {"x.gvr", ""},
        {"C:x.gvr", ""},
        {"a/b/c", "a/b/"},
        {"a\\b\\*.gvr", "a/b/"},
        {"a\\b/c\\d", "a/b/c/"},
        {"/abs/x", "/abs/"},
        {"dir/", "dir/"},
        {"dir\\", "dir/"},
        {"\\", "/"},
        {"\x83\x5C"
         "x",
         "\x83/"},
        {"", ""},
    };
    for (const auto& [path, want] : cases) {
        char dir[256];
        std::memset(dir, 'Z', sizeof dir);
        host_dir_part(path, dir);
        EXPECT_STREQ(dir, want) << "path " << show_bytes(path);
    }
}

// A block given back is kept for a later block of a like size, which gets
// it whole; a much smaller request, or a larger one than it holds, gets
// another.
TEST(HostLargeBlocks, GivenBackBlocksServeLikeSizes) {
    const size_t mib = size_t(1) << 20;
    for (const size_t size : {mib + 3, 6 * mib + 5}) {
        SCOPED_TRACE(size);
        uint8_t* a = static_cast<uint8_t*>(host_alloc_large(size));
        ASSERT_NE(a, nullptr);
        std::memset(a, 0x11, size);
        host_free_large(a);
        uint8_t* b = static_cast<uint8_t*>(host_alloc_large(size - 2));
        EXPECT_EQ(b, a) << "the block given back was not taken again";
        std::memset(b, 0x22, size - 2);
        host_free_large(b);
        uint8_t* smaller = static_cast<uint8_t*>(host_alloc_large(size / 4));
        uint8_t* larger = static_cast<uint8_t*>(host_alloc_large(size + 3 * mib));
        ASSERT_TRUE(smaller && larger);
        EXPECT_NE(smaller, b) << "a block four times the size asked for was used";
        EXPECT_NE(larger, b);
        std::memset(smaller, 0x33, size / 4);
        std::memset(larger, 0x44, size + 3 * mib);
        uint8_t* again = static_cast<uint8_t*>(host_alloc_large(size));
        EXPECT_EQ(again, b) << "the kept block was not kept";
        std::memset(again, 0x55, size);
        for (uint8_t* p : {smaller, larger, again}) host_free_large(p);
    }
    host_free_large(nullptr);
}

TEST(HostSearchClose, NullIsHarmless) {
    host_find_close(nullptr);
}

}  // namespace

// Code page 932, not plain Shift-JIS: 0x5C is the backslash, and the NEC
// row (circled digits) is known. Bytes that are no character are refused.
TEST(HostText, ShiftJisToUtf8) {
    const struct {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"plain.gvr", "plain.gvr"},
        {"\x83\x65\x83\x4c\x83\x58\x83\x67", "\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"},
        {"a\x5C" "b", "a\\b"},
        {"\x87\x40", "\xE2\x91\xA0"},  // circled digit one
        {"\x82", std::nullopt},        // a lead byte alone
        {"\x82\x20", std::nullopt},    // a lead byte without its trail
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string out = "kept";
        const bool ok = host_sjis_to_utf8(c.in.data(), c.in.size(), &out);
        EXPECT_EQ(ok, c.out.has_value()) << show_bytes(c.in);
        EXPECT_EQ(out, c.out ? "kept" + *c.out : "kept") << show_bytes(c.in);
    }
}

