// The JSON reader: recursive descent over the text, each value's grammar
// checked as RFC 8259 writes it.
#include "ti/json.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The length of the UTF-8 sequence at s[i], 0 when none starts there.
size_t utf8_len(std::string_view s, size_t i) {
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

using node = json_flat::node;

// The value of the string whose bytes inside the quotes are s[from, from +
// len), checked already: escapes decoded, everything else as it is.
void decode(std::string_view s, size_t from, size_t len, std::string* out) {
    out->clear();
    const size_t end = from + len;
    const auto hex4 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t j = at; j < at + 4; j++) {
            const char c = s[j];
            v = v << 4 | uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        }
        return v;
    };
    for (size_t i = from; i < end;) {
        const size_t plain = s.find('\\', i);
        if (plain == std::string_view::npos || plain >= end) {
            out->append(s, i, end - i);
            return;
        }
        out->append(s, i, plain - i);
        i = plain + 1;
        const char e = s[i++];
        switch (e) {
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'u': {
                uint32_t cp = hex4(i);
                i += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {  // a high surrogate, its low one after
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(i + 2) - 0xDC00);
                    i += 6;
                }
                utf8_put(cp, out);
                break;
            }
            default: *out += e; break;  // '"', '\\' and '/'
        }
    }
}

// The end of the run of bytes from s[i] that stand for themselves in a
// string, most of any string: printable ASCII but the quote and the
// backslash. Eight bytes at a time where the processor reads them so.
size_t plain_run(std::string_view s, size_t i) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        // The high bit of each byte below n, and maybe of bytes after the
        // first such (a borrow), never before it.
        const auto below = [](uint64_t w, uint64_t n) { return (w - ones * n) & ~w & highs; };
        for (; s.size() - i >= 8; i += 8) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            const uint64_t stop = below(w, 0x20) | (w & highs) | below(w ^ (ones * '"'), 1) |
                                  below(w ^ (ones * '\\'), 1);
            if (stop) return i + size_t(std::countr_zero(stop) / 8);
        }
    }
    while (i < s.size() && uint8_t(s[i]) >= 0x20 && uint8_t(s[i]) < 0x80 && s[i] != '"' &&
           s[i] != '\\')
        i++;
    return i;
}

// A key's hash (FNV-1a), over its value.
uint32_t key_hash(const char* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ uint8_t(p[i])) * 16777619u;
    return h;
}

// Checks the grammar as RFC 8259 writes it and lays the values out as
// json_flat's nodes.
struct parser {
    std::string_view s;
    std::vector<node>& nodes;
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
    // Steps over the string that starts at s[i], checking it: where its
    // bytes are into *from and *len, and whether it holds an escape.
    bool string(uint32_t* from, uint32_t* len, bool* escaped) {
        i++;  // the opening quote
        *from = uint32_t(i);
        *escaped = false;
        for (;;) {
            i = plain_run(s, i);
            if (i >= s.size()) return fail("unterminated string");
            const uint8_t c = uint8_t(s[i]);
            if (c == '"') {
                *len = uint32_t(i - *from);
                i++;
                return true;
            }
            if (c < 0x20) return fail("control character in a string");
            if (c != '\\') {
                const size_t n = utf8_len(s, i);
                if (n == 0) return fail("not UTF-8");
                i += n;
                continue;
            }
            *escaped = true;
            if (++i >= s.size()) return fail("unterminated string");
            const char e = s[i++];
            switch (e) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
                    break;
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
                    }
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
    bool number() {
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
        return true;
    }
    // The value at s[i] and everything in it, as nodes from nodes.size().
    bool value(int depth) {
        space();
        if (i >= s.size()) return fail("value expected");
        const uint32_t me = uint32_t(nodes.size());
        nodes.emplace_back();
        const char c = s[i];
        bool ok;
        if (c == '{' || c == '[') {
            if (depth >= max_depth) return fail("nested too deep");
            ok = c == '{' ? object(me, depth + 1) : array(me, depth + 1);
        } else if (c == '"') {
            node& n = nodes[me];
            n.k = json_value::kind::string;
            ok = string(&n.from, &n.len, &n.escaped);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            nodes[me].k = json_value::kind::number;
            nodes[me].from = uint32_t(i);
            ok = number();
            nodes[me].len = uint32_t(i - nodes[me].from);
        } else if (c == 't' || c == 'f') {
            nodes[me].k = json_value::kind::boolean;
            nodes[me].b = c == 't';
            ok = word(c == 't' ? "true" : "false");
        } else if (c == 'n') {
            ok = word("null");
        } else {
            return fail("value expected");
        }
        nodes[me].next = uint32_t(nodes.size());
        return ok;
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
    // After an item's value: the closing bracket or a comma.
    // @return 1 closed, 0 another item follows, -1 failed
    int item_end(char close) {
        space();
        const bool arr = close == ']';
        if (i >= s.size()) return fail(arr ? "unterminated array" : "unterminated object") ? 0 : -1;
        if (s[i++] == close) return 1;
        if (s[i - 1] == ',') return 0;
        return fail(arr ? "',' or ']' expected" : "',' or '}' expected") ? 0 : -1;
    }
    bool array(uint32_t me, int depth) {
        nodes[me].k = json_value::kind::array;
        if (opens_empty(']')) return true;
        for (;;) {
            if (!value(depth)) return false;
            nodes[me].count++;
            if (const int r = item_end(']'); r != 0) return r > 0;
        }
    }
    // Whether an earlier member of object me has the key at [from, from +
    // len); *hash gets its hash.
    bool key_taken(uint32_t me, uint32_t from, uint32_t len, bool escaped, uint32_t* hash) const {
        std::string key, other;
        if (escaped) decode(s, from, len, &key);
        *hash = escaped ? key_hash(key.data(), key.size()) : key_hash(s.data() + from, len);
        uint32_t c = me + 1;
        for (uint32_t k = 0; k < nodes[me].count; k++, c = nodes[c].next) {
            const node& m = nodes[c];
            if (m.key_hash != *hash) continue;
            if (!escaped && !m.key_escaped) {
                if (m.key_len == len && s.compare(m.key_from, len, s, from, len) == 0) return true;
                continue;
            }
            if (!escaped) key.assign(s, from, len);
            decode(s, m.key_from, m.key_len, &other);
            if (other == key) return true;
        }
        return false;
    }
    bool object(uint32_t me, int depth) {
        nodes[me].k = json_value::kind::object;
        if (opens_empty('}')) return true;
        // A bit for each key's hash so far: a key whose bit is clear is new
        // without looking at the others.
        uint64_t seen[4] = {};
        for (;;) {
            space();
            if (i >= s.size() || s[i] != '"') return fail("key expected");
            uint32_t from = 0, len = 0;
            bool escaped = false;
            if (!string(&from, &len, &escaped)) return false;
            uint32_t hash = escaped ? 0 : key_hash(s.data() + from, len);
            if (escaped || seen[hash >> 6 & 3] >> (hash & 63) & 1) {
                if (key_taken(me, from, len, escaped, &hash)) return fail("key given twice");
            }
            seen[hash >> 6 & 3] |= uint64_t(1) << (hash & 63);
            space();
            if (i >= s.size() || s[i] != ':') return fail("':' expected");
            i++;
            const uint32_t member = uint32_t(nodes.size());
            if (!value(depth)) return false;
            node& m = nodes[member];
            m.key_from = from;
            m.key_len = len;
            m.key_escaped = escaped;
            m.key_hash = hash;
            nodes[me].count++;
            if (const int r = item_end('}'); r != 0) return r > 0;
        }
    }
};

// The value of a checked string whose bytes inside the quotes are
// text[from, from + len), decoded only where it holds an escape.
void value_of(std::string_view text, uint32_t from, uint32_t len, bool escaped, std::string* out) {
    if (escaped)
        decode(text, from, len, out);
    else
        out->assign(text, from, len);
}

// Node i of f and all inside it as a tree.
void grow(const json_flat& f, uint32_t i, json_value* v) {
    const node& n = f.nodes[i];
    v->k = n.k;
    v->b = n.b;
    if (n.k == json_value::kind::string) f.string(i, &v->text);
    if (n.k == json_value::kind::number) v->text = f.number(i);
    if (n.k != json_value::kind::array && n.k != json_value::kind::object) return;
    v->items.resize(n.count);
    if (n.k == json_value::kind::object) v->keys.resize(n.count);
    uint32_t c = i + 1;
    for (uint32_t k = 0; k < n.count; k++, c = f.nodes[c].next) {
        if (n.k == json_value::kind::object) f.key(c, &v->keys[k]);
        grow(f, c, &v->items[k]);
    }
}

}  // namespace

void json_flat::string(uint32_t i, std::string* out) const {
    const node& n = nodes[i];
    value_of(text, n.from, n.len, n.escaped, out);
}

void json_flat::key(uint32_t i, std::string* out) const {
    const node& n = nodes[i];
    value_of(text, n.key_from, n.key_len, n.key_escaped, out);
}

bool json_flat::key_is(uint32_t i, const char* k) const {
    const node& n = nodes[i];
    if (!n.key_escaped) return text.compare(n.key_from, n.key_len, k) == 0;
    std::string s;
    key(i, &s);
    return s == k;
}

const json_value* json_value::find(const std::string& key) const {
    for (size_t i = 0; i < keys.size(); i++)
        if (keys[i] == key) return &items[i];
    return nullptr;
}

bool json_read(std::string_view text, json_flat* out, std::string* why) {
    out->text = text;
    out->nodes.clear();
    if (text.size() >= UINT32_MAX) {
        *why = "text of 4 GiB or more at byte 0";
        return false;
    }
    // Room for a node every 16 bytes, about what the manifest needs (pages
    // not reached are never touched), up to 32 MiB; beyond, it grows.
    out->nodes.reserve(std::min(text.size() / 16 + 1, (size_t(32) << 20) / sizeof(node)));
    parser p{text, out->nodes, 0, {}};
    if (!p.value(0)) {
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

bool json_string(std::string_view text, std::string* out) {
    if (text.size() >= UINT32_MAX) return false;
    std::vector<node> none;
    parser p{text, none, 0, {}};
    uint32_t from = 0, len = 0;
    bool escaped = false;
    p.space();
    if (p.i >= text.size() || text[p.i] != '"' || !p.string(&from, &len, &escaped)) return false;
    p.space();
    if (p.i != text.size()) return false;
    decode(text, from, len, out);
    return true;
}

bool json_parse(const std::string& text, json_value* out, std::string* why) {
    json_flat f;
    *out = json_value{};
    if (!json_read(text, &f, why)) return false;
    grow(f, 0, out);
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
