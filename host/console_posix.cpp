// POSIX: whether standard output is a terminal, and whether that terminal
// reads UTF-8.
#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>

#include "host/host.h"

// The codeset of the user's LC_CTYPE locale decides; the process goes back to
// the "C" locale afterwards, so nothing else the tool does depends on it.
host_stdout host_stdout_kind() {
    if (!isatty(STDOUT_FILENO)) return host_stdout::raw;
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "")) {
        const char* cs = nl_langinfo(CODESET);
        utf8 = cs && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "utf8") == 0);
    }
    std::setlocale(LC_CTYPE, "C");
    return utf8 ? host_stdout::utf8 : host_stdout::terminal;
}

// There is no console of that kind here; the bytes go to standard output.
void host_console_write(const char* s, size_t n, host_codepage) {
    std::fwrite(s, 1, n, stdout);
}
