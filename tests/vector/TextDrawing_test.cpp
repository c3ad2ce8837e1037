// Text drawn into pixel worlds: compositing, labels, captions, clipping, row
// order, and the shell's message frames drawing their text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SyntheticFont.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/LString.h"
#include "shell/FilterShell.h"
#include "shell/TestEffects.h"
#include "vector/FontBank.h"
#include "vector/SampledTextures.h"
#include "vector/TextDrawing.h"
#include "vector/TextShape.h"

namespace TextDrawingTests {
namespace {

using worldtest::At;
using worldtest::Same;

// An 8-bit image over a buffer with guard pixels: `pad` pixels right of every
// row and `pad` rows above and below the picture.
class GuardedImage final : public XIImage {
public:
    static constexpr uint32_t kGuard = 0x5A5A5A5Au;
    GuardedImage(int32_t w, int32_t h, int32_t pad, uint32_t fill, bool bottomUp = false)
        : fW(w), fH(h), fPad(pad), fBottomUp(bottomUp), fPixels(size_t(w + pad) * size_t(h + 2 * pad), kGuard) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) fPixels[size_t(y + pad) * size_t(w + pad) + size_t(x)] = fill;
    }
    bool IsReadOnly() const override { return false; }
    int32_t GetWidth() const override { return fW; }
    int32_t GetHeight() const override { return fH; }
    int32_t GetRowBytes() const override { return (fW + fPad) * 4; }
    void* GetBaseAddress() const override {
        return const_cast<uint32_t*>(fPixels.data() + size_t(fPad) * size_t(fW + fPad));
    }
    int32_t GetColorSpace() const override { return kColorSpaceBGRA; }
    int32_t GetBitDepth() const override { return 32; }
    int32_t GetWhiteLevel() const override { return 255; }
    bool IsBottomUp() const override { return fBottomUp; }
    void* GetNative() const override { return nullptr; }

    // Every guard pixel still holds the guard value.
    bool GuardsIntact() const {
        for (int32_t y = 0; y < fH + 2 * fPad; ++y)
            for (int32_t x = 0; x < fW + fPad; ++x) {
                const bool inside = y >= fPad && y < fPad + fH && x < fW;
                if (!inside && fPixels[size_t(y) * size_t(fW + fPad) + size_t(x)] != kGuard) return false;
            }
        return true;
    }

private:
    int32_t fW, fH, fPad;
    bool fBottomUp;
    std::vector<uint32_t> fPixels;
};

uint32_t Word(const Pixel& p) { return uint32_t(p.a) << 24 | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b; }

// Pixels whose word differs from `fill`.
int CountChanged(const XGWorld& w, uint32_t fill) {
    int n = 0;
    for (int32_t y = 0; y < w.GetHeight(); ++y)
        for (int32_t x = 0; x < w.GetWidth(); ++x) n += Word(At(w, x, y)) != fill;
    return n;
}

// First and last rows holding a pixel that differs from `fill`.
std::pair<int32_t, int32_t> ChangedRows(const XGWorld& w, uint32_t fill) {
    int32_t first = -1, last = -1;
    for (int32_t y = 0; y < w.GetHeight(); ++y)
        for (int32_t x = 0; x < w.GetWidth(); ++x)
            if (Word(At(w, x, y)) != fill) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

bool SameWorlds(const XGWorld& a, const XGWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!Same(At(a, x, y), At(b, x, y))) return false;
    return true;
}

TextLabelStyle Style(const unsigned char* face, int16_t flags, float size, int32_t code) {
    TextLabelStyle s;
    s.faceName = face;
    s.flags = flags;
    s.size = size;
    s.positionCode = code;
    return s;
}

constexpr uint32_t kBlack = 0xFF000000u;

TEST(TextDrawingLabel, PointSizeComesFromWidthAndScale) {
    EXPECT_EQ(LabelPointSize(720, 10.0f), 48.0f);

    XGWorld label(720, 486), direct(720, 486), smaller(720, 486);
    label.Fill(kBlack);
    direct.Fill(kBlack);
    smaller.Fill(kBlack);
    ASSERT_TRUE(DrawLabel(label, "Preview", 10.0f, 255, 0));
    EXPECT_GT(CountChanged(label, kBlack), 500);

    // A label is white outlined "Arial Black" at that size.
    Str255 face;
    CToPStr("Arial Black", face);
    const TextLabelStyle at48 = Style(face, kTextShadowed, 48.0f, 0);
    ASSERT_TRUE(DrawTextLines(direct, Pixel32{255, 255, 255, 255}, 7, "Preview", &at48, {}));
    EXPECT_TRUE(SameWorlds(label, direct));
    const TextLabelStyle at47 = Style(face, kTextShadowed, 47.0f, 0);
    DrawTextLines(smaller, Pixel32{255, 255, 255, 255}, 7, "Preview", &at47, {});
    EXPECT_FALSE(SameWorlds(label, smaller));
}

TEST(TextDrawingLabel, UnusableScaleIsRefusedAndDrawsNothing) {
    XGWorld w(100, 50);
    w.Fill(kBlack);
    for (float scale : {0.0f, -2.0f}) {
        std::string error;
        EXPECT_FALSE(DrawLabel(w, "Text", scale, 255, 0, {}, &error));
        EXPECT_NE(error.find("scale"), std::string::npos) << error;
    }
    EXPECT_EQ(CountChanged(w, kBlack), 0);
}

TEST(TextDrawingComposite, CoverageTimesAlphaOverTheWorld) {
    Str255 face;
    CToPStr("DejaVu Sans", face);
    const TextLabelStyle style = Style(face, 0, 60.0f, 0);

    XGWorld opaque(200, 100);
    opaque.Fill(kBlack);
    ASSERT_TRUE(DrawTextLines(opaque, Pixel32{0, 0, 255, 255}, 2, "HI", &style, {}));
    int red = 0;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x) {
            const Pixel p = At(opaque, x, y);
            EXPECT_EQ(p.a, 255);                 // opaque stays opaque
            EXPECT_EQ(p.g | p.b, 0);             // only red moves
            red += p.r == 255;
        }
    EXPECT_GT(red, 300);                         // full coverage gives the colour itself

    // Half alpha: never more than half way.
    XGWorld half(200, 100);
    half.Fill(kBlack);
    DrawTextLines(half, Pixel32{0, 0, 255, 128}, 2, "HI", &style, {});
    int top = 0;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x) top = std::max<int>(top, At(half, x, y).r);
    EXPECT_NEAR(top, 128, 1);

    // On a transparent world the text brings its own alpha.
    XGWorld clear(200, 100);
    clear.Fill(0);
    DrawTextLines(clear, Pixel32{0, 0, 255, 200}, 2, "HI", &style, {});
    int alpha = 0;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x) alpha = std::max<int>(alpha, At(clear, x, y).a);
    EXPECT_EQ(alpha, 200);

    // Alpha 0 and an empty text leave the world alone.
    XGWorld none(200, 100);
    none.Fill(kBlack);
    DrawTextLines(none, Pixel32{255, 255, 255, 0}, 2, "HI", &style, {});
    DrawTextLines(none, Pixel32{255, 255, 255, 255}, 0, "HI", &style, {});
    DrawTextLines(none, Pixel32{255, 255, 255, 255}, 5, nullptr, &style, {});
    EXPECT_EQ(CountChanged(none, kBlack), 0);
}

// Labels in the synthetic label font (every character a 9 x 18 pixel
// rectangle at size 36, half an em apart), where every value is exact.
class TextDrawingValues : public ::testing::Test {
protected:
    static synthfont::SyntheticFont& Font() {
        static synthfont::SyntheticFont* font = [] {
            auto* f = new synthfont::SyntheticFont;
            synthfont::MakeLabelFont(*f);
            return f;
        }();
        return *font;
    }
    void SetUp() override {
        scope = std::make_unique<synthfont::ServicesScope>();
        synthfont::gCreated = &Font();
        CToPStr("KIV Synthetic Label Face", face);
    }
    void TearDown() override {
        synthfont::gCreated = nullptr;
        scope.reset();
    }
    // Draws into a 120 x 200 world of grey 0x80.
    XGWorld Draw(const char* text, int16_t flags, float size, int32_t code, bool bottomUp = false) {
        images.push_back(std::make_unique<GuardedImage>(120, 200, 2, kGrey, bottomUp));
        XGWorld w(images.back().get());
        const TextLabelStyle style = Style(face, flags, size, code);
        std::string error;
        EXPECT_TRUE(DrawTextLines(w, Pixel32{255, 255, 255, 255}, int32_t(std::strlen(text)), text, &style, {},
                                  &error))
            << error;
        return w;
    }
    static constexpr uint32_t kGrey = 0xFF808080u;
    std::unique_ptr<synthfont::ServicesScope> scope;
    std::vector<std::unique_ptr<GuardedImage>> images;
    Str255 face;
};

TEST_F(TextDrawingValues, MarginsLinesAndDefaultSize) {
    // Code 9: the text's left 4 pixels in, its top 4 pixels down; "A" covers
    // x 4..13, y 4..22, "B" from x 22.
    const XGWorld ab = Draw("AB", 0, 0.0f, 9);
    EXPECT_EQ(Word(At(ab, 4, 4)), 0xFFFFFFFFu);
    EXPECT_EQ(Word(At(ab, 12, 21)), 0xFFFFFFFFu);
    EXPECT_EQ(Word(At(ab, 3, 4)), kGrey);
    EXPECT_EQ(Word(At(ab, 4, 3)), kGrey);
    EXPECT_EQ(Word(At(ab, 13, 10)), kGrey);
    EXPECT_EQ(Word(At(ab, 4, 22)), kGrey);
    EXPECT_EQ(Word(At(ab, 22, 10)), 0xFFFFFFFFu);
    // Size 0 is the default 36.
    EXPECT_TRUE(SameWorlds(ab, Draw("AB", 0, 36.0f, 9)));
    // A trailing line break adds no line.
    EXPECT_TRUE(SameWorlds(ab, Draw("AB\n", 0, 0.0f, 9)));
    // "AB", LF, LF, "CD": "CD" two line heights (2 x 54) lower.
    const XGWorld lines = Draw("AB\n\nCD", 0, 0.0f, 9);
    EXPECT_EQ(Word(At(lines, 4, 4)), 0xFFFFFFFFu);
    EXPECT_EQ(Word(At(lines, 4, 112)), 0xFFFFFFFFu);
    EXPECT_EQ(Word(At(lines, 4, 129)), 0xFFFFFFFFu);
    EXPECT_EQ(Word(At(lines, 4, 111)), kGrey);
    EXPECT_EQ(Word(At(lines, 4, 130)), kGrey);
    EXPECT_EQ(ChangedRows(lines, kGrey), std::make_pair(4, 129));
    // CR LF counts as two breaks as well.
    EXPECT_TRUE(SameWorlds(lines, Draw("AB\r\nCD", 0, 0.0f, 9)));
    // Code 12: the right edge 4 pixels in, the bottom 3 pixels up.
    const XGWorld corner = Draw("AB", 0, 0.0f, 12);
    EXPECT_EQ(ChangedRows(corner, kGrey), std::make_pair(179, 196));
    EXPECT_EQ(Word(At(corner, 115, 190)), 0xFFFFFFFFu);
    EXPECT_EQ(Word(At(corner, 116, 190)), kGrey);
    // Code 0: the bounds' centre on the world's centre: "AB" spans 27 x 18.
    const XGWorld centre = Draw("AB", 0, 0.0f, 0);
    EXPECT_EQ(ChangedRows(centre, kGrey), std::make_pair(91, 108));
}

TEST_F(TextDrawingValues, ShadowOffsetOpacityAndRowOrder) {
    // The shadow is the text in black 117964 / 65536 pixels lower: the row
    // under the text is black, the next one 0.79999 black over the grey.
    EXPECT_EQ(36 * 65536 / 20, 117964);
    const XGWorld shadowed = Draw("A", kTextShadowed, 36.0f, 9);
    EXPECT_EQ(Word(At(shadowed, 6, 21)), 0xFFFFFFFFu);
    EXPECT_EQ(Word(At(shadowed, 6, 22)), 0xFF000000u);
    EXPECT_NEAR(At(shadowed, 6, 23).r, 128 * (1.0 - 117964.0 / 65536 + 1.0), 1.0);
    EXPECT_EQ(Word(At(shadowed, 6, 24)), kGrey);
    // A bottom-up world receives the text upright.
    EXPECT_TRUE(SameWorlds(Draw("AB\nC", kTextShadowed, 30.0f, 9),
                           Draw("AB\nC", kTextShadowed, 30.0f, 9, true)));
    for (const auto& image : images) EXPECT_TRUE(image->GuardsIntact());
}

TEST_F(TextDrawingValues, TextShapeAdvancesScalesAndLayers) {
    LFont* font = SharedFonts().GetFont(face, 0);
    ASSERT_NE(font, nullptr);
    font->SetEncoding(1, 0);
    TextShape shape;
    shape.SetFont(font);
    shape.SetSize(36 << 16);
    // Two layers: two shapes per glyph, the first layer's first; opacity
    // 0.5 turns alpha 255 into 128, the colour unchanged.
    TextFace face2;
    std::vector<std::unique_ptr<BaseFaceLayer>> layers;
    layers.push_back(std::make_unique<FillFaceLayer>(1, 0xFF000000u));
    layers.push_back(std::make_unique<FillFaceLayer>(0, 0xFF123456u));
    face2.ReplaceLayers(-1, 0, std::move(layers));
    shape.SetFace(face2);
    shape.SetTransparency(0x20000000);
    const char text[] = {'A', 0, ' ', 0, 'B', 0};  // three 16-bit units
    shape.SetText(6, text, {0, 0});
    ASSERT_EQ(shape.GlyphCount(), 3);
    VectorPicture picture;
    shape.AppendToPicture(picture);
    // The space has no outline: 2 glyphs x 2 layers.
    ASSERT_EQ(picture.Count(), 4);
    EXPECT_EQ(picture.Shape(0).GetColor(), 0x80000000u);
    EXPECT_EQ(picture.Shape(1).GetColor(), 0x80123456u);
    EXPECT_EQ(picture.Shape(0).GetFillType(), 0);
    EXPECT_EQ(picture.Shape(1).GetFillType(), 1);
    // Half an em at size 36 moves the pen 18.0; outlines scale by 36/128.
    EXPECT_EQ(shape.Glyph(1).mapping.m[2][0], 18 << 16);
    EXPECT_EQ(shape.Glyph(2).mapping.m[2][0], 36 << 16);
    EXPECT_EQ(shape.Glyph(0).mapping.m[0][0], 0x4800);
    // Five bytes with a two-byte font: two units, the last byte ignored;
    // one byte goes through the character map.
    shape.SetText(5, "A\0B\0C", {0, 0});
    EXPECT_EQ(shape.GlyphCount(), 2);
    shape.SetText(1, "A", {0, 0});
    ASSERT_EQ(shape.GlyphCount(), 1);
    EXPECT_EQ(shape.Glyph(0).glyph, 36);
}

TEST_F(TextDrawingValues, AnchoredBitmapLayersSitStillUnderEveryGlyph) {
    LFont* font = SharedFonts().GetFont(face, 0);
    ASSERT_NE(font, nullptr);
    font->SetEncoding(1, 0);
    // A 4 x 4 bitmap of sixteen colours, tiled and anchored to device space.
    std::vector<uint32_t> tile(16);
    for (uint32_t i = 0; i < 16; ++i) tile[i] = 0xFF000000u | (i * 16) << 16 | (255 - i * 16);
    DirectBitmap bitmap(MakeRect(0, 0, 4, 4), 16, tile.data());
    auto layer = std::make_unique<FillFaceLayer>(1, 0xFF00FF00u);
    layer->paintKind = 1;
    layer->gradient = std::make_unique<GradientRecord>(
        GradientRecord::Bitmap(kBitmapTile | kBitmapAnchored, kFractOne, Mapping{}));
    layer->textureBitmap = bitmap.Clone();
    TextFace textured;
    std::vector<std::unique_ptr<BaseFaceLayer>> layers;
    layers.push_back(std::move(layer));
    textured.ReplaceLayers(-1, 0, std::move(layers));
    TextShape shape;
    shape.SetFont(font);
    shape.SetSize(36 << 16);
    shape.SetFace(textured);  // a copy: the layer's bitmap is cloned
    const char text[] = {'A', 0, 'B', 0};  // 16-bit units
    shape.SetText(4, text, {3 << 16, 30 << 16});
    VectorPicture picture;
    shape.AppendToPicture(picture);
    ASSERT_EQ(picture.Count(), 2);
    std::vector<uint32_t> px(64 * 40, 0);
    picture.Draw({px.data(), 64 * 4, MakeRect(0, 0, 40, 64), 1}, 0);
    // Every pixel the glyphs cover shows the bitmap pixel under it in device
    // space, whichever glyph it belongs to.
    int32_t covered = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const uint32_t v = px[size_t(y * 64 + x)];
            if ((v >> 24) != 255) continue;
            ++covered;
            EXPECT_EQ(v, tile[size_t((y & 3) * 4 + (x & 3))]) << x << "," << y;
        }
    EXPECT_GT(covered, 200);
}

TEST(TextDrawingWorlds, ClippedAtTheEdgesWithoutWritingOutside) {
    Str255 face;
    CToPStr("Arial Black", face);
    struct Case {
        int32_t code;
        kivplat::TextPosition at;
    };
    // Larger than the world, and centred on each corner.
    const Case cases[] = {{0, {}}, {13, {0.0f, 0.0f}}, {13, {40.0f, 60.0f}}, {13, {0.0f, 60.0f}}, {13, {40.0f, 0.0f}}};
    for (const Case& c : cases) {
        GuardedImage image(60, 40, 8, kBlack);
        XGWorld w(&image);
        const TextLabelStyle style = Style(face, kTextShadowed, 90.0f, c.code);
        ASSERT_TRUE(DrawTextLines(w, Pixel32{255, 255, 255, 255}, 2, "WM", &style, c.at));
        EXPECT_GT(CountChanged(w, kBlack), 0) << "code " << c.code;
        EXPECT_TRUE(image.GuardsIntact()) << "code " << c.code;
    }
}

TEST(TextDrawingWorlds, BottomUpWorldsReceiveUprightText) {
    Str255 face;
    CToPStr("Arial Black", face);
    const TextLabelStyle style = Style(face, 0, 30.0f, 9);
    GuardedImage downImage(120, 60, 2, kBlack, false), upImage(120, 60, 2, kBlack, true);
    XGWorld down(&downImage), up(&upImage);
    DrawTextLines(down, Pixel32{255, 255, 255, 255}, 3, "Top", &style, {});
    DrawTextLines(up, Pixel32{255, 255, 255, 255}, 3, "Top", &style, {});
    EXPECT_TRUE(SameWorlds(down, up));
    // Placed at the top of the picture in both: the box 4 pixels below it.
    EXPECT_EQ(ChangedRows(up, kBlack).first, 4);
    EXPECT_TRUE(upImage.GuardsIntact());
}

TEST(TextDrawingThreads, LabelsDrawnAtOnceEqualLabelsDrawnOneByOne) {
    // Render threads draw labels while another thread asks for fonts: the
    // font lock keeps the shared fonts and glyph caches whole.
    Str255 face;
    CToPStr("DejaVu Sans", face);
    const TextLabelStyle style = Style(face, kTextShadowed, 40.0f, 0);
    const char* texts[] = {"Tracking 12%", "No media\nfile", "Preview", "KIV Edges"};
    std::vector<XGWorld> expected;
    for (const char* t : texts) {
        expected.emplace_back(200, 120);
        expected.back().Fill(kBlack);
        ASSERT_TRUE(DrawTextLines(expected.back(), Pixel32{255, 255, 255, 255}, int32_t(std::strlen(t)), t, &style, {}));
    }
    std::vector<XGWorld> got;
    for (int i = 0; i < 4; ++i) got.emplace_back(200, 120);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                got[size_t(i)].Fill(kBlack);
                DrawTextLines(got[size_t(i)], Pixel32{255, 255, 255, 255}, int32_t(std::strlen(texts[i])), texts[i],
                              &style, {});
            }
        });
    threads.emplace_back([] {
        Str255 other;
        CToPStr("DejaVu Serif", other);
        for (int round = 0; round < 50; ++round) SharedFonts().GetFont(other, uint16_t(round & 3));
    });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(SameWorlds(expected[size_t(i)], got[size_t(i)])) << texts[i];
}

TEST(TextDrawingCaptions, TitleCentredSubtitleAQuarterLower) {
    XGWorld title(320, 240), subtitle(320, 240), both(320, 240);
    title.Fill(kBlack);
    subtitle.Fill(kBlack);
    both.Fill(kBlack);
    EXPECT_TRUE(DrawCaptions(title, "Title", nullptr));
    EXPECT_TRUE(DrawCaptions(subtitle, nullptr, "Subtitle"));
    EXPECT_TRUE(DrawCaptions(both, "Title", "Subtitle"));
    const auto [t0, t1] = ChangedRows(title, kBlack);
    const auto [s0, s1] = ChangedRows(subtitle, kBlack);
    ASSERT_GE(t0, 0);
    ASSERT_GE(s0, 0);
    EXPECT_NEAR((t0 + t1 + 1) / 2.0, 120.0, 2.0);
    EXPECT_NEAR((s0 + s1 + 1) / 2.0, 180.0, 2.0);
    // Sizes of a 12th and a 24th of the height.
    EXPECT_GT(t1 - t0, s1 - s0);
    EXPECT_EQ(CountChanged(both, kBlack), CountChanged(title, kBlack) + CountChanged(subtitle, kBlack));
    // White at alpha 192 over black: the brightest value is 192.
    int top = 0;
    for (int32_t y = 0; y < 240; ++y)
        for (int32_t x = 0; x < 320; ++x) top = std::max<int>(top, At(title, x, y).r);
    EXPECT_NEAR(top, 192, 1);

    XGWorld none(320, 240);
    none.Fill(kBlack);
    EXPECT_TRUE(DrawCaptions(none, nullptr, nullptr));
    EXPECT_EQ(CountChanged(none, kBlack), 0);
}

TEST(TextDrawingFrameMessage, ShellMessageFramesDrawTheirText) {
    UseAvxHostCode();
    EXPECT_EQ(GetFrameLabelDrawer(), &DrawFrameLabel);
    TestEffect fx;
    TestLayer src(720, 480, 0xFFFFFFFFu), dst(720, 480);
    LayerWorldImage srcImage(&src.world), dstImage(&dst.world);
    PixWorld source(&srcImage), output(&dstImage);
    fx.DrawFrameMessage(&source, &output, 0, 91, false, 0, 0);
    EXPECT_EQ(fx.GetLastFrameMessage(), "This filter is not supported in this host.");
    // The middle band was black; the text lights it up around the centre.
    int lit = 0, litOutsideBand = 0;
    for (int32_t y = 120; y < 360; ++y)
        for (int32_t x = 20; x < 700; ++x) {
            if (dst.At(x, y) == 0xFF000000u) continue;
            ++lit;
            litOutsideBand += y < 200 || y >= 280;
        }
    EXPECT_GT(lit, 1000);
    EXPECT_EQ(litOutsideBand, 0);
    EXPECT_EQ(dst.At(100, 120), 0xFF000000u);  // the border rules still hold
    EXPECT_EQ(dst.At(100, 119), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace TextDrawingTests
