// velmora_tc's run on several threads. One thread, the walker, takes the
// files in input order and walks each one as a run on one thread would:
// every decision that depends on what came before (names, skips, the work
// budget, the existence tests) is made there, in order. The other threads
// load the next files ahead of it and convert and write the textures it
// hands on; the events of each step are kept and replayed to the program's
// reporter in input order, so the output is byte for byte what one thread
// prints.
#pragma once
#include <cstdint>

#include "base/report.h"
#include "gvr/run.h"
#include "host/host.h"

// What the program gives the run.
struct parallel_io {
    reporter* out;  // where the events are replayed, in input order
    // A file's result, in its place: code as read_file returned it (a
    // texture written on another thread counted).
    void (*file_done)(void* ctx, int code, const char* name);
    // The next entry of the search, as host_find_next gives it.
    bool (*next_entry)(void* ctx, host_entry* e);
    void* ctx;
};

// Converts every entry, first and those next_entry gives, on threads threads
// (2 or more), with run (the walker's context: /f, the naming state, its
// processor's answers). dir: the directory part the entries are opened in.
// Memory: besides what one thread holds, each other thread's converter
// block (up to the largest texture output) and at most lookahead_bytes(threads)
// of files loaded ahead of the walker or kept for textures still being
// written.
// @return false when the threads' shared state cannot be made (nothing was
//         done: the caller runs on one thread instead)
bool run_parallel(run_ctx& run, const char* dir, const host_entry& first, unsigned threads,
                  const parallel_io& io);

// Textures whose converter reads fewer bytes than this are converted and
// written by the walker, as one thread does: a small texture converts in
// less time than a hand-on's wake-ups take, and a folder of small files is
// bound by its creates and renames, which the filesystem serialises in one
// folder however many threads ask. 32 KiB is a 128 x 128 texture at 16
// bits a pixel, mipmaps aside.
constexpr uint32_t hand_on_bytes = uint32_t(32) << 10;

// The bytes of files held beyond the one being walked: 8 MiB a thread.
constexpr uint64_t lookahead_bytes(unsigned threads) { return uint64_t(threads) << 23; }
