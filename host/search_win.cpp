// Windows: the wildcard search is the system's own, on the pattern as given,
// and the directory part of a path ends at its last backslash.
#include <windows.h>

#include <cstring>
#include <new>

#include "base/names.h"
#include "host/host.h"

struct host_search {
    HANDLE handle;
};

namespace {

// Directories come with nFileSizeLow 0; a file's size keeps its low 32 bits.
void fill_entry(const WIN32_FIND_DATAA& fd, host_entry* e) {
    static_assert(sizeof e->name == sizeof fd.cFileName, "entry name is a MAX_PATH field");
    std::memcpy(e->name, fd.cFileName, sizeof e->name);
    e->name[sizeof e->name - 1] = 0;
    e->size = fd.nFileSizeLow;
}

}  // namespace

host_search* host_find_first(const char* pattern, host_entry* e) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    host_search* s = new (std::nothrow) host_search{h};
    if (!s) {
        FindClose(h);
        return nullptr;
    }
    fill_entry(fd, e);
    return s;
}

bool host_find_next(host_search* s, host_entry* e) {
    WIN32_FIND_DATAA fd;
    if (!FindNextFileA(s->handle, &fd)) return false;
    fill_entry(fd, e);
    return true;
}

void host_find_close(host_search* s) {
    if (!s) return;
    FindClose(s->handle);
    delete s;
}

// The path is shorter than path_size bytes and no base name or extension is
// wanted, so get_fname cannot fail here.
void host_dir_part(const char* path, char* dir) {
    dir[0] = 0;
    (void)get_fname(path, dir, nullptr, nullptr);
}
