// The processor query. On x86-64 the compiler's cpu_supports answers; pext
// runs in microcode on the AMD families 15h and 17h, where it takes tens of
// cycles, so BMI counts as fast only elsewhere. The AVX-512 answers count only
// when the system saves the 64-byte and mask registers (cpu_supports reads
// XCR0 for that), and VBMI only beside BW, which its loops also use. Whether
// a build has kernels for what the processor offers is the kernels' own
// matter.
#include "base/cpu.h"

cpu_features cpu_query() {
    cpu_features c;
#if defined(__x86_64__)
    __builtin_cpu_init();
    c.avx2 = __builtin_cpu_supports("avx2");
    c.fast_bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                 !__builtin_cpu_is("amdfam15h") && !__builtin_cpu_is("amdfam17h");
    c.avx512bw = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    c.avx512vbmi = c.avx512bw && __builtin_cpu_supports("avx512vbmi");
#endif
    return c;
}
