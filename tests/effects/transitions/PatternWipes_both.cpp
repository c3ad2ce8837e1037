// The pattern wipes at both depths: Grid Wipe, Razi and Image Wipe.  The
// documented values of their geometry and row kernels first, then whole
// renders through the shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/framework/EffectHarness.h"
#include "effects/transitions/GridWipe.h"
#include "effects/transitions/ImageWipe.h"
#include "effects/transitions/Razi.h"
#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "params/FrameworkIds.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace PatternWipesTests {
namespace {

using namespace kivtrans;

Channel C8(int32_t v) { return FromChannel8(uint8_t(v)); }
Pixel P8(int32_t r, int32_t g, int32_t b, int32_t a) { return Pixel{C8(b), C8(g), C8(r), C8(a)}; }

// One pixel through a row kernel: the pixel at column x of a row of x + 1.
template <class Setup, class RowFn>
Pixel OnePixel(const Setup& s, RowFn row, const Pixel& in, int32_t x, int32_t y) {
    std::vector<Pixel> src(size_t(x + 1), in), out(size_t(x + 1));
    row(s, src.data(), out.data(), x + 1, y);
    return out[size_t(x)];
}

TEST(KIV_SUITE(GridWipeKernel), EdgesOfTheBandAndTruncatedAlpha) {
    using namespace GridWipeFilterNS;
    // Doors without rotation: u is the distance down from the centre.
    GridWipeSetup s;
    s.shape = kDoors;
    s.centerX = 0.0f;
    s.centerY = 0.0f;
    s.cellSize = 10.0f;
    s.halfCell = 5.0f;
    s.inner = 2.0f;
    s.outer = 5.0f;
    s.bandScale = 1.0f / 3.0f;
    const Pixel in = P8(10, 20, 30, 255);
    Pixel cleared = in;
    cleared.a = 0;
    for (bool reverse : {false, true}) {
        s.reverse = reverse;
        // Exactly on the outer edge: untouched going forward, transparent in
        // reverse; exactly on the inner edge the other way round.
        EXPECT_EQ(OnePixel(s, GridWipeRow, in, 0, 5), reverse ? cleared : in) << reverse;
        EXPECT_EQ(OnePixel(s, GridWipeRow, in, 0, 2), reverse ? in : cleared) << reverse;
    }
    // Inside the band: d = 5 of inner 0, outer 10 gives a square of half
    // side 2.5 and a rim to 4.  u = 5 sits in the middle of its cell; v =
    // 2.4985 sits 2.5015 off the middle, so k = (4 - 2.5015) x 0.6666667 =
    // 0.999: alpha 255 becomes 254.
    s.reverse = false;
    s.inner = 0.0f;
    s.outer = 10.0f;
    s.bandScale = 0.1f;
    s.centerX = -2.4985f;
    const Pixel soft = OnePixel(s, GridWipeRow, in, 0, 5);
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(soft.a, 254);
    } else {
        EXPECT_LT(soft.a, kWhite);
        EXPECT_GT(soft.a, kWhite - 40);
    }
    EXPECT_EQ(soft.r, in.r);
    // Reverse keeps 1 - k: almost nothing.
    s.reverse = true;
    EXPECT_LE(OnePixel(s, GridWipeRow, in, 0, 5).a, C8(1));
}

TEST(KIV_SUITE(GridWipeKernel), SetupFromTheControls) {
    using namespace GridWipeFilterNS;
    GridWipeValues v;
    v.percent = 0.0f;
    EXPECT_TRUE(PrepareGridWipe(v, 100, 50, 1, 1).untouched);
    v.percent = 1.0f;
    EXPECT_TRUE(PrepareGridWipe(v, 100, 50, 1, 1).allRevealed);
    // Radial at 50 %: the frame's corner distance plus the border, halved,
    // squared; the inner edge keeps its sign when squared.
    v.percent = 0.5f;
    v.rotation = 0.0f;
    const GridWipeSetup radial = PrepareGridWipe(v, 100, 50, 1, 1);
    const float extent = std::sqrt(50.0f * 50.0f + 25.0f * 25.0f);
    EXPECT_FLOAT_EQ(radial.outer, std::pow((75.0f + extent) * 0.5f, 2.0f));
    EXPECT_LT(radial.inner, 0.0f);
    EXPECT_FLOAT_EQ(radial.cellSize, 10.0f);
    // Reverse runs from the edges: p becomes 1 - p.
    v.reverse = true;
    v.percent = 0.25f;
    const GridWipeSetup reversed = PrepareGridWipe(v, 100, 50, 1, 1);
    EXPECT_FLOAT_EQ(reversed.outer, std::pow((75.0f + extent) * 0.75f, 2.0f));
    // Keyframes below the ranges: "Tiles" and "Border" count as 0.01, and a
    // shape outside the list as Doors.
    v.tiles = 0.0f;
    v.border = -5.0f;
    v.shape = 7;
    const GridWipeSetup low = PrepareGridWipe(v, 100, 50, 1, 1);
    EXPECT_FLOAT_EQ(low.cellSize, 10000.0f);
    EXPECT_TRUE(std::isfinite(low.bandScale));
    EXPECT_EQ(low.shape, kDoors);
}

TEST(KIV_SUITE(GridWipeKernel), EveryKernelPathGivesTheSameBytes) {
    // Turned grids off the pixel centres, and square ones whose cell
    // boundaries fall on whole columns (quotients that are exact integers).
    using namespace GridWipeFilterNS;
    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath::kAVX2)) GTEST_SKIP() << "no AVX2 here";
    struct Geometry {
        int32_t width;
        float centerX, tiles, rotation;  // rotation < 0: 30 + 100 x percent
    };
    const Geometry geometries[] = {{301, 0.37f, 7.0f, -1.0f}, {112, 0.5f, 16.0f, 0.0f}, {112, 0.5f, 16.0f, 90.0f}};
    const int32_t height = 23;
    for (const Geometry& g : geometries) {
    const int32_t width = g.width;
    PixWorld source = RampWorld(width, height);
    for (int32_t shape : {kDoors, kRadial, kRectangular})
        for (bool reverse : {false, true})
            for (float percent : {0.1f, 0.45f, 0.8f}) {
                GridWipeValues v;
                v.shape = shape;
                v.reverse = reverse;
                v.percent = percent;
                v.rotation = g.rotation < 0.0f ? 30.0f + percent * 100.0f : g.rotation;
                v.centerX = g.centerX;
                v.tiles = g.tiles;
                v.border = 40.0f;
                const GridWipeSetup s = PrepareGridWipe(v, width, height, 1.0f, 1.0f);
                for (int32_t y = 0; y < height; ++y) {
                    std::vector<Pixel> a(static_cast<size_t>(width)), b(static_cast<size_t>(width));
                    {
                        kivsimd::ScopedKernelPath path(kivsimd::KernelPath::kPortable);
                        GridWipeRow(s, source.GetRow(y).row, a.data(), width, y);
                    }
                    for (int32_t path = 1; path < kivsimd::kKernelPathCount; ++path) {
                        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                        {
                            kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                            GridWipeRow(s, source.GetRow(y).row, b.data(), width, y);
                        }
                        for (int32_t x = 0; x < width; ++x)
                            ASSERT_EQ(a[size_t(x)], b[size_t(x)])
                                << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " width " << width << " shape "
                                << shape << " reverse " << reverse << " p " << percent << " at " << x << ", " << y;
                    }
                }
            }
    }
}

TEST(KIV_SUITE(GridWipeKernel), RunsGiveTheSameBytesAsEveryPixel) {
    // Rows copied or cleared in runs of sure groups against every pixel's
    // factor, on every path: large cells whose squares fill most of the
    // band, tiny ones, square grids whose boundaries fall on whole columns
    // (rotation 0 and 90 at whole cell widths), a thin border, partial last
    // groups, and a pass written in place.
    using namespace GridWipeFilterNS;
    struct Geometry {
        int32_t width, height;
        float centerX, centerY, tiles, border, rotation;
    };
    const Geometry geometries[] = {{960, 41, 0.5f, 0.5f, 10.0f, 75.0f, 45.0f}, {517, 37, 0.31f, 0.8f, 2.5f, 40.0f, 17.0f},
                                   {640, 29, 0.5f, 0.5f, 10.0f, 75.0f, 0.0f},  {640, 29, 0.25f, 0.5f, 20.0f, 30.0f, 90.0f},
                                   {333, 19, 0.7f, 0.2f, 60.0f, 0.01f, 300.0f}};
    int32_t cleared = 0, kept = 0, soft = 0;
    for (const Geometry& g : geometries) {
        PixWorld source = RampWorld(g.width, g.height);
        for (int32_t y = 0; y < g.height; ++y)
            for (int32_t x = 0; x < g.width; ++x) source.GetRow(y).row[x].a = C8(55 + (x * 7 + y * 3) % 200);
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
            for (int32_t shape : {kDoors, kRadial, kRectangular})
                for (bool reverse : {false, true})
                    for (float percent : {0.05f, 0.3f, 0.5f, 0.77f}) {
                        GridWipeValues v;
                        v.shape = shape;
                        v.reverse = reverse;
                        v.percent = percent;
                        v.rotation = g.rotation;
                        v.centerX = g.centerX;
                        v.centerY = g.centerY;
                        v.tiles = g.tiles;
                        v.border = g.border;
                        GridWipeSetup s = PrepareGridWipe(v, g.width, g.height, 1.0f, 1.0f);
                        ASSERT_TRUE(s.inRuns);
                        GridWipeSetup plain = s;
                        plain.inRuns = false;
                        std::vector<Pixel> a(size_t(g.width)), b(size_t(g.width));
                        for (int32_t y = 0; y < g.height; ++y) {
                            const Pixel* in = source.GetRow(y).row;
                            GridWipeRow(plain, in, a.data(), g.width, y);
                            // Rows whose length leaves a partial last group.
                            const int32_t width = y % 3 == 1 ? g.width - 5 : g.width;
                            std::fill(b.begin(), b.end(), Pixel{});
                            if (y % 4 == 2) {
                                std::copy(in, in + width, b.begin());
                                GridWipeRow(s, b.data(), b.data(), width, y);
                            } else {
                                GridWipeRow(s, in, b.data(), width, y);
                            }
                            if (width != g.width) GridWipeRow(plain, in, a.data(), width, y);
                            for (int32_t x = 0; x < width; ++x) {
                                ASSERT_EQ(a[size_t(x)], b[size_t(x)])
                                    << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " geometry " << g.width
                                    << " shape " << shape << " reverse " << reverse << " p " << percent << " at " << x
                                    << ", " << y;
                                const Channel alpha = a[size_t(x)].a;
                                if (alpha == 0) ++cleared;
                                else if (alpha == in[x].a) ++kept;
                                else ++soft;
                            }
                        }
                    }
        }
    }
    // The cases reach every kind of pixel.
    EXPECT_GT(cleared, 0);
    EXPECT_GT(kept, 0);
    EXPECT_GT(soft, 0);
}

TEST(KIV_SUITE(RaziKernel), SpansGiveThePlainRowsBytes) {
    // On every kernel path this processor runs: odd widths, each shape,
    // rotations that make u rise, fall or stay along a row, the jaws apart,
    // touching and interlocked, scales that take the span form (powers of
    // two) and one that does not.  Besides teeth off the pixel centres,
    // narrow ones centred on a column, whose slot edges fall on whole
    // columns (quotients at exact integers).
    using namespace RaziFilterNS;
    struct Teeth {
        float centerX, width;
    };
    for (const Teeth teeth : {Teeth{0.37f, 13.0f}, Teeth{0.5f, 2.0f}})
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
    const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
    for (int32_t width : {1, 2, 7, 40, 301}) {
        const int32_t height = 29;
        PixWorld source = RampWorld(width, height);
        for (int32_t shape : {kSpikes, kRoboJaw, kBlock})
            for (float rotation : {0.0f, 30.0f, 90.0f, 180.0f, -135.0f, 271.0f})
                for (float percent : {0.02f, 0.05f, 0.3f, 0.5f, 0.9f})
                    for (float sx : {1.0f, 2.0f, 0.5f, 0.75f}) {
                        RaziValues v;
                        v.shape = shape;
                        v.rotation = rotation;
                        v.percent = percent;
                        v.centerX = teeth.centerX;
                        v.centerY = 0.61f;
                        v.height = 0.3f;
                        v.width = teeth.width;
                        const RaziSetup s = PrepareRazi(v, width, height, sx, 1.0f);
                        std::vector<Pixel> plain(size_t(width) + 1, Pixel{1, 2, 3, 4}), fast = plain;
                        for (int32_t y = 0; y < height; ++y) {
                            RaziRowPlain(s, source.GetRow(y).row, plain.data(), width, y);
                            RaziRow(s, source.GetRow(y).row, fast.data(), width, y);
                            for (int32_t x = 0; x <= width; ++x)
                                ASSERT_EQ(plain[size_t(x)], fast[size_t(x)])
                                    << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " teeth " << teeth.width
                                    << " shape " << shape << " rotation " << rotation << " p " << percent << " sx " << sx << " width "
                                    << width << " at " << x << ", " << y;
                        }
                    }
    }
    }
}

// Renders through the shell with "Animation" at "Pct. Done".
class KIV_SUITE(PatternWipeRender) : public ::testing::Test {
protected:
    template <class Effect>
    void Make() {
        SetDSHostFlag(0);
        effect = std::make_unique<Effect>();
        harness = std::make_unique<EffectHarness>(*effect);
        harness->Set(kAnimationModeId, 1);
    }
    void Render(PixWorld& source, PixWorld& output, float fraction) {
        harness->Set(kPercentDoneId, fraction);
        ASSERT_EQ(harness->Render(source, output), 0);
    }
    // Every pixel keeps its colour; answers how many kept their alpha and
    // how many lost it all.
    static void CountAlpha(const PixWorld& source, const PixWorld& output, int32_t& kept, int32_t& cleared) {
        kept = cleared = 0;
        for (int32_t y = 0; y < source.GetHeight(); ++y)
            for (int32_t x = 0; x < source.GetWidth(); ++x) {
                const Pixel a = PixelAt(source, x, y), b = PixelAt(output, x, y);
                EXPECT_EQ(a.r, b.r);
                EXPECT_EQ(a.g, b.g);
                EXPECT_EQ(a.b, b.b);
                kept += a.a == b.a;
                cleared += b.a == 0;
            }
    }
    std::unique_ptr<KIVEffectFilter> effect;
    std::unique_ptr<EffectHarness> harness;
};

TEST_F(KIV_SUITE(PatternWipeRender), EachWipeRunsFromTheSourceToNothing) {
    PixWorld source(48, 32), output(48, 32);
    FillWorld(source, P8(200, 100, 50, 255));
    const auto check = [&](const char* name) {
        SCOPED_TRACE(name);
        int32_t kept, cleared;
        Render(source, output, 0.0f);
        CountAlpha(source, output, kept, cleared);
        EXPECT_EQ(kept, 48 * 32);
        Render(source, output, 1.0f);
        CountAlpha(source, output, kept, cleared);
        EXPECT_EQ(cleared, 48 * 32);
        // Halfway some of the picture is gone and some is left.
        Render(source, output, 0.5f);
        CountAlpha(source, output, kept, cleared);
        EXPECT_GT(kept, 0);
        EXPECT_GT(cleared, 0);
    };
    Make<GridWipeFilterNS::GridWipeFilter>();
    // "Percent Done" stores a fraction, 0 by default.
    EXPECT_EQ(harness->host.Record(*effect, kPercentDoneId).u.slider.value, 0);
    EXPECT_EQ(effect->GetParamCount(), 58);
    check("Grid Wipe");
    Make<RaziFilterNS::RaziFilter>();
    EXPECT_EQ(effect->GetParamCount(), 57);
    check("Razi");
    Make<ImageWipeFilterNS::ImageWipeFilter>();
    EXPECT_EQ(effect->GetParamCount(), 59);
    // The source's own luminance orders the wipe: a ramp across.
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 48; ++x) source.GetRow(y).row[x] = P8(x * 5, x * 5, x * 5, 255);
    check("Image Wipe");
}

// All revealed: every wipe gives the source's colour with alpha 0 (a copy
// and then a clear of every alpha), on a picture of odd size whose channels
// and alphas all vary, into an output holding other pixels, on one
// processor and on several.
TEST_F(KIV_SUITE(PatternWipeRender), AllRevealedIsTheSourceWithNoAlpha) {
    struct ResetProcessors {
        ~ResetProcessors() { SetProcessorCountOverride(0); }
    } reset;
    const int32_t w = 517, h = 301;
    PixWorld source(w, h), output(w, h), plain(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            source.GetRow(y).row[x] = P8((x * 7 + y) & 255, (x * y) & 255, (y * 13) & 255, (x * 3 + y * 5) & 255);
    kivcolor::CopyFrame(nullptr, source, plain);
    plain.SetAlpha(0);
    const auto check = [&](const char* name) {
        for (int32_t processors : {1, 9}) {
            SetProcessorCountOverride(processors);
            FillWorld(output, P8(1, 2, 3, 4));
            Render(source, output, 1.0f);
            int32_t wrong = 0;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) wrong += !(PixelAt(output, x, y) == PixelAt(plain, x, y));
            EXPECT_EQ(wrong, 0) << name << ", processors " << processors;
        }
    };
    Make<GridWipeFilterNS::GridWipeFilter>();
    check("Grid Wipe");
    Make<RaziFilterNS::RaziFilter>();
    check("Razi");
    Make<ImageWipeFilterNS::ImageWipeFilter>();
    check("Image Wipe");
}

TEST_F(KIV_SUITE(PatternWipeRender), RaziTeethAndFlatJaws) {
    using namespace RaziFilterNS;
    RaziValues v;
    v.percent = 0.5f;
    v.width = 2.0f;
    const RaziSetup fifty = PrepareRazi(v, 400, 100, 1, 1);
    EXPECT_FLOAT_EQ(400.0f / fifty.toothW, 50.0f);
    // Keyframed below its range, "Width" counts as 2.
    v.width = 0.0f;
    EXPECT_FLOAT_EQ(PrepareRazi(v, 400, 100, 1, 1).toothW, fifty.toothW);
    // A shape outside the list is Spikes.
    v.shape = 5;
    EXPECT_EQ(PrepareRazi(v, 400, 100, 1, 1).shape, kSpikes);

    // "Height" 0: flat jaws, so Spikes and RoboJaw give every row one alpha
    // (Block's square teeth keep their sides).
    Make<RaziFilter>();
    harness->Set(kHeightId, 0.0);
    PixWorld source(40, 30), output(40, 30);
    FillWorld(source, P8(9, 8, 7, 255));
    for (int32_t shape : {kSpikes, kRoboJaw}) {
        harness->Set(kTransitionTypeId, shape);
        Render(source, output, 0.3f);
        int32_t clear = 0;
        for (int32_t y = 0; y < 30; ++y) {
            for (int32_t x = 1; x < 40; ++x) EXPECT_EQ(PixelAt(output, x, y).a, PixelAt(output, 0, y).a) << shape;
            clear += PixelAt(output, 0, y).a == 0;
        }
        EXPECT_GT(clear, 0) << shape;
        EXPECT_LT(clear, 30) << shape;
    }
    // A stored shape beyond the list renders as Spikes.
    harness->Set(kHeightId, 0.125);
    harness->Set(kTransitionTypeId, kSpikes);
    Render(source, output, 0.2f);
    PixWorld spikes(40, 30);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) spikes.GetRow(y).row[x] = PixelAt(output, x, y);
    harness->SetRaw(kTransitionTypeId, 9);
    Render(source, output, 0.2f);
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(PixelAt(output, x, y), PixelAt(spikes, x, y)) << x << ", " << y;
}

TEST(KIV_SUITE(ImageWipeKernel), BandAndChannels) {
    using namespace ImageWipeFilterNS;
    EXPECT_EQ(GradientChannelCode(4), 13) << "Luminance";
    EXPECT_EQ(GradientChannelCode(0), kFloatMapRed);
    // "Border Softness" 0: g below p goes, above stays, exactly p goes too.
    const ImageWipeBand hard = ImageWipeBandAt(0.5f, 0.0f);
    EXPECT_EQ(hard.low, 0.5f);
    EXPECT_EQ(hard.high, 0.5f);
    const float g[4] = {0.25f, 0.5f, 0.75f, std::nanf("")};
    const Pixel in[4] = {P8(1, 2, 3, 255), P8(1, 2, 3, 255), P8(1, 2, 3, 255), P8(1, 2, 3, 255)};
    Pixel out[4];
    ImageWipeRow(hard, false, g, in, out, 4);
    EXPECT_EQ(out[0].a, 0);
    EXPECT_EQ(out[1].a, 0);
    EXPECT_EQ(out[2], in[2]);
    EXPECT_EQ(out[3].a, 0) << "not a number";
    // "Inverse Gradient": bright places go first.
    ImageWipeRow(hard, true, g, in, out, 3);
    EXPECT_EQ(out[0], in[0]);
    EXPECT_EQ(out[2].a, 0);
    // A soft band: the ends of the sweep pass every gradient value.
    const ImageWipeBand start = ImageWipeBandAt(0.0f, 0.1f), end = ImageWipeBandAt(1.0f, 0.1f);
    EXPECT_FLOAT_EQ(start.low, -0.1f);
    EXPECT_FLOAT_EQ(start.high, 0.0f);
    EXPECT_FLOAT_EQ(end.low, 1.0f);
    EXPECT_FLOAT_EQ(end.high, 1.1f);
    // Halfway through the band: half the alpha.
    const ImageWipeBand soft = ImageWipeBandAt(0.5f, 0.2f);
    const float mid[1] = {0.5f};
    ImageWipeRow(soft, false, mid, in, out, 1);
    EXPECT_NEAR(double(out[0].a), double(C8(255)) / 2.0, double(C8(2)));
}

TEST(KIV_SUITE(ImageWipeKernel), EveryKernelPathGivesTheSameBytes) {
    // Gradient values on and about the band's ends, inside it, far outside
    // and not numbers, over every alpha; hard and soft bands, both ways.
    using namespace ImageWipeFilterNS;
    constexpr int32_t kWidth = 203;
    std::vector<float> g(kWidth);
    std::vector<Pixel> in(kWidth);
    for (int32_t x = 0; x < kWidth; ++x) {
        g[size_t(x)] = float(x % 41) * 0.025f;
        in[size_t(x)] = P8(x, 2 * x, 3 * x, (x * 37) % 256);
    }
    g[7] = std::nanf("");
    g[8] = -1.0e30f;
    g[9] = 1.0e30f;
    for (const ImageWipeBand& band : {ImageWipeBandAt(0.5f, 0.0f), ImageWipeBandAt(0.3f, 0.2f),
                                      ImageWipeBandAt(0.75f, 0.6f), ImageWipeBandAt(0.0f, 0.1f)})
        for (const bool inverse : {false, true}) {
            std::vector<Pixel> want(kWidth);
            {
                const kivsimd::ScopedKernelPath portable(kivsimd::KernelPath::kPortable);
                ImageWipeRow(band, inverse, g.data(), in.data(), want.data(), kWidth);
            }
            for (int32_t path = 1; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                std::vector<Pixel> got(kWidth);
                ImageWipeRow(band, inverse, g.data(), in.data(), got.data(), kWidth);
                for (int32_t x = 0; x < kWidth; ++x)
                    ASSERT_EQ(got[size_t(x)], want[size_t(x)]) << "path " << path << " band " << band.low << ".."
                                                               << band.high << " inverse " << inverse << " at " << x;
            }
        }
}


TEST(KIV_SUITE(ImageWipeKernel), PassGivesTheBytesOfItsStagesOnAnyThreads) {
    // The pass (the gradient read band by band inside the first blur) against
    // its stages one after the other on the calling thread: the whole map
    // read, blurred twice, the alpha laid row by row on the portable path.
    // Odd sizes, a gradient of its own, larger or smaller than the source,
    // the source as its own gradient, in place, a direction left unblurred,
    // no blur; one and several processors, every kernel path.  Frames large
    // enough for the banded two-blur cycle take it on the pool, the wipe's
    // rows riding on it.
    using namespace ImageWipeFilterNS;
    struct Case {
        int32_t width, height, gradientWidth, gradientHeight;
        float radiusX, radiusY, p, softness;
        bool inverse, ownGradient, inPlace;
    };
    const Case cases[] = {
        {203, 77, 203, 77, 3.96f, 3.96f, 0.5f, 0.1f, false, false, false},
        {203, 77, 203, 77, 7.0f, 2.5f, 0.3f, 0.4f, true, true, false},
        {61, 150, 61, 150, 1.2f, 9.0f, 0.6f, 0.0f, false, true, true},
        {100, 40, 131, 53, 3.0f, 3.0f, 0.5f, 0.2f, false, true, false},
        {100, 40, 90, 33, 3.0f, 3.0f, 0.5f, 0.2f, true, true, false},
        {100, 40, 100, 40, 0.02f, 3.0f, 0.5f, 0.2f, false, true, false},
        {100, 40, 100, 40, 0.0f, 0.0f, 0.5f, 0.2f, false, false, false},
        {9, 5, 9, 5, 2.0f, 2.0f, 0.5f, 0.3f, false, false, false},
        // Large enough for the read and both blurs to run in one cycle on
        // several processors: rows of the wipe made as the map's rows are
        // done, rows past a smaller gradient's kept.
        {203, 160, 180, 120, 3.0f, 2.0f, 0.5f, 0.2f, false, true, false},
        {317, 260, 317, 260, 4.0f, 4.0f, 0.4f, 0.3f, true, false, false},
    };
    const auto fill = [](PixWorld& w, int32_t seed) {
        for (int32_t y = 0; y < w.GetHeight(); ++y)
            for (int32_t x = 0; x < w.GetWidth(); ++x) {
                const int32_t a = (x * 7 + y * 3 + seed) % 256;
                w.GetRow(y).row[x] = P8(std::min(a, (x * 13 + seed) % 256), std::min(a, (y * 11) % 256),
                                        std::min(a, (x * y + seed) % 256), a);
            }
    };
    MPTestHost pool;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " gradient " << c.gradientWidth << "x"
                                        << c.gradientHeight << " radii " << c.radiusX << "/" << c.radiusY);
        PixWorld source(c.width, c.height), gradient(c.gradientWidth, c.gradientHeight);
        fill(source, 5);
        fill(gradient, 91);
        ImageWipePassValues v;
        v.band = ImageWipeBandAt(c.p, c.softness);
        v.inverse = c.inverse;
        v.radiusX = c.radiusX;
        v.radiusY = c.radiusY;
        const XGWorld& g = c.ownGradient ? static_cast<const XGWorld&>(gradient) : source;
        PixWorld want(c.width, c.height);
        {
            const kivsimd::ScopedKernelPath portable(kivsimd::KernelPath::kPortable);
            Float32Map map(nullptr, g, g.GetHeight(), g.GetWidth(), GradientChannelCode(v.channelItem), true);
            if (c.radiusX > 0.0f || c.radiusY > 0.0f) {
                map.Blur(c.radiusX, c.radiusY, nullptr, map, 1.0f, false);
                map.Blur(c.radiusX, c.radiusY, nullptr, map, 1.0f, false);
            }
            want.CopyFrom(source);
            for (int32_t y = 0; y < std::min(c.height, map.GetRows()); ++y)
                ImageWipeRow(v.band, v.inverse, map.GetRow(y), source.GetRow(y).row, want.GetRow(y).row,
                             std::min(c.width, map.GetColumns()));
        }
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
            for (int32_t processors : {1, 3, 8}) {
                SetProcessorCountOverride(processors);
                for (Host* host : std::initializer_list<Host*>{nullptr, &pool}) {
                    PixWorld got(c.width, c.height);
                    if (c.inPlace) {
                        PixWorld grad(c.gradientWidth, c.gradientHeight);
                        fill(got, 5);
                        fill(grad, 91);
                        RenderImageWipePass(host, got, grad, nullptr, v, got);
                    } else {
                        RenderImageWipePass(host, source, g, nullptr, v, got);
                    }
                    int32_t differ = 0;
                    for (int32_t y = 0; y < c.height; ++y)
                        for (int32_t x = 0; x < c.width; ++x) differ += !(PixelAt(got, x, y) == PixelAt(want, x, y));
                    EXPECT_EQ(differ, 0) << "path " << path << ", " << processors << " processors"
                                         << (host ? ", pool" : ", no host");
                }
            }
            SetProcessorCountOverride(0);
        }
    }
}

}  // namespace
}  // namespace PatternWipesTests
KIV_END_DEPTH
