// Small readers shared by the dispatcher and the table walkers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byteorder.h"
#include "gvr/run.h"

// Whether p starts an index prefix: "GCIX" or "GBIX".
inline bool is_index_prefix(const uint8_t* p) {
    return p[0] == 'G' && (p[1] == 'C' || p[1] == 'B') && p[2] == 'I' && p[3] == 'X';
}

// Rewrites a big-endian table field in host byte order where it stands and
// reads it back from there. @return the field's value
//
// Why in place: a table can lie inside a block that is walked again, since a
// member may span its own archive or overlap another table. Every later walk
// then reads the field as the earlier walk left it, in host order, so on a
// little-endian host a field that does not read the same in both orders
// points elsewhere on every other walk (the hostile end-to-end table has an
// archive holding itself that shows this). The tool's output for such files
// depends on it, so a new walker must read each table field it uses through
// take_field too, never with a plain be32 that leaves the bytes as they were.
// A texture being converted on another thread may read those bytes: the
// rewrite waits until it is done, so that it reads them as one thread would.
inline uint32_t take_field(run_ctx& run, uint8_t* p) {
    if (run.pipe) run.pipe->before_write(p, 4);
    put_host32(p, be32(p));
    return host32(p);
}

// Copies a table's name field of field bytes into name (field + 1 bytes). A
// name that fills its whole field has no terminator of its own, so it is cut
// at the field's end rather than read past it.
inline void copy_name(const uint8_t* field, size_t field_len, char* name) {
    const void* end = std::memchr(field, 0, field_len);
    const size_t len = end ? size_t(static_cast<const uint8_t*>(end) - field) : field_len;
    std::memcpy(name, field, len);
    name[len] = 0;
}
