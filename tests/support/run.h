// A run as velmora_tc makes it, for the tests that call the library in
// process: its console on standard output (as bytes, as in a pipe), the
// console reporter and a fresh run context (no /f, fallback names from
// IMG00001, the best kernels of this host).
#pragma once
#include "driver/console.h"
#include "gvr/run.h"

struct tc_run {
    tc_run() : rep(con), ctx(rep) {}
    tc_run(const tc_run&) = delete;
    tc_run& operator=(const tc_run&) = delete;
    operator run_ctx&() { return ctx; }
    console con;
    console_reporter rep;
    run_ctx ctx;
};
