// The DDS writer: one file per texture, header then the converted pixels of
// all levels exactly as handed over.
#include "dds/dds.h"

#include <cstdio>
#include <cstring>

#include "dds/dds_format.h"
#include "base/status.h"
#include "host/host.h"
#include "base/byteorder.h"

namespace {

// Fills the 128 header bytes for format f, level-0 size and mip count.
void build_header(uint8_t* h, const out_format& f, int32_t width, int32_t height, uint8_t mips) {
    std::memset(h, 0, dds::k_header_bytes);
    std::memcpy(h + dds::o_magic, "DDS ", 4);
    uint32_t flags = dds::DDSD_CAPS | dds::DDSD_HEIGHT | dds::DDSD_WIDTH | dds::DDSD_PIXELFORMAT;
    uint32_t caps = dds::DDSCAPS_TEXTURE;
    if (f.amask != 0) caps |= dds::DDSCAPS_ALPHA;
    if (mips != 0) {
        flags |= dds::DDSD_MIPMAPCOUNT;
        caps |= dds::DDSCAPS_MIPMAP | dds::DDSCAPS_COMPLEX;
    }
    put_le32(h + dds::o_size, dds::k_header_size);
    put_le32(h + dds::o_flags, flags);
    put_le32(h + dds::o_height, uint32_t(height));
    put_le32(h + dds::o_width, uint32_t(width));
    put_le32(h + dds::o_mipcount, mips);
    put_le32(h + dds::o_pf_size, dds::k_pixfmt_size);
    put_le32(h + dds::o_pf_flags, f.pf_flags);
    put_le32(h + dds::o_pf_fourcc, f.fourcc);
    put_le32(h + dds::o_pf_bitcount, f.bits);
    put_le32(h + dds::o_pf_rmask, f.rmask);
    put_le32(h + dds::o_pf_gmask, f.gmask);
    put_le32(h + dds::o_pf_bmask, f.bmask);
    put_le32(h + dds::o_pf_amask, f.amask);
    put_le32(h + dds::o_caps, caps);
}

}  // namespace

const char* dds_header(uint8_t* header, uint8_t code, uint8_t mips, int32_t width, int32_t height) {
    const out_format* f = find_out_format(code);
    if (!f) return nullptr;
    build_header(header, *f, width, height, mips);
    return f->name;
}

// path, len pixel bytes of output format code, level-0 size, mip count -> a
// new DDS file, reported once it is there (or once it cannot be).
// The file is written under a temporary name and appears under its final name
// only when complete; a final name taken meanwhile is never replaced: retry
// may offer another or skip the texture, else the write fails.
// @return 0, 1 skipped by retry (no file is left, nothing reported), -501 null
//         pointer, empty size or unknown code (nothing reported, no file),
//         -602 file cannot be created or fully written, or its name was taken
//         (no file is left; reported as not written, the error's report
//         follows)
int dds_out(reporter& rep, const char* path, const uint8_t* pixels, uint8_t code, uint8_t mips,
            int32_t width, int32_t height, uint32_t len, const name_retry* retry) {
    if (!path || !pixels || int64_t(width) * int64_t(height) == 0 || len == 0) return ST_BAD_ARG;
    uint8_t header[dds::k_header_bytes];
    if (!dds_header(header, code, mips, width, height)) return ST_BAD_ARG;

    // Reported once the file is there, so a name taken at the last moment
    // can still bring its own events first.
    if (!host_part_write(path, header, sizeof header, pixels, len)) {
        rep.dds_not_written(code);
        return ST_WRITE_FAIL;
    }
    const char* name = path;
    for (;;) {
        const host_publish_result r = host_part_publish(name);
        if (r == HOST_PUBLISHED) break;
        const int next = r == HOST_TAKEN && retry ? retry->next(retry->ctx, name, &name)
                                                  : ST_FAIL;
        if (next == ST_OK) continue;
        host_part_discard();
        if (next == ST_SKIP) return ST_SKIP;
        rep.dds_not_written(code);
        return ST_WRITE_FAIL;
    }
    rep.dds_written(code, name);
    return ST_OK;
}
