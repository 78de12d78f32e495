#include "fuzz/targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_enter_scratch_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_ti(data, size);
}
