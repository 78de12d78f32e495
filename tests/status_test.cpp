// errormes: what each code prints, byte for byte, and what it returns.
#include "base/status.h"
#include "driver/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "support/messages.h"
#include "support/sjis.h"
#include "support/testenv.h"

namespace {

const std::string prefix = "Error!  ";

struct report_case {
    int code;
    const char* label;  // null: no label
    std::string out;    // expected stdout
    int result;
};

std::string run(int code, const char* label, int* result) {
    console con;
    return capture_stdout([&] { *result = errormes(con, code, label); });
}

void check(const std::vector<report_case>& cases) {
    for (const report_case& c : cases) {
        int result = 0;
        std::string out = run(c.code, c.label, &result);
        EXPECT_EQ(out, c.out) << "code " << c.code << " label " << (c.label ? c.label : "(null)")
                              << ": got \"" << show_bytes(out) << "\", want \"" << show_bytes(c.out)
                              << "\"";
        EXPECT_EQ(result, c.result) << "code " << c.code;
    }
}

TEST(Errormes, CodesOfMinusOneAndAboveAreReturnedSilently) {
    check({
        {0, "read_file", "", 0},
        {1, "read_file", "", 1},
        {2, nullptr, "", 2},
        {INT_MAX, nullptr, "", INT_MAX},
        {-1, "read_file", "", -1},
        {-1, nullptr, "", -1},
    });
}

TEST(Errormes, PathAndNameCodesPrintTheirTextWithoutTheLabel) {
    check({
        {-101, nullptr, prefix + sjis("パスが長すぎます。") + "\n", -1},
        {-101, "read_file", prefix + sjis("パスが長すぎます。") + "\n", -1},
        {-102, "x", prefix + sjis("ファイル名が長すぎます。") + "\n", -1},
        {-103, nullptr, prefix + sjis("拡張子が長すぎます。") + "\n", -1},
        {-104, "ignored", prefix + sjis("ファイルが存在しません。") + "\n", -1},
        {-104, nullptr, prefix + sjis("ファイルが存在しません。") + "\n", -1},
        {-104, "%s%n", prefix + sjis("ファイルが存在しません。") + "\n", -1},
    });
}

// Codes from -199 to -2 that the table does not list: the prefix and an empty line.
TEST(Errormes, UnlistedCodesAboveMinus200PrintAnEmptyMessage) {
    check({
        {-2, "x", prefix + "\n", -1},
        {-100, nullptr, prefix + "\n", -1},
        {-105, "x", prefix + "\n", -1},
        {-199, "x", prefix + "\n", -1},
    });
}

TEST(Errormes, NameCodesEndInTheLabel) {
    check({
        {-201, "tex01.gvr", prefix + sjis("ファイルが見つかりません。") + "> tex01.gvr\n", -1},
        {-202, "a b.MLD", prefix + sjis("このファイルは非対応です。") + "> a b.MLD\n", -1},
        {-202, "", prefix + sjis("このファイルは非対応です。") + "> \n", -1},
    });
}

TEST(Errormes, OperationCodesEndInTheLabel) {
    const char* l = "dec_gvr";
    check({
        {-501, l, prefix + sjis("不正な引数が入力されました。") + "in dec_gvr\n", -1},
        {-502, "filename", prefix + sjis("引数が足りません。") + "in filename\n", -1},
        {-503, l, prefix + sjis("メモリが確保できません。") + "in dec_gvr\n", -1},
        {-504, l, prefix + sjis("参照位置が正しくありません。") + "in dec_gvr\n", -1},
        {-505, "dec_lzss", prefix + sjis("データ領域を超えました。") + "in dec_lzss\n", -1},
        {-601, "read_file", prefix + sjis("ファイルの読み込みに失敗しました。") + "in read_file\n",
         -1},
        {-602, "dds_out", prefix + sjis("ファイルの書き込みに失敗しました。") + "in dds_out\n", -1},
    });
}

TEST(Errormes, UnlistedCodesOfMinus200AndBelowPrintInAndTheLabel) {
    check({
        {-200, "lbl", prefix + "in lbl\n", -1},
        {-203, "lbl", prefix + "in lbl\n", -1},
        {-300, "conv_i4", prefix + "in conv_i4\n", -1},
        {-506, "x", prefix + "in x\n", -1},
        {-603, "x", prefix + "in x\n", -1},
        {INT_MIN, "x", prefix + "in x\n", -1},
    });
}

// The prefix is already out when the missing label is noticed, so it shows twice.
TEST(Errormes, MissingLabelIsReportedAsBadArgumentOfErrormes) {
    std::string twice = prefix + prefix + sjis("不正な引数が入力されました。") + "in errormes\n";
    check({
        {-300, nullptr, twice, -1},
        {-202, nullptr, twice, -1},
        {-201, nullptr, twice, -1},
        {-501, nullptr, twice, -1},
        {-505, nullptr, twice, -1},
        {-602, nullptr, twice, -1},
        {-200, nullptr, twice, -1},
    });
}

TEST(Errormes, LabelIsPrintedLiterally) {
    check({
        {-202, "100%s.gvr", prefix + sjis("このファイルは非対応です。") + "> 100%s.gvr\n", -1},
        {-300, "%d%%%n", prefix + "in %d%%%n\n", -1},
        {-503, "\x83\x5C%", prefix + sjis("メモリが確保できません。") + "in \x83\x5C%\n", -1},
    });
}

// The bytes of two messages written out, independent of any converter.
TEST(Errormes, ShiftJisBytes) {
    check({
        {-104, nullptr,
         "Error!  \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9"
         "\x82\xF1\x81\x42\n",
         -1},
        {-505, "dec_lzss",
         "Error!  \x83\x66\x81\x5B\x83\x5E\x97\xCC\x88\xE6\x82\xF0\x92\xB4\x82\xA6\x82\xDC\x82\xB5"
         "\x82\xBD\x81\x42in dec_lzss\n",
         -1},
    });
}

}  // namespace

// The UTF-8 column that a UTF-8 terminal is shown holds the same words as the
// Shift-JIS one, and every text is one the tests know to expect in UTF-8.
TEST(Errormes, Utf8TextsAreTheShiftJisTextsConverted) {
    const auto known = message_texts();
    for (const status_message& m : status_messages()) {
        EXPECT_EQ(show_bytes(sjis(m.utf8)), show_bytes(m.sjis)) << "code " << m.code;
        std::string text = m.utf8;
        for (const char* suffix : {"> ", "in "})
            if (text.ends_with(suffix)) text.resize(text.size() - std::strlen(suffix));
        EXPECT_NE(std::find(known.begin(), known.end(), text), known.end()) << "code " << m.code;
    }
}
