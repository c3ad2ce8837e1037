// Font look-up by family name, text layout, placement and coverage masks.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FontRaster.h"

namespace {

using kivplat::CoverageMask;
using kivplat::FixedBounds;
using kivplat::FontLibrary;
using kivplat::FontMatch;
using kivplat::TextRaster;
using kivplat::TextRequest;

constexpr int32_t kOne = 1 << 16;

// Rows and columns that hold any coverage.
struct Extent {
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;  // inclusive
    bool empty = true;
};

Extent Covered(const CoverageMask& m) {
    Extent e;
    for (int32_t y = m.top; y < m.top + m.height; ++y)
        for (int32_t x = m.left; x < m.left + m.width; ++x)
            if (m.At(x, y)) {
                e.empty = false;
                e.left = std::min(e.left, x);
                e.right = std::max(e.right, x);
                e.top = std::min(e.top, y);
                e.bottom = std::max(e.bottom, y);
            }
    return e;
}

TextRaster Render(std::string_view text, float size, int32_t code, int32_t w, int32_t h,
                  kivplat::TextPosition at = {}, bool outline = false, std::string_view family = "Arial Black") {
    TextRequest r;
    r.family = family;
    r.text = text;
    r.size = size;
    r.code = code;
    r.width = w;
    r.height = h;
    r.position = at;
    r.outline = outline;
    return FontLibrary::Shared().Render(r);
}

// A temporary folder removed with the test.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        path = std::filesystem::temp_directory_path() /
               ("kiv_fonts_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
};

TEST(FontRasterLookup, FamiliesResolveToAFaceOrAFallback) {
    FontLibrary& lib = FontLibrary::Shared();
    const FontMatch black = lib.Find("Arial Black", 0);
    ASSERT_TRUE(black.found) << black.error;
    EXPECT_TRUE(std::filesystem::exists(black.file)) << black.file;
    // The weight word of the name asks for a heavy face.
    EXPECT_TRUE(black.style.find("Bold") != std::string::npos || black.style.find("Black") != std::string::npos ||
                black.style.find("Heavy") != std::string::npos)
        << black.style;

    const FontMatch unknown = lib.Find("No Such Family Qzx", 0);
    ASSERT_TRUE(unknown.found) << unknown.error;
    EXPECT_TRUE(unknown.substituted);
    EXPECT_FALSE(unknown.family.empty());

    const FontMatch dejavu = lib.Find("DejaVu Sans", kivplat::kFontBold);
    ASSERT_TRUE(dejavu.found) << dejavu.error;
    EXPECT_FALSE(dejavu.substituted);
    EXPECT_EQ(dejavu.family, "DejaVu Sans");
    EXPECT_NE(dejavu.style.find("Bold"), std::string::npos);

    // No name at all asks for the default family.
    EXPECT_EQ(lib.Find("", 0).file, lib.Find(kivplat::kDefaultFontFamily, 0).file);
}

TEST(FontRasterLookup, NoFontAtAllIsAClearErrorAndDrawsNothing) {
    TempFolder empty;
    FontLibrary lib({empty.path.string()});
    const FontMatch m = lib.Find("Arial Black", 0);
    EXPECT_FALSE(m.found);
    EXPECT_NE(m.error.find("no font found for \"Arial Black\""), std::string::npos) << m.error;

    TextRequest r;
    r.family = "Arial Black";
    r.text = "I";
    r.width = r.height = 100;
    const TextRaster t = lib.Render(r);
    EXPECT_FALSE(t.ok);
    EXPECT_FALSE(t.error.empty());
    EXPECT_TRUE(t.fill.IsEmpty());
}

TEST(FontRasterLookup, OnlyFontOfAFolderServesEveryName) {
    const FontMatch dejavu = FontLibrary::Shared().Find("DejaVu Sans", 0);
    ASSERT_TRUE(dejavu.found);
    TempFolder folder;
    std::filesystem::copy_file(dejavu.file, folder.path / "only.ttf");
    // A file that is no font is ignored.
    std::ofstream(folder.path / "broken.ttf") << "not a font";
    FontLibrary lib({folder.path.string()});
    const FontMatch m = lib.Find("Arial Black", 0);
    ASSERT_TRUE(m.found) << m.error;
    EXPECT_EQ(std::filesystem::path(m.file).filename(), "only.ttf");
    EXPECT_TRUE(m.substituted);

    TextRequest r;
    r.family = "Arial Black";
    r.text = "I";
    r.size = 20.0f;
    r.width = r.height = 50;
    const TextRaster t = lib.Render(r);
    ASSERT_TRUE(t.ok) << t.error;
    EXPECT_FALSE(Covered(t.fill).empty);
}

// Synthetic bounds: left 1, top -30, right 51, bottom 10 (centre 26, -10) on a
// 200 x 100 target, point at v 20, h 50.
TEST(FontRasterPlacement, PositionCodes) {
    const FixedBounds b{1 * kOne, -30 * kOne, 51 * kOne, 10 * kOne};
    const kivplat::TextPosition at{20.0f, 50.0f};
    struct Case {
        int32_t code;
        double dx, dy;
    };
    const Case cases[] = {
        {0, 74, 60},   {1, 24, 60},  {2, 124, 60}, {3, 74, 35},   {4, 74, 85},  {5, 74, 34},
        {6, 74, 87},   {7, 4, 60},   {8, 146, 60}, {9, 4, 34},    {10, 146, 34}, {11, 4, 87},
        {12, 146, 87}, {13, 24, 30}, {14, 50, 50}, {15, -2, 40},  {16, -2, 30}, {17, 24, 50},
        {18, 0, 0},    {-1, 0, 0},
    };
    for (const Case& c : cases) {
        const kivplat::FixedOffset o = kivplat::PlaceText(c.code, b, 200, 100, at);
        EXPECT_EQ(o.dx, int64_t(c.dx * kOne)) << "code " << c.code;
        EXPECT_EQ(o.dy, int64_t(c.dy * kOne)) << "code " << c.code;
    }
    // Quarter shifts truncate toward zero: 201 / 4 of a pixel in 16.16.
    EXPECT_EQ(kivplat::PlaceText(1, FixedBounds{}, 201, 0, {}).dx, (int64_t(201) << 16) / 2 - (int64_t(201) << 16) / 4);
    EXPECT_EQ(kivplat::ToFixed(1.5f), 98304);
    EXPECT_EQ(kivplat::ToFixed(1e20f), INT32_MAX);
}

TEST(FontRasterText, MaskOfACharacterAndOfNothing) {
    const TextRaster i = Render("I", 48.0f, 0, 200, 200);
    ASSERT_TRUE(i.ok) << i.error;
    EXPECT_EQ(i.size, 48 * kOne);
    EXPECT_EQ(i.lineHeight, 72 * kOne);
    EXPECT_EQ(i.lines, 1);
    EXPECT_LT(i.bounds.top, -20 * kOne);   // rises well above the baseline
    EXPECT_LE(std::abs(i.bounds.bottom), kOne);  // and sits on it
    const Extent e = Covered(i.fill);
    ASSERT_FALSE(e.empty);
    int fullPixels = 0;
    for (uint8_t c : i.fill.coverage) fullPixels += c == 255;
    EXPECT_GT(fullPixels, 100);
    // Code 0 centres the box on the target.
    EXPECT_NEAR((e.left + e.right + 1) / 2.0, 100.0, 1.0);
    EXPECT_NEAR((e.top + e.bottom + 1) / 2.0, 100.0, 1.0);

    for (std::string_view nothing : {std::string_view(""), std::string_view("   "), std::string_view("\n\r")}) {
        const TextRaster t = Render(nothing, 48.0f, 0, 200, 200);
        EXPECT_TRUE(t.ok);
        EXPECT_TRUE(t.fill.IsEmpty());
    }
    // Size 0 means 36; under a pixel per em nothing is drawn.
    EXPECT_EQ(Render("I", 0.0f, 0, 100, 100).size, 36 * kOne);
    const TextRaster tiny = Render("I", 0.75f, 0, 100, 100);
    EXPECT_TRUE(tiny.ok);
    EXPECT_TRUE(tiny.fill.IsEmpty());
}

TEST(FontRasterText, UnusableSizesAreErrors) {
    for (float size : {-1.0f, NAN, INFINITY, 40000.0f}) {
        const TextRaster t = Render("I", size, 0, 100, 100);
        EXPECT_FALSE(t.ok) << size;
        EXPECT_NE(t.error.find("text size"), std::string::npos) << t.error;
    }
}

TEST(FontRasterText, LinesStackDownward) {
    const TextRaster one = Render("II", 48.0f, 0, 400, 400);
    const TextRaster gap = Render("II\n\nII", 48.0f, 0, 400, 400);
    const TextRaster crlf = Render("II\r\nII", 48.0f, 0, 400, 400);
    const TextRaster trailing = Render("II\n", 48.0f, 0, 400, 400);
    EXPECT_EQ(gap.lines, 3);
    EXPECT_EQ(crlf.lines, 3);  // CR and LF are two breaks
    EXPECT_EQ(trailing.lines, 1);
    EXPECT_EQ(gap.bounds.top, one.bounds.top);
    EXPECT_EQ(gap.bounds.bottom - one.bounds.bottom, 2 * 72 * kOne);
    EXPECT_EQ(crlf.bounds.bottom - one.bounds.bottom, 2 * 72 * kOne);
    // A break at the end changes nothing.
    EXPECT_EQ(trailing.bounds.bottom, one.bounds.bottom);
    EXPECT_EQ(trailing.fill.coverage, one.fill.coverage);

    // Top-left placed: the two lines of "I\nI" are separate bands of rows
    // 72 pixels apart.
    const TextRaster two = Render("I\nI", 48.0f, 9, 200, 200);
    const Extent e = Covered(two.fill);
    ASSERT_FALSE(e.empty);
    auto rowHasInk = [&](int32_t y) {
        for (int32_t x = e.left; x <= e.right; ++x)
            if (two.fill.At(x, y)) return true;
        return false;
    };
    int32_t firstGap = -1;
    for (int32_t y = e.top; y <= e.bottom && firstGap < 0; ++y)
        if (!rowHasInk(y)) firstGap = y;
    ASSERT_GT(firstGap, e.top);
    EXPECT_TRUE(rowHasInk(firstGap - 1 + 72));
    EXPECT_FALSE(rowHasInk(firstGap + 72));
    EXPECT_EQ(e.bottom - e.top + 1, (firstGap - e.top) + 72);
}

TEST(FontRasterText, CornerAndPointPlacementsKeepTheirMargins) {
    const int32_t W = 300, H = 200;
    // Top-left: the origin 4 pixels from the left edge, the top of the box 4
    // pixels below the top edge.
    const TextRaster tl = Render("Hg", 40.0f, 9, W, H);
    Extent e = Covered(tl.fill);
    EXPECT_EQ(e.top, 4);
    EXPECT_EQ(e.left, int32_t(std::floor(4.0 + double(tl.bounds.left) / kOne)));
    // Bottom-right: the bottom of the box 3 pixels above the bottom edge, the
    // right end 4 pixels from the right edge, counted from the origin.
    const TextRaster br = Render("Hg", 40.0f, 12, W, H);
    e = Covered(br.fill);
    EXPECT_EQ(e.bottom, H - 3 - 1);
    EXPECT_EQ(e.right, int32_t(std::ceil(W - 4.0 + double(br.bounds.left) / kOne)) - 1);
    // Code 14: the origin at the point's x, the top of the box at its y.
    const TextRaster pt = Render("Hg", 40.0f, 14, W, H, {50.0f, 100.0f});
    e = Covered(pt.fill);
    EXPECT_EQ(e.top, 50);
    EXPECT_EQ(e.left, int32_t(std::floor(100.0 + double(pt.bounds.left) / kOne)));
    // Code 13 centres on the point.
    const TextRaster c = Render("Hg", 40.0f, 13, W, H, {60.0f, 80.0f});
    e = Covered(c.fill);
    EXPECT_NEAR((e.left + e.right + 1) / 2.0, 80.0, 1.0);
    EXPECT_NEAR((e.top + e.bottom + 1) / 2.0, 60.0, 1.0);
}

TEST(FontRasterText, MasksAreClippedToTheTarget) {
    // Centred on the corner: only the quarter inside is kept.
    const TextRaster t = Render("WWW", 60.0f, 13, 40, 30, {0.0f, 0.0f});
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.fill.left, 0);
    EXPECT_EQ(t.fill.top, 0);
    EXPECT_LE(t.fill.width, 40);
    EXPECT_LE(t.fill.height, 30);
    EXPECT_FALSE(Covered(t.fill).empty);
    // Far outside: nothing.
    EXPECT_TRUE(Render("WWW", 60.0f, 13, 40, 30, {-1e7f, 5e8f}).fill.IsEmpty());
    // A target without pixels: laid out, nothing rasterised.
    const TextRaster none = Render("WWW", 60.0f, 0, 0, 0);
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.fill.IsEmpty());
    EXPECT_LT(none.bounds.left, none.bounds.right);
}

TEST(FontRasterText, OutlineSurroundsTheFill) {
    const TextRaster plain = Render("O", 60.0f, 13, 200, 200, {100.0f, 100.0f});
    const TextRaster outlined = Render("O", 60.0f, 13, 200, 200, {100.0f, 100.0f}, true);
    EXPECT_TRUE(plain.outline.IsEmpty());
    ASSERT_FALSE(outlined.outline.IsEmpty());
    EXPECT_EQ(outlined.outlineRadius, 60 * kOne / 20);
    // The box grows by the radius (3 pixels) on every side.
    EXPECT_NEAR(double(plain.bounds.left - outlined.bounds.left) / kOne, 3.0, 0.1);
    EXPECT_NEAR(double(outlined.bounds.bottom - plain.bounds.bottom) / kOne, 3.0, 0.1);
    // The outline covers the fill and a ring beyond it.
    int ring = 0;
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            if (outlined.fill.At(x, y) == 255) {
                EXPECT_EQ(outlined.outline.At(x, y), 255);
            }
            if (outlined.outline.At(x, y) == 255 && outlined.fill.At(x, y) == 0) ++ring;
        }
    EXPECT_GT(ring, 200);
}

TEST(FontRasterText, Utf8AndEightBitTextGiveTheSameGlyphs) {
    const TextRaster utf8 = Render("\xC3\xA9\xE2\x82\xAC", 40.0f, 0, 200, 100);  // e acute, euro
    const TextRaster latin = Render("\xE9\x80", 40.0f, 0, 200, 100);            // the same in code page 1252
    ASSERT_FALSE(utf8.fill.IsEmpty());
    EXPECT_EQ(utf8.bounds.left, latin.bounds.left);
    EXPECT_EQ(utf8.bounds.right, latin.bounds.right);
    EXPECT_EQ(utf8.fill.coverage, latin.fill.coverage);
}

}  // namespace
