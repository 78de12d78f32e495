// The GVRT chunk: header checks, palette preparation, the mipmap chain and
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
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dds/dds.h"
#include "container/container.h"
#include "dds/dds_format.h"
#include "driver/console.h"
#include "driver/status.h"
#include "gvr/gvr.h"
#include "host/host.h"
#include "pixel/byteorder.h"
#include "pixel/convert.h"
#include "pixel/formats.h"
#include "pixel/tile.h"

namespace {

constexpr uint32_t gvrt_header_size = 16;
// The chunk length counts the 8 header bytes behind it as well as the data.
constexpr uint32_t gvrt_length_base = 8;

// Prepares the palette of plan in place at pal: little-endian words.
// @return the palette output format code (32, 33, 64), 0 without a palette
uint8_t prep_palette(const gvr_plan& plan, uint8_t* pal) {
    if (plan.pal_kind == 1) {
        (void)swap_bytes(pal, pal, plan.pal_bytes / 2, 2);
        return 32;
    }
    if (plan.pal_kind == 2) return swap_a3rgb5(pal, plan.pal_bytes);
    return 0;
}

// The texture as the converter will see it, for comparing its output with a
// file that exists under a fallback name.
struct conv_input {
    uint8_t fmt;
    const uint8_t* data;  // palette (if any) then index or pixel data
    uint32_t span;        // bytes the converter reads from data
    uint32_t total;
    uint32_t width, height;
    uint8_t palcode;
};

// The file being compared and what the comparison found; set up by
// output_is and filled in by compare_sink.
FILE* cmp_file = nullptr;
uint64_t cmp_size = 0;
bool cmp_equal = false;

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

// A converter sink that writes and prints nothing: it only compares.
int compare_sink(const char*, const uint8_t* px, uint8_t code, uint8_t mips, int32_t width,
                 int32_t height, uint32_t len) {
    uint8_t head[dds::k_header_bytes];
    cmp_equal = dds_header(head, code, mips, width, height) &&
                file_holds(cmp_file, cmp_size, head, sizeof head, px, len);
    return ST_OK;
}

// Whether the regular file at path (a link or anything else never is) holds
// exactly what the texture converts to. The conversion runs on a copy, so
// the loaded block stays as it is. A comparison that finds the texture's own
// file did a conversion's work for a skip and is charged to the file's work
// budget like a conversion; one that finds another texture's file is not, as
// each moves the fallback number past a file that was there before the run.
// @return 1 it does, 0 it does not, -1 the budget does not hold the comparison
int output_is(const void* ctx, const char* path) {
    const conv_input& in = *static_cast<const conv_input*>(ctx);
    if (host_open_regular(path, false, &cmp_file, &cmp_size) != HOST_OPENED) return 0;
    if (!walk_spend(in.span, false)) {
        std::fclose(cmp_file);
        return -1;
    }
    uint8_t* copy = static_cast<uint8_t*>(host_alloc_large(in.span));
    cmp_equal = false;
    if (copy) {
        std::memcpy(copy, in.data, in.span);
        if (gx_format_of(in.fmt).conv(path, copy, in.total, in.width, in.height, in.palcode,
                                      compare_sink) != ST_OK)
            cmp_equal = false;
        std::free(copy);
    }
    std::fclose(cmp_file);
    cmp_file = nullptr;
    if (!cmp_equal) return 0;
    walk_spend(in.span);
    return 1;
}

}  // namespace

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
        } else if ((kind == 1 || kind == 2) && palsize < len) {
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

// Converts the GVRT chunk at data (size bytes to the end of the enclosing
// block) into a DDS file named after name; rewrites a palette in place.
// @return 0 written, 1 skipped (output exists), -1 reported,
//         -501 missing argument or bad header (not reported)
int dec_gvr(uint8_t* data, uint32_t size, const char* name) {
    if (!data || !name || size < gvrt_header_size || std::memcmp(data, "GVRT", 4) != 0)
        return ST_BAD_ARG;
    con_printf("format:%02X %02X  width:%4u  height:%4u\n", data[11], data[10],
               unsigned(be16(data + 12)), unsigned(be16(data + 14)));

    gvr_plan plan;
    const int st = gvr_plan_of(data, size, &plan);
    if (st == ST_BAD_ARG) return ST_BAD_ARG;
    uint8_t* tex = data + gvrt_header_size;
    const uint8_t palcode = prep_palette(plan, tex);
    if (st != ST_OK) return errormes(st, name);

    const gx_format& f = gx_format_of(plan.fmt);
    const conv_input in = {plan.fmt, tex,      plan.pal_bytes + plan.total, plan.total,
                           plan.width, plan.height, palcode};
    const out_probe same = {output_is, &in};
    char outname[outname_size];
    const int named = get_outname(name, outname, &same);
    if (named == ST_SKIP) return ST_SKIP;
    if (named != ST_OK) return ST_FAIL;  // the walk's budget ran out

    // With /f a name taken before the file is published moves on to the next
    // numbered variant.
    dds_name_taken = outname_taken;
    const int r = f.conv(outname, tex, plan.total, plan.width, plan.height, palcode, dds_out);
    dds_name_taken = nullptr;
    return errormes(r, f.label);
}
