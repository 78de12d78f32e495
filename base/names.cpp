// Path and name helpers over zero-terminated byte strings.
#include "base/names.h"

#include <cstring>

#include "base/status.h"

namespace {

constexpr size_t base_size = 64;
constexpr size_t ext_size = 16;

// Bytes that no output file name may hold, besides controls and non-ASCII.
constexpr char forbidden[] = "\"*/:<>?\\|";

}  // namespace

// The outputs are written in the order extension, base name, directory part,
// so a too-long base name leaves a wanted extension already written.
int get_fname(const char* path, char* dir, char* base, char* ext) {
    if (!path) return ST_BAD_ARG;
    size_t len = std::strlen(path);
    if (len >= path_size) return ST_PATH_LONG;
    char work[path_size];
    std::memcpy(work, path, len + 1);

    // A dot counts only when no backslash follows it: "a.b\c" has no extension.
    const char* extension = "";
    char* dot = std::strrchr(work, '.');
    if (dot && !std::strchr(dot, '\\')) {
        *dot = 0;
        extension = dot + 1;
    }
    if (ext) {
        size_t n = std::strlen(extension);
        if (n >= ext_size) return ST_EXT_LONG;
        std::memcpy(ext, extension, n + 1);
    }

    char* slash = std::strrchr(work, '\\');
    char* name = slash ? slash + 1 : work;
    if (base) {
        size_t n = std::strlen(name);
        if (n >= base_size) return ST_NAME_LONG;
        std::memcpy(base, name, n + 1);
    }

    *name = 0;
    if (dir) std::memcpy(dir, work, std::strlen(work) + 1);
    return ST_OK;
}

int get_ext(const char* name, const char** ext) {
    if (!name || std::strchr(name, '\\')) return ST_BAD_ARG;
    const char* dot = std::strrchr(name, '.');
    *ext = dot ? dot + 1 : name + std::strlen(name);
    return ST_OK;
}

// Only the first limit bytes are examined: a name that reaches the limit is
// refused without looking further.
int chk_fname(const char* name, uint32_t limit) {
    if (!name) return ST_BAD_ARG;
    uint32_t i = 0;
    for (; i < limit && name[i]; i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c > 0x7E || std::strchr(forbidden, c)) return ST_FAIL;
    }
    return i == 0 || i == limit ? ST_FAIL : ST_OK;
}
