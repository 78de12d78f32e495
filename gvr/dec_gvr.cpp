// The GVRT chunk: header checks, the palette rules, the mipmap chain and
// the choice of converter.
//
// Chunk layout (offsets from the magic):
//   0  "GVRT"
//   4  chunk length, little-endian u32: the bytes after this field
//  10  palette byte: entry format in the upper nibble, flags in the lower
//  11  data format (the GameCube texture format number)
//  12  width, big-endian u16
//  14  height, big-endian u16
//  16  texture data: palette first for CI4/CI8, then every mipmap level tiled
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/byteorder.h"
#include "base/status.h"
#include "dds/dds.h"
#include "dds/dds_format.h"
#include "gvr/gvr.h"
#include "host/host.h"
#include "pixel/convert.h"
#include "pixel/formats.h"

namespace {

// The chunk length counts the 8 header bytes behind it as well as the data.
constexpr uint32_t gvrt_length_base = 8;

// Whether every one of the bytes / 2 big-endian RGB5A3 values at v is
// opaque (bit 15 set).
bool all_opaque(const uint8_t* v, uint32_t bytes) {
    uint8_t acc = 0x80;
    for (uint32_t i = 0; i + 1 < bytes; i += 2) acc &= v[i];
    return acc != 0;
}

// The texture as the converter sees it, for comparing its output with a
// file that exists under a fallback name.
struct conv_input {
    run_ctx* run;
    uint8_t fmt;
    const uint8_t* data;  // palette (if any) then index or pixel data
    uint32_t span;        // bytes the converter reads from data
    uint32_t total;
    uint32_t width, height;
    uint8_t palcode;
};

// Compares header and pixels with the open file, byte for byte.
bool file_holds(FILE* f, uint64_t size, const uint8_t* head, size_t head_len, const uint8_t* px,
                size_t len) {
    if (size != head_len + uint64_t(len)) return false;
    uint8_t buf[1 << 16];
    for (const auto& [p, n] : {std::pair{head, head_len}, std::pair{px, len}}) {
        for (size_t at = 0; at < n;) {
            const size_t want = n - at < sizeof buf ? n - at : sizeof buf;
            if (std::fread(buf, 1, want, f) != want || std::memcmp(buf, p + at, want) != 0)
                return false;
            at += want;
        }
    }
    return true;
}

// The file a comparison reads and what it found.
struct comparison {
    FILE* file = nullptr;
    uint64_t size = 0;
    bool equal = false;
};

// A converter sink that writes nothing: it only compares.
int compare_sink(void* ctx, const uint8_t* px, uint8_t code, uint8_t mips, uint32_t width,
                 uint32_t height, uint32_t len) {
    comparison& c = *static_cast<comparison*>(ctx);
    uint8_t head[dds::k_header_bytes];
    c.equal = dds_header(head, code, mips, int32_t(width), int32_t(height)) &&
              file_holds(c.file, c.size, head, sizeof head, px, len);
    return ST_OK;
}

// Whether the regular file at path (a link or anything else never is) holds
// exactly what the texture converts to. A comparison that finds the
// texture's own file did a conversion's work for a skip and is charged to
// the file's work budget like a conversion; one that finds another
// texture's file is not, as each moves the fallback number past a file that
// was there before the run.
// @return 1 it does, 0 it does not, -1 the budget does not hold the comparison
int output_is(const void* ctx, const char* path) {
    const conv_input& in = *static_cast<const conv_input*>(ctx);
    comparison c;
    if (host_open_regular(path, false, &c.file, &c.size) != HOST_OPENED) return 0;
    const read_handle owner(c.file);
    if (!in.run->budget.spend(in.span, false)) return -1;
    const pixel_sink sink{compare_sink, &c};
    if (gx_format_of(in.fmt).conv(in.run->px, in.data, in.total, in.width, in.height, in.palcode,
                                  sink) != ST_OK)
        c.equal = false;
    if (!c.equal) return 0;
    in.run->budget.spend(in.span);
    return 1;
}

// The sink of a conversion: the DDS writer, its failure reported as
// "dds_out"'s, a name taken at the last moment retried as a name taken at
// the choice would have been.
struct dds_target {
    run_ctx* run;
    const char* path;
};

// What the sink is about to publish, for telling whether a file that took
// a fallback name at the last moment holds this texture.
struct pending_output {
    run_ctx* run;
    const uint8_t* px;
    uint8_t code, mips;
    uint32_t width, height, len;
};

int holds_pending(const void* ctx, const char* path) {
    const pending_output& p = *static_cast<const pending_output*>(ctx);
    comparison c;
    if (host_open_regular(path, false, &c.file, &c.size) != HOST_OPENED) return 0;
    const read_handle owner(c.file);
    compare_sink(&c, p.px, p.code, p.mips, p.width, p.height, p.len);
    return c.equal ? 1 : 0;
}

int retry_name(void* ctx, const char* taken, const char** next) {
    const pending_output& p = *static_cast<const pending_output*>(ctx);
    return outname_taken(*p.run, taken, out_probe{holds_pending, &p}, next);
}

int write_sink(void* ctx, const uint8_t* px, uint8_t code, uint8_t mips, uint32_t width,
               uint32_t height, uint32_t len) {
    const dds_target& t = *static_cast<const dds_target*>(ctx);
    pending_output pending{t.run, px, code, mips, width, height, len};
    const name_retry retry{retry_name, &pending};
    return report_status(*t.run->rep,
                         dds_out(*t.run->rep, t.path, px, code, mips, int32_t(width),
                                 int32_t(height), len, &retry),
                         "dds_out");
}

}  // namespace

uint8_t gvr_out_code(const gvr_plan& plan, const uint8_t* chunk) {
    const gx_format& f = gx_format_of(plan.fmt);
    const uint8_t* tex = chunk + gvrt_header_size;
    switch (f.rule) {
        case out_rule::fixed:
            return f.out_code;
        case out_rule::by_opacity:
            return all_opaque(tex, plan.total) ? OUT_A1R5G5B5 : OUT_A8R8G8B8;
        case out_rule::by_palette:
            if (plan.pal_kind == pal_rgb565) return OUT_R5G6B5;
            return all_opaque(tex, plan.pal_bytes) ? OUT_A1R5G5B5 : OUT_A8R8G8B8;
        case out_rule::none:
            break;
    }
    return 0;
}

// Level sizes of a width x height texture at bpp bits per pixel within len
// bytes: level 0, then (square textures only) quarter-size levels down to a
// side of 8 while the data holds them whole.
// @return 0 with *total set, -1 when len is below level 0 or total is null
int calc_texsize(uint32_t width, uint32_t height, uint16_t bpp, uint32_t len, uint32_t* total) {
    // 65535 x 65535 at 32 bits is about 17 GB: the level sizes need 64 bits.
    const uint64_t level0 = uint64_t(width) * height * bpp / 8;
    if (!total || len < level0) return ST_FAIL;
    uint64_t sum = level0;
    // A width with no two neighbouring one bits; every power of two passes.
    if (width == height && ((width >> 1) & width) == 0) {
        uint64_t next = level0 >> 2;
        for (uint32_t side = width >> 1; sum + next <= len && side >= 8; side >>= 1) {
            sum += next;
            next >>= 2;
        }
    }
    *total = uint32_t(sum);
    return ST_OK;
}

// The palette byte of a CI4/CI8 texture, tested in this order: an intensity
// reading of the indices (upper nibble 0 with bit 1), an RGB565 palette
// (upper nibble 1) or an RGB5A3 palette (upper nibble 2) smaller than the
// data; anything else leaves the texture without bits per pixel.
int gvr_plan_of(const uint8_t* data, uint32_t size, gvr_plan* plan) {
    if (!data || !plan || size < gvrt_header_size || std::memcmp(data, "GVRT", 4) != 0)
        return ST_BAD_ARG;
    gvr_plan& p = *plan;
    p = {data[11], data[10], be16(data + 12), be16(data + 14), 0, 0, 0, 0};
    const uint32_t chunk_len = le32(data + 4);
    // A chunk length below 8 cannot hold its own header fields.
    if (uint32_t(p.width) * p.height == 0 || chunk_len < gvrt_length_base ||
        uint64_t(size) < uint64_t(chunk_len) + gvrt_length_base)
        return ST_BAD_ARG;
    uint32_t len = chunk_len - gvrt_length_base;

    // A format without converter counts as 0 bits per pixel: unsupported.
    const gx_format& stored = gx_format_of(p.fmt);
    uint16_t bpp = stored.converts ? stored.bpp : 0;
    if (stored.palette && bpp != 0) {
        const uint32_t palsize = (uint32_t(1) << bpp) * 2;
        const unsigned kind = p.pal >> 4;
        if (kind == 0 && (p.pal & 0x02)) {
            p.fmt = p.fmt == GX_CI4 ? GX_I4 : GX_I8;
        } else if ((kind == pal_rgb565 || kind == pal_rgb5a3) && palsize < len) {
            len -= palsize;
            p.pal_kind = uint8_t(kind);
            p.pal_bytes = palsize;
        } else {
            bpp = 0;
        }
    }
    if (p.width % 8 != 0 || p.height % 8 != 0 || bpp == 0 ||
        calc_texsize(p.width, p.height, bpp, len, &p.total) != ST_OK)
        return ST_UNSUPPORTED;
    // The levels calc_texsize took: each a quarter of the one before.
    uint64_t level = uint64_t(p.width) * p.height * bpp / 8, sum = level;
    p.levels = 1;
    while (sum < p.total) {
        level >>= 2;
        sum += level;
        p.levels++;
    }
    return ST_OK;
}

int convert_job(run_ctx& run, const texture_job& job) {
    run.force_flag = job.force_flag;
    run.img_counter = job.img_counter;
    naming_memo& m = run.names;
    std::memcpy(m.last_name, job.outname, outname_size);
    m.last_stem = job.last_stem;
    m.last_variant = job.last_variant;
    m.last_fallback = job.last_fallback;
    const gx_format& f = gx_format_of(job.fmt);
    dds_target target{&run, job.outname};
    const int r = f.conv(run.px, job.tex, job.total, job.width, job.height, job.palcode,
                         pixel_sink{write_sink, &target});
    return report_status(*run.rep, r, f.label);
}

// Converts the GVRT chunk at data (size bytes to the end of the enclosing
// block) into a DDS file named after name; the chunk is only read. With a
// pipe the texture is handed on once named, unless it is below the pipe's
// hand_on_from.
// @return 0 written, 1 skipped (output exists, also when its name was taken
//         at the last moment), 2 handed on to the run's pipe, -1 reported,
//         -501 missing argument or bad header (not reported)
int dec_gvr(run_ctx& run, const uint8_t* data, uint32_t size, const char* name) {
    if (!data || !name || size < gvrt_header_size || std::memcmp(data, "GVRT", 4) != 0)
        return ST_BAD_ARG;
    run.rep->texture_header(data[11], data[10], be16(data + 12), be16(data + 14));

    gvr_plan plan;
    const int st = gvr_plan_of(data, size, &plan);
    if (st == ST_BAD_ARG) return ST_BAD_ARG;
    if (st != ST_OK) return report_status(*run.rep, st, name);

    const gx_format& f = gx_format_of(plan.fmt);
    const uint8_t* tex = data + gvrt_header_size;
    // Only a palette format takes its code from the caller; the others choose it themselves.
    const uint8_t palcode = f.rule == out_rule::by_palette ? gvr_out_code(plan, data) : 0;
    const conv_input in = {&run,         plan.fmt,    tex,    plan.pal_bytes + plan.total,
                           plan.total,   plan.width,  plan.height, palcode};
    const out_probe same = {output_is, &in};
    char outname[outname_size];
    const int named = get_outname(run, name, outname, &same);
    if (named == ST_SKIP) return ST_SKIP;
    if (named != ST_OK) return ST_FAIL;  // the walk's budget ran out

    if (run.pipe && in.span >= run.pipe->hand_on_from) {
        texture_job job{plan.fmt,  palcode,   plan.width, plan.height, tex,
                        in.span,   plan.total, {},         run.names.last_stem,
                        run.names.last_variant, run.names.last_fallback, run.img_counter,
                        run.force_flag, run.pipe->skip_refund};
        std::memcpy(job.outname, outname, outname_size);
        run.pipe->hand_on(job);
        return ST_PENDING;
    }
    dds_target target{&run, outname};
    const int r = f.conv(run.px, tex, plan.total, plan.width, plan.height, palcode,
                         pixel_sink{write_sink, &target});
    return report_status(*run.rep, r, f.label);
}
