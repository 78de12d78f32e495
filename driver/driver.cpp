// The command-line driver: option word, wildcard search, and one read_file
// call and result line per matching entry.
#include "driver/driver.h"

#include <cstdlib>
#include <cstring>

#include "driver/console.h"
#include "base/status.h"
#include "gvr/run.h"
#include "host/host.h"
#include "load/load.h"
#include "load/pipeline.h"

// The build gives the version (CMake's project version as vMAJOR.MINOR).
#ifndef VELMORA_BANNER_VERSION
#error "VELMORA_BANNER_VERSION is set by the build"
#endif

bool force_option(const char* first_arg) { return first_arg[0] == '/' && first_arg[1] == 'f'; }

unsigned run_threads(const char* setting, unsigned cpus) {
    if (setting && *setting) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(setting, &end, 10);
        if (*end == 0 && n >= 1 && setting[0] >= '0' && setting[0] <= '9')
            return n < max_threads ? unsigned(n) : max_threads;
    }
    if (cpus < 1) return 1;
    return cpus < max_threads ? cpus : max_threads;
}

namespace {

// A file's result line, as the loop below prints it.
void print_result(console& con, int code, const char* name) {
    const int st = errormes(con, code, "read_file");
    con.printf(st == ST_OK ? "Success > " : "Failure > ");
    con.name(name);
    con.printf("\n\n");
}

struct search_at {
    console* con;
    host_search* s;
};

void file_done(void* ctx, int code, const char* name) {
    print_result(*static_cast<search_at*>(ctx)->con, code, name);
}

bool next_entry(void* ctx, host_entry* e) { return host_find_next(static_cast<search_at*>(ctx)->s, e); }

}  // namespace

// Every entry the search delivers is loaded, directories included; a failing
// entry only gives its Failure line, so a run over the matches ends with 0.
int tool_main(int argc, char** argv) {
    host_start_run();
    console con;
    con.init();
    con.printf("Velmora -GameCube-  Texture Converter  " VELMORA_BANNER_VERSION "\n");
    con.printf("Copyright (C) the velmora_tc developers\n\n");
    if (argc < 2) {
        con.printf("usage : velmora_tc [/Option] [Drive:][Path]SourceFileName\n");
        return 0;
    }

    // A leading slash makes the first argument the option word on every host,
    // so a POSIX absolute path needs one before it. Only its second byte counts.
    const char* path = argv[1];
    if (argv[1][0] == '/') {
        if (argc < 3) return errormes(con, ST_FEW_ARGS, "filename");
        path = argv[2];
    }
    if (std::strlen(path) >= path_size) return errormes(con, ST_NO_FILE, nullptr);

    host_entry e;
    host_search* s = host_find_first(path, &e);
    if (!s) return errormes(con, ST_NO_FILE, nullptr);

    console_reporter rep(con);
    run_ctx run(rep);
    if (force_option(argv[1])) run.force_flag = 1;

    // read_file appends each name to the directory part; the zero written at
    // its end before every call cuts the previous name off again.
    char dir[path_size];
    host_dir_part(path, dir);
    size_t dir_end = std::strlen(dir);
    const unsigned threads = run_threads(std::getenv("VELMORA_THREADS"), host_cpu_count());
    search_at at{&con, s};
    const parallel_io io{&rep, file_done, next_entry, &at};
    if (threads > 1 && run_parallel(run, dir, e, threads, io)) {
        host_find_close(s);
        return 0;
    }
    do {
        dir[dir_end] = 0;
        print_result(con, read_file(run, dir, e.name, e.size), e.name);
    } while (host_find_next(s, &e));
    host_find_close(s);
    return 0;
}
