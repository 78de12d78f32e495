#include "support/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "support/messages.h"
#include "support/testenv.h"

#ifndef VELMORA_TC_BIN
#define VELMORA_TC_BIN "velmora_tc"
#endif

#ifndef VELMORA_TI_BIN
#define VELMORA_TI_BIN "velmora_ti"
#endif
#ifndef VELMORA_SAMPLES_BIN
#define VELMORA_SAMPLES_BIN "velmora_samples"
#endif

// The command in the environment variable var (split at spaces), else bin.
static std::vector<std::string> command_of(const char* var, const char* bin) {
    std::vector<std::string> cmd;
    const char* env = std::getenv(var);
    if (env && *env) {
        std::istringstream in(env);
        std::string w;
        while (in >> w) cmd.push_back(w);
    } else {
        cmd.push_back(bin);
    }
    return cmd;
}

namespace {

// Appends to out what is in the pipe now. @return false at end of file
bool drain(int fd, std::string* out) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out->append(buf, size_t(n));
        } else if (n == 0 || (n < 0 && errno == EIO)) {
            return false;  // EIO: a terminal's last writer has closed it
        } else if (errno == EINTR) {
            continue;
        } else {
            return true;  // EAGAIN: nothing more for now
        }
    }
}

// Collects the child's stdout until the child has ended and then waits for
// it. Not until end of file: a process that the child leaves running keeps
// the pipe open (Wine starts its background services on first use, with the
// stdout of the program that started them). Once the child has ended, all it
// wrote is in the pipe. *peak_kib gets the child's peak resident memory.
void read_until_exit(int fd, pid_t pid, std::string* out, int* status, long* peak_kib) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    rusage ru{};
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 100);
        if (!drain(fd, out)) break;
        if (wait4(pid, status, WNOHANG, &ru) == pid) {
            drain(fd, out);
            *peak_kib = ru.ru_maxrss;
            return;
        }
    }
    wait4(pid, status, 0, &ru);
    *peak_kib = ru.ru_maxrss;
}

// Starts the tool with stdout on a pipe, or on a pseudo-terminal when locale
// is given. The command is argv_s; err_file, when not empty, takes its stderr.
tool_process start(std::vector<std::string> argv_s, const std::vector<std::string>& args,
                   const std::string& cwd, unsigned long limit_fsize, const char* locale,
                   const std::string& err_file = "") {
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];  // read end, write end
    if (locale) {
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&fds[0], &fds[1], nullptr, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
    } else if (pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (locale) {
            setsid();  // the terminal becomes the child's controlling one
            ioctl(fds[1], TIOCSCTTY, 0);
            setenv("LC_ALL", locale, 1);
        }
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        if (!err_file.empty()) {
            int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (err >= 0) dup2(err, 2);
        }
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (limit_fsize) {
            // The signal's default action, as a user's shell leaves it: the
            // tool itself must keep a write past the limit from ending it.
            signal(SIGXFSZ, SIG_DFL);
            rlimit rl{limit_fsize, limit_fsize};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

// start, then collects what the tool writes until it ends.
tool_result spawn(std::vector<std::string> argv_s, const std::vector<std::string>& args,
                  const std::string& cwd, unsigned long limit_fsize, const char* locale,
                  const std::string& err_file = "") {
    return finish_tool(start(std::move(argv_s), args, cwd, limit_fsize, locale, err_file));
}

// velmora_tc as spawn runs it. Under Wine a program now and then never
// starts: Wine's own loader fails before the program runs (seen: "Inconsistency
// detected by ld.so" with status 127, and status 1 with no output). velmora_tc
// prints its banner before anything else, so a run with no output at all and
// a failure status is such a start; it is said on stderr and made once more.
tool_result spawn_tc(const std::vector<std::string>& args, const std::string& cwd,
                     unsigned long limit_fsize, const char* locale) {
    const std::vector<std::string> cmd = command_of("VELMORA_TC_CMD", VELMORA_TC_BIN);
    tool_result r = spawn(cmd, args, cwd, limit_fsize, locale);
    if (windows_tool() && r.out.empty() && r.status != 0) {
        std::fprintf(stderr, "run_tool: no output and status %d under Wine; starting it once more\n",
                     r.status);
        r = spawn(cmd, args, cwd, limit_fsize, locale);
    }
    return r;
}

}  // namespace

tool_process start_tool(const std::vector<std::string>& args, const std::string& cwd) {
    return start(command_of("VELMORA_TC_CMD", VELMORA_TC_BIN), args, cwd, 0, nullptr);
}

tool_result finish_tool(const tool_process& p, int* wait_status) {
    tool_result r{{}, -1};
    int st = 0;
    read_until_exit(p.out_fd, p.pid, &r.out, &st, &r.peak_rss_kib);
    close(p.out_fd);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (wait_status) *wait_status = st;
    return r;
}

tool_result run_tool(const std::vector<std::string>& args, const std::string& cwd,
                     unsigned long limit_fsize) {
    return spawn_tc(args, cwd, limit_fsize, terminal_locale());
}

tool_result run_ti(const std::vector<std::string>& args, const std::string& cwd,
                   const std::string& err_file, unsigned long limit_fsize) {
    return spawn(command_of("VELMORA_TI_CMD", VELMORA_TI_BIN), args, cwd, limit_fsize, nullptr,
                 err_file);
}

std::string ti_shell_command() {
    std::string cmd;
    for (const std::string& w : command_of("VELMORA_TI_CMD", VELMORA_TI_BIN))
        cmd += (cmd.empty() ? "'" : " '") + w + "'";
    return cmd;
}

std::vector<std::string> ti_listed_dds(const std::string& file, const std::string& cwd) {
    const tool_result r = spawn(command_of("VELMORA_TI_CMD", VELMORA_TI_BIN), {"list", file}, cwd,
                                0, nullptr, "/dev/null");
    std::vector<std::string> names;
    size_t at = 0;
    bool header = true;
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        if (end == std::string::npos) end = r.out.size();
        std::string line = r.out.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (header) {  // the column names
            header = false;
            continue;
        }
        const std::string dds = line.substr(line.rfind('\t') + 1);
        if (dds != "-") names.push_back(dds);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> dds_files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const std::string& n : list_dir(dir))
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dds") == 0) names.push_back(n);
    return names;
}

forced_run tc_forced_alone(const std::string& path) {
    scoped_tmpdir alone(false);
    const std::string name = std::filesystem::path(path).filename().string();
    write_file(alone / name, read_file_bytes(path));
    forced_run f{run_tool({"/f", name}, alone.path()), {}};
    f.files = dds_files_in(alone.path());
    return f;
}

tool_result run_ti_on(const std::vector<std::string>& args, const std::string& cwd,
                      const char* locale) {
    return spawn(command_of("VELMORA_TI_CMD", VELMORA_TI_BIN), args, cwd, 0, locale);
}

tool_result run_samples(const std::vector<std::string>& args, const std::string& cwd,
                        const std::string& err_file) {
    return spawn({VELMORA_SAMPLES_BIN}, args, cwd, 0, nullptr, err_file);
}

tool_result run_tool_on(const std::vector<std::string>& args, const std::string& cwd,
                        const char* locale) {
    return spawn_tc(args, cwd, 0, locale);
}

const char* terminal_locale() {
    const char* env = std::getenv("VELMORA_TC_TTY");
    return env && *env ? env : nullptr;
}

std::string tool_banner() {
    return "Velmora -GameCube-  Texture Converter  v1.00\n"
           "Copyright (C) the velmora_tc developers\n\n";
}

bool windows_tool() {
    const char* env = std::getenv("VELMORA_TC_HOST");
    return env && std::strcmp(env, "windows") == 0;
}

tool_expect::tool_expect(std::string text, int st, bool any_order)
    : out(std::move(text)), status(st), host_order(any_order) {}

windows_expect on_windows(std::string out, int status, bool host_order) {
    return {true, tool_expect(std::move(out), status, host_order)};
}

const tool_expect& host_expect(const tool_expect& posix, const windows_expect& windows) {
    return windows.given && windows_tool() ? windows.expect : posix;
}

std::string console_text(const std::string& text) {
    if (!windows_tool()) return text;
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

namespace {

// The result blocks of a run's output after the banner: each one ends in a
// result line and the empty line behind it (end, e.g. "\n\n"). A rest
// without that ending is a block too.
std::vector<std::string> result_blocks(const std::string& s, const std::string& end) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from < s.size()) {
        size_t at = s.find(end, from);
        size_t to = at == std::string::npos ? s.size() : at + end.size();
        out.push_back(s.substr(from, to - from));
        from = to;
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

std::string compare_run(const tool_result& r, const tool_expect& want) {
    const std::string banner = console_text(tool_banner());
    std::string body = console_text(want.out);
    if (terminal_locale()) body = messages_as_utf8(body);
    std::string diff;
    if (r.status != want.status)
        diff += "exit status " + std::to_string(r.status) + ", want " + std::to_string(want.status) +
                "\n";
    bool same = r.out == banner + body;
    if (!same && want.host_order && r.out.compare(0, banner.size(), banner) == 0) {
        const std::string end = console_text("\n\n");
        same = result_blocks(r.out.substr(banner.size()), end) == result_blocks(body, end);
    }
    if (!same)
        diff += " got: " + show_bytes(r.out) + "\nwant: " + show_bytes(banner + body) +
                (want.host_order ? " (result blocks in any order)" : "") + "\n";
    return diff;
}

std::string wine_path(const std::string& p) {
    std::string out = "Z:" + p;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}
