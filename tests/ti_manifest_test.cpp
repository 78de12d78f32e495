// The pieces of extract's manifest: its digests against the commands that
// print them, the JSON reader, and the manifest written and read back in
// both its formats.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "support/testenv.h"
#include "ti/digest.h"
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

// Digests from xxh128sum (Debian's xxhash package). It is the program of the
// library the digest is computed with, so what this checks is the use made
// of the library here: the variant (XXH3, 128 bits, no seed), the byte order
// of the hex form, and the streaming state fed whole, a byte at a time and in
// uneven pieces, across XXH3's forms for short inputs (to 3, 8, 16, 128 and
// 240 bytes), its 256-byte buffer and its 1,024-byte block, with the
// library compiled for AVX2 as well where it runs. The SHA-256 kind
// of format-1 manifests goes through the same class, against sha256sum.
TEST(Digest, AgreesWithXxh128sumAndSha256sum) {
    if (command_output("command -v xxh128sum").empty())
        GTEST_SKIP() << "xxh128sum is not installed (Debian's xxhash package; tools/ensure-deps.sh "
                        "installs it)";
    const struct {
        digest_kind kind;
        const char* command;
    } kinds[] = {{digest_kind::xxh128, "xxh128sum"}, {digest_kind::sha256, "sha256sum"}};
    scoped_tmpdir dir;
    std::mt19937 rng(7);
    for (size_t n : {0u, 1u, 3u, 4u, 8u, 9u, 16u, 17u, 64u, 128u, 129u, 240u, 241u, 255u, 256u, 257u,
                     1023u, 1024u, 1025u, 4096u, 70000u}) {
        bytes b(n);
        for (uint8_t& v : b) v = uint8_t(rng());
        write_file(dir / "in", b);
        for (const auto& k : kinds) {
            const size_t len = digest_hex_size(k.kind);
            const std::string want =
                command_output(std::string(k.command) + " '" + (dir / "in") + "'").substr(0, len);
            ASSERT_EQ(want.size(), len) << k.command << " did not run";
            // XXH3 compiled for AVX2 too, where this processor has it.
            for (const bool avx2 : {false, true}) {
                if (avx2 && !cpu_query().avx2) continue;
                const std::string how = std::string(k.command) + (avx2 ? " (AVX2), " : ", ") +
                                        std::to_string(n) + " bytes";
                EXPECT_EQ(digest_hex(b.data(), b.size(), k.kind, avx2), want) << how;
                digest one(k.kind, avx2);
                for (uint8_t v : b) one.add(&v, 1);
                EXPECT_EQ(one.hex(), want) << how << " one at a time";
                digest pieces(k.kind, avx2);
                for (size_t at = 0, step = 1; at < n; at += step, step = step * 3 % 509)
                    pieces.add(b.data() + at, std::min(step, n - at));
                EXPECT_EQ(pieces.hex(), want) << how << " in pieces";
            }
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

// A manifest with every kind of field, and strings that need escaping, its
// digests of the kind's length.
manifest sample_manifest(digest_kind kind) {
    manifest m;
    m.hash = kind;
    const size_t len = digest_hex_size(kind);
    manifest_game g;
    g.input = "in \"q\"\\";
    g.path = "maps/s\xE3\x83\x86.mld";
    g.absolute = "/abs/\x01\x7F\t\n";
    g.size = 18446744073709551615u;
    g.digest = std::string(len, 'a');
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
    t.image_digest = std::string(len, '0');
    t.image_size = 4224;
    t.image_format = "png";
    g.textures.push_back(t);
    t.name.reset();
    t.palette.reset();
    t.levels.reset();
    t.dds_format.reset();
    t.image.reset();
    t.image_digest.reset();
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

// Both formats come back as written: format 2 with XXH3-128 digests under
// the keys digest and image_digest, format 1 with SHA-256 under sha256 and
// image_sha256, each key in its place.
TEST(Manifest, ReadsBackWhatItWrites) {
    const struct {
        digest_kind kind;
        const char *format, *hash, *digest, *image_digest;
    } cases[] = {{digest_kind::xxh128, "2", "xxh128", "digest", "image_digest"},
                 {digest_kind::sha256, "1", "sha256", "sha256", "image_sha256"}};
    for (const auto& c : cases) {
        const manifest m = sample_manifest(c.kind);
        const std::string text = manifest_text(m);
        manifest back;
        std::string why;
        ASSERT_TRUE(manifest_read(text, &back, &why)) << why;
        EXPECT_TRUE(back == m) << c.hash;
        EXPECT_TRUE(utf8_valid(text));
        json_value v;
        ASSERT_TRUE(json_parse(text, &v, &why));
        EXPECT_EQ(v.keys, (std::vector<std::string>{"format", "hash", "games"}));
        EXPECT_EQ(v.items[0].text, c.format);
        EXPECT_EQ(v.items[1].text, c.hash);
        const json_value& game = v.items[2].items[0];
        EXPECT_EQ(game.keys[4], c.digest);
        EXPECT_EQ(game.items[4].text, *m.games[0].digest);
        EXPECT_EQ(game.items[8].items[0].keys[10], c.image_digest);
        manifest empty;
        empty.hash = c.kind;
        EXPECT_TRUE(manifest_read(manifest_text(empty), &back, &why)) << why;
        EXPECT_TRUE(back == empty) << c.hash;
    }
}

// A manifest of format 1 as the version before wrote it, for a tree whose
// images may have been edited since: read with its SHA-256 digests, and
// written back byte for byte.
TEST(Manifest, ReadsFormat1AsItWasWritten) {
    const std::string text = R"({
  "format": 1,
  "hash": "sha256",
  "games": [
    {
      "input": "in",
      "path": "notes.txt",
      "absolute": "/data/in/notes.txt",
      "size": 3,
      "sha256": "98ea6e4f216f2fb4b69fff9b3a44842c38686ca685f3f55dc48c5d3fb1107be4",
      "aklz": false,
      "folder": "notes.txt",
      "error": "size out of range for a game file",
      "textures": []
    },
    {
      "input": "in",
      "path": "s0000.mld",
      "absolute": "/data/in/s0000.mld",
      "size": 11495,
      "sha256": "214d9c4d5d8115bb41dd98e4057e3a495610769990b93886f6896fc82ce45352",
      "aklz": true,
      "folder": "s0000.mld",
      "error": null,
      "textures": [
        {"place": "s0000.mld > t000001_cmpr.gvr", "offset": 88, "name": "t000001_cmpr.gvr", "format": "CMPR", "palette": null, "width": 128, "height": 128, "levels": 5, "dds_format": "DXT1", "image": "s0000.mld/t000001_cmpr.dds", "image_sha256": "50237494cdea1933d1bb3d7d38bb6b9c589842a63eed8d1c6d82d6292780ad85", "image_size": 11040, "image_format": "dds", "error": null}
      ]
    }
  ]
}
)";
    manifest m;
    std::string why;
    ASSERT_TRUE(manifest_read(text, &m, &why)) << why;
    EXPECT_EQ(m.hash, digest_kind::sha256);
    ASSERT_EQ(m.games.size(), 2u);
    EXPECT_EQ(m.games[0].digest, "98ea6e4f216f2fb4b69fff9b3a44842c38686ca685f3f55dc48c5d3fb1107be4");
    EXPECT_EQ(m.games[1].textures.at(0).image_digest,
              "50237494cdea1933d1bb3d7d38bb6b9c589842a63eed8d1c6d82d6292780ad85");
    EXPECT_EQ(manifest_text(m), text);
}

// Every truncation is refused, and so is each edit that a hand might make,
// among them digests and keys of the other format.
TEST(Manifest, RefusesTruncatedAndEditedText) {
    const std::string xxh = manifest_text(sample_manifest(digest_kind::xxh128));
    const std::string sha = manifest_text(sample_manifest(digest_kind::sha256));
    manifest back;
    std::string why;
    for (const std::string& text : {xxh, sha}) {
        // The last byte is the line feed after the value: a prefix without it is whole.
        for (size_t n = 0; n + 1 < text.size(); n++) {
            why.clear();
            EXPECT_FALSE(manifest_read(text.substr(0, n), &back, &why)) << n << " bytes";
            EXPECT_FALSE(why.empty());
        }
    }
    const auto edit = [&](const std::string& text, const std::string& from, const std::string& to) {
        std::string t = text;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    const std::string x0(32, '0'), xa(32, 'a'), s0(64, '0'), sa(64, 'a');
    const std::string edits[] = {
        edit(xxh, "\"format\": 2", "\"format\": 3"),
        edit(xxh, "\"format\": 2", "\"format\": 1"),
        edit(xxh, "\"format\": 2", "\"format\": 2.0"),
        edit(xxh, "\"hash\": \"xxh128\"", "\"hash\": \"sha256\""),
        edit(xxh, "\"hash\": \"xxh128\"", "\"hash\": \"md5\""),
        edit(xxh, "\"aklz\": true", "\"aklz\": 1"),
        edit(xxh, "\"width\": 8", "\"width\": -8"),
        edit(xxh, "\"height\": 4294967295", "\"height\": 4294967296"),
        edit(xxh, "\"size\": 18446744073709551615", "\"size\": 18446744073709551616"),
        edit(xxh, "\"offset\": 4294967296", "\"offset\": \"4294967296\""),
        edit(xxh, "\"levels\": 3", "\"levels\": 3, \"extra\": 0"),
        edit(xxh, "\"input\"", "\"Input\""),
        edit(xxh, "\"name\": null", "\"name\": 0"),
        edit(xxh, x0, std::string(31, '0')),
        edit(xxh, xa, std::string(33, 'a')),
        edit(xxh, xa, sa),
        edit(xxh, xa, std::string(32, 'A')),
        edit(xxh, "\"digest\"", "\"sha256\""),
        edit(xxh, "\"image_digest\"", "\"image_sha256\""),
        edit(xxh, "\"error\": \"not converted by velmora_tc\"", "\"error\": null"),
        edit(xxh, "\"image\": \"maps/", "\"image\": \"other/"),
        edit(xxh, "\"image_digest\": \"" + x0 + "\"", "\"image_digest\": null"),
        edit(xxh, "\"image_size\": 4224", "\"image_size\": null"),
        edit(xxh, "\"image_format\": \"png\"", "\"image_format\": null"),
        edit(xxh, "\"image_format\": \"png\"", "\"image_format\": \"PNG\""),
        edit(xxh, "\"image_format\": null", "\"image_format\": \"dds\""),
        edit(xxh, "\"textures\": [", "\"textures\": {"),
        edit(xxh, "\"path\": \"maps", "\"folder\": \"maps"),
        xxh + "{}",
        edit(sha, "\"format\": 1", "\"format\": 2"),
        edit(sha, "\"hash\": \"sha256\"", "\"hash\": \"xxh128\""),
        edit(sha, s0, std::string(63, '0')),
        edit(sha, sa, xa),
        edit(sha, sa, std::string(64, 'A')),
        edit(sha, "\"sha256\": \"", "\"digest\": \""),
        edit(sha, "\"image_sha256\"", "\"image_digest\""),
        edit(sha, "\"image_sha256\": \"" + s0 + "\"", "\"image_sha256\": null"),
    };
    for (const std::string& t : edits) {
        why.clear();
        EXPECT_FALSE(manifest_read(t, &back, &why)) << t;
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
