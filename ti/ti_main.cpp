// velmora_ti's commands: list, replace, extract and build.
//
//   velmora_ti list GAMEFILE
//   velmora_ti replace GAMEFILE DDSDIR OUTFILE
//   velmora_ti extract [-o DIR] [-j N] [-q] [--png] PATH...
//   velmora_ti build [-o OUT] [-j N] [-q] DIR
//   velmora_ti gallery [-j N] DIR
//   velmora_ti --help | --version
//
// Lines go to stdout, columns separated by tabs, through the console layer
// as velmora_tc prints: names from the game file and the file system as
// they are on a pipe, their control bytes as '?' on a terminal. Errors go to
// stderr.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "driver/console.h"
#include "base/status.h"
#include "host/host.h"
#include "ti/encode.h"
#include "ti/build.h"
#include "ti/extract.h"
#include "ti/gallery.h"
#include "ti/game.h"
#include "ti/put_back.h"
#include "ti/image.h"
#include "load/pack.h"
#include "ti/ti.h"

namespace {

constexpr int exit_ok = 0, exit_refused = 1, exit_bad = 2;

constexpr char usage_text[] =
    "usage: velmora_ti list GAMEFILE\n"
    "       velmora_ti replace GAMEFILE DDSDIR OUTFILE\n"
    "       velmora_ti extract [-o DIR] [-j N] [-q] [--png] PATH...\n"
    "       velmora_ti build [-o OUT] [-j N] [-q] DIR\n"
    "       velmora_ti gallery [-j N] DIR\n"
    "       velmora_ti --help | --version\n";

int usage() {
    std::fputs(usage_text, stderr);
    return exit_bad;
}

int help() {
    std::fputs(usage_text, stdout);
    std::fputs("\n"
               "list     prints each texture of GAMEFILE: its place, format, palette, size,\n"
               "         levels, the DDS pixel format and the DDS file it is put back from\n"
               "         (the name velmora_tc /f gives it in an empty folder).\n"
               "replace  puts the DDS files of the folder DDSDIR back into a copy of\n"
               "         GAMEFILE written as OUTFILE, which must not exist; a PNG file of\n"
               "         the DDS file's name (NAME.png for NAME.dds) is read as well, but\n"
               "         not both. A file that shows what the texture holds leaves it as\n"
               "         it is; when nothing changed, OUTFILE holds GAMEFILE's bytes.\n"
               "         Files in DDSDIR that no texture is put back from are listed.\n"
               "extract  writes every texture of the game files PATH names (folders are\n"
               "         walked) as the DDS file velmora_tc writes for it, into a folder per\n"
               "         game file below DIR (default: textures; it must be new or empty),\n"
               "         with DIR/velmora-manifest.json describing each file and texture.\n"
               "         -j N converts on N threads (default: every processor the process\n"
               "         may use); -q shows no progress line; --png writes level 0 of\n"
               "         each texture as a PNG file instead of the DDS file.\n"
               "build    writes into OUT (default: build; it must be new or empty) each game\n"
               "         file of DIR's manifest whose DDS or PNG files were edited, at its\n"
               "         folder's path: the game file must be the one extracted, and the\n"
               "         edited textures are put back as replace does. Files in DIR that\n"
               "         the manifest does not name, and missing ones, are listed. -j and\n"
               "         -q as for extract.\n"
               "gallery  writes DIR/index.html, a page that shows every texture of DIR's\n"
               "         manifest, and its pictures in DIR/velmora-gallery (both replaced\n"
               "         on every run); edited and missing images are marked. -j N as for\n"
               "         extract.\n"
               "\n"
               "Exit status: 0 done; 1 a file refused (OUTFILE not written) or files\n"
               "in DDSDIR that match no texture, or for extract a game file or texture\n"
               "that failed; 2 bad arguments, a file that cannot be read or written, or\n"
               "for extract a DIR that is not empty or PATHs whose folders would meet,\n"
               "for build a DIR without a manifest or an OUT that is not empty; for gallery\n"
               "1 an image that cannot be read, 2 a DIR without a manifest or an\n"
               "index.html or velmora-gallery that gallery did not write.\n",
               stdout);
    return exit_ok;
}

int version() {
    std::printf("velmora_ti %s\n", VELMORA_VERSION);
    return exit_ok;
}

// Loads the game file (with_copy: and the copy replace edits) and finds its
// textures; reports and fails when either cannot be done. @return 0, exit_bad
int open_game(const char* path, game_file* g, bool with_copy) {
    std::string why;
    if (load_game(path, g, &why, with_copy) != 0) {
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
    if (open_game(path, &g, false) != 0) return exit_bad;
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

std::string join(const char* dir, const std::string& name) {
    std::string p = dir;
    if (!p.empty() && p.back() != '/' && p.back() != '\\') p += '/';
    return p + name;
}

// The names of DDSDIR's entries that no texture is put back from, in byte
// order; a folder or the temporary file of an output being written is none
// of them.
std::vector<std::string> unmatched_in(const char* dds_dir, const game_file& g) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dds_dir, ec)) {
        std::error_code kind;
        if (e.is_directory(kind)) continue;  // a folder is no texture's file
        std::string n;
        try {
            n = e.path().filename().string();
        } catch (const std::exception&) {  // a name the code page cannot hold
            const std::u8string u = e.path().filename().u8string();
            n.assign(u.begin(), u.end());
        }
        const auto matches = [&](const game_texture& t) {
            return !t.dds.empty() && is_image_of(t.dds, n);
        };
        if (!is_part_name(n) && std::none_of(g.textures.begin(), g.textures.end(), matches))
            names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The game file's own bytes, read again: what OUTFILE holds when nothing
// changed (an AKLZ file is not packed again). @return false when it cannot be read
bool read_game_bytes(const char* path, large_block* bytes, size_t* n) {
    FILE* f = nullptr;
    uint64_t size = 0;
    if (host_open_regular(path, true, &f, &size) != HOST_OPENED) return false;
    const read_handle owner(f);
    *n = size_t(size);
    *bytes = alloc_large_block(*n);
    return *bytes && std::fread(bytes->get(), 1, *n, f) == *n;
}

int run_replace(console& con, const char* game_path, const char* dds_dir, const char* out_path) {
    if (host_exists(out_path)) {
        std::fprintf(stderr, "velmora_ti: %s: exists; it is never overwritten\n", out_path);
        return exit_bad;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(dds_dir, ec)) {
        std::fprintf(stderr, "velmora_ti: %s: %s\n", dds_dir,
                     std::filesystem::exists(dds_dir, ec) ? "not a folder" : "no such folder");
        return exit_bad;
    }
    game_file g;
    if (open_game(game_path, &g, true) != 0) return exit_bad;

    // The output is built in the walked copy, made the block again: edits go
    // there while every texture is still read from the block.
    large_block out = std::move(g.copy);
    std::memcpy(out.get(), g.block.get(), g.size);
    unsigned counts[4] = {};
    static const char* const words[] = {"kept", "replaced", "unchanged", "refused"};
    for (const game_texture& t : g.textures) {
        result r;
        std::string path;
        const int there = t.dds.empty() ? 0 : image_beside(join(dds_dir, t.dds), &path);
        if (there > 0) r = replace_one(g, t, path, out.get());
        if (there < 0) {
            r.what = outcome::refused;
            r.note = "a PNG file of the same name is there too; keep one of the two";
        }
        const unsigned k = unsigned(r.what);
        counts[k]++;
        con.printf("%s\t", words[k]);
        con.name(t.place.c_str());
        con.printf("\t");
        // The name of the file put back from: the end of its path, as long
        // as the DDS name.
        if (there > 0 && path.size() > t.dds.size())
            con.name(path.substr(path.size() - t.dds.size()).c_str());
        else
            print_dds_name(con, t);
        con.printf("%s%s\n", r.note.empty() ? "" : "\t", r.note.c_str());
    }
    const std::vector<std::string> unmatched = unmatched_in(dds_dir, g);
    for (const std::string& n : unmatched) {
        con.printf("unmatched\t");
        con.name(n.c_str());
        con.printf("\tno texture is put back from it\n");
    }
    con.printf("%u replaced, %u unchanged, %u refused, %u kept without a DDS file", counts[1],
               counts[2], counts[3], counts[0]);
    if (!unmatched.empty())
        con.printf(", %u %s matching no texture", unsigned(unmatched.size()),
                   unmatched.size() == 1 ? "file" : "files");
    con.printf("\n");
    if (counts[3] > 0) {
        con.name(out_path);
        con.printf(" not written: an image file was refused\n");
        return exit_refused;
    }

    // Packing needs room for a copy of the output and its decoding: the block
    // goes first. (The textures are not read again.) With nothing replaced,
    // the output is the game file itself, read again.
    g.block.reset();
    std::vector<uint8_t> packed;
    large_block same;
    size_t same_size = 0;
    bool written = false;
    if (counts[1] == 0) {
        out.reset();
        if (!read_game_bytes(game_path, &same, &same_size)) {
            std::fprintf(stderr, "velmora_ti: %s: cannot be read again\n", game_path);
            return exit_bad;
        }
        written = write_new(out_path, same.get(), same_size);
    } else if (g.aklz) {
        if (pack_aklz(out.get(), g.size, &packed) != ST_OK) {
            std::fprintf(stderr, "velmora_ti: AKLZ compression did not decode back; %s not written\n",
                         out_path);
            return exit_bad;
        }
        out.reset();
        written = write_new(out_path, packed.data(), packed.size());
    } else {
        written = write_new(out_path, out.get(), g.size);
    }
    if (!written) {
        std::fprintf(stderr, "velmora_ti: %s: cannot write (or it exists now)\n", out_path);
        return exit_bad;
    }
    con.printf("wrote ");
    con.name(out_path);
    con.printf("\n");
    return unmatched.empty() ? exit_ok : exit_refused;
}

// A table that did not reach standard output whole (a full disk, a closed
// pipe) is a failure, not a silent success. @return status, or exit_bad
int output_checked(int status) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
    std::fprintf(stderr, "velmora_ti: cannot write the standard output\n");
    return exit_bad;
}

// The options of extract and build, then their operands ("--" ends the
// options): -o DIR, -j N, -q, and --png where png is given.
// @return false after printing what is wrong
bool tree_options(int argc, char** argv, std::string* out, unsigned* jobs, bool* quiet,
                  bool* png, std::vector<std::string>* operands) {
    int i = 2;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; i++) {
        const std::string a = argv[i];
        if (a == "--") {
            i++;
            break;
        }
        if (a == "-q") {
            *quiet = true;
        } else if (a == "--png" && png) {
            *png = true;
        } else if ((a == "-o" || a == "-j") && i + 1 < argc) {
            const char* v = argv[++i];
            if (a == "-o") {
                *out = v;
                continue;
            }
            char* end = nullptr;
            const unsigned long n = std::strtoul(v, &end, 10);
            if (!*v || *end || n == 0 || n > 1024 || v[0] == '-') {
                std::fprintf(stderr, "velmora_ti: -j takes a number of threads from 1 to 1024\n");
                return false;
            }
            *jobs = unsigned(n);
        } else {
            std::fprintf(stderr, "velmora_ti: unknown option %s\n", argv[i]);
            return false;
        }
    }
    for (; i < argc; i++) operands->emplace_back(argv[i]);
    return !out->empty();
}

// extract [-o DIR] [-j N] [-q] [--png] PATH...
int extract_command(console& con, int argc, char** argv) {
    extract_options o;
    if (!tree_options(argc, argv, &o.out_dir, &o.jobs, &o.quiet, &o.png, &o.paths) ||
        o.paths.empty())
        return usage();
    return run_extract(con, o);
}

// build [-o OUT] [-j N] [-q] DIR
int build_command(console& con, int argc, char** argv) {
    build_options o;
    std::vector<std::string> dirs;
    if (!tree_options(argc, argv, &o.out_dir, &o.jobs, &o.quiet, nullptr, &dirs) || dirs.size() != 1)
        return usage();
    o.dir = dirs[0];
    return run_build(con, o);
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
    if (argc >= 2 && std::strcmp(argv[1], "extract") == 0)
        return output_checked(extract_command(con, argc, argv));
    if (argc >= 2 && std::strcmp(argv[1], "build") == 0)
        return output_checked(build_command(con, argc, argv));
    if (argc >= 2 && std::strcmp(argv[1], "gallery") == 0)
        return output_checked(gallery_command(con, argc, argv));
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return output_checked(help());
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) return output_checked(version());
    return usage();
}
