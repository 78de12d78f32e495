// Putting one edited DDS file back into a texture, as replace and build do,
// and writing an output file that never replaces anything.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ti/game.h"

// What happened to one texture.
enum class outcome { kept, replaced, unchanged, refused };

struct result {
    outcome what = outcome::kept;
    std::string note;  // how it was encoded, or why it was refused
};

// Reads a whole file. @return false when it cannot be read
bool read_whole(const std::string& path, std::vector<uint8_t>* out);

// Re-encodes t from the DDS file at path into out (the output block, laid
// out as g's block). A file that shows what the texture holds leaves the
// texture's bytes as they are (a palette texture keeps its indices, a CMPR
// texture its blocks): unchanged.
result replace_one(const game_file& g, const game_texture& t, const std::string& path,
                   uint8_t* out);

// Writes bytes to a temporary file beside path and gives it the name path,
// never replacing an entry (the same publish as velmora_tc's DDS files).
// @return true when path holds the bytes
bool write_new(const std::string& path, const uint8_t* bytes, size_t n);
// The same for a file in two pieces, head then body.
bool write_new(const std::string& path, const uint8_t* head, size_t head_len, const uint8_t* body,
               size_t n);

// Whether a bare file name is that of the temporary file of an output being
// written (".NAME.PID.part"), which no listing of a folder's files counts.
bool is_part_name(const std::string& name);
