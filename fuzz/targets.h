// Fuzz entry points, shared by the libFuzzer binaries and the replay test that
// runs the committed corpus and the kept regressions in every build.
//
// A target returns 0 for any input it handles; a wrong result it can detect
// itself (a round trip that does not come back) aborts, like a crash.
#pragma once
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "container/container.h"
#include "host/host.h"
#include "load/load.h"
#include "pixel/byteorder.h"
#include "support/lzss_enc.h"

// The names a target can hand on, chosen by the input's first byte; their
// extensions select each walker.
inline const char* fuzz_name(uint8_t pick) {
    static const char* const names[] = {"f.gvr", "f.mld", "f.mll", "f.mlk"};
    return names[pick & 3];
}

// Removes the DDS files that a run left in the working directory (always a
// scratch directory here), so the next input's textures are converted again
// instead of being skipped as existing.
inline void fuzz_remove_outputs() {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> done;
    for (const auto& e : fs::directory_iterator(".", ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dds") == 0) done.push_back(e.path());
    }
    for (const fs::path& p : done) fs::remove(p, ec);
}

// Moves a fuzzer into a fresh scratch directory under $TMPDIR (or /tmp), where
// its input files and DDS files land, and silences stdout. Aborts when either
// cannot be done, since a run elsewhere would litter the working directory.
inline void fuzz_enter_scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/velmora_fuzz_XXXXXX";
    if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) std::abort();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

// The LZSS decoder on an arbitrary stream. The first four bytes choose the
// output size (at most 1 MiB); input and output are sized exactly, so the
// sanitizers see any access past either end. Then the whole input, as plain
// bytes, goes through the test encoder and back: the decoder must accept the
// stream and give back every byte.
inline int fuzz_lzss(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t out_size = be32(data) % (1u << 20);
    std::vector<uint8_t> in(data + 4, data + size);
    std::vector<uint8_t> out(out_size);
    // Any result will do here; the sanitizers watch the accesses.
    (void)dec_lzss(in.data(), out.data(), in.data() + in.size(), out.data() + out.size());

    if (size > (1u << 16)) return 0;
    const bytes plain(data, data + size);
    const bytes stream = lzss_encode(plain);
    bytes back(plain.size());
    int st = dec_lzss(stream.data(), back.data(), stream.data() + stream.size(),
                      back.data() + back.size());
    if (st != 0 || back != plain) {
        std::fprintf(stderr, "round trip of %zu bytes: status %d, %s\n", size, st,
                     back == plain ? "same bytes" : "other bytes");
        std::abort();
    }
    return 0;
}

// The dispatcher on an arbitrary block, as read_file hands a whole file over.
// The first byte picks the name (and so the extension that selects a walker).
// It writes DDS files into the working directory and prints to stdout.
inline int fuzz_data(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 22)) return 0;
    const char* name = fuzz_name(data[0]);
    std::vector<uint8_t> block(data + 1, data + size);
    (void)dec_data(block.data(), uint32_t(block.size()), name);  // any result will do
    fuzz_remove_outputs();
    return 0;
}

// The loader on an arbitrary file: the first byte picks the name, the rest is
// written to that file in the working directory, which read_file then loads
// under its real size (plain or AKLZ, with every size test on the way).
inline int fuzz_read_file(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 22)) return 0;
    const char* name = fuzz_name(data[0]);
    std::FILE* f = std::fopen(name, "wb");
    if (!f) std::abort();
    bool ok = std::fwrite(data + 1, 1, size - 1, f) == size - 1;
    if (std::fclose(f) != 0 || !ok) std::abort();
    char dir[path_size] = "";
    (void)read_file(dir, name, uint32_t(size - 1));  // any result will do
    std::remove(name);
    fuzz_remove_outputs();
    return 0;
}
