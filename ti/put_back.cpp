// Putting one edited DDS or PNG file back into a texture, and writing outputs.
#include "ti/put_back.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/status.h"
#include "host/host.h"
#include "ti/encode.h"
#include "ti/image.h"
#include "ti/png.h"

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

// Whether one level of R, G, B, A pixels (a PNG file's) is level 0 of own,
// the DDS file velmora_tc writes for the texture. A PNG file holds level 0
// alone: like a DDS file of one level, it shows the texture when that level
// is the texture's.
bool same_level0(const dds_image& px, const std::vector<uint8_t>& own) {
    dds_image b;
    std::string why;
    if (read_dds(own.data(), own.size(), &b, &why) != 0 || px.width != b.width ||
        px.height != b.height)
        return false;
    const std::vector<uint8_t> pb = level_pixels(b, 0);
    return !pb.empty() && pb == px.levels[0];
}

// Reads a PNG file to be put back into t, refusing a size other than the
// texture's before anything is decoded. @return 0, -1 with *why
int read_png_for(const game_texture& t, const std::vector<uint8_t>& file, dds_image* img,
                 std::string* why) {
    uint32_t w = 0, h = 0;
    if (png_size(file.data(), file.size(), &w, &h) && (w != t.plan.width || h != t.plan.height)) {
        *why = "size differs: PNG " + std::to_string(w) + "x" + std::to_string(h) + ", texture " +
               std::to_string(t.plan.width) + "x" + std::to_string(t.plan.height);
        return -1;
    }
    return read_png(file.data(), file.size(), img, why);
}

// The name of the PNG file beside a DDS name: its ".dds" as ".png".
std::string png_name(const std::string& dds) {
    return dds.size() > 4 ? dds.substr(0, dds.size() - 4) + ".png" : dds;
}

}  // namespace

bool png_of_dds(const std::vector<uint8_t>& dds, std::vector<uint8_t>* png, std::string* why) {
    dds_image img;
    if (read_dds(dds.data(), dds.size(), &img, why) != 0) {
        *why = "the DDS reader cannot read it: " + *why;
        return false;
    }
    const std::vector<uint8_t> px = img.levels.empty() ? std::vector<uint8_t>{} : level_pixels(img, 0);
    if (px.empty()) {
        *why = "the DDS reader gives no pixels for it";
        return false;
    }
    const unsigned channels = png_channels(px.data(), img.width, img.height, img.grey);
    if (!write_png(px.data(), img.width, img.height, channels, png)) {
        *why = "the PNG writer cannot write it";
        return false;
    }
    return true;
}

int image_beside(const std::string& dds_path, std::string* path) {
    const std::string png = png_name(dds_path);
    const bool dds_there = host_exists(dds_path.c_str()), png_there = host_exists(png.c_str());
    if (dds_there && png_there) return -1;
    if (!dds_there && !png_there) return 0;
    *path = dds_there ? dds_path : png;
    return 1;
}

bool is_image_of(const std::string& dds, const std::string& name) {
    return host_same_name(dds.c_str(), name.c_str()) ||
           host_same_name(png_name(dds).c_str(), name.c_str());
}

namespace {

// The bytes of the file: the size it is expected to have (0 when unknown)
// in one read, then whatever more there is.
template <class Bytes>
bool read_all(const std::string& path, Bytes* out, uint64_t expected) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    if (expected > 0) {
        out->resize(size_t(expected));
        out->resize(std::fread(out->data(), 1, out->size(), f));
    }
    typename Bytes::value_type buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

}  // namespace

bool read_whole(const std::string& path, std::vector<uint8_t>* out) { return read_all(path, out, 0); }
bool read_whole(const std::string& path, std::string* out, uint64_t expected) {
    return read_all(path, out, expected);
}

result replace_one(const game_file& g, const game_texture& t, const std::string& path,
                   uint8_t* out) {
    result r;
    std::vector<uint8_t> file;
    if (!read_whole(path, &file)) {
        r.what = outcome::refused;
        r.note = "cannot read the file";
        return r;
    }
    // A PNG file is known by its signature, whatever its name; anything
    // else is read as a DDS file.
    const bool png = is_png(file.data(), file.size());
    std::vector<uint8_t> own;
    const bool has_own = tc_output(g, t, &own);
    if (has_own && !png && (file == own || same_picture(file, own))) {
        r.what = outcome::unchanged;
        return r;
    }
    dds_image img;
    std::vector<uint8_t> enc;
    encode_note note;
    std::string why;
    const int read = png ? read_png_for(t, file, &img, &why)
                         : read_dds(file.data(), file.size(), &img, &why);
    if (read == 0 && png && has_own && same_level0(img, own)) {
        r.what = outcome::unchanged;
        return r;
    }
    if (read != 0 || encode_texture(img, target_of(g, t), &enc, &note, &why) != 0) {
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
    return write_new(path, nullptr, 0, bytes, n);
}

bool write_new(const std::string& path, const uint8_t* head, size_t head_len, const uint8_t* body,
               size_t n, uint64_t* mtime) {
    if (!host_part_write(path.c_str(), head, head_len, body, n)) return false;
    uint64_t size = 0;
    if (mtime && (!host_part_stamp(&size, mtime) || size != uint64_t(head_len) + n)) *mtime = 0;
    if (host_part_publish(path.c_str()) == HOST_PUBLISHED) return true;
    host_part_discard();
    return false;
}

bool is_part_name(const std::string& n) {
    return n.size() > 5 && n[0] == '.' && n.compare(n.size() - 5, 5, ".part") == 0;
}
