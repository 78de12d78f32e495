// The console: everything velmora_tc prints goes through one. A pipe or a
// file gets exactly the bytes that scripts parse (the messages in Shift-JIS,
// names as they are); a terminal shows the same texts readably:
//   - on a terminal whose locale reads UTF-8, the tool's own messages in UTF-8;
//   - on a Windows console, every text as UTF-16 through the console itself;
//   - on any terminal, each control byte of a name (below 0x20, and 0x7F) as
//     '?', so a name cannot move the cursor or forge a line. Shift-JIS bytes
//     are never among them.
//
// A second program prints names the same way through a console of its own.
#pragma once
#include <span>

#include "base/report.h"
#include "host/host.h"

struct console {
    // What standard output is; bytes until init asks the host.
    host_stdout kind = host_stdout::raw;

    // Asks the host what standard output is; call once before printing.
    void init();

    // Text of the tool itself (ASCII): the format string with its arguments.
    [[gnu::format(printf, 2, 3)]] void printf(const char* fmt, ...);

    // One of the tool's own messages, given in Shift-JIS and in UTF-8.
    void text(const char* sjis, const char* utf8);

    // A name from the file system or a game file, printed as it is, control
    // bytes as '?' on a terminal.
    void name(const char* name);
};

// One row of the message table: the code and its text (without the prefix,
// the label and the line feed) in Shift-JIS and in UTF-8.
struct status_message {
    int code;
    const char* sjis;
    const char* utf8;
};
std::span<const status_message> status_messages();

// Prints the message of a code below -1 (prefix "Error!  ", Shift-JIS text,
// label as printf argument) and returns -1; any other code comes back unchanged.
[[nodiscard]] int errormes(console& con, int code, const char* label);

// The events of a run as velmora_tc prints them.
struct console_reporter final : reporter {
    explicit console_reporter(console& c) : con(c) {}
    void texture_header(uint8_t fmt, uint8_t pal, unsigned width, unsigned height) override;
    void existing_file(const char* name, bool skipped) override;
    void dds_written(uint8_t code, const char* name) override;
    void dds_not_written(uint8_t code) override;
    void work_limit(const char* name) override;
    void error(int code, const char* label) override;
    console& con;
};
