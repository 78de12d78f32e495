// Recognising what a block holds and walking MLD tables and MLL/MLK archives.
// depth counts the containers around a block: 0 for a file's own block, one
// more for every entry of an MLD, MLL or MLK.
#pragma once
#include <cstdint>

#include "gvr/run.h"

// Blocks with more containers around them than this are refused.
constexpr unsigned max_nesting = 32;

// Members may overlap and archives may hold themselves, so the depth bound
// alone lets a small file fan out into billions of walks, or convert one
// texture under thousands of names. The walks below one file's block (dec_data
// at depth 0) therefore draw on a budget of work units: one per dispatched
// block, table entry and 4-byte step of the MLD gap search, and one per chunk
// byte of every texture converted, or converted in memory and found equal to
// an existing file under its fallback name (a texture skipped because its
// output exists costs at most 64 more). A file whose textures do not overlap needs fewer units than 1.5
// times its size, whatever its size fields say; the budget is
// twice its size plus walk_budget_extra (the run's budget, armed by dec_data
// at depth 0). Once it is spent, the rest of the walk fails, and the work
// limit is reported after the walk with the file's name.
constexpr uint64_t walk_budget_extra = 4096;

// Announces a block to the run's observer, if any, for the lifetime of the guard.
struct walk_place {
    walk_place(run_ctx& run, const char* label) : obs(run.obs) {
        if (obs) obs->enter(label);
    }
    ~walk_place() {
        if (obs) obs->leave();
    }
    walk_place(const walk_place&) = delete;
    walk_place& operator=(const walk_place&) = delete;
    walk_observer* obs;
};

// Drops one GCIX/GBIX prefix and hands the block to dec_gvr, dec_mld, dec_mll
// or dec_mlk by magic and by the extension of name.
// @return 0 a texture or at least one entry succeeded, -1 otherwise
[[nodiscard]] int dec_data(run_ctx& run, uint8_t* data, uint32_t size, const char* name, unsigned depth = 0);

// @return 0 when at least one entry succeeded, -1 otherwise
[[nodiscard]] int dec_mld(run_ctx& run, uint8_t* data, uint32_t size, unsigned depth = 0);
[[nodiscard]] int dec_mll(run_ctx& run, uint8_t* data, uint32_t size, unsigned depth = 0);
[[nodiscard]] int dec_mlk(run_ctx& run, uint8_t* data, uint32_t size, unsigned depth = 0);
