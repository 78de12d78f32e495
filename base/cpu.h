// What the processor offers the hot loops, asked once per run: the run
// context holds the answer and the kernels chosen from it.
#pragma once

struct cpu_features {
    bool avx2 = false;        // 32-byte integer vectors
    bool fast_bmi = false;    // BMI1 and BMI2, with pext in hardware (not microcode)
    bool avx512bw = false;    // 64-byte vectors of byte and 16-bit lanes (AVX-512F and BW)
    bool avx512vbmi = false;  // and byte permutes across a whole 64-byte vector (VBMI)
};

// The one question to the processor. @return what it has
cpu_features cpu_query();
