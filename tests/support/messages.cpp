#include "support/messages.h"

#include "support/sjis.h"

std::string report_path_long() { return "Error!  " + sjis("パスが長すぎます。") + "\n"; }

std::string report_name_long() { return "Error!  " + sjis("ファイル名が長すぎます。") + "\n"; }

std::string report_unsupported(const std::string& name) {
    return "Error!  " + sjis("このファイルは非対応です。") + "> " + name + "\n";
}

std::string report_bad_arg(const std::string& label) {
    return "Error!  " + sjis("不正な引数が入力されました。") + "in " + label + "\n";
}
