// The tool with its stdout on a terminal: the same texts readably, and names
// that cannot drive the terminal. On a pipe every byte stays as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/containers.h"
#include "support/gvr_build.h"
#include "support/messages.h"
#include "support/run_tool.h"
#include "support/sjis.h"
#include "support/testenv.h"

namespace {

// How one run shows the tool's own messages and the names it prints.
struct output_kind {
    const char* what;
    const char* locale;  // null: stdout is a pipe
    bool utf8_texts;     // messages in UTF-8 rather than Shift-JIS
    bool masked;         // control bytes of names shown as '?'
};

constexpr output_kind utf8_terminal = {"UTF-8 terminal", "C.UTF-8", true, true};
constexpr output_kind kinds[] = {
    {"pipe", nullptr, false, false},
    utf8_terminal,
    {"terminal in the C locale", "C", false, true},
};

// A name as the output kind shows it: each byte below 0x20 and 0x7F as '?'.
std::string shown(const std::string& name, const output_kind& k) {
    if (!k.masked) return name;
    std::string out = name;
    for (char& c : out)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
    return out;
}

std::string unsupported(const std::string& name, const output_kind& k) {
    const std::string text = "このファイルは非対応です。";
    return "Error!  " + (k.utf8_texts ? text : sjis(text)) + "> " + shown(name, k) + "\n";
}

// A file the loader refuses: too short to be anything it knows.
const bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 't', 'e', 'x'};

}  // namespace

// File names from the directory and texture names from a game file, each
// printed raw on a pipe and masked on a terminal; Shift-JIS bytes (whose
// trail bytes include 0x7E) come through untouched everywhere.
TEST(TerminalRun, NamesCannotDriveTheTerminal) {
    const std::string texture = "t\x1b]0;title\x07\x1b[2J.gvr";
    struct tcase {
        std::string file;
        bytes data;
        std::string texture;  // a texture inside the file that is reported, or empty
        bool limit = false;   // the walk is stopped by the work limit
    };
    const tcase cases[] = {
        {"esc\x1b[31m\x7f.bin", junk, ""},
        {"line\nSuccess > forged.bin", junk, ""},
        {"tab\tbell\x07\x01\x1f.bin", junk, ""},
        {"\x83\x65\x83\x7e\x82\xa0.bin", junk, ""},
        // Format 2 (IA4) is not converted: the report names the texture.
        {"pack.mld", make_mld({{texture, make_gvrt(2, 0, 8, 8, bytes(128, 0))}}), texture},
        {"loop\x1b[2J.mll", fan_out_mll(2), "", true},
    };
    for (const output_kind& k : kinds) {
        for (const tcase& c : cases) {
            scoped_tmpdir tmp(false);
            write_file(tmp / c.file, c.data);
            const std::string want =
                c.limit ? limit_line(shown(c.file, k)) + "Failure > " + shown(c.file, k) + "\n\n"
                : c.texture.empty()
                    ? unsupported(c.file, k) + "Failure > " + shown(c.file, k) + "\n\n"
                    : "format:02 00  width:   8  height:   8\n" + unsupported(c.texture, k) +
                          "Failure > " + c.file + "\n\n";
            const tool_result r = run_tool_on({c.file}, tmp.path(), k.locale);
            EXPECT_EQ(r.status, 0) << k.what << ": " << show_bytes(c.file);
            EXPECT_EQ(show_bytes(r.out), show_bytes(tool_banner() + want))
                << k.what << ": " << show_bytes(c.file);
        }
    }
}

namespace {

// What a terminal shows of a console program's output under Wine, whose
// console draws with escape sequences: cursor shown and hidden (ESC[?25h,
// ESC[?25l) and line ends cleared (ESC[K) leave nothing, a move right by n
// (ESC[nC) over a fresh line leaves n spaces.
std::string drawn_text(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] != '\x1b' || i + 1 >= raw.size() || raw[i + 1] != '[') {
            out += raw[i];
            continue;
        }
        size_t end = i + 2;
        while (end < raw.size() && !(raw[end] >= 0x40 && raw[end] <= 0x7E)) end++;
        if (end >= raw.size()) break;
        if (raw[end] == 'C') {
            const std::string n = raw.substr(i + 2, end - i - 2);
            out.append(n.empty() ? 1 : size_t(std::stoul(n)), ' ');
        }
        i = end;
    }
    return out;
}

}  // namespace

// The Windows build on a console (Wine gives one to a program whose stdout is
// a terminal): the message comes through WriteConsoleW, readable whatever the
// console's code page, with CR LF line ends.
TEST(TerminalRun, WindowsConsoleShowsTheMessagesReadably) {
    if (!windows_tool()) GTEST_SKIP() << "only for the Windows build (VELMORA_TC_HOST=windows)";
    scoped_tmpdir tmp(false);
    write_file(tmp / "a.bin", junk);
    const output_kind& k = utf8_terminal;
    const tool_result r = run_tool_on({"a.bin"}, tmp.path(), k.locale);
    EXPECT_EQ(
        show_bytes(drawn_text(r.out)),
        show_bytes(console_text(tool_banner() + unsupported("a.bin", k) + "Failure > a.bin\n\n")));
    EXPECT_EQ(r.status, 0);
}

// velmora_ti prints names as velmora_tc does: the places (the game file's
// name, then the names inside it) and the file names in its lines, raw on a
// pipe and masked on a terminal; its own texts stay as they are.
TEST(TerminalRun, VelmoraTiNamesCannotDriveTheTerminal) {
    const std::string game = "g\x1b[31m\x7f.mld", texture = "t\x1b]0;title\x07\x1b[2J.gvr";
    const std::string out_file = "o\tut\x01.mld";
    for (const output_kind& k : kinds) {
        SCOPED_TRACE(k.what);
        scoped_tmpdir tmp(false);
        write_file(tmp / game, make_mld({{texture, make_gvrt(1, 0, 8, 8, bytes(64, 9))}}));
        const std::string place = shown(game, k) + " > " + shown(texture, k);

        const tool_result list = run_ti_on({"list", game}, tmp.path(), k.locale);
        EXPECT_EQ(list.status, 0);
        EXPECT_EQ(show_bytes(list.out),
                  show_bytes("place\tformat\tpalette\tsize\tlevels\tdds_format\tdds\n" + place +
                             "\tI8\t-\t8x8\t1\t8bit intensity\tIMG00001.dds\n"));

        // With no DDS file the texture is kept and the copy written; the
        // game file in the folder matches no texture (status 1).
        const tool_result rep = run_ti_on({"replace", game, ".", out_file}, tmp.path(), k.locale);
        EXPECT_EQ(rep.status, 1);
        EXPECT_EQ(show_bytes(rep.out),
                  show_bytes("kept\t" + place + "\tIMG00001.dds\n"
                             "unmatched\t" + shown(game, k) + "\tno texture is put back from it\n"
                             "0 replaced, 0 unchanged, 0 refused, 1 kept without a DDS file, "
                             "1 file matching no texture\n"
                             "wrote " + shown(out_file, k) + "\n"));
        EXPECT_TRUE(file_exists(tmp / out_file));
    }
}
