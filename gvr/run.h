// The run context: everything a run changes, in one object that the caller
// creates and passes down the call chain, so that two runs (or two threads
// with a context each) never see each other's state. It is defined here, at
// the texture layer, the lowest one that needs the naming fields; the walk
// above adds its observer as one field.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "base/budget.h"
#include "base/cpu.h"
#include "base/report.h"
#include "pixel/convert.h"

// Room for a 63-byte base name, the longest numbered suffix "_c99999.dds"
// (or an IMG name with a full 32-bit counter) and the terminating zero.
constexpr size_t outname_size = 80;

// What the output naming remembers within a run.
struct naming_memo {
    // Where the numbered search of each base name goes on: the number it
    // chose last. Every number below it was taken then, and the run's own
    // files keep them taken, so starting there finds the name a search from
    // _c00001 would find, and 16,000 textures of one name cost 16,000 tests,
    // not 128 million. The number chosen last is tested again, as its write
    // may have failed.
    std::unordered_map<std::string, unsigned> next_variant;
    // The name chosen last, for a retry when it is taken before the file is
    // published: the name, the length of its part before ".dds" or "_c",
    // the variant (0 for the name itself) and whether it is a fallback name.
    char last_name[outname_size] = {};
    size_t last_stem = 0;
    unsigned last_variant = 0;
    bool last_fallback = false;
};

// What a texture handed to the observer came to: it is charged to the work
// budget as velmora_tc charges a conversion (converted), an existing-file
// skip (skipped) or a failure.
enum class texture_result : uint8_t { converted, skipped, failed };

// A second program walks the same containers to find where each texture
// lies. With an observer set, the walk hands GVRT chunks to its texture
// callback instead of converting them, and announces every block it enters
// (with the name that travels with it, or the 1-based member number of an
// MLK archive) and leaves. The walk itself is the same.
struct walk_observer {
    virtual ~walk_observer() = default;
    virtual void enter(const char* label) = 0;
    virtual void leave() = 0;
    // data, size: the GVRT chunk and the bytes to the end of its block;
    // name as the converter gets it.
    virtual texture_result texture(const uint8_t* data, uint32_t size, const char* name) = 0;
};

// A texture whose name is chosen, handed on to be converted and written
// on another thread (see texture_pipe).
struct texture_job {
    uint8_t fmt;          // data format after the palette rules
    uint8_t palcode;      // the palette's output format code for CI4 and CI8
    uint16_t width, height;
    const uint8_t* tex;   // palette (if any) then index or pixel data
    uint32_t span;        // bytes the converter reads from tex
    uint32_t total;       // bytes of all levels
    char outname[outname_size];
    // What a retry needs when the name is taken before the publish: the
    // naming state as the choice left it (naming_memo's last_* fields,
    // last_name being outname).
    size_t last_stem;
    unsigned last_variant;
    bool last_fallback;
    uint32_t img_counter;
    uint8_t force_flag;
    // Units the walk's budget gets back when the texture ends skipped: it
    // was charged as converted.
    uint64_t skip_refund;
};

// Set when a run converts on several threads. The walk still makes every
// decision in input order, as one thread would: names, skips, the budget.
// Names are tested as they will be once every texture handed on before
// has been written; each texture's conversion and writing are handed on.
struct texture_pipe {
    virtual ~texture_pipe() = default;
    // Whether an entry of that name exists once the textures handed on
    // before that could take it (in any letter case) are written.
    virtual bool exists(const char* name) = 0;
    virtual void hand_on(const texture_job& job) = 0;
    // The walk is about to write n bytes at p (a table field turned to host
    // order): returns once no texture being converted reads them.
    virtual void before_write(const uint8_t* p, size_t n) = 0;
    // What the texture the walk hands on next gets back when it ends
    // skipped (set by the dispatcher just before).
    uint64_t skip_refund = 0;
    // A texture whose converter reads fewer bytes is converted and written
    // by the walk itself, as on one thread: handing it on costs more than
    // converting it.
    uint32_t hand_on_from = 0;
};

struct run_ctx {
    // A run on this processor: asked once here, the kernels chosen from the answer.
    explicit run_ctx(reporter& r) : run_ctx(r, cpu_query()) {}
    run_ctx(reporter& r, const cpu_features& c) : rep(&r), cpu(c) {
        px.kernels = best_kernel_set(cpu);
    }
    run_ctx(const run_ctx&) = delete;
    run_ctx& operator=(const run_ctx&) = delete;

    reporter* rep;           // where the run's events go
    uint8_t force_flag = 0;  // set by the /f option word: number instead of skipping
    uint32_t img_counter = 0;  // numbers the IMG%05u fallback names
    naming_memo names;
    work_budget budget;      // of the file being walked
    cpu_features cpu;        // asked once; the kernels below come from it
    pixel_ctx px;            // the converters' kernel set and kept block
    walk_observer* obs = nullptr;  // set: textures go to it instead of the converters
    texture_pipe* pipe = nullptr;  // set: textures are converted on other threads
};

// Whether an entry of that name exists, as the naming sees it: through the
// run's pipe when it has one.
bool name_exists(run_ctx& run, const char* name);
