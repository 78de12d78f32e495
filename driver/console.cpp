// The console layer: one decision per run about what standard output is, and
// the three kinds of text the tool prints.
#include "driver/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host.h"

namespace {

host_stdout kind = host_stdout::bytes;

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

}  // namespace

void con_init() {
    kind = host_stdout_kind();
}

void con_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    if (kind != host_stdout::console) {
        std::vprintf(fmt, ap);
        va_end(ap);
        return;
    }
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n > 0) {
        std::string s(size_t(n) + 1, '\0');
        std::vsnprintf(s.data(), s.size(), fmt, again);
        host_console_write(s.data(), size_t(n), host_codepage::ansi);
    }
    va_end(again);
}

void con_text(const char* sjis, const char* utf8) {
    switch (kind) {
        case host_stdout::utf8:
            std::fputs(utf8, stdout);
            break;
        case host_stdout::console:
            host_console_write(sjis, std::strlen(sjis), host_codepage::sjis);
            break;
        default:
            std::fputs(sjis, stdout);
            break;
    }
}

void con_name(const char* name) {
    if (kind == host_stdout::bytes) {
        std::fputs(name, stdout);
        return;
    }
    std::string shown(name);
    for (char& c : shown)
        if (is_control((unsigned char)c)) c = '?';
    if (kind == host_stdout::console)
        host_console_write(shown.data(), shown.size(), host_codepage::ansi);
    else
        std::fwrite(shown.data(), 1, shown.size(), stdout);
}
