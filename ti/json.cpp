// The JSON reader: recursive descent over the text, each value's grammar
// checked as RFC 8259 writes it.
#include "ti/json.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the UTF-8 sequence at s[i], 0 when none starts there.
size_t utf8_len(const std::string& s, size_t i) {
    const auto at = [&](size_t j) { return uint8_t(s[j]); };
    const uint8_t c = at(i);
    if (c < 0x80) return 1;
    size_t n;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (s.size() - i < n) return 0;
    for (size_t j = 1; j < n; j++) {
        if ((at(i + j) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (at(i + j) & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

}  // namespace

void utf8_put(char32_t cp, std::string* out) {
    if (cp < 0x80) {
        *out += char(cp);
    } else if (cp < 0x800) {
        *out += char(0xC0 | cp >> 6);
        *out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += char(0xE0 | cp >> 12);
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    } else {
        *out += char(0xF0 | cp >> 18);
        *out += char(0x80 | ((cp >> 12) & 0x3F));
        *out += char(0x80 | ((cp >> 6) & 0x3F));
        *out += char(0x80 | (cp & 0x3F));
    }
}

namespace {

constexpr int max_depth = 64;

struct parser {
    const std::string& s;
    size_t i = 0;
    std::string why;

    bool fail(const char* what) {
        if (why.empty()) why = std::string(what) + " at byte " + std::to_string(i);
        return false;
    }
    void space() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) i++;
    }
    bool word(const char* w) {
        size_t j = 0;
        for (; w[j]; j++)
            if (i + j >= s.size() || s[i + j] != w[j]) return fail("unknown word");
        i += j;
        return true;
    }
    bool hex4(uint32_t* v) {
        if (s.size() - i < 4) return fail("truncated \\u escape");
        *v = 0;
        for (int j = 0; j < 4; j++) {
            const char c = s[i++];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) return fail("bad \\u escape");
            *v = *v << 4 | uint32_t(d);
        }
        return true;
    }
    bool string(std::string* out) {
        i++;  // the opening quote
        for (;;) {
            if (i >= s.size()) return fail("unterminated string");
            const uint8_t c = uint8_t(s[i]);
            if (c == '"') {
                i++;
                return true;
            }
            if (c < 0x20) return fail("control character in a string");
            if (c != '\\') {
                const size_t n = utf8_len(s, i);
                if (n == 0) return fail("not UTF-8");
                out->append(s, i, n);
                i += n;
                continue;
            }
            if (++i >= s.size()) return fail("unterminated string");
            const char e = s[i++];
            switch (e) {
                case '"': *out += '"'; break;
                case '\\': *out += '\\'; break;
                case '/': *out += '/'; break;
                case 'b': *out += '\b'; break;
                case 'f': *out += '\f'; break;
                case 'n': *out += '\n'; break;
                case 'r': *out += '\r'; break;
                case 't': *out += '\t'; break;
                case 'u': {
                    uint32_t cp = 0;
                    if (!hex4(&cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t lo = 0;
                        if (s.compare(i, 2, "\\u") != 0) return fail("lone high surrogate");
                        i += 2;
                        if (!hex4(&lo)) return false;
                        if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone high surrogate");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    utf8_put(cp, out);
                    break;
                }
                default:
                    return fail("unknown escape");
            }
        }
    }
    bool digits() {
        const size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
        return i > from || fail("digit expected");
    }
    bool number(std::string* out) {
        const size_t from = i;
        if (s[i] == '-') i++;
        if (i < s.size() && s[i] == '0')
            i++;
        else if (!digits())
            return false;
        if (i < s.size() && s[i] == '.') {
            i++;
            if (!digits()) return false;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            i++;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
            if (!digits()) return false;
        }
        out->assign(s, from, i - from);
        return true;
    }
    bool value(json_value* v, int depth) {
        space();
        if (i >= s.size()) return fail("value expected");
        const char c = s[i];
        if (c == '{' || c == '[') {
            if (depth >= max_depth) return fail("nested too deep");
            return c == '{' ? object(v, depth + 1) : array(v, depth + 1);
        }
        if (c == '"') {
            v->k = json_value::kind::string;
            return string(&v->text);
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            v->k = json_value::kind::number;
            return number(&v->text);
        }
        if (c == 't' || c == 'f') {
            v->k = json_value::kind::boolean;
            v->b = c == 't';
            return word(v->b ? "true" : "false");
        }
        if (c == 'n') return word("null");
        return fail("value expected");
    }
    // Steps over an opening bracket and the space after it.
    // @return whether the closing bracket follows at once (stepped over too)
    bool opens_empty(char close) {
        i++;
        space();
        if (i >= s.size() || s[i] != close) return false;
        i++;
        return true;
    }
    // The value v's items end in, then the closing bracket or a comma.
    // @return 1 closed, 0 another item follows, -1 failed
    int item(json_value* v, int depth, char close) {
        if (!value(&v->items.back(), depth)) return -1;
        space();
        const bool arr = close == ']';
        if (i >= s.size()) return fail(arr ? "unterminated array" : "unterminated object") ? 0 : -1;
        if (s[i++] == close) return 1;
        if (s[i - 1] == ',') return 0;
        return fail(arr ? "',' or ']' expected" : "',' or '}' expected") ? 0 : -1;
    }
    bool array(json_value* v, int depth) {
        v->k = json_value::kind::array;
        if (opens_empty(']')) return true;
        for (;;) {
            v->items.emplace_back();
            if (const int r = item(v, depth, ']'); r != 0) return r > 0;
        }
    }
    bool object(json_value* v, int depth) {
        v->k = json_value::kind::object;
        if (opens_empty('}')) return true;
        for (;;) {
            space();
            if (i >= s.size() || s[i] != '"') return fail("key expected");
            std::string key;
            if (!string(&key)) return false;
            if (v->find(key)) return fail("key given twice");
            space();
            if (i >= s.size() || s[i] != ':') return fail("':' expected");
            i++;
            v->keys.push_back(std::move(key));
            v->items.emplace_back();
            if (const int r = item(v, depth, '}'); r != 0) return r > 0;
        }
    }
};

}  // namespace

const json_value* json_value::find(const std::string& key) const {
    for (size_t i = 0; i < keys.size(); i++)
        if (keys[i] == key) return &items[i];
    return nullptr;
}

bool json_parse(const std::string& text, json_value* out, std::string* why) {
    parser p{text, 0, {}};
    *out = json_value{};
    if (!p.value(out, 0)) {
        *why = p.why;
        return false;
    }
    p.space();
    if (p.i != text.size()) {
        p.fail("text after the value");
        *why = p.why;
        return false;
    }
    return true;
}

bool utf8_valid(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8_len(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string json_quote(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        const size_t n = utf8_len(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            i++;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(c));
            out += esc;
        } else {
            out.append(s, i, n);
        }
        i += n;
    }
    return out + "\"";
}

std::u32string utf8_decode(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const size_t n = utf8_len(s, i);
        if (n == 0) {
            out += U'\uFFFD';
            i++;
            continue;
        }
        const uint8_t c = uint8_t(s[i]);
        char32_t cp = n == 1 ? c : n == 2 ? c & 0x1Fu : n == 3 ? c & 0x0Fu : c & 0x07u;
        for (size_t j = 1; j < n; j++) cp = cp << 6 | (uint8_t(s[i + j]) & 0x3Fu);
        out += cp;
        i += n;
    }
    return out;
}
