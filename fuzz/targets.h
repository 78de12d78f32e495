// Fuzz entry points, shared by the libFuzzer binaries and the replay test that
// runs the committed corpus and the kept regressions in every build.
//
// A target returns 0 for any input it handles; a wrong result it can detect
// itself (a round trip that does not come back) aborts, like a crash.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "container/container.h"
#include "host/host.h"
#include "load/load.h"
#include "base/byteorder.h"
#include "support/containers.h"
#include "support/gvr_build.h"
#include "support/lzss_enc.h"
#include "support/run.h"
#include "support/tile_enc.h"
#include "ti/digest.h"
#include "ti/game.h"
#include "ti/manifest.h"
#include "ti/png.h"
#include "ti/put_back.h"
#include "ti/ti.h"

// The names a target can hand on, chosen by the input's first byte; their
// extensions select each walker.
inline const char* fuzz_name(uint8_t pick) {
    static const char* const names[] = {"f.gvr", "f.mld", "f.mll", "f.mlk"};
    return names[pick & 3];
}

// Removes the DDS files that a run left in the working directory (always a
// scratch directory here), so the next input's textures are converted again
// instead of being skipped as existing.
inline void fuzz_remove_outputs() {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> done;
    for (const auto& e : fs::directory_iterator(".", ec)) {
        const std::string n = e.path().filename().string();
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dds") == 0) done.push_back(e.path());
    }
    for (const fs::path& p : done) fs::remove(p, ec);
}

// Moves a fuzzer into a fresh scratch directory under $TMPDIR (or /tmp), where
// its input files and DDS files land, and silences stdout. Aborts when either
// cannot be done, since a run elsewhere would litter the working directory.
inline void fuzz_enter_scratch_dir() {
    const char* base = std::getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/velmora_fuzz_XXXXXX";
    if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) std::abort();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

// The LZSS decoder on an arbitrary stream. The first four bytes choose the
// output size (at most 1 MiB); input and output are sized exactly, so the
// sanitizers see any access past either end. Then the whole input, as plain
// bytes, goes through the test encoder and back: the decoder must accept the
// stream and give back every byte.
inline int fuzz_lzss(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t out_size = be32(data) % (1u << 20);
    std::vector<uint8_t> in(data + 4, data + size);
    std::vector<uint8_t> out(out_size);
    // Any result will do here; the sanitizers watch the accesses.
    // Both kernels of the decoder where the host has the bit instructions.
    for (const bool bmi : {false, cpu_query().fast_bmi})
        (void)dec_lzss(in.data(), out.data(), in.data() + in.size(), out.data() + out.size(), bmi);

    if (size > (1u << 16)) return 0;
    const bytes plain(data, data + size);
    const bytes stream = lzss_encode(plain);
    bytes back(plain.size());
    int st = dec_lzss(stream.data(), back.data(), stream.data() + stream.size(),
                      back.data() + back.size(), cpu_query().fast_bmi);
    if (st != 0 || back != plain) {
        std::fprintf(stderr, "round trip of %zu bytes: status %d, %s\n", size, st,
                     back == plain ? "same bytes" : "other bytes");
        std::abort();
    }
    return 0;
}

// The dispatcher on an arbitrary block, as read_file hands a whole file over.
// The first byte picks the name (and so the extension that selects a walker).
// It writes DDS files into the working directory and prints to stdout.
inline int fuzz_data(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 22)) return 0;
    const char* name = fuzz_name(data[0]);
    std::vector<uint8_t> block(data + 1, data + size);
    tc_run run;
    (void)dec_data(run, block.data(), uint32_t(block.size()), name);  // any result will do
    fuzz_remove_outputs();
    return 0;
}

// velmora_ti's two walks of the game file name: of a copy of its block, and
// of the block itself with every rewritten table field put back. Both must
// find the same textures with the same plans, names and output formats, and
// the block must be as loaded afterwards. The second load also takes the
// file's digest from what it read, which must be that of the file's bytes.
inline bool fuzz_walks_agree(const char* name) {
    game_file a, b;
    std::string why;
    const bool la = load_game(name, &a, &why, true) == 0;
    const bool lb = load_game(name, &b, &why, false, 1, true) == 0;
    if (!la || !lb) return la == lb;
    bytes file;
    if (!read_whole(name, &file) || !b.digest || b.digest_size != file.size() || *b.digest != digest_hex(file.data(), file.size()))
        return false;
    if (find_textures(&a) != find_textures(&b) || a.textures.size() != b.textures.size())
        return false;
    for (size_t i = 0; i < a.textures.size(); i++) {
        const game_texture& x = a.textures[i];
        const game_texture& y = b.textures[i];
        const gvr_plan& p = x.plan;
        const gvr_plan& q = y.plan;
        if (x.place != y.place || x.chain != y.chain || x.at != y.at || x.size != y.size ||
            x.stored_fmt != y.stored_fmt || x.plan_status != y.plan_status || x.dds != y.dds ||
            x.out_code != y.out_code || p.fmt != q.fmt || p.pal != q.pal || p.width != q.width ||
            p.height != q.height || p.pal_kind != q.pal_kind || p.pal_bytes != q.pal_bytes ||
            p.total != q.total || p.levels != q.levels)
            return false;
    }
    return a.size == b.size && std::equal(a.block.get(), a.block.get() + a.size, b.block.get());
}

// The loader on an arbitrary file: the first byte picks the name, the rest is
// written to that file in the working directory, which read_file then loads
// under its real size (plain or AKLZ, with every size test on the way), and
// velmora_ti's two walks of it agree.
inline int fuzz_read_file(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 22)) return 0;
    const char* name = fuzz_name(data[0]);
    std::FILE* f = std::fopen(name, "wb");
    if (!f) std::abort();
    bool ok = std::fwrite(data + 1, 1, size - 1, f) == size - 1;
    if (std::fclose(f) != 0 || !ok) std::abort();
    char dir[path_size] = "";
    tc_run run;
    (void)read_file(run, dir, name, uint32_t(size - 1));  // any result will do
    if (!fuzz_walks_agree(name)) {
        std::fputs("velmora_ti's walk of the block itself differs from the walk of a copy\n", stderr);
        std::abort();
    }
    std::remove(name);
    fuzz_remove_outputs();
    return 0;
}

// The game file that the velmora_ti target replaces textures in: an AKLZ
// file holding an MLL with an MLD of one small texture of every format
// velmora_ti encodes (both palette kinds, the index-as-grey reading,
// mipmaps, an index prefix) and a CMPR texture at the top. The pixels are
// noise from a fixed seed.
inline bytes fuzz_ti_game() {
    // A 31-bit linear congruential generator, in 64 bits so that it never
    // wraps (the unsigned wrap check of the fuzz build would trap it).
    uint64_t seed = 1;
    auto noise = [&seed](size_t n, unsigned mod) {
        bytes b(n);
        for (uint8_t& v : b) {
            seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
            v = uint8_t((seed >> 16) % mod);
        }
        return b;
    };
    // fmt with levels levels from w x h down, behind pal_entries palette entries.
    auto texture = [&](uint8_t fmt, uint8_t palbyte, uint16_t w, uint16_t h, unsigned levels,
                       size_t pal_entries, const char* index = nullptr) {
        const unsigned mod = fmt == GX_I4 || fmt == GX_CI4 ? 16 : 256;
        std::vector<bytes> rows;
        for (unsigned l = 0; l < levels; l++)
            rows.push_back(noise(gx_rows_size(fmt, uint32_t(w) >> l, uint32_t(h) >> l), mod));
        bytes data = noise(2 * pal_entries, 256);
        const bytes tiled = tile_mips(fmt, rows, w, h);
        data.insert(data.end(), tiled.begin(), tiled.end());
        return make_gvrt(fmt, palbyte, w, h, data, {.index = index});
    };
    const bytes mld = make_mld({
        {"i4.gvr", texture(GX_I4, 0, 8, 8, 1, 0, "GCIX")},
        {"i8.gvr", texture(GX_I8, 0, 16, 16, 2, 0)},
        {"rgb565.gvr", texture(GX_RGB565, 0, 8, 8, 1, 0)},
        {"rgb5a3.gvr", texture(GX_RGB5A3, 0, 8, 8, 1, 0)},
        {"rgba8.gvr", texture(GX_RGBA8, 0, 8, 8, 1, 0)},
        {"ci4.gvr", texture(GX_CI4, 0x10, 8, 8, 1, 16)},
        {"ci8.gvr", texture(GX_CI8, 0x20, 8, 8, 1, 256)},
        {"ci8_grey.gvr", texture(GX_CI8, 0x02, 8, 8, 1, 0)},
    });
    return make_aklz(make_mll({{"tex.mld", mld}, {"top.gvr", texture(GX_CMPR, 0, 16, 16, 2, 0)}}));
}

// velmora_ti replace on that game file with one arbitrary DDS file: the
// first byte picks the texture, the rest is written as its DDS file, and
// the program runs in process as from the command line (DDS read, encode,
// AKLZ re-pack, publish). A game file it cannot use, or a copy that is
// not the game file with only that texture's bytes changed, aborts; so does
// a refusal that leaves OUTFILE or a temporary file behind.
inline int fuzz_ti(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static const bytes game = fuzz_ti_game();
    static const game_file before = [] {
        game_file g;
        std::string why;
        std::FILE* f = std::fopen("game.mll", "wb");
        bool ok = f && std::fwrite(game.data(), 1, game.size(), f) == game.size();
        if (!f || std::fclose(f) != 0 || !ok || load_game("game.mll", &g, &why) != 0) std::abort();
        find_textures(&g);
        std::remove("game.mll");
        return g;
    }();
    auto fail = [](const char* what) {
        std::fprintf(stderr, "velmora_ti replace: %s\n", what);
        std::abort();
    };
    auto put = [](const char* name, const uint8_t* b, size_t n) {
        std::FILE* f = std::fopen(name, "wb");
        if (!f) std::abort();
        bool ok = std::fwrite(b, 1, n, f) == n;
        if (std::fclose(f) != 0 || !ok) std::abort();
    };
    const game_texture& t = before.textures[data[0] % before.textures.size()];
    if (t.dds.empty()) fail("the fixed game file lost a DDS name");
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directory("dds", ec);
    put("game.mll", game.data(), game.size());
    const std::string dds = "dds/" + t.dds;
    put(dds.c_str(), data + 1, size - 1);

    std::string args[] = {"velmora_ti", "replace", "game.mll", "dds", "out.mll"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                    nullptr};
    const int st = ti_main(5, argv);
    std::fflush(stdout);
    if (st != 0 && st != 1) fail("exit status other than 0 or 1");
    game_file after;
    std::string why;
    const bool written = load_game("out.mll", &after, &why) == 0;
    if (st == 1 && fs::exists("out.mll", ec)) fail("OUTFILE written although a DDS file was refused");
    if (st == 0) {
        if (!written || !after.aklz) fail("no AKLZ OUTFILE after a good run");
        // Only the texture's own bytes (palette and levels) may differ.
        const size_t from = t.at + 16, to = from + t.plan.pal_bytes + t.plan.total;
        const uint8_t* a = before.block.get();
        const uint8_t* b = after.block.get();
        if (after.size != before.size || !std::equal(a, a + from, b) ||
            !std::equal(a + to, a + before.size, b + to))
            fail("bytes outside the replaced texture changed");
        after.name = before.name;  // the places start with the file's name
        find_textures(&after);
        if (after.textures.size() != before.textures.size()) fail("the copy has other textures");
        for (size_t i = 0; i < after.textures.size(); i++) {
            const game_texture& x = before.textures[i];
            const game_texture& y = after.textures[i];
            if (x.place != y.place || x.at != y.at || y.plan_status != x.plan_status ||
                y.plan.fmt != x.plan.fmt || y.plan.width != x.plan.width ||
                y.plan.height != x.plan.height || y.plan.levels != x.plan.levels ||
                y.plan.total != x.plan.total || y.dds != x.dds)
                fail("a texture of the copy is not the one of the game file");
        }
    }
    for (const auto& e : fs::directory_iterator(".", ec))
        if (e.path().filename().string().find(".part") != std::string::npos)
            fail("a temporary file was left");
    fs::remove("out.mll", ec);
    fs::remove(dds, ec);
    fs::remove("game.mll", ec);
    fs::remove("dds", ec);
    return 0;
}

// The manifest reader on arbitrary text. What it accepts must come back
// through the writer: written again it reads as the same manifest, and that
// text is written the same once more. Anything else is refused with a reason.
inline int fuzz_manifest(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    manifest m;
    std::string why;
    if (!manifest_read(text, &m, &why)) {
        if (why.empty()) {
            std::fprintf(stderr, "manifest refused without a reason\n");
            std::abort();
        }
        return 0;
    }
    const std::string again = manifest_text(m);
    manifest back;
    if (!manifest_read(again, &back, &why) || !(back == m) || manifest_text(back) != again) {
        std::fprintf(stderr, "manifest did not come back through the writer: %s\n", why.c_str());
        std::abort();
    }
    return 0;
}

// The PNG reader on arbitrary bytes. What it accepts is one level of
// width x height R, G, B, A pixels of the size the header gives (no side
// above 16,384), R = G = B throughout when it says grey; written again with
// the fewest channels that hold them (grey when it said grey) and read
// back, the pixels are the same. Anything else is refused with a reason.
inline int fuzz_png(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    auto fail = [](const char* what) {
        std::fprintf(stderr, "PNG reader: %s\n", what);
        std::abort();
    };
    dds_image img;
    std::string why;
    if (read_png(data, size, &img, &why) != 0) {
        if (why.empty()) fail("refused without a reason");
        if (!img.levels.empty()) fail("pixels left after a refusal");
        return 0;
    }
    uint32_t w = 0, h = 0;
    if (!png_size(data, size, &w, &h) || w != img.width || h != img.height)
        fail("not the header's size");
    if (w == 0 || h == 0 || w > 16384 || h > 16384) fail("a side out of range");
    if (img.levels.size() != 1 || img.levels[0].size() != size_t(w) * h * 4) fail("not one level of the size");
    const std::vector<uint8_t>& px = img.levels[0];
    if (img.grey)
        for (size_t i = 0; i < px.size(); i += 4)
            if (px[i] != px[i + 1] || px[i + 1] != px[i + 2]) fail("colour in a grey file");
    const unsigned channels = png_channels(px.data(), w, h, img.grey);
    if (img.grey != (channels <= 2)) fail("grey pixels that png_channels does not keep grey");
    std::vector<uint8_t> again;
    dds_image back;
    if (!write_png(px.data(), w, h, channels, &again)) fail("cannot write the pixels read");
    if (read_png(again.data(), again.size(), &back, &why) != 0 || back.width != w ||
        back.height != h || back.levels.size() != 1 || back.levels[0] != px || back.grey != img.grey)
        fail("the pixels written do not read back");
    return 0;
}
