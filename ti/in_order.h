// What a command of several threads prints: each item's lines kept until
// every item before it has printed its own, so that standard output is the
// same for any number of threads; and, on a terminal, a progress line on
// standard error (items and bytes done of the total, speed, time left).
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "driver/console.h"
#include "host/host.h"

// The threads of extract, build and gallery: n, or with 0 the processors
// the process may use; at most as many as the host lets write at once.
unsigned tree_threads(unsigned n);

// Lines of one item, printed later: the tool's own text, and names, which
// the console prints as it prints names.
struct held_lines {
    std::vector<std::pair<bool, std::string>> parts;  // (is a name, bytes)
    void text(const std::string& s) { parts.emplace_back(false, s); }
    void name(const std::string& s) { parts.emplace_back(true, s); }
};

class in_order {
public:
    // sizes: each item's bytes, for the progress line; progress: whether to
    // show one. Every call below but start and end takes the lock itself.
    in_order(console& con, host_lock* lock, std::vector<uint64_t> sizes, bool progress);
    // Item i is done: its lines and those of every done item after the
    // printed ones go out.
    void done(size_t i, held_lines lines);
    void start() { show(); }  // the first progress line
    void end() { clear(); }   // the progress line gone
private:
    void show();
    void clear();
    console& con_;
    host_lock* lock_;
    std::vector<uint64_t> sizes_;
    std::vector<held_lines> held_;
    std::vector<bool> done_;
    size_t printed_ = 0;
    uint64_t total_ = 0, done_bytes_ = 0;
    bool progress_;
    size_t shown_len_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
