// Windows: the processors the process may use, threads and the lock between
// them, Shift-JIS text decoded through UTF-16, and names between the ANSI
// code page and UTF-8.
#include <windows.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

bool host_stderr_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// MB_ERR_INVALID_CHARS makes a byte that is no character of code page 932
// fail the conversion instead of becoming a replacement character.
bool host_sjis_to_utf8(const char* s, size_t n, std::string* out) {
    if (n == 0) return true;
    if (n > 0x7FFFFFFF) return false;
    const int len = int(n);
    const int wide = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, s, len, nullptr, 0);
    if (wide <= 0) return false;
    std::wstring w(size_t(wide), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, s, len, w.data(), wide);
    const int u8 = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    if (u8 <= 0) return false;
    std::string res(size_t(u8), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, res.data(), u8, nullptr, nullptr);
    *out += res;
    return true;
}

namespace {

// Text from code page from to code page to through UTF-16; a character that
// to lacks fails instead of becoming a look-alike or '?'.
bool recode(const std::string& s, UINT from, UINT to, std::string* out) {
    if (s.empty()) {
        out->clear();
        return true;
    }
    if (s.size() > 0x7FFFFFFF) return false;
    const int len = int(s.size());
    const int wide = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, s.data(), len, nullptr, 0);
    if (wide <= 0) return false;
    std::wstring w(size_t(wide), L'\0');
    MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, s.data(), len, w.data(), wide);
    BOOL lost = FALSE;
    BOOL* lost_p = to == CP_UTF8 ? nullptr : &lost;
    const DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int n = WideCharToMultiByte(to, flags, w.data(), wide, nullptr, 0, nullptr, lost_p);
    if (n <= 0 || lost) return false;
    std::string res(size_t(n), '\0');
    WideCharToMultiByte(to, flags, w.data(), wide, res.data(), n, nullptr, lost_p);
    if (lost) return false;
    *out = std::move(res);
    return true;
}

}  // namespace

bool host_name_to_utf8(const std::string& native, std::string* out) {
    return recode(native, CP_ACP, CP_UTF8, out);
}
bool host_name_from_utf8(const std::string& utf8, std::string* out) {
    return recode(utf8, CP_UTF8, CP_ACP, out);
}

unsigned host_cpu_count() {
    DWORD_PTR mine = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &mine, &system) && mine != 0) {
        unsigned n = 0;
        for (; mine; mine &= mine - 1) n++;
        return n;
    }
    return 1;
}

namespace {

struct thread_job {
    void (*work)(void*);
    void* ctx;
};

DWORD WINAPI thread_main(LPVOID p) {
    const thread_job* job = static_cast<const thread_job*>(p);
    job->work(job->ctx);
    return 0;
}

}  // namespace

// A thread that cannot be started leaves its share to the others: every
// worker takes its tasks from what ctx holds until none are left.
void host_parallel(unsigned n, void (*work)(void*), void* ctx) {
    thread_job job{work, ctx};
    std::vector<HANDLE> more;
    for (unsigned i = 1; i < n; i++) {
        HANDLE h = CreateThread(nullptr, 0, thread_main, &job, 0, nullptr);
        if (!h) break;
        more.push_back(h);
    }
    work(ctx);
    for (HANDLE h : more) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
}

struct host_lock {
    SRWLOCK lock = SRWLOCK_INIT;
};
host_lock* host_lock_new() { return new (std::nothrow) host_lock; }
void host_lock_free(host_lock* l) { delete l; }
void host_lock_take(host_lock* l) { AcquireSRWLockExclusive(&l->lock); }
void host_lock_give(host_lock* l) { ReleaseSRWLockExclusive(&l->lock); }

struct host_cond {
    CONDITION_VARIABLE c = CONDITION_VARIABLE_INIT;
};
host_cond* host_cond_new() { return new (std::nothrow) host_cond; }
void host_cond_free(host_cond* c) { delete c; }
void host_cond_wait(host_cond* c, host_lock* l) {
    SleepConditionVariableSRW(&c->c, &l->lock, INFINITE, 0);
}
void host_cond_wake(host_cond* c) { WakeAllConditionVariable(&c->c); }
void host_cond_wake_one(host_cond* c) { WakeConditionVariable(&c->c); }
