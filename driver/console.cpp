// The console layer: one decision per run about what standard output is, and
// the three kinds of text the tool prints.
#include "driver/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "dds/dds_format.h"

#include "host/host.h"

namespace {

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

}  // namespace

void console::init() { kind = host_stdout_kind(); }

void console::printf(const char* fmt, ...) {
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

void console::text(const char* sjis, const char* utf8) {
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

void console::name(const char* name) {
    if (kind == host_stdout::raw) {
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

void console_reporter::texture_header(uint8_t fmt, uint8_t pal, unsigned width, unsigned height) {
    con.printf("format:%02X %02X  width:%4u  height:%4u\n", fmt, pal, width, height);
}

void console_reporter::existing_file(const char* name, bool skipped) {
    con.printf("Existing file > ");
    con.name(name);
    con.printf(skipped ? "  --Skip--\n" : "\n");
}

namespace {

// The name of an output format code, right-aligned in 16 columns, opens the
// DDS line; a failed write's report continues that line.
void print_code(console& con, uint8_t code) {
    const out_format* f = find_out_format(code);
    con.printf("%16s", f ? f->name : "");
}

}  // namespace

void console_reporter::dds_written(uint8_t code, const char* name) {
    print_code(con, code);
    con.printf(" DDS File > ");
    con.name(name);
    con.printf("\n");
}

void console_reporter::dds_not_written(uint8_t code) { print_code(con, code); }

void console_reporter::work_limit(const char* name) {
    con.printf("Work limit reached, textures left out > ");
    con.name(name);
    con.printf("\n");
}
