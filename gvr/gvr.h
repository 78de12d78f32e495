// GVR textures: the GVRT header, the palette rules, the mipmap chain and
// the output file name.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gvr/run.h"

// Converts the GVRT chunk at data (size bytes to the end of the enclosing block)
// into a DDS file named after name. The chunk is only read.
// With run.pipe set, a texture that is to be written is handed on once named
// (one below the pipe's hand_on_from is converted here all the same).
// @return 0 written, 1 skipped (output exists), 2 handed on, -1 reported,
//         -501 bad arguments or header
[[nodiscard]] int dec_gvr(run_ctx& run, const uint8_t* data, uint32_t size, const char* name);

// Converts and writes a texture that a walk handed on (texture_pipe), on
// run, a context of the calling thread's own: its reporter, its converters'
// kept block. A name taken at the last moment is retried from the job's
// naming state.
// @return 0 written, 1 skipped (the name was taken at the last moment), -1 reported
[[nodiscard]] int convert_job(run_ctx& run, const texture_job& job);

// The bytes of a GVRT chunk's header; the texture data follows.
constexpr uint32_t gvrt_header_size = 16;

// The palette entry kinds of a CI4/CI8 texture, as the upper nibble of the
// palette byte gives them.
enum : uint8_t { pal_none = 0, pal_rgb565 = 1, pal_rgb5a3 = 2 };

// What dec_gvr makes of a GVRT chunk, worked out without touching it.
struct gvr_plan {
    uint8_t fmt;        // data format after the palette rules (I4/I8 for the index-as-grey reading)
    uint8_t pal;        // palette byte as stored
    uint16_t width;
    uint16_t height;
    uint8_t pal_kind;   // palette entries (pal_rgb565 or pal_rgb5a3), pal_none: no palette read
    uint32_t pal_bytes; // palette bytes at offset 16, in front of level 0 (0 without)
    uint32_t total;     // bytes of all levels taken (valid when the plan is 0)
    uint8_t levels;     // levels taken, 1 or more (valid when the plan is 0)
};

// Reads the header and palette rules of the chunk at data (size bytes to the
// end of the enclosing block) into *plan.
// @return 0 convertible, -501 null argument or bad header (plan holds only
//         what was read before the fault), -202 unsupported format or geometry
//         (the palette fields are valid)
[[nodiscard]] int gvr_plan_of(const uint8_t* data, uint32_t size, gvr_plan* plan);

// Byte size of the mipmap levels that width x height at bpp bits per pixel
// takes from len bytes of data.
// @return 0 (*total written), -1 data shorter than level 0 or total null
[[nodiscard]] int calc_texsize(uint32_t width, uint32_t height, uint16_t bpp, uint32_t len,
                               uint32_t* total);

// The output format code of the DDS file for a convertible chunk (plan as
// gvr_plan_of made it), by its format row's rule.
uint8_t gvr_out_code(const gvr_plan& plan, const uint8_t* chunk);

// The output name a texture gets before the rule for existing files: its base
// name plus ".dds", or the next IMG%05u name (run.img_counter counts it).
// With report, a name that get_fname refuses is reported as velmora_tc does.
// @return the length of the stem (the name without ".dds")
size_t base_outname(run_ctx& run, const char* texname, char* buf, bool report);

// Asks whether the existing file at path holds exactly this texture's output.
// @return 1 it does, 0 it does not, -1 cannot tell (the work budget is spent)
struct out_probe {
    int (*same)(const void* ctx, const char* path);
    const void* ctx;
};

// Chooses the output file name for a texture into buf (outname_size bytes).
// For a fallback name without /f, same (if given) tells whether an existing
// file there is this texture's; if not, the next fallback number is tried.
// @return 0 buf names no existing entry, 1 skip the texture, -1 the probe
//         could not tell (nothing reported by the naming)
[[nodiscard]] int get_outname(run_ctx& run, const char* texname, char* buf,
                              const out_probe* same = nullptr);

// The name get_outname chose last was taken before the file was published
// (the retry dds_out asks): with /f the next variant; without, the next free
// fallback number for a fallback name whose file there is not this texture's
// (same tells), else the existing-file skip.
// @return 0 with *next the name to try, 1 skip (reported), -1 give up
[[nodiscard]] int outname_taken(run_ctx& run, const char* taken, const out_probe& same,
                                const char** next);
