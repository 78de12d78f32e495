// velmora_ti extract: every texture of a tree of game files as the DDS file
// velmora_tc writes for it, in a folder per game file, with a manifest.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/console.h"
#include "ti/digest.h"

struct extract_options {
    std::string out_dir = "textures";
    unsigned jobs = 0;  // 0: the processors the process may use
    bool quiet = false; // no progress line
    bool png = false;   // level 0 of each texture as a PNG file instead of the DDS file
    std::vector<std::string> paths;
};

// The whole command. @return 0 every game file read and every texture
// written, 1 some failed, 2 a folder that is not empty or PATHs that meet
int run_extract(console& con, const extract_options& o);

// Naming, by itself for the tests.
//
// A texture's name (UTF-8) as the stem of a file name on any host: control
// characters and < > : " / \ | ? * as '_', so is a trailing dot or space;
// a device name of Windows (CON, NUL, COM1, ...) gets a '_' in front; cut
// to 200 bytes. Empty when nothing is left.
std::string clean_stem(const std::string& name);

// name with letter case folded as the common case-insensitive file systems
// fold it (ASCII, full-width Latin, Greek and Cyrillic capitals).
std::string fold_case(const std::string& name);

// The DDS file names of one game file's textures in walk order, from each
// one's stem: none for a texture that gets no file (its name is then ""),
// "" for one without a usable name, which becomes texture_NNNN with N its
// place in the walk from 1. A name that an earlier one took (letter case
// folded) becomes NAME~2.dds, NAME~3.dds, ...: the first free one.
std::vector<std::string> dds_names(const std::vector<std::optional<std::string>>& stems);


// Shared with build.
//
// A UTF-8 path as a path of the standard library, and a path in the form
// the host's narrow file functions take (@return false when the system's
// code page cannot hold it); a command-line argument in UTF-8.
std::filesystem::path utf8_path(const std::string& utf8);
bool native_path(const std::filesystem::path& p, std::string* out);
std::string arg_to_utf8(const std::string& arg);
// The digest of the kind (hex) and size of the file at native. @return
// false when it cannot be read
bool file_digest(const std::string& native, digest_kind kind, std::string* hex, uint64_t* size);
// Whether the folder is missing or empty. @return false with *why otherwise
bool folder_fresh(const std::filesystem::path& dir, std::string* why);

struct manifest;
// Reads the manifest of dir, the folder extract wrote (arg: as given on the
// command line, for the messages). @return true, false after saying on
// standard error why it is not one
bool read_tree_manifest(const std::string& arg, const std::filesystem::path& dir, manifest* m);
