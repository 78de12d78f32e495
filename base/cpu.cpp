// The processor query. On x86-64 the compiler's cpu_supports answers; pext
// runs in microcode on the AMD families 15h and 17h, where it takes tens of
// cycles, so BMI counts as fast only elsewhere. Whether a build has kernels
// for what the processor offers is the kernels' own matter.
#include "base/cpu.h"

cpu_features cpu_query() {
    cpu_features c;
#if defined(__x86_64__)
    __builtin_cpu_init();
    c.avx2 = __builtin_cpu_supports("avx2");
    c.fast_bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                 !__builtin_cpu_is("amdfam15h") && !__builtin_cpu_is("amdfam17h");
#endif
    return c;
}
