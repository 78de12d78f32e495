// The structure of the tree: folders include one way, the libraries keep no
// mutable state of their own, velmora_tc carries none of velmora_ti's code,
// and every converted format has all its parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pixel/formats.h"
#include "support/testenv.h"
#include "support/tile_enc.h"
#include "ti/encode.h"

namespace {

namespace fs = std::filesystem;

// The layers, lowest first: a file may include its own folder and those
// before it. The README's layout section gives the same order.
const std::vector<std::string> layers = {"base", "host", "dds", "pixel", "gvr",
                                         "container", "load", "driver", "ti"};

long layer_of(const std::string& folder) {
    const auto it = std::find(layers.begin(), layers.end(), folder);
    return it == layers.end() ? -1 : long(it - layers.begin());
}

TEST(Layers, IncludesPointDownward) {
    const std::regex include(R"re(^\s*#\s*include\s*"([a-z_]+)/[^"]+")re");
    std::vector<std::string> against;
    size_t files = 0;
    for (const std::string& folder : layers) {
        for (const auto& e : fs::directory_iterator(fs::path(VELMORA_SOURCE_DIR) / folder)) {
            const std::string ext = e.path().extension().string();
            if (ext != ".h" && ext != ".cpp") continue;
            files++;
            std::ifstream in(e.path());
            std::string line;
            for (int n = 1; std::getline(in, line); n++) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                const long to = layer_of(m[1]);
                if (to > layer_of(folder))
                    against.push_back(folder + "/" + e.path().filename().string() + ":" +
                                      std::to_string(n) + " includes " + m[1].str());
            }
        }
    }
    EXPECT_GT(files, 40u) << "the folders were not found";
    EXPECT_TRUE(against.empty()) << [&] {
        std::string s;
        for (const std::string& a : against) s += a + "\n";
        return s;
    }();
}

// Writable data a library may keep, each for a reason of its own.
const std::set<std::string> allowed_writable = {
    // The temporary files being written, for the signal handler that removes
    // them: a handler reaches nothing but globals (POSIX: one table of them;
    // Windows keeps its own beside the lock its console handler takes).
    "(anonymous namespace)::parts",
    // Freed blocks kept for the next load (POSIX), as an allocator keeps its
    // free lists: one table for every thread, under its lock.
    "(anonymous namespace)::kept_blocks",
    // The test seam that plants an entry just before a publish; null in the programs.
    "host_publish_hook",
};

// Every object of the libraries that lies in writable data (.data, .bss and
// their thread-local forms; relocated read-only data, the compiler's own
// references and what the sanitizers add to an instrumented build excepted).
TEST(Layers, LibrariesKeepNoMutableState) {
    std::vector<std::string> found;
    for (const char* lib : {VELMORA_LIB_CORE, VELMORA_LIB_DRIVER, VELMORA_LIB_TI}) {
        const std::string table =
            command_output(std::string("nm -C -f sysv --defined-only '") + lib + "' 2>/dev/null");
        ASSERT_FALSE(table.empty()) << "nm gave nothing for " << lib;
        std::istringstream rows(table);
        std::string row;
        // The PNG library's object holds that library's own state (its
        // settings, which nothing here changes from their defaults, its
        // per-thread error and load flags, constant tables it does not mark
        // const): what its code keeps is not the tool's.
        bool png_library = false;
        while (std::getline(rows, row)) {
            if (row.rfind("Symbols from ", 0) == 0) {
                png_library = row.find("[png_library.cpp.o]") != std::string::npos;
                continue;
            }
            if (png_library) continue;
            std::vector<std::string> col;
            std::istringstream fields(row);
            for (std::string f; std::getline(fields, f, '|');) {
                f.erase(0, f.find_first_not_of(' '));
                f.erase(f.find_last_not_of(' ') + 1);
                col.push_back(f);
            }
            if (col.size() < 7) continue;
            const std::string& name = col[0];
            const std::string& section = col[6];
            const bool writable = (section.rfind(".data", 0) == 0 || section.rfind(".bss", 0) == 0 ||
                                   section.rfind(".tdata", 0) == 0 ||
                                   section.rfind(".tbss", 0) == 0) &&
                                  section.rfind(".data.rel.ro", 0) != 0;
            const bool tooling = name.rfind("DW.ref.", 0) == 0 || name.rfind("__odr_asan", 0) == 0 ||
                                 name.rfind("__asan", 0) == 0 || name.rfind("___asan", 0) == 0 ||
                                 name.rfind("__ubsan", 0) == 0 || name.rfind("__sancov", 0) == 0;
            if (!writable || tooling) continue;
            if (!allowed_writable.count(name)) found.push_back(name + " (" + section + ")");
        }
    }
    EXPECT_TRUE(found.empty()) << [&] {
        std::string s;
        for (const std::string& f : found) s += f + "\n";
        return s;
    }();
}

TEST(Layers, VelmoraTcHasNoEncoder) {
    const std::string symbols = command_output(std::string("nm -C '") + VELMORA_TC_EXE + "'");
    ASSERT_NE(symbols.find("dec_gvr"), std::string::npos) << "nm gave no symbols";
    for (const char* name : {"encode_dxt1", "encode_texture", "quantize", "map_to_palette",
                             "read_dds", "pack_lzss", "pack_aklz", "ti_main"})
        EXPECT_EQ(symbols.find(name), std::string::npos) << name << " is linked into velmora_tc";
}

// Every format the tool converts has an output rule, an encoder for the way
// back, a row in the test encoder and a row in the converter benchmark.
TEST(Layers, ConvertedFormatsHaveEveryPart) {
    std::ifstream in(fs::path(VELMORA_SOURCE_DIR) / "bench" / "bench_convert.cpp");
    const std::string bench((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bench.empty());
    for (unsigned fmt = 0; fmt < gx_format_count; fmt++) {
        const gx_format& f = gx_formats[fmt];
        if (!f.converts) {
            EXPECT_EQ(f.rule, out_rule::none) << fmt;
            continue;
        }
        const std::string name = f.name;
        EXPECT_NE(f.rule, out_rule::none) << name << ": no output rule";
        EXPECT_NE(f.conv, nullptr) << name << ": no converter";
        EXPECT_NE(encoder_of(uint8_t(fmt)), nullptr) << name << ": no encoder";
        EXPECT_NO_THROW((void)gx_level_size(uint8_t(fmt), 8, 8)) << name << ": no test encoder row";
        EXPECT_NE(bench.find("VELMORA_BENCH_SETS(" + name), std::string::npos)
            << name << ": no benchmark row";
    }
}

}  // namespace
