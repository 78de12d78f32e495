// POSIX: the existence test and exclusive creation of output files.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/host.h"

// lstat, not stat: a dangling symbolic link is an entry too.
bool host_exists(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0;
}

// Device names are a Windows matter.
bool host_reserved_name(const char*) { return false; }

// O_EXCL makes the create fail for any existing entry, a symbolic link
// included, so an output file never replaces or writes through anything.
FILE* host_create_new(const char* name) {
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}

// link fails for an existing entry of the new name; the temporary name then goes.
bool host_publish_new(const char* tmp, const char* name) {
    if (link(tmp, name) != 0) return false;
    unlink(tmp);
    return true;
}

bool host_same_name(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Blocks below one huge page are left to malloc, which keeps freed memory
// for the next file or texture. From one huge page on, a block filled page
// by page costs one fault per 4 KiB page against one per 2 MiB on huge
// pages, which outweighs malloc's reuse from a few MiB on.
constexpr size_t huge_block = size_t(2) << 20;

// Those blocks are rounded up to whole huge pages (at most 2 MiB more) and
// advised to use them; the advice is only a hint, and a kernel without huge
// pages ignores it.
void* host_alloc_large(size_t size) {
    constexpr size_t huge_page = size_t(2) << 20;
    if (size < huge_block) return std::malloc(size ? size : 1);
    const size_t rounded = (size + huge_page - 1) & ~(huge_page - 1);
    void* p = std::aligned_alloc(huge_page, rounded);
#ifdef MADV_HUGEPAGE
    if (p) madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}
