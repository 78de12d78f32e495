// dec_lzss: hand-made streams with known output, round trips through the
// test encoder, and streams that end too early or too late.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "load/load.h"
#include "support/lzss_enc.h"
#include "support/testenv.h"

namespace {

constexpr uint8_t guard = 0xA5;
constexpr size_t guard_len = 32;

struct decoded {
    int result;
    bytes out;  // out_len bytes as decoded
};

// Decodes stream into exactly out_len bytes. The input is a buffer of exactly
// the stream's size, so a read past its end is a heap overflow that the
// sanitizer build reports; the output has guard bytes behind its end, which
// must stay as they were.
decoded decode(const bytes& stream, size_t out_len, bool bmi = cpu_query().fast_bmi) {
    std::vector<uint8_t> in(stream);
    bytes out(out_len + guard_len, guard);
    const uint8_t* ip = in.empty() ? nullptr : in.data();
    int r = dec_lzss(ip, out.data(), ip + in.size(), out.data() + out_len, bmi);
    for (size_t i = out_len; i < out.size(); i++) {
        EXPECT_EQ(out[i], guard) << "byte " << i - out_len << " after the output end was written";
        if (out[i] != guard) break;
    }
    out.resize(out_len);
    return {r, out};
}

std::string first_difference(const bytes& got, const bytes& want) {
    size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; i++)
        if (got[i] != want[i])
            return "first difference at byte " + std::to_string(i) + ": got " +
                   std::to_string(got[i]) + ", want " + std::to_string(want[i]);
    if (got.size() != want.size())
        return "sizes differ: " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
    return "equal";
}

TEST(DecLzss, EightLiterals) {
    bytes s = {0xFF, 1, 2, 3, 4, 5, 6, 7, 8};
    decoded d = decode(s, 8);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.out, (bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(DecLzss, FirstReferenceReadsTheZeroFilledWindow) {
    decoded d = decode({0x00, 0x00, 0x0F}, 18);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.out, bytes(18, 0));
}

// 0x41 goes to window position 4078; the pair EE F2 names 4078, length 5,
// and repeats it while writing over the positions that follow.
TEST(DecLzss, ReferenceOverlappingTheWritePosition) {
    decoded d = decode({0x01, 0x41, 0xEE, 0xF2}, 6);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.out, bytes(6, 0x41));
}

// 21 literals 1..21 fill positions 4078..4095 and then 0, 1, 2; a reference
// to 4095 of length 4 fetches 18, 19, 20, 21 across the wrap.
TEST(DecLzss, ReferenceWrapsAroundTheWindowEnd) {
    lzss_writer w;
    for (int i = 1; i <= 21; i++) w.literal(uint8_t(i));
    w.ref(4095, 4);
    bytes want;
    for (int i = 1; i <= 21; i++) want.push_back(uint8_t(i));
    want.insert(want.end(), {18, 19, 20, 21});
    bytes s = w.stream();
    // Position 4095 is b0 = 0xFF, b1 = 0xF0 | (4 - 3).
    ASSERT_EQ(s.size(), 3 + 21 + 2u);
    EXPECT_EQ(s[s.size() - 2], 0xFF);
    EXPECT_EQ(s[s.size() - 1], 0xF1);
    decoded d = decode(s, want.size());
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.out, want) << first_difference(d.out, want);
}

// Before 18 bytes are produced, positions past the write position still hold
// zeros: after one literal at 4078, position 4079 onwards is zero, and so is 0.
TEST(DecLzss, ReferencePastTheWritePositionReadsZeros) {
    lzss_writer w;
    w.literal(7);
    w.ref(4077, 4);  // 0 (never written), 7, then the two bytes just produced
    w.ref(0, 3);
    decoded d = decode(w.stream(), 1 + 4 + 3);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.out, (bytes{7, 0, 7, 0, 7, 0, 0, 0}));
}

struct bad_case {
    const char* what;
    bytes stream;
    size_t out_len;
};

TEST(DecLzss, StreamsThatDoNotEndWithTheOutput) {
    const bad_case cases[] = {
        {"empty input", {}, 8},
        {"empty input and output", {}, 0},
        {"empty output", {0xFF, 1}, 0},
        {"lone flag byte", {0xFF}, 1},
        {"trailing flag byte of an empty group", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 0x00}, 8},
        {"trailing byte inside a group", {0x03, 0x41, 0x42}, 1},
        {"trailing byte after a reference", {0x00, 0x00, 0x0F, 0x00}, 18},
        {"one item early", {0xFF, 1, 2, 3, 4, 5, 6, 7}, 8},
        {"one group early", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 9},
        {"reference longer than the output left", {0x00, 0x00, 0x0F}, 17},
        {"reference cut after its first byte", {0x01, 0x41, 0xEE}, 6},
        {"literal missing its byte", {0x03, 0x41}, 2},
        {"reference shorter than the output", {0x00, 0x00, 0x0F}, 19},
    };
    for (const bad_case& c : cases) {
        decoded d = decode(c.stream, c.out_len);
        EXPECT_EQ(d.result, -505) << c.what;
    }
}

// The spare-byte variant: tests the positions only after each whole item and
// so reads up to 3 bytes past the input and writes up to 18 past the output.
// Used here as the reference whose results the checked decoder must match.
int dec_lzss_after_item(const uint8_t* in, uint8_t* out, const uint8_t* in_end, uint8_t* out_end) {
    uint8_t win[4096] = {};
    unsigned wp = 4078;
    for (;;) {
        unsigned flags = *in++;
        for (int bit = 0; bit < 8; bit++, flags >>= 1) {
            if (flags & 1) {
                win[wp] = *out++ = *in++;
                wp = (wp + 1) & 4095;
            } else {
                unsigned pos = in[0] + (in[1] >> 4) * 256u, len = (in[1] & 15u) + 3;
                in += 2;
                for (unsigned i = 0; i < len; i++) {
                    win[wp] = *out++ = win[(pos + i) & 4095];
                    wp = (wp + 1) & 4095;
                }
            }
            if (out == out_end && in == in_end) return 0;
            if (out > out_end || in > in_end) return -505;
        }
    }
}

// Random streams of random lengths against random output sizes: the same
// result, and on success the same bytes.
TEST(DecLzss, SameResultsAsTestingAfterEachItem) {
    std::mt19937 rng(12345);
    int successes = 0;
    for (int round = 0; round < 20000; round++) {
        bytes s(rng() % 24);
        for (size_t i = 0; i < s.size(); i++) s[i] = uint8_t(rng());
        // Mostly literals in the first group, so that some streams fit.
        if (!s.empty() && rng() % 2) s[0] |= 0xF0;
        size_t out_len = rng() % 40;
        if (round % 3 == 0) {
            // The size that the stream's whole items produce, so that the
            // exact-fit case comes up often.
            size_t n = 0, ip = 0;
            while (ip < s.size()) {
                unsigned f = s[ip++];
                for (int b = 0; b < 8 && ip < s.size(); b++, f >>= 1) {
                    n += f & 1 ? 1 : (ip + 1 < s.size() ? s[ip + 1] & 15u : 0) + 3;
                    ip += f & 1 ? 1 : 2;
                }
            }
            out_len = n;
        }

        bytes ref_in(s);
        ref_in.resize(s.size() + 3, 0);
        bytes ref_out(out_len + 20, 0);
        int want = dec_lzss_after_item(ref_in.data(), ref_out.data(), ref_in.data() + s.size(),
                                       ref_out.data() + out_len);
        decoded d = decode(s, out_len);
        ASSERT_EQ(d.result, want) << "round " << round << " stream of " << s.size()
                                  << " bytes, output " << out_len;
        if (want == 0) {
            successes++;
            ref_out.resize(out_len);
            ASSERT_EQ(d.out, ref_out)
                << "round " << round << ": " << first_difference(d.out, ref_out);
        }
    }
    EXPECT_GT(successes, 1000);
}

// Long streams of whole groups, decoded in both forms the host may use:
// stretches of eight-literal and eight-reference groups between mixed ones,
// references of every length from every distance, the first 4096 bytes
// reading the zero-filled window, and the last groups near both ends.
TEST(DecLzss, LongStreamsMatchTheItemByItemDecoderInBothForms) {
    std::mt19937 rng(4242);
    // The bit-instruction form only where the host runs it fast (and at all).
    for (const bool bmi : {cpu_query().fast_bmi, false}) {
        for (int round = 0; round < 60; round++) {
            bytes s;
            size_t n = 0;
            unsigned kind = 0;
            const size_t groups = 50 + rng() % 1500;
            for (size_t g = 0; g < groups; g++) {
                if (rng() % 8 == 0) kind = unsigned(rng() % 3);
                const unsigned flags = kind == 0 ? 0xFFu : kind == 1 ? 0x00u : unsigned(rng() & 0xFFu);
                s.push_back(uint8_t(flags));
                for (int bit = 0; bit < 8; bit++) {
                    if (flags >> bit & 1) {
                        s.push_back(uint8_t(rng()));
                        n++;
                    } else {
                        const uint8_t b1 = uint8_t(rng());
                        s.push_back(uint8_t(rng()));
                        s.push_back(b1);
                        n += (b1 & 15u) + 3;
                    }
                }
            }
            for (const size_t out_len : {n, n - 1}) {
                bytes ref_in(s);
                ref_in.resize(s.size() + 3, 0);
                bytes ref_out(out_len + 20, 0);
                const int want = dec_lzss_after_item(ref_in.data(), ref_out.data(),
                                                     ref_in.data() + s.size(),
                                                     ref_out.data() + out_len);
                ASSERT_EQ(want, out_len == n ? 0 : -505);
                decoded d = decode(s, out_len, bmi);
                ASSERT_EQ(d.result, want) << "bmi " << bmi << ", round " << round;
                if (want == 0) {
                    ref_out.resize(out_len);
                    ASSERT_EQ(d.out, ref_out) << "bmi " << bmi << ", round " << round << ": "
                                              << first_difference(d.out, ref_out);
                }
            }
        }
    }
}

// Texture-like and awkward inputs for the round trips.
std::vector<std::pair<std::string, bytes>> samples() {
    std::vector<std::pair<std::string, bytes>> v;
    v.push_back({"one byte", {0x42}});
    v.push_back({"zeros", bytes(5000, 0)});
    v.push_back({"one repeated byte", bytes(300, 0x41)});
    bytes grad;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) grad.push_back(uint8_t(x * 4 + y));
    v.push_back({"gradient", grad});
    std::mt19937 rng(7);
    bytes noise(10000);
    for (auto& b : noise) b = uint8_t(rng());
    v.push_back({"noise", noise});
    bytes mixed;
    for (int i = 0; i < 20000; i++) mixed.push_back(uint8_t(i % 7 == 0 ? rng() : unsigned(i / 300)));
    v.push_back({"mixed", mixed});
    bytes longrep;
    for (int i = 0; i < 3; i++) longrep.insert(longrep.end(), noise.begin(), noise.begin() + 4090);
    v.push_back({"repeats just inside the window", longrep});
    bytes tail(4100, 0);
    tail.back() = 9;
    v.push_back({"zeros then a byte", tail});
    for (size_t n = 2; n <= 40; n++) {
        bytes b;
        for (size_t i = 0; i < n; i++) b.push_back(uint8_t(i % 3 == 0 ? 0 : i));
        v.push_back({"short " + std::to_string(n), b});
    }
    return v;
}

TEST(LzssEncoder, RoundTrips) {
    for (const auto& [what, plain] : samples()) {
        bytes s = lzss_encode(plain);
        decoded d = decode(s, plain.size());
        EXPECT_EQ(d.result, 0) << what;
        EXPECT_EQ(d.out, plain) << what << ": " << first_difference(d.out, plain);
    }
}

// Leading zeros are taken from the initial window: the first item is a
// reference, and 5000 zeros need far fewer bytes than literals would.
TEST(LzssEncoder, ReferencesTheZeroFilledWindow) {
    bytes s = lzss_encode(bytes(5000, 0));
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0] & 1, 0);
    EXPECT_LT(s.size(), 700u);
}

// A run after one literal is copied by references that overlap the bytes
// they produce: one literal, then references only.
TEST(LzssEncoder, OverlappingReferences) {
    bytes s = lzss_encode(bytes(1 + 18 * 7, 0x41));
    // One group: flag byte 0x01, the literal, seven references of 18 bytes.
    ASSERT_EQ(s.size(), 1 + 1 + 7 * 2u);
    EXPECT_EQ(s[0], 0x01);
    EXPECT_EQ(s[1], 0x41);
    for (size_t i = 0; i < 7; i++) EXPECT_EQ(s[2 + 2 * i + 1] & 0x0F, 15) << "reference " << i;
}

TEST(LzssEncoder, EveryTruncationAndExtensionFails) {
    bytes plain;
    for (int i = 0; i < 600; i++) plain.push_back(uint8_t(i % 5 == 0 ? i * 7 : i / 40));
    bytes s = lzss_encode(plain);
    ASSERT_EQ(decode(s, plain.size()).result, 0);
    for (size_t n = 0; n < s.size(); n++) {
        bytes cut(s.begin(), s.begin() + long(n));
        EXPECT_EQ(decode(cut, plain.size()).result, -505) << "stream cut to " << n << " bytes";
    }
    for (uint8_t extra : {uint8_t(0x00), uint8_t(0x01), uint8_t(0xFF)}) {
        bytes longer = s;
        longer.push_back(extra);
        EXPECT_EQ(decode(longer, plain.size()).result, -505) << "trailing byte " << int(extra);
    }
    EXPECT_EQ(decode(s, plain.size() - 1).result, -505);
    EXPECT_EQ(decode(s, plain.size() + 1).result, -505);
}

TEST(LzssEncoder, AklzFile) {
    bytes plain(100, 0x33);
    bytes f = make_aklz(plain);
    const bytes magic = {0x41, 0x4B, 0x4C, 0x5A, 0x7E, 0x3F, 0x51, 0x64, 0x3D, 0xCC, 0xCC, 0xCD};
    ASSERT_GE(f.size(), 16u);
    EXPECT_EQ(bytes(f.begin(), f.begin() + 12), magic);
    EXPECT_EQ(bytes(f.begin() + 12, f.begin() + 16), (bytes{0, 0, 0, 100}));
    decoded d = decode(bytes(f.begin() + 16, f.end()), plain.size());
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.out, plain);
}

}  // namespace
