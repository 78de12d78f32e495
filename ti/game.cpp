// Loading a game file and finding its textures through the walkers' observer seam.
#include "ti/game.h"

#include <cstdio>
#include <cstring>

#include "container/container.h"
#include "dds/dds_format.h"
#include "driver/driver.h"
#include "driver/status.h"
#include "host/host.h"
#include "load/load.h"
#include "pixel/byteorder.h"
#include "pixel/formats.h"

namespace {

// The most output one stream byte can stand for (see the loader).
constexpr uint64_t aklz_max_ratio = 9;

struct finder {
    game_file* g;
    const uint8_t* base;  // the walked copy
    std::vector<std::string> stack;
    std::vector<std::string> taken;
};

void on_enter(void* ctx, const char* label) {
    static_cast<finder*>(ctx)->stack.emplace_back(label ? label : "");
}

void on_leave(void* ctx) { static_cast<finder*>(ctx)->stack.pop_back(); }

// The DDS format code velmora_tc writes for a convertible texture at chunk.
uint8_t out_code_of(const gvr_plan& p, const uint8_t* chunk) {
    const uint8_t* tex = chunk + 16;
    // All opaque: every big-endian value's top bit set.
    auto opaque = [](const uint8_t* v, uint32_t bytes) {
        for (uint32_t i = 0; i + 1 < bytes; i += 2)
            if (!(v[i] & 0x80)) return false;
        return true;
    };
    switch (p.fmt) {
    case GX_I4:
    case GX_I8: return OUT_L8;
    case GX_RGB565: return OUT_R5G6B5;
    case GX_RGB5A3: return opaque(tex, p.total) ? OUT_A1R5G5B5 : OUT_A8R8G8B8;
    case GX_RGBA8: return OUT_A8R8G8B8;
    case GX_CI4:
    case GX_CI8:
        if (p.pal_kind == 1) return OUT_R5G6B5;
        return opaque(tex, p.pal_bytes) ? OUT_A1R5G5B5 : OUT_A8R8G8B8;
    default: return OUT_DXT1;
    }
}

int on_texture(void* ctx, uint8_t* data, uint32_t size, const char* name) {
    finder& f = *static_cast<finder*>(ctx);
    game_texture t;
    for (size_t i = 0; i < f.stack.size(); i++) t.place += (i ? " > " : "") + f.stack[i];
    t.at = size_t(data - f.base);
    t.size = size;
    // The block itself, not the walked copy, holds the texture's true bytes.
    const uint8_t* chunk = f.g->block.data() + t.at;
    t.stored_fmt = chunk[11];
    t.plan_status = gvr_plan_of(chunk, size, &t.plan);
    if (t.plan_status == ST_OK) {
        t.out_code = out_code_of(t.plan, chunk);
        char buf[outname_size];
        base_outname(name, buf, false);
        bool seen = false;
        for (const std::string& n : f.taken) seen = seen || host_same_name(n.c_str(), buf);
        if (!seen) {
            t.dds = buf;
            f.taken.push_back(t.dds);
        }
    }
    const int st = t.plan_status == ST_OK ? ST_OK : ST_FAIL;
    f.g->textures.push_back(std::move(t));
    return st;
}

}  // namespace

int load_game(const char* path, game_file* g, std::string* why) {
    char dir[256] = "";
    if (std::strlen(path) >= sizeof dir) {
        *why = "path too long";
        return ST_FAIL;
    }
    host_dir_part(path, dir);
    g->name = path + std::strlen(dir);
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *why = "cannot open";
        return ST_FAIL;
    }
    std::vector<uint8_t> raw;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) raw.insert(raw.end(), buf, buf + n);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
        *why = "cannot read";
        return ST_FAIL;
    }
    if (raw.size() < aklz_min_size || raw.size() > aklz_max_size) {
        *why = "size out of range for a game file";
        return ST_FAIL;
    }
    g->aklz = std::memcmp(raw.data(), aklz_magic, sizeof aklz_magic) == 0;
    if (!g->aklz) {
        g->block = std::move(raw);
        return ST_OK;
    }
    const uint32_t out = be32(raw.data() + 12);
    const size_t stream = raw.size() - aklz_header_size;
    if (out < aklz_min_size || out > aklz_max_size || out > aklz_max_ratio * uint64_t(stream)) {
        *why = "AKLZ size out of range";
        return ST_FAIL;
    }
    g->block.resize(out);
    if (dec_lzss(raw.data() + aklz_header_size, g->block.data(), raw.data() + raw.size(),
                 g->block.data() + out) != ST_OK) {
        *why = "AKLZ stream is damaged";
        return ST_FAIL;
    }
    return ST_OK;
}

void find_textures(game_file* g) {
    std::vector<uint8_t> copy = g->block;
    finder f{g, copy.data(), {}, {}};
    const walk_observer obs{on_enter, on_leave, on_texture, &f};
    img_counter = 0;
    force_flag = 0;
    g->textures.clear();
    walk_obs = &obs;
    (void)dec_data(copy.data(), uint32_t(copy.size()), g->name.c_str());
    walk_obs = nullptr;
}

std::string format_label(uint8_t fmt) {
    if (const char* name = gx_format_of(fmt).name) return name;
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", unsigned(fmt));
    return hex;
}

std::string palette_label(const game_texture& t) {
    if (!gx_format_of(t.stored_fmt).palette) return "-";
    if (t.plan.pal_kind == 1) return "RGB565";
    if (t.plan.pal_kind == 2) return "RGB5A3";
    // The index-as-grey reading turns the format into I4 or I8.
    if (t.plan_status != ST_BAD_ARG && t.plan.fmt != t.stored_fmt) return "grey";
    return "unusable";
}

const char* out_label(uint8_t code) {
    const out_format* f = find_out_format(code);
    return f ? f->name : "-";
}
