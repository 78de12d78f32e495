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
// naming the field. A field is named by its object's place and its key,
// put together only for the message: a manifest has tens of thousands.
struct reader {
    const json_flat& f;
    std::string why;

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
    bool hash(const std::optional<std::string>& h, const std::string& where, const char* key) {
        if (!h) return true;
        if (h->size() != 64) return fail(where, key, "not a SHA-256 digest");
        for (char c : *h)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return fail(where, key, "not a SHA-256 digest");
        return true;
    }

    bool texture(uint32_t v, const std::string& folder, manifest_texture* t, const std::string& at) {
        uint32_t m[14];
        if (!keys(v, {"place", "offset", "name", "format", "palette", "width", "height", "levels",
                      "dds_format", "image", "image_sha256", "image_size", "image_format",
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
            !opt_text(m[10], &t->image_sha256, at, "image_sha256") ||
            !opt_count(m[11], &t->image_size, at, "image_size") ||
            !opt_text(m[12], &t->image_format, at, "image_format") ||
            !opt_text(m[13], &t->error, at, "error") ||
            !hash(t->image_sha256, at, "image_sha256"))
            return false;
        if (t->image.has_value() != t->image_sha256.has_value() ||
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
        if (!keys(v, {"input", "path", "absolute", "size", "sha256", "aklz", "folder", "error",
                      "textures"},
                  m, at))
            return false;
        if (!text(m[0], &g->input, at, "input") ||
            !text(m[1], &g->path, at, "path") ||
            !text(m[2], &g->absolute, at, "absolute") ||
            !count(m[3], UINT64_MAX, &g->size, at, "size") ||
            !opt_text(m[4], &g->sha256, at, "sha256") || !hash(g->sha256, at, "sha256") ||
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
    if (format != manifest_format) {
        *why = "manifest format " + std::string(v.number(top[0])) + ", this program reads format " +
               std::to_string(manifest_format);
        return false;
    }
    std::string hash;
    if (!r.text(top[1], &hash, "", "hash")) return done(false);
    if (hash != "sha256") return done(r.fail("hash", "not sha256"));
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
