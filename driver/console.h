// The console: everything the tool prints goes through here. A pipe or a
// file gets exactly the bytes that scripts parse (the messages in Shift-JIS,
// names as they are); a terminal shows the same texts readably:
//   - on a terminal whose locale reads UTF-8, the tool's own messages in UTF-8;
//   - on a Windows console, every text as UTF-16 through the console itself;
//   - on any terminal, each control byte of a name (below 0x20, and 0x7F) as
//     '?', so a name cannot move the cursor or forge a line. Shift-JIS bytes
//     are never among them.
//
// A second program prints names the same way by calling con_init at its
// start and con_name for every name.
#pragma once

// Asks the host what standard output is; call once before printing. Until
// then everything is printed as bytes.
void con_init();

// Text of the tool itself (ASCII): the format string with its arguments.
[[gnu::format(printf, 1, 2)]] void con_printf(const char* fmt, ...);

// One of the tool's own messages, given in Shift-JIS and in UTF-8.
void con_text(const char* sjis, const char* utf8);

// A name from the file system or a game file, printed as it is, control
// bytes as '?' on a terminal.
void con_name(const char* name);
