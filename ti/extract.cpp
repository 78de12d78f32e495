// velmora_ti extract. The inputs are walked and every folder checked before
// anything is written; then the worker threads take the game files and the
// textures of the files being converted, each DDS file written as it is
// converted, and each file's line printed once every file before it has its own.
// Names depend on nothing but the file itself, so the tree, the manifest
// and the lines are the same for any number of threads.
#include "ti/extract.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "base/cpu.h"
#include "base/status.h"
#include "host/host.h"
#include "ti/digest.h"
#include "ti/game.h"
#include "ti/in_order.h"
#include "ti/json.h"
#include "ti/manifest.h"
#include "ti/put_back.h"

namespace fs = std::filesystem;

namespace {

constexpr int exit_ok = 0, exit_failed = 1, exit_bad = 2;

// Game files up to this size have their digest taken by their load, from
// the bytes it read; larger ones, on several threads, by a thread of their
// own beside the load.
constexpr uint64_t digest_in_load_max = uint64_t(1) << 20;

std::string from_u8(const std::u8string& s) { return std::string(s.begin(), s.end()); }
fs::path to_path(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The path as the host's narrow file functions take it. @return false when
// the system's code page cannot hold it (Windows)
bool narrow(const fs::path& p, std::string* out) {
    return host_name_from_utf8(from_u8(p.u8string()), out);
}

// A path as printed, with the host's own separators: the host's own bytes
// where its code page holds them, else UTF-8.
std::string shown(fs::path p) {
    p.make_preferred();
    std::string s;
    return narrow(p, &s) ? s : from_u8(p.u8string());
}

// A command-line argument in UTF-8 (bytes as they are where it is not text
// of the system's code page).
std::string arg_utf8(const std::string& a) {
    std::string s;
    return host_name_to_utf8(a, &s) ? s : a;
}

// What the walk found: a game file, or a folder it could not read.
struct found {
    size_t input = 0;   // index of its PATH
    fs::path where;     // to open it
    std::string rel;    // below its PATH, UTF-8, '/' between
    std::string error;  // a folder that could not be read
    bool is_path = false;  // the PATH itself, a file
};

// The file as found: its PATH, and below a folder PATH its place there.
std::string shown_of(const found& f, const std::vector<std::string>& paths) {
    const fs::path p = to_path(arg_utf8(paths[f.input]));
    return shown(f.is_path ? p : p / to_path(f.rel));
}

// Walks one folder, entries in byte order of their names; links to folders
// are not followed, anything else is a game file to try.
void walk_folder(size_t input, const fs::path& dir, const std::string& rel,
                 std::vector<found>* out) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        out->push_back({input, dir, rel, "cannot read the folder", false});
        return;
    }
    std::vector<std::pair<std::string, fs::directory_entry>> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.emplace_back(from_u8(it->path().filename().u8string()), *it);
    }
    if (ec) out->push_back({input, dir, rel, "cannot read the folder", false});
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, e] : entries) {
        const std::string sub = rel.empty() ? name : rel + "/" + name;
        // The kinds the listing gave, where it gave them: no call per entry.
        std::error_code kind;
        const bool link = e.is_symlink(kind);
        if (e.is_directory(kind)) {
            if (!link) walk_folder(input, e.path(), sub, out);
            continue;
        }
        out->push_back({input, e.path(), sub, "", false});
    }
}

// The game folders of the found files must not meet: no two the same, none
// inside another, none the manifest (letter case folded, as the tree may be
// copied to a host that folds it). @return true, false with the two PATHs'
// files that meet in *a and *b
bool folders_apart(const std::vector<found>& files, size_t* a, size_t* b) {
    constexpr size_t manifest_owner = SIZE_MAX;
    std::map<std::string, size_t> folders;  // folded game folder -> file
    std::map<std::string, size_t> parents;  // folded folders above them -> a file below
    folders[fold_case(manifest_name)] = manifest_owner;
    for (size_t i = 0; i < files.size(); i++) {
        if (!files[i].error.empty()) continue;
        const std::string key = fold_case(files[i].rel);
        std::vector<std::string> above;
        for (size_t s = key.find('/'); s != std::string::npos; s = key.find('/', s + 1))
            above.push_back(key.substr(0, s));
        const auto clash = [&](size_t other) {
            *a = other == manifest_owner ? i : other;
            *b = i;
            return false;
        };
        if (auto f = folders.find(key); f != folders.end()) return clash(f->second);
        if (auto p = parents.find(key); p != parents.end()) return clash(p->second);
        for (const std::string& up : above)
            if (auto f = folders.find(up); f != folders.end()) return clash(f->second);
        folders[key] = i;
        for (const std::string& up : above) parents.emplace(up, i);
    }
    return true;
}

// What one game file came to.
struct file_result {
    std::string line;  // its line on standard output, without the line feed
    manifest_game entry;
    bool failed = false;
    bool no_textures = false;
    unsigned written = 0;      // DDS files
    uint64_t bytes = 0;        // their bytes
    std::string stamps;        // its lines of the stamps file
};

// A game file whose textures are being converted. The thread that takes the
// file loads and names it; then any thread takes its textures one by one,
// so that one large archive keeps every thread busy. Each texture's entry
// of the manifest is its own slot, written by the thread that converts it.
struct open_file {
    size_t index = 0;
    game_file g;
    fs::path folder;
    std::vector<std::string> dds;  // each texture's file name, "" for none
    std::vector<uint64_t> stamps;  // each image's modification time as written, 0 unknown
    file_result r;
    bool loaded = false;           // else r says why it failed
    bool whole = true;             // the walk met no work limit
    size_t next = 0;               // the next texture to take (under the lock)
};

// A game file's digest: taken by its load from the bytes it read, or, for
// a large file on several threads, by a thread of its own as soon as the
// file is taken, so that the one piece of a large file that cannot be
// split runs beside its load and its textures.
struct game_digest {
    std::optional<std::string> hex;  // none when the file cannot be read
    uint64_t size = 0;
};

// The state the worker threads share, under the lock: the next file to
// take, the files being converted, the publish step, the results and what
// has been printed.
struct job {
    const extract_options& opt;
    console& con;
    std::vector<found> files;
    std::vector<uint64_t> sizes;  // of each file, from the walk
    // By file: whether its load takes its digest from the bytes it reads
    // (else a piece of its own reads the file beside the load).
    std::vector<bool> digest_in_load;
    fs::path out_dir;
    fs::path cwd;  // what a relative PATH is below
    bool folder_times = false;  // DIR's filesystem keeps folders' change times
    bool avx2 = false;          // the digests may use AVX2
    host_lock* lock = nullptr;
    host_cond* opened = nullptr;  // woken when a file is loaded
    size_t next = 0;
    size_t next_digest = 0;       // files before it have their digest taken
    size_t opening = 0;           // files being loaded
    unsigned threads = 1;         // of the run: how many may read one large file
    std::vector<open_file*> open;  // loaded files with textures left to take
    // By file: what its load made, its digest, and its pieces not yet done
    // (its load, its digest, each texture); the one to finish a file's
    // last piece finishes the file.
    std::vector<std::unique_ptr<open_file>> held;
    std::vector<game_digest> digests;
    std::vector<size_t> pending;
    std::vector<file_result> results;
    std::unique_ptr<in_order> out;

    job(const extract_options& o, console& c) : opt(o), con(c) {}
    void open_one(size_t i);
    void texture_one(open_file& f, size_t k, pixel_ctx& px);
    void digest_one(size_t i);
    void piece_done(size_t i);
    void close_one(std::unique_ptr<open_file> f);
    void finish(size_t i, file_result r);
};

// The file's bytes through a digest of the kind (avx2 as for digest).
// @return false when it cannot be read
bool hash_file(const std::string& path, digest_kind kind, std::string* hex, uint64_t* size,
               bool avx2) {
    FILE* f = nullptr;
    if (host_open_regular(path.c_str(), true, &f, size) != HOST_OPENED) return false;
    const read_handle owner(f);
    digest h(kind, avx2);
    // Room for the whole of a small file (and one byte more, to meet its
    // end), at most 1 MiB, left unfilled: most game files are small.
    const size_t room = size_t(std::min<uint64_t>(*size + 1, uint64_t(1) << 20));
    const std::unique_ptr<uint8_t[]> buf(new uint8_t[room]);
    size_t n;
    uint64_t got = 0;
    while ((n = std::fread(buf.get(), 1, room, f)) > 0) {
        h.add(buf.get(), n);
        got += n;
    }
    if (std::ferror(f)) return false;
    *size = got;
    *hex = h.hex();
    return true;
}

// The stem a texture's file is named after: its name without the extension,
// decoded from Shift-JIS (the texture that is the game file itself has the
// file's own name), cleaned; empty when there is none. *name gets the
// decoded name, none when it does not decode.
std::string stem_of(const game_texture& t, const std::string& file_name,
                    std::optional<std::string>* name) {
    std::string n;
    if (t.chain.size() <= 1) {
        n = file_name;
    } else if (!host_sjis_to_utf8(t.chain.back().data(), t.chain.back().size(), &n)) {
        name->reset();
        return "";
    }
    *name = n;
    const size_t dot = n.rfind('.');
    if (dot != std::string::npos) n.resize(dot);
    // A name the host's file functions cannot hold (on Windows, one outside
    // the ANSI code page) is no usable name here.
    std::string stem = clean_stem(n), native;
    return host_name_from_utf8(stem, &native) ? stem : "";
}

// The place as the manifest gives it: the file's own name, then the names
// below it decoded from Shift-JIS (one that does not decode with U+FFFD for
// each byte outside ASCII).
std::string place_of(const game_texture& t, const std::string& file_name) {
    std::string p = file_name;
    for (size_t i = 1; i < t.chain.size(); i++) {
        const std::string& raw = t.chain[i];
        p += " > ";
        std::string d;
        if (host_sjis_to_utf8(raw.data(), raw.size(), &d)) {
            p += d;
            continue;
        }
        for (char c : raw) p += uint8_t(c) < 0x80 ? std::string(1, c) : "\xEF\xBF\xBD";
    }
    return p;
}

// A texture's error when velmora_tc writes no DDS file for it, the one
// that is no failure.
constexpr char unconverted_error[] = "not converted by velmora_tc";

// What the images are, in the lines.
const char* file_kind(const extract_options& o) { return o.png ? "PNG file" : "DDS file"; }
const char* file_kinds(const extract_options& o) { return o.png ? "PNG files" : "DDS files"; }

std::string plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Loads and names game file i, and makes its manifest entries; a file that
// fails or holds no texture is finished here, any other is open for the
// threads to take its textures.
void job::open_one(size_t i) {
    const found& f = files[i];
    auto o = std::make_unique<open_file>();
    o->index = i;
    file_result& r = o->r;
    manifest_game& e = r.entry;
    e.input = arg_utf8(opt.paths[f.input]);
    e.path = f.rel;
    e.folder = f.rel;
    std::error_code ec;
    const fs::path abs = f.where.has_root_name() || f.where.has_root_directory() || cwd.empty()
                             ? fs::absolute(f.where, ec)
                             : cwd / f.where;
    e.absolute = from_u8(abs.lexically_normal().u8string());
    const std::string file_name = from_u8(f.where.filename().u8string());
    std::string open_path, why;
    game_file& g = o->g;
    e.size = sizes[i];
    if (!f.error.empty()) {
        why = f.error;
    } else if (!narrow(f.where, &open_path)) {
        why = "the system's code page cannot hold the name";
    } else if (load_game(open_path.c_str(), &g, &why, false, threads, digest_in_load[i]) == 0) {
        why.clear();
    } else if (why.empty()) {
        why = "cannot be read";
    }
    if (digest_in_load[i]) {
        if (g.digest) {
            digests[i].hex = std::move(g.digest);
            digests[i].size = g.digest_size;
        } else {
            digest_one(i);
        }
    }
    if (!why.empty()) {
        e.error = why;
        r.failed = true;
        r.line = "failed: " + why;
        const lock_held held_lock(lock);
        held[i] = std::move(o);
        return;
    }
    o->loaded = true;
    e.aklz = g.aklz;
    o->whole = find_textures(&g);

    std::vector<std::optional<std::string>> stems(g.textures.size());
    std::vector<std::optional<std::string>> names(g.textures.size());
    for (size_t k = 0; k < g.textures.size(); k++) {
        const std::string stem = stem_of(g.textures[k], file_name, &names[k]);
        if (g.textures[k].plan_status == ST_OK) stems[k] = stem;
    }
    o->dds = dds_names(stems);
    if (opt.png)  // one extension for all: the names stay apart
        for (std::string& n : o->dds)
            if (!n.empty()) n.replace(n.size() - 4, 4, ".png");
    o->stamps.assign(g.textures.size(), 0);
    for (size_t k = 0; k < g.textures.size(); k++) {
        const game_texture& t = g.textures[k];
        manifest_texture m;
        m.place = place_of(t, file_name);
        m.offset = t.at;
        m.name = names[k];
        m.format = format_label(t.stored_fmt);
        if (const std::string pal = palette_label(t); pal != "-") m.palette = pal;
        m.width = t.plan.width;
        m.height = t.plan.height;
        if (t.plan_status == ST_OK) {
            m.levels = t.plan.levels;
            m.dds_format = out_label(t.out_code);
        }
        e.textures.push_back(std::move(m));
    }
    o->folder = out_dir / to_path(f.rel);
    // One mkdir where the parent is there, as it mostly is: create_directories
    // looks at every level first, and those looks wait on the parent's lock
    // while other threads make folders in it.
    if (std::any_of(o->dds.begin(), o->dds.end(), [](const std::string& n) { return !n.empty(); }) &&
        !fs::create_directory(o->folder, ec) && ec)
        fs::create_directories(o->folder, ec);
    // Its textures are open to every thread.
    const lock_held held_lock(lock);
    pending[i] += g.textures.size();
    if (!g.textures.empty()) open.push_back(o.get());
    held[i] = std::move(o);
}

// Game file i's digest, from a read of its own (none when it cannot be read).
void job::digest_one(size_t i) {
    const found& f = files[i];
    std::string path, hex;
    uint64_t size = 0;
    if (f.error.empty() && narrow(f.where, &path) &&
        hash_file(path, digest_kind::xxh128, &hex, &size, avx2)) {
        digests[i].hex = hex;
        digests[i].size = size;
    }
}

// One piece of game file i is done; after its last, the file is finished:
// its digest goes into its entry, and its line out.
void job::piece_done(size_t i) {
    std::unique_ptr<open_file> o;
    {
        const lock_held held_lock(lock);
        if (--pending[i] > 0) return;
        o = std::move(held[i]);
    }
    manifest_game& e = o->r.entry;
    if (digests[i].hex) {
        e.digest = digests[i].hex;
        e.size = digests[i].size;
    }
    if (o->loaded) {
        close_one(std::move(o));
    } else {
        finish(i, std::move(o->r));
    }
}

// Converts and writes texture k of f into its manifest entry, with the
// worker's own converter state px.
void job::texture_one(open_file& f, size_t k, pixel_ctx& px) {
    manifest_texture& m = f.r.entry.textures[k];
    dds_pieces dds;
    if (f.dds[k].empty() || !tc_output(f.g, f.g.textures[k], px, &dds)) {
        m.error = unconverted_error;
        return;
    }
    // The file: the DDS file in its two pieces, or the PNG file made from it.
    const uint8_t* head = dds.head;
    size_t head_len = sizeof dds.head;
    const uint8_t* body = dds.body;
    size_t body_len = dds.body_len;
    std::vector<uint8_t> png;
    if (opt.png) {
        std::vector<uint8_t> whole(sizeof dds.head + size_t(dds.body_len));
        std::memcpy(whole.data(), dds.head, sizeof dds.head);
        if (dds.body_len) std::memcpy(whole.data() + sizeof dds.head, dds.body, dds.body_len);
        std::string why;
        if (!png_of_dds(whole, &png, &why)) {
            m.error = "no PNG file: " + why;
            return;
        }
        head = nullptr;
        head_len = 0;
        body = png.data();
        body_len = png.size();
    }
    std::string out_path;
    uint64_t mtime = 0;
    const bool ok = narrow(f.folder / to_path(f.dds[k]), &out_path) &&
                    write_new(out_path, head, head_len, body, body_len, &mtime);
    if (!ok) {
        m.error = "cannot be written";
        return;
    }
    const uint64_t n = uint64_t(head_len) + body_len;
    digest h(digest_kind::xxh128, avx2);
    h.add(head, head_len);
    h.add(body, body_len);
    m.image = f.r.entry.path + "/" + f.dds[k];
    m.image_digest = h.hex();
    m.image_size = n;
    m.image_format = opt.png ? "png" : "dds";
    f.stamps[k] = mtime;
}

// The line of a game file whose textures are all done, and its finish.
void job::close_one(std::unique_ptr<open_file> o) {
    o->g = game_file{};
    file_result& r = o->r;
    manifest_game& e = r.entry;
    unsigned not_converted = 0, not_written = 0;
    for (size_t k = 0; k < e.textures.size(); k++) {
        const manifest_texture& m = e.textures[k];
        if (m.image) {
            r.written++;
            r.bytes += *m.image_size;
            if (o->stamps[k]) r.stamps += std::to_string(o->stamps[k]) + " " + json_quote(*m.image) + "\n";
        } else if (m.error && *m.error != unconverted_error) {
            not_written++;
        } else {
            not_converted++;
        }
    }
    // The folder's change time once its last image is in it: build lists
    // the folder again only when an entry has come, gone or been renamed.
    std::string native;
    uint64_t changed = 0;
    if (folder_times && r.written && narrow(o->folder, &native) &&
        host_folder_stamp(native.c_str(), &changed))
        r.stamps += std::to_string(changed) + " " + json_quote(e.folder + "/") + "\n";
    if (e.textures.empty()) {
        r.no_textures = true;
        r.line = "no textures";
    } else {
        r.line = plural(e.textures.size(), "texture", "textures");
        if (not_converted) r.line += ", " + std::to_string(not_converted) + " not converted";
    }
    if (not_written) {
        r.failed = true;
        r.line += ", failed: " + plural(not_written, file_kind(opt), file_kinds(opt)) + " not written";
        e.error = std::string(file_kinds(opt)) + " not written";
    }
    if (!o->whole) {
        r.failed = true;
        r.line += ", failed: work limit reached, textures after that point left out";
        e.error = "work limit reached, textures after that point left out";
    }
    finish(o->index, std::move(r));
}

// Keeps file i's result and prints its line in its turn.
void job::finish(size_t i, file_result r) {
    held_lines l;
    l.name(shown_of(files[i], opt.paths));
    l.text("\t");
    l.name(r.line);
    l.text("\n");
    results[i] = std::move(r);
    out->done(i, std::move(l));
}

// A worker: the digest of a file that has been taken, else a texture of
// the earliest open file that has one left, else the next game file; while
// files are being loaded, it waits for their textures; it stops when there
// is nothing left to take or to come.
void work(void* ctx) {
    job& j = *static_cast<job*>(ctx);
    pixel_ctx px;
    enum { digest, texture, load } what;
    for (;;) {
        open_file* f = nullptr;
        size_t k = 0, i = 0;
        {
            const lock_held held(j.lock);
            for (;;) {
                while (j.next_digest < j.next && j.digest_in_load[j.next_digest]) j.next_digest++;
                if (j.next_digest < j.next) {
                    what = digest;
                    i = j.next_digest++;
                    break;
                }
                if (!j.open.empty()) {
                    what = texture;
                    f = j.open.front();
                    k = f->next++;
                    if (f->next == f->g.textures.size()) j.open.erase(j.open.begin());
                    break;
                }
                if (j.next < j.files.size()) {
                    what = load;
                    i = j.next++;
                    j.opening++;
                    break;
                }
                if (j.opening == 0) return;
                host_cond_wait(j.opened, j.lock);
            }
        }
        if (what == digest) {
            j.digest_one(i);
            j.piece_done(i);
        } else if (what == load) {
            j.open_one(i);
            {
                const lock_held held(j.lock);
                j.opening--;
                host_cond_wake(j.opened);
            }
            j.piece_done(i);
        } else {
            j.texture_one(*f, k, px);
            j.piece_done(f->index);
        }
    }
}

// Whether the folder is missing or empty. @return false with *why otherwise
bool fresh_folder(const fs::path& dir, std::string* why) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(dir, ec);
    if (!fs::exists(st)) return true;
    if (!fs::is_directory(st)) {
        *why = "exists and is not a folder";
        return false;
    }
    fs::directory_iterator it(dir, ec);
    if (ec) {
        *why = "cannot be read";
        return false;
    }
    if (it != fs::directory_iterator()) {
        *why = "is not empty; only a new or empty folder is written into";
        return false;
    }
    return true;
}

}  // namespace

std::string clean_stem(const std::string& name) {
    std::u32string s = utf8_decode(name);
    for (char32_t& c : s)
        if (c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr("<>:\"/\\|?*", int(c))))
            c = U'_';
    for (size_t i = s.size(); i > 0 && (s[i - 1] == U'.' || s[i - 1] == U' '); i--) s[i - 1] = U'_';
    std::string out;
    for (char32_t c : s) {
        std::string one;
        utf8_put(c, &one);
        if (out.size() + one.size() > 200) break;
        out += one;
    }
    // Windows takes these as devices in any letter case, whatever follows
    // the first dot, and with spaces before it.
    size_t n = out.find('.');
    if (n == std::string::npos) n = out.size();
    while (n > 0 && out[n - 1] == ' ') n--;
    std::string head = out.substr(0, n);
    for (char& c : head) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    static constexpr const char* devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    bool device = std::any_of(std::begin(devices), std::end(devices),
                              [&](const char* d) { return head == d; });
    if (head.size() == 4 && (head.compare(0, 3, "COM") == 0 || head.compare(0, 3, "LPT") == 0) &&
        head[3] >= '1' && head[3] <= '9')
        device = true;
    return device ? "_" + out : out;
}

std::string fold_case(const std::string& name) {
    std::string out;
    for (char32_t c : utf8_decode(name)) {
        if ((c >= U'A' && c <= U'Z') || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0x391 && c <= 0x3A9) ||
            (c >= 0x410 && c <= 0x42F))
            c += 0x20;
        else if (c >= 0x400 && c <= 0x40F)
            c += 0x50;
        utf8_put(c, &out);
    }
    return out;
}

std::vector<std::string> dds_names(const std::vector<std::optional<std::string>>& stems) {
    std::vector<std::string> out(stems.size());
    std::set<std::string> taken;
    for (size_t i = 0; i < stems.size(); i++) {
        if (!stems[i]) continue;
        std::string stem = *stems[i];
        if (stem.empty()) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "texture_%04zu", i + 1);
            stem = buf;
        }
        std::string name = stem + ".dds";
        for (unsigned n = 2; !taken.insert(fold_case(name)).second; n++)
            name = stem + "~" + std::to_string(n) + ".dds";
        out[i] = name;
    }
    return out;
}

int run_extract(console& con, const extract_options& o) {
    job j(o, con);
    // Every PATH is walked and every folder checked before anything is made.
    for (size_t p = 0; p < o.paths.size(); p++) {
        const fs::path path = to_path(arg_utf8(o.paths[p]));
        std::error_code ec;
        const fs::file_status st = fs::status(path, ec);
        if (!fs::exists(st) && !fs::is_symlink(fs::symlink_status(path, ec))) {
            std::fprintf(stderr, "velmora_ti: %s: no such file or folder\n", o.paths[p].c_str());
            return exit_bad;
        }
        if (fs::is_directory(st))
            walk_folder(p, path, "", &j.files);
        else
            j.files.push_back({p, path, from_u8(path.filename().u8string()), "", true});
    }
    size_t a = 0, b = 0;
    if (!folders_apart(j.files, &a, &b)) {
        const auto show = [&](size_t i) { return shown_of(j.files[i], o.paths); };
        if (a == b)
            std::fprintf(stderr, "velmora_ti: %s: its folder would be the manifest %s\n",
                         show(a).c_str(), manifest_name);
        else
            std::fprintf(stderr, "velmora_ti: %s and %s would meet in one folder of %s\n",
                         show(a).c_str(), show(b).c_str(), o.out_dir.c_str());
        return exit_bad;
    }
    j.out_dir = to_path(arg_utf8(o.out_dir));
    std::string why;
    if (!fresh_folder(j.out_dir, &why)) {
        std::fprintf(stderr, "velmora_ti: %s: %s\n", o.out_dir.c_str(), why.c_str());
        return exit_bad;
    }
    std::error_code ec;
    j.cwd = fs::current_path(ec);
    fs::create_directories(j.out_dir, ec);
    if (!fs::is_directory(j.out_dir, ec)) {
        std::fprintf(stderr, "velmora_ti: %s: cannot be made\n", o.out_dir.c_str());
        return exit_bad;
    }
    std::string native_out;
    j.folder_times = narrow(j.out_dir, &native_out) && host_folder_times_kept(native_out.c_str());

    for (const found& f : j.files) {
        std::error_code e2;
        const uintmax_t n = f.error.empty() ? fs::file_size(f.where, e2) : 0;
        j.sizes.push_back(e2 ? 0 : uint64_t(n));
    }
    j.results.resize(j.files.size());
    j.held.resize(j.files.size());
    j.digests.resize(j.files.size());
    // Each file's load and, unless the load takes it, its digest. On one
    // thread the load comes first anyway, and a small file's digest costs
    // less than a second read of it.
    const unsigned threads = tree_threads(o.jobs);
    for (size_t i = 0; i < j.files.size(); i++) {
        j.digest_in_load.push_back(threads == 1 || j.sizes[i] <= digest_in_load_max);
        j.pending.push_back(j.digest_in_load[i] ? 1 : 2);
    }
    j.lock = host_lock_new();
    j.opened = host_cond_new();
    if (!j.lock || !j.opened) {
        std::fprintf(stderr, "velmora_ti: not enough memory\n");
        return exit_bad;
    }
    j.out = std::make_unique<in_order>(con, j.lock, j.sizes, !o.quiet && host_stderr_terminal());
    j.threads = threads;
    j.avx2 = cpu_query().avx2;
    j.out->start();
    host_parallel(threads, work, &j);
    j.out->end();
    host_lock_free(j.lock);
    host_cond_free(j.opened);

    manifest m;
    unsigned failed = 0, empty = 0, written = 0;
    size_t textures = 0;
    uint64_t bytes = 0;
    std::string stamps;
    for (file_result& r : j.results) {
        stamps += r.stamps;
        failed += r.failed;
        empty += r.no_textures;
        written += r.written;
        bytes += r.bytes;
        textures += r.entry.textures.size();
        m.games.push_back(std::move(r.entry));
    }
    const std::string text = manifest_text(m);
    std::string mpath;
    const bool manifest_ok =
        narrow(j.out_dir / manifest_name, &mpath) &&
        write_new(mpath, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (manifest_ok)
        bytes += text.size();
    else
        std::fprintf(stderr, "velmora_ti: %s: cannot write the manifest\n", mpath.c_str());
    // Written last, so that every image it names is older than it; without
    // it build hashes every image.
    if (manifest_ok && narrow(j.out_dir / stamps_name, &mpath))
        write_new(mpath, reinterpret_cast<const uint8_t*>(stamps.data()), stamps.size());
    con.printf("%s, %u without textures, %s, %s written, %" PRIu64 " bytes written, %u failed\n",
               plural(j.files.size(), "game file", "game files").c_str(), empty,
               plural(textures, "texture", "textures").c_str(),
               plural(written, file_kind(o), file_kinds(o)).c_str(), bytes, failed);
    return failed || !manifest_ok ? exit_failed : exit_ok;
}

std::filesystem::path utf8_path(const std::string& utf8) { return to_path(utf8); }
bool native_path(const std::filesystem::path& p, std::string* out) { return narrow(p, out); }
std::string arg_to_utf8(const std::string& arg) { return arg_utf8(arg); }
bool file_digest(const std::string& native, digest_kind kind, std::string* hex, uint64_t* size) {
    return hash_file(native, kind, hex, size, false);
}
bool folder_fresh(const std::filesystem::path& dir, std::string* why) {
    return fresh_folder(dir, why);
}

bool read_tree_manifest(const std::string& arg, const std::filesystem::path& dir, manifest* m) {
    std::string mpath, why, text;
    uint64_t size = 0, mtime = 0;
    if (!narrow(dir / manifest_name, &mpath) || !host_file_stamp(mpath.c_str(), &size, &mtime))
        size = 0;
    if (mpath.empty() || !read_whole(mpath, &text, size)) {
        std::fprintf(stderr, "velmora_ti: %s: no %s: not a folder written by extract\n", arg.c_str(),
                     manifest_name);
        return false;
    }
    if (!manifest_read(text, m, &why)) {
        std::fprintf(stderr, "velmora_ti: %s/%s: %s\n", arg.c_str(), manifest_name, why.c_str());
        return false;
    }
    return true;
}
