// Output file names: the texture's base name plus ".dds", a numbered IMG name
// when the base name cannot be a file name, and the rule for existing files.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/names.h"
#include "base/status.h"
#include "gvr/gvr.h"
#include "host/host.h"

namespace {

// chk_fname's limit: a base name has 1 to 63 bytes.
constexpr uint32_t base_limit = 64;
// The numbered variants run from _c00001 to _c99999; five digits keep every
// variant of one name the same length.
constexpr unsigned last_variant = 99999;

static_assert(base_limit - 1 + sizeof "_c99999.dds" <= outname_size,
              "the name buffer holds the longest base name with the longest suffix");
static_assert(sizeof "IMG4294967295_c99999.dds" <= outname_size,
              "the name buffer holds the longest fallback name with the longest suffix");

// Writes variant n of the stem in buf and moves n on to the first free one.
// @return true with buf naming a free variant, false when all are taken
bool free_variant(run_ctx& run, naming_memo& memo, char* buf, size_t stem, unsigned* n) {
    for (; *n <= last_variant; ++*n) {
        std::snprintf(buf + stem, outname_size - stem, "_c%05u.dds", *n);
        if (!name_exists(run, buf)) {
            memo.next_variant[std::string(buf, stem)] = *n;
            return true;
        }
    }
    memo.next_variant[std::string(buf, stem)] = last_variant;
    return false;
}

void remember(naming_memo& memo, const char* buf, size_t stem, unsigned n, bool fallback) {
    std::memmove(memo.last_name, buf, outname_size);  // buf may be last_name itself
    memo.last_stem = stem;
    memo.last_variant = n;
    memo.last_fallback = fallback;
}

// Without /f, an existing fallback name in buf holds this texture only when
// same says so; otherwise the next fallback number is tried, until one is
// free (remembered as the choice) or holds this texture.
// @return 0 buf names no existing entry, 1 buf holds this texture, -1 same
//         could not tell
int next_free_fallback(run_ctx& run, char* buf, const out_probe& same) {
    for (;;) {
        const int verdict = same.same(same.ctx, buf);
        if (verdict != 0) return verdict < 0 ? ST_FAIL : ST_SKIP;
        run.img_counter++;
        const size_t stem = size_t(std::snprintf(buf, outname_size, "IMG%05u", run.img_counter));
        std::snprintf(buf + stem, outname_size - stem, ".dds");
        if (!name_exists(run, buf)) {
            remember(run.names, buf, stem, 0, true);
            return ST_OK;
        }
    }
}

}  // namespace

bool name_exists(run_ctx& run, const char* name) {
    return run.pipe ? run.pipe->exists(name) : host_exists(name);
}

// Texture name to the output name before the rule for existing files, in buf
// (outname_size bytes): base name plus ".dds", or the next IMG%05u name.
// @return the length of the stem
size_t base_outname(run_ctx& run, const char* texname, char* buf, bool report) {
    const int got = get_fname(texname, nullptr, buf, nullptr);
    const int st = report ? report_status(*run.rep, got, "get_fname") : got;
    if (st != ST_OK || chk_fname(buf, base_limit) != 0 || host_reserved_name(buf)) {
        run.img_counter++;
        std::snprintf(buf, outname_size, "IMG%05u", run.img_counter);
    }
    const size_t stem = std::strlen(buf);
    std::snprintf(buf + stem, outname_size - stem, ".dds");
    return stem;
}

// Texture name to output file name in buf (outname_size bytes). Existing
// names are skipped, or with force_flag replaced by the first free _cNNNNN
// variant. A fallback name that exists holds this texture only when same
// says so (without same: always); otherwise, without force_flag, the next
// fallback number is tried.
// @return 0 buf names no existing entry, 1 skip the texture, -1 same could not tell
int get_outname(run_ctx& run, const char* texname, char* buf, const out_probe* same) {
    const uint32_t counted = run.img_counter;
    const size_t stem = base_outname(run, texname, buf, true);
    const bool fallback = run.img_counter != counted;
    if (!name_exists(run, buf)) {
        remember(run.names, buf, stem, 0, fallback);
        return ST_OK;
    }
    // An IMG name says nothing about the texture it holds: a file there
    // is this texture's output only when its bytes are.
    if (fallback && !run.force_flag && same) {
        const int r = next_free_fallback(run, buf, *same);
        if (r != ST_SKIP) return r;
    }

    // The existing name is reported as it was before a variant replaces it.
    char taken[outname_size];
    std::memcpy(taken, buf, outname_size);
    if (run.force_flag) {
        const auto it = run.names.next_variant.find(std::string(buf, stem));
        unsigned n = it == run.names.next_variant.end() ? 1 : it->second;
        if (free_variant(run, run.names, buf, stem, &n)) {
            remember(run.names, buf, stem, n, fallback);
            run.rep->existing_file(taken, false);
            return ST_OK;
        }
    }
    // Without /f, and also when every numbered variant is taken.
    run.rep->existing_file(taken, true);
    return ST_SKIP;
}

// The name get_outname chose last was taken before its file could be
// published: what the choice would have given had the name been there then.
// With /f the next free variant, with the existing-file line if the name
// itself was the one taken; without /f a fallback name moves on to the next
// free number (or skips when the file there holds this texture, as same
// tells), any other name is skipped as existing.
// @return 0 with *next the name to try, 1 skip (reported), -1 give up (every
//         variant taken, or same could not tell)
int outname_taken(run_ctx& run, const char* taken, const out_probe& same, const char** next) {
    naming_memo& m = run.names;
    if (std::strcmp(taken, m.last_name) != 0) return ST_FAIL;
    if (!run.force_flag) {
        if (m.last_fallback) {
            const int r = next_free_fallback(run, m.last_name, same);
            if (r != ST_SKIP) {
                *next = m.last_name;
                return r;
            }
        }
        run.rep->existing_file(m.last_name, true);
        return ST_SKIP;
    }
    if (m.last_variant == 0) run.rep->existing_file(m.last_name, false);
    unsigned n = m.last_variant + 1;
    if (m.last_variant == 0) {
        const auto it = m.next_variant.find(std::string(m.last_name, m.last_stem));
        if (it != m.next_variant.end()) n = it->second;
    }
    if (!free_variant(run, m, m.last_name, m.last_stem, &n)) return ST_FAIL;
    m.last_variant = n;
    *next = m.last_name;
    return ST_OK;
}
