// What the host provides: wildcard search over one directory, the existence
// test, opening regular files, writing output files that never replace
// anything, the signals that end a run, and the directory part of the
// command-line path. The only place that knows which system it runs on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/names.h"


struct host_entry {
    char name[260];  // bare name inside its directory
    uint32_t size;   // low 32 bits of the size; 0 for a directory
};

struct host_search;

// Starts a search on pattern (wildcards * and ? in the last component) and
// fills e with the first match. @return the search, or null when nothing matches
host_search* host_find_first(const char* pattern, host_entry* e);
// @return true with e filled, false when there is no further match
bool host_find_next(host_search* s, host_entry* e);
void host_find_close(host_search* s);

// Writes the directory part of the command-line path (up to and including its
// last separator, or empty) into dir (path_size bytes), in the form that
// opening dir + name needs. path is shorter than path_size bytes.
void host_dir_part(const char* path, char* dir);

// Whether any directory entry of that name exists (a dangling link counts;
// the placeholder an output publish leaves when killed at its last step, see
// host_part_publish, does not).
bool host_exists(const char* name);

// The size and modification time (nanoseconds since 1970) of the file
// name, following links. @return false when it cannot be asked or is older
// than 1970
bool host_file_stamp(const char* name, uint64_t* size, uint64_t* mtime_ns);

// Whether every entry made, removed or renamed in a folder on the
// filesystem that holds path changes that folder's change time, which no
// program can set back (POSIX ext2/3/4, XFS, Btrfs, tmpfs; never on
// Windows, where FAT folders keep their time).
bool host_folder_times_kept(const char* path);

// The change time (nanoseconds since 1970) of the folder name.
// @return false when it cannot be asked or there is none
bool host_folder_stamp(const char* name, uint64_t* change_ns);

// Whether name is reserved by the host for a device (CON, NUL, COM1, ...).
bool host_reserved_name(const char* base);

// Prepares the process for a run: standard output line-buffered (where the C
// runtime has no line buffering, unbuffered: every printf is one write), and
// the signals or console events that end a run (POSIX SIGINT, SIGTERM,
// SIGHUP; Windows Ctrl-C, Ctrl-Break, close) remove the temporary file being
// written before the process ends as that signal or event ends it. A
// file-size limit makes a write fail instead of ending the process.
void host_start_run();

enum host_open_result { HOST_OPENED, HOST_NOT_REGULAR, HOST_CANNOT_OPEN };

// Opens path for binary reading if it is a regular file, without waiting on
// a FIFO or device that was put there after the listing. With follow false a
// link at path counts as not regular. *size gets the file's size.
// @return HOST_OPENED with *f set, HOST_NOT_REGULAR, HOST_CANNOT_OPEN
host_open_result host_open_regular(const char* path, bool follow, FILE** f, uint64_t* size);

// Reads up to n bytes at offset at of the file f (from host_open_regular)
// into buf, without moving or using f's position, so that several threads
// may read one file at once. @return the bytes read: fewer only at the end
// of the file or on an error
size_t host_read_at(FILE* f, uint64_t at, void* buf, size_t n);

// Writing an output file. The bytes go to a temporary file beside the final
// name (".NAME.PID.part", created exclusively: a name no run ever chooses as
// output; on POSIX, where the filesystem can, a file in that directory with
// no name at all), which host_part_publish then gives its final name without
// ever replacing an existing entry. Each thread has at most one part at a
// time (the calls below act on the calling thread's part), and up to 128
// threads may have one at once; the end signals remove all of them.
//
// Writes head then body (one write call where the host has one for both) into
// a new temporary file for name, and closes it (one without a name is kept
// open until it is published).
// @return true, false when it cannot be created or fully written (removed)
bool host_part_write(const char* name, const void* head, size_t head_len, const void* body,
                     size_t body_len);

enum host_publish_result { HOST_PUBLISHED, HOST_TAKEN, HOST_PUBLISH_FAILED };

// Gives the calling thread's part written last the final name name (in the same directory as
// the name it was written for). On HOST_TAKEN the part stays for another name.
// POSIX: a part without a name is linked to it (never replacing); else a
// no-replace rename, else a hard link; a filesystem with neither
// (FUSE exFAT, virtual machines' shared folders, many network mounts) gets
// the name taken exclusively, locked, marked with a line of text, and the
// part renamed onto that placeholder. Killed between those steps, the process
// leaves the placeholder and its part; a later publish or existence test
// counts such a placeholder, unlocked, as free.
// @return HOST_PUBLISHED, HOST_TAKEN (an entry of that name exists),
//         HOST_PUBLISH_FAILED (the part is removed)
host_publish_result host_part_publish(const char* name);

// Removes the calling thread's part written last, if it is still there.
void host_part_discard();

// The size and modification time (as host_file_stamp) of the calling
// thread's part written last, not yet published: the times its final name
// then has, as publishing moves or links it (where a publish has to copy
// it, the copy's time is later). @return false when there is none or it
// cannot be asked
bool host_part_stamp(uint64_t* size, uint64_t* mtime_ns);

// Whether a signal or console event that ends the run has come: the
// process ends in a moment, and the threads still running must print and
// publish nothing more (publishing then fails by itself).
bool host_ending();

// Test seam: called with the final name just before every publish attempt,
// so a test can plant an entry there; returning true publishes as on a
// filesystem that can neither rename without replacing nor link. Null in
// the tool.
extern bool (*host_publish_hook)(const char* name);

// Creates name for binary writing, failing if any entry of that name exists;
// never follows a link. @return the stream, or null
FILE* host_create_new(const char* name);

// Whether two bare names name the same directory entry on this host (letter
// case counts on POSIX, not on Windows).
bool host_same_name(const char* a, const char* b);

// Allocates size bytes (at least one) for a loaded file or a texture's
// buffer; give it back with host_free_large (large_block below does).
// Filling a fresh block costs one page fault per page, so where the host has
// huge pages a large block is aligned to them and marked for them, and a
// block given back may be kept (64 MiB of them at most) for a later call of
// a like size, whose pages are then there already. @return the block, or null
void* host_alloc_large(size_t size);
void host_free_large(void* block);

// What standard output shows, asked once at the start of a run.
enum class host_stdout : uint8_t {
    raw,       // a pipe, a file or any other non-terminal: every byte as the tool makes it
    terminal,  // a terminal whose locale's codeset is not UTF-8
    utf8,      // a terminal whose locale's codeset is UTF-8
    console,   // a Windows console: text goes through host_console_write
};
host_stdout host_stdout_kind();

// The code page of a text for host_console_write: the tool's own messages
// are Shift-JIS (code page 932); names and every other text are in the
// system's ANSI code page.
enum class host_codepage : uint8_t { sjis, ansi };

// Writes n bytes of text in code page cp to the console that standard
// output is (host_stdout::console only), line feeds as line ends, without
// changing the console's code page.
void host_console_write(const char* s, size_t n, host_codepage cp);

// Whether standard error is a terminal (a console on Windows), asked once
// at the start of a run: progress lines go there only then.
bool host_stderr_terminal();

// Decodes n bytes of Shift-JIS (code page 932) text into UTF-8, appended to
// *out. @return false, *out as it was, when the bytes are not text in that
// code page
bool host_sjis_to_utf8(const char* s, size_t n, std::string* out);

// Names and paths between the host's own form, the one its narrow file
// functions and the command line use (POSIX: bytes as they are, UTF-8 by
// convention; Windows: the system's ANSI code page), and UTF-8.
// @return false, *out unchanged, when the one cannot hold the other
bool host_name_to_utf8(const std::string& native, std::string* out);
bool host_name_from_utf8(const std::string& utf8, std::string* out);

// The processors this process may run on (its affinity where the host has
// one), at least 1.
unsigned host_cpu_count();

// Runs work(ctx) on n threads at once, the calling thread among them, and
// returns when each has returned.
void host_parallel(unsigned n, void (*work)(void*), void* ctx);

// A lock between the threads of host_parallel.
struct host_lock;
host_lock* host_lock_new();  // null when it cannot be made
void host_lock_free(host_lock* l);
void host_lock_take(host_lock* l);
void host_lock_give(host_lock* l);

// Holds a lock for the life of the guard.
struct lock_held {
    explicit lock_held(host_lock* l) : lock(l) { host_lock_take(lock); }
    ~lock_held() { host_lock_give(lock); }
    lock_held(const lock_held&) = delete;
    lock_held& operator=(const lock_held&) = delete;
    host_lock* lock;
};

// What threads holding a lock wait for: host_cond_wait gives the lock up
// while it waits and holds it again on return; it may return without a
// wake, so the waiter tests its condition again. host_cond_wake wakes every
// waiter, host_cond_wake_one at least one.
struct host_cond;
host_cond* host_cond_new();  // null when it cannot be made
void host_cond_free(host_cond* c);
void host_cond_wait(host_cond* c, host_lock* l);
void host_cond_wake(host_cond* c);
void host_cond_wake_one(host_cond* c);

// Owners that free what they hold on every way out of a scope.
struct large_free {
    void operator()(uint8_t* p) const { host_free_large(p); }
};
// A block from host_alloc_large.
using large_block = std::unique_ptr<uint8_t[], large_free>;

// host_alloc_large into an owner. @return the block, empty when there is none
inline large_block alloc_large_block(size_t size) {
    return large_block(static_cast<uint8_t*>(host_alloc_large(size)));
}

// A stream opened for reading. A written stream is closed by hand instead,
// since the result of its close tells whether the bytes reached the file.
struct file_close {
    void operator()(FILE* f) const { std::fclose(f); }
};
using read_handle = std::unique_ptr<FILE, file_close>;
