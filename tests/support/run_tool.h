// End-to-end runner: starts the built tool in a given working directory and
// collects its stdout bytes and exit status.
//
// The command that starts the tool comes from the environment variable
// VELMORA_TC_CMD when it is set (split at spaces, e.g. "wine /path/velmora_tc.exe"),
// otherwise it is the binary this build made. The same table of cases can
// so run against another build of the tool. VELMORA_TC_HOST=windows says that
// the command starts the Windows build (under Wine): the cases then expect
// what that build prints, where it differs.
//
// VELMORA_TC_TTY=LOCALE (e.g. C.UTF-8) runs every case with its stdout on a
// pseudo-terminal and LC_ALL=LOCALE: the cases then expect the tool's
// messages in UTF-8 (see compare_run).
#pragma once
#include <string>
#include <vector>

struct tool_result {
    std::string out;  // stdout, byte for byte
    int status;       // exit status as the shell sees it (0..255), or -1 if it did not exit
    long peak_rss_kib = 0;  // the process's peak resident memory (of Wine's, under Wine)
};

// Runs the tool with args in directory cwd; stdin is /dev/null, stderr is
// passed through. limit_fsize, when not 0, caps the size of files the child
// may write (RLIMIT_FSIZE), SIGXFSZ left at its default action: the tool
// must ignore it itself for a write to fall short instead of ending it.
tool_result run_tool(const std::vector<std::string>& args, const std::string& cwd,
                     unsigned long limit_fsize = 0);

// Runs the tool as run_tool does, but with its stdout on a pseudo-terminal
// (output processing off, so its bytes arrive unchanged) and LC_ALL=locale,
// or, when locale is null, on a pipe whatever VELMORA_TC_TTY says.
tool_result run_tool_on(const std::vector<std::string>& args, const std::string& cwd,
                        const char* locale);

// The locale of VELMORA_TC_TTY, or null when the cases run on pipes.
const char* terminal_locale();

// The same for velmora_ti: VELMORA_TI_CMD when set (e.g. "wine /path/velmora_ti.exe"),
// otherwise the velmora_ti this build made. Its stdout only; stderr goes to
// the file err_file when that is given, else it is passed through;
// limit_fsize as for run_tool.
tool_result run_ti(const std::vector<std::string>& args, const std::string& cwd,
                   const std::string& err_file = "", unsigned long limit_fsize = 0);

// The command that starts velmora_ti, quoted for a shell.
std::string ti_shell_command();

// The DDS names that `velmora_ti list file` (run in cwd, on a pipe) gives in
// its dds column, sorted, the "-" of textures without a file left out.
std::vector<std::string> ti_listed_dds(const std::string& file, const std::string& cwd);

// The DDS files in directory dir, sorted.
std::vector<std::string> dds_files_in(const std::string& dir);

// What `velmora_tc /f` does with a copy of the game file at path, alone in
// an empty directory: its stdout, and the DDS files it wrote (sorted): the
// names velmora_ti list gives.
struct forced_run {
    tool_result run;
    std::vector<std::string> files;
};
forced_run tc_forced_alone(const std::string& path);

// velmora_ti as run_tool_on runs velmora_tc: stdout on a pseudo-terminal with
// LC_ALL=locale, or on a pipe when locale is null.
tool_result run_ti_on(const std::vector<std::string>& args, const std::string& cwd,
                      const char* locale);

// The same for the sample maker this build made, velmora_samples.
tool_result run_samples(const std::vector<std::string>& args, const std::string& cwd,
                        const std::string& err_file = "");

// A tool started by start_tool: its process and the read end of its stdout.
struct tool_process {
    int pid;
    int out_fd;
};

// Starts the tool with its stdout on a pipe, without waiting for it.
tool_process start_tool(const std::vector<std::string>& args, const std::string& cwd);

// Collects the started tool's stdout until it ends; *wait_status, when given,
// gets the raw status from waitpid (to see the signal that ended it).
tool_result finish_tool(const tool_process& p, int* wait_status = nullptr);

// The banner and credit line that every run prints first.
std::string tool_banner();

// Whether the tool under test is the Windows build (VELMORA_TC_HOST=windows).
bool windows_tool();

// What one run prints after the banner and how it ends, on one host. (Built
// out of line: GCC 12 at -O3 warns falsely about strings of aggregates in
// long tables of cases.)
struct tool_expect {
    tool_expect(std::string text, int st, bool any_order = false);
    std::string out;  // with LF line ends; the Windows build's console gets CR LF
    int status;
    // The entries come in the host's order, which the tool does not choose:
    // the result blocks (each ending in its result line and the empty line)
    // are compared in any order.
    bool host_order;
};

// A case's expectation for the Windows build, where it differs from the
// POSIX build's (given).
struct windows_expect {
    bool given = false;
    tool_expect expect{"", 0};
};
windows_expect on_windows(std::string out, int status, bool host_order = false);

// posix, or the Windows expectation when it is given and the Windows build is
// under test.
const tool_expect& host_expect(const tool_expect& posix, const windows_expect& windows);

// The console bytes of text written with LF line ends: CR LF for the Windows
// build, unchanged otherwise.
std::string console_text(const std::string& text);

// Compares r with the banner followed by want. When the cases run on a UTF-8
// terminal (VELMORA_TC_TTY), every message text of the tool in want is
// expected in UTF-8 instead of Shift-JIS.
// @return empty when they agree, otherwise what differs, readably
std::string compare_run(const tool_result& r, const tool_expect& want);

// The absolute POSIX path p as Wine's programs name it: drive Z: is the
// POSIX root, and backslashes separate ("/tmp/x" is "Z:\\tmp\\x").
std::string wine_path(const std::string& p);
