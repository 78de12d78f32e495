// Puts this machine's memory into its warm state: writes every byte of
// 800 MiB (or the MiB given as the only argument) and exits, handing the
// pages back to the kernel. A virtual machine returns memory to its host
// some time after it was freed, and the next touch of such memory is several
// times slower; the benchmark runs this just before a timed run that should
// find its memory ready.
//
// Half of it is written in huge pages and half in small ones, because the
// programs timed take both: velmora_tc's large blocks are advised to use huge
// pages, everything else uses small ones. Warming small pages alone leaves
// the 2 MiB blocks that huge pages come from cold more often than not, and
// a whole run then takes about 0.50 s instead of 0.29 s.
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const unsigned long mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 800;
    if (argc > 2 || mib < 4 || mib > 65536) {
        std::fputs("usage: touch_memory [MIB]   (4 or more)\n", stderr);
        return 2;
    }
    constexpr size_t huge_page = size_t(2) << 20;
    const size_t huge = (size_t(mib) << 19) & ~(huge_page - 1);
    const size_t small = (size_t(mib) << 20) - huge;
    void* h = std::aligned_alloc(huge_page, huge);
    void* s = std::malloc(small);
    if (!h || !s) {
        std::fprintf(stderr, "touch_memory: cannot allocate %lu MiB\n", mib);
        return 1;
    }
    // Only a hint: where the kernel has no huge pages, these are small ones.
    (void)madvise(h, huge, MADV_HUGEPAGE);
    std::memset(h, 0xA5, huge);
    std::memset(s, 0xA5, small);
    // The blocks count as read, so the writes cannot be left out.
    asm volatile("" : : "r"(h), "r"(s) : "memory");
    return 0;
}
