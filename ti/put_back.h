// Putting one edited DDS or PNG file back into a texture, as replace and
// build do, and writing an output file that never replaces anything.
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

// Reads a whole file; expected, when known, is its size (from a stat of
// it), read in one go. @return false when it cannot be read
bool read_whole(const std::string& path, std::vector<uint8_t>* out);
bool read_whole(const std::string& path, std::string* out, uint64_t expected = 0);

// Re-encodes t from the DDS or PNG file at path (a PNG file known by its
// signature) into out (the output block, laid out as g's block). A file
// that shows what the texture holds leaves the texture's bytes as they are
// (a palette texture keeps its indices, a CMPR texture its blocks):
// unchanged. A file of one level (a PNG file always) shows it when its
// level 0 has the pixels of the texture's; its lower levels are otherwise
// made from level 0.
result replace_one(const game_file& g, const game_texture& t, const std::string& path,
                   uint8_t* out);

// The PNG file of extract --png for a texture whose DDS file velmora_tc
// writes is dds: level 0 of dds as the DDS reader decodes it, in 8-bit
// samples, grey where the DDS file is luminance and with alpha where a
// pixel is not opaque (png_channels). @return false with *why when the
// DDS reader gives no pixels for it
bool png_of_dds(const std::vector<uint8_t>& dds, std::vector<uint8_t>* png, std::string* why);

// The file a texture is put back from by name, given the path of its DDS
// file (DIR/NAME.dds): that file, or DIR/NAME.png beside it.
// @return 1 with *path when one of them is there, 0 neither, -1 both
int image_beside(const std::string& dds_path, std::string* path);

// Whether a file name is one a texture of DDS name dds ("NAME.dds") is put
// back from: NAME.dds or NAME.png, as the host compares names.
bool is_image_of(const std::string& dds, const std::string& name);

// Writes bytes to a temporary file beside path and gives it the name path,
// never replacing an entry (the same publish as velmora_tc's DDS files).
// @return true when path holds the bytes
bool write_new(const std::string& path, const uint8_t* bytes, size_t n);
// The same for a file in two pieces, head then body; mtime, when given,
// gets the file's modification time as written (0 when it cannot be asked).
bool write_new(const std::string& path, const uint8_t* head, size_t head_len, const uint8_t* body,
               size_t n, uint64_t* mtime = nullptr);

// Whether a bare file name is that of the temporary file of an output being
// written (".NAME.PID.part"), which no listing of a folder's files counts.
bool is_part_name(const std::string& name);
