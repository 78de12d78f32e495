// Runs every committed fuzz input through its target, so inputs that once
// grew coverage (corpus/) or found a fault (regressions/) stay covered in
// ordinary builds. A target that crashes or aborts ends the test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/targets.h"
#include "support/testenv.h"

#ifndef VELMORA_FUZZ_CORPUS
#define VELMORA_FUZZ_CORPUS "fuzz/corpus"
#endif

namespace fs = std::filesystem;

namespace {

using target_fn = int (*)(const uint8_t*, size_t);

// Feeds every file of dir/sub to target inside a scratch directory, stdout
// captured (a failure is reported after the capture, so its text shows).
// @return the number of inputs run
int replay(const fs::path& dir, const std::string& sub, target_fn target) {
    std::vector<std::pair<std::string, int>> results;
    scoped_tmpdir tmp;
    capture_stdout([&] {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir / sub, ec)) {
            if (!e.is_regular_file()) continue;
            bytes in = read_file_bytes(e.path().string());
            results.emplace_back(e.path().string(), target(in.data(), in.size()));
        }
    });
    for (const auto& [path, result] : results) EXPECT_EQ(result, 0) << path;
    return int(results.size());
}

const fs::path corpus = VELMORA_FUZZ_CORPUS;
const fs::path regressions = corpus.parent_path() / "regressions";

struct target_case {
    const char* sub;  // directory name under corpus/ and regressions/
    target_fn fn;
};
const target_case targets[] = {
    {"lzss", fuzz_lzss},
    {"data", fuzz_data},
    {"read_file", fuzz_read_file},
    {"ti", fuzz_ti},
    {"manifest", fuzz_manifest},
    {"png", fuzz_png},
};

}  // namespace

TEST(FuzzReplay, Corpus) {
    for (const target_case& t : targets) EXPECT_GT(replay(corpus, t.sub, t.fn), 0) << t.sub;
}

// Kept inputs that once made a target fail; a target may have none.
TEST(FuzzReplay, Regressions) {
    for (const target_case& t : targets) replay(regressions, t.sub, t.fn);
}
