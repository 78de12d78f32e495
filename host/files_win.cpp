// Windows: the existence test, device names, opening regular files, output
// files published without replacing, the console events that end a run.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host.h"

bool host_file_stamp(const char* name, uint64_t* size, uint64_t* mtime_ns) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(name, GetFileExInfoStandard, &a)) return false;
    // FILETIME counts 100 ns steps from 1601; 1970 is 11,644,473,600 s later.
    constexpr uint64_t from_1601 = 116444736000000000ull;
    const uint64_t t = (uint64_t(a.ftLastWriteTime.dwHighDateTime) << 32) | a.ftLastWriteTime.dwLowDateTime;
    if (t < from_1601) return false;
    *size = (uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    *mtime_ns = (t - from_1601) * 100;
    return true;
}

bool host_exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

// A folder's times here say nothing of its entries on FAT, and nothing of
// the change time is given: every folder is read.
bool host_folder_times_kept(const char*) { return false; }
bool host_folder_stamp(const char*, uint64_t*) { return false; }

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

namespace {

// The temporary files being written, one slot for each thread that writes
// one. The console handler runs on a thread of its own, so the parts' state
// changes under a lock, and once the handler has removed them nothing is
// published any more.
constexpr int part_slots = 128;

struct part_slot {
    char path[512];
    bool live = false;
    DWORD owner = 0;  // the thread, 0 for a free slot
};

struct part_table {
    part_slot slot[part_slots];
    bool ending = false;
    SRWLOCK lock = SRWLOCK_INIT;
};
part_table parts;

struct part_guard {
    part_guard() { AcquireSRWLockExclusive(&parts.lock); }
    ~part_guard() { ReleaseSRWLockExclusive(&parts.lock); }
    part_guard(const part_guard&) = delete;
    part_guard& operator=(const part_guard&) = delete;
};

// Ctrl-C, Ctrl-Break and closing the console: the part goes (it was opened
// with FILE_SHARE_DELETE, so it can be deleted while being written), standard
// output is flushed, and FALSE hands the event on to the default handler,
// which ends the process with the status for that event.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    {
        part_guard g;
        parts.ending = true;
        for (part_slot& p : parts.slot) {
            if (p.live) DeleteFileA(p.path);
            p.live = false;
        }
    }
    std::fflush(stdout);
    return FALSE;
}

// Writes len bytes, one WriteFile call per piece unless the system writes less.
bool write_all(HANDLE h, const void* p, size_t len) {
    const char* c = static_cast<const char*>(p);
    while (len > 0) {
        const DWORD want = len > 0x40000000 ? 0x40000000 : DWORD(len);
        DWORD done = 0;
        if (!WriteFile(h, c, want, &done, nullptr) || done == 0) return false;
        c += done;
        len -= done;
    }
    return true;
}

// ".NAME.PID.part" (or ".NAME.PID-K.part" for a retry) beside name.
bool make_part_path(part_slot* p, const char* name, unsigned retry) {
    const char* sep = nullptr;
    for (const char* c = name; *c; c++)
        if (*c == '\\' || *c == '/' || *c == ':') sep = c;
    const int dir_len = sep ? int(sep - name + 1) : 0;
    const unsigned long pid = GetCurrentProcessId();
    const int n = retry ? std::snprintf(p->path, sizeof p->path, "%.*s.%s.%lu-%u.part",
                                        dir_len, name, name + dir_len, pid, retry)
                        : std::snprintf(p->path, sizeof p->path, "%.*s.%s.%lu.part", dir_len,
                                        name, name + dir_len, pid);
    return n > 0 && size_t(n) < sizeof p->path;
}

// The calling thread's slot (the lock held), taken from the free ones when
// it has none. @return the slot, null when every slot is another thread's
part_slot* my_part_locked(bool take) {
    const DWORD self = GetCurrentThreadId();
    for (part_slot& p : parts.slot)
        if (p.owner == self) return &p;
    if (!take) return nullptr;
    for (part_slot& p : parts.slot)
        if (p.owner == 0) {
            p.owner = self;
            return &p;
        }
    return nullptr;
}

void release_locked(part_slot* p) {
    p->live = false;
    p->owner = 0;
}

void discard_locked(part_slot* p) {
    if (p->live) DeleteFileA(p->path);
    release_locked(p);
}

}  // namespace

bool (*host_publish_hook)(const char* name) = nullptr;

// The C runtime treats _IOLBF as full buffering; unbuffered, each printf is
// one write of the bytes it formats.
void host_start_run() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

host_open_result host_open_regular(const char* path, bool follow, FILE** f, uint64_t* size) {
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return HOST_CANNOT_OPEN;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(h);
        return HOST_NOT_REGULAR;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return HOST_CANNOT_OPEN;
    }
    FILE* s = _fdopen(fd, "rb");
    if (!s) {
        _close(fd);
        return HOST_CANNOT_OPEN;
    }
    *f = s;
    *size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return HOST_OPENED;
}

// ReadFile at an offset given in its OVERLAPPED, on a handle opened for
// ordinary (synchronous) reads: positional, as several threads need.
size_t host_read_at(FILE* f, uint64_t at, void* buf, size_t n) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (h == INVALID_HANDLE_VALUE) return 0;
    size_t got = 0;
    while (got < n) {
        OVERLAPPED o = {};
        const uint64_t pos = at + got;
        o.Offset = DWORD(pos);
        o.OffsetHigh = DWORD(pos >> 32);
        const size_t want = n - got;
        const DWORD ask = want > (DWORD(1) << 30) ? (DWORD(1) << 30) : DWORD(want);
        DWORD r = 0;
        if (!ReadFile(h, static_cast<char*>(buf) + got, ask, &r, &o) || r == 0) break;
        got += r;
    }
    return got;
}

// CREATE_NEW fails for any existing entry, so a part never writes through
// anything; a name left by an earlier process of the same number gets the
// next retry suffix.
bool host_part_write(const char* name, const void* head, size_t head_len, const void* body,
                     size_t body_len) {
    HANDLE h = INVALID_HANDLE_VALUE;
    {
        part_guard g;
        if (parts.ending) return false;
        part_slot* p = my_part_locked(true);
        if (!p) return false;
        for (unsigned retry = 0; h == INVALID_HANDLE_VALUE && retry < 100; retry++) {
            if (!make_part_path(p, name, retry)) break;
            h = CreateFileA(p->path, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
                GetLastError() != ERROR_ALREADY_EXISTS)
                break;
        }
        if (h == INVALID_HANDLE_VALUE) {
            release_locked(p);
            return false;
        }
        p->live = true;
    }
    bool ok = write_all(h, head, head_len) && write_all(h, body, body_len);
    ok = CloseHandle(h) && ok;
    if (!ok) host_part_discard();
    return ok;
}

// MoveFileExA without MOVEFILE_REPLACE_EXISTING fails when the name is taken.
host_publish_result host_part_publish(const char* name) {
    if (host_publish_hook) host_publish_hook(name);
    part_guard g;
    part_slot* p = my_part_locked(false);
    if (!p) return HOST_PUBLISH_FAILED;
    if (parts.ending || !p->live) {
        release_locked(p);
        return HOST_PUBLISH_FAILED;
    }
    if (MoveFileExA(p->path, name, 0)) {
        release_locked(p);
        return HOST_PUBLISHED;
    }
    const DWORD e = GetLastError();
    if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return HOST_TAKEN;
    discard_locked(p);
    return HOST_PUBLISH_FAILED;
}

void host_part_discard() {
    part_guard g;
    if (part_slot* p = my_part_locked(false)) discard_locked(p);
}

bool host_part_stamp(uint64_t* size, uint64_t* mtime_ns) {
    part_guard g;
    const part_slot* p = my_part_locked(false);
    return p && p->live && host_file_stamp(p->path, size, mtime_ns);
}

bool host_ending() {
    part_guard g;
    return parts.ending;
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

// Names compare without letter case, as the file system does (ASCII letters).
bool host_same_name(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (std::toupper((unsigned char)*a) != std::toupper((unsigned char)*b)) return false;
    return *a == *b;
}

// The C runtime's allocator.
void* host_alloc_large(size_t size) { return std::malloc(size ? size : 1); }
void host_free_large(void* block) { std::free(block); }
