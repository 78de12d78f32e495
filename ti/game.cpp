// Loading a game file and finding its textures through the walk's observer.
#include "ti/game.h"

#include <cstdio>
#include <cstring>

#include "container/container.h"
#include "dds/dds_format.h"
#include "base/status.h"
#include "host/host.h"
#include "load/load.h"
#include "pixel/formats.h"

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
    finder(run_ctx& r, game_file* game, const uint8_t* walked) : run(r), g(game), base(walked) {}
    void enter(const char* label) override { stack.emplace_back(label ? label : ""); }
    void leave() override { stack.pop_back(); }
    texture_result texture(const uint8_t* data, uint32_t size, const char* name) override;

    run_ctx& run;
    game_file* g;
    const uint8_t* base;  // the walked copy
    std::vector<std::string> stack;
    std::vector<std::string> taken;
};

// As velmora_tc: a texture whose plan fails is a failure; one whose name an
// earlier texture took is skipped as existing (and charged as a skip);
// every other one is converted.
texture_result finder::texture(const uint8_t* data, uint32_t size, const char* name) {
    game_texture t;
    for (size_t i = 0; i < stack.size(); i++) t.place += (i ? " > " : "") + stack[i];
    t.at = size_t(data - base);
    t.size = size;
    // The block itself, not the walked copy, holds the texture's true bytes.
    const uint8_t* chunk = g->block.get() + t.at;
    t.stored_fmt = chunk[11];
    t.plan_status = gvr_plan_of(chunk, size, &t.plan);
    texture_result r = texture_result::failed;
    if (t.plan_status == ST_OK) {
        t.out_code = gvr_out_code(t.plan, chunk);
        char buf[outname_size];
        base_outname(run, name, buf, false);
        bool seen = false;
        for (const std::string& n : taken) seen = seen || host_same_name(n.c_str(), buf);
        r = seen ? texture_result::skipped : texture_result::converted;
        if (!seen) {
            t.dds = buf;
            taken.push_back(t.dds);
        }
    }
    g->textures.push_back(std::move(t));
    return r;
}

}  // namespace

int load_game(const char* path, game_file* g, std::string* why) {
    char dir[path_size] = "";
    if (std::strlen(path) >= sizeof dir) {
        *why = "path too long";
        return ST_FAIL;
    }
    host_dir_part(path, dir);
    g->name = path + std::strlen(dir);
    g->cpu = cpu_query();
    loaded_block b;
    switch (load_block(path, nullptr, g->cpu.fast_bmi, &b)) {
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
    g->copy = alloc_large_block(g->size);
    if (!g->copy) {
        *why = "not enough memory";
        return ST_FAIL;
    }
    return ST_OK;
}

bool find_textures(game_file* g) {
    std::memcpy(g->copy.get(), g->block.get(), g->size);
    quiet_reporter rep;
    run_ctx run(rep, g->cpu);
    finder f(run, g, g->copy.get());
    run.obs = &f;
    g->textures.clear();
    (void)dec_data(run, g->copy.get(), g->size, g->name.c_str());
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
