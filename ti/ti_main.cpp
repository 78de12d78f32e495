// velmora_ti's commands: list and replace.
//
//   velmora_ti list GAMEFILE
//   velmora_ti replace GAMEFILE DDSDIR OUTFILE
//
// Lines go to stdout, columns separated by tabs, through the console layer
// as velmora_tc prints: names from the game file and the file system as
// they are on a pipe, their control bytes as '?' on a terminal. Errors go to
// stderr.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/console.h"
#include "base/status.h"
#include "host/host.h"
#include "ti/encode.h"
#include "ti/game.h"
#include "ti/image.h"
#include "load/pack.h"
#include "ti/ti.h"

namespace {

constexpr int exit_ok = 0, exit_refused = 1, exit_bad = 2;

int usage() {
    std::fprintf(stderr,
                 "usage: velmora_ti list GAMEFILE\n"
                 "       velmora_ti replace GAMEFILE DDSDIR OUTFILE\n");
    return exit_bad;
}

// Loads the game file and finds its textures; reports and fails when either
// cannot be done. @return 0, exit_bad
int open_game(const char* path, game_file* g) {
    std::string why;
    if (load_game(path, g, &why) != 0) {
        std::fprintf(stderr, "velmora_ti: %s: %s\n", path, why.c_str());
        return exit_bad;
    }
    if (!find_textures(g))
        std::fprintf(stderr,
                     "velmora_ti: %s: work limit reached, textures after that point left out\n",
                     path);
    if (g->textures.empty()) {
        std::fprintf(stderr, "velmora_ti: %s: no textures found\n", path);
        return exit_bad;
    }
    return 0;
}

std::string size_label(const game_texture& t) {
    return std::to_string(t.plan.width) + "x" + std::to_string(t.plan.height);
}

// The DDS name column: the name, or "-" when velmora_tc writes no file.
void print_dds_name(console& con, const game_texture& t) {
    if (t.dds.empty())
        con.printf("-");
    else
        con.name(t.dds.c_str());
}

int run_list(console& con, const char* path) {
    game_file g;
    if (open_game(path, &g) != 0) return exit_bad;
    con.printf("place\tformat\tpalette\tsize\tlevels\tdds_format\tdds\n");
    for (const game_texture& t : g.textures) {
        const bool ok = t.plan_status == ST_OK;
        const std::string levels = ok ? std::to_string(t.plan.levels) : "-";
        con.name(t.place.c_str());
        con.printf("\t%s\t%s\t%s\t%s\t%s\t", format_label(t.stored_fmt).c_str(),
                   palette_label(t).c_str(), size_label(t).c_str(), levels.c_str(),
                   ok ? out_label(t.out_code) : "-");
        print_dds_name(con, t);
        con.printf("\n");
    }
    return exit_ok;
}

// Reads a whole file. @return false when it cannot be read
bool read_whole(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    out->clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

// What happened to one texture.
enum class outcome { kept, replaced, unchanged, refused };

struct result {
    outcome what = outcome::kept;
    std::string note;  // how it was encoded, or why it was refused
};

// The texture's target: format, palette, size and levels from its plan.
gx_target target_of(const game_file& g, const game_texture& t) {
    gx_target tg;
    tg.fmt = t.plan.fmt;
    tg.pal_kind = t.plan.pal_kind;
    tg.width = t.plan.width;
    tg.height = t.plan.height;
    tg.levels = t.plan.levels;
    const uint8_t* pal = g.block.get() + t.at + gvrt_header_size;
    tg.palette.assign(pal, pal + t.plan.pal_bytes);
    return tg;
}

// Re-encodes t from the DDS at path into out (the output block).
result replace_one(const game_file& g, const game_texture& t, const std::string& path,
                   uint8_t* out) {
    result r;
    std::vector<uint8_t> file;
    if (!read_whole(path, &file)) {
        r.what = outcome::refused;
        r.note = "cannot read the DDS file";
        return r;
    }
    dds_image img;
    std::vector<uint8_t> enc;
    encode_note note;
    std::string why;
    if (read_dds(file.data(), file.size(), &img, &why) != 0 ||
        encode_texture(img, target_of(g, t), &enc, &note, &why) != 0) {
        r.what = outcome::refused;
        r.note = why;
        return r;
    }
    const size_t at = t.at + gvrt_header_size;
    if (std::memcmp(g.block.get() + at, enc.data(), enc.size()) == 0) {
        r.what = outcome::unchanged;
        return r;
    }
    std::memcpy(out + at, enc.data(), enc.size());
    r.what = outcome::replaced;
    std::vector<std::string> how;
    if (note.made_levels) how.push_back("lower levels made by box filter");
    if (note.dxt1_encoded) how.push_back("DXT1 blocks encoded");
    if (note.new_palette) how.push_back("new palette");
    for (size_t i = 0; i < how.size(); i++) r.note += (i ? ", " : "") + how[i];
    return r;
}

// Writes bytes to a temporary file beside path and gives it the name path,
// never replacing an entry (the same publish as velmora_tc's DDS files).
// @return true when path holds the bytes
bool write_new(const std::string& path, const uint8_t* bytes, size_t n) {
    if (!host_part_write(path.c_str(), nullptr, 0, bytes, n)) return false;
    if (host_part_publish(path.c_str()) == HOST_PUBLISHED) return true;
    host_part_discard();
    return false;
}

std::string join(const char* dir, const std::string& name) {
    std::string p = dir;
    if (!p.empty() && p.back() != '/' && p.back() != '\\') p += '/';
    return p + name;
}

int run_replace(console& con, const char* game_path, const char* dds_dir, const char* out_path) {
    if (host_exists(out_path)) {
        std::fprintf(stderr, "velmora_ti: %s: exists; it is never overwritten\n", out_path);
        return exit_bad;
    }
    game_file g;
    if (open_game(game_path, &g) != 0) return exit_bad;

    // The output is built in the walked copy, made the block again: edits go
    // there while every texture is still read from the block.
    large_block out = std::move(g.copy);
    std::memcpy(out.get(), g.block.get(), g.size);
    unsigned counts[4] = {};
    static const char* const words[] = {"kept", "replaced", "unchanged", "refused"};
    for (const game_texture& t : g.textures) {
        result r;
        const std::string path = t.dds.empty() ? "" : join(dds_dir, t.dds);
        if (!path.empty() && host_exists(path.c_str())) r = replace_one(g, t, path, out.get());
        const unsigned k = unsigned(r.what);
        counts[k]++;
        con.printf("%s\t", words[k]);
        con.name(t.place.c_str());
        con.printf("\t");
        print_dds_name(con, t);
        con.printf("%s%s\n", r.note.empty() ? "" : "\t", r.note.c_str());
    }
    con.printf("%u replaced, %u unchanged, %u refused, %u kept without a DDS file\n", counts[1],
               counts[2], counts[3], counts[0]);
    if (counts[3] > 0) {
        con.name(out_path);
        con.printf(" not written: a DDS file was refused\n");
        return exit_refused;
    }

    // Packing needs room for a copy of the output and its decoding: the block
    // goes first. (The textures are not read again.)
    g.block.reset();
    std::vector<uint8_t> packed;
    if (g.aklz) {
        if (pack_aklz(out.get(), g.size, &packed) != ST_OK) {
            std::fprintf(stderr, "velmora_ti: AKLZ compression did not decode back; %s not written\n",
                         out_path);
            return exit_bad;
        }
        out.reset();
    }
    const bool written = g.aklz ? write_new(out_path, packed.data(), packed.size())
                                : write_new(out_path, out.get(), g.size);
    if (!written) {
        std::fprintf(stderr, "velmora_ti: %s: cannot write (or it exists now)\n", out_path);
        return exit_bad;
    }
    con.printf("wrote ");
    con.name(out_path);
    con.printf("\n");
    return exit_ok;
}

// A table that did not reach standard output whole (a full disk, a closed
// pipe) is a failure, not a silent success. @return status, or exit_bad
int output_checked(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "velmora_ti: cannot write the standard output\n");
    return exit_bad;
}

}  // namespace

int ti_main(int argc, char** argv) {
    host_start_run();
    console con;  // standard output, as velmora_tc prints it
    con.init();
    if (argc == 3 && std::strcmp(argv[1], "list") == 0)
        return output_checked(run_list(con, argv[2]));
    if (argc == 5 && std::strcmp(argv[1], "replace") == 0)
        return output_checked(run_replace(con, argv[2], argv[3], argv[4]));
    return usage();
}
