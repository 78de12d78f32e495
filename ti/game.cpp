// Loading a game file and finding its textures through the walk's observer.
#include "ti/game.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "container/container.h"
#include "dds/dds.h"
#include "dds/dds_format.h"
#include "base/byteorder.h"
#include "base/status.h"
#include "host/host.h"
#include "load/load.h"
#include "pixel/convert.h"
#include "pixel/formats.h"
#include "ti/digest.h"
#include "ti/field_log.h"

namespace {

// What the walk reports when it finds nothing to print: only that the work
// limit stopped it.
struct quiet_reporter final : reporter {
    void texture_header(uint8_t, uint8_t, unsigned, unsigned) override {}
    void existing_file(const char*, bool) override {}
    void dds_written(uint8_t, const char*) override {}
    void dds_not_written(uint8_t) override {}
    void work_limit(const char*) override { stopped = true; }
    void error(int, const char*) override {}
    bool stopped = false;
};

// Notes each texture the walk meets, with its place, and the DDS name
// velmora_tc would give it in an empty folder.
struct finder final : walk_observer {
    finder(run_ctx& r, game_file* game, const uint8_t* walked, const field_log* l)
        : run(r), g(game), base(walked), log(l) {}
    void enter(const char* label) override { stack.emplace_back(label ? label : ""); }
    void leave() override { stack.pop_back(); }
    texture_result texture(const uint8_t* data, uint32_t size, const char* name) override;

    run_ctx& run;
    game_file* g;
    const uint8_t* base;  // the block walked: the copy, or the block itself
    const field_log* log;  // walking the block itself: what the walk rewrote
    std::vector<std::string> stack;
    // Names given so far, as the host compares names (letter case folded
    // where the host ignores it), and where each name's numbered search goes
    // on.
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, unsigned> next_variant;
    bool fold = host_same_name("a", "A");

    std::string key(const char* n) const {
        std::string k = n;
        if (fold)
            for (char& c : k) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return k;
    }
    // buf (outname_size bytes, a name before the rule for existing files)
    // as velmora_tc /f names it among the names given so far: itself, or
    // its first free _cNNNNN variant. @return false when every variant is given
    bool give_name(char* buf);
};

bool finder::give_name(char* buf) {
    if (taken.insert(key(buf)).second) return true;
    const size_t stem = std::strlen(buf) - 4;  // before ".dds"
    const std::string s(buf, stem);
    unsigned& n = next_variant.try_emplace(s, 1).first->second;
    for (; n <= 99999; n++) {
        std::snprintf(buf + stem, outname_size - stem, "_c%05u.dds", n);
        if (taken.insert(key(buf)).second) return true;
    }
    return false;
}

// As velmora_tc /f: a texture whose plan fails is a failure; one whose name
// an earlier texture took gets that name's first free _cNNNNN variant;
// every one with a name is converted.
texture_result finder::texture(const uint8_t* data, uint32_t size, const char* name) {
    game_texture t;
    for (size_t i = 0; i < stack.size(); i++) t.place += (i ? " > " : "") + stack[i];
    t.chain = stack;
    t.at = size_t(data - base);
    t.size = size;
    // The block as loaded, not as walked, holds the texture's true bytes.
    // Walking the block itself, the fields rewritten in the chunk's header
    // and then in the rest of the chunk are put back while it is read.
    const uint8_t* chunk = g->block.get() + t.at;
    std::vector<field_log::entry> now;
    if (log) {
        log->put_back(log->touching(t.at, std::min<size_t>(size, gvrt_header_size)), &now);
        const uint64_t span = size < gvrt_header_size
                                  ? size
                                  : std::min<uint64_t>(size, uint64_t(le32(chunk + 4)) + 8);
        log->put_again(now);
        log->put_back(log->touching(t.at, size_t(span)), &now);
    }
    t.stored_fmt = chunk[11];
    t.plan_status = gvr_plan_of(chunk, size, &t.plan);
    if (t.plan_status == ST_OK) t.out_code = gvr_out_code(t.plan, chunk);
    if (log) log->put_again(now);
    texture_result r = texture_result::failed;
    if (t.plan_status == ST_OK) {
        char buf[outname_size];
        base_outname(run, name, buf, false);
        const bool named = give_name(buf);
        r = named ? texture_result::converted : texture_result::skipped;
        if (named) t.dds = buf;
    }
    g->textures.push_back(std::move(t));
    return r;
}

}  // namespace

int load_game(const char* path, game_file* g, std::string* why, bool with_copy, unsigned threads,
              bool with_digest) {
    char dir[path_size] = "";
    if (std::strlen(path) >= sizeof dir) {
        *why = "path too long";
        return ST_FAIL;
    }
    host_dir_part(path, dir);
    g->name = path + std::strlen(dir);
    g->cpu = cpu_query();
    loaded_block b;
    b.keep_file = with_digest;
    switch (load_block(path, nullptr, g->cpu.fast_bmi, &b, nullptr, threads)) {
        case load_status::ok:
            break;
        case load_status::not_regular:
            *why = "not a regular file";
            return ST_FAIL;
        case load_status::size_range:
            *why = "size out of range for a game file";
            return ST_FAIL;
        case load_status::cannot_open:
            *why = "cannot open";
            return ST_FAIL;
        case load_status::no_memory:
            *why = "not enough memory";
            return ST_FAIL;
        case load_status::aklz_size_range:
        case load_status::aklz_too_short:
            *why = "AKLZ size out of range";
            return ST_FAIL;
        case load_status::aklz_damaged:
            *why = "AKLZ stream is damaged";
            return ST_FAIL;
    }
    g->aklz = b.aklz;
    g->size = b.size;
    g->block = std::move(b.data);
    if (with_digest) {
        const uint8_t* bytes = b.aklz ? b.file.get() : g->block.get();
        g->digest_size = b.aklz ? b.file_size : g->size;
        g->digest = digest_hex(bytes, size_t(g->digest_size), digest_kind::xxh128, g->cpu.avx2);
    }
    if (!with_copy) return ST_OK;
    g->copy = alloc_large_block(g->size);
    if (!g->copy) {
        *why = "not enough memory";
        return ST_FAIL;
    }
    return ST_OK;
}

bool find_textures(game_file* g) {
    quiet_reporter rep;
    run_ctx run(rep, g->cpu);
    g->textures.clear();
    // The copy, filled from the block, or the block itself with a log of
    // what the walk rewrites, put back afterwards.
    uint8_t* walked = g->copy ? g->copy.get() : g->block.get();
    if (g->copy) std::memcpy(walked, g->block.get(), g->size);
    field_log log(walked);
    finder f(run, g, walked, g->copy ? nullptr : &log);
    run.obs = &f;
    if (!g->copy) run.pipe = &log;
    (void)dec_data(run, walked, g->size, g->name.c_str());
    log.undo_all();
    return !rep.stopped;
}

std::string format_label(uint8_t fmt) {
    if (const char* name = gx_format_of(fmt).name) return name;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", unsigned(fmt));
    return hex;
}

std::string palette_label(const game_texture& t) {
    if (!gx_format_of(t.stored_fmt).palette) return "-";
    if (t.plan.pal_kind == pal_rgb565) return "RGB565";
    if (t.plan.pal_kind == pal_rgb5a3) return "RGB5A3";
    // The index-as-grey reading turns the format into I4 or I8.
    if (t.plan_status != ST_BAD_ARG && t.plan.fmt != t.stored_fmt) return "grey";
    return "unusable";
}

const char* out_label(uint8_t code) {
    const out_format* f = find_out_format(code);
    return f ? f->name : "-";
}

namespace {

// A converter sink that keeps the DDS file's bytes: header, then pixels.
int keep_dds(void* ctx, const uint8_t* px, uint8_t code, uint8_t mips, uint32_t width,
             uint32_t height, uint32_t len) {
    std::vector<uint8_t>& out = *static_cast<std::vector<uint8_t>*>(ctx);
    out.resize(dds::k_header_bytes);
    if (!dds_header(out.data(), code, mips, int32_t(width), int32_t(height))) return ST_FAIL;
    out.insert(out.end(), px, px + len);
    return ST_OK;
}

int keep_pieces(void* ctx, const uint8_t* px, uint8_t code, uint8_t mips, uint32_t width,
                uint32_t height, uint32_t len) {
    dds_pieces& out = *static_cast<dds_pieces*>(ctx);
    if (!dds_header(out.head, code, mips, int32_t(width), int32_t(height))) return ST_FAIL;
    out.body = px;
    out.body_len = len;
    return ST_OK;
}

// Converts t with px into sink.
bool convert(const game_file& g, const game_texture& t, pixel_ctx& px, const pixel_sink& sink) {
    if (t.plan_status != ST_OK) return false;
    const uint8_t* chunk = g.block.get() + t.at;
    const gx_format& f = gx_format_of(t.plan.fmt);
    const uint8_t palcode = f.rule == out_rule::by_palette ? gvr_out_code(t.plan, chunk) : 0;
    px.kernels = best_kernel_set(g.cpu);
    return f.conv(px, chunk + gvrt_header_size, t.plan.total, t.plan.width, t.plan.height,
                  palcode, sink) == ST_OK;
}

}  // namespace

bool tc_output(const game_file& g, const game_texture& t, std::vector<uint8_t>* dds) {
    pixel_ctx px;
    return convert(g, t, px, pixel_sink{keep_dds, dds});
}

bool tc_output(const game_file& g, const game_texture& t, pixel_ctx& px, dds_pieces* dds) {
    return convert(g, t, px, pixel_sink{keep_pieces, dds});
}
