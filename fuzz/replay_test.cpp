// Runs every committed fuzz corpus input through its target, so inputs that
// once crashed or grew coverage stay covered in ordinary builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fuzz/targets.h"
#include "support/testenv.h"

#ifndef VELMORA_FUZZ_CORPUS
#define VELMORA_FUZZ_CORPUS "fuzz/corpus"
#endif

namespace fs = std::filesystem;

static int replay(const std::string& sub, int (*target)(const uint8_t*, size_t)) {
    int n = 0;
    fs::path dir = fs::path(VELMORA_FUZZ_CORPUS) / sub;
    if (!fs::exists(dir)) return 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        bytes in = read_file_bytes(e.path().string());
        SCOPED_TRACE(e.path().string());
        target(in.data(), in.size());
        n++;
    }
    return n;
}

TEST(FuzzReplay, LzssCorpus) { EXPECT_GT(replay("lzss", fuzz_lzss), 0); }

TEST(FuzzReplay, DataCorpus) {
    scoped_tmpdir tmp;
    int n = 0;
    capture_stdout([&] { n = replay("data", fuzz_data); });
    EXPECT_GT(n, 0);
}
