// Fonts on tables built in the test: kerning, character maps, outline
// units, composite glyphs, opening and the font bank; platform outlines;
// interned strings.
#include <gtest/gtest.h>

#include <memory>

#include "SyntheticFont.h"
#include "XPlatform/Toolbox/LString.h"
#include "vector/CharacterMaps.h"
#include "vector/FontBank.h"
#include "vector/PlatformOutlineFont.h"
#include "vector/StringAtoms.h"
#include "vector/TextShape.h"
#include "vector/TrueTypeFont.h"

namespace FontsTests {
using namespace synthfont;

namespace {

// The points of a packed outline, contour by contour.
std::vector<std::vector<FixedPoint>> Points(const ContourBlock* block) {
    std::vector<std::vector<FixedPoint>> out;
    const uint32_t* p = block->Data();
    const uint32_t* c = p + 1;
    for (uint32_t k = 0; k < p[0]; ++k) {
        const int32_t n = int32_t(c[0]);
        const auto* pts = reinterpret_cast<const FixedPoint*>(c + 1 + ((n + 31) >> 5));
        out.emplace_back(pts, pts + n);
        c += PackedContourWords(c);
    }
    return out;
}

bool OffCurve(const ContourBlock* block, int32_t contour, int32_t point) {
    const uint32_t* c = block->Data() + 1;
    for (int32_t k = 0; k < contour; ++k) c += PackedContourWords(c);
    return (c[1 + point / 32] >> (31 - point % 32)) & 1;
}

Bytes Square(int32_t x0, int32_t y0, int32_t size) {
    return SimpleGlyph({{{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}}});
}

}  // namespace

TEST(FontKerning, PairsCoverageAndCountsAsStored) {
    ServicesScope scope;
    SyntheticFont f;
    f.tables[FontTag("kern")] = KernV0(1, {{10, 20, 15}, {36, 57, -80}});
    KerningTable k(f.Handle(), 2048);
    EXPECT_EQ(k.Lookup(36, 57), -2560);
    EXPECT_EQ(k.Lookup(57, 36), 0);
    EXPECT_EQ(k.Lookup(10, 20), 15 << 5);
    EXPECT_EQ(k.Lookup(10, 21), 0);
    EXPECT_EQ(k.Lookup(99, 1), 0);  // beyond the last pair
    KerningTable thousand(f.Handle(), 1000);
    EXPECT_EQ(thousand.Lookup(36, 57), FixedDivide(-80, 1000));

    // nPairs claiming more than the body holds is cut to what it holds.
    f.tables[FontTag("kern")] = KernV0(1, {{36, 57, -80}}, 500);
    EXPECT_EQ(KerningTable(f.Handle(), 2048).PairCount(), 1);
    // Cross-stream or vertical subtables are never taken.
    f.tables[FontTag("kern")] = KernV0(5, {{36, 57, -80}});
    EXPECT_EQ(KerningTable(f.Handle(), 2048).Lookup(36, 57), 0);
    // No table: no pairs.
    f.tables.erase(FontTag("kern"));
    EXPECT_EQ(KerningTable(f.Handle(), 2048).PairCount(), 0);
}

TEST(FontTables, RangesBoundsAndTags) {
    ServicesScope scope;
    SyntheticFont f;
    f.tables[FontTag("glyf")] = {1, 2, 3, 4, 5};
    EXPECT_EQ(FontTag("glyf"), 0x66796C67u);
    EXPECT_EQ(ReadFontTableRange(f.Handle(), FontTag("glyf"), 1, 2), (Bytes{2, 3}));
    EXPECT_EQ(ReadFontTableRange(f.Handle(), FontTag("glyf"), 2, 0), (Bytes{3, 4, 5}));
    // At or past the end, or a missing table: none.
    EXPECT_TRUE(ReadFontTableRange(f.Handle(), FontTag("glyf"), 5, 0).empty());
    EXPECT_TRUE(ReadFontTableRange(f.Handle(), FontTag("glyf"), 9, 2).empty());
    EXPECT_TRUE(ReadFontTableRange(f.Handle(), FontTag("loca"), 0, 0).empty());
    // A read running past the end keeps what the table holds.
    EXPECT_EQ(ReadFontTableRange(f.Handle(), FontTag("glyf"), 3, 10), (Bytes{4, 5}));

    // Bounds flip y back up.
    VectorPath path;
    PathContour& c = path.MoveTo(IntToFixed(2), IntToFixed(-90));
    c.LineTo(IntToFixed(10), IntToFixed(1));
    ContourBlock* block = path.Pack();
    const GlyphBounds b = ContourBlockBounds(block->Data());
    ReleaseContourBlock(block);
    EXPECT_EQ(b.xMin, IntToFixed(2));
    EXPECT_EQ(b.yMin, IntToFixed(-1));
    EXPECT_EQ(b.xMax, IntToFixed(10));
    EXPECT_EQ(b.yMax, IntToFixed(90));
}

TEST(FontCharacterMaps, FormatsAndSubtableChoice) {
    ServicesScope scope;
    SyntheticFont f;
    auto encoderFor = [&](Bytes sub) {
        f.tables[FontTag("cmap")] = Cmap({{{3, 1}, sub}});
        return NewFontEncoder(SelectCmapSubtable(f.Handle(), 3, 1, 0));
    };
    // Format 4, 0x20..0x7E with idDelta -29: 'A' is glyph 36.
    auto f4 = encoderFor(Format4({{0x20, 0x7E, -29}}));
    EXPECT_EQ(f4->MapCode(0x41), 36);
    EXPECT_EQ(f4->MapCode(0x1F), 0);
    EXPECT_EQ(f4->bytesPerChar, 2);
    // A symbol font: codes below 0x100 are looked up at 0xF000 + code.
    auto symbol = encoderFor(Format4({{0xF020, 0xF0FF, 0x10000 - 0xF000}}));
    EXPECT_EQ(symbol->MapCode(0x41), 0x41);
    EXPECT_EQ(symbol->MapCode(0x141), 0);
    // Format 6, first code 32, 95 entries.
    std::vector<int32_t> glyphs;
    for (int i = 0; i < 95; ++i) glyphs.push_back(i + 3);
    auto f6 = encoderFor(Format6(32, glyphs));
    EXPECT_EQ(f6->MapCode(31), 0);
    EXPECT_EQ(f6->MapCode(127), 0);
    EXPECT_EQ(f6->MapCode(32), 3);
    EXPECT_EQ(f6->MapCode(126), 97);
    // Format 0: one byte per character, 256 answers 0.
    auto f0 = encoderFor(Format0({0, 0, 0, 7}));
    EXPECT_EQ(f0->MapCode(3), 7);
    EXPECT_EQ(f0->MapCode(256), 0);
    EXPECT_EQ(f0->bytesPerChar, 1);
    // A format this system does not read maps everything to 0.
    Bytes unknown = Format0({});
    Set16(unknown, 0, 8);
    EXPECT_EQ(encoderFor(unknown)->MapCode(3), 0);
    // A subtable cut short: codes whose entries lie outside give 0.
    Bytes cut = Format6(32, glyphs);
    cut.resize(40);
    Set16(cut, 2, 40);
    auto shortMap = encoderFor(cut);
    EXPECT_EQ(shortMap->MapCode(32), 3);
    EXPECT_EQ(shortMap->MapCode(100), 0);

    // The choice: (0, 3), (1, 0), (3, 1).
    f.tables[FontTag("cmap")] = Cmap({{{0, 3}, Format6(0, {1})}, {{1, 0}, Format6(0, {2})}, {{3, 1}, Format6(0, {3})}});
    EXPECT_EQ(NewFontEncoder(SelectCmapSubtable(f.Handle(), 3, 1, 0))->MapCode(0), 3);
    EXPECT_EQ(NewFontEncoder(SelectCmapSubtable(f.Handle(), 3, 0, 0))->MapCode(0), 1);
    f.tables[FontTag("cmap")] = Cmap({{{1, 0}, Format6(0, {2})}, {{3, 0}, Format6(0, {4})}});
    EXPECT_EQ(NewFontEncoder(SelectCmapSubtable(f.Handle(), 3, 1, 0))->MapCode(0), 2);
    // No directory: the error of a missing table.
    f.tables.erase(FontTag("cmap"));
    EXPECT_THROW(SelectCmapSubtable(f.Handle(), 3, 1, 0), int32_t);
}

TEST(FontCharacterMaps, Format2LeadAndTrailBytes) {
    // Lead byte 0x81 uses subheader 1: trail bytes 0x40..0x41 give glyphs
    // 5 and 6 (+ idDelta 10).
    Bytes b;
    Put16(b, 2);
    Put16(b, 0);
    Put16(b, 0);
    for (int i = 0; i < 256; ++i) Put16(b, i == 0x81 ? 8 : 0);
    // Subheader 0: first 0, 256 entries, delta 0, range offset to array 0.
    // Subheader 1: first 0x40, 2 entries, delta 10, range offset to array 1.
    const size_t sub0 = b.size();
    for (int i = 0; i < 8; ++i) Put16(b, 0);
    const size_t array0 = b.size();
    for (int i = 0; i < 256; ++i) Put16(b, i == 'A' ? 9 : 0);
    const size_t array1 = b.size();
    Put16(b, 5);
    Put16(b, 6);
    Set16(b, sub0 + 2, 256);
    Set16(b, sub0 + 6, int32_t(array0 - (sub0 + 6)));
    Set16(b, sub0 + 8, 0x40);
    Set16(b, sub0 + 10, 2);
    Set16(b, sub0 + 12, 10);
    Set16(b, sub0 + 14, int32_t(array1 - (sub0 + 14)));
    Set16(b, 2, int32_t(b.size()));
    ServicesScope scope;
    SyntheticFont f;
    f.tables[FontTag("cmap")] = Cmap({{{3, 1}, b}});
    auto e = NewFontEncoder(SelectCmapSubtable(f.Handle(), 3, 1, 0));
    EXPECT_EQ(e->MapCode('A'), 9);
    EXPECT_EQ(e->MapCode(0x81), 1);
    EXPECT_EQ(e->MapCode(0x41), 16);
    EXPECT_EQ(e->MapCode(0x81), 1);
    EXPECT_EQ(e->MapCode(0x50), 0);  // outside the trail range, and no longer pending
    EXPECT_EQ(e->MapCode('A'), 9);
    EXPECT_EQ(e->MapCode(0x81), 1);
    e->Reset();
    EXPECT_EQ(e->MapCode('A'), 9);
}

TEST(FontTrueType, OutlineUnitsContoursAndComposites) {
    ServicesScope scope;
    SyntheticFont f;
    Bytes composite;
    Put16(composite, -1);
    for (int k = 0; k < 4; ++k) Put16(composite, 0);
    Put16(composite, 0x0003);  // words, x and y offsets, last component
    Put16(composite, 2);
    Put16(composite, 100);
    Put16(composite, 50);
    Bytes self;  // names itself
    Put16(self, -1);
    for (int k = 0; k < 4; ++k) Put16(self, 0);
    Put16(self, 0x0003);
    Put16(self, 5);
    Put16(self, 0);
    Put16(self, 0);
    MakeTrueType(f, 2048,
                 {Square(0, 0, 100),
                  // a square and a stray point
                  SimpleGlyph({{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {{500, 500}}}),
                  SimpleGlyph({{{1024, 1434}, {0, 0}, {2048, 0}}}),
                  SimpleGlyph({{{10, 20, false}, {30, 0}, {50, 20}}}), composite, self},
                 {1000, 1200});
    LTrueTypeFont font(f.Handle());
    EXPECT_EQ(font.glyphCount, 6);
    EXPECT_EQ(font.ascent, 1900 << 5);
    // Glyph 0 is empty whatever 'glyf' holds.
    EXPECT_EQ(font.GetGlyphOutline(0)->ContourCount(), 0);
    // The stray point vanishes.
    auto g1 = Points(font.GetGlyphOutline(1));
    ASSERT_EQ(g1.size(), 1u);
    EXPECT_EQ(g1[0].size(), 4u);
    // (1024, 1434) at 2048 units: (64.0, -89.625).
    auto g2 = Points(font.GetGlyphOutline(2));
    ASSERT_EQ(g2.size(), 1u);
    EXPECT_EQ(g2[0][0].x, 64 << 16);
    EXPECT_EQ(g2[0][0].y, -(89 << 16) - 0xA000);
    // A contour starting off curve.
    EXPECT_TRUE(OffCurve(font.GetGlyphOutline(3), 0, 0));
    // The composite moves glyph 2 by (6.25, -3.125).
    auto g4 = Points(font.GetGlyphOutline(4));
    ASSERT_EQ(g4.size(), 1u);
    ASSERT_EQ(g4[0].size(), g2[0].size());
    for (size_t i = 0; i < g2[0].size(); ++i) {
        EXPECT_EQ(g4[0][i].x - g2[0][i].x, 0x64000);
        EXPECT_EQ(g4[0][i].y - g2[0][i].y, -0x32000);
    }
    // A glyph naming itself is refused: empty, no endless recursion.
    EXPECT_EQ(font.GetGlyphOutline(5)->ContourCount(), 0);
    // Glyph numbers at or beyond the count have no data.
    EXPECT_EQ(font.GetGlyphOutline(6)->ContourCount(), 0);
    // Advances: beyond numberOfHMetrics the last long metric.
    EXPECT_EQ(font.GetGlyphAdvance(0).x, 1000 << 5);
    EXPECT_EQ(font.GetGlyphAdvance(1).x, 1200 << 5);
    EXPECT_EQ(font.GetGlyphAdvance(4).x, 1200 << 5);
    // One block per glyph, shared by its shapes; purging frees only blocks
    // no shape holds.
    auto shape = font.NewGlyphShape(1);
    EXPECT_EQ(shape->Block(), font.GetGlyphOutline(1));
    const size_t cached = font.CachedOutlineCount();
    EXPECT_GT(font.Purge(), 0);
    EXPECT_EQ(font.CachedOutlineCount(), 1u);
    EXPECT_GT(cached, 1u);
    // Character maps through 'cmap' (3, 1): 'A' is glyph 36.
    font.SetEncoding(1, 0);
    EXPECT_EQ(font.CharToGlyph('A'), 36);
    EXPECT_EQ(font.UnicodeToGlyph('A', 1, 1), 36);

    // 1000 units: (500, 700) becomes (64.0, -89.6).
    SyntheticFont g;
    MakeTrueType(g, 1000, {Bytes{}, SimpleGlyph({{{500, 700}, {0, 0}, {100, 0}}})}, {500});
    LTrueTypeFont thousand(g.Handle());
    auto p = Points(thousand.GetGlyphOutline(1));
    EXPECT_EQ(p[0][0].x, 64 << 16);
    EXPECT_EQ(p[0][0].y, FixedDivide(-700 * 128, 1000));
}

TEST(FontTrueType, DamagedTablesGiveEmptyGlyphsNotReadsOutside) {
    ServicesScope scope;
    SyntheticFont f;
    MakeTrueType(f, 2048, {Bytes{}, Square(0, 0, 100), Square(10, 10, 50)}, {1000, 1100, 1200});
    // Glyph 2's range runs past the end of 'glyf'.
    Bytes& loca = f.tables[FontTag("loca")];
    Set16(loca, 6, 0x7FFF);
    // numberOfHMetrics claims more entries than 'hmtx' holds.
    Set16(f.tables[FontTag("hhea")], 34, 50);
    LTrueTypeFont font(f.Handle());
    EXPECT_EQ(font.GetGlyphOutline(2)->ContourCount(), 0);
    EXPECT_EQ(font.GetGlyphOutline(1)->ContourCount(), 1);
    EXPECT_EQ(font.GetGlyphAdvance(30).x, 0);
    // numberOfHMetrics 0: advance 0.
    Set16(f.tables[FontTag("hhea")], 34, 0);
    LTrueTypeFont none(f.Handle());
    EXPECT_EQ(none.GetGlyphAdvance(1).x, 0);
    // Without 'loca' the font does not open: the read error -984.
    f.tables.erase(FontTag("loca"));
    try {
        LTrueTypeFont missing(f.Handle());
        ADD_FAILURE() << "opened without 'loca'";
    } catch (int32_t e) {
        EXPECT_EQ(e, -984);
    }
}

TEST(FontPlatformOutlines, RecordsBecomeContours) {
    // One line record of three points, a quadratic record of three points
    // and a cubic record of two cubics.
    auto fixed = [](double v) {
        const int32_t f = int32_t(v * 65536);
        return kivplat::PolyFixed{uint16_t(f & 0xFFFF), int16_t(f >> 16)};
    };
    auto contour = [&](uint16_t type, std::vector<std::pair<double, double>> pts) {
        Bytes b(16, 0);
        kivplat::PolygonHeader h;
        h.start = {fixed(0), fixed(0)};
        kivplat::PolyCurveHeader c{type, uint16_t(pts.size())};
        Bytes rec(sizeof c);
        std::memcpy(rec.data(), &c, sizeof c);
        for (auto [x, y] : pts) {
            kivplat::PolyPoint p{fixed(x), fixed(y)};
            const auto* raw = reinterpret_cast<const uint8_t*>(&p);
            rec.insert(rec.end(), raw, raw + sizeof p);
        }
        h.cb = uint32_t(16 + rec.size());
        std::memcpy(b.data(), &h, 16);
        b.insert(b.end(), rec.begin(), rec.end());
        return b;
    };
    ContourBlock* lines = ConvertPlatformOutline(contour(kivplat::kPrimLine, {{10, 0}, {10, 10}, {0, 10}}).data(),
                                                 16 + 4 + 24);
    auto lp = Points(lines);
    ASSERT_EQ(lp.size(), 1u);
    ASSERT_EQ(lp[0].size(), 4u);
    EXPECT_EQ(lp[0][2].y, -(10 << 16));  // y flipped down
    ReleaseContourBlock(lines);
    const Bytes quad = contour(kivplat::kPrimQuadratic, {{5, 5}, {10, 5}, {10, 0}});
    ContourBlock* q = ConvertPlatformOutline(quad.data(), uint32_t(quad.size()));
    EXPECT_TRUE(OffCurve(q, 0, 1));
    EXPECT_TRUE(OffCurve(q, 0, 2));
    EXPECT_FALSE(OffCurve(q, 0, 3));
    ReleaseContourBlock(q);
    // Both cubics of a six-point record are drawn.
    const Bytes cubic = contour(kivplat::kPrimCubic, {{0, 10}, {10, 10}, {10, 0}, {10, -10}, {0, -10}, {0, -1}});
    ContourBlock* c = ConvertPlatformOutline(cubic.data(), uint32_t(cubic.size()));
    const GlyphBounds b = ContourBlockBounds(c->Data());
    EXPECT_LT(b.yMin, -(5 << 16));  // the second cubic reaches down
    ReleaseContourBlock(c);
    // A record running past the buffer ends the conversion.
    ContourBlock* cut = ConvertPlatformOutline(quad.data(), uint32_t(quad.size() - 4));
    EXPECT_EQ(cut->ContourCount(), 0);
    ReleaseContourBlock(cut);

    ServicesScope scope;
    SyntheticFont f;
    f.outlines['A'] = quad;
    f.advances['A'] = 64;
    f.hasMetrics = false;
    LOpenTypeFont font(f.Handle());
    EXPECT_EQ(font.ascent, kFixedOne);
    EXPECT_EQ(font.descent, -21845);
    EXPECT_EQ(font.GetGlyphOutline(0)->ContourCount(), 0);
    EXPECT_EQ(font.GetGlyphOutline('A')->ContourCount(), 1);
    EXPECT_EQ(font.GetGlyphOutline('B')->ContourCount(), 0);
    EXPECT_EQ(font.GetGlyphAdvance('A').x, 0x8000);
    EXPECT_EQ(font.GetGlyphAdvance('B').x, kFixedOne);
    EXPECT_EQ(font.CharToGlyph('A'), 'A');
}

TEST(FontBank, FaceIdsKeysKindsAndPurge) {
    ServicesScope scope;
    SyntheticFont tt;
    MakeTrueType(tt, 2048, {Bytes{}, Square(0, 0, 100)}, {1000, 1000});
    gCreated = &tt;
    gCreateCount = 0;
    {
        FontRegistry fonts;
        Str255 a, b;
        CToPStr("Face A", a);
        CToPStr("Face B", b);
        EXPECT_EQ(fonts.GetFaceId(a), 1);
        EXPECT_EQ(fonts.GetFaceId(b), 2);
        EXPECT_EQ(fonts.GetFaceId(a), 1);
        // Bold, then bold with underline: one key, one font.
        LFont* bold = fonts.GetFont(a, 1);
        ASSERT_NE(bold, nullptr);
        EXPECT_NE(dynamic_cast<LTrueTypeFont*>(bold), nullptr);
        EXPECT_EQ(fonts.GetFont(a, 5), bold);
        EXPECT_EQ(gCreateCount, 1);
        EXPECT_NE(fonts.GetFont(a, 0), bold);
        // Purge frees the outlines no shape holds.
        static_cast<LTrueTypeFont*>(bold)->GetGlyphOutline(1);
        int32_t freed = -1;
        fonts.Bank()->HandleMessage(kPurgeFontsMessage, &freed);
        EXPECT_GT(freed, 0);
        int32_t untouched = -7;
        fonts.Bank()->HandleMessage(800, &untouched);
        EXPECT_EQ(untouched, -7);
    }
    // Without TrueType outlines, platform outlines; without either, a
    // font that draws nothing; a TrueType font without 'hhea' opens as none.
    SyntheticFont ps;
    ps.outlines['A'] = Bytes{};
    EXPECT_NE(dynamic_cast<LOpenTypeFont*>(NewFontFromHandle(ps.Handle()).get()), nullptr);
    SyntheticFont raster;
    auto bitmap = NewFontFromHandle(raster.Handle());
    ASSERT_NE(dynamic_cast<LBitmapFont*>(bitmap.get()), nullptr);
    EXPECT_EQ(bitmap->GetGlyphAdvance(7).x, kFixedOne);
    EXPECT_EQ(bitmap->NewGlyphShape(7)->Block()->ContourCount(), 0);
    tt.tables.erase(FontTag("hhea"));
    EXPECT_EQ(NewFontFromHandle(tt.Handle()), nullptr);
    gCreated = nullptr;
}

TEST(FontStringAtoms, SameTextOneMasterAndReleases) {
    const int32_t live = LiveStringCount();
    const unsigned char arial[] = {5, 'A', 'r', 'i', 'a', 'l'};
    const unsigned char padded[] = {7, 'A', 'r', 'i', 'a', 'l', 0, 0};
    LStrVar* a = MakeStringAtom(arial);
    LStrVar* b = MakeStringAtom(padded);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->References(), 2);
    EXPECT_STREQ(a->CString(), "Arial");
    a->Release();
    EXPECT_EQ(LiveStringCount(), live + 1);
    b->Release();
    EXPECT_EQ(LiveStringCount(), live);
    // A plain interned copy shares the text and leaves no entry behind.
    LStrVar* c = MakeStringAtom(arial);
    auto* copy = new LStrVar(padded, false);
    EXPECT_EQ(copy->Text(), c->Text());
    const int32_t texts = InternedTextCount();
    delete copy;
    EXPECT_EQ(InternedTextCount(), texts);
    c->Release();
    EXPECT_EQ(LiveStringCount(), live);
}
}  // namespace FontsTests
