// The status reporter: one table of codes and their messages.
#include "base/status.h"
#include "driver/console.h"

namespace {

// A message is its text, then (for codes of -200 and below) the label, then a
// line feed. The Shift-JIS (code page 932) texts are written out as escapes so
// that the source encoding cannot change them; the UTF-8 column is the same
// words for a terminal that reads UTF-8 (a test checks it against iconv).
constexpr status_message messages[] = {
    {ST_PATH_LONG,
     "\x83\x70\x83\x58\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81\x42",
     "パスが長すぎます。"},
    {ST_NAME_LONG,
     "\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7"
     "\x81\x42",
     "ファイル名が長すぎます。"},
    {ST_EXT_LONG,
     "\x8a\x67\x92\xa3\x8e\x71\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81\x42",
     "拡張子が長すぎます。"},
    {ST_NO_FILE,
     "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1"
     "\x81\x42",
     "ファイルが存在しません。"},
    {ST_NOT_FOUND,
     "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xaa\x8c\xa9\x82\xc2\x82\xa9\x82\xe8\x82\xdc\x82\xb9"
     "\x82\xf1\x81\x42"
     "> ",
     "ファイルが見つかりません。> "},
    {ST_UNSUPPORTED,
     "\x82\xb1\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcd\x94\xf1\x91\xce\x89\x9e\x82\xc5"
     "\x82\xb7\x81\x42"
     "> ",
     "このファイルは非対応です。> "},
    {ST_BAD_ARG,
     "\x95\x73\x90\xb3\x82\xc8\x88\xf8\x90\x94\x82\xaa\x93\xfc\x97\xcd\x82\xb3\x82\xea\x82\xdc"
     "\x82\xb5\x82\xbd\x81\x42"
     "in ",
     "不正な引数が入力されました。in "},
    {ST_FEW_ARGS,
     "\x88\xf8\x90\x94\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42"
     "in ",
     "引数が足りません。in "},
    {ST_NO_MEMORY,
     "\x83\x81\x83\x82\x83\x8a\x82\xaa\x8a\x6d\x95\xdb\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"
     "\x81\x42"
     "in ",
     "メモリが確保できません。in "},
    {ST_BAD_POS,
     "\x8e\x51\x8f\xc6\x88\xca\x92\x75\x82\xaa\x90\xb3\x82\xb5\x82\xad\x82\xa0\x82\xe8\x82\xdc"
     "\x82\xb9\x82\xf1\x81\x42"
     "in ",
     "参照位置が正しくありません。in "},
    {ST_OVERRUN,
     "\x83\x66\x81\x5b\x83\x5e\x97\xcc\x88\xe6\x82\xf0\x92\xb4\x82\xa6\x82\xdc\x82\xb5\x82\xbd"
     "\x81\x42"
     "in ",
     "データ領域を超えました。in "},
    {ST_READ_FAIL,
     "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8"
     "\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42"
     "in ",
     "ファイルの読み込みに失敗しました。in "},
    {ST_WRITE_FAIL,
     "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x8f\x91\x82\xab\x8d\x9e\x82\xdd\x82\xc9\x8e\xb8"
     "\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42"
     "in ",
     "ファイルの書き込みに失敗しました。in "},
};

// @return the texts of code, or null when the table does not list it
const status_message* find_message(int code) {
    for (const status_message& m : messages)
        if (m.code == code) return &m;
    return nullptr;
}

}  // namespace

std::span<const status_message> status_messages() { return messages; }

// Codes from -199 to -2 print their fixed text without the label; a code in
// that range that the table does not list gets an empty message. Codes of
// -200 and below need a label; a missing one is itself reported as -501 for
// "errormes", after the prefix already printed.
int errormes(console& con, int code, const char* label) {
    if (code >= ST_FAIL) return code;
    con.printf("Error!  ");
    const status_message* m = find_message(code);
    if (code > -200) {
        if (m) con.text(m->sjis, m->utf8);
        con.printf("\n");
        return ST_FAIL;
    }
    if (!label) return errormes(con, ST_BAD_ARG, "errormes");
    if (m)
        con.text(m->sjis, m->utf8);
    else
        con.printf("in ");
    con.name(label);
    con.printf("\n");
    return ST_FAIL;
}

// The console reporter's error event is errormes itself.
void console_reporter::error(int code, const char* label) { (void)errormes(con, code, label); }
