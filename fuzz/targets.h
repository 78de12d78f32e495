// Fuzz entry points, shared by the libFuzzer binaries and the replay test that
// runs the committed corpus in every build.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "container/container.h"
#include "load/load.h"
#include "pixel/byteorder.h"

// The LZSS decoder on an arbitrary stream. The first four bytes choose the
// output size (at most 1 MiB); input and output are sized exactly, so the
// sanitizers see any access past either end.
inline int fuzz_lzss(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t out_size = be32(data) % (1u << 20);
    std::vector<uint8_t> in(data + 4, data + size);
    std::vector<uint8_t> out(out_size);
    dec_lzss(in.data(), out.data(), in.data() + in.size(), out.data() + out.size());
    return 0;
}

// The dispatcher on an arbitrary block, as read_file hands a whole file over.
// The first byte picks the name (and so the extension that selects a walker).
// It writes DDS files into the working directory and prints to stdout.
inline int fuzz_data(const uint8_t* data, size_t size) {
    static const char* const names[] = {"f.gvr", "f.mld", "f.mll", "f.mlk"};
    if (size < 1 || size > (1u << 22)) return 0;
    const char* name = names[data[0] & 3];
    std::vector<uint8_t> block(data + 1, data + size);
    dec_data(block.data(), uint32_t(block.size()), name);
    return 0;
}
