// Writing the manifest and reading it back.
#include "ti/manifest.h"

#include <initializer_list>

#include "ti/json.h"

namespace {

std::string str(const std::optional<std::string>& s) { return s ? json_quote(*s) : "null"; }
template <class N>
std::string num(const std::optional<N>& n) { return n ? std::to_string(*n) : "null"; }

// A texture on one line, a game file's fields one a line.
void put_texture(const manifest_texture& t, std::string* out) {
    *out += "{\"place\": " + json_quote(t.place) + ", \"offset\": " + std::to_string(t.offset) +
            ", \"name\": " + str(t.name) + ", \"format\": " + json_quote(t.format) +
            ", \"palette\": " + str(t.palette) + ", \"width\": " + std::to_string(t.width) +
            ", \"height\": " + std::to_string(t.height) + ", \"levels\": " + num(t.levels) +
            ", \"dds_format\": " + str(t.dds_format) + ", \"image\": " + str(t.image) +
            ", \"image_sha256\": " + str(t.image_sha256) + ", \"image_size\": " +
            num(t.image_size) + ", \"image_format\": " + str(t.image_format) +
            ", \"error\": " + str(t.error) + "}";
}

void put_game(const manifest_game& g, std::string* out) {
    *out += "    {\n";
    *out += "      \"input\": " + json_quote(g.input) + ",\n";
    *out += "      \"path\": " + json_quote(g.path) + ",\n";
    *out += "      \"absolute\": " + json_quote(g.absolute) + ",\n";
    *out += "      \"size\": " + std::to_string(g.size) + ",\n";
    *out += "      \"sha256\": " + str(g.sha256) + ",\n";
    *out += std::string("      \"aklz\": ") + (g.aklz ? "true" : "false") + ",\n";
    *out += "      \"folder\": " + json_quote(g.folder) + ",\n";
    *out += "      \"error\": " + str(g.error) + ",\n";
    *out += "      \"textures\": [";
    for (size_t i = 0; i < g.textures.size(); i++) {
        *out += i ? ",\n        " : "\n        ";
        put_texture(g.textures[i], out);
    }
    *out += g.textures.empty() ? "]\n" : "\n      ]\n";
    *out += "    }";
}

using kind = json_value::kind;

// Reading checks the shape on the way: each step fails with a message
// naming the field.
struct reader {
    std::string why;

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
    bool hash(const std::optional<std::string>& h, const std::string& where) {
        if (!h) return true;
        if (h->size() != 64) return fail(where, "not a SHA-256 digest");
        for (char c : *h)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return fail(where, "not a SHA-256 digest");
        return true;
    }

    bool texture(const json_value& v, const std::string& folder, manifest_texture* t,
                 const std::string& at) {
        if (!keys(v, {"place", "offset", "name", "format", "palette", "width", "height", "levels",
                      "dds_format", "image", "image_sha256", "image_size", "image_format",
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
            !opt_text(m[10], &t->image_sha256, at + ".image_sha256") ||
            !opt_count(m[11], &t->image_size, at + ".image_size") ||
            !opt_text(m[12], &t->image_format, at + ".image_format") ||
            !opt_text(m[13], &t->error, at + ".error") ||
            !hash(t->image_sha256, at + ".image_sha256"))
            return false;
        if (t->image.has_value() != t->image_sha256.has_value() ||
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
        if (!keys(v, {"input", "path", "absolute", "size", "sha256", "aklz", "folder", "error",
                      "textures"},
                  at))
            return false;
        const std::vector<json_value>& m = v.items;
        if (!text(m[0], &g->input, at + ".input") ||
            !text(m[1], &g->path, at + ".path") ||
            !text(m[2], &g->absolute, at + ".absolute") ||
            !count(m[3], UINT64_MAX, &g->size, at + ".size") ||
            !opt_text(m[4], &g->sha256, at + ".sha256") || !hash(g->sha256, at + ".sha256") ||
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
    std::string out = "{\n  \"format\": " + std::to_string(manifest_format) +
                      ",\n  \"hash\": \"sha256\",\n  \"games\": [";
    for (size_t i = 0; i < m.games.size(); i++) {
        out += i ? ",\n" : "\n";
        put_game(m.games[i], &out);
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
    if (format != manifest_format) {
        *why = "manifest format " + v.items[0].text + ", this program reads format " +
               std::to_string(manifest_format);
        return false;
    }
    std::string hash;
    if (!r.text(v.items[1], &hash, "hash")) return done(false);
    if (hash != "sha256") return done(r.fail("hash", "not sha256"));
    const json_value& games = v.items[2];
    if (games.k != kind::array) return done(r.fail("games", "not an array"));
    for (size_t i = 0; i < games.items.size(); i++) {
        m->games.emplace_back();
        if (!r.game(games.items[i], &m->games.back(), "games[" + std::to_string(i) + "]"))
            return done(false);
    }
    return true;
}
