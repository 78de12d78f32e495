// Puts this machine's memory into its warm state: writes every byte of
// 800 MiB (or the MiB given as the only argument) and exits, handing the
// pages back to the kernel. A virtual machine returns memory to its host
// some time after it was freed, and the next touch of such memory is several
// times slower; the benchmark runs this just before a timed run that should
// find its memory ready.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const unsigned long mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 800;
    if (argc > 2 || mib == 0 || mib > 65536) {
        std::fputs("usage: touch_memory [MIB]\n", stderr);
        return 2;
    }
    const size_t size = size_t(mib) << 20;
    void* p = std::malloc(size);
    if (!p) {
        std::fprintf(stderr, "touch_memory: cannot allocate %lu MiB\n", mib);
        return 1;
    }
    std::memset(p, 0xA5, size);
    // The block counts as read, so the writes cannot be left out.
    asm volatile("" : : "r"(p) : "memory");
    return 0;
}
