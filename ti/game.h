// A game file as velmora_ti sees it: its block (decompressed when it was an
// AKLZ file) and every texture that velmora_tc's walk meets in it, with its
// place, its plan and the DDS name velmora_tc would give it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dds/dds_format.h"
#include "gvr/gvr.h"
#include "pixel/convert.h"
#include "host/host.h"

struct game_texture {
    std::string place;   // containers and names from the file down, joined by " > "
    // The same names one by one, as stored (the first is the game file's,
    // the last the texture's own).
    std::vector<std::string> chain;
    size_t at = 0;       // offset of the GVRT chunk in the block
    uint32_t size = 0;   // bytes from there to the end of its block
    uint8_t stored_fmt = 0;  // the format byte as stored
    int plan_status = 0; // gvr_plan_of's result
    gvr_plan plan{};
    std::string dds;     // the DDS name, empty when velmora_tc writes none for it
    uint8_t out_code = 0;  // output format code of that DDS file
};

// A game file in memory: two blocks of its decompressed size and nothing
// else that large, so that velmora_ti needs no more than the file's size
// (while it is decompressed), those two blocks and, for an AKLZ copy, the
// packed stream.
struct game_file {
    std::string name;  // bare name, as velmora_tc hands it to the walk
    bool aklz = false;
    cpu_features cpu;  // asked once, when the file is loaded
    large_block block;  // the block as loaded: the textures' true bytes
    uint32_t size = 0;  // of block and of copy
    // A second block of that size: find_textures walks it, as the walkers
    // rewrite table fields; replace then builds its output in it.
    large_block copy;
    std::vector<game_texture> textures;
    // The digest of the file's own bytes as read, when load_game was asked
    // for it, and how many bytes those were.
    std::optional<std::string> digest;
    uint64_t digest_size = 0;
};

// Loads path whole, undoes AKLZ compression and, with_copy, makes g->copy
// (what find_textures walks and replace edits; without it, find_textures
// walks the block itself and gives it back as loaded). threads: how many
// threads may read a large plain file at once. with_digest: g->digest gets
// the file's digest from the bytes the load read, before anything walks them.
// @return 0, -1 with *why saying why the file cannot be used
[[nodiscard]] int load_game(const char* path, game_file* g, std::string* why,
                            bool with_copy = true, unsigned threads = 1, bool with_digest = false);

// Walks g's block as velmora_tc does (on g->copy, filled from the block
// first: the walkers rewrite table fields) and fills g->textures in walk
// order. The DDS names are those of a /f run alone in an empty directory:
// fallback names numbered from IMG00001, and a texture whose name an
// earlier one took gets its first free _cNNNNN variant, so that every
// texture has a file it can be put back from.
// @return true, false when the walk's work limit left textures out
bool find_textures(game_file* g);

// The DDS file velmora_tc writes for t, byte for byte, into *dds.
// @return false when t has none (its plan failed)
bool tc_output(const game_file& g, const game_texture& t, std::vector<uint8_t>* dds);

// The same file in two pieces, converted with px (whose output block is
// kept from one texture to the next): its header, and its pixels in px's
// block, valid until px converts again.
struct dds_pieces {
    uint8_t head[dds::k_header_bytes];
    const uint8_t* body = nullptr;
    uint32_t body_len = 0;
};
bool tc_output(const game_file& g, const game_texture& t, pixel_ctx& px, dds_pieces* dds);

// Labels for the list: data format and palette, and the DDS pixel format as
// velmora_tc prints it.
std::string format_label(uint8_t fmt);
std::string palette_label(const game_texture& t);
const char* out_label(uint8_t code);
