// Fonts opened from font files through the platform's services: a
// TrueType face reads its own 'glyf' outlines, point for point the
// unhinted outlines FreeType reads from the same file; a face with
// PostScript outlines is read through the platform's outlines.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "vector/FontBank.h"
#include "vector/PlatformOutlineFont.h"
#include "vector/TrueTypeFont.h"

namespace FontFilesTests {
namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kNimbus = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

struct SystemServices {
    const PlatformFontServices* previous = SetFontServices(&SystemFontServices());
    ~SystemServices() { SetFontServices(previous ? previous : &SystemFontServices()); }
};

}  // namespace

TEST(FontFiles, TrueTypeOutlinesMatchFreeTypePointForPoint) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << kDejaVu << " (fonts-dejavu-core) is not installed";
    SystemServices services;
    PlatformFontHandle handle = kivplat::CreateFontFromFile(kDejaVu, 0, 128);
    ASSERT_NE(handle, nullptr);
    std::unique_ptr<LFont> opened = NewFontFromHandle(handle);
    auto* font = dynamic_cast<LTrueTypeFont*>(opened.get());
    ASSERT_NE(font, nullptr);

    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, kDejaVu, 0, &face), 0);
    ASSERT_EQ(font->glyphCount, face->num_glyphs);
    ASSERT_EQ(font->UnitsPerEm(), face->units_per_EM);
    // FreeType places a glyph so that its left edge sits at the left side
    // bearing of 'hmtx'; the outline as stored starts at the 'glyf' header's
    // xMin.  The shift between the two, per glyph:
    const std::vector<uint8_t> head = ReadFontTableRange(handle, FontTag("head"), 0, 0);
    const std::vector<uint8_t> loca = ReadFontTableRange(handle, FontTag("loca"), 0, 0);
    const std::vector<uint8_t> hmtx = ReadFontTableRange(handle, FontTag("hmtx"), 0, 0);
    const std::vector<uint8_t> hhea = ReadFontTableRange(handle, FontTag("hhea"), 0, 0);
    auto u16 = [](const std::vector<uint8_t>& t, size_t at) { return uint32_t(t.at(at) << 8 | t.at(at + 1)); };
    const bool longLoca = u16(head, 50) != 0;
    const uint32_t hMetrics = u16(hhea, 34);
    auto shiftOf = [&](uint32_t g) {
        const uint32_t start = longLoca ? u16(loca, g * 4) << 16 | u16(loca, g * 4 + 2) : u16(loca, g * 2) * 2;
        const std::vector<uint8_t> data = ReadFontTableRange(handle, FontTag("glyf"), start, 4);
        const int32_t xMin = int16_t(u16(data, 2));
        const int32_t lsb = g < hMetrics ? int16_t(u16(hmtx, g * 4 + 2))
                                         : int16_t(u16(hmtx, hMetrics * 4 + (g - hMetrics) * 2));
        return lsb - xMin;
    };
    int32_t compared = 0, composites = 0, shifted = 0;
    for (FT_UInt g = 1; g < FT_UInt(face->num_glyphs); ++g) {
        ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE), 0);
        const bool composite = face->glyph->format == FT_GLYPH_FORMAT_COMPOSITE;
        composites += composite;
        ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
        const FT_Outline& o = face->glyph->outline;
        const int32_t shift = o.n_points > 0 && !composite ? shiftOf(g) : 0;
        shifted += shift != 0;
        const ContourBlock* block = font->GetGlyphOutline(uint16_t(g));
        const uint32_t* p = block->Data();
        const uint32_t* c = p + 1;
        uint32_t contour = 0;
        int32_t first = 0;
        for (int32_t k = 0; k < o.n_contours; ++k) {
            const int32_t last = o.contours[k];
            if (last - first < 1) {  // one-point contours add nothing
                first = last + 1;
                continue;
            }
            ASSERT_LT(contour, p[0]) << "glyph " << g;
            // FreeType's points in outline units; the path builder drops a
            // point that repeats the one before it.
            std::vector<std::pair<FixedPoint, bool>> want;
            for (int32_t i = first; i <= last; ++i) {
                const FixedPoint q{DesignToOutline(int32_t(o.points[i].x) - shift, face->units_per_EM),
                                   DesignToOutline(-int32_t(o.points[i].y), face->units_per_EM)};
                if (!want.empty() && want.back().first == q) continue;
                want.push_back({q, !(FT_CURVE_TAG(o.tags[i]) & FT_CURVE_TAG_ON)});
            }
            const int32_t n = int32_t(c[0]);
            ASSERT_EQ(size_t(n), want.size()) << "glyph " << g << " contour " << k;
            const auto* pts = reinterpret_cast<const FixedPoint*>(c + 1 + ((n + 31) >> 5));
            for (int32_t i = 0; i < n; ++i) {
                if (!composite) {
                    ASSERT_EQ(pts[i], want[size_t(i)].first) << "glyph " << g << " point " << i;
                } else {
                    // FreeType rounds scaled components to whole design
                    // units; the engine keeps the fraction.
                    const int32_t unit = DesignToOutline(1, face->units_per_EM);
                    ASSERT_NEAR(pts[i].x, want[size_t(i)].first.x, unit) << "glyph " << g << " point " << i;
                    ASSERT_NEAR(pts[i].y, want[size_t(i)].first.y, unit) << "glyph " << g << " point " << i;
                }
                const bool off = (c[1 + i / 32] >> (31 - i % 32)) & 1;
                ASSERT_EQ(off, want[size_t(i)].second) << "glyph " << g << " point " << i;
            }
            c += PackedContourWords(c);
            ++contour;
            ++compared;
            first = last + 1;
        }
        ASSERT_EQ(contour, p[0]) << "glyph " << g;
        // The advance of the font's metrics.
        ASSERT_EQ(font->GetGlyphAdvance(uint16_t(g)).x,
                  DesignToMetric(int32_t(face->glyph->metrics.horiAdvance), face->units_per_EM));
    }
    EXPECT_GT(compared, 5000);
    EXPECT_GT(composites, 100);
    EXPECT_LT(shifted, 50);
    // Characters through the Unicode map.
    EXPECT_EQ(font->UnicodeToGlyph('A', 1, 1), FT_Get_Char_Index(face, 'A'));
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

TEST(FontFiles, PostScriptOutlinesComeFromThePlatform) {
    if (!std::filesystem::exists(kNimbus)) GTEST_SKIP() << kNimbus << " (fonts-urw-base35) is not installed";
    SystemServices services;
    PlatformFontHandle handle = kivplat::CreateFontFromFile(kNimbus, 0, 128);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(DetectFontKind(handle), kFontKindType1);
    std::unique_ptr<LFont> opened = NewFontFromHandle(handle);
    auto* font = dynamic_cast<LOpenTypeFont*>(opened.get());
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->UnitsPerEm(), 1000);
    // 'O' is two closed cubic contours; its box lies on the baseline and
    // under the cap height (about 0.73 em).
    const GlyphBounds b = font->GetGlyphBounds('O');
    EXPECT_EQ(font->GetGlyphOutline('O')->ContourCount(), 2);
    EXPECT_NEAR(b.yMin / 65536.0, 0.0, 4.0);  // the round overshoots
    EXPECT_NEAR(b.yMax / 65536.0, 0.73 * 128, 4.0);
    EXPECT_GT(font->GetGlyphAdvance('O').x, 0x8000);
    EXPECT_GT(font->ascent, 0);
    EXPECT_LT(font->descent, 0);
}
}  // namespace FontFilesTests
