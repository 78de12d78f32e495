// velmora_ti gallery. The manifest gives the cards, one per texture in its
// order; worker threads take the cards one by one, read each image file,
// compare its digest with the manifest's and write its pictures into a
// fresh folder inside velmora-gallery/. Each card's pictures are named by
// its place in the manifest, so the folder is the same for any number of
// threads. The folder is then named after a hash of everything the page
// shows, the page is written beside it under a temporary name and renamed
// over index.html, and the pictures of earlier runs are removed: an open
// page never shows another run's pictures, and a rerun's new names mean no
// browser shows an old thumbnail from its cache.
#include "ti/gallery.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/host.h"
#include "ti/digest.h"
#include "ti/extract.h"
#include "ti/gallery_page.h"
#include "ti/image.h"
#include "ti/in_order.h"
#include "ti/json.h"
#include "ti/manifest.h"
#include "ti/png.h"
#include "ti/put_back.h"
#include "ti/sha256.h"

namespace fs = std::filesystem;

namespace {

constexpr int exit_ok = 0, exit_failed = 1, exit_bad = 2;

constexpr uint32_t thumb_side = 128;  // the box a thumbnail fits in
constexpr uint32_t thumb_zoom = 4;    // the most a small texture is enlarged
// The levels picture of an image wider or higher than this is not made (a
// 4,096-pixel texture's levels at two rows are 8,191 x 8,192 pixels, 256 MiB
// of RGBA); its card keeps the thumbnail. Game textures are at most 1,024.
constexpr uint32_t sheet_max_side = 4096;
// Image files above this size are not read: a 4,096 x 4,096 RGBA DDS file
// with all its levels is 90 MiB.
constexpr uint64_t image_max_bytes = uint64_t(256) << 20;

// The folder's marker; the first line is what is checked.
constexpr char marker_first_line[] = "velmora_ti gallery\n";
constexpr char marker_text[] =
    "velmora_ti gallery\n"
    "\n"
    "This folder holds the pictures of the page index.html beside it.\n"
    "velmora_ti gallery writes both anew on every run and removes whatever\n"
    "else is in this folder.\n";
// Names inside the folder while a run writes: the new pictures and the page.
constexpr char fresh_name[] = ".new";
constexpr char stale_name[] = ".old";
constexpr char page_part_name[] = ".index.html.new";
// Changes with what the pictures of a card hold, so that the folder of a
// later version gets a new name even for the same images.
constexpr char pictures_version[] = "velmora_ti gallery pictures 1";

enum mark : unsigned { mark_edited = 1, mark_missing = 2, mark_unreadable = 4, mark_no_image = 8 };

std::string from_u8(const std::u8string& s) { return std::string(s.begin(), s.end()); }

// s with every byte that is not UTF-8 as U+FFFD.
std::string valid_utf8(const std::string& s) {
    if (utf8_valid(s)) return s;
    std::string out;
    for (char32_t c : utf8_decode(s)) utf8_put(c, &out);
    return out;
}

// A path as printed: the host's separators, its own bytes where its code
// page holds them.
std::string shown(fs::path p) {
    p.make_preferred();
    std::string s;
    return native_path(p, &s) ? s : from_u8(p.u8string());
}

// One card: a texture of the manifest and what its image file came to.
struct card {
    size_t game = 0;
    const manifest_texture* t = nullptr;
    unsigned marks = 0;
    std::string note;  // why the image cannot be read
    std::string hash;  // the digest of the image file's bytes, of the manifest's kind
    thumb_size thumb;  // 0 x 0: no thumbnail
    uint32_t w = 0, h = 0, levels = 0;  // of the image file; levels 0: no levels picture
    bool alpha = false;  // a pixel of some level is not opaque
    bool not_written = false;
};

// An image path of the manifest that stays inside DIR: relative (no root,
// no drive), and no part empty, "." or ".." (with either separator, as
// Windows takes both).
bool inside(const std::string& rel) {
    if (rel.empty() || (rel.size() >= 2 && rel[1] == ':')) return false;
    size_t start = 0;
    for (;;) {
        const size_t end = rel.find_first_of("/\\", start);
        const std::string part = rel.substr(start, end == std::string::npos ? end : end - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

enum class read_result { read, missing, failed };

// Reads the regular file at native whole. @return read, missing (no entry
// of that name), failed with *why
read_result read_image(const std::string& native, std::vector<uint8_t>* out, std::string* why) {
    if (!host_exists(native.c_str())) return read_result::missing;
    FILE* f = nullptr;
    uint64_t size = 0;
    const host_open_result r = host_open_regular(native.c_str(), true, &f, &size);
    if (r != HOST_OPENED) {
        *why = r == HOST_NOT_REGULAR ? "not a regular file" : "cannot be opened";
        return read_result::failed;
    }
    const read_handle owner(f);
    if (size > image_max_bytes) {
        *why = "larger than 256 MiB";
        return read_result::failed;
    }
    out->resize(size_t(size));
    if (std::fread(out->data(), 1, out->size(), f) != out->size() || std::fgetc(f) != EOF) {
        *why = "cannot be read whole";
        return read_result::failed;
    }
    return read_result::read;
}

// The pixels of an image file, level by level.
struct picture {
    uint32_t w = 0, h = 0;  // of level 0
    bool grey = false;
    std::vector<std::vector<uint8_t>> levels;  // R, G, B, A; level i is max(w >> i, 1) wide
};

uint32_t side(uint32_t s, size_t level) { return std::max<uint32_t>(s >> level, 1); }

// Decodes a DDS or PNG file (a PNG by its signature) into RGBA levels.
// @return false with *why
bool decode_image(const std::vector<uint8_t>& file, picture* p, std::string* why) {
    dds_image img;
    const int st = is_png(file.data(), file.size()) ? read_png(file.data(), file.size(), &img, why)
                                                    : read_dds(file.data(), file.size(), &img, why);
    if (st != 0) return false;
    if (img.levels.empty() || img.width == 0 || img.height == 0) {
        *why = "no pixels";
        return false;
    }
    p->w = img.width;
    p->h = img.height;
    p->grey = img.grey;
    for (size_t i = 0; i < img.levels.size(); i++) {
        const uint32_t w = side(img.width, i), h = side(img.height, i);
        std::vector<uint8_t> px(size_t(w) * h * 4);
        if (img.dxt1) {
            // Blocks cover whole 4x4 squares: decode those, keep the level's part.
            const uint32_t bw = (w + 3) / 4 * 4, bh = (h + 3) / 4 * 4;
            if (img.levels[i].size() < uint64_t(bw / 4) * (bh / 4) * 8) {
                *why = "a DXT1 level shorter than its blocks";
                return false;
            }
            std::vector<uint8_t> whole(size_t(bw) * bh * 4);
            decode_dxt1(img.levels[i].data(), bw, bh, whole.data());
            for (uint32_t y = 0; y < h; y++)
                std::memcpy(&px[size_t(y) * w * 4], &whole[size_t(y) * bw * 4], size_t(w) * 4);
        } else if (img.levels[i].size() == px.size()) {
            px = std::move(img.levels[i]);
        } else {
            *why = "a level of another size than its picture";
            return false;
        }
        p->levels.push_back(std::move(px));
    }
    return true;
}

// PNG channels for pixels that are grey or not, with alpha or without.
unsigned channels_for(bool grey, bool alpha) { return grey ? (alpha ? 2 : 1) : (alpha ? 4 : 3); }

// Every level side by side from the left, tops aligned; with alpha a second
// row below holds the same pixels with alpha 255.
std::vector<uint8_t> levels_sheet(const picture& p, bool alpha, uint32_t* width, uint32_t* height) {
    uint32_t total = 0;
    for (size_t i = 0; i < p.levels.size(); i++) total += side(p.w, i);
    const uint32_t rows = alpha ? 2 : 1;
    std::vector<uint8_t> sheet(size_t(total) * p.h * rows * 4, 0);
    uint32_t x0 = 0;
    for (size_t i = 0; i < p.levels.size(); i++) {
        const uint32_t w = side(p.w, i), h = side(p.h, i);
        for (uint32_t r = 0; r < rows; r++)
            for (uint32_t y = 0; y < h; y++) {
                uint8_t* to = &sheet[((size_t(r) * p.h + y) * total + x0) * 4];
                std::memcpy(to, &p.levels[i][size_t(y) * w * 4], size_t(w) * 4);
                if (r == 1)
                    for (uint32_t x = 0; x < w; x++) to[x * 4 + 3] = 255;
            }
        x0 += w;
    }
    *width = total;
    *height = p.h * rows;
    return sheet;
}

// Writes bytes to a new file at native (never through a link). @return false
bool write_file_new(const std::string& native, const std::vector<uint8_t>& bytes) {
    FILE* f = host_create_new(native.c_str());
    if (!f) return false;
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && wrote;
}

// Card k's picture names: its number from 1 in six digits, then the rest.
std::string picture_name(size_t k, const char* rest) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%06llu%s", (unsigned long long)(k + 1), rest);
    return buf;
}

// The state the worker threads share: the next card to take.
struct job {
    fs::path dir, out;  // DIR, and the folder the pictures go to
    digest_kind kind = digest_kind::xxh128;  // of the manifest's digests
    std::vector<card> cards;
    std::atomic<size_t> next{0};
    void run_one(card& c, size_t k) const;
};

// Reads card k's image file, compares it with the manifest and writes its
// thumbnail and its levels picture.
void job::run_one(card& c, size_t k) const {
    const manifest_texture& t = *c.t;
    if (!t.image) {
        c.marks = mark_no_image;
        c.note = t.error.value_or("");
        return;
    }
    std::string native;
    std::vector<uint8_t> file;
    if (!inside(*t.image)) {
        c.marks = mark_unreadable;
        c.note = "the manifest names it outside the folder";
        return;
    }
    if (!native_path(dir / utf8_path(*t.image), &native)) {
        c.marks = mark_unreadable;
        c.note = "the system's code page cannot hold the name";
        return;
    }
    switch (read_image(native, &file, &c.note)) {
        case read_result::missing: c.marks = mark_missing; return;
        case read_result::failed: c.marks = mark_unreadable; return;
        case read_result::read: break;
    }
    c.hash = digest_hex(file.data(), file.size(), kind);
    if (c.hash != t.image_digest) c.marks |= mark_edited;
    picture p;
    if (!decode_image(file, &p, &c.note)) {
        c.marks |= mark_unreadable;
        return;
    }
    file = {};
    for (const std::vector<uint8_t>& level : p.levels)
        for (size_t i = 3; i < level.size() && !c.alpha; i += 4) c.alpha = level[i] != 255;
    const unsigned channels = channels_for(p.grey, c.alpha);

    std::vector<uint8_t> png;
    c.thumb = thumb_fit(p.w, p.h);
    const std::vector<uint8_t> small = thumb_scale(p.levels[0].data(), p.w, p.h, c.thumb);
    bool ok = write_png(small.data(), c.thumb.w, c.thumb.h, channels, &png) &&
              native_path(out / picture_name(k, ".png"), &native) && write_file_new(native, png);
    c.w = p.w;
    c.h = p.h;
    if (ok && p.w <= sheet_max_side && p.h <= sheet_max_side) {
        uint32_t sw = 0, sh = 0;
        const std::vector<uint8_t> sheet = levels_sheet(p, c.alpha, &sw, &sh);
        ok = write_png(sheet.data(), sw, sh, channels, &png) &&
             native_path(out / picture_name(k, "-levels.png"), &native) &&
             write_file_new(native, png);
        c.levels = uint32_t(p.levels.size());
    }
    if (!ok) {
        c.not_written = true;
        c.thumb = {};
        c.levels = 0;
    }
}

void work(void* ctx) {
    job& j = *static_cast<job*>(ctx);
    for (size_t k; (k = j.next.fetch_add(1)) < j.cards.size();) j.run_one(j.cards[k], k);
}

std::string opt(const std::optional<std::string>& s) { return s ? script_json(*s) : "null"; }

// The card data of the page (see gallery_page.cpp), after its "base".
std::string card_data(const manifest& m, const std::vector<card>& cards) {
    std::string d = ",\"games\":[";
    for (size_t g = 0; g < m.games.size(); g++) {
        const manifest_game& mg = m.games[g];
        d += g ? ",\n[" : "\n[";
        d += script_json(mg.folder) + "," + script_json(mg.absolute) + "," + opt(mg.error) + "]";
    }
    d += "],\"cards\":[";
    for (size_t k = 0; k < cards.size(); k++) {
        const card& c = cards[k];
        const manifest_texture& t = *c.t;
        char tail[128];
        std::snprintf(tail, sizeof tail, ",%u,%u,%u,%u,%u,%d", c.thumb.w, c.thumb.h, c.w, c.h,
                      c.levels, c.alpha ? 1 : 0);
        d += k ? ",\n[" : "\n[";
        d += std::to_string(c.game) + "," + opt(t.name) + "," + script_json(t.place) + "," +
             script_json(t.format) + "," + opt(t.palette) + "," + std::to_string(t.width) + "," +
             std::to_string(t.height) + "," + (t.levels ? std::to_string(*t.levels) : "null") +
             "," + opt(t.dds_format) + "," + opt(t.image) + "," + std::to_string(c.marks) + "," +
             (c.note.empty() ? "null" : script_json(c.note)) + tail + "]";
    }
    d += "]}";
    return d;
}

// The name the page's title shows: DIR's own name.
std::string title_of(const fs::path& dir) {
    std::error_code ec;
    fs::path p = fs::absolute(dir, ec).lexically_normal();
    if (p.filename().empty()) p = p.parent_path();
    return html_escape(valid_utf8(from_u8(p.filename().u8string())));
}

void replace_all(std::string* s, const std::string& what, const std::string& with) {
    for (size_t at = s->find(what); at != std::string::npos; at = s->find(what, at + with.size()))
        s->replace(at, what.size(), with);
}

// Whether the entry at p is gallery's page: a regular file (not a link)
// whose head holds the marker. A missing one is free.
bool page_is_ours(const fs::path& p, std::string* why) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (!fs::exists(st)) return true;
    std::string native;
    FILE* f = nullptr;
    uint64_t size = 0;
    if (fs::is_regular_file(st) && native_path(p, &native) &&
        host_open_regular(native.c_str(), false, &f, &size) == HOST_OPENED) {
        const read_handle owner(f);
        char head[1024];
        const size_t n = std::fread(head, 1, sizeof head, f);
        if (std::string(head, n).find(gallery_page_marker) != std::string::npos) return true;
    }
    *why = "exists and is not a page velmora_ti gallery wrote; it is never replaced";
    return false;
}

// Whether the entry at p is gallery's folder: a folder (not a link) that is
// empty or holds the marker file. A missing one is free.
bool folder_is_ours(const fs::path& p, std::string* why) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (!fs::exists(st)) return true;
    *why = "exists and is not the folder velmora_ti gallery writes; it is never replaced";
    if (!fs::is_directory(st)) return false;
    if (fs::is_empty(p, ec) && !ec) return true;
    std::string native;
    FILE* f = nullptr;
    uint64_t size = 0;
    if (!fs::is_regular_file(fs::symlink_status(p / gallery_folder_marker, ec)) ||
        !native_path(p / gallery_folder_marker, &native) ||
        host_open_regular(native.c_str(), false, &f, &size) != HOST_OPENED)
        return false;
    const read_handle owner(f);
    char head[sizeof marker_first_line - 1];
    return std::fread(head, 1, sizeof head, f) == sizeof head &&
           std::memcmp(head, marker_first_line, sizeof head) == 0;
}

// Removes the entry at p and what it holds; links are removed, not followed.
void remove_entry(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
}

}  // namespace

thumb_size thumb_fit(uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) return {};
    if (w <= thumb_side && h <= thumb_side) {
        const uint32_t k = std::min(thumb_zoom, thumb_side / std::max(w, h));
        return {w * k, h * k};
    }
    // The shorter side, rounded to the nearest pixel, at least one.
    const auto scaled = [](uint32_t s, uint32_t longer) {
        return std::max<uint32_t>(1, uint32_t((uint64_t(s) * thumb_side + longer / 2) / longer));
    };
    return w >= h ? thumb_size{thumb_side, scaled(h, w)} : thumb_size{scaled(w, h), thumb_side};
}

std::vector<uint8_t> thumb_scale(const uint8_t* rgba, uint32_t w, uint32_t h, thumb_size t) {
    std::vector<uint8_t> out(size_t(t.w) * t.h * 4);
    for (uint32_t y = 0; y < t.h; y++) {
        // The source row under the centre of row y: floor((y + 1/2) * h / t.h).
        const uint32_t sy = uint32_t((uint64_t(2 * y + 1) * h) / (uint64_t(2) * t.h));
        for (uint32_t x = 0; x < t.w; x++) {
            const uint32_t sx = uint32_t((uint64_t(2 * x + 1) * w) / (uint64_t(2) * t.w));
            std::memcpy(&out[(size_t(y) * t.w + x) * 4], &rgba[(size_t(sy) * w + sx) * 4], 4);
        }
    }
    return out;
}

std::string html_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string script_json(const std::string& s) {
    std::string out;
    for (char c : json_quote(s)) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out;
}

bool gallery_owns(const std::string& rel) {
    const std::string folded = fold_case(rel), folder = fold_case(gallery_folder);
    return folded == fold_case(gallery_page) || folded == folder ||
           folded.compare(0, folder.size() + 1, folder + "/") == 0;
}

int run_gallery(console& con, const gallery_options& o) {
    const fs::path dir = utf8_path(arg_to_utf8(o.dir));
    std::string why;
    manifest m;
    if (!read_tree_manifest(o.dir, dir, &m)) return exit_bad;
    const fs::path page = dir / gallery_page, pics = dir / gallery_folder;
    for (const manifest_game& g : m.games)
        if (gallery_owns(g.folder)) {
            std::fprintf(stderr,
                         "velmora_ti: %s: the folder of a game file; gallery writes %s and %s\n",
                         shown(dir / utf8_path(g.folder)).c_str(), gallery_page, gallery_folder);
            return exit_bad;
        }
    if (!page_is_ours(page, &why) || !folder_is_ours(pics, &why)) {
        const bool page_refused = why.find("page") != std::string::npos;
        std::fprintf(stderr, "velmora_ti: %s: %s\n", shown(page_refused ? page : pics).c_str(),
                     why.c_str());
        return exit_bad;
    }

    // The folder, its marker and a fresh folder for this run's pictures.
    job j;
    j.dir = dir;
    j.kind = m.hash;
    j.out = pics / fresh_name;
    std::error_code ec;
    std::string native;
    fs::create_directory(pics, ec);
    if (!fs::exists(fs::symlink_status(pics / gallery_folder_marker, ec)) &&
        native_path(pics / gallery_folder_marker, &native))
        write_new(native, reinterpret_cast<const uint8_t*>(marker_text), sizeof marker_text - 1);
    remove_entry(j.out);
    if (!fs::create_directory(j.out, ec) || !folder_is_ours(pics, &why)) {
        std::fprintf(stderr, "velmora_ti: %s: cannot be made\n", shown(j.out).c_str());
        return exit_bad;
    }

    for (size_t g = 0; g < m.games.size(); g++)
        for (const manifest_texture& t : m.games[g].textures) {
            card c;
            c.game = g;
            c.t = &t;
            j.cards.push_back(c);
        }
    unsigned threads = tree_threads(o.jobs);
    threads = unsigned(std::clamp<size_t>(threads, 1, std::max<size_t>(j.cards.size(), 1)));
    host_parallel(threads, work, &j);

    unsigned thumbs = 0, edited = 0, missing = 0, unreadable = 0, no_image = 0, unwritten = 0;
    for (const card& c : j.cards) {
        thumbs += c.thumb.w > 0;
        no_image += (c.marks & mark_no_image) != 0;
        unwritten += c.not_written;
        if (c.marks & mark_edited) {
            edited++;
            con.printf("edited\t");
            con.name(c.t->image->c_str());
            con.printf("\n");
        }
        if (c.marks & (mark_missing | mark_unreadable)) {
            const bool gone = c.marks & mark_missing;
            (gone ? missing : unreadable)++;
            con.printf("%s\t", gone ? "missing" : "unreadable");
            con.name(c.t->image->c_str());
            if (!gone) {
                con.printf("\t");
                con.name(c.note.c_str());
            }
            con.printf("\n");
        }
    }
    if (unwritten > 0) {
        std::fprintf(stderr, "velmora_ti: %s: cannot write the pictures\n", shown(j.out).c_str());
        remove_entry(j.out);
        return exit_bad;
    }

    // The folder's name: a hash of the pictures' sources and the data. It
    // stays SHA-256 whatever the manifest's digests are: it covers a few
    // hundred bytes a card, and an unchanged tree keeps its folder's name.
    const std::string data = card_data(m, j.cards);
    sha256 h;
    h.add(pictures_version, sizeof pictures_version - 1);
    h.add(data.data(), data.size());
    for (const card& c : j.cards) h.add(c.hash.data(), c.hash.size());
    const std::string id = h.hex().substr(0, 16);
    const fs::path final_dir = pics / id;
    // The same pictures as the page shows now (nothing changed since) take
    // the place of their folder, which is put back if that fails.
    remove_entry(pics / stale_name);
    const bool same_id = fs::exists(fs::symlink_status(final_dir, ec));
    if (same_id) fs::rename(final_dir, pics / stale_name, ec);
    fs::rename(j.out, final_dir, ec);
    if (ec) {
        if (same_id) fs::rename(pics / stale_name, final_dir, ec);
        std::fprintf(stderr, "velmora_ti: %s: cannot be made\n", shown(final_dir).c_str());
        return exit_bad;
    }

    std::string html = gallery_page_template();
    replace_all(&html, "{{marker}}", gallery_page_marker);
    replace_all(&html, "{{title}}", title_of(dir));
    const std::string base = std::string(gallery_folder) + "/" + id + "/";
    // The data last: nothing in it is taken for a place to fill.
    const size_t at = html.find("{{data}}");
    html.replace(at, 8, "{\"base\":" + script_json(base) + data);
    const fs::path part = pics / page_part_name;
    remove_entry(part);
    if (!native_path(part, &native) ||
        !write_new(native, reinterpret_cast<const uint8_t*>(html.data()), html.size())) {
        std::fprintf(stderr, "velmora_ti: %s: cannot be written\n", shown(part).c_str());
        return exit_bad;
    }
    // The last check that the name is still the page's, and the rename that
    // replaces it (a link of that name would itself be replaced, never
    // written through).
    if (!page_is_ours(page, &why)) {
        remove_entry(part);
        std::fprintf(stderr, "velmora_ti: %s: %s\n", shown(page).c_str(), why.c_str());
        return exit_bad;
    }
    fs::rename(part, page, ec);
    if (ec) {
        remove_entry(part);
        std::fprintf(stderr, "velmora_ti: %s: cannot be written\n", shown(page).c_str());
        return exit_bad;
    }
    // What earlier runs left in the folder.
    for (fs::directory_iterator it(pics, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = from_u8(it->path().filename().u8string());
        if (name != id && name != gallery_folder_marker) remove_entry(it->path());
    }

    con.printf("%llu textures, %u thumbnails, %u edited, %u missing, %u unreadable, %u without an "
               "image\n",
               (unsigned long long)j.cards.size(), thumbs, edited, missing, unreadable, no_image);
    con.printf("wrote\t");
    con.name(shown(page).c_str());
    con.printf("\n");
    return unreadable > 0 ? exit_failed : exit_ok;
}

int gallery_command(console& con, int argc, char** argv) {
    gallery_options o;
    int i = 2;
    const auto usage = [](const char* why, const char* what) {
        std::fprintf(stderr, "velmora_ti: %s%s\nusage: velmora_ti gallery [-j N] DIR\n", why, what);
        return exit_bad;
    };
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; i++) {
        const std::string a = argv[i];
        if (a == "--") {
            i++;
            break;
        }
        if (a != "-j" || i + 1 >= argc) return usage("unknown option ", argv[i]);
        const char* v = argv[++i];
        char* end = nullptr;
        const unsigned long n = std::strtoul(v, &end, 10);
        if (!*v || *end || n == 0 || n > 1024 || v[0] == '-')
            return usage("-j takes a number of threads from 1 to 1024", "");
        o.jobs = unsigned(n);
    }
    if (i + 1 != argc) return usage("gallery takes one DIR", "");
    o.dir = argv[i];
    return run_gallery(con, o);
}
