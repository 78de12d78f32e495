// MLL and MLK archives: an 8-byte header and a table of fixed-size entries
// that locate members by offset and size from the start of the archive.
//
//   4   u16  N, entry count
//   6        0xFF 0xFF (tested by the dispatcher)
//   8        N entries
//   MLL entry, 32 bytes: name[20], u32 offset, u32 size, 4 unused
//   MLK entry, 16 bytes: 4 unused, u32 offset, u32 size, 4 unused
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "container/container.h"
#include "container/fields.h"
#include "base/status.h"
#include "base/byteorder.h"

namespace {

constexpr uint32_t header_size = 8;
constexpr uint32_t count_at = 4;
constexpr uint32_t mll_name_field = 20;

// What sets the two archive kinds apart.
struct archive_layout {
    uint32_t entry_size;
    uint32_t offset_at;  // within an entry
    uint32_t size_at;
    uint32_t name_len;   // 0: the entries carry no name
    uint32_t min_member; // smaller members are passed over
};
constexpr archive_layout mll_layout = {32, 20, 24, mll_name_field, 0};
// An MLK member is always an MLD block, and nothing under 48 bytes can be one.
constexpr archive_layout mlk_layout = {16, 4, 8, 0, 48};

// Archive block, size, depth and layout in; each fitting member handed to
// dec_data (named entries) or dec_mld (unnamed). Returns 0 when at least one
// member succeeded, -1 otherwise.
[[nodiscard]] int walk_archive(run_ctx& run, uint8_t* data, uint32_t size, unsigned depth,
                               const archive_layout& lay) {
    const uint64_t S = size;
    if (S < header_size) return ST_FAIL;  // no room for the count, nor for a table
    const uint64_t N = be16(data + count_at);
    if (header_size + lay.entry_size * N > S) return ST_FAIL;

    unsigned done = 0;
    for (uint64_t i = 0; i < N && run.budget.spend(1); i++) {
        uint8_t* entry = data + header_size + lay.entry_size * i;
        const uint64_t o = take_field(run, entry + lay.offset_at);
        const uint64_t s = take_field(run, entry + lay.size_at);
        if (o + s > S) break;
        if (s < lay.min_member) continue;

        int r;
        if (lay.name_len) {
            char name[mll_name_field + 1];
            copy_name(entry, lay.name_len, name);
            r = dec_data(run, data + o, uint32_t(s), name, depth + 1);
        } else {
            char number[12] = "";
            if (run.obs) std::snprintf(number, sizeof number, "%u", unsigned(i + 1));
            const walk_place place(run, number);
            r = dec_mld(run, data + o, uint32_t(s), depth + 1);
        }
        if (r == ST_OK) done++;
    }
    return done > 0 ? ST_OK : ST_FAIL;
}

}  // namespace

// MLL archive block, size and depth in; every member handed to dec_data with
// its entry name. Returns 0 when at least one member succeeded, -1 otherwise.
int dec_mll(run_ctx& run, uint8_t* data, uint32_t size, unsigned depth) {
    return walk_archive(run, data, size, depth, mll_layout);
}

// MLK archive block, size and depth in; every member of 48 bytes or more walked
// as an MLD block. Returns 0 when at least one member succeeded, -1 otherwise.
int dec_mlk(run_ctx& run, uint8_t* data, uint32_t size, unsigned depth) {
    return walk_archive(run, data, size, depth, mlk_layout);
}
