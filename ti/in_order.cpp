// Output in input order, and the progress line.
#include "ti/in_order.h"

#include <algorithm>
#include <cstdio>

#include "driver/driver.h"

unsigned tree_threads(unsigned n) {
    if (n == 0) n = host_cpu_count();
    return std::clamp(n, 1u, max_threads);
}

in_order::in_order(console& con, host_lock* lock, std::vector<uint64_t> sizes, bool progress)
    : con_(con), lock_(lock), sizes_(std::move(sizes)), held_(sizes_.size()),
      done_(sizes_.size(), false), progress_(progress) {
    for (uint64_t n : sizes_) total_ += n;
}

void in_order::done(size_t i, held_lines lines) {
    const lock_held held(lock_);
    held_[i] = std::move(lines);
    done_[i] = true;
    bool any = false;
    while (printed_ < done_.size() && done_[printed_]) {
        if (!any) clear();
        any = true;
        for (const auto& [is_name, s] : held_[printed_].parts) {
            if (is_name)
                con_.name(s.c_str());
            else
                con_.printf("%s", s.c_str());
        }
        held_[printed_] = held_lines{};
        done_bytes_ += sizes_[printed_];
        printed_++;
    }
    if (any) {
        std::fflush(stdout);
        if (printed_ < done_.size()) show();
    }
}

void in_order::clear() {
    if (!progress_ || shown_len_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", int(shown_len_), "");
    shown_len_ = 0;
}

void in_order::show() {
    if (!progress_) return;
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char pace[64] = "";
    if (done_bytes_ > 0 && secs > 0) {
        const double rate = double(done_bytes_) / secs;
        const int n = std::snprintf(pace, sizeof pace, ", %.1f MB/s", rate / 1e6);
        if (done_bytes_ < total_ && n > 0) {
            const unsigned long s = (unsigned long)(double(total_ - done_bytes_) / rate + 0.5);
            std::snprintf(pace + n, sizeof pace - size_t(n), ", %lu:%02lu left", s / 60, s % 60);
        }
    }
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%u/%u files, %.1f/%.1f MB%s",
                                unsigned(printed_), unsigned(done_.size()),
                                double(done_bytes_) / 1e6, double(total_) / 1e6, pace);
    clear();
    std::fputs(line, stderr);
    std::fflush(stderr);
    shown_len_ = n > 0 ? size_t(n) : 0;
}
