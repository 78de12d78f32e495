#include "support/testenv.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>


scoped_tmpdir::scoped_tmpdir(bool enter) : entered_(enter) {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/velmora_XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
    if (entered_) {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) throw std::runtime_error("getcwd failed");
        prev_ = cwd;
        if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
    }
}

scoped_tmpdir::~scoped_tmpdir() {
    if (entered_ && chdir(prev_.c_str()) != 0) std::perror("chdir back");
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const bytes& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string& path, const std::string& text) {
    write_file(path, bytes(text.begin(), text.end()));
}

bytes read_file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

namespace {
// The captured stream goes to an unnamed temporary file; the real stdout is
// kept on a spare descriptor until the capture ends.
std::FILE* capture_file = nullptr;
int saved_stdout = -1;
}  // namespace

void begin_capture() {
    std::fflush(stdout);
    capture_file = std::tmpfile();
    if (capture_file == nullptr) throw std::runtime_error("tmpfile failed");
    saved_stdout = ::dup(1);
    ::dup2(::fileno(capture_file), 1);
}

std::string end_capture() {
    std::fflush(stdout);
    ::dup2(saved_stdout, 1);
    ::close(saved_stdout);
    saved_stdout = -1;
    std::string out;
    std::rewind(capture_file);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, capture_file)) > 0) out.append(buf, n);
    std::fclose(capture_file);
    capture_file = nullptr;
    return out;
}

child_result run_in_child(const std::function<int()>& body) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        const int r = body();
        std::fflush(stdout);
        _exit(r);
    }
    close(fds[1]);
    child_result res{"", -1};
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) res.out.append(buf, size_t(n));
    close(fds[0]);
    int st = 0;
    if (waitpid(pid, &st, 0) == pid && WIFEXITED(st)) res.status = WEXITSTATUS(st);
    return res;
}

std::string show_bytes(const std::string& s) {
    std::string out;
    char buf[8];
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string command_output(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::map<std::string, bytes> tree_of(const std::string& root) {
    std::map<std::string, bytes> m;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            m[std::filesystem::relative(e.path(), root).generic_string()] =
                read_file_bytes(e.path().string());
    return m;
}
