// Output file names: the texture's base name plus ".dds", a numbered IMG name
// when the base name cannot be a file name, and the rule for existing files.
#include <cstdio>
#include <cstring>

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

}  // namespace

// Texture name to output file name in buf (outname_size bytes). Existing
// names are skipped, or with force_flag replaced by the first free _cNNNNN variant.
// @return 0 buf names no existing entry, 1 skip the texture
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

int get_outname(const char* texname, char* buf) {
    const size_t stem = base_outname(texname, buf, true);
    if (!host_exists(buf)) return ST_OK;

    con_printf("Existing file > ");
    con_name(buf);
    if (force_flag) {
        for (unsigned n = 1; n <= last_variant; n++) {
            std::snprintf(buf + stem, outname_size - stem, "_c%05u.dds", n);
            if (!host_exists(buf)) {
                con_printf("\n");
                return ST_OK;
            }
        }
    }
    // Without /f, and also when every numbered variant is taken.
    con_printf("  --Skip--\n");
    return ST_SKIP;
}
