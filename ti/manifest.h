// extract's manifest, velmora-manifest.json: what was read, where each
// texture was found and which file holds it. Written with its keys in one
// fixed order; read back only when it has exactly that shape.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ti/digest.h"

// The format extract writes: XXH3-128 digests ("hash": "xxh128"), under
// the keys digest and image_digest. Format 1, the one before, had SHA-256
// digests under the keys sha256 and image_sha256 and is otherwise the
// same; it is still read, so that the images of a tree extracted then can
// still be built.
constexpr int manifest_format = 2;
constexpr int manifest_format_sha256 = 1;
constexpr char manifest_name[] = "velmora-manifest.json";
// Beside it, the modification times of the images as written, one line
// each ("NANOSECONDS-SINCE-1970 IMAGE"): build hashes only an image whose
// size or time differs. Kept out of the manifest, which depends on the
// game files alone.
constexpr char stamps_name[] = "velmora-stamps.txt";

struct manifest_texture {
    std::string place;   // the game file's name and the names down to the texture, " > " between
    uint64_t offset = 0; // of its GVRT chunk in the (decompressed) block
    std::optional<std::string> name;  // its name in UTF-8; none when it does not decode
    std::string format;  // as list prints it
    std::optional<std::string> palette;     // RGB565, RGB5A3, grey, unusable; none without one
    uint32_t width = 0, height = 0;
    std::optional<uint32_t> levels;         // none when velmora_tc does not convert it
    std::optional<std::string> dds_format;  // the DDS pixel format, as velmora_tc prints it
    std::optional<std::string> image;       // its file, relative to DIR, '/' between
    std::optional<std::string> image_digest;  // of that file as written
    std::optional<uint64_t> image_size;     // its bytes as written
    std::optional<std::string> image_format;  // "dds", or "png" (extract --png)
    std::optional<std::string> error;       // why there is no image
    bool operator==(const manifest_texture&) const = default;
};

struct manifest_game {
    std::string input;     // the PATH it was found under, as given
    std::string path;      // relative to input ('/' between); its own name for a file PATH
    std::string absolute;  // the absolute path it was read from
    uint64_t size = 0;     // bytes of the file
    std::optional<std::string> digest;  // of the file's bytes; none when they cannot be read
    bool aklz = false;
    std::string folder;    // of its DDS files, relative to DIR
    std::optional<std::string> error;   // why it failed
    std::vector<manifest_texture> textures;
    bool operator==(const manifest_game&) const = default;
};

struct manifest {
    digest_kind hash = digest_kind::xxh128;  // of every digest: sha256 in format 1
    std::vector<manifest_game> games;
    bool operator==(const manifest&) const = default;
};

// The manifest's text: UTF-8 JSON, keys in the order of the structs above,
// in format 2 (format 1 for a manifest of SHA-256 digests).
std::string manifest_text(const manifest& m);

// Reads a manifest's text back. @return true, false with *why when it is not
// JSON or not a manifest of format 2 or 1 in the shape manifest_text writes
bool manifest_read(const std::string& text, manifest* m, std::string* why);
