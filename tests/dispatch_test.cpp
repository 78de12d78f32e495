// dec_data: index prefix, minimum size, recognition by magic and extension,
// and the nesting bound.
//
// Which walker took a block is seen from the table fields it rewrote in host
// byte order; whether dec_gvr got a block (and how many bytes) is seen from the
// format line and the size check it prints for.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container/container.h"
#include "base/byteorder.h"
#include "support/containers.h"
#include "support/fixtures.h"
#include "support/gvr_build.h"
#include "support/messages.h"
#include "support/testenv.h"

namespace {

const std::string bad_arg_gvr = report_bad_arg("dec_gvr");

enum class probe { mld, mll, mlk };

// A block of the given kind whose walk is seen only in its rewritten fields;
// none of its entries can succeed.
bytes make_probe(probe k, bool marker = true) {
    switch (k) {
        case probe::mld: return make_mld({{"p.gvr", bytes(8, 0)}}, {.marker = marker});
        case probe::mll: return make_mll({{"m.bin", bytes(48, 0)}});
        case probe::mlk: return make_mlk({bytes(48, 0)});
    }
    return {};
}

// Where the probe's first size field is, and what it holds.
size_t probe_field(probe k) {
    switch (k) {
        case probe::mld: return mld_size_at(24, 0);
        case probe::mll: return mll_entry_at(0) + 24;
        case probe::mlk: return mlk_entry_at(0) + 8;
    }
    return 0;
}
uint32_t probe_value(probe k) { return k == probe::mld ? 8 : 48; }

// Whether the probe's walker ran over it: its size field is in host order.
bool walked(const bytes& b, probe k) {
    uint32_t v = probe_value(k);
    const uint8_t* f = b.data() + probe_field(k);
    if (host32(f) == v) return true;
    EXPECT_EQ(be32(f), v) << "size field neither big-endian nor host order";
    return false;
}

const char* kind_name(probe k) {
    return k == probe::mld ? "mld" : k == probe::mll ? "mll" : "mlk";
}

// An 8x8 I4 chunk of 48 bytes whose length field asks for len + 8 bytes.
bytes i4_chunk(uint32_t len, const char* index = nullptr) {
    return make_gvrt(GX_I4, 0, 8, 8, bytes(32, 0x5A), {.chunk_len = len, .index = index});
}

const std::string i4_format_line = "format:00 00  width:   8  height:   8\n";

}  // namespace

TEST(Dispatch, ExtensionAndMarkerChooseTheWalker) {
    tc_run run;
    REQUIRE_LE_HOST();
    struct tcase {
        const char* name;
        probe kind;
        bool marker;  // for the MLD probe
        bool expect;
    };
    const tcase cases[] = {
        {"a.mll", probe::mll, true, true},
        {"a.Mll", probe::mll, true, true},
        {"A.MLL", probe::mll, true, true},
        {"a.b.mlk", probe::mlk, true, true},
        {"x.MlK", probe::mlk, true, true},
        {"a.mlk.bin", probe::mlk, true, false},
        {"mll", probe::mll, true, false},      // no dot: empty extension
        {"a.mll.", probe::mll, true, false},   // ends in a dot: empty extension
        {"a.mllx", probe::mll, true, false},
        {"a.ml", probe::mll, true, false},
        {"a.mlk", probe::mll, true, false},    // an MLL named MLK is walked as MLK, not MLL
        {"d\\a.mll", probe::mll, true, false}, // a backslash: no extension at all
        {"d\\a.mld", probe::mld, false, false},
        {"a.mld", probe::mld, false, true},    // extension alone
        {"a.MlD", probe::mld, false, true},
        {"a.bin", probe::mld, true, true},     // marker alone
        {"noext", probe::mld, true, true},
        {"a.bin", probe::mld, false, false},
        {"a.mll", probe::mld, false, false},   // bytes 6 and 7 are 0, no marker
    };
    for (const tcase& c : cases) {
        bytes b = make_probe(c.kind, c.marker);
        int r = dec_data(run, b.data(), uint32_t(b.size()), c.name);
        EXPECT_EQ(r, -1) << c.name;
        EXPECT_EQ(walked(b, c.kind), c.expect)
            << "name " << c.name << ", " << kind_name(c.kind) << " probe, marker " << c.marker;
    }
}

TEST(Dispatch, ArchivesNeedFFFFAtBytes6And7) {
    tc_run run;
    REQUIRE_LE_HOST();
    struct tcase {
        uint8_t b6, b7;
        bool expect;
    };
    const tcase cases[] = {{0xFF, 0xFF, true}, {0xFF, 0xFE, false}, {0xFE, 0xFF, false},
                           {0x00, 0x00, false}, {0x7F, 0xFF, false}};
    for (probe k : {probe::mll, probe::mlk}) {
        for (const tcase& c : cases) {
            bytes b = make_probe(k);
            b[6] = c.b6;
            b[7] = c.b7;
            const char* name = k == probe::mll ? "x.mll" : "x.mlk";
            EXPECT_EQ(dec_data(run, b.data(), uint32_t(b.size()), name), -1);
            EXPECT_EQ(walked(b, k), c.expect) << name << " bytes 6/7 " << int(c.b6) << "/"
                                              << int(c.b7);
        }
    }
}

TEST(Dispatch, NestingBeyond32IsRefused) {
    tc_run run;
    REQUIRE_LE_HOST();
    for (probe k : {probe::mld, probe::mll, probe::mlk}) {
        const char* name = k == probe::mld ? "p.mld" : k == probe::mll ? "p.mll" : "p.mlk";
        bytes at32 = make_probe(k), at33 = make_probe(k);
        EXPECT_EQ(dec_data(run, at32.data(), uint32_t(at32.size()), name, 32), -1);
        EXPECT_TRUE(walked(at32, k)) << kind_name(k) << " at depth 32";
        EXPECT_EQ(dec_data(run, at33.data(), uint32_t(at33.size()), name, 33), -1);
        EXPECT_FALSE(walked(at33, k)) << kind_name(k) << " at depth 33";
    }

    scoped_tmpdir tmp;
    bytes tex = i4_chunk(41);
    std::string out = capture_stdout([&] {
        EXPECT_EQ(dec_data(run, tex.data(), uint32_t(tex.size()), "t.gvr", 32), -1);
    });
    EXPECT_EQ(out, i4_format_line + bad_arg_gvr) << "a texture at depth 32: " << show_bytes(out);
    out = capture_stdout([&] {
        EXPECT_EQ(dec_data(run, tex.data(), uint32_t(tex.size()), "t.gvr", 33), -1);
    });
    EXPECT_EQ(out, "") << "a texture at depth 33 reached dec_gvr";
}

// Prefix removal and the 48-byte minimum, seen through dec_gvr: a chunk length
// of 40 fits a 48-byte block exactly, 41 is one byte too long for it.
TEST(Dispatch, PrefixAndMinimumSize) {
    tc_run run;
    scoped_tmpdir tmp;
    auto prefixed = [](const char* magic, const bytes& rest) {
        bytes b(16 + rest.size(), 0);
        std::memcpy(b.data(), magic, 4);
        std::copy(rest.begin(), rest.end(), b.begin() + 16);
        return b;
    };
    bytes gcix16(16, 0);
    std::memcpy(gcix16.data(), "GCIX", 4);
    bytes short_tex = i4_chunk(39);
    short_tex.pop_back();  // 47 bytes

    struct tcase {
        const char* what;
        bytes block;
        std::string expect;  // what dec_gvr prints, "" when it is not reached
    };
    const std::vector<tcase> cases = {
        {"16-byte GCIX block", gcix16, ""},
        {"47-byte texture", short_tex, ""},
        {"GCIX + 47-byte texture", prefixed("GCIX", short_tex), ""},
        {"48-byte texture, length 41", i4_chunk(41), i4_format_line + bad_arg_gvr},
        {"GCIX + 48 bytes, length 41", i4_chunk(41, "GCIX"), i4_format_line + bad_arg_gvr},
        {"GBIX + 48 bytes, length 41", i4_chunk(41, "GBIX"), i4_format_line + bad_arg_gvr},
        {"GXIX is no prefix", prefixed("GXIX", i4_chunk(40)), ""},
        {"GCIY is no prefix", prefixed("GCIY", i4_chunk(40)), ""},
        {"HCIX is no prefix", prefixed("HCIX", i4_chunk(40)), ""},
        {"GCAX is no prefix", prefixed("GCAX", i4_chunk(40)), ""},
        {"two prefixes", prefixed("GCIX", i4_chunk(40, "GBIX")), ""},
    };
    for (const tcase& c : cases) {
        bytes b = c.block;
        int r = 0;
        std::string out = capture_stdout([&] { r = dec_data(run, b.data(), uint32_t(b.size()), "t.gvr"); });
        EXPECT_EQ(r, -1) << c.what;
        EXPECT_EQ(out, c.expect) << c.what << ": " << show_bytes(out);
    }
    EXPECT_EQ(list_dir(tmp.path()), std::vector<std::string>{});
}

TEST(Dispatch, TextureIsConvertedWhateverItsName) {
    tc_run run;
    scoped_tmpdir tmp;
    const std::string done = i4_format_line + "  8bit intensity DDS File > t.dds\n";
    for (const char* index : {(const char*)nullptr, "GCIX", "GBIX"}) {
        std::remove("t.dds");
        bytes b = i4_chunk(40, index);
        int r = -2;
        std::string out = capture_stdout([&] { r = dec_data(run, b.data(), uint32_t(b.size()), "t.mld"); });
        EXPECT_EQ(r, 0) << (index ? index : "no prefix");
        EXPECT_EQ(out, done) << show_bytes(out);
        EXPECT_EQ(read_file_bytes("t.dds").size(), 128u + 64u);
    }
}

TEST(Dispatch, SkippedTextureCountsAsSuccess) {
    tc_run run;
    scoped_tmpdir tmp;
    write_file("t.dds", std::string("keep"));
    bytes b = i4_chunk(40);
    int r = -2;
    std::string out = capture_stdout([&] { r = dec_data(run, b.data(), uint32_t(b.size()), "t.gvr"); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(out, i4_format_line + "Existing file > t.dds  --Skip--\n") << show_bytes(out);
    EXPECT_EQ(read_file_bytes("t.dds"), bytes({'k', 'e', 'e', 'p'}));
}
