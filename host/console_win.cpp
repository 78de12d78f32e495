// Windows: whether standard output is a console, and writing to it as UTF-16
// so that the console's own code page never matters (nor is changed).
#include <windows.h>

#include <cstdio>
#include <string>

#include "host/host.h"

host_stdout host_stdout_kind() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ? host_stdout::console
                                                                  : host_stdout::raw;
}

// Converted in one piece; a line feed becomes CR LF as on a redirected
// stream. Bytes that are not text in cp come out as the system's replacement
// character.
void host_console_write(const char* s, size_t n, host_codepage cp) {
    if (n == 0) return;
    const UINT page = cp == host_codepage::sjis ? 932 : CP_ACP;
    const int len = int(n);
    const int wide = MultiByteToWideChar(page, 0, s, len, nullptr, 0);
    if (wide <= 0) return;
    std::wstring w(size_t(wide), L'\0');
    MultiByteToWideChar(page, 0, s, len, w.data(), wide);
    std::wstring out;
    out.reserve(w.size() + 8);
    for (wchar_t c : w) {
        if (c == L'\n') out += L'\r';
        out += c;
    }
    DWORD done = 0;
    WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), DWORD(out.size()), &done, nullptr);
}
