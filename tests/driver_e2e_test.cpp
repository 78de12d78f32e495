// The tool as a whole, started as a process: command lines, the entries a
// search delivers, their result lines and the exit status. Then the option
// word, through tool_main in this process, where run.ctx.force_flag can be seen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <span>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "support/lzss_enc.h"
#include "support/run_tool.h"
#include "support/messages.h"
#include "support/run.h"
#include "support/testenv.h"

namespace {

const std::string usage = "usage : velmora_tc [/Option] [Drive:][Path]SourceFileName\n";
const std::string no_file = report_no_file();
const std::string few_args = report_few_args("filename");
const std::string path_long = report_path_long();
const std::string overrun = report_overrun("dec_lzss");
const std::string read_fail = report_read_fail("read_file");

// One command line in one directory, with what the POSIX build and, where it
// differs, the Windows build print and return.
struct run_case {
    const char* what;
    std::vector<std::string> args;
    tool_expect posix;
    windows_expect windows = {};
};

void check_runs(std::span<const run_case> cases, const std::string& cwd) {
    for (const run_case& c : cases) {
        tool_result r = run_tool(c.args, cwd);
        EXPECT_EQ(compare_run(r, host_expect(c.posix, c.windows)), "") << c.what;
    }
}

// A 30-byte file that is neither texture nor container: it loads, then fails
// without a message.
const std::string plain30(30, '\0');

// On Windows the slash is no separator for the directory part, and a drive
// prefix is a place the search looks in; the POSIX build has no drives, so
// there Z: is a directory name like any other, which does not exist here.
TEST(DriverE2E, CommandLines) {
    scoped_tmpdir tmp;
    write_file(tmp / "big.bin", plain30);
    std::string dots127, backdots127;  // "./" or ".\\" 127 times: 254 bytes
    for (int i = 0; i < 127; i++) dots127 += "./", backdots127 += ".\\";
    const std::string dots = report_unsupported(".") + failure(".") + report_unsupported("..") + failure("..");
    const run_case cases[] = {
        {"no argument", {}, {usage, 0}},
        {"option word alone", {"/f"}, {few_args, 255}},
        {"slash alone", {"/"}, {few_args, 255}},
        {"an absolute path is an option word", {tmp / "big.bin"}, {few_args, 255}},
        {"empty path", {""}, {no_file, 255}},
        {"path of 256 bytes", {std::string(256, 'a')}, {no_file, 255}},
        {"path of 256 bytes that would match", {dots127 + "**"}, {no_file, 255}},
        {"pattern of 255 bytes",
         {dots127 + "*"},
         {report_unsupported(".") + failure(".") + path_long + failure("..") + path_long +
              failure("big.bin"),
          0},
         on_windows(dots + failure("big.bin"), 0)},
        {"pattern of 255 bytes with backslashes",
         {backdots127 + "*"},
         {report_unsupported(".") + failure(".") + path_long + failure("..") + path_long +
              failure("big.bin"),
          0}},
        {"nothing matches", {"*.xyz"}, {no_file, 255}},
        {"no such directory", {"nodir/*"}, {no_file, 255}},
        {"no such file", {"none.bin"}, {no_file, 255}},
        {"one plain file", {"big.bin"}, {failure("big.bin"), 0}},
        // Windows names ignore letter case, and the entry comes with the name it has.
        {"plain name in another case",
         {"BIG.Bin"},
         {no_file, 255},
         on_windows(failure("big.bin"), 0)},
        {"arguments after the path are ignored",
         {"big.bin", "/f", "more"},
         {failure("big.bin"), 0}},
        {"option word then path", {"/f", "big.bin"}, {failure("big.bin"), 0}},
        {"option word F", {"/F", "big.bin"}, {failure("big.bin"), 0}},
        {"option word x", {"/x", "big.bin"}, {failure("big.bin"), 0}},
        {"option word slash", {"/", "big.bin"}, {failure("big.bin"), 0}},
        {"option word fx", {"/fx", "big.bin", "x"}, {failure("big.bin"), 0}},
        // Under Wine this names the same file from the root of the current
        // drive, and the entry is opened by its bare name in the working directory.
        {"option word then an absolute path", {"/", tmp / "big.bin"}, {failure("big.bin"), 0}},
        {"absolute path with a drive",
         {wine_path(tmp / "big.bin")},
         {no_file, 255},
         on_windows(failure("big.bin"), 0)},
        {"drive prefix, no directory",
         {"Z:big.*"},
         {no_file, 255},
         on_windows(failure("big.bin"), 0)},
    };
    check_runs(cases, tmp.path());
}

// Directories, the entries for the directory itself and its parent, and
// files too small to load are all handed to the loader and fail one by one.
TEST(DriverE2E, EveryEntryFailsAndTheRunEndsWithZero) {
    scoped_tmpdir tmp;
    ASSERT_EQ(mkdir((tmp / "sub").c_str(), 0755), 0);
    write_file(tmp / "small.bin", std::string(10, 'x'));
    write_file(tmp / "big.bin", plain30);
    write_file(tmp / "sub/f.bin", plain30);
    const std::string dot = report_unsupported(".") + failure(".");
    const std::string dotdot = report_unsupported("..") + failure("..");
    const run_case cases[] = {
        {"star",
         {"*"},
         {dot + dotdot + failure("big.bin") + report_unsupported("small.bin") + failure("small.bin") +
              report_unsupported("sub") + failure("sub"),
          0}},
        {"star dot star",
         {"*.*"},
         {dot + dotdot + failure("big.bin") + report_unsupported("small.bin") + failure("small.bin") +
              report_unsupported("sub") + failure("sub"),
          0}},
        {"files only",
         {"*.bin"},
         {failure("big.bin") + report_unsupported("small.bin") + failure("small.bin"), 0}},
        {"a directory by name", {"sub"}, {report_unsupported("sub") + failure("sub"), 0}},
        // On Windows the search finds sub's entries, but the directory part
        // is empty, so f.bin is looked for in the working directory.
        {"a directory's entries",
         {"sub/*"},
         {dot + dotdot + failure("f.bin"), 0},
         on_windows(dot + dotdot + read_fail + failure("f.bin"), 0)},
        {"backslash directory part", {"sub\\*"}, {dot + dotdot + failure("f.bin"), 0}},
        {"backslash directory part, plain name", {"sub\\f.bin"}, {failure("f.bin"), 0}},
        {"dot directory", {".\\sub\\f*"}, {failure("f.bin"), 0}},
        {"directory part only", {"sub\\"}, {no_file, 255}},
    };
    check_runs(cases, tmp.path());
}

// The POSIX build delivers the matches ordered by their lowercased names, the
// directory's own entries among them; on Windows the order is the host's
// (under Wine "." and ".." first, then by uppercased names).
TEST(DriverE2E, EntriesComeInTheHostsOrder) {
    scoped_tmpdir tmp;
    for (const char* n : {"aab", "a_b", "-x", "Z1", "[q"}) write_file(tmp / n, plain30);
    const std::string dots = report_unsupported(".") + failure(".") + report_unsupported("..") + failure("..");
    const run_case cases[] = {
        {"star",
         {"*"},
         {failure("-x") + dots + failure("[q") + failure("a_b") + failure("aab") + failure("Z1"),
          0},
         on_windows(
             dots + failure("-x") + failure("aab") + failure("a_b") + failure("Z1") + failure("[q"),
             0, true)},
    };
    check_runs(cases, tmp.path());
}

// The files are really read: an AKLZ file with a byte after its stream gives
// the decoder's message, also for a name holding the byte 0x5C. Under Wine a
// POSIX name is read as UTF-8, so the Shift-JIS name cannot reach the Windows
// build as those bytes; its run has z.bin alone.
TEST(DriverE2E, FilesAreOpenedUnderTheDirectoryPart) {
    scoped_tmpdir tmp;
    ASSERT_EQ(mkdir((tmp / "d").c_str(), 0755), 0);
    bytes f = make_aklz(bytes(100, 7));
    f.push_back(0);
    const std::string sj = "\x83\x5C.bin";
    if (!windows_tool()) write_file(tmp / "d" + "/" + sj, f);
    write_file(tmp / "d/z.bin", f);
    // From the parent directory back into this one: ..\velmora_XXXXXX\d\z.bin
    const std::string back = "..\\" + tmp.path().substr(tmp.path().rfind('/') + 1) + "\\d\\z.bin";
    const run_case cases[] = {
        {"slash",
         {"d/*.bin"},
         {overrun + failure("z.bin") + overrun + failure(sj), 0},
         on_windows(read_fail + failure("z.bin"), 0)},
        {"backslash",
         {"d\\*.bin"},
         {overrun + failure("z.bin") + overrun + failure(sj), 0},
         on_windows(overrun + failure("z.bin"), 0)},
        {"question mark for the 0x5C byte",
         {"d\\\x83?.bin"},
         {overrun + failure(sj), 0},
         on_windows(no_file, 255)},
        {"drive-less relative path", {back}, {overrun + failure("z.bin"), 0}},
    };
    check_runs(cases, tmp.path());
}

// A path of 255 bytes is searched; a match whose directory part and name
// reach 256 bytes fails alone with the path message. With slashes the Windows
// build's directory part is empty and the entries are looked for in the
// working directory; with backslashes both builds agree.
TEST(DriverE2E, PathLengths) {
    scoped_tmpdir tmp;
    ASSERT_EQ(mkdir((tmp / "sub").c_str(), 0755), 0);
    const std::string name251(251, 'n');
    write_file(tmp / "sub/" + name251, plain30);

    const std::string longdir(200, 'd');
    ASSERT_EQ(mkdir((tmp / longdir).c_str(), 0755), 0);
    const std::string name55(55, 'm'), name54(54, 'k');  // 201 + 55 = 256, 201 + 54 = 255
    write_file(tmp / longdir + "/" + name55, plain30);
    write_file(tmp / longdir + "/" + name54, plain30);
    const std::string dots = report_unsupported(".") + failure(".") + report_unsupported("..") + failure("..");
    const tool_expect joined_long = {dots + failure(name54) + path_long + failure(name55), 0};
    const run_case cases[] = {
        {"path of 255 bytes",
         {"sub/" + name251},
         {failure(name251), 0},
         on_windows(read_fail + failure(name251), 0)},
        {"path of 255 bytes with a backslash", {"sub\\" + name251}, {failure(name251), 0}},
        {"pattern of 255 bytes",
         {"sub/" + std::string(250, 'n') + "?"},
         {failure(name251), 0},
         on_windows(read_fail + failure(name251), 0)},
        {"pattern of 255 bytes with a backslash",
         {"sub\\" + std::string(250, 'n') + "?"},
         {failure(name251), 0}},
        {"joined path too long",
         {longdir + "/*"},
         joined_long,
         on_windows(dots + read_fail + failure(name54) + read_fail + failure(name55), 0)},
        {"joined path too long with a backslash", {longdir + "\\*"}, joined_long},
    };
    check_runs(cases, tmp.path());
}

// tool_main in this process, for run.ctx.force_flag. The paths match nothing, so the
// runs end after the option word has been read.
int run_main(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> a = {"velmora_tc"};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    int st = 0;
    *out = capture_stdout([&] { st = tool_main(int(a.size()), argv.data()); });
    return st;
}

struct flag_case {
    std::vector<std::string> args;
    uint8_t flag;
};

TEST(DriverMain, OptionWordSetsForceFlagByItsSecondByte) {
    scoped_tmpdir tmp;
    const flag_case cases[] = {
        {{"/f", "nomatch*"}, 1},          {{"/fx", "nomatch*"}, 1}, {{"/fF", "nomatch*"}, 1},
        {{"/ff", "nomatch*", "more"}, 1}, {{"/F", "nomatch*"}, 0},  {{"/x", "nomatch*"}, 0},
        {{"/xf", "nomatch*"}, 0},         {{"//f", "nomatch*"}, 0}, {{"/", "nomatch*"}, 0},
        {{"nomatch*", "/f"}, 0},          {{"f", "nomatch*"}, 0},
    };
    for (const flag_case& c : cases) {
        std::string out;
        int st = run_main(c.args, &out);
        std::string what = c.args[0] + " " + c.args[1];
        EXPECT_EQ(st, -1) << what;
        EXPECT_EQ(out, tool_banner() + no_file) << what << ": " << show_bytes(out);
        EXPECT_EQ(force_option(c.args[0].c_str()), c.flag == 1) << what;
    }
}

TEST(DriverMain, ExitStatusAndOutput) {
    tc_run run;
    scoped_tmpdir tmp;
    write_file("big.bin", plain30);
    std::string out;
    EXPECT_EQ(run_main({}, &out), 0);
    EXPECT_EQ(out, tool_banner() + usage);
    EXPECT_EQ(run_main({"/f"}, &out), -1);
    EXPECT_EQ(out, tool_banner() + few_args);
    EXPECT_EQ(run_main({"big.bin"}, &out), 0);
    EXPECT_EQ(out, tool_banner() + failure("big.bin"));
    run.ctx.force_flag = 0;
}

}  // namespace
