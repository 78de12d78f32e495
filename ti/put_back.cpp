// Putting one edited DDS file back into a texture, and writing outputs.
#include "ti/put_back.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/status.h"
#include "host/host.h"
#include "ti/encode.h"
#include "ti/image.h"

namespace {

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

// Whether the DDS file shows exactly the picture of own, the DDS file
// velmora_tc writes for the texture: the same size, and the same pixels in
// every level both have (a file of fewer levels leaves the others as they
// are, a file of more has its further ones unused).
bool same_picture(const std::vector<uint8_t>& file, const std::vector<uint8_t>& own) {
    dds_image a, b;
    std::string why;
    if (read_dds(file.data(), file.size(), &a, &why) != 0 ||
        read_dds(own.data(), own.size(), &b, &why) != 0)
        return false;
    if (a.width != b.width || a.height != b.height) return false;
    for (size_t i = 0; i < std::min(a.levels.size(), b.levels.size()); i++) {
        if (a.dxt1 && b.dxt1) {
            if (a.levels[i] != b.levels[i]) return false;
        } else if (level_pixels(a, i) != level_pixels(b, i)) {
            return false;
        }
    }
    return true;
}

}  // namespace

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

result replace_one(const game_file& g, const game_texture& t, const std::string& path,
                   uint8_t* out) {
    result r;
    std::vector<uint8_t> file;
    if (!read_whole(path, &file)) {
        r.what = outcome::refused;
        r.note = "cannot read the DDS file";
        return r;
    }
    std::vector<uint8_t> own;
    if (tc_output(g, t, &own) && (file == own || same_picture(file, own))) {
        r.what = outcome::unchanged;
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
    // The texture's bytes are kept when the picture gives them back: all of
    // them, or those of the levels it has (the others it would only make).
    const size_t at = t.at + gvrt_header_size;
    if (std::memcmp(g.block.get() + at, enc.data(), enc.size()) == 0 ||
        std::memcmp(g.block.get() + at, enc.data(), note.given_bytes) == 0) {
        r.what = outcome::unchanged;
        return r;
    }
    std::memcpy(out + at, enc.data(), enc.size());
    r.what = outcome::replaced;
    r.note = note_text(note);
    return r;
}

bool write_new(const std::string& path, const uint8_t* bytes, size_t n) {
    if (!host_part_write(path.c_str(), nullptr, 0, bytes, n)) return false;
    if (host_part_publish(path.c_str()) == HOST_PUBLISHED) return true;
    host_part_discard();
    return false;
}

bool is_part_name(const std::string& n) {
    return n.size() > 5 && n[0] == '.' && n.compare(n.size() - 5, 5, ".part") == 0;
}
