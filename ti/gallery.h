// velmora_ti gallery: a page that shows every texture of an extract folder.
// From DIR's manifest it writes DIR/index.html and, in DIR/velmora-gallery/,
// a PNG thumbnail of each texture and a PNG of its levels side by side. The
// page opens from the file system in any browser: its style, script and
// card data are inline, and it loads nothing but those pictures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "driver/console.h"

struct gallery_options {
    std::string dir;    // the folder extract wrote
    unsigned jobs = 0;  // threads; 0: the processors the process may use
};

// The whole command. @return 0 every image shown, 1 an image that cannot be
// read (each named), 2 a DIR without a manifest extract wrote, an index.html
// or picture folder that gallery did not write, or a file it cannot write
int run_gallery(console& con, const gallery_options& o);

// The command's arguments after the word gallery: [-j N] DIR.
// @return the command's status, or 2 with the usage lines
int gallery_command(console& con, int argc, char** argv);

// What gallery owns in DIR: the page and the folder of its pictures, which
// it replaces on every run and nothing else writes.
constexpr char gallery_page[] = "index.html";
constexpr char gallery_folder[] = "velmora-gallery";
// The line in the head of every page gallery writes: an index.html without
// it is someone else's and is never replaced.
constexpr char gallery_page_marker[] = "<meta name=\"generator\" content=\"velmora_ti gallery\">";
// The file in the picture folder that says whose the folder is; its text
// starts with its first line "velmora_ti gallery".
constexpr char gallery_folder_marker[] = "README.txt";

// Whether a path relative to DIR ('/' between) is one of gallery's own: the
// page, or anything in its folder (for listings of DIR's other files).
bool gallery_owns(const std::string& rel);

// Pieces, by themselves for the tests.
//
// The size of a w x h texture's thumbnail: within 128 x 128, the aspect
// kept. One that fits is enlarged by the largest whole factor that still
// fits, at most 4 (8x8 becomes 32x32, 48x20 becomes 96x40, 100x30 stays);
// a larger one is shrunk until its longer side is 128 (the shorter at
// least 1).
struct thumb_size {
    uint32_t w = 0, h = 0;
    bool operator==(const thumb_size&) const = default;
};
thumb_size thumb_fit(uint32_t w, uint32_t h);

// A w x h picture of R, G, B, A pixels scaled to t by the nearest pixel:
// the source pixel under each output pixel's centre.
std::vector<uint8_t> thumb_scale(const uint8_t* rgba, uint32_t w, uint32_t h, thumb_size t);

// Text for an HTML text node or a quoted attribute: & < > " ' as character
// references.
std::string html_escape(const std::string& s);

// s as a JSON string that may stand inside a script element: json_quote's
// string with < > & as \u escapes, so no "</script" or "<!--" can appear.
std::string script_json(const std::string& s);
