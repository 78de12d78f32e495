// The DDS writer: header fields per output format code, the console line,
// argument checks, and files that cannot be created or fully written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "dds/dds.h"
#include "base/byteorder.h"
#include "support/run.h"
#include "support/testenv.h"

namespace {

// The byte values step by 7 and wrap at 256, starting 3, 10, 17, so neighbouring bytes always
// differ and the sequence repeats only after 256 bytes. A shifted, swapped or dropped byte
// therefore shows up when the file's pixels are compared.
bytes pattern(size_t n) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + 3);
    return b;
}

}  // namespace

TEST(DdsOut, HeaderFieldsPerFormat) {
    tc_run run;
    // The first fields, code to len, are arguments for dds_out; the rest is what the written
    // header and the console must then show.
    struct hdr {
        uint8_t code, mips;
        int32_t w, h;
        uint32_t len;
        uint32_t flags, caps, pf_flags, fourcc, bits, rmask, gmask, bmask, amask;
        const char* line;
    };
    // A nonzero mips turns flags 0x1007 into 0x21007 and adds 0x400008 to caps; a nonzero amask
    // goes with bit 0x2 in caps and bit 0x1 in pf_flags. The fourcc 0x31545844 is stored low byte
    // first as 44 58 54 31, which reads DXT1. The length need not match the sides: the last row
    // passes 4 bytes for an 8 x 8 image.
    const hdr cases[] = {
        {128, 6, 256, 256, 43680, 0x21007, 0x401008, 0x4, 0x31545844, 0, 0, 0, 0, 0,
         "            DXT1 DDS File > t.dds\n"},
        {64, 0, 64, 32, 8192, 0x1007, 0x1002, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000,
         "        A8R8G8B8 DDS File > t.dds\n"},
        {33, 0, 16, 16, 512, 0x1007, 0x1002, 0x41, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000,
         "        A1R5G5B5 DDS File > t.dds\n"},
        {32, 0, 8, 8, 128, 0x1007, 0x1000, 0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0,
         "          R5G6B5 DDS File > t.dds\n"},
        {16, 0, 24, 8, 192, 0x1007, 0x1000, 0x20000, 0, 8, 0xFF, 0, 0, 0,
         "  8bit intensity DDS File > t.dds\n"},
        {16, 1, 16, 16, 320, 0x21007, 0x401008, 0x20000, 0, 8, 0xFF, 0, 0, 0,
         "  8bit intensity DDS File > t.dds\n"},
        {33, 3, 32, 32, 2688, 0x21007, 0x40100A, 0x41, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000,
         "        A1R5G5B5 DDS File > t.dds\n"},
        {64, 255, 8, 8, 4, 0x21007, 0x40100A, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000,
         "        A8R8G8B8 DDS File > t.dds\n"},
    };
    for (const hdr& c : cases) {
        // Each case writes the same name and dds_out refuses an existing entry, so with one shared
        // directory the second case would already get -602.
        scoped_tmpdir dir;
        const bytes px = pattern(c.len);
        int r = 1;
        const std::string out =
            capture_stdout([&] { r = dds_out(run.rep, "t.dds", px.data(), c.code, c.mips, c.w, c.h, c.len); });
        const std::string what = "code " + std::to_string(c.code) + " mips " + std::to_string(c.mips);
        ASSERT_EQ(r, 0) << what;
        EXPECT_EQ(out, c.line) << what << ": " << show_bytes(out);
        const bytes f = read_file_bytes("t.dds");
        // This has to stop the test on a mismatch, because the checks below index the first 128
        // bytes without looking at the size again.
        ASSERT_EQ(f.size(), 128u + c.len) << what;
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "DDS ") << what;
        // One entry per 32-bit word, so word i sits at offset 4 * i: height is word 3, before
        // width in word 4, and caps is word 27 at offset 108. Word 0 is only a placeholder, as the
        // magic is compared as text above and the loop starts at 1.
        const uint32_t want[32] = {
            0,        124,     c.flags,    uint32_t(c.h), uint32_t(c.w), 0,       0,
            c.mips,   0,       0,          0,             0,             0,       0,
            0,        0,       0,          0,             0,             32,      c.pf_flags,
            c.fourcc, c.bits,  c.rmask,    c.gmask,       c.bmask,       c.amask, c.caps,
            0,        0,       0,          0,
        };
        for (size_t i = 1; i < 32; ++i)
            EXPECT_EQ(le32(&f[4 * i]), want[i]) << what << ": header offset " << 4 * i;
        EXPECT_EQ(bytes(f.begin() + 128, f.end()), px) << what << ": pixels";
    }
}

TEST(DdsOut, BadArgumentsPrintNothingAndWriteNothing) {
    tc_run run;
    struct bad {
        const char* what;
        bool null_path, null_px;
        uint8_t code;
        int32_t w, h;
        uint32_t len;
    };
    // Each row spoils one argument of an otherwise accepted call. Codes 17 and 65 are accepted
    // codes plus one, which shows that the low bit is not simply masked off, although 33 is a
    // format of its own beside 32.
    const bad cases[] = {
        {"code 0", false, false, 0, 8, 8, 64},      {"code 17", false, false, 17, 8, 8, 64},
        {"code 255", false, false, 255, 8, 8, 64},  {"code 65", false, false, 65, 8, 8, 64},
        {"width 0", false, false, 16, 0, 8, 64},    {"height 0", false, false, 16, 8, 0, 64},
        {"length 0", false, false, 16, 8, 8, 0},    {"null path", true, false, 16, 8, 8, 64},
        {"null pixels", false, true, 16, 8, 8, 64},
    };
    const bytes px = pattern(64);
    for (const bad& c : cases) {
        scoped_tmpdir dir;
        // Starts at 0, the success value, so -501 can only come from the call.
        int r = 0;
        const std::string out = capture_stdout([&] {
            r = dds_out(run.rep, c.null_path ? nullptr : "t.dds", c.null_px ? nullptr : px.data(), c.code, 0,
                        c.w, c.h, c.len);
        });
        EXPECT_EQ(r, -501) << c.what;
        // The arguments are checked before the format name is printed, unlike the -602 failures
        // below, which leave that name on the console.
        EXPECT_EQ(out, "") << c.what;
        EXPECT_TRUE(list_dir(dir.path()).empty()) << c.what;
    }
}

TEST(DdsOut, SidesWhoseProductWraps32BitsAreAccepted) {
    tc_run run;
    // 65536 x 65536 is 2^32 pixels; only a wrapped product would be 0.
    scoped_tmpdir dir;
    const bytes px = pattern(16);
    int r = 1;
    capture_stdout([&] { r = dds_out(run.rep, "t.dds", px.data(), 128, 0, 65536, 65536, 16); });
    EXPECT_EQ(r, 0);
    // The 128-byte header plus the 16 bytes passed: the length argument sets the file size, not
    // the sides.
    EXPECT_EQ(read_file_bytes("t.dds").size(), 144u);
}

TEST(DdsOut, ExistingEntryIsNeverReplaced) {
    tc_run run;
    scoped_tmpdir dir;
    // 32 bytes fit both calls: 8 x 8 in DXT1 is four blocks of 8 bytes, and 4 x 4 at 2 bytes per
    // pixel is 32 as well.
    const bytes px = pattern(32);

    write_file("t.dds", std::string("keep me"));
    int r = 0;
    std::string out = capture_stdout([&] { r = dds_out(run.rep, "t.dds", px.data(), 128, 0, 8, 8, 32); });
    EXPECT_EQ(r, -602);
    EXPECT_EQ(out, "            DXT1");  // the caller's report continues this line
    EXPECT_EQ(read_file_bytes("t.dds"), bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));

    // A dangling link is an existing entry too, and is not followed.
    ASSERT_EQ(symlink("target.dds", "link.dds"), 0);
    out = capture_stdout([&] { r = dds_out(run.rep, "link.dds", px.data(), 32, 0, 4, 4, 32); });
    EXPECT_EQ(r, -602);
    EXPECT_EQ(out, "          R5G6B5");
    // Opening through the link would have created its target.
    EXPECT_FALSE(file_exists("target.dds"));
}

TEST(DdsOut, ShortWriteRemovesTheFile) {
    tc_run run;
    // A child process with a file size limit writes; SIGXFSZ is ignored, so
    // the write falls short instead of killing it.
    const uint32_t len = 16384;
    // The whole file would be 128 + 16384 = 16512 bytes. The limits cut it inside the header,
    // right after the header, inside the pixels, and at 16511, one byte before the end.
    for (unsigned long limit : {100ul, 128ul, 4096ul, 128ul + len - 1}) {
        scoped_tmpdir dir;
        const bytes px = pattern(len);
        // The size limit and the ignored signal belong to the process, so setting them in a child
        // keeps them away from this test's later writes and from other tests.
        const child_result c = run_in_child([&] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit rl{limit, limit};
            setrlimit(RLIMIT_FSIZE, &rl);
            // The child can report only through its exit status, so the expected -602 is turned
            // into 0 and anything else into 1.
            return dds_out(run.rep, "t.dds", px.data(), 64, 0, 64, 64, len) == -602 ? 0 : 1;
        });
        EXPECT_EQ(c.status, 0) << "limit " << limit << ": dds_out did not return -602";
        const std::string& out = c.out;
        EXPECT_EQ(out, "        A8R8G8B8") << "limit " << limit;
        EXPECT_FALSE(file_exists("t.dds")) << "limit " << limit;
    }
}
