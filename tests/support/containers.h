// Writers of MLD texture tables and MLL/MLK archives for tests and sample files.
// All numbers are written big-endian, as the game stores them.
//
// MLD:  16 zero bytes, u32 T, "NMLD", zeros up to T, u32 N, N entries of a
//       40-byte name and a u32 size, a gap of zero bytes, the textures back to back.
// MLL:  4 zero bytes, u16 N, FF FF, N entries of a 20-byte name, u32 offset,
//       u32 size and 4 zero bytes, then the members back to back.
// MLK:  as MLL with 16-byte entries: 4 zero bytes, u32 offset, u32 size, 4 zero bytes.
//
// Names longer than their field are cut to the field; a name exactly as long
// as its field is written without a terminating zero. Tests that want broken
// tables build a good one and patch its fields (see the *_at helpers).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/testenv.h"

// A table entry with its bytes: an MLD texture or an MLL member.
struct named_block {
    std::string name;
    bytes data;
};

struct mld_opts {
    uint32_t table_at = 24;  // T, at least 24 so the marker stays whole
    uint32_t gap = 0;        // zero bytes between the table's end and the first texture
    bool marker = true;      // write "NMLD" at bytes 20..23
};

bytes make_mld(const std::vector<named_block>& textures, const mld_opts& opts = {});
bytes make_mll(const std::vector<named_block>& members);
bytes make_mlk(const std::vector<bytes>& members);

// An MLL of two entries: "self.mll", the whole archive again (offset 0, the
// block's size), and "t.gvr" holding tex at tex_at under the size field
// tex_size. Sizes that read the same in both byte orders stay the same when
// the walker rewrites them, so every nested walk meets them again.
bytes make_self_mll(uint32_t size, uint32_t tex_at, uint32_t tex_size, const bytes& tex);

// An MLL of count entries that all are the whole archive, named as an archive,
// at offset 0 with a size that reads the same in both byte orders: every
// walk meets all of them again, count^32 walks within the depth bound, so
// the work limit stops it.
bytes fan_out_mll(uint16_t count);

// block as "name" inside levels MLL archives, each named n.mll in the one
// around it (block itself for 0 levels).
bytes in_mlls(bytes block, const std::string& name, int levels);

// Byte offsets of table fields in blocks made by the writers above.
constexpr size_t mld_entry_at(uint32_t table_at, size_t i) { return table_at + 4 + 44 * i; }
constexpr size_t mld_size_at(uint32_t table_at, size_t i) { return mld_entry_at(table_at, i) + 40; }
constexpr size_t mll_entry_at(size_t i) { return 8 + 32 * i; }  // +20 offset, +24 size
constexpr size_t mlk_entry_at(size_t i) { return 8 + 16 * i; }  // +4 offset, +8 size
