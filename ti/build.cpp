// velmora_ti build. For each game file of the manifest with at least one
// image whose bytes no longer match the manifest's digest: the game file must
// still be the one extract read (its size and digest), the changed textures
// are encoded again as replace does, and the copy goes to OUT at the game
// file's folder path. Unchanged game files are not written, so OUT is
// exactly the set of files to copy over the game's.
#include "ti/build.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/status.h"
#include "host/host.h"
#include "load/pack.h"
#include "ti/extract.h"
#include "ti/game.h"
#include "ti/gallery.h"
#include "ti/in_order.h"
#include "ti/json.h"
#include "ti/manifest.h"
#include "ti/put_back.h"

namespace fs = std::filesystem;

namespace {

constexpr int exit_ok = 0, exit_failed = 1, exit_bad = 2;

std::string slashed(const fs::path& rel) {
    const std::u8string u = rel.generic_u8string();
    return std::string(u.begin(), u.end());
}

// Counts of the summary line.
struct tally {
    unsigned written = 0, replaced = 0, unchanged = 0, refused = 0, missing = 0, stray = 0;
    void add(const tally& t) {
        written += t.written;
        replaced += t.replaced;
        unchanged += t.unchanged;
        refused += t.refused;
        missing += t.missing;
        stray += t.stray;
    }
};

void line(held_lines& out, const char* word, const std::string& what, const std::string& note = "") {
    out.text(std::string(word) + "\t");
    out.name(what);
    if (!note.empty()) {
        out.text("\t");
        out.name(note);
    }
    out.text("\n");
}

// Names to their indices: each name compared first with the one expected
// next (with in_order: extract writes its lines in manifest order), else
// looked up in a table of them all, made when first needed.
class name_index {
public:
    static constexpr size_t none = SIZE_MAX;
    name_index(std::vector<std::pair<std::string_view, size_t>> names, bool in_order)
        : names_(std::move(names)), in_order_(in_order) {}
    size_t find(std::string_view name) {
        if (in_order_ && next_ < names_.size() && names_[next_].first == name)
            return names_[next_++].second;
        return lookup(name);
    }
    // Through the table alone: the first of the names that are alike.
    size_t lookup(std::string_view name) {
        if (table_.empty())
            for (const auto& [n, i] : names_) table_.emplace(n, i);
        const auto it = table_.find(name);
        return it == table_.end() ? none : it->second;
    }
    const std::vector<std::pair<std::string_view, size_t>>& names() const { return names_; }

private:
    std::vector<std::pair<std::string_view, size_t>> names_;
    bool in_order_;
    size_t next_ = 0;
    std::unordered_map<std::string_view, size_t> table_;
};

// The images' times as extract wrote them, from its stamps file: each
// texture's, in manifest order (first[g] is game file g's first), unknown
// where the file has no time for it; and each game folder's change time
// once its images were in it (a line of its own, the folder's path with a
// '/' after it). A time is kept only when it is older than the stamps
// file itself (written last), so that an image changed within the clock's
// step of being written is never taken as unchanged.
// None is kept when the file is missing or not one extract wrote.
struct stamps {
    static constexpr uint64_t unknown = UINT64_MAX;  // never a time kept: those are older than the file
    std::vector<size_t> first;
    std::vector<uint64_t> times;
    std::vector<uint64_t> folders;  // by game file

    // unique: whether no two textures name the same image (as extract writes them).
    stamps(const fs::path& dir, const manifest& m, bool unique) {
        size_t n = 0;
        for (const manifest_game& g : m.games) {
            first.push_back(n);
            n += g.textures.size();
        }
        times.assign(n, unknown);
        folders.assign(m.games.size(), unknown);
        if (!read(dir, m, unique)) {
            times.assign(n, unknown);
            folders.assign(m.games.size(), unknown);
        }
    }
    uint64_t of(size_t game, size_t texture) const { return times[first[game] + texture]; }

private:
    // Extract writes the lines in manifest order, images then their game
    // folder, so each is matched against the next one first (a folder line
    // comes for each game file with an image); a file in any other order is
    // matched through a table. An image that two textures name (a
    // hand-edited manifest) has its time for both.
    bool read(const fs::path& dir, const manifest& m, bool unique) {
        std::string native, text;
        uint64_t size = 0, written = 0;
        if (!native_path(dir / stamps_name, &native) || !host_file_stamp(native.c_str(), &size, &written) ||
            !read_whole(native, &text, size))
            return false;
        std::vector<std::pair<std::string_view, size_t>> image_list, folder_list;  // in manifest order
        for (size_t g = 0; g < m.games.size(); g++) {
            const size_t before = image_list.size();
            for (size_t k = 0; k < m.games[g].textures.size(); k++)
                if (m.games[g].textures[k].image)
                    image_list.emplace_back(*m.games[g].textures[k].image, first[g] + k);
            if (image_list.size() > before) folder_list.emplace_back(m.games[g].folder, g);
        }
        name_index images(std::move(image_list), unique), game_folders(std::move(folder_list), true);
        std::string image;
        const std::string_view all = text;
        for (size_t at = 0; at < all.size();) {
            const size_t end = all.find('\n', at), space = all.find(' ', at);
            if (end == std::string_view::npos || space == std::string_view::npos || space > end) return false;
            uint64_t t = 0;
            for (size_t i = at; i < space; i++) {
                if (all[i] < '0' || all[i] > '9' || t > UINT64_MAX / 10 - 1) return false;
                t = t * 10 + uint64_t(all[i] - '0');
            }
            if (space == at || !json_string(all.substr(space + 1, end - space - 1), &image)) return false;
            at = end + 1;
            if (t >= written) continue;
            const bool folder = !image.empty() && image.back() == '/';
            if (folder) image.pop_back();
            name_index& names = folder ? game_folders : images;
            if (const size_t i = names.find(image); i != name_index::none)
                (folder ? folders : times)[i] = t;
        }
        if (!unique)
            for (const auto& [name, i] : images.names()) times[i] = times[images.lookup(name)];
        return true;
    }
};

// Whether the image at native is other than extract wrote: its size or
// time differs from what extract wrote (stamp), and then its digest (of
// the manifest's kind). @return 1 changed, 0 not, -1 it cannot be read, -2 it is gone
int image_changed(const std::string& native, const manifest_texture& t, digest_kind kind,
                  uint64_t stamp) {
    uint64_t size = 0, mtime = 0;
    if (!host_file_stamp(native.c_str(), &size, &mtime)) {
        if (!host_exists(native.c_str())) return -2;
    } else if (stamp != stamps::unknown && size == *t.image_size && mtime == stamp) {
        return 0;
    }
    std::string hex;
    if (!file_digest(native, kind, &hex, &size)) return -1;
    return hex != t.image_digest ? 1 : 0;
}

// A set of names that it does not own, in one table (open addressing): no
// allocation per name, which on a tree of thousands of images costs more
// than the lookups.
class name_set {
public:
    explicit name_set(size_t n) : slots_(std::bit_ceil(2 * n + 2)) {}
    // @return false when it was there already
    bool insert(std::string_view name) {
        const size_t h = std::hash<std::string_view>()(name);
        for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            if (!slots_[i].used) {
                slots_[i] = {name, h, true};
                return true;
            }
            if (slots_[i].hash == h && slots_[i].name == name) return false;
        }
    }
    bool contains(std::string_view name) const {
        const size_t h = std::hash<std::string_view>()(name);
        for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
            if (!slots_[i].used) return false;
            if (slots_[i].hash == h && slots_[i].name == name) return true;
        }
    }

private:
    struct slot {
        std::string_view name;
        size_t hash = 0;
        bool used = false;
    };
    std::vector<slot> slots_;  // at most half of them used
};

size_t texture_count(const manifest& m) {
    size_t n = 0;
    for (const manifest_game& g : m.games) n += g.textures.size();
    return n;
}

// What a folder of DIR may hold besides strays: the manifest and the stamps
// file, every image, the gallery's page and pictures, and the temporary
// files of outputs being written. Names are the manifest's own strings.
struct known_files {
    name_set named;  // relative to DIR, '/' between
    name_set game_folders;
    bool unique_images = true;  // no image named by two textures
    explicit known_files(const manifest& m) : named(texture_count(m) + 2), game_folders(m.games.size()) {
        named.insert(manifest_name);
        named.insert(stamps_name);
        for (const manifest_game& g : m.games) {
            game_folders.insert(g.folder);
            for (const manifest_texture& t : g.textures)
                if (t.image && !named.insert(*t.image)) unique_images = false;
        }
    }
    bool known(const std::string& name, const std::string& rel) const {
        return is_part_name(name) || named.contains(rel) || gallery_owns(rel);
    }
};

// The files below dir / sub that known does not know, relative to dir, into
// *out; with skip_games, the game files' folders are left out (each
// worker lists its own). Links to folders are not followed. @return false
// when a folder could not be read: the walk ends there
bool strays_below(const fs::path& dir, const std::string& sub, const known_files& known,
                  bool skip_games, std::vector<std::string>* out) {
    std::error_code ec;
    fs::directory_iterator it(sub.empty() ? dir : dir / utf8_path(sub), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = slashed(it->path().filename());
        const std::string rel = sub.empty() ? name : sub + "/" + name;
        if (it->is_directory(ec)) {
            if (!it->is_symlink(ec) && !(skip_games && known.game_folders.contains(rel)) &&
                !strays_below(dir, rel, known, skip_games, out))
                return false;
            continue;
        }
        if (!known.known(name, rel)) out->push_back(rel);
    }
    return !ec;
}

void build_game(held_lines& con, const fs::path& dir, const fs::path& out_dir,
                const manifest_game& mg, digest_kind kind, const stamps& st, size_t game,
                tally* n) {
    std::vector<const manifest_texture*> changed;
    for (size_t k = 0; k < mg.textures.size(); k++) {
        const manifest_texture& t = mg.textures[k];
        if (!t.image) continue;
        std::string native;
        int c = 0;
        if (!native_path(dir / utf8_path(*t.image), &native) ||
            (c = image_changed(native, t, kind, st.of(game, k))) == -2) {
            line(con, "missing", *t.image, "the image file is gone");
            n->missing++;
        } else if (c < 0) {
            line(con, "refused", *t.image, "cannot read the image file");
            n->refused++;
        } else if (c > 0) {
            changed.push_back(&t);
        }
    }
    if (changed.empty()) return;

    // The game file must be the one the images were extracted from.
    std::string game_native, hex, why;
    uint64_t size = 0;
    if (!native_path(utf8_path(mg.absolute), &game_native) ||
        !file_digest(game_native, kind, &hex, &size) || size != mg.size || hex != mg.digest) {
        line(con, "refused", mg.folder,
             "the game file is no longer the one extracted (" + mg.absolute + ")");
        n->refused++;
        return;
    }
    game_file g;
    if (load_game(game_native.c_str(), &g, &why) != 0) {
        line(con, "refused", mg.folder, why);
        n->refused++;
        return;
    }
    find_textures(&g);
    large_block out = std::move(g.copy);
    std::memcpy(out.get(), g.block.get(), g.size);
    unsigned replaced = 0, refused = 0;
    for (const manifest_texture* mt : changed) {
        const auto t = std::find_if(g.textures.begin(), g.textures.end(), [&](const game_texture& x) {
            return x.at == mt->offset && x.plan_status == ST_OK;
        });
        if (t == g.textures.end()) {
            line(con, "refused", *mt->image, "no such texture in the game file");
            refused++;
            continue;
        }
        std::string native;
        native_path(dir / utf8_path(*mt->image), &native);
        const result r = replace_one(g, *t, native, out.get());
        if (r.what == outcome::replaced) {
            line(con, "replaced", *mt->image, r.note);
            replaced++;
        } else if (r.what == outcome::unchanged) {
            line(con, "unchanged", *mt->image);
            n->unchanged++;
        } else {
            line(con, "refused", *mt->image, r.note);
            refused++;
        }
    }
    n->replaced += replaced;
    n->refused += refused;
    if (refused > 0) {
        line(con, "not written", mg.folder, "an image file was refused");
        return;
    }
    if (replaced == 0) return;

    g.block.reset();
    std::vector<uint8_t> packed;
    if (g.aklz && pack_aklz(out.get(), g.size, &packed) != ST_OK) {
        line(con, "not written", mg.folder, "AKLZ compression did not decode back");
        n->refused++;
        return;
    }
    const fs::path target = out_dir / utf8_path(mg.folder);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    std::string target_native;
    const bool ok = native_path(target, &target_native) &&
                    (g.aklz ? write_new(target_native, packed.data(), packed.size())
                            : write_new(target_native, out.get(), g.size));
    if (!ok) {
        line(con, "not written", mg.folder, "cannot write " + slashed(target));
        n->refused++;
        return;
    }
    line(con, "wrote", slashed(target));
    n->written++;
}

// Whether OUT may lie inside DIR, where a walk of DIR would meet the files
// being written: their real paths compared name by name, letter case
// folded; true when it cannot tell.
bool may_lie_inside(const fs::path& out_dir, const fs::path& dir) {
    std::error_code ec;
    const fs::path out = fs::weakly_canonical(out_dir, ec);
    if (ec) return true;
    const fs::path in = fs::weakly_canonical(dir, ec);
    if (ec) return true;
    const auto names = [](const fs::path& p) {
        std::vector<std::string> n;
        for (const fs::path& e : p)
            if (!e.empty()) n.push_back(fold_case(slashed(e)));
        return n;
    };
    const std::vector<std::string> o = names(out), d = names(in);
    return o.size() > d.size() && std::equal(d.begin(), d.end(), o.begin());
}

// The state the worker threads share: the next game file to take and,
// under the lock, the output. Each game file's folder is searched for
// strays by the thread that puts it back; the rest of DIR by the first
// thread to start, beside them, unless OUT may lie inside DIR (then after
// every write, by the caller).
struct job {
    const fs::path& dir;
    const fs::path& out_dir;
    const manifest& m;
    known_files known;
    stamps times;
    host_lock* lock = nullptr;
    std::atomic<size_t> next{0};
    std::vector<tally> counts;  // each game file's
    std::vector<std::vector<std::string>> strays;  // each game folder's
    std::unique_ptr<in_order> out;
    bool rest_beside = false;           // the rest of DIR is walked by a worker
    std::atomic<bool> rest_taken{false};
    std::vector<std::string> rest;      // its strays
    bool folder_times = false;          // DIR's filesystem keeps folders' change times

    job(const fs::path& d, const fs::path& o, const manifest& mf)
        : dir(d), out_dir(o), m(mf), known(mf), times(d, mf, known.unique_images) {}
};

// Whether game file i's folder has had no entry made, removed or renamed
// since extract filled it, as its change time says where the filesystem
// keeps that time: then it holds no stray.
bool folder_unchanged(const job& j, size_t i) {
    const uint64_t then = j.times.folders[i];
    std::string native;
    uint64_t now = 0;
    return j.folder_times && then != stamps::unknown &&
           native_path(j.dir / utf8_path(j.m.games[i].folder), &native) &&
           host_folder_stamp(native.c_str(), &now) && now == then;
}

void work(void* ctx) {
    job& j = *static_cast<job*>(ctx);
    if (j.rest_beside && !j.rest_taken.exchange(true)) strays_below(j.dir, "", j.known, true, &j.rest);
    for (size_t i; (i = j.next.fetch_add(1)) < j.m.games.size();) {
        held_lines l;
        if (!j.m.games[i].error)
            build_game(l, j.dir, j.out_dir, j.m.games[i], j.m.hash, j.times, i, &j.counts[i]);
        if (!folder_unchanged(j, i)) strays_below(j.dir, j.m.games[i].folder, j.known, false, &j.strays[i]);
        j.out->done(i, std::move(l));
    }
}

}  // namespace

int run_build(console& con, const build_options& o) {
    const fs::path dir = utf8_path(arg_to_utf8(o.dir));
    const fs::path out_dir = utf8_path(arg_to_utf8(o.out_dir));
    std::string why;
    manifest m;
    if (!read_tree_manifest(o.dir, dir, &m)) return exit_bad;
    if (!folder_fresh(out_dir, &why)) {
        std::fprintf(stderr, "velmora_ti: %s: %s\n", o.out_dir.c_str(), why.c_str());
        return exit_bad;
    }
    job j(dir, out_dir, m);
    j.rest_beside = !may_lie_inside(out_dir, dir);
    std::string native_dir;
    j.folder_times = native_path(dir, &native_dir) && host_folder_times_kept(native_dir.c_str());
    std::vector<uint64_t> sizes;
    for (const manifest_game& g : m.games) sizes.push_back(g.size);
    j.counts.resize(m.games.size());
    j.strays.resize(m.games.size());
    j.lock = host_lock_new();
    if (!j.lock) {
        std::fprintf(stderr, "velmora_ti: not enough memory\n");
        return exit_bad;
    }
    j.out = std::make_unique<in_order>(con, j.lock, sizes, !o.quiet && host_stderr_terminal());
    j.out->start();
    host_parallel(tree_threads(o.jobs), work, &j);
    j.out->end();
    host_lock_free(j.lock);
    tally n;
    for (const tally& t : j.counts) n.add(t);
    std::vector<std::string> stray = std::move(j.rest);
    if (!j.rest_beside) strays_below(dir, "", j.known, true, &stray);
    for (const std::vector<std::string>& s : j.strays) stray.insert(stray.end(), s.begin(), s.end());
    std::sort(stray.begin(), stray.end());
    held_lines rest;
    for (const std::string& s : stray) line(rest, "not in the manifest", s);
    n.stray = unsigned(stray.size());
    for (const auto& [is_name, s] : rest.parts) {
        if (is_name)
            con.name(s.c_str());
        else
            con.printf("%s", s.c_str());
    }
    con.printf("%u game files written, %u textures replaced, %u unchanged, %u refused, "
               "%u missing, %u files not in the manifest\n",
               n.written, n.replaced, n.unchanged, n.refused, n.missing, n.stray);
    return n.refused + n.missing + n.stray > 0 ? exit_failed : exit_ok;
}
