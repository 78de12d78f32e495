// velmora_ti build: the game files whose DDS files in an extract folder were
// edited, written anew into an output folder, as the manifest ties them.
#pragma once
#include <string>

#include "driver/console.h"

struct build_options {
    std::string out_dir = "build";
    std::string dir;  // the folder extract wrote
    unsigned jobs = 0;  // 0: the processors the process may use
    bool quiet = false; // no progress line
};

// The whole command. @return 0 every edit put back, 1 something refused,
// missing or not in the manifest (each named), 2 a DIR without a manifest
// extract wrote, or an OUT that is not new or empty
int run_build(console& con, const build_options& o);
