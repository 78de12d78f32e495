// The tool's error reports as the console shows them: "Error!  ", the
// Japanese text in Shift-JIS, then the label (if any) and a line feed. Built
// from the readable texts through iconv, so the expected bytes do not come
// from the tool's own table.
#pragma once
#include <span>
#include <string>

std::string report_path_long();                             // -101
std::string report_name_long();                             // -102
std::string report_unsupported(const std::string& name);    // -202, "> name"
std::string report_bad_arg(const std::string& label);       // -501, "in label"

// Every Japanese text of the tool's messages, readably (UTF-8), as a user
// reads them: the table of codes and messages written down once more.
std::span<const std::string> message_texts();

// out with every message text of the tool changed from its Shift-JIS bytes
// to UTF-8, as a terminal that reads UTF-8 is shown it; names stay as they are.
std::string messages_as_utf8(std::string out);
