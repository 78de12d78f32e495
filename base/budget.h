// A budget of work units that a walk draws on. Unarmed, it grants
// everything; armed, it grants units while they last, and once a request
// does not fit it stays spent and remembers that it stopped the walk.
#pragma once
#include <cstdint>

struct work_budget {
    bool armed = false;
    bool stopped = false;  // a request was refused since it was armed
    uint64_t left = 0;

    void arm(uint64_t units) {
        armed = true;
        stopped = false;
        left = units;
    }
    // Takes units (with take false only tests that they are there).
    // @return false when the budget does not hold them
    bool spend(uint64_t units, bool take = true) {
        if (!armed) return true;
        if (units > left) {
            left = 0;
            stopped = true;
            return false;
        }
        if (take) left -= units;
        return true;
    }
};
