// Pixels to tiled texture bytes, format by format.
#include "ti/encode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/status.h"
#include "base/byteorder.h"
#include "pixel/convert.h"
#include "pixel/formats.h"
#include "pixel/tile.h"
#include "gvr/gvr.h"

namespace {

void enc_i4(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_i8(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_rgb565(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_rgb5a3(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_rgba8(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_ci4(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_ci8(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);
void enc_cmpr(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows);

// Indexed by format number, as gx_formats.
constexpr pixel_enc encoders[gx_format_count] = {
    /*  0 */ enc_i4,     /*  1 */ enc_i8,     /*  2 */ nullptr, /*  3 */ nullptr,
    /*  4 */ enc_rgb565, /*  5 */ enc_rgb5a3, /*  6 */ enc_rgba8, /*  7 */ nullptr,
    /*  8 */ enc_ci4,    /*  9 */ enc_ci8,    /* 10 */ nullptr, /* 11 */ nullptr,
    /* 12 */ nullptr,    /* 13 */ nullptr,    /* 14 */ enc_cmpr,
};

// 8-bit value to n bits, rounded: the reverse of widening by repeated top bits.
inline uint32_t narrow(uint32_t v, unsigned bits) {
    const uint32_t top = (1u << bits) - 1;
    return (v * top + 127) / 255;
}

// Bytes of one w x h level of format f, stored and in row order alike.
size_t level_size(const gx_format& f, uint32_t w, uint32_t h) {
    return size_t(level_bytes(w, h, f.bpp));
}

// One level of pixels (or indices) through the format's encoder and into
// tiles, appended to out.
void put_level(uint8_t fmt, const uint8_t* px, uint32_t w, uint32_t h, std::vector<uint8_t>* out) {
    const gx_format& f = gx_format_of(fmt);
    const size_t n = level_size(f, w, h);
    std::vector<uint8_t> rows(n);
    encoder_of(fmt)(px, w, h, rows.data());
    const size_t at = out->size();
    out->resize(at + n);
    uint8_t* dst = out->data() + at;
    if (f.tiles == tiling::ar_gb_halves) {
        // Tiles of A, R, G, B pixels, then each tile split into its alpha-red
        // and green-blue halves.
        std::vector<uint8_t> tiled(n);
        (void)tile_level(rows.data(), tiled.data(), w, h, f.depth);
        (void)tile(tiled.data(), dst, 2, uint32_t(n / 64), 1, 16, 16);
    } else {
        (void)tile_level(rows.data(), dst, w, h, f.depth);
        if (f.tiles == tiling::cmpr_blocks) swap_cmpr_blocks(dst, dst, uint32_t(n / 8));
    }
}

// Row bytes of 4-bit values (one per pixel at v), two per byte, left pixel high.
void pack_nibbles(const uint8_t* v, size_t n, uint8_t* rows) {
    for (size_t i = 0; i < n / 2; i++) rows[i] = uint8_t((v[2 * i] & 15) << 4 | (v[2 * i + 1] & 15));
}

// CI4/CI8: level 0 decides the palette. When every level-0 pixel, rounded
// to the palette format, is one of the stored entries the palette is kept;
// otherwise a new one is quantized from level 0. Each pixel of every level
// then takes the first entry it rounds to, or the nearest entry (lower
// levels made from level 0 hold blends of level 0's colours).
void encode_ci(const std::vector<std::vector<uint8_t>>& levels, const gx_target& t,
               std::vector<uint8_t>* out, encode_note* note) {
    const unsigned entries = 1u << gx_format_of(t.fmt).bpp;
    std::vector<uint16_t> values(entries);
    std::vector<bool> held(65536, false);
    for (unsigned i = 0; i < entries; i++) {
        values[i] = be16(&t.palette[2 * i]);
        held[values[i]] = true;
    }
    bool all = true;
    const std::vector<uint8_t>& top = levels[0];
    for (size_t i = 0; i < top.size() && all; i += 4)
        all = held[palette_value_of(&top[i], t.pal_kind)];
    std::vector<std::vector<uint8_t>> idx;
    if (all) {
        map_to_palette(levels, values, t.pal_kind, &idx);
    } else {
        quantize(levels, entries, t.pal_kind, &values, &idx);
        note->new_palette = true;
    }
    const size_t at = out->size();
    out->resize(at + 2 * entries);
    for (unsigned i = 0; i < entries; i++) put_be16(out->data() + at + 2 * i, values[i]);
    uint32_t w = t.width, h = t.height;
    for (const std::vector<uint8_t>& v : idx) {
        put_level(t.fmt, v.data(), w, h, out);
        w /= 2;
        h /= 2;
    }
}

}  // namespace

uint8_t grey_of(const uint8_t* px) {
    if (px[0] == px[1] && px[1] == px[2]) return px[0];
    // Rec. 601 luma weights in 1/256.
    return uint8_t((77u * px[0] + 150u * px[1] + 29u * px[2] + 128) >> 8);
}

uint8_t i4_of(uint8_t grey) { return uint8_t((grey + 8u) / 17u); }

uint16_t rgb565_of(const uint8_t* px) {
    return uint16_t(narrow(px[0], 5) << 11 | narrow(px[1], 6) << 5 | narrow(px[2], 5));
}

uint16_t rgb5a3_of(const uint8_t* px) {
    if (px[3] == 255)
        return uint16_t(0x8000u | narrow(px[0], 5) << 10 | narrow(px[1], 5) << 5 |
                        narrow(px[2], 5));
    return uint16_t((px[3] / 32u) << 12 | narrow(px[0], 4) << 8 | narrow(px[1], 4) << 4 |
                    narrow(px[2], 4));
}

std::string note_text(const encode_note& note) {
    std::string s;
    auto part = [&s](const std::string& p) { s += (s.empty() ? "" : ", ") + p; };
    auto range = [](uint32_t first, uint32_t last) {
        return first == last ? "level " + std::to_string(first)
                             : "levels " + std::to_string(first) + "-" + std::to_string(last);
    };
    if (note.file_levels < note.levels) part(range(note.file_levels, note.levels - 1) + " made from level 0");
    if (note.file_levels > note.levels) part(range(note.levels, note.file_levels - 1) + " of the file not used");
    if (note.dxt1_encoded) part("DXT1 blocks encoded");
    if (note.new_palette) part("new palette");
    return s;
}

level_filter filter_for(uint8_t fmt, uint8_t pal_kind) {
    switch (fmt) {
    case GX_I4:
    case GX_I8: return level_filter::stored;
    case GX_RGB565: return level_filter::colour;
    case GX_CI4:
    case GX_CI8: return pal_kind == pal_rgb565 ? level_filter::colour : level_filter::colour_alpha;
    default: return level_filter::colour_alpha;
    }
}

int encode_texture(const dds_image& img, const gx_target& t, std::vector<uint8_t>* out,
                   encode_note* note, std::string* why) {
    *note = {};
    if (img.width != t.width || img.height != t.height) {
        // The layout, when the reader named one: "DDS 16x8 (L8)".
        char buf[160];
        std::snprintf(buf, sizeof buf, "size differs: DDS %ux%u%s%.64s%s, texture %ux%u",
                      unsigned(img.width), unsigned(img.height), img.layout.empty() ? "" : " (",
                      img.layout.c_str(), img.layout.empty() ? "" : ")", unsigned(t.width),
                      unsigned(t.height));
        *why = buf;
        return ST_FAIL;
    }
    const gx_format& f = gx_format_of(t.fmt);
    if (!f.converts || !encoder_of(t.fmt) || img.levels.empty()) {
        *why = "format cannot be encoded";
        return ST_FAIL;
    }
    out->clear();
    note->levels = t.levels;
    note->file_levels = uint32_t(img.levels.size());

    // CMPR from DXT1 blocks: the blocks themselves, as far as the file has them.
    const bool blocks = t.fmt == GX_CMPR && img.dxt1;
    const uint32_t given = std::min(note->file_levels, t.levels);
    std::vector<std::vector<uint8_t>> px(t.levels);
    for (uint32_t l = 0; l < given; l++)
        if (!blocks || (l == 0 && given < t.levels)) px[l] = level_pixels(img, l);
    if (given < t.levels) {
        std::vector<std::vector<uint8_t>> made =
            make_levels(px[0].data(), t.width, t.height, t.levels, filter_for(t.fmt, t.pal_kind));
        for (uint32_t l = given; l < t.levels; l++) px[l] = std::move(made[l - 1]);
    }

    note->given_bytes = f.palette ? 2u << f.bpp : 0;
    for (uint32_t l = 0; l < given; l++) note->given_bytes += level_size(f, t.width >> l, t.height >> l);
    if (f.palette) {
        encode_ci(px, t, out, note);
        return ST_OK;
    }
    uint32_t w = t.width, h = t.height;
    for (uint32_t l = 0; l < t.levels; l++, w /= 2, h /= 2) {
        if (blocks && l < given) {
            // DXT1 blocks are already the rows CMPR tiles are made of.
            const size_t at = out->size();
            out->resize(at + img.levels[l].size());
            (void)tile_level(img.levels[l].data(), out->data() + at, w, h, f.depth);
            swap_cmpr_blocks(out->data() + at, out->data() + at, uint32_t(img.levels[l].size() / 8));
        } else {
            put_level(t.fmt, px[l].data(), w, h, out);
            if (t.fmt == GX_CMPR) note->dxt1_encoded = true;
        }
    }
    return ST_OK;
}

pixel_enc encoder_of(uint8_t fmt) { return fmt < gx_format_count ? encoders[fmt] : nullptr; }

namespace {

// The encoders of the format table.
void enc_i4(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows) {
    const size_t n = size_t(w) * h;
    for (size_t i = 0; i + 1 < n; i += 2)
        rows[i / 2] = uint8_t(i4_of(grey_of(px + 4 * i)) << 4 | i4_of(grey_of(px + 4 * i + 4)));
}

void enc_i8(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows) {
    for (size_t i = 0; i < size_t(w) * h; i++) rows[i] = grey_of(px + 4 * i);
}

void enc_rgb565(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows) {
    for (size_t i = 0; i < size_t(w) * h; i++) put_be16(rows + 2 * i, rgb565_of(px + 4 * i));
}

void enc_rgb5a3(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows) {
    for (size_t i = 0; i < size_t(w) * h; i++) put_be16(rows + 2 * i, rgb5a3_of(px + 4 * i));
}

void enc_rgba8(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows) {
    for (size_t i = 0; i < size_t(w) * h; i++) {
        rows[4 * i] = px[4 * i + 3];
        rows[4 * i + 1] = px[4 * i];
        rows[4 * i + 2] = px[4 * i + 1];
        rows[4 * i + 3] = px[4 * i + 2];
    }
}

void enc_ci4(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows) {
    pack_nibbles(px, size_t(w) * h, rows);
}

void enc_ci8(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows) {
    std::memcpy(rows, px, size_t(w) * h);
}

void enc_cmpr(const uint8_t* px, uint32_t w, uint32_t h, uint8_t* rows) { encode_dxt1(px, w, h, rows); }

}  // namespace
