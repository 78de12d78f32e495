// Test environment helpers: a private temporary directory that becomes the
// working directory for the test's lifetime, file helpers, and stdout capture.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

using bytes = std::vector<uint8_t>;

// Creates a fresh directory under $TMPDIR (or /tmp) and, when enter is true,
// makes it the working directory; the destructor goes back and removes it.
class scoped_tmpdir {
public:
    explicit scoped_tmpdir(bool enter = true);
    ~scoped_tmpdir();
    scoped_tmpdir(const scoped_tmpdir&) = delete;
    scoped_tmpdir& operator=(const scoped_tmpdir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string prev_;
    bool entered_;
};

void write_file(const std::string& path, const bytes& data);
void write_file(const std::string& path, const std::string& text);
bytes read_file_bytes(const std::string& path);  // empty when it cannot be read
bool file_exists(const std::string& path);       // any entry, links not followed
std::vector<std::string> list_dir(const std::string& dir);  // sorted, without . and ..
// Every regular file below root (relative, '/' between) with its bytes.
std::map<std::string, bytes> tree_of(const std::string& root);

// What a child process printed and how it ended.
struct child_result {
    std::string out;  // its stdout, byte for byte
    int status;       // its exit status, or -1 when it did not exit normally
};

// Runs body in a forked child whose stdout goes to a pipe; the child ends with
// body's result as its exit status. For tests that must set process limits
// (file size, address space) without touching the test process.
child_result run_in_child(const std::function<int()>& body);

// Runs fn and returns what it printed on stdout (printf included).
template <class F>
std::string capture_stdout(F&& fn);

void begin_capture();
std::string end_capture();

template <class F>
std::string capture_stdout(F&& fn) {
    begin_capture();
    fn();
    return end_capture();
}

// What a shell command printed on its standard output ("" when it cannot run).
std::string command_output(const std::string& cmd);

// A readable rendering of bytes for failure messages: printable ASCII as is,
// everything else as \xNN.
std::string show_bytes(const std::string& s);
