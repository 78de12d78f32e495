// Writing the manifest and reading it back.
#include "ti/manifest.h"

#include <initializer_list>

#include "ti/json.h"

namespace {

std::string str(const std::optional<std::string>& s) { return s ? json_quote(*s) : "null"; }
template <class N>
std::string num(const std::optional<N>& n) { return n ? std::to_string(*n) : "null"; }

// What differs between the formats: the digests' kind and their keys.
struct layout {
    int format;
    digest_kind kind;
    const char* digest;        // a game file's
    const char* image_digest;  // a texture's
};
constexpr layout xxh128_layout{manifest_format, digest_kind::xxh128, "digest", "image_digest"};
constexpr layout sha256_layout{manifest_format_sha256, digest_kind::sha256, "sha256", "image_sha256"};
const layout& layout_of(digest_kind k) { return k == digest_kind::sha256 ? sha256_layout : xxh128_layout; }

// A texture on one line, a game file's fields one a line.
void put_texture(const manifest_texture& t, const layout& l, std::string* out) {
    *out += "{\"place\": " + json_quote(t.place) + ", \"offset\": " + std::to_string(t.offset) +
            ", \"name\": " + str(t.name) + ", \"format\": " + json_quote(t.format) +
            ", \"palette\": " + str(t.palette) + ", \"width\": " + std::to_string(t.width) +
            ", \"height\": " + std::to_string(t.height) + ", \"levels\": " + num(t.levels) +
            ", \"dds_format\": " + str(t.dds_format) + ", \"image\": " + str(t.image) +
            ", \"" + l.image_digest + "\": " + str(t.image_digest) + ", \"image_size\": " +
            num(t.image_size) + ", \"image_format\": " + str(t.image_format) +
            ", \"error\": " + str(t.error) + "}";
}

void put_game(const manifest_game& g, const layout& l, std::string* out) {
    *out += "    {\n";
    *out += "      \"input\": " + json_quote(g.input) + ",\n";
    *out += "      \"path\": " + json_quote(g.path) + ",\n";
    *out += "      \"absolute\": " + json_quote(g.absolute) + ",\n";
    *out += "      \"size\": " + std::to_string(g.size) + ",\n";
    *out += "      \"" + std::string(l.digest) + "\": " + str(g.digest) + ",\n";
    *out += std::string("      \"aklz\": ") + (g.aklz ? "true" : "false") + ",\n";
    *out += "      \"folder\": " + json_quote(g.folder) + ",\n";
    *out += "      \"error\": " + str(g.error) + ",\n";
    *out += "      \"textures\": [";
    for (size_t i = 0; i < g.textures.size(); i++) {
        *out += i ? ",\n        " : "\n        ";
        put_texture(g.textures[i], l, out);
    }
    *out += g.textures.empty() ? "]\n" : "\n      ]\n";
    *out += "    }";
}

using kind = json_value::kind;

// Reading checks the shape on the way: each step fails with a message
// naming the field.
struct reader {
    std::string why;
    layout l = xxh128_layout;

    bool fail(const std::string& where, const char* what) {
        if (why.empty()) why = where + ": " + what;
        return false;
    }
    // v is an object with exactly these keys in this order.
    bool keys(const json_value& v, std::initializer_list<const char*> want, const std::string& where) {
        if (v.k != kind::object) return fail(where, "not an object");
        if (v.keys.size() != want.size()) return fail(where, "other fields than a manifest's");
        size_t i = 0;
        for (const char* k : want)
            if (v.keys[i++] != k) return fail(where + "." + k, "missing or out of place");
        return true;
    }
    bool text(const json_value& v, std::string* out, const std::string& where) {
        if (v.k != kind::string) return fail(where, "not a string");
        *out = v.text;
        return true;
    }
    bool opt_text(const json_value& v, std::optional<std::string>* out, const std::string& where) {
        out->reset();
        if (v.k == kind::null) return true;
        std::string s;
        if (!text(v, &s, where)) return false;
        *out = std::move(s);
        return true;
    }
    // A whole number of JSON's plain form: digits, no sign, no fraction.
    bool count(const json_value& v, uint64_t max, uint64_t* out, const std::string& where) {
        if (v.k != kind::number) return fail(where, "not a number");
        uint64_t n = 0;
        for (char c : v.text) {
            if (c < '0' || c > '9') return fail(where, "not a whole number");
            const uint64_t d = uint64_t(c - '0');
            if (n > (max - d) / 10) return fail(where, "out of range");
            n = n * 10 + d;
        }
        *out = n;
        return true;
    }
    bool opt_count(const json_value& v, std::optional<uint64_t>* out, const std::string& where) {
        out->reset();
        if (v.k == kind::null) return true;
        uint64_t n = 0;
        if (!count(v, UINT64_MAX, &n, where)) return false;
        *out = n;
        return true;
    }
    bool u32(const json_value& v, uint32_t* out, const std::string& where) {
        uint64_t n;
        if (!count(v, UINT32_MAX, &n, where)) return false;
        *out = uint32_t(n);
        return true;
    }
    bool opt_u32(const json_value& v, std::optional<uint32_t>* out, const std::string& where) {
        out->reset();
        if (v.k == kind::null) return true;
        uint32_t n;
        if (!u32(v, &n, where)) return false;
        *out = n;
        return true;
    }
    // A digest of the manifest's kind: its number of lower-case hex digits.
    bool hash(const std::optional<std::string>& h, const std::string& where) {
        if (!h) return true;
        const char* what = l.kind == digest_kind::sha256
                               ? "not a SHA-256 digest (64 lower-case hex digits)"
                               : "not an XXH3-128 digest (32 lower-case hex digits)";
        if (h->size() != digest_hex_size(l.kind)) return fail(where, what);
        for (char c : *h)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return fail(where, what);
        return true;
    }

    bool texture(const json_value& v, const std::string& folder, manifest_texture* t,
                 const std::string& at) {
        if (!keys(v, {"place", "offset", "name", "format", "palette", "width", "height", "levels",
                      "dds_format", "image", l.image_digest, "image_size", "image_format",
                      "error"},
                  at))
            return false;
        const std::vector<json_value>& m = v.items;
        if (!text(m[0], &t->place, at + ".place") ||
            !count(m[1], UINT64_MAX, &t->offset, at + ".offset") ||
            !opt_text(m[2], &t->name, at + ".name") ||
            !text(m[3], &t->format, at + ".format") ||
            !opt_text(m[4], &t->palette, at + ".palette") ||
            !u32(m[5], &t->width, at + ".width") ||
            !u32(m[6], &t->height, at + ".height") ||
            !opt_u32(m[7], &t->levels, at + ".levels") ||
            !opt_text(m[8], &t->dds_format, at + ".dds_format") ||
            !opt_text(m[9], &t->image, at + ".image") ||
            !opt_text(m[10], &t->image_digest, at + "." + l.image_digest) ||
            !opt_count(m[11], &t->image_size, at + ".image_size") ||
            !opt_text(m[12], &t->image_format, at + ".image_format") ||
            !opt_text(m[13], &t->error, at + ".error") ||
            !hash(t->image_digest, at + "." + l.image_digest))
            return false;
        if (t->image.has_value() != t->image_digest.has_value() ||
            t->image.has_value() != t->image_size.has_value() ||
            t->image.has_value() != t->image_format.has_value() ||
            t->image.has_value() == t->error.has_value())
            return fail(at, "an image needs its digest, size and format and no error, no image an error");
        if (t->image_format && *t->image_format != "dds" && *t->image_format != "png")
            return fail(at + ".image_format", "neither \"dds\" nor \"png\"");
        if (t->image && t->image->compare(0, folder.size() + 1, folder + "/") != 0)
            return fail(at + ".image", "not in its game file's folder");
        return true;
    }

    bool game(const json_value& v, manifest_game* g, const std::string& at) {
        if (!keys(v, {"input", "path", "absolute", "size", l.digest, "aklz", "folder", "error",
                      "textures"},
                  at))
            return false;
        const std::vector<json_value>& m = v.items;
        if (!text(m[0], &g->input, at + ".input") ||
            !text(m[1], &g->path, at + ".path") ||
            !text(m[2], &g->absolute, at + ".absolute") ||
            !count(m[3], UINT64_MAX, &g->size, at + ".size") ||
            !opt_text(m[4], &g->digest, at + "." + l.digest) ||
            !hash(g->digest, at + "." + l.digest) ||
            !text(m[6], &g->folder, at + ".folder") ||
            !opt_text(m[7], &g->error, at + ".error"))
            return false;
        if (m[5].k != kind::boolean) return fail(at + ".aklz", "not true or false");
        g->aklz = m[5].b;
        const json_value& list = m[8];
        if (list.k != kind::array) return fail(at + ".textures", "not an array");
        for (size_t i = 0; i < list.items.size(); i++) {
            g->textures.emplace_back();
            if (!texture(list.items[i], g->folder, &g->textures.back(),
                         at + ".textures[" + std::to_string(i) + "]"))
                return false;
        }
        return true;
    }
};

}  // namespace

std::string manifest_text(const manifest& m) {
    const layout& l = layout_of(m.hash);
    std::string out = "{\n  \"format\": " + std::to_string(l.format) + ",\n  \"hash\": \"" +
                      digest_name(l.kind) + "\",\n  \"games\": [";
    for (size_t i = 0; i < m.games.size(); i++) {
        out += i ? ",\n" : "\n";
        put_game(m.games[i], l, &out);
    }
    out += m.games.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

bool manifest_read(const std::string& text, manifest* m, std::string* why) {
    json_value v;
    std::string jwhy;
    if (!json_parse(text, &v, &jwhy)) {
        *why = "not JSON: " + jwhy;
        return false;
    }
    reader r;
    *m = manifest{};
    const auto done = [&](bool ok) {
        if (!ok) *why = "not a manifest: " + r.why;
        return ok;
    };
    if (!r.keys(v, {"format", "hash", "games"}, "manifest")) return done(false);
    uint64_t format = 0;
    if (!r.count(v.items[0], UINT64_MAX, &format, "format")) return done(false);
    if (format != uint64_t(manifest_format) && format != uint64_t(manifest_format_sha256)) {
        *why = "manifest format " + v.items[0].text + ", this program reads formats " +
               std::to_string(manifest_format) + " and " + std::to_string(manifest_format_sha256);
        return false;
    }
    r.l = format == uint64_t(manifest_format) ? xxh128_layout : sha256_layout;
    m->hash = r.l.kind;
    std::string hash;
    if (!r.text(v.items[1], &hash, "hash")) return done(false);
    if (hash != digest_name(r.l.kind))
        return done(r.fail("hash", format == uint64_t(manifest_format) ? "not xxh128 in format 2"
                                                                      : "not sha256 in format 1"));
    const json_value& games = v.items[2];
    if (games.k != kind::array) return done(r.fail("games", "not an array"));
    for (size_t i = 0; i < games.items.size(); i++) {
        m->games.emplace_back();
        if (!r.game(games.items[i], &m->games.back(), "games[" + std::to_string(i) + "]"))
            return done(false);
    }
    return true;
}
