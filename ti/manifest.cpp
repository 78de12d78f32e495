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
// naming the field. A field is named by its object's place and its key,
// put together only for the message: a manifest has tens of thousands.
struct reader {
    const json_flat& f;
    std::string why;
    layout l = xxh128_layout;

    const json_flat::node& node_at(uint32_t v) const { return f.nodes[v]; }
    bool fail(const std::string& where, const char* what) {
        if (why.empty()) why = where + ": " + what;
        return false;
    }
    // Field key of the object at where; a key of the top level is named alone.
    bool fail(const std::string& where, const char* key, const char* what) {
        return fail(where.empty() ? std::string(key) : where + "." + key, what);
    }
    // v is an object with exactly these keys in this order; its values' nodes into m.
    bool keys(uint32_t v, std::initializer_list<const char*> want, uint32_t* m,
              const std::string& where) {
        if (node_at(v).k != kind::object) return fail(where, "not an object");
        if (node_at(v).count != want.size()) return fail(where, "other fields than a manifest's");
        uint32_t c = v + 1;
        for (const char* k : want) {
            if (!f.key_is(c, k)) return fail(where + "." + k, "missing or out of place");
            *m++ = c;
            c = node_at(c).next;
        }
        return true;
    }
    bool text(uint32_t v, std::string* out, const std::string& where, const char* key) {
        if (node_at(v).k != kind::string) return fail(where, key, "not a string");
        f.string(v, out);
        return true;
    }
    bool opt_text(uint32_t v, std::optional<std::string>* out, const std::string& where,
                  const char* key) {
        out->reset();
        if (node_at(v).k == kind::null) return true;
        if (!text(v, &out->emplace(), where, key)) {
            out->reset();
            return false;
        }
        return true;
    }
    // A whole number of JSON's plain form: digits, no sign, no fraction.
    bool count(uint32_t v, uint64_t max, uint64_t* out, const std::string& where, const char* key) {
        if (node_at(v).k != kind::number) return fail(where, key, "not a number");
        uint64_t n = 0;
        for (char c : f.number(v)) {
            if (c < '0' || c > '9') return fail(where, key, "not a whole number");
            const uint64_t d = uint64_t(c - '0');
            if (n > (max - d) / 10) return fail(where, key, "out of range");
            n = n * 10 + d;
        }
        *out = n;
        return true;
    }
    bool opt_count(uint32_t v, std::optional<uint64_t>* out, const std::string& where,
                   const char* key) {
        out->reset();
        if (node_at(v).k == kind::null) return true;
        uint64_t n = 0;
        if (!count(v, UINT64_MAX, &n, where, key)) return false;
        *out = n;
        return true;
    }
    bool u32(uint32_t v, uint32_t* out, const std::string& where, const char* key) {
        uint64_t n = 0;
        if (!count(v, UINT32_MAX, &n, where, key)) return false;
        *out = uint32_t(n);
        return true;
    }
    bool opt_u32(uint32_t v, std::optional<uint32_t>* out, const std::string& where,
                 const char* key) {
        out->reset();
        if (node_at(v).k == kind::null) return true;
        uint32_t n = 0;
        if (!u32(v, &n, where, key)) return false;
        *out = n;
        return true;
    }
    // A digest of the manifest's kind: its number of lower-case hex digits.
    bool hash(const std::optional<std::string>& h, const std::string& where, const char* key) {
        if (!h) return true;
        const char* what = l.kind == digest_kind::sha256
                               ? "not a SHA-256 digest (64 lower-case hex digits)"
                               : "not an XXH3-128 digest (32 lower-case hex digits)";
        if (h->size() != digest_hex_size(l.kind)) return fail(where, key, what);
        for (char c : *h)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return fail(where, key, what);
        return true;
    }

    bool texture(uint32_t v, const std::string& folder, manifest_texture* t, const std::string& at) {
        uint32_t m[14];
        if (!keys(v, {"place", "offset", "name", "format", "palette", "width", "height", "levels",
                      "dds_format", "image", l.image_digest, "image_size", "image_format",
                      "error"},
                  m, at))
            return false;
        if (!text(m[0], &t->place, at, "place") ||
            !count(m[1], UINT64_MAX, &t->offset, at, "offset") ||
            !opt_text(m[2], &t->name, at, "name") ||
            !text(m[3], &t->format, at, "format") ||
            !opt_text(m[4], &t->palette, at, "palette") ||
            !u32(m[5], &t->width, at, "width") ||
            !u32(m[6], &t->height, at, "height") ||
            !opt_u32(m[7], &t->levels, at, "levels") ||
            !opt_text(m[8], &t->dds_format, at, "dds_format") ||
            !opt_text(m[9], &t->image, at, "image") ||
            !opt_text(m[10], &t->image_digest, at, l.image_digest) ||
            !opt_count(m[11], &t->image_size, at, "image_size") ||
            !opt_text(m[12], &t->image_format, at, "image_format") ||
            !opt_text(m[13], &t->error, at, "error") ||
            !hash(t->image_digest, at, l.image_digest))
            return false;
        if (t->image.has_value() != t->image_digest.has_value() ||
            t->image.has_value() != t->image_size.has_value() ||
            t->image.has_value() != t->image_format.has_value() ||
            t->image.has_value() == t->error.has_value())
            return fail(at, "an image needs its digest, size and format and no error, no image an error");
        if (t->image_format && *t->image_format != "dds" && *t->image_format != "png")
            return fail(at, "image_format", "neither \"dds\" nor \"png\"");
        if (t->image && (t->image->size() <= folder.size() || (*t->image)[folder.size()] != '/' ||
                         t->image->compare(0, folder.size(), folder) != 0))
            return fail(at, "image", "not in its game file's folder");
        return true;
    }

    bool game(uint32_t v, manifest_game* g, const std::string& at) {
        uint32_t m[9];
        if (!keys(v, {"input", "path", "absolute", "size", l.digest, "aklz", "folder", "error",
                      "textures"},
                  m, at))
            return false;
        if (!text(m[0], &g->input, at, "input") ||
            !text(m[1], &g->path, at, "path") ||
            !text(m[2], &g->absolute, at, "absolute") ||
            !count(m[3], UINT64_MAX, &g->size, at, "size") ||
            !opt_text(m[4], &g->digest, at, l.digest) || !hash(g->digest, at, l.digest) ||
            !text(m[6], &g->folder, at, "folder") ||
            !opt_text(m[7], &g->error, at, "error"))
            return false;
        if (node_at(m[5]).k != kind::boolean) return fail(at, "aklz", "not true or false");
        g->aklz = node_at(m[5]).b;
        const uint32_t list = m[8];
        if (node_at(list).k != kind::array) return fail(at, "textures", "not an array");
        g->textures.reserve(node_at(list).count);
        // One name for every texture's place, its number put in each time.
        std::string where = at + ".textures[";
        const size_t stem = where.size();
        uint32_t c = list + 1;
        for (uint32_t i = 0; i < node_at(list).count; i++, c = node_at(c).next) {
            where.resize(stem);
            where += std::to_string(i);
            where += ']';
            g->textures.emplace_back();
            if (!texture(c, g->folder, &g->textures.back(), where)) return false;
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
    json_flat v;
    std::string jwhy;
    if (!json_read(text, &v, &jwhy)) {
        *why = "not JSON: " + jwhy;
        return false;
    }
    reader r{v, {}};
    *m = manifest{};
    const auto done = [&](bool ok) {
        if (!ok) *why = "not a manifest: " + r.why;
        return ok;
    };
    uint32_t top[3];
    if (!r.keys(0, {"format", "hash", "games"}, top, "manifest")) return done(false);
    uint64_t format = 0;
    if (!r.count(top[0], UINT64_MAX, &format, "", "format")) return done(false);
    if (format != uint64_t(manifest_format) && format != uint64_t(manifest_format_sha256)) {
        *why = "manifest format " + std::string(v.number(top[0])) + ", this program reads formats " +
               std::to_string(manifest_format) + " and " + std::to_string(manifest_format_sha256);
        return false;
    }
    r.l = format == uint64_t(manifest_format) ? xxh128_layout : sha256_layout;
    m->hash = r.l.kind;
    std::string hash;
    if (!r.text(top[1], &hash, "", "hash")) return done(false);
    if (hash != digest_name(r.l.kind))
        return done(r.fail("hash", format == uint64_t(manifest_format) ? "not xxh128 in format 2"
                                                                      : "not sha256 in format 1"));
    const uint32_t games = top[2];
    if (r.node_at(games).k != kind::array) return done(r.fail("games", "not an array"));
    m->games.reserve(r.node_at(games).count);
    std::string where = "games[";
    uint32_t c = games + 1;
    for (uint32_t i = 0; i < r.node_at(games).count; i++, c = r.node_at(c).next) {
        where.resize(6);
        where += std::to_string(i);
        where += ']';
        m->games.emplace_back();
        if (!r.game(c, &m->games.back(), where)) return done(false);
    }
    return true;
}
