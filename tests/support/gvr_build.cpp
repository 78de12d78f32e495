#include "support/gvr_build.h"

#include "base/byteorder.h"

bytes make_gvrt(uint8_t fmt, uint8_t palbyte, uint16_t w, uint16_t h, const bytes& data,
                const gvrt_opts& opts) {
    bytes out;
    if (opts.index) {
        out.assign(16, 0);
        for (int i = 0; i < 4; i++) out[size_t(i)] = uint8_t(opts.index[i]);
        put_be32(out.data() + 4, 8);
    }
    const size_t at = out.size();
    out.resize(at + 16, 0);
    uint8_t* p = out.data() + at;
    p[0] = 'G';
    p[1] = 'V';
    p[2] = 'R';
    p[3] = 'T';
    put_le32(p + 4, opts.chunk_len ? *opts.chunk_len : uint32_t(8 + data.size()));
    p[10] = palbyte;
    p[11] = fmt;
    put_be16(p + 12, w);
    put_be16(p + 14, h);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bytes tex(uint8_t v, const char* index) {
    return make_gvrt(GX_I8, 0, 8, 8, bytes(64, v), {.index = index});
}
