// The MLD texture table: a count and 44-byte entries (40-byte name, size),
// the textures stored one after another behind it.
//
//   16  u32  T, offset of the table
//   20       "NMLD" (tested by the dispatcher only)
//   T   u32  N, entry count
//   T+4      N entries: name[40], u32 size
#include <cstdint>
#include <cstring>

#include "container/container.h"
#include "container/fields.h"
#include "base/status.h"
#include "base/byteorder.h"

namespace {

constexpr uint32_t table_offset_at = 16;
constexpr uint64_t entry_size = 44;
constexpr uint32_t name_field = 40;
constexpr uint32_t size_at = 40;  // within an entry

// Whether a texture starts at p: a GCIX or GBIX prefix, or the GVRT chunk itself.
bool starts_texture(const uint8_t* p) {
    return is_index_prefix(p) || std::memcmp(p, "GVRT", 4) == 0;
}

}  // namespace

// MLD block, its size and depth in; every listed texture handed to dec_data
// under its entry name, each entry's size field left in host byte order.
// Returns 0 when at least one texture succeeded, -1 otherwise.
int dec_mld(run_ctx& run, uint8_t* data, uint32_t size, unsigned depth) {
    const uint64_t S = size;
    // The table offset itself must be there to be read; a block this short
    // could not hold an entry anyway.
    if (S < table_offset_at + 4) return ST_FAIL;

    const uint64_t T = be32(data + table_offset_at);
    if (T + 4 >= S) return ST_FAIL;
    const uint64_t N = be32(data + T);
    uint64_t p = T + 4 + entry_size * N;
    if (p + 4 >= S) return ST_FAIL;

    // Only the gap behind the table is searched, in steps of 4 from its end;
    // the textures after the first follow each other without any alignment.
    const uint64_t gap_from = p;
    while (p + 4 < S && !starts_texture(data + p)) p += 4;
    if (!run.budget.spend((p - gap_from) / 4)) return ST_FAIL;

    unsigned done = 0;
    for (uint64_t i = 0; i < N && run.budget.spend(1); i++) {
        uint8_t* entry = data + T + 4 + entry_size * i;
        const uint64_t s = take_field(run, entry + size_at);
        if (p + s > S) break;

        char name[name_field + 1];
        copy_name(entry, name_field, name);

        if (dec_data(run, data + p, uint32_t(s), name, depth + 1) == ST_OK) done++;
        p += s;
    }
    return done > 0 ? ST_OK : ST_FAIL;
}
