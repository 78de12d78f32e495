// The format dispatcher: what a block of data is, decided by its magic bytes
// and by the extension of the name that travels with it.
#include <cstdint>
#include <cstdio>

#include "container/container.h"
#include "container/fields.h"
#include "base/names.h"
#include "base/status.h"
#include "gvr/gvr.h"
#include "base/byteorder.h"

namespace {

// An index prefix: 16 bytes beginning "GCIX" or "GBIX"; only these four are read.
constexpr uint32_t prefix_size = 16;
// Nothing shorter than this (after the prefix) is a texture, an MLD or an archive.
constexpr uint32_t min_block = 48;
// What a texture skipped because its output exists costs: as much as the
// smallest block, so a walk cannot report skips without bound.
constexpr uint64_t skip_cost = 64;
// Where an MLD carries its "NMLD" marker.
constexpr uint32_t mld_marker_at = 20;

// Four bytes at p against a four-letter magic; in: p, magic; out: true when equal.
bool magic_is(const uint8_t* p, const char* magic) {
    for (int i = 0; i < 4; i++)
        if (p[i] != uint8_t(magic[i])) return false;
    return true;
}

// ASCII letters only, so bytes of double-byte characters stay as they are.
char fold(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Extension against an upper-case word, ignoring letter case; out: true when equal.
bool ext_is(const char* ext, const char* upper) {
    for (; *ext && *upper; ext++, upper++)
        if (fold(*ext) != *upper) return false;
    return *ext == 0 && *upper == 0;
}

// Archives are recognised by extension only, behind the 0xFF 0xFF at bytes 6 and 7.
struct archive_kind {
    const char* ext;
    int (*walk)(run_ctx& run, uint8_t* data, uint32_t size, unsigned depth);
};
constexpr archive_kind archive_kinds[] = {
    {"MLL", dec_mll},
    {"MLK", dec_mlk},
};

// What converting the GVRT chunk at data costs: its chunk bytes (header and
// the length its length field gives), at most the block. A texture's size
// field may run to the end of its archive; the chunk is what is converted.
uint64_t chunk_cost(const uint8_t* data, uint32_t size) {
    const uint64_t chunk = uint64_t(le32(data + 4)) + 8;
    return chunk < size ? chunk : size;
}

// Block, its size, its name and the containers around it in; the block handed to
// dec_gvr, dec_mld, dec_mll or dec_mlk. Returns 0 when a texture or an entry
// succeeded, -1 otherwise (also, silently, for an unknown kind, a block under
// 48 bytes, one nested deeper than max_nesting or one past the file's budget).
[[nodiscard]] int dispatch(run_ctx& run, uint8_t* data, uint32_t size, const char* name,
                           unsigned depth) {
    // A member that spans its whole archive and names that archive's kind is
    // the archive again; the bound keeps such a loop off the stack's limit.
    if (depth > max_nesting || !run.budget.spend(1)) return ST_FAIL;
    const walk_place place(run, name);

    // A refused name keeps the empty extension.
    const char* ext = "";
    if (get_ext(name, &ext) != ST_OK) ext = "";

    if (size > prefix_size && is_index_prefix(data)) {
        data += prefix_size;
        size -= prefix_size;
    }
    if (size < min_block) return ST_FAIL;

    if (magic_is(data, "GVRT")) {
        // Charged once it is known whether the texture was converted: a
        // skip converts nothing (a comparison is charged where it is made)
        // and costs a small texture's worth.
        const uint64_t cost = chunk_cost(data, size);
        if (!run.budget.spend(cost, false)) return ST_FAIL;
        const uint64_t skip_charge = cost > skip_cost ? skip_cost : cost;
        texture_result r;
        bool handed_on = false;
        if (run.obs) {
            r = run.obs->texture(data, size, name);
        } else {
            // A texture handed on is charged as converted; its thread gives
            // the difference back if it ends skipped after all.
            if (run.pipe) run.pipe->skip_refund = cost - skip_charge;
            const int st = report_status(*run.rep, dec_gvr(run, data, size, name), "dec_gvr");
            handed_on = st == ST_PENDING;
            r = st == ST_SKIP ? texture_result::skipped
                : st < 0      ? texture_result::failed
                              : texture_result::converted;
        }
        run.budget.spend(r == texture_result::skipped ? skip_charge : cost);
        // A texture handed on counts for its file through the pipe, once it
        // is written; the walk takes it as failed.
        if (handed_on) return ST_FAIL;
        return r == texture_result::failed ? ST_FAIL : ST_OK;  // a skip counts as done
    }
    if (magic_is(data + mld_marker_at, "NMLD") || ext_is(ext, "MLD"))
        return dec_mld(run, data, size, depth);

    if (data[6] != 0xFF || data[7] != 0xFF) return ST_FAIL;
    for (const archive_kind& k : archive_kinds)
        if (ext_is(ext, k.ext)) return k.walk(run, data, size, depth);
    return ST_FAIL;
}

}  // namespace

// A whole file's block arms the budget that every walk below it shares.
int dec_data(run_ctx& run, uint8_t* data, uint32_t size, const char* name, unsigned depth) {
    if (depth != 0) return dispatch(run, data, size, name, depth);
    run.budget.arm(2 * uint64_t(size) + walk_budget_extra);
    const int r = dispatch(run, data, size, name, depth);
    run.budget.armed = false;
    if (run.budget.stopped) run.rep->work_limit(name);
    return r;
}
