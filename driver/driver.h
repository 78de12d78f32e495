// The command-line driver: banner, option word, wildcard search, one
// read_file call and one result line per matching entry.
#pragma once
#include <cstdint>

// Whether the command line's first argument is an option word that asks
// for /f: its first byte a slash, its second a lowercase f.
bool force_option(const char* first_arg);

// The whole program; main only forwards to it.
// @return exit status: 0 after usage or a run over the matches, -1 otherwise
int tool_main(int argc, char** argv);
