#include "support/dds_build.h"

#include "base/byteorder.h"
#include "dds/dds_read.h"
#include "ti/image.h"
#include "ti/png.h"

namespace {

bytes header(uint32_t pf_flags, uint32_t fourcc, uint32_t bits, uint32_t rm, uint32_t gm,
             uint32_t bm, uint32_t am, uint32_t w, uint32_t h, uint32_t levels) {
    bytes d(128, 0);
    d[0] = 'D';
    d[1] = 'D';
    d[2] = 'S';
    d[3] = ' ';
    put_le32(&d[4], 124);
    put_le32(&d[8], 0x1007 | (levels ? 0x20000u : 0u));
    put_le32(&d[12], h);
    put_le32(&d[16], w);
    put_le32(&d[28], levels);
    put_le32(&d[76], 32);
    put_le32(&d[80], pf_flags);
    put_le32(&d[84], fourcc);
    put_le32(&d[88], bits);
    put_le32(&d[92], rm);
    put_le32(&d[96], gm);
    put_le32(&d[100], bm);
    put_le32(&d[104], am);
    put_le32(&d[108], 0x1000);
    return d;
}

}  // namespace

bytes make_dds(const dds_layout& lay, uint32_t w, uint32_t h, uint32_t levels, const bytes& pixels) {
    bytes d = header(lay.pf_flags, lay.fourcc, lay.bits, lay.rmask, lay.gmask, lay.bmask,
                     lay.amask, w, h, levels);
    d.insert(d.end(), pixels.begin(), pixels.end());
    return d;
}

bytes make_dds_dx10(uint32_t dxgi_format, uint32_t w, uint32_t h, uint32_t levels,
                    const bytes& pixels, const dx10_fields& f) {
    bytes d = header(0x4, 0x30315844, 0, 0, 0, 0, 0, w, h, levels);
    bytes ext(20, 0);
    put_le32(&ext[0], dxgi_format);
    put_le32(&ext[4], f.dimension);
    put_le32(&ext[8], f.misc);
    put_le32(&ext[12], f.array_size);
    d.insert(d.end(), ext.begin(), ext.end());
    d.insert(d.end(), pixels.begin(), pixels.end());
    return d;
}

bytes dds_level0(const bytes& file) {
    dds_image img;
    std::string why;
    if (read_dds(file.data(), file.size(), &img, &why) != 0 || img.levels.empty()) return {};
    return level_pixels(img, 0);
}

bytes png_level0(const bytes& file) {
    dds_image img;
    std::string why;
    return read_png(file.data(), file.size(), &img, &why) == 0 ? img.levels[0] : bytes{};
}
