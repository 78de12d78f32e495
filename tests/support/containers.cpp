#include "support/containers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/byteorder.h"

// Name into its fixed field (already zero), cut to the field's length.
static void put_name(uint8_t* field, const std::string& name, size_t field_len) {
    std::memcpy(field, name.data(), std::min(name.size(), field_len));
}

bytes make_mld(const std::vector<named_block>& textures, const mld_opts& opts) {
    if (opts.table_at < 24) throw std::invalid_argument("make_mld: table_at below 24");
    const size_t n = textures.size();
    bytes out(mld_entry_at(opts.table_at, n) + opts.gap, 0);
    put_be32(out.data() + 16, opts.table_at);
    if (opts.marker) std::memcpy(out.data() + 20, "NMLD", 4);
    put_be32(out.data() + opts.table_at, uint32_t(n));
    for (size_t i = 0; i < n; i++) {
        uint8_t* e = out.data() + mld_entry_at(opts.table_at, i);
        put_name(e, textures[i].name, 40);
        put_be32(e + 40, uint32_t(textures[i].data.size()));
    }
    for (const named_block& t : textures) out.insert(out.end(), t.data.begin(), t.data.end());
    return out;
}

// Header and table for n entries of entry_len bytes, the members behind it;
// each entry's offset and size go at off_at and off_at + 4.
static bytes make_archive(const std::vector<const bytes*>& members, size_t entry_len,
                          size_t off_at) {
    const size_t n = members.size();
    if (n > 0xFFFF) throw std::invalid_argument("archive: more than 65535 members");
    bytes out(8 + entry_len * n, 0);
    put_be16(out.data() + 4, uint16_t(n));
    out[6] = 0xFF;
    out[7] = 0xFF;
    for (size_t i = 0; i < n; i++) {
        uint8_t* e = out.data() + 8 + entry_len * i;
        put_be32(e + off_at, uint32_t(out.size()));
        put_be32(e + off_at + 4, uint32_t(members[i]->size()));
        out.insert(out.end(), members[i]->begin(), members[i]->end());
    }
    return out;
}

bytes make_mll(const std::vector<named_block>& members) {
    std::vector<const bytes*> data;
    for (const named_block& m : members) data.push_back(&m.data);
    bytes out = make_archive(data, 32, 20);
    for (size_t i = 0; i < members.size(); i++)
        put_name(out.data() + mll_entry_at(i), members[i].name, 20);
    return out;
}

bytes make_mlk(const std::vector<bytes>& members) {
    std::vector<const bytes*> data;
    for (const bytes& m : members) data.push_back(&m);
    return make_archive(data, 16, 4);
}

bytes make_self_mll(uint32_t size, uint32_t tex_at, uint32_t tex_size, const bytes& tex) {
    bytes b(size, 0);
    put_be16(b.data() + 4, 2);
    b[6] = b[7] = 0xFF;
    std::memcpy(b.data() + mll_entry_at(0), "self.mll", 8);
    put_be32(b.data() + mll_entry_at(0) + 24, size);
    std::memcpy(b.data() + mll_entry_at(1), "t.gvr", 5);
    put_be32(b.data() + mll_entry_at(1) + 20, tex_at);
    put_be32(b.data() + mll_entry_at(1) + 24, tex_size);
    std::copy(tex.begin(), tex.end(), b.begin() + tex_at);
    return b;
}

bytes in_mlls(bytes block, const std::string& name, int levels) {
    std::string n = name;
    for (int i = 0; i < levels; i++) {
        block = make_mll({{n, block}});
        n = "n.mll";
    }
    return block;
}

bytes fan_out_mll(uint16_t count) {
    const uint32_t S = 0x00010100;
    bytes b(S, 0);
    put_be16(b.data() + 4, count);
    b[6] = b[7] = 0xFF;
    for (uint16_t i = 0; i < count; i++) {
        std::memcpy(b.data() + mll_entry_at(i), "self.mll", 8);
        put_be32(b.data() + mll_entry_at(i) + 24, S);
    }
    return b;
}
