// Text drawn into pixel worlds: compositing, labels, captions, clipping, row
// order, and the shell's message frames drawing their text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "XPlatform/Classes/TextDrawing.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/LString.h"
#include "shell/FilterShell.h"
#include "shell/TestEffects.h"

namespace {

using worldtest::At;
using worldtest::Same;

// An 8-bit image over a buffer with guard pixels: `pad` pixels right of every
// row and `pad` rows above and below the picture.
class GuardedImage final : public XIImage {
public:
    // Its alpha byte is 0x5A, while the tests fill the picture with opaque black, so picture data
    // that strays into the padding shows up as a difference.
    static constexpr uint32_t kGuard = 0x5A5A5A5Au;
    // The whole buffer starts as guard and only the picture is then overwritten. For 60 x 40 with
    // pad 8 that is 68 x 56 words. There is no padding on the left: a write just before column 0
    // lands in the right-hand padding of the row above, which the guard check also covers.
    GuardedImage(int32_t w, int32_t h, int32_t pad, uint32_t fill, bool bottomUp = false)
        : fW(w), fH(h), fPad(pad), fBottomUp(bottomUp), fPixels(size_t(w + pad) * size_t(h + 2 * pad), kGuard) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) fPixels[size_t(y + pad) * size_t(w + pad) + size_t(x)] = fill;
    }
    bool IsReadOnly() const override { return false; }
    int32_t GetWidth() const override { return fW; }
    int32_t GetHeight() const override { return fH; }
    // The stride includes the padding on the right, (60 + 8) x 4 = 272 bytes for a width of 60,
    // and stays positive for bottom-up images too.
    int32_t GetRowBytes() const override { return (fW + fPad) * 4; }
    // Skips the guard rows above the picture. The address is the same for both row orders; only
    // the flag from IsBottomUp tells them apart.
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

// Packs alpha into the top byte and blue into the lowest, the layout of the fill constants, so
// opaque black compares equal to 0xFF000000.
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
    // Both stay -1 when nothing changed, so callers must check for that before computing with the
    // rows.
    int32_t first = -1, last = -1;
    for (int32_t y = 0; y < w.GetHeight(); ++y)
        for (int32_t x = 0; x < w.GetWidth(); ++x)
            if (Word(At(w, x, y)) != fill) {
                if (first < 0) first = y;
                last = y;
                // One changed pixel settles the row; this leaves the column loop only, and the
                // scan goes on to find the last row.
                break;
            }
    return {first, last};
}

// The size is taken from a alone, so b must be at least as large.
bool SameWorlds(const XGWorld& a, const XGWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x)
            if (!Same(At(a, x, y), At(b, x, y))) return false;
    return true;
}

// The face is a length-prefixed string as CToPStr writes it, not a C string.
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
    // This size links the two halves of the test: the direct drawing below has to use 48 points to
    // match the label.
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
    const TextLabelStyle at48 = Style(face, kTextOutlined, 48.0f, 0);
    ASSERT_TRUE(DrawTextLines(direct, Pixel32{255, 255, 255, 255}, 7, "Preview", &at48, {}));
    EXPECT_TRUE(SameWorlds(label, direct));
    // A counter-check: one point less must give a different picture, otherwise the match at 48
    // would prove nothing about the size.
    const TextLabelStyle at47 = Style(face, kTextOutlined, 47.0f, 0);
    DrawTextLines(smaller, Pixel32{255, 255, 255, 255}, 7, "Preview", &at47, {});
    EXPECT_FALSE(SameWorlds(label, smaller));
}

TEST(TextDrawingLabel, UnusableScaleIsRefusedAndDrawsNothing) {
    XGWorld w(100, 50);
    w.Fill(kBlack);
    for (float scale : {0.0f, -2.0f}) {
        // Declared inside the loop so that a message left by the first scale cannot satisfy the
        // check for the second.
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
    // Pixel32 lists blue, green, red, alpha, so this is opaque red; the 2 is the number of
    // characters to draw.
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
    // Over black a fully covered pixel reaches 255 x 128 / 255 = 128; the tolerance of 1 allows
    // for rounding.
    EXPECT_NEAR(top, 128, 1);

    // On a transparent world the text brings its own alpha.
    XGWorld clear(200, 100);
    // Zero clears alpha as well as colour, so the alpha found afterwards comes from the text alone
    // and peaks at its own 200.
    clear.Fill(0);
    DrawTextLines(clear, Pixel32{0, 0, 255, 200}, 2, "HI", &style, {});
    int alpha = 0;
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x) alpha = std::max<int>(alpha, At(clear, x, y).a);
    EXPECT_EQ(alpha, 200);

    // Alpha 0 and an empty text leave the world alone.
    XGWorld none(200, 100);
    none.Fill(kBlack);
    // Three separate ways to draw nothing: alpha 0, length 0, and a null text even though its
    // length is given as 5.
    DrawTextLines(none, Pixel32{255, 255, 255, 0}, 2, "HI", &style, {});
    DrawTextLines(none, Pixel32{255, 255, 255, 255}, 0, "HI", &style, {});
    DrawTextLines(none, Pixel32{255, 255, 255, 255}, 5, nullptr, &style, {});
    EXPECT_EQ(CountChanged(none, kBlack), 0);
}

TEST(TextDrawingComposite, OutlineFlagDrawsBlackAroundTheFill) {
    Str255 face;
    CToPStr("Arial Black", face);
    // A mid grey lets one channel tell the parts apart: the white fill raises red to 255, while
    // the black outline takes it below 0x80.
    constexpr uint32_t kGrey = 0xFF808080u;
    for (int16_t flags : {int16_t(0), kTextOutlined}) {
        XGWorld w(240, 120);
        w.Fill(kGrey);
        const TextLabelStyle style = Style(face, flags, 60.0f, 0);
        ASSERT_TRUE(DrawTextLines(w, Pixel32{255, 255, 255, 255}, 3, "KIV", &style, {}));
        int dark = 0, white = 0, darkNextToWhite = 0;
        for (int32_t y = 1; y < 119; ++y)
            for (int32_t x = 1; x < 239; ++x) {
                const Pixel p = At(w, x, y);
                white += p.r == 255;
                if (p.r >= 0x80) continue;
                ++dark;
                // A dark pixel lies within the outline width (3) of the fill.
                bool near = false;
                // The search window reaches 4 pixels each way, one more than the outline width,
                // and both loops stop at the first fully white neighbour.
                for (int32_t dy = -4; dy <= 4 && !near; ++dy)
                    for (int32_t dx = -4; dx <= 4 && !near; ++dx) {
                        const int32_t xx = x + dx, yy = y + dy;
                        near = xx >= 0 && yy >= 0 && xx < 240 && yy < 120 && At(w, xx, yy).r == 255;
                    }
                darkNextToWhite += near;
            }
        EXPECT_GT(white, 300);
        if (flags) {
            EXPECT_GT(dark, 200);
            // Equal counts mean that no dark pixel lies away from the letters.
            EXPECT_EQ(darkNextToWhite, dark);
        } else {
            // White blended over grey can only lighten it, so without the flag nothing may fall
            // below 0x80.
            EXPECT_EQ(dark, 0);
        }
    }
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
        // A new image for each case, so a damaged guard is reported for the case that caused it.
        // It is declared before the world that draws into it and therefore outlives it.
        GuardedImage image(60, 40, 8, kBlack);
        XGWorld w(&image);
        const TextLabelStyle style = Style(face, kTextOutlined, 90.0f, c.code);
        ASSERT_TRUE(DrawTextLines(w, Pixel32{255, 255, 255, 255}, 2, "WM", &style, c.at));
        // Some text has to be visible, or intact guards would only show that nothing was drawn.
        EXPECT_GT(CountChanged(w, kBlack), 0) << "code " << c.code;
        EXPECT_TRUE(image.GuardsIntact()) << "code " << c.code;
    }
}

TEST(TextDrawingWorlds, BottomUpWorldsReceiveUprightText) {
    Str255 face;
    CToPStr("Arial Black", face);
    const TextLabelStyle style = Style(face, 0, 30.0f, 9);
    // The two images have the same size, padding and fill and differ only in the row order they
    // report.
    GuardedImage downImage(120, 60, 2, kBlack, false), upImage(120, 60, 2, kBlack, true);
    XGWorld down(&downImage), up(&upImage);
    DrawTextLines(down, Pixel32{255, 255, 255, 255}, 3, "Top", &style, {});
    DrawTextLines(up, Pixel32{255, 255, 255, 255}, 3, "Top", &style, {});
    EXPECT_TRUE(SameWorlds(down, up));
    // Placed at the top of the picture in both: the box 4 pixels below it.
    EXPECT_EQ(ChangedRows(up, kBlack).first, 4);
    EXPECT_TRUE(upImage.GuardsIntact());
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
    // A first row of -1 means no text was drawn, and the centre computed below would then be
    // meaningless.
    ASSERT_GE(t0, 0);
    ASSERT_GE(s0, 0);
    // The last row is inclusive, hence the + 1: rows 110 to 129 would give (110 + 129 + 1) / 2 =
    // 120, half of 240. The subtitle's 180 is three quarters of the height.
    EXPECT_NEAR((t0 + t1 + 1) / 2.0, 120.0, 2.0);
    EXPECT_NEAR((s0 + s1 + 1) / 2.0, 180.0, 2.0);
    // Sizes of a 12th and a 24th of the height.
    EXPECT_GT(t1 - t0, s1 - s0);
    // The counts add up only if the captions share no pixel and drawing both moves neither: an
    // overlap would be counted once on the left and twice on the right.
    EXPECT_EQ(CountChanged(both, kBlack), CountChanged(title, kBlack) + CountChanged(subtitle, kBlack));
    // White at alpha 192 over black: the brightest value is 192.
    int top = 0;
    for (int32_t y = 0; y < 240; ++y)
        for (int32_t x = 0; x < 320; ++x) top = std::max<int>(top, At(title, x, y).r);
    EXPECT_NEAR(top, 192, 1);

    XGWorld none(320, 240);
    none.Fill(kBlack);
    // Having no caption to draw counts as success, not as an error.
    EXPECT_TRUE(DrawCaptions(none, nullptr, nullptr));
    EXPECT_EQ(CountChanged(none, kBlack), 0);
}

TEST(TextDrawingFrameMessage, ShellMessageFramesDrawTheirText) {
    UseAvxHostCode();
    // Confirms which function is installed as the shell's label drawer before a message frame is
    // drawn.
    EXPECT_EQ(GetFrameLabelDrawer(), &DrawFrameLabel);
    TestEffect fx;
    TestLayer src(720, 480, 0xFFFFFFFFu), dst(720, 480);
    // The images wrap the layers' worlds and the PixWorlds wrap the images, so the frame drawn
    // into output can be read back through dst. The declaration order keeps each wrapped object
    // alive longer than its wrapper.
    LayerWorldImage srcImage(&src.world), dstImage(&dst.world);
    PixWorld source(&srcImage), output(&dstImage);
    fx.DrawFrameMessage(&source, &output, 0, 91, false, 0, 0);
    EXPECT_EQ(fx.GetLastFrameMessage(), "This filter is not supported in this host.");
    // The middle band was black; the text lights it up around the centre.
    int lit = 0, litOutsideBand = 0;
    // Rows 120 to 359 are the middle half of the 480; leaving out 20 columns on each side keeps
    // the scan off the left and right borders.
    for (int32_t y = 120; y < 360; ++y)
        for (int32_t x = 20; x < 700; ++x) {
            if (dst.At(x, y) == 0xFF000000u) continue;
            ++lit;
            // The text must stay within 40 rows of the centre row 240, that is in rows 200 to 279.
            litOutsideBand += y < 200 || y >= 280;
        }
    EXPECT_GT(lit, 1000);
    EXPECT_EQ(litOutsideBand, 0);
    // Row 120 is the first black row, and row 119 above it still shows the white of the source
    // layer.
    EXPECT_EQ(dst.At(100, 120), 0xFF000000u);  // the border rules still hold
    EXPECT_EQ(dst.At(100, 119), 0xFFFFFFFFu);
}

}  // namespace
