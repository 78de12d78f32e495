// Status codes: what every operation returns.
//   0 success, 1 texture skipped (its output exists), 2 texture handed on
//   to another thread (its result comes later), -1 failure already
//   reported, below -1 a specific failure not yet reported.
#pragma once

enum : int {
    ST_OK = 0,
    ST_SKIP = 1,
    ST_PENDING = 2,
    ST_FAIL = -1,
    ST_PATH_LONG = -101,
    ST_NAME_LONG = -102,
    ST_EXT_LONG = -103,
    ST_NO_FILE = -104,
    ST_NOT_FOUND = -201,
    ST_UNSUPPORTED = -202,
    ST_BAD_ARG = -501,
    ST_FEW_ARGS = -502,
    ST_NO_MEMORY = -503,
    ST_BAD_POS = -504,
    ST_OVERRUN = -505,
    ST_READ_FAIL = -601,
    ST_WRITE_FAIL = -602,
};
