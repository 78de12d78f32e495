// Loading a source file whole, and undoing AKLZ/LZSS compression.
#pragma once
#include <cstdint>

#include "gvr/run.h"
#include "host/host.h"

// An AKLZ file: this 12-byte magic, the decompressed size (big-endian 32-bit,
// aklz_min_size to aklz_max_size) and the LZSS stream to the end of the file.
inline constexpr uint8_t aklz_magic[12] = {0x41, 0x4B, 0x4C, 0x5A, 0x7E, 0x3F,
                                           0x51, 0x64, 0x3D, 0xCC, 0xCC, 0xCD};
inline constexpr uint32_t aklz_header_size = 16;
inline constexpr uint32_t aklz_min_size = 24;
inline constexpr uint32_t aklz_max_size = 0x40000000;

// The LZSS stream inside: a 4096-byte window, zero-filled, whose first write
// goes to position 4096 - 18; references copy 3 to 18 bytes.
inline constexpr uint32_t lzss_window = 4096;
inline constexpr uint32_t lzss_min_match = 3;
inline constexpr uint32_t lzss_max_match = 18;
inline constexpr uint32_t lzss_window_start = lzss_window - lzss_max_match;

// What loading a game file whole can come to.
enum class load_status : uint8_t {
    ok,
    not_regular,      // a directory, FIFO, device or anything else: never read
    size_range,       // its size is out of aklz_min_size .. aklz_max_size
    cannot_open,
    no_memory,
    aklz_size_range,  // the AKLZ header's size is out of that range
    aklz_too_short,   // the stream is too short to reach that size
    aklz_damaged,     // the stream does not decode to exactly that size
};

// Asked before a load takes memory: bytes, what it is about to hold (the
// file's size, plus the decompressed size for an AKLZ file).
// @return false to leave the file for later: nothing is held, and the load
//         says no_memory
struct load_admit {
    bool (*admit)(void* ctx, uint64_t bytes);
    void* ctx;
};

// A loaded game file: its block, decompressed when it was an AKLZ file.
struct loaded_block {
    large_block data;
    uint32_t size = 0;
    bool aklz = false;
    // Set before the load by a caller that needs an AKLZ file's own bytes
    // as well (a digest of the file): they are then kept in file
    // (file_size of them, as read), so that the file is not read twice.
    bool keep_file = false;
    large_block file;
    uint32_t file_size = 0;
};

// Loads the regular file at path whole and undoes AKLZ compression. listed:
// the size the directory listing gave, refused before the file is opened
// and read as the file's size (a short read hands on fewer bytes); null to
// take and check the file's own size before anything is read. bmi: the LZSS
// decoder may use the BMI instructions (cpu_features::fast_bmi). admit, when
// given, is asked once, before anything is allocated. threads: how many
// threads may read a large plain file's pieces at once.
// @return load_status::ok with *out filled, else why the file is not loaded
[[nodiscard]] load_status load_block(const char* path, const uint32_t* listed, bool bmi,
                                     loaded_block* out, const load_admit* admit = nullptr,
                                     unsigned threads = 1);

// What read_file does before the walk, which needs no run: the path, the
// size the listing gave, the load.
struct file_load {
    int code = 0;  // 0 loaded (see st), -101 the path is too long, -202 unsupported size
    load_status st = load_status::ok;
    loaded_block b;
};

// The load step of read_file: dir + name (dir as the driver keeps it, not
// changed), the size the listing gave; admit and threads as for load_block.
void load_entry(const char* dir, const char* name, uint32_t size, bool bmi, file_load* out,
                const load_admit* admit = nullptr, unsigned threads = 1);

// The rest of read_file on what load_entry made of the file named name:
// its failure reported, or its block handed to dec_data.
// @return as read_file
[[nodiscard]] int walk_entry(run_ctx& run, const char* name, file_load& l);

// Loads the file name in the directory dir (a 256-byte buffer, as the
// driver keeps it; size as the directory listing gave it), decompresses an
// AKLZ file and hands the block to dec_data: load_entry, then walk_entry.
// @return 0 success, -1 reported failure, or -101/-503/-601 for the caller to report
[[nodiscard]] int read_file(run_ctx& run, char* dir, const char* name, uint32_t size);

// Expands the LZSS stream [in, in_end) into exactly [out, out_end); bmi: on
// an x86-64 host where they are fast, with the BMI1/BMI2 bit instructions
// (the same bytes either way).
// Checks bounds before each read and write; never touches bytes past either end.
// @return 0 when stream and output end together, -505 otherwise
[[nodiscard]] int dec_lzss(const uint8_t* in, uint8_t* out, const uint8_t* in_end,
                           uint8_t* out_end, bool bmi);
