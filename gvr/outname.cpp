// Output file names: the texture's base name plus ".dds", a numbered IMG name
// when the base name cannot be a file name, and the rule for existing files.
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "driver/console.h"
#include "driver/driver.h"
#include "driver/names.h"
#include "driver/status.h"
#include "gvr/gvr.h"
#include "host/host.h"

uint32_t img_counter = 0;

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

// Where the numbered search of each base name goes on within the run: the
// number it chose last. Every number below it was taken then, and the run's
// own files keep them taken, so starting there finds the name a search from
// _c00001 would find, and 16,000 textures of one name cost 16,000 tests, not
// 128 million. The number chosen last is tested again, as its write may
// have failed.
std::unordered_map<std::string, unsigned> next_variant;

// The name get_outname chose last, for a retry when it is taken before the
// file is published: buffer, length of the part before ".dds" or "_c", and
// the variant (0 for the name itself).
char last_name[outname_size];
size_t last_stem = 0;
unsigned last_variant_n = 0;

// Writes variant n of the stem in buf and moves n on to the first free one.
// @return true with buf naming a free variant, false when all are taken
bool free_variant(char* buf, size_t stem, unsigned* n) {
    for (; *n <= last_variant; ++*n) {
        std::snprintf(buf + stem, outname_size - stem, "_c%05u.dds", *n);
        if (!host_exists(buf)) {
            next_variant[std::string(buf, stem)] = *n;
            return true;
        }
    }
    next_variant[std::string(buf, stem)] = last_variant;
    return false;
}

void remember(const char* buf, size_t stem, unsigned n) {
    std::memcpy(last_name, buf, outname_size);
    last_stem = stem;
    last_variant_n = n;
}

}  // namespace

void outname_reset() {
    img_counter = 0;
    next_variant.clear();
    last_stem = 0;
    last_variant_n = 0;
}

// Texture name to the output name before the rule for existing files, in buf
// (outname_size bytes): base name plus ".dds", or the next IMG%05u name.
// @return the length of the stem
size_t base_outname(const char* texname, char* buf, bool report) {
    const int got = get_fname(texname, nullptr, buf, nullptr);
    const int st = report ? errormes(got, "get_fname") : got;
    if (st != ST_OK || chk_fname(buf, base_limit) != 0 || host_reserved_name(buf)) {
        img_counter++;
        std::snprintf(buf, outname_size, "IMG%05u", img_counter);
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
int get_outname(const char* texname, char* buf, const out_probe* same) {
    const uint32_t counted = img_counter;
    size_t stem = base_outname(texname, buf, true);
    const bool fallback = img_counter != counted;
    for (;;) {
        if (!host_exists(buf)) {
            remember(buf, stem, 0);
            return ST_OK;
        }
        // An IMG name says nothing about the texture it holds: a file there
        // is this texture's output only when its bytes are.
        if (!fallback || force_flag || !same) break;
        const int verdict = same->same(same->ctx, buf);
        if (verdict < 0) return ST_FAIL;
        if (verdict > 0) break;
        img_counter++;
        stem = size_t(std::snprintf(buf, outname_size, "IMG%05u", img_counter));
        std::snprintf(buf + stem, outname_size - stem, ".dds");
    }

    con_printf("Existing file > ");
    con_name(buf);
    if (force_flag) {
        const auto it = next_variant.find(std::string(buf, stem));
        unsigned n = it == next_variant.end() ? 1 : it->second;
        if (free_variant(buf, stem, &n)) {
            remember(buf, stem, n);
            con_printf("\n");
            return ST_OK;
        }
    }
    // Without /f, and also when every numbered variant is taken.
    con_printf("  --Skip--\n");
    return ST_SKIP;
}

// With /f, the name get_outname chose last was taken before its file could
// be published: the next free variant, with the existing-file line if the
// name itself was the one taken, as if that variant had been chosen first.
// @return the name to try, or null (no /f, or every variant taken)
const char* outname_taken(const char* taken) {
    if (!force_flag || std::strcmp(taken, last_name) != 0) return nullptr;
    if (last_variant_n == 0) {
        con_printf("Existing file > ");
        con_name(last_name);
        con_printf("\n");
    }
    unsigned n = last_variant_n + 1;
    if (last_variant_n == 0) {
        const auto it = next_variant.find(std::string(last_name, last_stem));
        if (it != next_variant.end()) n = it->second;
    }
    if (!free_variant(last_name, last_stem, &n)) return nullptr;
    last_variant_n = n;
    return last_name;
}
