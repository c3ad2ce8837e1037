// Font look-up by family name and label placement.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FontRaster.h"

namespace FontRasterTests {
namespace {

using kivplat::FixedBounds;
using kivplat::FontLibrary;
using kivplat::FontMatch;

// One pixel in 16.16 fixed point, 65536.
constexpr int32_t kOne = 1 << 16;

// A temporary folder removed with the test.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        // The test's name is part of the path, so two tests of one run do not share a folder.
        // Clearing it first removes what an interrupted run may have left, which would otherwise
        // add fonts to the search.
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

    // A family that does not exist is still found: the library picks another face, names its
    // family and marks the match as substituted. Callers that need the exact family have to look
    // at that flag and not at found alone.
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

TEST(FontRasterLookup, NoFontAtAllIsAClearError) {
    // A library built with a folder list searches there, so an empty folder leaves nothing even to
    // fall back on.
    TempFolder empty;
    FontLibrary lib({empty.path.string()});
    const FontMatch m = lib.Find("Arial Black", 0);
    EXPECT_FALSE(m.found);
    EXPECT_NE(m.error.find("no font found for \"Arial Black\""), std::string::npos) << m.error;
}

TEST(FontRasterLookup, OnlyFontOfAFolderServesEveryName) {
    // The shared library supplies a real font file to copy, so this test needs DejaVu Sans
    // installed.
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
    // Offsets move the box, so the expected numbers follow from its centre. Code 0 centres it: 100
    // - 26 = 74 and 50 - (-10) = 60. Codes 1 and 2 shift that by a quarter of the width, 74 - 50 =
    // 24 and 74 + 50 = 124; codes 3 and 4 do so by a quarter of the height, 35 and 85. Code 13
    // centres the box on the point: 50 - 26 = 24 and 20 - (-10) = 30. Codes outside the known
    // range, 18 and -1, give no offset.
    const Case cases[] = {
        {0, 74, 60},   {1, 24, 60},  {2, 124, 60}, {3, 74, 35},   {4, 74, 85},  {5, 74, 34},
        {6, 74, 87},   {7, 4, 60},   {8, 146, 60}, {9, 4, 34},    {10, 146, 34}, {11, 4, 87},
        {12, 146, 87}, {13, 24, 30}, {14, 50, 50}, {15, -2, 40},  {16, -2, 30}, {17, 24, 50},
        {18, 0, 0},    {-1, 0, 0},
    };
    for (const Case& c : cases) {
        const kivplat::FixedOffset o = kivplat::PlaceText(c.code, b, 200, 100, at);
        // The table is in pixels and the result in 16.16, so 74 is compared as 74 * 65536 =
        // 4849664.
        EXPECT_EQ(o.dx, int64_t(c.dx * kOne)) << "code " << c.code;
        EXPECT_EQ(o.dy, int64_t(c.dy * kOne)) << "code " << c.code;
    }
    // Quarter shifts truncate toward zero: 201 / 4 of a pixel in 16.16.
    EXPECT_EQ(kivplat::PlaceText(1, FixedBounds{}, 201, 0, {}).dx, (int64_t(201) << 16) / 2 - (int64_t(201) << 16) / 4);
    // 1.5 * 65536 = 98304; a value too large for 32 bits is held at the maximum instead of
    // wrapping.
    EXPECT_EQ(kivplat::ToFixed(1.5f), 98304);
    EXPECT_EQ(kivplat::ToFixed(1e20f), INT32_MAX);
}

}  // namespace
}  // namespace FontRasterTests
