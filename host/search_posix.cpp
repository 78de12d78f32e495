// POSIX: the wildcard search over one directory, and the directory part of
// the command-line path.
//
// The pattern's last component may hold * (any run of bytes, also empty) and
// ? (exactly one byte), matched ignoring ASCII case; a pattern ending in ".*"
// also matches names without a dot, so "*.*" matches every name, as on Windows.
// Both / and \ end the directory part, whose backslashes become slashes. The
// matches are delivered in the order of their ASCII-lowercased names.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/host.h"

struct host_search {
    host_entry* entries;
    size_t count;
    size_t next;
};

namespace {

unsigned char lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Length of the directory part: up to and including the last / or \.
size_t dir_length(const char* path) {
    size_t end = 0;
    for (size_t i = 0; path[i]; i++)
        if (path[i] == '/' || path[i] == '\\') end = i + 1;
    return end;
}

bool has_wildcard(const char* pat) {
    return std::strpbrk(pat, "*?") != nullptr;
}

// Matches name against pat[0, plen): * by backtracking to the last star.
bool glob_match(const char* pat, size_t plen, const char* name) {
    size_t p = 0, n = 0;
    size_t star = SIZE_MAX, star_n = 0;
    while (name[n]) {
        if (p < plen && pat[p] == '*') {
            star = p++;
            star_n = n;
        } else if (p < plen && (pat[p] == '?' || lower(static_cast<unsigned char>(pat[p])) ==
                                                     lower(static_cast<unsigned char>(name[n])))) {
            p++;
            n++;
        } else if (star != SIZE_MAX) {
            p = star + 1;
            n = ++star_n;
        } else {
            return false;
        }
    }
    while (p < plen && pat[p] == '*') p++;
    return p == plen;
}

bool name_matches(const char* pat, const char* name) {
    size_t plen = std::strlen(pat);
    if (glob_match(pat, plen, name)) return true;
    return plen >= 2 && std::memcmp(pat + plen - 2, ".*", 2) == 0 && !std::strchr(name, '.') &&
           glob_match(pat, plen - 2, name);
}

// Lowercased names first, then raw bytes, so the order is total.
bool entry_before(const host_entry& a, const host_entry& b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a.name);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b.name);
    size_t i = 0;
    while (x[i] && lower(x[i]) == lower(y[i])) i++;
    if (lower(x[i]) != lower(y[i])) return lower(x[i]) < lower(y[i]);
    return std::strcmp(a.name, b.name) < 0;
}

// Fills e for the entry name, found at path relative to the directory dirfd.
// A link counts as what it points to; a dangling one is still an entry, of size 0.
// @return false when there is no such entry or the name does not fit
bool stat_entry(int dirfd, const char* path, const char* name, host_entry* e) {
    size_t len = std::strlen(name);
    if (len >= sizeof e->name) return false;
    struct stat st;
    if (fstatat(dirfd, path, &st, 0) != 0 && fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    std::memcpy(e->name, name, len + 1);
    e->size = S_ISREG(st.st_mode) ? static_cast<uint32_t>(st.st_size) : 0;
    return true;
}

// Appends one entry, growing the array by doubling.
bool push_entry(host_search* s, size_t* cap, const host_entry& e) {
    if (s->count == *cap) {
        size_t ncap = *cap ? *cap * 2 : 16;
        void* p = std::realloc(s->entries, ncap * sizeof(host_entry));
        if (!p) return false;
        s->entries = static_cast<host_entry*>(p);
        *cap = ncap;
    }
    s->entries[s->count++] = e;
    return true;
}

// Collects the matching entries of the directory dir into s.
// @return false when the directory cannot be read
bool scan_dir(const char* dir, const char* pat, host_search* s) {
    DIR* d = opendir(dir);
    if (!d) return false;
    size_t cap = 0;
    bool ok = true;
    host_entry e;
    while (dirent* de = readdir(d)) {
        if (!name_matches(pat, de->d_name) || !stat_entry(dirfd(d), de->d_name, de->d_name, &e))
            continue;
        if (!push_entry(s, &cap, e)) {
            ok = false;
            break;
        }
    }
    closedir(d);
    std::sort(s->entries, s->entries + s->count, entry_before);
    return ok;
}

}  // namespace

host_search* host_find_first(const char* pattern, host_entry* e) {
    if (std::strlen(pattern) >= path_size) return nullptr;
    // path is the pattern with its directory part in host form.
    char path[path_size];
    host_dir_part(pattern, path);
    size_t dlen = std::strlen(path);
    const char* pat = pattern + dlen;
    std::strcpy(path + dlen, pat);

    host_search* s = static_cast<host_search*>(std::calloc(1, sizeof(host_search)));
    if (!s) return nullptr;
    bool ok;
    if (has_wildcard(pat)) {
        path[dlen] = 0;
        ok = scan_dir(dlen ? path : ".", pat, s);
    } else {
        // A plain name is the one entry it names, in its exact spelling.
        size_t cap = 0;
        ok = *pat && stat_entry(AT_FDCWD, path, pat, e) && push_entry(s, &cap, *e);
    }
    if (!ok || s->count == 0) {
        host_find_close(s);
        return nullptr;
    }
    *e = s->entries[0];
    s->next = 1;
    return s;
}

bool host_find_next(host_search* s, host_entry* e) {
    if (s->next >= s->count) return false;
    *e = s->entries[s->next++];
    return true;
}

void host_find_close(host_search* s) {
    if (!s) return;
    std::free(s->entries);
    std::free(s);
}

void host_dir_part(const char* path, char* dir) {
    size_t n = dir_length(path);
    for (size_t i = 0; i < n; i++) dir[i] = path[i] == '\\' ? '/' : path[i];
    dir[n] = 0;
}
