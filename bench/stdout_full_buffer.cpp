// velmora_tc_fullbuf: velmora_tc with its standard output fully buffered
// instead of line-buffered, for the benchmark that prices the line buffering
// (one write per console line) against the C library's default for a pipe or
// a file. The program is velmora_tc's own main and library, linked with
// --wrap for host_start_run (its mangled name, _Z14host_start_runv) so that
// the run's start-up comes here: the usual start-up, then standard output
// switched to full buffering before anything is printed. velmora_tc itself
// is built without this file.
#include <cstdio>

extern "C" void __real__Z14host_start_runv();

extern "C" void __wrap__Z14host_start_runv() {
    __real__Z14host_start_runv();
    std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}
