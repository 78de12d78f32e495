// A budget of work units that a walk draws on. Unarmed, it grants
// everything; armed, it grants units while they last, and once a request
// does not fit it stays spent and remembers that it stopped the walk.
#pragma once
#include <cstdint>

struct work_budget {
    bool armed = false;
    bool stopped = false;  // a request was refused since it was armed
    uint64_t left = 0;
    // Work still under way elsewhere may give units back (a texture charged
    // as converted that ends skipped). Before a request is refused, settle
    // (when set) waits for that work and returns the units it gave back, so
    // that the budget grants exactly what it would have granted had the
    // work been done before.
    uint64_t (*settle)(void* ctx) = nullptr;
    void* settle_ctx = nullptr;

    void arm(uint64_t units) {
        armed = true;
        stopped = false;
        left = units;
    }
    // Takes units (with take false only tests that they are there).
    // @return false when the budget does not hold them
    bool spend(uint64_t units, bool take = true) {
        if (!armed) return true;
        if (units > left && settle) left += settle(settle_ctx);
        if (units > left) {
            left = 0;
            stopped = true;
            return false;
        }
        if (take) left -= units;
        return true;
    }
};
