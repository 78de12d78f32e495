// The run on many threads against the run on one: many files whose textures
// share one name (with /f each gets the next number, without it the first
// is written and the rest are skipped), fallback names across files with
// IMG files already there (some holding the very bytes a texture converts
// to, some another's), and a file that reaches the work limit. The console
// bytes and every file must be the same for 1 and 12 threads, and the
// names must follow input order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "load/pipeline.h"
#include "support/containers.h"
#include "support/gvr_build.h"
#include "support/run_tool.h"
#include "support/testenv.h"

namespace {

// An I8 texture whose pixels all hold v, but for one that tells textures
// of one value apart by k: 32 x 32, which the walker converts itself, or
// (large) 256 wide and just big enough to be handed to another thread.
bytes grey(uint8_t v, uint8_t k = 0, bool large = false) {
    const uint16_t h = large ? uint16_t(hand_on_bytes / 256) : 32;
    const uint16_t w = large ? 256 : 32;
    bytes px(size_t(w) * h, v);
    px[0] = k;
    return make_gvrt(1, 0, w, h, px);
}

const std::string jp = "\x83\x65\x83\x4c\x83\x58\x83\x67.gvr";  // Shift-JIS: a fallback name

constexpr int file_count = 12, same_per_file = 20;

// The game files: m00.mld .. m11.mld, each with same_per_file textures
// named t.gvr (value 1 + file, k the index in the file), three of the
// Shift-JIS name (values 0x80 + index: the same bytes in every file), and
// z.mll, whose two entries are itself (the work limit). Every third file
// has large textures among its small ones, so that textures converted by
// the walker and by other threads share names; the others are small files,
// which are loaded ahead several at a time.
void write_sources(const std::string& dir) {
    for (int f = 0; f < file_count; f++) {
        std::vector<named_block> t;
        for (int i = 0; i < same_per_file; i++) {
            t.push_back({"t.gvr", grey(uint8_t(1 + f), uint8_t(i), f % 3 == 0 && i % 4 == 0)});
            if (i % 7 == 3) t.push_back({jp, grey(uint8_t(0x80 + i / 7), 0, i / 7 == 1)});
        }
        char name[16];
        std::snprintf(name, sizeof name, "/m%02d.mld", f);
        write_file(dir + name, make_mld(t));
    }
    write_file(dir + "/z.mll", fan_out_mll(2));
}

struct outcome {
    tool_result run;
    std::map<std::string, bytes> files;
};

// Runs velmora_tc with args on threads threads in a fresh folder out/ of
// base holding the files seed, and collects what it printed and what is there.
outcome run_on(const std::string& base, const std::string& out, const char* threads,
               const std::vector<std::string>& args, const std::map<std::string, bytes>& seed) {
    const std::string dir = base + "/" + out;
    EXPECT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    for (const auto& [name, b] : seed) write_file(dir + "/" + name, b);
    const char* was = std::getenv("VELMORA_THREADS");
    const std::string kept = was ? was : "";
    setenv("VELMORA_THREADS", threads, 1);
    outcome o{run_tool(args, dir), {}};
    if (was) setenv("VELMORA_THREADS", kept.c_str(), 1);
    else unsetenv("VELMORA_THREADS");
    for (const std::string& n : list_dir(dir)) o.files[n] = read_file_bytes(dir + "/" + n);
    return o;
}

// The pixel that tells textures named t.gvr apart: value and k.
std::pair<uint8_t, uint8_t> mark(const bytes& dds) {
    if (dds.size() < 128 + 1024) return {0, 0};
    return {dds[128 + 1], dds[128]};
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(ParallelRun, ManyThreadsGiveWhatOneThreadGives) {
    scoped_tmpdir tmp(false);
    ASSERT_EQ(std::system(("mkdir '" + tmp / "src" + "'").c_str()), 0);
    write_sources(tmp / "src");

    // IMG files from a run on the first three files: IMG00001 to IMG00009
    // hold the fallback textures' bytes. The second is taken away, the
    // fourth holds another texture's bytes: the rerun over every file
    // skips the ones that hold its bytes and moves on past the others.
    ASSERT_EQ(std::system(("mkdir '" + tmp / "src3" + "'").c_str()), 0);
    for (const char* f : {"m00.mld", "m01.mld", "m02.mld"})
        write_file(tmp / "src3/" + f, read_file_bytes(tmp / "src/" + f));
    const outcome first = run_on(tmp.path(), "seed", "1", {"../src3/*.mld"}, {});
    std::map<std::string, bytes> seed;
    for (const auto& [name, b] : first.files)
        if (name.rfind("IMG", 0) == 0) seed[name] = b;
    ASSERT_EQ(seed.size(), 9u);
    seed.erase("IMG00002.dds");
    seed["IMG00004.dds"] = first.files.at("t.dds");

    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "/f" : "no option");
        std::vector<std::string> args = {"../src/*.ml?"};
        if (force) args.insert(args.begin(), "/f");
        const std::string tag = force ? "f" : "plain";
        const outcome one = run_on(tmp.path(), tag + "1", "1", args, seed);
        const outcome many = run_on(tmp.path(), tag + "12", "12", args, seed);
        EXPECT_EQ(one.run.status, 0);
        EXPECT_EQ(many.run.status, one.run.status);
        EXPECT_TRUE(many.run.out == one.run.out) << compare_run(many.run, tool_expect(one.run.out.substr(tool_banner().size()), 0));
        EXPECT_EQ(many.files.size(), one.files.size());
        for (const auto& [name, b] : one.files) {
            const auto it = many.files.find(name);
            ASSERT_NE(it, many.files.end()) << name << " missing on 12 threads";
            EXPECT_TRUE(it->second == b) << name << " differs on 12 threads";
        }

        // What one thread gives, against the rules: every texture named
        // t.gvr in input order.
        const int textures = file_count * same_per_file;
        EXPECT_EQ(count(one.run.out, "Work limit reached, textures left out > z.mll\n"), 1u);
        EXPECT_EQ(mark(one.files.at("t.dds")), std::make_pair(uint8_t(1), uint8_t(0)));
        if (force) {
            for (int n = 1; n < textures; n++) {
                char name[32];
                std::snprintf(name, sizeof name, "t_c%05d.dds", n);
                ASSERT_TRUE(one.files.count(name)) << name;
                EXPECT_EQ(mark(one.files.at(name)),
                          std::make_pair(uint8_t(1 + n / same_per_file), uint8_t(n % same_per_file)))
                    << name;
            }
        } else {
            EXPECT_EQ(count(one.run.out, "Existing file > t.dds  --Skip--\n"), size_t(textures - 1));
            // The fallback textures in turn: 0x80 finds IMG00001, 0x81 writes
            // IMG00002, 0x82 finds IMG00003; then 0x80 passes IMG00004 to 6
            // and finds IMG00007, 0x81 IMG00008, 0x82 IMG00009; the other 30
            // get IMG00010 to IMG00039.
            EXPECT_EQ(count(one.run.out, "Existing file > IMG"), 5u);
            for (int n = 1; n <= 39; n++) {
                char name[32];
                std::snprintf(name, sizeof name, "IMG%05d.dds", n);
                EXPECT_TRUE(one.files.count(name)) << name;
            }
            EXPECT_EQ(count(one.run.out, "DDS File > IMG"), 31u);
            EXPECT_TRUE(one.files.at("IMG00004.dds") == one.files.at("t.dds"));
        }
    }
}

// The thread count: digits only, 1 or more, at most 64; else the processors.
TEST(ParallelRun, ThreadCountSetting) {
    const struct {
        const char* setting;
        unsigned cpus, want;
    } cases[] = {
        {nullptr, 6, 6}, {"", 6, 6},    {"1", 6, 1},    {"12", 6, 12}, {"64", 6, 64},
        {"65", 6, 64},   {"0", 6, 6},   {"-2", 6, 6},   {"+2", 6, 6},  {"2x", 6, 6},
        {" 2", 6, 6},    {"3", 0, 3},   {nullptr, 0, 1}, {nullptr, 200, 64},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run_threads(c.setting, c.cpus), c.want) << (c.setting ? c.setting : "(unset)");
}

}  // namespace
