// The /f numbered search: one run of the tool with /f on an MLD of 16,000
// 8x8 textures that all have one name, into an empty directory, so the files
// are t.dds, t_c00001.dds ... t_c15999.dds. Baseline: the same run on 16,000
// textures of distinct names (as many files written, no numbered search).
// A search that starts again at _c00001 for every texture makes the first
// row quadratic (minutes); goal: under 2 s.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/containers.h"
#include "support/gvr_build.h"
#include "support/run_tool.h"
#include "support/testenv.h"

namespace {

constexpr int k_textures = 16000;

bytes many_mld(bool same_name) {
    std::vector<named_block> t;
    t.reserve(k_textures);
    for (int i = 0; i < k_textures; i++) {
        char name[32];
        std::snprintf(name, sizeof name, same_name ? "t.gvr" : "t%05d.gvr", i);
        t.push_back({name, make_gvrt(1, 0, 8, 8, bytes(64, uint8_t(i)))});
    }
    return make_mld(t);
}

void run_many(benchmark::State& state, bool same_name, const std::vector<std::string>& args) {
    scoped_tmpdir src(false);
    write_file(src / "many.mld", many_mld(same_name));
    const std::string out = src / "out";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(out);
        mkdir(out.c_str(), 0755);
        state.ResumeTiming();
        const tool_result r = run_tool(args, out);
        if (r.status != 0) state.SkipWithError("the tool failed");
    }
    std::filesystem::remove_all(out);
    state.counters["files"] = k_textures;
}

void bm_force_one_name(benchmark::State& state) {
    run_many(state, true, {"/f", "../many.mld"});
}
void bm_distinct_names(benchmark::State& state) {
    run_many(state, false, {"../many.mld"});
}

BENCHMARK(bm_force_one_name)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(bm_distinct_names)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
