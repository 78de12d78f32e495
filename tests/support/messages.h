// The tool's error reports as the console shows them: "Error!  ", the
// Japanese text in Shift-JIS, then the label (if any) and a line feed. Built
// from the readable texts through iconv, so the expected bytes do not come
// from the tool's own table.
#pragma once
#include <span>
#include <string>

std::string report_path_long();                             // -101
std::string report_name_long();                             // -102
std::string report_no_file();                               // -104
std::string report_unsupported(const std::string& name);    // -202, "> name"
std::string report_bad_arg(const std::string& label);       // -501, "in label"
std::string report_few_args(const std::string& label);      // -502, "in label"
std::string report_overrun(const std::string& label);       // -505, "in label"
std::string report_read_fail(const std::string& label);     // -601, "in label"
std::string report_write_fail(const std::string& label);    // -602, "in label"

// The result line of one entry of the search, with the blank line behind it.
std::string success(const std::string& name);  // "Success > name"
std::string failure(const std::string& name);  // "Failure > name"
// The line before the result line of a file whose walk used up its work limit.
std::string limit_line(const std::string& name);

// The lines of tex() (support/gvr_build.h), an 8x8 I8 texture: its format
// line; the format line and the DDS line of its conversion into dds; the
// format line and the existing-file line of a texture skipped for dds.
extern const std::string tex_line;
std::string tex_done(const std::string& dds);
std::string tex_skipped(const std::string& dds);

// Every Japanese text of the tool's messages, readably (UTF-8), as a user
// reads them: the table of codes and messages written down once more.
std::span<const std::string> message_texts();

// out with every message text of the tool changed from its Shift-JIS bytes
// to UTF-8, as a terminal that reads UTF-8 is shown it; names stay as they are.
std::string messages_as_utf8(std::string out);
