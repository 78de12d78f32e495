// What a walk of a block rewrites in place, kept so that the block can be
// given back as loaded.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "gvr/run.h"

// The table fields a walk of the block itself rewrites in place, each with
// the bytes it replaced: the walk sees the block as it always does, and
// the block is given back as loaded afterwards, without a second block to
// walk. The observer takes every texture, so nothing is ever handed on.
struct field_log final : texture_pipe {
    struct entry {
        size_t at;
        uint8_t old[4];
        uint8_t n;
    };
    explicit field_log(uint8_t* b) : block(b) {}
    uint8_t* block;
    std::vector<entry> entries;  // in the order written
    std::multimap<size_t, size_t> by_place;  // offset -> index in entries

    bool exists(const char*) override { return false; }
    void hand_on(const texture_job&) override {}
    void before_write(const uint8_t* p, size_t n) override {
        for (size_t done = 0; done < n; done += 4) {
            entry e{size_t(p - block) + done, {}, uint8_t(std::min<size_t>(4, n - done))};
            std::memcpy(e.old, p + done, e.n);
            by_place.emplace(e.at, entries.size());
            entries.push_back(e);
        }
    }
    // The entries that touch [at, at + n), newest first.
    std::vector<size_t> touching(size_t at, size_t n) const {
        std::vector<size_t> r;
        for (auto it = by_place.lower_bound(at >= 3 ? at - 3 : 0);
             it != by_place.end() && it->first < at + n; ++it)
            if (it->first + entries[it->second].n > at) r.push_back(it->second);
        std::sort(r.rbegin(), r.rend());
        return r;
    }
    // Puts back the bytes of the entries given (newest first); now gets
    // what was there, for put_again.
    void put_back(const std::vector<size_t>& which, std::vector<entry>* now) const {
        now->clear();
        for (size_t i : which) {
            const entry& e = entries[i];
            entry cur{e.at, {}, e.n};
            std::memcpy(cur.old, block + e.at, e.n);
            now->push_back(cur);
            std::memcpy(block + e.at, e.old, e.n);
        }
    }
    void put_again(const std::vector<entry>& now) const {
        for (size_t k = now.size(); k-- > 0;) std::memcpy(block + now[k].at, now[k].old, now[k].n);
    }
    // Every field as loaded.
    void undo_all() const {
        for (size_t k = entries.size(); k-- > 0;)
            std::memcpy(block + entries[k].at, entries[k].old, entries[k].n);
    }
};

