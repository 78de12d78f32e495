// The Shift-JIS (code page 932) bytes of a UTF-8 text, converted by the C
// library's iconv, so expected console messages can be written in readable
// form and checked against bytes that the tool does not produce itself.
#pragma once
#include <string>

std::string sjis(const std::string& utf8);
