// What the processor offers the hot loops, asked once per run: the run
// context holds the answer and the kernels chosen from it.
#pragma once

struct cpu_features {
    bool avx2 = false;      // 32-byte integer vectors
    bool fast_bmi = false;  // BMI1 and BMI2, with pext in hardware (not microcode)
};

// The one question to the processor. @return what it has
cpu_features cpu_query();
