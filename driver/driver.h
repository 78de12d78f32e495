// The command-line driver: banner, option word, wildcard search, one
// read_file call and one result line per matching entry.
#pragma once
#include <cstdint>

// Whether the command line's first argument is an option word that asks
// for /f: its first byte a slash, its second a lowercase f.
bool force_option(const char* first_arg);

// The threads a run converts on: the number setting gives (the environment
// variable VELMORA_THREADS: digits only, 1 or more; 1 is the run on one
// thread), else cpus (the processors the process may run on); at most
// max_threads either way.
constexpr unsigned max_threads = 64;
unsigned run_threads(const char* setting, unsigned cpus);

// The whole program; main only forwards to it.
// @return exit status: 0 after usage or a run over the matches, -1 otherwise
int tool_main(int argc, char** argv);
