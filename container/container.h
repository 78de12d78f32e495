// Recognising what a block holds and walking MLD tables and MLL/MLK archives.
// depth counts the containers around a block: 0 for a file's own block, one
// more for every entry of an MLD, MLL or MLK.
#pragma once
#include <cstdint>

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
// twice its size plus walk_budget_extra. Once it is spent, the rest of the
// walk fails, and one line after the walk names the file.
constexpr uint64_t walk_budget_extra = 4096;

// A second program walks the same containers to find where each texture
// lies. While walk_obs is set, dispatch hands GVRT chunks to its texture
// callback instead of dec_gvr, and announces every block it enters (with the
// name that travels with it, or the 1-based member number of an MLK archive)
// and leaves. Nothing is printed then; the walk itself is the same.
struct walk_observer {
    void (*enter)(void* ctx, const char* label);
    void (*leave)(void* ctx);
    // data, size: the GVRT chunk and the bytes to the end of its block; name
    // as dec_gvr gets it. @return 0 counts as a texture done, -1 as failed
    int (*texture)(void* ctx, uint8_t* data, uint32_t size, const char* name);
    void* ctx;
};
extern const walk_observer* walk_obs;

// Announces a block to walk_obs for the lifetime of the guard.
struct walk_place {
    explicit walk_place(const char* label) {
        if (walk_obs) walk_obs->enter(walk_obs->ctx, label);
    }
    ~walk_place() {
        if (walk_obs) walk_obs->leave(walk_obs->ctx);
    }
    walk_place(const walk_place&) = delete;
    walk_place& operator=(const walk_place&) = delete;
};

// Takes units from the budget of the file being walked (always granted
// outside such a walk); with take false only tests that they are there.
// @return false when the budget does not hold them (the walk then stops)
bool walk_spend(uint64_t units, bool take = true);

// Drops one GCIX/GBIX prefix and hands the block to dec_gvr, dec_mld, dec_mll
// or dec_mlk by magic and by the extension of name.
// @return 0 a texture or at least one entry succeeded, -1 otherwise
[[nodiscard]] int dec_data(uint8_t* data, uint32_t size, const char* name, unsigned depth = 0);

// @return 0 when at least one entry succeeded, -1 otherwise
[[nodiscard]] int dec_mld(uint8_t* data, uint32_t size, unsigned depth = 0);
[[nodiscard]] int dec_mll(uint8_t* data, uint32_t size, unsigned depth = 0);
[[nodiscard]] int dec_mlk(uint8_t* data, uint32_t size, unsigned depth = 0);
