// read_file: size limits, the AKLZ header, the joined path, and what it
// prints and returns. Blocks that reach the dispatcher here are never
// textures or containers, so the dispatcher's -1 comes back without a message.
#include "load/load.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "base/byteorder.h"
#include "support/lzss_enc.h"
#include "support/messages.h"
#include "support/run.h"
#include "support/testenv.h"

namespace {

const std::string overrun = report_overrun("dec_lzss");

struct loaded {
    int result;
    std::string out;  // what read_file printed
    std::string dir;  // the directory buffer afterwards
};

loaded load(const std::string& dir, const std::string& name, uint32_t size) {
    char buf[256];
    std::memset(buf, 'Z', sizeof buf);
    std::memcpy(buf, dir.c_str(), dir.size() + 1);
    loaded r{};
    tc_run run;
    r.out = capture_stdout([&] { r.result = read_file(run, buf, name.c_str(), size); });
    r.dir = buf;
    return r;
}

// A file's own size, as the directory listing gives it.
uint32_t listed(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint32_t(st.st_size) : 0;
}

// 1, 2, 3, ...: no repeats, so the stream is all literals and longer than n.
bytes counting(size_t n) {
    bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(i + 1);
    return b;
}

bytes aklz_with_size(const bytes& plain, uint32_t size_field) {
    bytes f = make_aklz(plain);
    put_be32(f.data() + 12, size_field);
    return f;
}

#define EXPECT_OUT(got, want) \
    EXPECT_EQ(got, want) << "got \"" << show_bytes(got) << "\", want \"" << show_bytes(want) << "\""

struct size_case {
    uint32_t size;
    int result;
    bool message;  // the unsupported-file message
};

// The size test comes before the file is opened: a missing file shows that
// a size passed (-601), a message that it did not.
TEST(ReadFile, ListedSizeLimits) {
    scoped_tmpdir tmp;
    const size_case cases[] = {
        {0, -1, true},
        {23, -1, true},
        {24, -601, false},
        {1u << 20, -601, false},
        {0x40000000, -601, false},
        {0x40000001, -1, true},
        {0xFFFFFFFF, -1, true},
    };
    for (const size_case& c : cases) {
        loaded r = load("", "missing.bin", c.size);
        EXPECT_EQ(r.result, c.result) << "size " << c.size;
        EXPECT_OUT(r.out, c.message ? report_unsupported("missing.bin") : "");
        // The name is appended only once both tests have passed.
        EXPECT_EQ(r.dir, c.message ? "" : "missing.bin") << "size " << c.size;
    }
}

TEST(ReadFile, SmallFiles) {
    scoped_tmpdir tmp;
    write_file("f23.bin", bytes(23, 1));
    write_file("f24.bin", bytes(24, 1));
    loaded r = load("", "f23.bin", listed("f23.bin"));
    EXPECT_EQ(r.result, -1);
    EXPECT_OUT(r.out, report_unsupported("f23.bin"));
    r = load("", "f24.bin", listed("f24.bin"));
    EXPECT_EQ(r.result, -1);
    EXPECT_OUT(r.out, "");
    EXPECT_EQ(r.dir, "f24.bin");
}

TEST(ReadFile, MissingFile) {
    scoped_tmpdir tmp;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    loaded r = load("sub/", "none.bin", 100);
    EXPECT_EQ(r.result, -601);
    EXPECT_OUT(r.out, "");
    EXPECT_EQ(r.dir, "sub/none.bin");
}

// Directory and name together must leave room for the terminating zero.
TEST(ReadFile, JoinedPathLength) {
    scoped_tmpdir tmp;
    ASSERT_EQ(mkdir("sub", 0755), 0);
    std::string name251(251, 'n');  // "sub/" + 251 = 255 bytes
    write_file("sub/" + name251, bytes(30, 0));
    loaded r = load("sub/", name251, 30);
    EXPECT_EQ(r.result, -1);
    EXPECT_OUT(r.out, "");
    EXPECT_EQ(r.dir, "sub/" + name251);

    std::string name252(252, 'n');
    r = load("sub/", name252, 30);
    EXPECT_EQ(r.result, -101);
    EXPECT_OUT(r.out, "");
    EXPECT_EQ(r.dir, "sub/");
    // Tested before the size: no message for a bad size either.
    r = load("sub/", name252, 5);
    EXPECT_EQ(r.result, -101);
    EXPECT_OUT(r.out, "");
}

struct aklz_case {
    const char* what;
    bytes file;
    std::string out;
};

TEST(ReadFile, AklzFiles) {
    scoped_tmpdir tmp;
    bytes plain(64, 0);
    for (size_t i = 0; i < plain.size(); i++) plain[i] = uint8_t(i / 8);
    bytes good = make_aklz(plain);
    bytes trailing = good;
    trailing.push_back(0);
    bytes cut(good.begin(), good.end() - 1);
    bytes magic11 = aklz_with_size(plain, 0);
    magic11[11] = 0xCE;
    // Header and eight zero bytes: three 3-byte references, then half a pair.
    bytes zero_stream = aklz_with_size({}, 24);
    zero_stream.resize(24, 0);
    bytes aklz4 = {'A', 'K', 'L', 'Z'};
    aklz4.resize(24, 0);

    const aklz_case cases[] = {
        {"a whole stream", good, ""},
        {"decompressed size 24", make_aklz(counting(24)), ""},
        {"decompressed size field 23", aklz_with_size(plain, 23), report_unsupported("t.bin")},
        {"decompressed size field 0", aklz_with_size(plain, 0), report_unsupported("t.bin")},
        {"decompressed size field 0x40000001", aklz_with_size(plain, 0x40000001),
         report_unsupported("t.bin")},
        {"size field larger than the stream yields", aklz_with_size(plain, 65), overrun},
        {"size field smaller than the stream yields", aklz_with_size(plain, 63), overrun},
        {"a byte after the stream", trailing, overrun},
        {"stream cut short", cut, overrun},
        {"stream of zero bytes", zero_stream, overrun},
        // Only the whole 12-byte magic makes a file compressed; these are
        // plain, so their size fields are never read.
        {"magic with its last byte changed", magic11, ""},
        {"AKLZ and zeros", aklz4, ""},
    };
    for (const aklz_case& c : cases) {
        ASSERT_GE(c.file.size(), 24u) << c.what;
        write_file("t.bin", c.file);
        loaded r = load("", "t.bin", listed("t.bin"));
        EXPECT_EQ(r.result, -1) << c.what;
        EXPECT_OUT(r.out, c.out) << c.what;
        EXPECT_EQ(r.dir, "t.bin") << c.what;
    }
}

// The input end is set by the bytes actually read, not by the listed size.
TEST(ReadFile, AklzListedSizeDiffersFromTheFile) {
    scoped_tmpdir tmp;
    bytes f = make_aklz(bytes(200, 9));
    write_file("t.bin", f);
    loaded r = load("", "t.bin", uint32_t(f.size() + 100));
    EXPECT_EQ(r.result, -1);
    EXPECT_OUT(r.out, "");
    r = load("", "t.bin", uint32_t(f.size() - 1));
    EXPECT_EQ(r.result, -1);
    EXPECT_OUT(r.out, overrun);
}

// The largest accepted size field; the stream cannot fill it.
TEST(ReadFile, AklzLargestSizeField) {
    scoped_tmpdir tmp;
    write_file("t.bin", aklz_with_size(counting(30), 0x40000000));
    loaded r = load("", "t.bin", listed("t.bin"));
    EXPECT_EQ(r.result, -1);
    EXPECT_OUT(r.out, overrun);
}

// read_file in a child process whose address space may grow by only
// 256 MiB, so a gigabyte allocation fails there (read_file then returns -503).
// Returns what it printed and its result.
loaded load_in_small_space(const std::string& name, uint32_t size) {
    const child_result c = run_in_child([&] {
        unsigned long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
        rlimit rl{limit, limit};
        if (setrlimit(RLIMIT_AS, &rl) != 0) return 2;
        char dir[256] = "";
        tc_run run;
        int result = read_file(run, dir, name.c_str(), size);
        std::fflush(stdout);
        // The result follows the console bytes, after a zero byte.
        std::printf("%c%d", 0, result);
        return 0;
    });
    size_t zero = c.out.rfind('\0');
    if (c.status != 0 || zero == std::string::npos) return {-9999, "child failed: " + c.out, ""};
    return {std::stoi(c.out.substr(zero + 1)), c.out.substr(0, zero), ""};
}

// No stream byte stands for more than 9 output bytes, so a size field above
// 9 times the stream is refused with the decoder's report before the output
// buffer exists: a 43-byte file claiming 1 GiB takes no gigabyte.
TEST(ReadFile, AklzSizeBeyondTheStreamAllocatesNothing) {
    scoped_tmpdir tmp;
    for (uint32_t claim : {0x40000000u, 0x20000000u}) {
        write_file("t.bin", aklz_with_size(counting(24), claim));
        loaded r = load_in_small_space("t.bin", listed("t.bin"));
        EXPECT_EQ(r.result, -1) << claim;
        EXPECT_OUT(r.out, overrun) << claim;
    }
    // Streams at the highest rate there is, groups of eight 18-byte
    // references (17 bytes for 144), are not refused: they decode.
    for (unsigned groups : {1u, 40u}) {
        lzss_writer w;
        for (unsigned i = 0; i < 8 * groups; i++) w.ref(0, 18);
        bytes f = aklz_with_size({}, 144 * groups);
        f.insert(f.end(), w.stream().begin(), w.stream().end());
        write_file("z.bin", f);
        loaded r = load_in_small_space("z.bin", listed("z.bin"));
        EXPECT_EQ(r.result, -1) << groups;  // zeros: no kind the dispatcher knows
        EXPECT_OUT(r.out, "") << groups;
    }
}

// Entry names are used as the host gave them: a 0x5C byte inside a Shift-JIS
// character is part of the name, and the file opens.
TEST(ReadFile, NameHoldingByte5C) {
    scoped_tmpdir tmp;
    ASSERT_EQ(mkdir("d", 0755), 0);
    const std::string name = "\x83\x5C.bin";
    bytes f = make_aklz(counting(40));
    f.push_back(0);
    write_file("d/" + name, f);
    loaded r = load("d/", name, listed("d/" + name));
    EXPECT_EQ(r.result, -1);
    EXPECT_OUT(r.out, overrun);
    EXPECT_EQ(r.dir, "d/" + name);
}

// A plain file listed larger than it is: fewer bytes are handed on, silently.
TEST(ReadFile, PlainShortRead) {
    scoped_tmpdir tmp;
    write_file("p.bin", bytes(30, 0));
    loaded r = load("", "p.bin", 5000);
    EXPECT_EQ(r.result, -1);
    EXPECT_OUT(r.out, "");
}

// A large plain file read in pieces on several threads holds the bytes a
// read on one thread gives, every piece in its place; listed larger than it
// is, it hands on the bytes it has, however the pieces fall.
TEST(LoadBlock, PiecesOnSeveralThreadsGiveTheFileInOrder) {
    scoped_tmpdir tmp;
    const size_t piece = size_t(8) << 20;
    for (const size_t size : {3 * piece + 12345, 4 * piece, piece + 1}) {
        SCOPED_TRACE(size);
        bytes f(size);
        for (size_t i = 0; i < size; i++) f[i] = uint8_t((i * 2654435761u) >> 13);
        write_file("big.bin", f);
        for (const unsigned threads : {1u, 3u, 16u}) {
            for (const uint64_t listed : {uint64_t(size), uint64_t(size) + piece + 7}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, listed " << listed);
                const uint32_t l = uint32_t(listed);
                loaded_block b;
                ASSERT_EQ(load_block("big.bin", &l, false, &b, nullptr, threads), load_status::ok);
                ASSERT_EQ(b.size, size);
                EXPECT_EQ(std::memcmp(b.data.get(), f.data(), size), 0);
            }
        }
    }
}

}  // namespace
