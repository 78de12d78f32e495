// A small JSON reader and the string escaping of the writer, for extract's
// manifest. The reader takes RFC 8259 JSON in UTF-8 and keeps an object's
// members in their order; numbers are kept as their text.
#pragma once
#include <string>
#include <vector>

struct json_value {
    enum class kind { null, boolean, number, string, array, object };
    kind k = kind::null;
    bool b = false;
    std::string text;  // a string's value, or a number as written
    // An array's values, or an object's in order with their keys beside
    // them (a vector of the value type itself, so that it may be incomplete here).
    std::vector<json_value> items;
    std::vector<std::string> keys;

    // The member of that key, or null when there is none.
    const json_value* find(const std::string& key) const;
};

// Reads text whole: one value, with only white space around it. Arrays and
// objects nest at most 64 deep; an object's keys are all different.
// @return true, false with *why saying what is wrong and at which byte
bool json_parse(const std::string& text, json_value* out, std::string* why);

// s as a JSON string, quotes included: '"', '\' and control characters
// escaped, other characters as they are. Bytes that are not UTF-8 become
// U+FFFD, so the result is always valid JSON.
std::string json_quote(const std::string& s);

// Whether s is well-formed UTF-8 (no surrogates, no overlong forms).
bool utf8_valid(const std::string& s);

// The code points of s, each byte that is not UTF-8 as U+FFFD.
std::u32string utf8_decode(const std::string& s);
// Appends code point cp (below 0x110000) in UTF-8.
void utf8_put(char32_t cp, std::string* out);
