// POSIX: the processors the process may use, threads and the lock between
// them, Shift-JIS text decoded by the C library's iconv, and names, which
// are bytes here.
#include <iconv.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "host/host.h"

bool host_stderr_terminal() { return isatty(STDERR_FILENO) != 0; }

// glibc knows code page 932 as CP932; other C libraries may only have the
// plain Shift-JIS table, which lacks the vendor rows but reads the rest alike.
bool host_sjis_to_utf8(const char* s, size_t n, std::string* out) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == iconv_t(-1)) cd = iconv_open("UTF-8", "SHIFT_JIS");
    if (cd == iconv_t(-1)) return false;
    std::string res(n * 3 + 4, '\0');  // each byte gives at most 3 UTF-8 bytes
    char* in = const_cast<char*>(s);
    char* to = res.data();
    size_t in_left = n, to_left = res.size();
    const bool ok = iconv(cd, &in, &in_left, &to, &to_left) != size_t(-1) && in_left == 0 &&
                    iconv(cd, nullptr, nullptr, &to, &to_left) != size_t(-1);
    iconv_close(cd);
    if (!ok) return false;
    res.resize(res.size() - to_left);
    *out += res;
    return true;
}

bool host_name_to_utf8(const std::string& native, std::string* out) {
    *out = native;
    return true;
}
bool host_name_from_utf8(const std::string& utf8, std::string* out) {
    *out = utf8;
    return true;
}

unsigned host_cpu_count() {
#ifdef CPU_COUNT
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
#endif
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

// A thread that cannot be started leaves its share to the others: every
// worker takes its tasks from what ctx holds until none are left.
void host_parallel(unsigned n, void (*work)(void*), void* ctx) {
    std::vector<std::thread> more;
    for (unsigned i = 1; i < n; i++) {
        try {
            more.emplace_back(work, ctx);
        } catch (const std::system_error&) {
            break;
        }
    }
    work(ctx);
    for (std::thread& t : more) t.join();
}

struct host_lock {
    std::mutex m;
};
host_lock* host_lock_new() { return new (std::nothrow) host_lock; }
void host_lock_free(host_lock* l) { delete l; }
void host_lock_take(host_lock* l) { l->m.lock(); }
void host_lock_give(host_lock* l) { l->m.unlock(); }

struct host_cond {
    std::condition_variable c;
};
host_cond* host_cond_new() { return new (std::nothrow) host_cond; }
void host_cond_free(host_cond* c) { delete c; }
void host_cond_wait(host_cond* c, host_lock* l) {
    std::unique_lock<std::mutex> held(l->m, std::adopt_lock);
    c->c.wait(held);
    held.release();
}
void host_cond_wake(host_cond* c) { c->c.notify_all(); }
void host_cond_wake_one(host_cond* c) { c->c.notify_one(); }
