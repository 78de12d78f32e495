#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/targets.h"

// DDS files land in the working directory: work in a scratch directory and
// keep stdout quiet.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/velmora_fuzz_XXXXXX";
    if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) std::abort();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_data(data, size);
}
