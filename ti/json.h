// A small JSON reader and the string escaping of the writer, for extract's
// manifest. The reader takes RFC 8259 JSON in UTF-8 and keeps an object's
// members in their order; numbers are kept as their text.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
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

// A JSON text read into one list of its values in text order, strings and
// numbers left in place in the text: what a reader that knows the layout
// walks without a tree of strings of its own (the manifest runs to
// megabytes). It points into the text; keep the text while it is used.
struct json_flat {
    struct node {
        json_value::kind k = json_value::kind::null;
        bool b = false;            // a boolean's value
        bool escaped = false;      // a string with escapes: its value is not its bytes
        bool key_escaped = false;  // the same for the key of an object's member
        uint32_t from = 0, len = 0;          // a string's bytes inside its quotes, a number's text
        uint32_t key_from = 0, key_len = 0;  // of an object's member, its key's bytes
        uint32_t key_hash = 0;     // of the key's value, to tell keys apart quickly
        uint32_t count = 0;        // an array's values, an object's members
        uint32_t next = 0;         // the node after this value and all inside it
    };
    std::string_view text;
    // An array's or object's values follow it, each followed by those
    // inside it: the first is at its index + 1, each next one at the one
    // before's next.
    std::vector<node> nodes;

    // A string node's value, or a member's key, into *out.
    void string(uint32_t i, std::string* out) const;
    void key(uint32_t i, std::string* out) const;
    // Whether member i's key is k.
    bool key_is(uint32_t i, const char* k) const;
    // A number node's text.
    std::string_view number(uint32_t i) const { return text.substr(nodes[i].from, nodes[i].len); }
};

// Reads text whole as json_parse does, into *out (the root at index 0).
// The text must be shorter than 4 GiB. @return true, false with *why as
// json_parse says it
bool json_read(std::string_view text, json_flat* out, std::string* why);

// Reads text whole as json_parse does when it is one string, into *out.
// @return false when it is not JSON or not a string
bool json_string(std::string_view text, std::string* out);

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
