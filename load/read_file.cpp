// The source file loader: reads a file whole, undoes AKLZ compression and
// hands the block to the format dispatcher.
//
// AKLZ file: the 12-byte magic below, the decompressed size (big-endian
// 32-bit, 24 to 0x40000000) and the LZSS stream, which must end exactly at
// the end of the file.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "container/container.h"
#include "base/status.h"
#include "host/host.h"
#include "load/load.h"
#include "base/byteorder.h"

namespace {

constexpr size_t header_size = aklz_header_size;
constexpr uint32_t min_size = aklz_min_size;
constexpr uint32_t max_size = aklz_max_size;

// The most output one stream byte can stand for. A flag byte governs up to
// eight items; a literal takes one stream byte and gives one output byte, a
// reference takes two and gives at most 18. A group of r references and l
// literals (r + l <= 8) thus takes n = 1 + 2r + l bytes and gives at most
// 18r + l = 9n - 9 - 8l < 9n bytes, whether the group is whole or cut short
// at the end. A whole group of eight references, 17 bytes for 144, comes
// closest (144 < 153). Decoding succeeds only when the stream ends exactly at
// the end of the bytes read, so summed over its groups a stream of count
// bytes gives less than 9 * count bytes, and a larger size can never be met.
constexpr uint64_t max_ratio = 9;

bool size_ok(uint64_t size) {
    return size >= min_size && size <= max_size;
}

// A large file is read in pieces of this size on several threads: one
// thread's read is bound by the one copy out of the page cache (and the
// first touch of the block's pages), which several threads share out.
constexpr size_t read_piece = size_t(8) << 20;

struct piece_read {
    FILE* f;
    uint8_t* p;
    size_t size;
    std::atomic<size_t> next{0};  // the next piece to read
    std::atomic<size_t> end;      // where the first short piece ended
};

void read_pieces(void* ctx) {
    piece_read& r = *static_cast<piece_read*>(ctx);
    for (;;) {
        const size_t at = r.next.fetch_add(read_piece);
        if (at >= r.size) return;
        const size_t n = std::min(read_piece, r.size - at);
        const size_t got = host_read_at(r.f, at, r.p + at, n);
        if (got < n) {
            size_t e = r.end.load();
            while (at + got < e && !r.end.compare_exchange_weak(e, at + got)) {
            }
        }
    }
}

// Reads the file's first size bytes into p, as fread from its start would:
// a short read hands on the bytes up to the first one missing.
size_t read_whole(FILE* f, uint8_t* p, size_t size, unsigned threads) {
    const size_t pieces = (size + read_piece - 1) / read_piece;
    if (threads < 2 || pieces < 2) {
        std::rewind(f);
        return std::fread(p, 1, size, f);
    }
    piece_read r{f, p, size, {}, {}};
    r.end = size;
    host_parallel(unsigned(std::min<size_t>(threads, pieces)), read_pieces, &r);
    return r.end;
}

}  // namespace

// The buffers hold exactly the stream and the decompressed size, as the
// decoder never reaches past either end. The file is closed before anything
// is decoded.
load_status load_block(const char* path, const uint32_t* listed, bool bmi, loaded_block* out,
                       const load_admit* admit, unsigned threads) {
    if (listed && !size_ok(*listed)) return load_status::size_range;
    // Only a regular file is read: a FIFO or device put under the name after
    // the listing is refused like a file of no usable size, without waiting.
    FILE* opened = nullptr;
    uint64_t opened_size = 0;
    const host_open_result o = host_open_regular(path, true, &opened, &opened_size);
    if (o == HOST_NOT_REGULAR) return load_status::not_regular;
    if (o != HOST_OPENED) return load_status::cannot_open;
    read_handle f(opened);
    if (!listed && !size_ok(opened_size))
        return load_status::size_range;
    const uint32_t size = listed ? *listed : uint32_t(opened_size);

    uint8_t head[header_size] = {};
    size_t got = std::fread(head, 1, header_size, f.get());
    out->aklz = std::memcmp(head, aklz_magic, sizeof aklz_magic) == 0;
    // An AKLZ size out of range is refused without asking.
    const uint32_t data_size = out->aklz ? be32(head + 12) : 0;
    if (out->aklz && !size_ok(data_size)) return load_status::aklz_size_range;
    if (admit && !admit->admit(admit->ctx, uint64_t(size) + data_size)) return load_status::no_memory;
    if (!out->aklz) {
        // Plain: the header bytes are read again as part of the data.
        out->data = alloc_large_block(size);
        if (!out->data) return load_status::no_memory;
        out->size = static_cast<uint32_t>(read_whole(f.get(), out->data.get(), size, threads));
        return load_status::ok;
    }
    // The stream's buffer ends where the stream does; a file kept whole has
    // its header in front of it.
    const size_t remaining = size - got, front = out->keep_file ? got : 0;
    large_block whole = alloc_large_block(front + remaining);
    if (!whole) return load_status::no_memory;
    std::memcpy(whole.get(), head, front);
    const uint8_t* const in = whole.get() + front;
    const size_t count = std::fread(whole.get() + front, 1, remaining, f.get());
    f.reset();
    // A size the stream cannot reach would fail to decode anyway: say so
    // before the output buffer is allocated, so a short file cannot make the
    // tool take a gigabyte.
    if (data_size > max_ratio * uint64_t(count)) return load_status::aklz_too_short;
    out->data = alloc_large_block(data_size);
    if (!out->data) return load_status::no_memory;
    if (dec_lzss(in, out->data.get(), in + count, out->data.get() + data_size, bmi) != ST_OK)
        return load_status::aklz_damaged;
    out->size = data_size;
    if (out->keep_file) {
        out->file = std::move(whole);
        out->file_size = static_cast<uint32_t>(front + count);
    }
    return load_status::ok;
}

// The file's size comes from the directory listing and is not compared with
// what can be read: a short read hands on fewer plain bytes, or ends the LZSS
// input early (which the decoder then refuses).
void load_entry(const char* dir, const char* name, uint32_t size, bool bmi, file_load* out,
                const load_admit* admit, unsigned threads) {
    const size_t dlen = std::strlen(dir), nlen = std::strlen(name);
    out->code = ST_OK;
    if (dlen + nlen >= path_size) {
        out->code = ST_PATH_LONG;
        return;
    }
    if (!size_ok(size)) {
        out->code = ST_UNSUPPORTED;
        return;
    }
    char path[path_size];
    std::memcpy(path, dir, dlen);
    std::memcpy(path + dlen, name, nlen + 1);
    out->st = load_block(path, &size, bmi, &out->b, admit, threads);
}

int read_file(run_ctx& run, char* dir, const char* name, uint32_t size) {
    file_load l;
    load_entry(dir, name, size, run.cpu.fast_bmi, &l);
    // The directory buffer ends with the path that was opened.
    const size_t dlen = std::strlen(dir), nlen = std::strlen(name);
    if (l.code == ST_OK) std::memcpy(dir + dlen, name, nlen + 1);
    return walk_entry(run, name, l);
}

int walk_entry(run_ctx& run, const char* name, file_load& l) {
    if (l.code == ST_PATH_LONG) return ST_PATH_LONG;
    if (l.code != ST_OK) return report_status(*run.rep, l.code, name);
    loaded_block& b = l.b;
    switch (l.st) {
        case load_status::ok:
            break;
        case load_status::not_regular:
        case load_status::size_range:
        case load_status::aklz_size_range:
            return report_status(*run.rep, ST_UNSUPPORTED, name);
        case load_status::cannot_open:
            return ST_READ_FAIL;
        case load_status::no_memory:
            return ST_NO_MEMORY;
        case load_status::aklz_too_short:
        case load_status::aklz_damaged:
            return report_status(*run.rep, ST_OVERRUN, "dec_lzss");
    }
    return dec_data(run, b.data.get(), b.size, name);
}
