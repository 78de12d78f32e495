// velmora_ti gallery: the thumbnail size and scaling, the page's escaping,
// and the command end to end on an extract of game files built in code:
// the cards and pictures it writes, the marks of edited, missing and
// unreadable images, a rerun, the same output for any thread count, and
// the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pixel/formats.h"
#include "support/containers.h"
#include "support/dds_build.h"
#include "support/gvr_build.h"
#include "support/run_tool.h"
#include "support/testenv.h"
#include "support/tile_enc.h"
#include "ti/gallery.h"
#include "ti/json.h"
#include "ti/png.h"

namespace fs = std::filesystem;

namespace {

TEST(GalleryThumb, FitsIn128WithoutEnlargingBeyond4) {
    const struct {
        uint32_t w, h, tw, th;
    } cases[] = {
        {8, 8, 32, 32},        {16, 16, 64, 64},     {32, 32, 128, 128},  {64, 64, 128, 128},
        {128, 128, 128, 128},  {1, 1, 4, 4},         {48, 20, 96, 40},    {100, 30, 100, 30},
        {43, 43, 86, 86},      {8, 128, 8, 128},     {256, 256, 128, 128}, {1024, 512, 128, 64},
        {512, 1024, 64, 128},  {300, 200, 128, 85},  {1024, 4, 128, 1},   {1024, 1, 128, 1},
        {129, 1, 128, 1},      {0, 8, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(thumb_fit(c.w, c.h), (thumb_size{c.tw, c.th})) << c.w << "x" << c.h;
}

// Each output pixel takes the source pixel under its centre: enlarged, each
// source pixel becomes a square; shrunk, the picks are evenly spread.
TEST(GalleryThumb, NearestPixel) {
    std::vector<uint8_t> src(4 * 4 * 4);
    for (uint32_t i = 0; i < 16; i++) {
        src[i * 4] = uint8_t(i);          // R: the pixel's number
        src[i * 4 + 3] = uint8_t(100 + i);
    }
    const std::vector<uint8_t> big = thumb_scale(src.data(), 4, 4, {16, 8});
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 16; x++) {
            const uint32_t want = (y / 2) * 4 + x / 4;
            ASSERT_EQ(big[(y * 16 + x) * 4], want) << "x " << x << " y " << y;
            ASSERT_EQ(big[(y * 16 + x) * 4 + 3], 100 + want) << "x " << x << " y " << y;
        }
    const std::vector<uint8_t> small = thumb_scale(src.data(), 4, 4, {2, 1});
    EXPECT_EQ(small[0], 2 * 4 + 1);  // the pixel under (1, 2): column 1, row 2
    EXPECT_EQ(small[4], 2 * 4 + 3);
}

TEST(GalleryText, EscapesForTheSiteTheyStandIn) {
    EXPECT_EQ(html_escape("a<b>&\"c'd"), "a&lt;b&gt;&amp;&quot;c&#39;d");
    EXPECT_EQ(html_escape("\xE5\xB2\xA9 plain"), "\xE5\xB2\xA9 plain");
    const std::string names[] = {
        "</script><script>alert(1)</script>", "<!-- x", "a&b", "quote \" back \\ slash",
        "\xE5\xB2\xA9.gvr", std::string("nul\0ctl\x1f", 8),
    };
    for (const std::string& n : names) {
        const std::string j = script_json(n);
        EXPECT_EQ(j.find_first_of("<>&"), std::string::npos) << j;
        json_value v;
        std::string why;
        ASSERT_TRUE(json_parse(j, &v, &why)) << why << " " << j;
        EXPECT_EQ(v.text, n);
    }
    // Bytes that are not UTF-8 cannot reach the page as they are.
    json_value v;
    std::string why;
    ASSERT_TRUE(json_parse(script_json("a\x82<"), &v, &why)) << why;
    EXPECT_EQ(v.text, "a\xEF\xBF\xBD<");
}

TEST(GalleryText, OwnsItsPageAndFolder) {
    for (const char* p : {"index.html", "INDEX.HTML", "velmora-gallery", "velmora-gallery/x/1.png",
                          "Velmora-Gallery/README.txt"})
        EXPECT_TRUE(gallery_owns(p)) << p;
    for (const char* p : {"index.html/x.dds", "velmora-gallery2/x", "maps/index.html",
                          "velmora-manifest.json", ""})
        EXPECT_FALSE(gallery_owns(p)) << p;
}

// A 16x16 RGBA8 texture of two levels: level 0 pixel (x, y) is R = 16x,
// G = 16y, B = 200, A = 255 on the right half and 16y on the left; level 1
// (8x8) is all R 10, G 20, B 30, A 0.
std::vector<int> glass_px(uint32_t x, uint32_t y) {
    return {int(16 * x), int(16 * y), 200, x >= 8 ? 255 : int(16 * y)};
}

bytes glass_rows(uint32_t level) {
    const uint32_t s = level ? 8 : 16;
    bytes rows(s * s * 4);
    for (uint32_t y = 0; y < s; y++)
        for (uint32_t x = 0; x < s; x++) {
            uint8_t* p = &rows[(y * s + x) * 4];  // A, R, G, B
            if (level == 0) {
                const std::vector<int> c = glass_px(x, y);
                p[0] = uint8_t(c[3]);
                p[1] = uint8_t(c[0]);
                p[2] = uint8_t(c[1]);
                p[3] = uint8_t(c[2]);
            } else {
                p[0] = 0;
                p[1] = 10;
                p[2] = 20;
                p[3] = 30;
            }
        }
    return rows;
}

// A DXT1 block of one colour: c0 above c1 = 0, every index 0.
bytes dxt1_block(uint16_t c0) {
    return {uint8_t(c0), uint8_t(c0 >> 8), 0, 0, 0, 0, 0, 0};
}

// The tree below dir/in, extracted into dir/t&'x:
//   a&'b.mld  grey.gvr (I8, all 0x40), <b>&"'.gvr (I8, 0x50), glass.gvr
//             (RGBA8, two levels, alpha), same.gvr twice (0x60, 0x70),
//             ia8.gvr (a format that is not converted)
//   sky.gvr   a bare CMPR 8x8 texture of one colour
const std::string out_dir = "t&'x";
const std::string game = "a&'b.mld";
const std::string odd_name = "<b>&\"'.gvr";

void make_tree(const scoped_tmpdir& dir) {
    fs::create_directories(dir / "in");
    const bytes glass = make_gvrt(GX_RGBA8, 0, 16, 16,
                                  tile_mips(GX_RGBA8, {glass_rows(0), glass_rows(1)}, 16, 16));
    write_file(dir / ("in/" + game),
               make_mld({{"grey.gvr", tex(0x40)},
                         {odd_name, tex(0x50)},
                         {"glass.gvr", glass},
                         {"same.gvr", tex(0x60)},
                         {"same.gvr", tex(0x70)},
                         {"ia8.gvr", make_gvrt(GX_IA8, 0, 8, 8, bytes(128, 1))}}));
    bytes blocks;
    for (int i = 0; i < 4; i++) {
        const bytes b = dxt1_block(0x07E0);
        blocks.insert(blocks.end(), b.begin(), b.end());
    }
    write_file(dir / "in/sky.gvr", make_gvrt(GX_CMPR, 0, 8, 8, tile_level(GX_CMPR, blocks, 8, 8)));
}

std::string text_of(const std::string& path) {
    const bytes b = read_file_bytes(path);
    return std::string(b.begin(), b.end());
}

// The page's card data, read back from index.html.
struct page_data {
    std::string base;
    json_value games, cards;
};

page_data read_page(const std::string& path) {
    const std::string html = text_of(path);
    const std::string open = "<script type=\"application/json\" id=\"data\">";
    const size_t at = html.find(open);
    const size_t end = html.find("</script>", at);
    page_data d;
    if (at == std::string::npos || end == std::string::npos) {
        ADD_FAILURE() << "no card data in " << path;
        return d;
    }
    json_value v;
    std::string why;
    if (!json_parse(html.substr(at + open.size(), end - at - open.size()), &v, &why)) {
        ADD_FAILURE() << why;
        return d;
    }
    d.base = v.find("base")->text;
    d.games = *v.find("games");
    d.cards = *v.find("cards");
    return d;
}

// Card fields by their place in the page's array.
enum field { f_game, f_name, f_place, f_format, f_palette, f_width, f_height, f_levels,
             f_dds_format, f_image, f_marks, f_note, f_tw, f_th, f_sw, f_sh, f_sl, f_alpha };
std::string str(const json_value& card, field f) { return card.items[f].text; }
int num(const json_value& card, field f) { return std::stoi(card.items[f].text); }

// A PNG the gallery wrote, as RGBA pixels.
dds_image png_at(const std::string& path) {
    const bytes b = read_file_bytes(path);
    dds_image img;
    std::string why;
    EXPECT_EQ(read_png(b.data(), b.size(), &img, &why), 0) << path << ": " << why;
    return img;
}

// The pixel at (x, y) of level 0 as R, G, B, A.
std::vector<int> px(const dds_image& img, uint32_t x, uint32_t y) {
    const uint8_t* p = &img.levels.at(0).at((size_t(y) * img.width + x) * 4);
    return {p[0], p[1], p[2], p[3]};
}

class TiGallery : public testing::Test {
protected:
    void SetUp() override {
        make_tree(dir);
        ASSERT_EQ(run_ti({"extract", "-q", "-o", out_dir, "in"}, dir.path()).status, 0);
    }
    std::string page() const { return dir / (out_dir + "/index.html"); }
    std::string picture(const page_data& d, size_t k, const char* rest) const {
        char n[16];
        std::snprintf(n, sizeof n, "%06u", unsigned(k + 1));
        return dir / (out_dir + "/" + d.base + n + rest);
    }
    std::string sep() const { return windows_tool() ? "\\" : "/"; }
    scoped_tmpdir dir{false};
};

TEST_F(TiGallery, CardsAndPictures) {
    const tool_result r = run_ti({"gallery", out_dir}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, console_text("7 textures, 6 thumbnails, 0 edited, 0 missing, 0 unreadable, "
                                  "1 without an image\nwrote\t" + out_dir + sep() +
                                  "index.html\n"));
    const std::string html = text_of(page());
    EXPECT_NE(html.find(gallery_page_marker), std::string::npos);
    EXPECT_NE(html.find("<title>Textures: t&amp;&#39;x</title>"), std::string::npos);
    EXPECT_EQ(html.find("<b>&"), std::string::npos) << "a name is never in the page as it is";
    EXPECT_EQ(html.find("http:"), std::string::npos) << "nothing from a network";
    EXPECT_EQ(html.find("https:"), std::string::npos);

    const page_data d = read_page(page());
    ASSERT_EQ(d.base.rfind("velmora-gallery/", 0), 0u) << d.base;
    ASSERT_EQ(d.games.items.size(), 2u);
    EXPECT_EQ(d.games.items[0].items[0].text, game);
    ASSERT_EQ(d.cards.items.size(), 7u);
    const struct {
        const char* name;
        int marks, tw, th, sl, alpha;
    } want[] = {
        {"grey.gvr", 0, 32, 32, 1, 0},   {odd_name.c_str(), 0, 32, 32, 1, 0},
        {"glass.gvr", 0, 64, 64, 2, 1},  {"same.gvr", 0, 32, 32, 1, 0},
        {"same.gvr", 0, 32, 32, 1, 0},   {"ia8.gvr", 8, 0, 0, 0, 0},
        {"sky.gvr", 0, 32, 32, 1, 0},
    };
    for (size_t k = 0; k < 7; k++) {
        const json_value& c = d.cards.items[k];
        EXPECT_EQ(str(c, f_name), want[k].name) << k;
        EXPECT_EQ(num(c, f_game), k < 6 ? 0 : 1) << k;
        EXPECT_EQ(num(c, f_marks), want[k].marks) << k;
        EXPECT_EQ(num(c, f_tw), want[k].tw) << k;
        EXPECT_EQ(num(c, f_th), want[k].th) << k;
        EXPECT_EQ(num(c, f_sl), want[k].sl) << k;
        EXPECT_EQ(num(c, f_alpha), want[k].alpha) << k;
        EXPECT_EQ(file_exists(picture(d, k, ".png")), want[k].tw > 0) << k;
    }
    EXPECT_EQ(str(d.cards.items[3], f_image), game + "/same.dds");
    EXPECT_EQ(str(d.cards.items[4], f_image), game + "/same~2.dds");
    EXPECT_EQ(str(d.cards.items[5], f_note), "not converted by velmora_tc");
    EXPECT_EQ(str(d.cards.items[2], f_format), "RGBA8");

    // The grey thumbnails hold each texture's one value; the sky its colour.
    const int values[] = {0x40, 0x50, -1, 0x60, 0x70};
    for (size_t k : {size_t(0), size_t(1), size_t(3), size_t(4)}) {
        const dds_image t = png_at(picture(d, k, ".png"));
        ASSERT_EQ(t.width, 32u);
        EXPECT_TRUE(t.grey) << "a grey texture's thumbnail is a grey PNG";
        for (uint32_t y = 0; y < 32; y++)
            for (uint32_t x = 0; x < 32; x++)
                ASSERT_EQ(px(t, x, y), (std::vector<int>{values[k], values[k], values[k], 255}))
                    << "card " << k << " x " << x << " y " << y;
    }
    EXPECT_EQ(px(png_at(picture(d, 6, ".png")), 31, 31), (std::vector<int>{0, 255, 0, 255}));

    // glass: each level-0 pixel a 4x4 square of the thumbnail; its levels
    // side by side (16 + 8 wide), below them the same pixels opaque.
    const dds_image t = png_at(picture(d, 2, ".png"));
    for (uint32_t y = 0; y < 64; y++)
        for (uint32_t x = 0; x < 64; x++)
            ASSERT_EQ(px(t, x, y), glass_px(x / 4, y / 4)) << "x " << x << " y " << y;
    const dds_image s = png_at(picture(d, 2, "-levels.png"));
    ASSERT_EQ(s.width, 24u);
    ASSERT_EQ(s.height, 32u);
    for (uint32_t row = 0; row < 2; row++)
        for (uint32_t y = 0; y < 16; y++)
            for (uint32_t x = 0; x < 24; x++) {
                std::vector<int> w;
                if (x < 16)
                    w = glass_px(x, y);
                else if (y < 8)
                    w = {10, 20, 30, 0};
                else
                    w = {0, 0, 0, 0};  // below the smaller level: nothing
                if (row == 1 && (x < 16 || y < 8)) w[3] = 255;
                ASSERT_EQ(px(s, x, row * 16 + y), w) << "row " << row << " x " << x << " y " << y;
            }
}

// Edits, a PNG saved under the DDS name, a longer mip chain than the
// texture's and a removed file are marked and shown as they are now; a
// rerun replaces the page and its pictures and nothing else; an image that
// cannot be read is named and makes the status 1.
TEST_F(TiGallery, MarksAndRerun) {
    ASSERT_EQ(run_ti({"gallery", out_dir}, dir.path()).status, 0);
    const page_data first = read_page(page());
    const std::string t = dir / (out_dir + "/");
    write_file(t + "notes.txt", std::string("mine"));
    write_file(t + game + "/grey.dds", make_dds(dds_l8, 8, 8, 1, bytes(64, 0x90)));
    std::vector<uint8_t> rgba(4 * 4 * 4, 0);
    for (size_t i = 0; i < 16; i++) {
        rgba[i * 4] = 250;
        rgba[i * 4 + 3] = i % 2 ? 255 : 64;
    }
    std::vector<uint8_t> png;
    ASSERT_TRUE(write_png(rgba.data(), 4, 4, 4, &png));
    write_file(t + game + "/glass.dds", bytes(png.begin(), png.end()));
    // sky as DXT1 with levels down to 1x1: red, green, blue, white.
    bytes chain;  // 8x8: four blocks; 4x4, 2x2 and 1x1: one each
    for (uint16_t c : {uint16_t(0xF800), uint16_t(0xF800), uint16_t(0xF800), uint16_t(0xF800),
                       uint16_t(0x07E0), uint16_t(0x001F), uint16_t(0xFFFF)}) {
        const bytes b = dxt1_block(c);
        chain.insert(chain.end(), b.begin(), b.end());
    }
    write_file(t + "sky.gvr/sky.dds", make_dds(dds_dxt1, 8, 8, 4, chain));
    fs::remove(t + game + "/same~2.dds");

    tool_result r = run_ti({"gallery", "-j", "3", out_dir}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, console_text("edited\t" + game + "/grey.dds\n" + "edited\t" + game +
                                  "/glass.dds\n" + "missing\t" + game + "/same~2.dds\n" +
                                  "edited\tsky.gvr/sky.dds\n" +
                                  "7 textures, 5 thumbnails, 3 edited, 1 missing, 0 unreadable, "
                                  "1 without an image\nwrote\t" + out_dir + sep() +
                                  "index.html\n"));
    const page_data d = read_page(page());
    EXPECT_NE(d.base, first.base) << "new pictures get a new folder";
    std::vector<int> marks;
    for (const json_value& c : d.cards.items) marks.push_back(num(c, f_marks));
    EXPECT_EQ(marks, (std::vector<int>{1, 0, 1, 0, 2, 8, 1}));
    EXPECT_EQ(px(png_at(picture(d, 0, ".png")), 5, 5), (std::vector<int>{0x90, 0x90, 0x90, 255}));
    const dds_image g = png_at(picture(d, 2, ".png"));
    ASSERT_EQ(g.width, 16u) << "the PNG's 4x4, enlarged 4 times";
    EXPECT_EQ(px(g, 0, 0), (std::vector<int>{250, 0, 0, 64}));
    EXPECT_EQ(px(g, 4, 0), (std::vector<int>{250, 0, 0, 255}));
    EXPECT_EQ(num(d.cards.items[2], f_sl), 1);
    // The sky's file holds four levels: 8 + 4 + 2 + 1 wide, each its colour.
    const json_value& sky = d.cards.items[6];
    EXPECT_EQ(num(sky, f_sl), 4);
    EXPECT_EQ(num(sky, f_levels), 1) << "the texture's own count stays";
    const dds_image s = png_at(picture(d, 6, "-levels.png"));
    ASSERT_EQ(s.width, 15u);
    ASSERT_EQ(s.height, 8u);
    EXPECT_EQ(px(s, 7, 7), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(px(s, 11, 3), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(px(s, 13, 1), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(px(s, 14, 0), (std::vector<int>{255, 255, 255, 255}));

    // Only the page, the marker and this run's pictures are gallery's now.
    std::vector<std::string> own = list_dir(t + "velmora-gallery");
    const std::string id = d.base.substr(16, d.base.size() - 17);
    std::vector<std::string> want_own = {"README.txt", id};
    std::sort(want_own.begin(), want_own.end());
    EXPECT_EQ(own, want_own);
    EXPECT_EQ(text_of(t + "notes.txt"), "mine");

    write_file(t + game + "/same.dds", std::string("not an image"));
    r = run_ti({"gallery", out_dir}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(console_text("unreadable\t" + game + "/same.dds\t")), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 unreadable"), std::string::npos) << r.out;
    EXPECT_EQ(num(read_page(page()).cards.items[3], f_marks), 1 | 4);
}

TEST_F(TiGallery, SameForAnyThreadCount) {
    // The page's title is the folder's name: the copy gets the same one.
    fs::create_directories(dir / "eight");
    fs::copy(dir / out_dir, dir / ("eight/" + out_dir), fs::copy_options::recursive);
    const tool_result one = run_ti({"gallery", "-j", "1", out_dir}, dir.path());
    const tool_result eight = run_ti({"gallery", "-j", "8", out_dir}, dir / "eight");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(eight.status, 0);
    const std::map<std::string, bytes> a = tree_of(dir / out_dir),
                                       b = tree_of(dir / ("eight/" + out_dir));
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "the same pages and pictures for one thread and eight";
    EXPECT_GT(a.size(), 10u);
}

// Each refusal is status 2 and leaves DIR as it was.
TEST_F(TiGallery, RefusalsWriteNothing) {
    const std::string t = dir / (out_dir + "/");
    fs::create_directories(dir / "plain");
    fs::create_directories(dir / "bad");
    write_file(dir / "bad/velmora-manifest.json", std::string("{\"format\": 1}"));
    const auto refused = [&](const std::vector<std::string>& args, const std::string& what) {
        const std::map<std::string, bytes> before = tree_of(dir.path());
        const tool_result r = run_ti(args, dir.path(), "/dev/null");
        EXPECT_EQ(r.status, 2) << what;
        EXPECT_EQ(r.out, "") << what;
        EXPECT_TRUE(tree_of(dir.path()) == before) << what;
    };
    refused({"gallery", "plain"}, "no manifest");
    refused({"gallery", "bad"}, "a manifest that does not read back");
    refused({"gallery", "-j", "0", out_dir}, "no threads");
    refused({"gallery", out_dir, "more"}, "two folders");
    refused({"gallery"}, "no folder");

    write_file(t + "index.html", std::string("<html>my own page</html>"));
    refused({"gallery", out_dir}, "an index.html gallery did not write");
    fs::remove(t + "index.html");
    fs::create_directories(t + "velmora-gallery");
    write_file(t + "velmora-gallery/keep.png", std::string("mine"));
    refused({"gallery", out_dir}, "a picture folder gallery did not write");
    fs::remove_all(t + "velmora-gallery");

    if (!windows_tool()) {
        // A link of the page's name, even to a page gallery wrote, is not its page.
        ASSERT_EQ(run_ti({"gallery", out_dir}, dir.path()).status, 0);
        fs::rename(t + "index.html", dir / "elsewhere.html");
        fs::create_symlink("../elsewhere.html", t + "index.html");
        refused({"gallery", out_dir}, "a link named index.html");
        fs::remove(t + "index.html");
        fs::rename(t + "velmora-gallery", dir / "pics");
        fs::create_directory_symlink("../pics", t + "velmora-gallery");
        refused({"gallery", out_dir}, "a link named velmora-gallery");
    }

    // A game file whose folder would be gallery's own.
    fs::create_directories(dir / "in2");
    write_file(dir / "in2/velmora-gallery", tex(1));
    ASSERT_EQ(run_ti({"extract", "-q", "-o", "clash", "in2"}, dir.path()).status, 0);
    fs::remove_all(dir / "clash/velmora-gallery");
    refused({"gallery", "clash"}, "a game folder named velmora-gallery");
}

}  // namespace
