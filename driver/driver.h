// The command-line driver: banner, option word, wildcard search, one
// read_file call and one result line per matching entry.
#pragma once
#include <cstdint>

// The whole program; main only forwards to it.
// @return exit status: 0 after usage or a run over the matches, -1 otherwise
int tool_main(int argc, char** argv);
