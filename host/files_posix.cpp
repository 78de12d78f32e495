// POSIX: the existence test, opening regular files, output files published
// without replacing, the signals that end a run, and large allocations.
#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/host.h"

// Under AddressSanitizer a kept block (see host_alloc_large) is poisoned,
// so that a use after it was given back is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_ASAN 1
#endif
#endif
#ifdef VELMORA_ASAN
#include <sanitizer/asan_interface.h>
#endif

// Device names are a Windows matter.
bool host_reserved_name(const char*) { return false; }

namespace {

// The temporary files being written, one slot for each thread that writes
// one: its name, whether it may exist, and the thread; or, where the
// filesystem makes files without a name (O_TMPFILE), the descriptor of one,
// which the end of the process takes away with it. The signal handler reads
// every slot, so a name is complete before its slot is live. Threads
// count themselves in while they create a part or hold a placeholder; the
// handler waits for them to step out (each holds the end signals back
// meanwhile, so the handler never runs on a thread that it waits for), and
// once it has said the run is ending no thread creates another part.
constexpr int part_slots = 128;

struct part_slot {
    char path[512];
    std::atomic<int> live{0};
    int unnamed = -1;  // the descriptor of a part without a name, or -1
    std::atomic<bool> taken{false};
    std::atomic<pthread_t> owner{};
};

struct part_table {
    part_slot slot[part_slots];
    std::atomic<int> busy{0};     // threads creating a part or holding a placeholder
    std::atomic<int> ending{0};   // set by the handler
};
part_table parts;

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads these");

constexpr int end_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes every temporary file and ends the process as the signal's default
// action would: the handler was installed with SA_RESETHAND, so the signal
// raised again is delivered with that action as soon as the handler returns.
// unlink, raise and lock-free atomics are async-signal-safe; standard
// output is line-buffered, so every whole line printed so far has already
// been written.
void on_end_signal(int sig) {
    parts.ending = 1;
    while (parts.busy.load() != 0) {
    }
    for (part_slot& p : parts.slot)
        if (p.live) unlink(p.path);
    raise(sig);
}

// The calling thread's slot, taken from the free ones when it has none.
// @return the slot, null when every slot is another thread's
part_slot* my_part(bool take) {
    const pthread_t self = pthread_self();
    for (part_slot& p : parts.slot)
        if (p.taken && pthread_equal(p.owner.load(), self)) return &p;
    if (!take) return nullptr;
    for (part_slot& p : parts.slot) {
        bool free = false;
        if (p.taken.compare_exchange_strong(free, true)) {
            p.owner = self;
            return &p;
        }
    }
    return nullptr;
}

// A part that is no longer there gives its slot back.
void release_part(part_slot* p) {
    p->live = 0;
    p->owner = pthread_t{};
    p->taken = false;
}

// Writes the iovecs out whole. @return false on a write error
bool write_all(int fd, iovec* iov, int n) {
    while (n > 0) {
        ssize_t w = writev(fd, iov, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        size_t left = size_t(w);
        while (n > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            iov++;
            n--;
        }
        if (n > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return true;
}

// ".NAME.PID.part" (or ".NAME.PID-K.part" for a retry) beside name.
// @return false when it does not fit
bool make_part_path(part_slot* p, const char* name, unsigned retry) {
    const char* slash = std::strrchr(name, '/');
    const int dir_len = slash ? int(slash - name + 1) : 0;
    const long pid = long(getpid());
    const int n = retry ? std::snprintf(p->path, sizeof p->path, "%.*s.%s.%ld-%u.part",
                                        dir_len, name, name + dir_len, pid, retry)
                        : std::snprintf(p->path, sizeof p->path, "%.*s.%s.%ld.part", dir_len,
                                        name, name + dir_len, pid);
    return n > 0 && size_t(n) < sizeof p->path;
}

// Whether fd and the entry name are one file.
bool still_named(int fd, const char* name) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && lstat(name, &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// What a placeholder holds: a line that says what the file is to whoever
// opens it, and that no program writes by chance.
constexpr char placeholder_text[] = "velmora: unfinished output file; a rerun writes it\n";
constexpr size_t placeholder_len = sizeof placeholder_text - 1;

// What a publish by placeholder leaves when its process is killed between
// taking the name and renaming the part onto it: a placeholder that no
// process holds locked.
// @return a descriptor that holds such a file at name locked, or -1
int lock_leftover(const char* name) {
    const int fd = open(name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    char text[placeholder_len];
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != placeholder_len ||
        flock(fd, LOCK_EX | LOCK_NB) != 0 || pread(fd, text, placeholder_len, 0) != ssize_t(placeholder_len) ||
        std::memcmp(text, placeholder_text, placeholder_len) != 0 || !still_named(fd, name)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The signals that end a run are held back from this thread while a
// placeholder is ours or a part is being created, and the handler on any
// other thread waits until that step is over: it never meets a placeholder
// (it would have to tell whether the name still is the placeholder or
// already the published file), nor a part created after it looked.
// @return (ok) false when the run is ending: the step must not begin
struct end_signals_held {
    sigset_t old;
    bool ok;
    end_signals_held() {
        sigset_t ends;
        sigemptyset(&ends);
        for (int s : end_signals) sigaddset(&ends, s);
        pthread_sigmask(SIG_BLOCK, &ends, &old);
        parts.busy++;
        ok = parts.ending == 0;
    }
    ~end_signals_held() {
        parts.busy--;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    end_signals_held(const end_signals_held&) = delete;
    end_signals_held& operator=(const end_signals_held&) = delete;
};

void discard(part_slot* p) {
    if (p->unnamed >= 0) close(p->unnamed);
    p->unnamed = -1;
    if (p->live) unlink(p->path);
    release_part(p);
}

// Creates the slot's named part for name (its path in p->path, live).
// @return its descriptor, -1 when it cannot be created (the slot not live)
int create_named_part(part_slot* p, const char* name) {
    const end_signals_held held;
    int fd = -1;
    for (unsigned retry = 0; held.ok && fd < 0 && retry < 100; retry++) {
        p->live = 0;
        if (!make_part_path(p, name, retry)) break;
        p->live = 1;
        fd = open(p->path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) p->live = 0;
    return fd;
}

// Gives a part without a name one beside name, for the ways of publishing
// that rename a named part: its bytes are copied into a named part, and the
// unnamed one is let go. Rare: over a leftover placeholder, and where the
// filesystem can make a file without a name but not link it.
// @return false when the copy cannot be made (the part is removed)
bool name_the_part(part_slot* p, const char* name) {
    if (p->unnamed < 0) return true;
    const int fd = create_named_part(p, name);
    bool ok = fd >= 0;
    char buf[65536];
    for (off_t at = 0; ok;) {
        const ssize_t n = pread(p->unnamed, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        iovec iov{buf, size_t(n)};
        ok = write_all(fd, &iov, 1);
        at += n;
    }
    if (fd >= 0) ok = close(fd) == 0 && ok;
    close(p->unnamed);
    p->unnamed = -1;
    if (!ok) discard(p);
    return ok;
}

// Renames the part onto name, an empty placeholder that fd holds locked:
// the one entry that rename replaces is that placeholder.
host_publish_result rename_onto(part_slot* p, int fd, const char* name) {
    const bool ok = rename(p->path, name) == 0;
    if (ok) release_part(p);
    else unlink(name);
    close(fd);
    if (!ok) {
        discard(p);
        return HOST_PUBLISH_FAILED;
    }
    return HOST_PUBLISHED;
}

// A taken name gets the part when it is a killed publish's leftover.
host_publish_result publish_over_leftover(part_slot* p, const char* name) {
    const end_signals_held held;
    const int fd = held.ok ? lock_leftover(name) : -1;
    if (fd < 0) return HOST_TAKEN;
    if (!name_the_part(p, name)) {
        close(fd);
        return HOST_PUBLISH_FAILED;
    }
    return rename_onto(p, fd, name);
}

// For a filesystem that can neither rename without replacing nor link: the
// name is taken by an exclusive create, locked so that no other publish
// counts it as a leftover, checked to be still this file (another process
// may have counted it as one before the lock), and the part renamed onto it.
host_publish_result publish_by_placeholder(part_slot* p, const char* name) {
    const end_signals_held held;
    if (!held.ok) {
        discard(p);
        return HOST_PUBLISH_FAILED;
    }
    if (!name_the_part(p, name)) return HOST_PUBLISH_FAILED;
    const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno != EEXIST) {
            discard(p);
            return HOST_PUBLISH_FAILED;
        }
        const int left = lock_leftover(name);
        return left < 0 ? HOST_TAKEN : rename_onto(p, left, name);
    }
    // A filesystem without locks leaves the placeholder unlocked: then no
    // publish can count it as a leftover either. The text is written after
    // the lock, so an unlocked file with it is never one still being made.
    if ((flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) || !still_named(fd, name)) {
        close(fd);
        return HOST_TAKEN;
    }
    if (write(fd, placeholder_text, placeholder_len) != ssize_t(placeholder_len)) {
        unlink(name);
        close(fd);
        discard(p);
        return HOST_PUBLISH_FAILED;
    }
    return rename_onto(p, fd, name);
}

// link's answers on a filesystem without hard links.
bool no_links(int err) {
    return err == EPERM || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}

}  // namespace

namespace {

// A file time in nanoseconds since 1970. @return false before 1970
bool ns_of(const timespec& t, uint64_t* ns) {
    if (t.tv_sec < 0) return false;
    *ns = uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
    return true;
}

bool stamp_of(const struct stat& st, uint64_t* size, uint64_t* mtime_ns) {
    *size = uint64_t(st.st_size);
    return ns_of(st.st_mtim, mtime_ns);
}

}  // namespace

bool host_file_stamp(const char* name, uint64_t* size, uint64_t* mtime_ns) {
    struct stat st;
    return stat(name, &st) == 0 && stamp_of(st, size, mtime_ns);
}

bool host_folder_times_kept(const char* path) {
    struct statfs fs;
    if (statfs(path, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case EXT4_SUPER_MAGIC:
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
            return true;
        default:
            return false;
    }
}

bool host_folder_stamp(const char* name, uint64_t* change_ns) {
    struct stat st;
    return stat(name, &st) == 0 && S_ISDIR(st.st_mode) && ns_of(st.st_ctim, change_ns);
}

// lstat, not stat: a dangling symbolic link is an entry too.
bool host_exists(const char* name) {
    struct stat st;
    if (lstat(name, &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) != placeholder_len) return true;
    const int fd = lock_leftover(name);
    if (fd < 0) return true;
    close(fd);
    return false;
}

bool (*host_publish_hook)(const char* name) = nullptr;

void host_start_run() {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    struct sigaction sa = {};
    sa.sa_handler = on_end_signal;
    sa.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&sa.sa_mask);
    for (int s : end_signals) sigaddset(&sa.sa_mask, s);
    for (int s : end_signals) sigaction(s, &sa, nullptr);
    // A write past a file-size limit then fails (EFBIG) like any other
    // failed write, which fails that one file, instead of ending the run
    // with a temporary file left behind.
    signal(SIGXFSZ, SIG_IGN);
}

// O_NONBLOCK keeps the open from waiting for a FIFO's writer; it is cleared
// again for the reads, which then are those of any regular file.
host_open_result host_open_regular(const char* path, bool follow, FILE** f, uint64_t* size) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return !follow && errno == ELOOP ? HOST_NOT_REGULAR : HOST_CANNOT_OPEN;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return HOST_NOT_REGULAR;
    }
    const int fl = fcntl(fd, F_GETFL);
    FILE* s = fl == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1 ? nullptr : fdopen(fd, "rb");
    if (!s) {
        close(fd);
        return HOST_CANNOT_OPEN;
    }
    *f = s;
    *size = uint64_t(st.st_size);
    return HOST_OPENED;
}

// A part without a name in name's directory, where the filesystem makes
// them (O_TMPFILE: ext4, XFS, Btrfs, tmpfs; not FUSE, NFS or FAT): nothing
// to remove if the run ends, and one directory change to publish (the link)
// instead of two (the create and the rename), which matters when many
// threads write into one directory. It is published by its /proc name;
// without /proc it is copied into a named part then.
// @return its descriptor, or -1: write a named part instead
int create_unnamed_part(const char* name) {
#ifdef O_TMPFILE
    const char* slash = std::strrchr(name, '/');
    char dir[512];
    if (!slash) std::strcpy(dir, ".");
    else if (slash == name) std::strcpy(dir, "/");
    else if (size_t(slash - name) < sizeof dir) {
        std::memcpy(dir, name, size_t(slash - name));
        dir[slash - name] = 0;
    } else return -1;
    return open(dir, O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
#else
    (void)name;
    return -1;
#endif
}

size_t host_read_at(FILE* f, uint64_t at, void* buf, size_t n) {
    const int fd = fileno(f);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, static_cast<char*>(buf) + got, n - got, off_t(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    return got;
}

// O_EXCL makes the create fail for any existing entry, a symbolic link
// included, so a part never writes through anything; a name left by an
// earlier process of the same number gets the next retry suffix. Each
// thread's parts are named apart by the retry suffix as well.
bool host_part_write(const char* name, const void* head, size_t head_len, const void* body,
                     size_t body_len) {
    part_slot* p = my_part(true);
    // A part never published nor discarded is let go first.
    if (p && (p->unnamed >= 0 || p->live)) {
        discard(p);
        p = my_part(true);
    }
    if (!p) return false;
    int fd = -1;
    {
        const end_signals_held held;
        if (held.ok) fd = create_unnamed_part(name);
    }
    if (fd >= 0) p->unnamed = fd;
    else fd = create_named_part(p, name);
    if (fd < 0) {
        release_part(p);
        return false;
    }
    iovec iov[2] = {{const_cast<void*>(head), head_len}, {const_cast<void*>(body), body_len}};
    bool ok = write_all(fd, iov, 2);
    if (p->unnamed < 0) ok = close(fd) == 0 && ok;
    if (!ok) discard(p);
    return ok;
}

// rename with RENAME_NOREPLACE publishes in one step where the kernel and the
// filesystem have it; otherwise link, which also never replaces, then unlink;
// where neither works, a placeholder (see publish_by_placeholder).
host_publish_result host_part_publish(const char* name) {
    part_slot* p = my_part(false);
    if (!p || (!p->live && p->unnamed < 0)) return HOST_PUBLISH_FAILED;
    // Once an end signal has come, no other thread publishes.
    const end_signals_held held;
    if (!held.ok) {
        discard(p);
        return HOST_PUBLISH_FAILED;
    }
    if (host_publish_hook && host_publish_hook(name)) return publish_by_placeholder(p, name);
    if (p->unnamed >= 0) {
        // linkat never replaces an entry either.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", p->unnamed);
        if (linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) {
            discard(p);
            return HOST_PUBLISHED;
        }
        if (errno == EEXIST) return publish_over_leftover(p, name);
        if (!no_links(errno) && errno != ENOENT && errno != EXDEV) {
            discard(p);
            return HOST_PUBLISH_FAILED;
        }
        if (!name_the_part(p, name)) return HOST_PUBLISH_FAILED;
    }
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, p->path, AT_FDCWD, name, RENAME_NOREPLACE) == 0) {
        release_part(p);
        return HOST_PUBLISHED;
    }
    if (errno == EEXIST) return publish_over_leftover(p, name);
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
        discard(p);
        return HOST_PUBLISH_FAILED;
    }
#endif
    if (link(p->path, name) != 0) {
        if (errno == EEXIST) return publish_over_leftover(p, name);
        if (no_links(errno)) return publish_by_placeholder(p, name);
        discard(p);
        return HOST_PUBLISH_FAILED;
    }
    discard(p);
    return HOST_PUBLISHED;
}

void host_part_discard() {
    if (part_slot* p = my_part(false)) discard(p);
}

bool host_part_stamp(uint64_t* size, uint64_t* mtime_ns) {
    const part_slot* p = my_part(false);
    if (!p || (!p->live && p->unnamed < 0)) return false;
    struct stat st;
    return (p->unnamed >= 0 ? fstat(p->unnamed, &st) : stat(p->path, &st)) == 0 &&
           stamp_of(st, size, mtime_ns);
}

bool host_ending() { return parts.ending != 0; }

// O_EXCL makes the create fail for any existing entry, a symbolic link
// included, so an output file never replaces or writes through anything.
FILE* host_create_new(const char* name) {
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) close(fd);
    return f;
}

bool host_same_name(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

namespace {

// Blocks below one huge page come from malloc. From one huge page on, a
// block filled page by page costs one fault per 4 KiB page against one per
// 2 MiB on huge pages, so those blocks are rounded up to whole huge pages
// and advised to use them; the advice is only a hint, and a kernel without
// huge pages ignores it.
constexpr size_t huge_page = size_t(2) << 20;

// Each block starts with its capacity, in a head that keeps the bytes
// after it as aligned as the block.
constexpr size_t block_head = 64;

// Freed blocks kept for the next load or texture of a like size: a kept
// block's pages are there already, where a fresh one's are faulted in one
// by one, and mapping and unmapping fresh blocks takes the process's
// address-space lock, which every thread's page faults then wait on. Up to
// kept_max blocks and kept_bytes in all, each at most kept_largest; the
// oldest go first.
constexpr unsigned kept_max = 32;
constexpr size_t kept_largest = size_t(32) << 20;
constexpr size_t kept_bytes = size_t(64) << 20;

#ifdef VELMORA_ASAN
void poison(uint8_t* p, size_t n) { __asan_poison_memory_region(p, n); }
void unpoison(uint8_t* p, size_t n) { __asan_unpoison_memory_region(p, n); }
#else
void poison(uint8_t*, size_t) {}
void unpoison(uint8_t*, size_t) {}
#endif

struct kept_table {
    std::mutex lock;
    uint8_t* block[kept_max] = {};  // oldest first
    unsigned count = 0;
    size_t bytes = 0;
};
kept_table kept_blocks;

size_t capacity(const uint8_t* p) {
    size_t cap;
    std::memcpy(&cap, p - block_head, sizeof cap);
    return cap;
}

void forget(kept_table& k, unsigned i) {
    k.bytes -= capacity(k.block[i]);
    std::memmove(k.block + i, k.block + i + 1, (k.count - i - 1) * sizeof k.block[0]);
    k.count--;
}

// The smallest kept block of at least size bytes that wastes no more than
// its size again, taken out of the table. @return it, or null
uint8_t* take_kept(size_t size) {
    kept_table& k = kept_blocks;
    const std::lock_guard<std::mutex> held(k.lock);
    unsigned best = k.count;
    for (unsigned i = 0; i < k.count; i++) {
        const size_t cap = capacity(k.block[i]);
        if (cap >= size && cap - size <= size &&
            (best == k.count || cap < capacity(k.block[best])))
            best = i;
    }
    if (best == k.count) return nullptr;
    uint8_t* p = k.block[best];
    forget(k, best);
    unpoison(p, capacity(p));
    return p;
}

}  // namespace

void* host_alloc_large(size_t size) {
    if (size == 0) size = 1;
    if (uint8_t* p = take_kept(size)) return p;
    if (size > SIZE_MAX - huge_page - block_head) return nullptr;
    size_t cap;
    uint8_t* base;
    if (size + block_head < huge_page) {
        cap = size;
        base = static_cast<uint8_t*>(std::malloc(block_head + size));
    } else {
        const size_t rounded = (size + block_head + huge_page - 1) & ~(huge_page - 1);
        cap = rounded - block_head;
        base = static_cast<uint8_t*>(std::aligned_alloc(huge_page, rounded));
#ifdef MADV_HUGEPAGE
        if (base) madvise(base, rounded, MADV_HUGEPAGE);
#endif
    }
    if (!base) return nullptr;
    std::memcpy(base, &cap, sizeof cap);
    return base + block_head;
}

void host_free_large(void* block) {
    if (!block) return;
    uint8_t* const p = static_cast<uint8_t*>(block);
    const size_t cap = capacity(p);
    uint8_t* gone[kept_max + 1];
    unsigned n = 0;
    if (cap > kept_largest) {
        gone[n++] = p;
    } else {
        kept_table& k = kept_blocks;
        const std::lock_guard<std::mutex> held(k.lock);
        while (k.count > 0 && (k.count == kept_max || k.bytes + cap > kept_bytes)) {
            gone[n++] = k.block[0];
            forget(k, 0);
        }
        poison(p, cap);
        k.block[k.count++] = p;
        k.bytes += cap;
    }
    for (unsigned i = 0; i < n; i++) std::free(gone[i] - block_head);
}
