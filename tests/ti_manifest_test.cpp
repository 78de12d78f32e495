// The pieces of extract's manifest: SHA-256 against coreutils, the JSON
// reader, and the manifest written and read back.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "support/testenv.h"
#include "ti/json.h"
#include "ti/manifest.h"
#include "ti/sha256.h"

namespace {

// Digests from sha256sum (coreutils), which shares nothing with ours: whole
// inputs and the same bytes added one at a time, around each block edge and
// the padding's (55, 56 and 64 bytes).
TEST(Sha256, AgreesWithSha256sum) {
    scoped_tmpdir dir;
    std::mt19937 rng(5);
    for (size_t n : {0u, 1u, 3u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 70000u}) {
        bytes b(n);
        for (uint8_t& v : b) v = uint8_t(rng());
        write_file(dir / "in", b);
        const std::string want = command_output("sha256sum '" + (dir / "in") + "'").substr(0, 64);
        ASSERT_EQ(want.size(), 64u) << "sha256sum did not run";
        EXPECT_EQ(sha256_hex(b.data(), b.size()), want) << n << " bytes";
        // Both ways of computing it: the processor's SHA instructions (where
        // it has them) and plain code.
        for (bool hardware : {true, false}) {
            sha256 whole(hardware);
            whole.add(b.data(), b.size());
            EXPECT_EQ(whole.hex(), want) << n << " bytes, hardware " << hardware;
            sha256 h(hardware);
            for (uint8_t v : b) h.add(&v, 1);
            EXPECT_EQ(h.hex(), want) << n << " bytes one at a time, hardware " << hardware;
        }
    }
}

TEST(Json, ReadsWhatRfc8259Allows) {
    json_value v;
    std::string why;
    ASSERT_TRUE(json_parse(" {\"a\": [1, -0.5e+3, true, false, null, \"\\u00e9\\ud83d\\ude00\\/\\\"\"],"
                           " \"b\": {}} \n",
                           &v, &why))
        << why;
    ASSERT_EQ(v.keys.size(), 2u);
    const json_value& a = *v.find("a");
    ASSERT_EQ(a.items.size(), 6u);
    EXPECT_EQ(a.items[1].text, "-0.5e+3");
    EXPECT_TRUE(a.items[2].b);
    EXPECT_EQ(a.items[4].k, json_value::kind::null);
    EXPECT_EQ(a.items[5].text, "\xC3\xA9\xF0\x9F\x98\x80/\"");
    for (const char* bad : {"", "{", "[1,]", "{\"a\":1,}", "01", "1.", "-", "\"\\x\"", "\"\\ud800\"",
                            "\"\\udc00\"", "\"a\nb\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "nul",
                            "{\"a\":1,\"a\":2}", "[1] 2", "{1:2}"}) {
        EXPECT_FALSE(json_parse(bad, &v, &why)) << show_bytes(bad);
        EXPECT_FALSE(why.empty());
    }
    EXPECT_TRUE(json_parse(std::string(64, '[') + std::string(64, ']'), &v, &why));
    EXPECT_FALSE(json_parse(std::string(65, '[') + std::string(65, ']'), &v, &why));
}

// A lone string (a line of the stamps file) reads as json_parse reads it:
// strings with escapes and runs longer than a word, and every text that is
// not one string refused.
TEST(Json, ReadsOneStringAsTheParserDoes) {
    for (const char* text : {"\"\"", " \"abc\" ", "\"maps/s2.mll/deep.dds\"", "\"a\\u00e9\\\"b\\\\\"",
                             "\"\\ud83d\\ude00 \xC3\xA9 0123456789abcdef\"", "\"0123456789abcdef\\n\"",
                             "\"0123456\x01\"", "\"01234567\xC0\xAF\"", "\"0123456789ab\\x\"", "\"abc",
                             "\"a\" \"b\"", "1", "null", "", "[\"a\"]"}) {
        json_value v;
        std::string why, s = "unchanged";
        const bool parsed = json_parse(text, &v, &why) && v.k == json_value::kind::string;
        EXPECT_EQ(json_string(text, &s), parsed) << show_bytes(text);
        if (parsed) {
            EXPECT_EQ(s, v.text) << show_bytes(text);
        }
    }
}

// Strings are scanned eight bytes at a time: the first byte that is not
// plain ASCII text, at every place in a word, is seen there, with no
// byte before it taken for one.
TEST(Json, StringsStopAtTheirFirstSpecialByte) {
    const struct {
        std::string piece;  // after the plain bytes
        const char* value;  // of the piece; null: refused at the piece
    } cases[] = {
        {"\"", ""},
        {"\\n\"", "\n"},
        {"\xC3\xA9\"", "\xC3\xA9"},
        {"\x7F\"", "\x7F"},
        {"~ }\"", "~ }"},
        {std::string(1, '\x01') + "\"", nullptr},
        {"\x1F\"", nullptr},
        {"\xFF\"", nullptr},
    };
    for (size_t plain = 0; plain < 19; plain++)
        for (const auto& c : cases) {
            const std::string head(plain, 'a'), text = "\"" + head + c.piece;
            json_value v;
            std::string why;
            const bool ok = json_parse(text, &v, &why);
            EXPECT_EQ(ok, c.value != nullptr) << show_bytes(text) << " " << why;
            if (ok) {
                EXPECT_EQ(v.text, head + c.value) << show_bytes(text);
            } else {
                EXPECT_NE(why.find(" at byte " + std::to_string(plain + 1)), std::string::npos)
                    << show_bytes(text) << " " << why;
            }
        }
}

// A manifest with every kind of field, and strings that need escaping.
manifest sample_manifest() {
    manifest m;
    manifest_game g;
    g.input = "in \"q\"\\";
    g.path = "maps/s\xE3\x83\x86.mld";
    g.absolute = "/abs/\x01\x7F\t\n";
    g.size = 18446744073709551615u;
    g.sha256 = std::string(64, 'a');
    g.aklz = true;
    g.folder = "maps/s\xE3\x83\x86.mld";
    manifest_texture t;
    t.place = "s.mld > a.gvr";
    t.offset = 4294967296u;
    t.name = std::string("a\0b", 3);
    t.format = "CI4";
    t.palette = "RGB565";
    t.width = 8;
    t.height = 4294967295u;
    t.levels = 3;
    t.dds_format = "R5G6B5";
    t.image = g.folder + "/a.png";
    t.image_sha256 = std::string(64, '0');
    t.image_size = 4224;
    t.image_format = "png";
    g.textures.push_back(t);
    t.name.reset();
    t.palette.reset();
    t.levels.reset();
    t.dds_format.reset();
    t.image.reset();
    t.image_sha256.reset();
    t.image_size.reset();
    t.image_format.reset();
    t.error = "not converted by velmora_tc";
    g.textures.push_back(t);
    m.games.push_back(g);
    manifest_game bad;
    bad.input = bad.path = bad.folder = "broken.mld";
    bad.error = "AKLZ size out of range";
    m.games.push_back(bad);
    return m;
}

TEST(Manifest, ReadsBackWhatItWrites) {
    const manifest m = sample_manifest();
    const std::string text = manifest_text(m);
    manifest back;
    std::string why;
    ASSERT_TRUE(manifest_read(text, &back, &why)) << why;
    EXPECT_TRUE(back == m);
    EXPECT_TRUE(utf8_valid(text));
    json_value v;
    ASSERT_TRUE(json_parse(text, &v, &why));
    EXPECT_EQ(v.keys[0], "format");
    EXPECT_EQ(v.items[0].text, "1");
    EXPECT_TRUE(manifest_read(manifest_text(manifest{}), &back, &why)) << why;
}

// Every truncation is refused, and so is each edit that a hand might make.
TEST(Manifest, RefusesTruncatedAndEditedText) {
    const std::string text = manifest_text(sample_manifest());
    manifest back;
    std::string why;
    // The last byte is the line feed after the value: a prefix without it is whole.
    for (size_t n = 0; n + 1 < text.size(); n++) {
        why.clear();
        EXPECT_FALSE(manifest_read(text.substr(0, n), &back, &why)) << n << " bytes";
        EXPECT_FALSE(why.empty());
    }
    const auto edit = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    const std::string edits[] = {
        edit("\"format\": 1", "\"format\": 2"),
        edit("\"format\": 1", "\"format\": 1.0"),
        edit("\"hash\": \"sha256\"", "\"hash\": \"md5\""),
        edit("\"aklz\": true", "\"aklz\": 1"),
        edit("\"width\": 8", "\"width\": -8"),
        edit("\"height\": 4294967295", "\"height\": 4294967296"),
        edit("\"size\": 18446744073709551615", "\"size\": 18446744073709551616"),
        edit("\"offset\": 4294967296", "\"offset\": \"4294967296\""),
        edit("\"levels\": 3", "\"levels\": 3, \"extra\": 0"),
        edit("\"input\"", "\"Input\""),
        edit("\"name\": null", "\"name\": 0"),
        edit(std::string(64, '0'), std::string(63, '0')),
        edit(std::string(64, 'a'), std::string(64, 'A')),
        edit("\"error\": \"not converted by velmora_tc\"", "\"error\": null"),
        edit("\"image\": \"maps/", "\"image\": \"other/"),
        edit("\"image_sha256\": \"" + std::string(64, '0') + "\"", "\"image_sha256\": null"),
        edit("\"image_size\": 4224", "\"image_size\": null"),
        edit("\"image_format\": \"png\"", "\"image_format\": null"),
        edit("\"image_format\": \"png\"", "\"image_format\": \"PNG\""),
        edit("\"image_format\": null", "\"image_format\": \"dds\""),
        edit("\"textures\": [", "\"textures\": {") ,
        edit("\"path\": \"maps", "\"folder\": \"maps"),
        text + "{}",
    };
    for (const std::string& t : edits) {
        why.clear();
        EXPECT_FALSE(manifest_read(t, &back, &why)) << t;
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
