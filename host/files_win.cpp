// Windows: the existence test, device names and exclusive creation of output files.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "host/host.h"

bool host_exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

// CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, CONIN$ and CONOUT$ name devices
// in any letter case, whatever follows the first dot and also with trailing
// spaces or dots before it: "nul.x.dds" or "Con .dds" write nowhere.
bool host_reserved_name(const char* base) {
    static const char* const names[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    size_t n = std::strcspn(base, ".");
    while (n > 0 && (base[n - 1] == ' ' || base[n - 1] == '.')) n--;
    char up[8] = {};
    if (n < 3 || n >= sizeof up) return false;
    for (size_t i = 0; i < n; i++) up[i] = char(std::toupper((unsigned char)base[i]));
    for (const char* d : names)
        if (std::strcmp(up, d) == 0) return true;
    return n == 4 && (std::memcmp(up, "COM", 3) == 0 || std::memcmp(up, "LPT", 3) == 0) &&
           up[3] >= '1' && up[3] <= '9';
}

// CREATE_NEW fails for any existing entry; FILE_FLAG_OPEN_REPARSE_POINT keeps
// a link at that name from being followed.
FILE* host_create_new(const char* name) {
    HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE* f = _fdopen(fd, "wb");
    if (!f) _close(fd);
    return f;
}

// Without MOVEFILE_REPLACE_EXISTING the move fails for an existing entry.
bool host_publish_new(const char* tmp, const char* name) { return MoveFileExA(tmp, name, 0) != 0; }

// Names compare without letter case, as the file system does (ASCII letters).
bool host_same_name(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (std::toupper((unsigned char)*a) != std::toupper((unsigned char)*b)) return false;
    return *a == *b;
}

// The C runtime's allocator; blocks freed with std::free must come from it.
void* host_alloc_large(size_t size) { return std::malloc(size ? size : 1); }
