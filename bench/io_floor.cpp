// The floor of a whole run: the file-system work velmora_tc does on a corpus
// and nothing else. Every input is opened, checked to be a regular file and
// read whole into memory; then for every output file of the manifest its
// name is tested, a temporary file is made in its directory (without a name
// where the filesystem can, else created exclusively beside it), filled by
// one write and published under the name without replacing anything: the
// calls the tool makes for each DDS file. There is no decoding
// and no conversion, so this program's time is what any program has to
// spend to turn those inputs into files of those sizes, one thread, one file
// at a time.
//
// Memory as the tool gets it: blocks from 2 MiB on are aligned to huge pages
// and advised to use them, smaller ones come from malloc.
//
// usage: io_floor MANIFEST OUT_DIR INPUT...
//   MANIFEST  one output file a line, "SIZE NAME", NAME relative to OUT_DIR;
//             a NAME that ends with '/' is a folder to make there (one
//             mkdir, SIZE ignored), before any file in it
// Exit status 0; 1 when a file cannot be read or written (message on
// stderr); 2 for a wrong command line.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t huge_page = size_t(2) << 20;

void* alloc_block(size_t size) {
    if (size < huge_page) return std::malloc(size ? size : 1);
    const size_t rounded = (size + huge_page - 1) & ~(huge_page - 1);
    void* p = std::aligned_alloc(huge_page, rounded);
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

int fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "io_floor: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
    return 1;
}

// Reads the regular file path whole into a block of its size, then frees it.
int read_input(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot open", path);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return fail("not a regular file:", path);
    }
    const size_t size = size_t(st.st_size);
    auto* buf = static_cast<char*>(alloc_block(size));
    size_t got = 0;
    while (buf && got < size) {
        const ssize_t n = read(fd, buf + got, size - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    std::free(buf);
    return got == size ? 0 : fail("cannot read", path);
}

// Writes all of data to fd. @return whether every byte went
bool put_all(int fd, const char* data, size_t size) {
    size_t put = 0;
    while (put < size) {
        const ssize_t n = write(fd, data + put, size - put);
        if (n <= 0) break;
        put += size_t(n);
    }
    return put == size;
}

// Writes name below the directory dir (a descriptor) as the tool does: the
// name must be free; the bytes go in one write to a file without a name in
// name's directory (O_TMPFILE), linked to name only if name is still free;
// where the filesystem has no such files, to ".NAME.PID.part", renamed to
// name only if name is still free.
int write_output(int dir, const std::string& name, const char* data, size_t size) {
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return fail("already there:", name);
    }
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash);
    const int tmp = openat(dir, folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
    if (tmp >= 0) {
        if (!put_all(tmp, data, size)) return fail("cannot write", name);
        const std::string self = "/proc/self/fd/" + std::to_string(tmp);
        if (linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return fail("cannot publish", name);
        close(tmp);
        return 0;
    }
    const std::string part = (slash == std::string::npos ? "" : folder + "/") + "." +
                             name.substr(slash + 1) + "." + std::to_string(getpid()) + ".part";
    const int fd = openat(dir, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    if (fd < 0) return fail("cannot create", part);
    const bool put = put_all(fd, data, size);
    if (close(fd) != 0 || !put) return fail("cannot write", part);
    if (renameat2(dir, part.c_str(), dir, name.c_str(), RENAME_NOREPLACE) != 0)
        return fail("cannot publish", name);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: io_floor MANIFEST OUT_DIR INPUT...\n", stderr);
        return 2;
    }
    std::vector<std::pair<size_t, std::string>> outputs;
    std::ifstream manifest(argv[1]);
    size_t largest = 0;
    for (std::string line; std::getline(manifest, line);) {
        const size_t space = line.find(' ');
        if (space == std::string::npos || space == 0) {
            std::fprintf(stderr, "io_floor: bad manifest line: %s\n", line.c_str());
            return 2;
        }
        outputs.emplace_back(std::strtoull(line.c_str(), nullptr, 10), line.substr(space + 1));
        largest = std::max(largest, outputs.back().first);
    }
    if (!manifest.eof()) return fail("cannot read", argv[1]);

    for (int i = 3; i < argc; i++)
        if (read_input(argv[i]) != 0) return 1;

    // The bytes of every output: one block as large as the largest, written
    // once so that its pages exist.
    auto* data = static_cast<char*>(alloc_block(largest));
    if (!data) return fail("cannot allocate for", argv[1]);
    std::memset(data, 0x5A, largest);
    const int dir = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail("cannot open", argv[2]);
    for (const auto& [size, name] : outputs) {
        if (name.back() == '/') {
            if (mkdirat(dir, name.c_str(), 0777) != 0) return fail("cannot make", name);
            continue;
        }
        if (write_output(dir, name, data, size) != 0) return 1;
    }
    close(dir);
    std::free(data);
    return 0;
}
