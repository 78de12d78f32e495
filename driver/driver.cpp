// The command-line driver: option word, wildcard search, and one read_file
// call and result line per matching entry.
#include "driver/driver.h"

#include <cstring>

#include "driver/console.h"
#include "base/status.h"
#include "gvr/run.h"
#include "host/host.h"
#include "load/load.h"

// The build gives the version (CMake's project version as vMAJOR.MINOR).
#ifndef VELMORA_BANNER_VERSION
#error "VELMORA_BANNER_VERSION is set by the build"
#endif

bool force_option(const char* first_arg) { return first_arg[0] == '/' && first_arg[1] == 'f'; }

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
    do {
        dir[dir_end] = 0;
        int st = errormes(con, read_file(run, dir, e.name, e.size), "read_file");
        con.printf(st == ST_OK ? "Success > " : "Failure > ");
        con.name(e.name);
        con.printf("\n\n");
    } while (host_find_next(s, &e));
    host_find_close(s);
    return 0;
}
