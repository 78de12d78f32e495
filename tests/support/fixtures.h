// Test fixtures shared by the unit tests that run the conversion in-process.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "gvr/gvr.h"
#include "base/byteorder.h"
#include "support/run.h"
#include "support/testenv.h"

// A fresh run (no /f, fallback names from IMG00001) and a working directory
// of its own for every test.
class fresh_run : public testing::Test {
protected:
    scoped_tmpdir dir;
    tc_run run;
};

inline bool host_is_le() {
    uint8_t b[4];
    put_host32(b, 1);
    return b[0] == 1;
}

// Table fields rewritten in host order look the same as big-endian ones on a
// big-endian host, so such a test has nothing to see there.
#define REQUIRE_LE_HOST() \
    if (!host_is_le()) GTEST_SKIP() << "host order is big-endian: rewrites cannot be seen"
