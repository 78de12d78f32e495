#include "support/messages.h"

#include "support/sjis.h"

namespace {

// "Error!  ", the text in Shift-JIS, then what follows it ("> name", "in
// label" or nothing) and the line feed.
std::string report(const char* text, const std::string& rest = "") {
    return "Error!  " + sjis(text) + rest + "\n";
}

}  // namespace

std::string report_path_long() { return report("パスが長すぎます。"); }
std::string report_name_long() { return report("ファイル名が長すぎます。"); }
std::string report_no_file() { return report("ファイルが存在しません。"); }
std::string report_unsupported(const std::string& name) {
    return report("このファイルは非対応です。", "> " + name);
}
std::string report_bad_arg(const std::string& label) {
    return report("不正な引数が入力されました。", "in " + label);
}
std::string report_few_args(const std::string& label) {
    return report("引数が足りません。", "in " + label);
}
std::string report_overrun(const std::string& label) {
    return report("データ領域を超えました。", "in " + label);
}
std::string report_read_fail(const std::string& label) {
    return report("ファイルの読み込みに失敗しました。", "in " + label);
}
std::string report_write_fail(const std::string& label) {
    return report("ファイルの書き込みに失敗しました。", "in " + label);
}

std::string success(const std::string& name) { return "Success > " + name + "\n\n"; }

std::string failure(const std::string& name) { return "Failure > " + name + "\n\n"; }

std::string limit_line(const std::string& name) {
    return "Work limit reached, textures left out > " + name + "\n";
}

const std::string tex_line = "format:01 00  width:   8  height:   8\n";

std::string tex_done(const std::string& dds) {
    return tex_line + "  8bit intensity DDS File > " + dds + "\n";
}

std::string tex_skipped(const std::string& dds) {
    return tex_line + "Existing file > " + dds + "  --Skip--\n";
}

std::span<const std::string> message_texts() {
    static const std::string texts[] = {
        "パスが長すぎます。",
        "ファイル名が長すぎます。",
        "拡張子が長すぎます。",
        "ファイルが存在しません。",
        "ファイルが見つかりません。",
        "このファイルは非対応です。",
        "不正な引数が入力されました。",
        "引数が足りません。",
        "メモリが確保できません。",
        "参照位置が正しくありません。",
        "データ領域を超えました。",
        "ファイルの読み込みに失敗しました。",
        "ファイルの書き込みに失敗しました。",
    };
    return texts;
}

// Each text is searched where a message can stand: right behind the prefix.
std::string messages_as_utf8(std::string out) {
    const std::string prefix = "Error!  ";
    for (const std::string& text : message_texts()) {
        const std::string from = prefix + sjis(text), to = prefix + text;
        for (size_t at = out.find(from); at != std::string::npos;
             at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
    }
    return out;
}
