// No texture is lost: a run stopped by a signal leaves nothing under a final
// name, a name taken between its test and the publish is never replaced, a
// FIFO under a listed name does not stop the run, and a fallback name that
// holds another texture is not mistaken for this one's output.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/byteorder.h"
#include "container/container.h"
#include "host/host.h"
#include "load/load.h"
#include "support/containers.h"
#include "support/fixtures.h"
#include "support/gvr_build.h"
#include "support/messages.h"
#include "support/run_tool.h"
#include "support/sjis.h"
#include "support/testenv.h"

namespace {

const std::string i8_line = "format:01 00  width:   8  height:   8\n";
std::string done(const std::string& dds) { return "  8bit intensity DDS File > " + dds + "\n"; }
std::string success(const std::string& file) { return "Success > " + file + "\n\n"; }
const std::string write_fail =
    "Error!  " + sjis("ファイルの書き込みに失敗しました。") + "in dds_out\n";

bytes tex(uint8_t v) { return make_gvrt(1, 0, 8, 8, bytes(64, v)); }

bool is_part(const std::string& name) {
    return name.size() > 5 && name[0] == '.' && name.compare(name.size() - 5, 5, ".part") == 0;
}

std::vector<std::string> parts_in(const std::string& dir) {
    std::vector<std::string> p;
    for (const std::string& n : list_dir(dir))
        if (is_part(n)) p.push_back(n);
    return p;
}

// Whether the process pid holds a temporary file of the directory dir open:
// a part of its own name, or one without a name (shown as "DIR/#INODE (deleted)").
bool holds_part(pid_t pid, const std::string& dir) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& n : list_dir(fds)) {
        char target[4096];
        const ssize_t len = readlink((fds + "/" + n).c_str(), target, sizeof target - 1);
        if (len <= 0) continue;
        const std::string t(target, size_t(len));
        if (t.compare(0, dir.size() + 1, dir + "/") != 0) continue;
        const std::string leaf = t.substr(dir.size() + 1);
        if (is_part(leaf) || (leaf[0] == '#' && leaf.find(" (deleted)") != std::string::npos))
            return true;
    }
    return false;
}

// Waits until the child holds a temporary file of dir open, or has ended.
// @return whether it held one
bool wait_for_part(const std::string& path, pid_t pid) {
    char real[PATH_MAX];
    const std::string dir = realpath(path.c_str(), real) ? real : path;
    for (;;) {
        if (holds_part(pid, dir)) return true;
        siginfo_t info{};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
            return false;
        usleep(100);
    }
}

// A texture large enough that writing it takes a while: 4096 x 4096 I8.
bytes big_texture() {
    bytes px(size_t(4096) * 4096);
    for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 7 + (i >> 12));
    return make_gvrt(1, 0, 4096, 4096, px);
}

// A run stopped (SIGSTOP) once its temporary file exists, then ended by sig:
// no file under the final name, no temporary file after a catchable signal,
// the lines printed so far on the pipe, and a rerun that writes the same
// bytes as a run never interrupted.
TEST(Interrupted, LeavesNoFileUnderTheFinalName) {
    tc_run run;
    if (windows_tool()) GTEST_SKIP() << "POSIX signals";
    const bytes src = big_texture();
    scoped_tmpdir ref(false);
    write_file(ref / "big.gvr", src);
    ASSERT_EQ(run_tool({"big.gvr"}, ref.path()).status, 0);
    const bytes want = read_file_bytes(ref / "big.dds");
    ASSERT_EQ(want.size(), 128u + 4096u * 4096u);

    for (int sig : {SIGKILL, SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        bool caught = false;
        // The stop must come before the publish; a watcher too slow for the
        // write gives another try, never a pass.
        for (int attempt = 0; attempt < 10 && !caught; attempt++) {
            scoped_tmpdir tmp(false);
            write_file(tmp / "big.gvr", src);
            const tool_process p = start_tool({"big.gvr"}, tmp.path());
            const bool part = wait_for_part(tmp.path(), p.pid);
            kill(p.pid, SIGSTOP);
            // Seen too late (the watcher is a poll, which a loaded machine
            // can hold back past the whole write), or published already:
            // another try.
            if (!part) {
                finish_tool(p);
                continue;
            }
            if (file_exists(tmp / "big.dds")) {  // too late: published already
                kill(p.pid, SIGCONT);
                finish_tool(p);
                continue;
            }
            caught = true;
            kill(p.pid, sig);
            kill(p.pid, SIGCONT);
            int st = 0;
            const tool_result r = finish_tool(p, &st);
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "wait status " << st;
            EXPECT_FALSE(file_exists(tmp / "big.dds"));
            if (sig != SIGKILL) {
                EXPECT_EQ(parts_in(tmp.path()), std::vector<std::string>{});
            }
            // Line-buffered: what was printed before the signal reached the pipe.
            EXPECT_EQ(r.out, tool_banner() + "format:01 00  width:4096  height:4096\n");

            const tool_result again = run_tool({"big.gvr"}, tmp.path());
            EXPECT_EQ(compare_run(again, tool_expect("format:01 00  width:4096  height:4096\n" +
                                                          done("big.dds") + success("big.gvr"),
                                                      0)),
                      "");
            EXPECT_TRUE(read_file_bytes(tmp / "big.dds") == want) << "rerun wrote other bytes";
        }
        EXPECT_TRUE(caught) << "the run was never stopped before its publish";
    }
}

// The race seam plants an entry under the final name just before the
// publish: "planted", or (same_bytes) a copy of the temporary file, as a
// concurrent run converting the same texture would.
std::string planted_name;
bool plant_same_bytes = false;
bytes same_bytes;  // the DDS file of the texture being published
bool plant(const char* name) {
    if (!planted_name.empty() && planted_name != name) return false;
    if (plant_same_bytes) {
        write_file(name, same_bytes);
    } else {
        write_file(name, std::string("planted"));
    }
    planted_name = "-";  // once
    return false;
}

// A base name of 64 bytes is too long for an output name: an IMG name,
// after the report of the name.
const std::string long_gvr = std::string(64, 'n') + ".gvr";
const std::string long_line = i8_line + "Error!  " + sjis("ファイル名が長すぎます。") + "\n";
const bytes planted_bytes = {'p', 'l', 'a', 'n', 't', 'e', 'd'};

struct Race : fresh_run {
    void TearDown() override {
        host_publish_hook = nullptr;
        plant_same_bytes = false;
        fresh_run::TearDown();
    }
    // Runs read_file on file (an 8x8 I8 texture of 0x5A) with the seam armed
    // for the name target (empty: the first name published).
    std::string convert(const std::string& target, int* result,
                        const std::string& file = "t.gvr") {
        write_file(file, tex(0x5A));
        planted_name = target;
        host_publish_hook = plant;
        char where[256] = "";
        return capture_stdout([&] { *result = read_file(run, where, file.c_str(), 80); });
    }
};

// Without /f a name taken at the last moment gives what it would have given
// had it been there at the test: an ordinary name the existing-file skip, a
// fallback name the next number (or the skip, when the file there holds this
// texture's bytes).
TEST_F(Race, WithoutFALostRaceIsTheTestsOutcome) {
    int r = 0;
    std::string out = convert("", &r);
    EXPECT_EQ(out, i8_line + "Existing file > t.dds  --Skip--\n");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(read_file_bytes("t.dds"), planted_bytes);
    EXPECT_EQ(parts_in("."), std::vector<std::string>{});

    out = convert("", &r, long_gvr);
    EXPECT_EQ(out, long_line + done("IMG00002.dds"));
    EXPECT_EQ(read_file_bytes("IMG00001.dds"), planted_bytes);
    EXPECT_EQ(read_file_bytes("IMG00002.dds").back(), 0x5A);

    // IMG00003.dds taken by the same bytes; IMG00004.dds must stay unwritten.
    same_bytes = read_file_bytes("IMG00002.dds");
    plant_same_bytes = true;
    out = convert("IMG00003.dds", &r, long_gvr);
    EXPECT_EQ(out, long_line + "Existing file > IMG00003.dds  --Skip--\n");
    EXPECT_EQ(run.ctx.img_counter, 3u);
    EXPECT_EQ(list_dir("."), (std::vector<std::string>{"IMG00001.dds", "IMG00002.dds",
                                                       "IMG00003.dds", long_gvr, "t.dds",
                                                       "t.gvr"}));
}

TEST_F(Race, WithFTheNextNumberIsTakenAsIfChosenFirst) {
    run.ctx.force_flag = 1;
    int r = 0;
    std::string out = convert("", &r);
    EXPECT_EQ(out, i8_line + "Existing file > t.dds\n" + done("t_c00001.dds"));
    EXPECT_EQ(r, 0);
    EXPECT_EQ(read_file_bytes("t.dds"), planted_bytes);
    EXPECT_EQ(read_file_bytes("t_c00001.dds").size(), 128u + 64u);

    // t.dds and t_c00001.dds exist; t_c00002.dds appears at the last moment.
    out = convert("t_c00002.dds", &r);
    EXPECT_EQ(out, i8_line + "Existing file > t.dds\n" + done("t_c00003.dds"));
    EXPECT_EQ(list_dir("."), (std::vector<std::string>{"t.dds", "t.gvr", "t_c00001.dds",
                                                       "t_c00002.dds", "t_c00003.dds"}));
    EXPECT_EQ(read_file_bytes("t_c00002.dds"), planted_bytes);
}

// Where neither a no-replace rename nor a hard link works, the name is
// taken as a locked placeholder and the part renamed onto it. A placeholder
// that a killed run left (unlocked, its text whole) is free, in either way
// of publishing; a locked one, a file of other text and a planted entry are
// taken names.
const std::string placeholder = "velmora: unfinished output file; a rerun writes it\n";
bool fallback_publish(const char*) { return true; }
bool plant_then_fallback(const char* name) {
    plant(name);
    return true;
}

TEST_F(Race, PublishByPlaceholder) {
    struct row {
        const char* what;
        bool (*hook)(const char*);
        std::string before;  // t.dds beforehand; empty: none
        bool locked;         // t.dds held locked by another open file meanwhile
        bool written;
    };
    const std::string other = std::string(placeholder).replace(0, 1, "V");
    const row rows[] = {
        {"fallback", fallback_publish, "", false, true},
        {"fallback over a leftover", fallback_publish, placeholder, false, true},
        {"no-replace rename over a leftover", nullptr, placeholder, false, true},
        {"fallback, placeholder still locked", fallback_publish, placeholder, true, false},
        {"fallback, other text", fallback_publish, other, false, false},
        {"fallback, name planted at the publish", plant_then_fallback, "", false, false},
    };
    write_file("ref.gvr", tex(0x5A));
    int r = 0;
    char where[256] = "";
    capture_stdout([&] { r = read_file(run, where, "ref.gvr", 80); });
    const bytes want = read_file_bytes("ref.dds");
    ASSERT_EQ(want.size(), 128u + 64u);

    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        std::remove("t.dds");
        if (!c.before.empty()) write_file("t.dds", c.before);
        const int held = c.locked ? open("t.dds", O_RDONLY) : -1;
        if (c.locked) {
            ASSERT_EQ(flock(held, LOCK_EX), 0);
        }
        write_file("t.gvr", tex(0x5A));
        planted_name = "";
        host_publish_hook = c.hook;
        char here[256] = "";
        const std::string out = capture_stdout([&] { r = read_file(run, here, "t.gvr", 80); });
        host_publish_hook = nullptr;
        if (held >= 0) close(held);
        EXPECT_EQ(r, 0) << "result";
        EXPECT_EQ(out, i8_line + (c.written ? done("t.dds") : "Existing file > t.dds  --Skip--\n"));
        if (c.written) {
            EXPECT_EQ(read_file_bytes("t.dds"), want);
        }
        EXPECT_EQ(parts_in("."), std::vector<std::string>{});
    }
}

// A FIFO under a name the listing gave as a file of 100 bytes: refused as an
// unsupported file at once, not waited on.
TEST(SourceFiles, FifoPlantedAfterTheListing) {
    tc_run run;
    scoped_tmpdir tmp;
    ASSERT_EQ(mkfifo("p.gvr", 0644), 0);
    const child_result c = run_in_child([&] {
        alarm(10);
        char dir[256] = "";
        return read_file(run, dir, "p.gvr", 100) == -1 ? 0 : 1;
    });
    EXPECT_EQ(c.status, 0) << "blocked on the FIFO, or another result";
    EXPECT_EQ(c.out, report_unsupported("p.gvr"));
}

// 16 x 8 I8 of distinct bytes: two tiles side by side, so untiling moves them.
bytes tex16x8(uint8_t seed) {
    bytes px(128);
    for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(seed + i);
    return make_gvrt(1, 0, 16, 8, px);
}
const std::string line16x8 = "format:01 00  width:  16  height:   8\n";

// Textures whose names cannot be file names get IMG names counted from 1 in
// every run; a run into a folder where another run's IMG file lies writes
// beside it, and a rerun finds its own files and writes nothing.
TEST(FallbackNames, TwoRunsIntoOneFolderKeepEveryTexture) {
    const std::string jp = "\x83\x65\x83\x4c\x83\x58\x83\x67.gvr";  // Shift-JIS
    scoped_tmpdir tmp(false);
    write_file(tmp / "a.mld", make_mld({{jp, tex(0x11)}, {"x:y.gvr", tex(0x12)}}));
    write_file(tmp / "b.mld", make_mld({{jp, tex(0x22)}}));

    tool_result r = run_tool({"a.mld"}, tmp.path());
    EXPECT_EQ(compare_run(r, tool_expect(i8_line + done("IMG00001.dds") + i8_line +
                                             done("IMG00002.dds") + success("a.mld"),
                                         0)),
              "");
    r = run_tool({"b.mld"}, tmp.path());
    EXPECT_EQ(compare_run(r, tool_expect(i8_line + done("IMG00003.dds") + success("b.mld"), 0)),
              "");
    EXPECT_EQ(read_file_bytes(tmp / "IMG00001.dds").back(), 0x11);
    EXPECT_EQ(read_file_bytes(tmp / "IMG00002.dds").back(), 0x12);
    EXPECT_EQ(read_file_bytes(tmp / "IMG00003.dds").back(), 0x22);

    const std::vector<std::string> files = list_dir(tmp.path());
    for (const char* run : {"b.mld", "a.mld"}) {
        r = run_tool({run}, tmp.path());
        const std::string want = std::string(run) == "a.mld"
            ? i8_line + "Existing file > IMG00001.dds  --Skip--\n" + i8_line +
                  "Existing file > IMG00002.dds  --Skip--\n"
            : i8_line + "Existing file > IMG00003.dds  --Skip--\n";
        EXPECT_EQ(compare_run(r, tool_expect(want + success(run), 0)), "") << run;
    }
    EXPECT_EQ(list_dir(tmp.path()), files) << "a rerun wrote something";

    // A directory or a file of other bytes under the name is another's.
    scoped_tmpdir other(false);
    ASSERT_EQ(mkdir((other / "IMG00001.dds").c_str(), 0755), 0);
    write_file(other / "IMG00002.dds", read_file_bytes(tmp / "IMG00002.dds"));
    write_file(other / "b.mld", make_mld({{jp, tex(0x22)}}));
    r = run_tool({"b.mld"}, other.path());
    EXPECT_EQ(compare_run(r, tool_expect(i8_line + done("IMG00003.dds") + success("b.mld"), 0)),
              "");

    // With /f the first fallback name's numbered variants, as before.
    r = run_tool({"/f", "b.mld"}, tmp.path());
    EXPECT_EQ(compare_run(r, tool_expect(i8_line + "Existing file > IMG00001.dds\n" +
                                             done("IMG00001_c00001.dds") + success("b.mld"),
                                         0)),
              "");
}

// Runs started together into one folder without /f lose nothing: every
// texture under a fallback name arrives under an IMG name of its own, and a
// name that every archive uses is written once while the other runs skip
// it as existing. No run reports a failure.
TEST(ConcurrentRuns, WithoutFNoTextureIsLost) {
    constexpr int runs = 8, per = 30;
    const std::string jp = "\x83\x65\x83\x4c\x83\x58\x83\x67.gvr";  // Shift-JIS
    scoped_tmpdir tmp(false);
    std::set<std::string> want;  // each texture's pixel bytes
    for (int r = 0; r < runs; r++) {
        std::vector<named_block> members;
        for (int i = 0; i < per; i++) {
            bytes px(64, uint8_t(i));
            px[0] = uint8_t(r);
            want.insert(std::string(px.begin(), px.end()));
            members.push_back({jp, make_gvrt(1, 0, 8, 8, px)});
        }
        members.push_back({"shared.gvr", tex(uint8_t(0xF0 + r))});
        write_file(tmp / ("a" + std::to_string(r) + ".mld"), make_mld(members));
    }
    std::vector<tool_result> results(runs);
    std::vector<std::thread> threads;
    for (int r = 0; r < runs; r++)
        threads.emplace_back([&, r] {
            results[size_t(r)] = run_tool({"a" + std::to_string(r) + ".mld"}, tmp.path());
        });
    for (std::thread& t : threads) t.join();

    int written = 0, skipped = 0;
    for (int r = 0; r < runs; r++) {
        const tool_result& res = results[size_t(r)];
        const std::string file = "a" + std::to_string(r) + ".mld";
        EXPECT_EQ(res.status, 0) << file;
        EXPECT_EQ(res.out.find("Error!"), std::string::npos) << file << ":\n" << res.out;
        EXPECT_NE(res.out.find(success(file)), std::string::npos) << file << ":\n" << res.out;
        written += res.out.find("DDS File > shared.dds\n") != std::string::npos;
        skipped += res.out.find("Existing file > shared.dds  --Skip--\n") != std::string::npos;
    }
    EXPECT_EQ(written, 1);
    EXPECT_EQ(skipped, runs - 1);

    std::set<std::string> got;
    size_t img_files = 0;
    for (const std::string& n : list_dir(tmp.path())) {
        if (n.rfind("IMG", 0) != 0) continue;
        const bytes b = read_file_bytes(tmp / n);
        img_files++;
        if (b.size() == 128 + 64) got.insert(std::string(b.begin() + 128, b.end()));
    }
    EXPECT_EQ(img_files, want.size());
    EXPECT_TRUE(got == want) << got.size() << " of " << want.size() << " textures arrived";
    EXPECT_EQ(parts_in(tmp.path()), std::vector<std::string>{});
}

// Archives may list one texture under two entries. Each converts from the
// bytes the file holds, so both give the DDS file the texture gives alone:
// also when the first one's file exists beforehand (as after an interrupted
// run, where it is skipped), and under a fallback name whose existing file
// is compared or passed over. Converting leaves the texture's bytes in the
// block as they were loaded.
bytes rgb565_16x8() {
    bytes px(256);
    for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i * 7 + 3);
    return make_gvrt(4, 0, 16, 8, px);
}
bytes ci8_rgb5a3_16x8() {
    bytes d(512 + 128);
    for (size_t i = 0; i < 256; i++) {
        // Opaque and translucent entries, so the palette is expanded.
        const uint16_t v = uint16_t(i % 3 == 0 ? 0x8000 | (i * 131) : (i * 97) & 0x7FFF);
        d[2 * i] = uint8_t(v >> 8);
        d[2 * i + 1] = uint8_t(v);
    }
    for (size_t i = 0; i < 128; i++) d[512 + i] = uint8_t(i * 5 + 1);
    return make_gvrt(9, 0x20, 16, 8, d);
}

// Two MLL members (first, then b.gvr) over the same texture bytes.
bytes shared_member(const std::string& first, const bytes& texture) {
    bytes b = make_mll({{first, texture}, {"b.gvr", {}}});
    std::memcpy(b.data() + mll_entry_at(1) + 20, b.data() + mll_entry_at(0) + 20, 8);
    return b;
}

TEST(SharedTexture, EveryEntryGivesTheTexturesOwnFile) {
    const std::string jp = "\x83\x65.gvr";  // a fallback name: IMG00001.dds
    struct tcase {
        const char* what;
        bytes texture;
        std::string first;       // the first entry's name
        std::string first_dds;   // its DDS file
        bool first_exists;       // its file is there before the run
    };
    const tcase cases[] = {
        {"RGB565", rgb565_16x8(), "a.gvr", "a.dds", false},
        {"RGB565, first file present", rgb565_16x8(), "a.gvr", "a.dds", true},
        {"CI8 with RGB5A3 palette", ci8_rgb5a3_16x8(), "a.gvr", "a.dds", false},
        {"CI8 with RGB5A3 palette, first file present", ci8_rgb5a3_16x8(), "a.gvr", "a.dds",
         true},
        {"fallback name compared equal", ci8_rgb5a3_16x8(), jp, "IMG00001.dds", true},
        {"fallback name written", rgb565_16x8(), jp, "IMG00001.dds", false},
    };
    for (const tcase& c : cases) {
        scoped_tmpdir alone(false);
        write_file(alone / "b.gvr", c.texture);
        run_tool({"b.gvr"}, alone.path());
        const bytes want = read_file_bytes(alone / "b.dds");
        ASSERT_FALSE(want.empty()) << c.what;

        scoped_tmpdir tmp(false);
        write_file(tmp / "f.mll", shared_member(c.first, c.texture));
        if (c.first_exists) write_file(tmp / c.first_dds, want);
        const tool_result r = run_tool({"f.mll"}, tmp.path());
        EXPECT_NE(r.out.find("Success > f.mll"), std::string::npos) << c.what;
        EXPECT_EQ(read_file_bytes(tmp / c.first_dds), want) << c.what;
        EXPECT_EQ(read_file_bytes(tmp / "b.dds"), want) << c.what;
    }
}

TEST(SharedTexture, ConvertingLeavesTheTextureBytesAsLoaded) {
    for (const bytes& texture : {rgb565_16x8(), ci8_rgb5a3_16x8(), tex16x8(9)}) {
        scoped_tmpdir tmp;
        tc_run run;
        bytes b = shared_member("a.gvr", texture);
        const size_t at = be32(b.data() + mll_entry_at(0) + 20);
        std::string out = capture_stdout(
            [&] { EXPECT_EQ(dec_data(run, b.data(), uint32_t(b.size()), "f.mll"), 0); });
        EXPECT_TRUE(std::equal(texture.begin(), texture.end(), b.begin() + long(at)))
            << "texture bytes changed by the conversion: " << show_bytes(out);
        EXPECT_TRUE(file_exists("a.dds") && file_exists("b.dds"));
    }
}

}  // namespace
