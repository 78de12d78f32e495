// PNG files in and out through the stb image library.
#include "ti/png.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include <stb_image.h>
#include <stb_image_write.h>

#include "base/byteorder.h"

namespace {

constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Frees what the library allocated when it goes out of scope.
struct freed {
    void* p;
    ~freed() { std::free(p); }
};

// The writer's output, appended to a byte vector.
void append(void* ctx, void* data, int n) {
    const uint8_t* b = static_cast<const uint8_t*>(data);
    static_cast<std::vector<uint8_t>*>(ctx)->insert(static_cast<std::vector<uint8_t>*>(ctx)->end(), b, b + n);
}

// The file without its IDAT chunks of no bytes, or empty when it has none.
// The library copies a chunk's bytes to the end of the image data read so
// far, which before the first data is a null pointer: with no bytes to
// copy nothing is written, but passing memcpy a null pointer is undefined
// all the same, and the sanitizers stop on it. Such a chunk holds nothing,
// so the file means the same without it. Chunks are walked while they fit
// in the file; what follows a chunk that does not is kept as it is.
std::vector<uint8_t> without_empty_idat(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    size_t at = sizeof signature, kept = 0;
    while (size - at >= 12) {
        const uint64_t next = uint64_t(at) + 12 + be32(data + at);
        if (next > size) break;
        if (next == at + 12 && std::memcmp(data + at + 4, "IDAT", 4) == 0) {
            out.insert(out.end(), data + kept, data + at);
            kept = at + 12;
        }
        at = size_t(next);
    }
    if (kept != 0) out.insert(out.end(), data + kept, data + size);
    return out;
}

}  // namespace

bool is_png(const uint8_t* data, size_t size) {
    return size >= sizeof signature && std::memcmp(data, signature, sizeof signature) == 0;
}

bool png_size(const uint8_t* data, size_t size, uint32_t* w, uint32_t* h) {
    // The signature, then the IHDR chunk: length 13, its type, width, height.
    if (!is_png(data, size) || size < 8 + 8 + 13 || be32(data + 8) != 13 ||
        std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    *w = be32(data + 16);
    *h = be32(data + 20);
    return true;
}

int read_png(const uint8_t* data, size_t size, dds_image* img, std::string* why) {
    *img = dds_image{};
    if (!is_png(data, size)) {
        *why = "not a PNG file";
        return -1;
    }
    if (size > size_t(std::numeric_limits<int>::max())) {
        *why = "PNG file larger than 2 GiB";
        return -1;
    }
    const std::vector<uint8_t> cut = without_empty_idat(data, size);
    if (!cut.empty()) {
        data = cut.data();
        size = cut.size();
    }
    int w = 0, h = 0, channels = 0;
    // Every file is read at 16 bits, so that 16-bit samples are rounded, not
    // cut, to 8 bits; an 8-bit sample v comes as v * 257 and goes back to v.
    freed px{stbi_load_16_from_memory(data, int(size), &w, &h, &channels, 4)};
    if (!px.p) {
        *why = std::string("PNG file cannot be read: ") + stbi_failure_reason();
        return -1;
    }
    const uint16_t* v = static_cast<const uint16_t*>(px.p);
    std::vector<uint8_t> level(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < level.size(); i++) level[i] = uint8_t((uint32_t(v[i]) * 255 + 32767) / 65535);
    img->width = uint32_t(w);
    img->height = uint32_t(h);
    img->grey = channels <= 2;
    img->levels.push_back(std::move(level));
    return 0;
}

bool write_png(const uint8_t* rgba, uint32_t w, uint32_t h, unsigned channels,
               std::vector<uint8_t>* out) {
    if (channels < 1 || channels > 4 || w == 0 || h == 0 || w > 16384 || h > 16384) return false;
    std::vector<uint8_t> packed(size_t(w) * h * channels);
    for (size_t i = 0, n = size_t(w) * h; i < n; i++) {
        const uint8_t* p = rgba + i * 4;
        uint8_t* q = packed.data() + i * channels;
        if (channels <= 2) {
            q[0] = p[0];
            if (channels == 2) q[1] = p[3];
        } else {
            std::memcpy(q, p, channels);
        }
    }
    out->clear();
    return stbi_write_png_to_func(append, out, int(w), int(h), int(channels), packed.data(),
                                  int(w * channels)) != 0;
}

unsigned png_channels(const uint8_t* rgba, uint32_t w, uint32_t h, bool grey) {
    bool alpha = false;
    for (size_t i = 0, n = size_t(w) * h; i < n; i++) {
        const uint8_t* p = rgba + 4 * i;
        alpha = alpha || p[3] != 255;
        grey = grey && p[0] == p[1] && p[1] == p[2];
    }
    return (grey ? 1u : 3u) + (alpha ? 1u : 0u);
}
