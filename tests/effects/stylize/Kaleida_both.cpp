// "KIV Kaleida": folds, the reflection, the documented outputs and bands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "BackEnd/Sampling/WorldSampler.h"
#include "effects/stylize/Kaleida.h"
#include "effects/stylize/KaleidaRows.h"
#include "effects/stylize/StylizeTestSupport.h"
#include "platform/KernelPath.h"

// Checks the Kaleida effect at three levels. Single folds and reflections are held against numbers
// worked by hand. The row functions of each kernel path the machine offers are held against the
// one-at-a-time calls they stand for, KaleidaTile::Map and AreaResample::SampleBox. Whole frames
// go through RunStylize and are compared with the input or with each other, or have their pixels
// counted, so no reference pictures are stored. Random inputs come from fixed seeds, drawn in loop
// order: an extra draw anywhere changes every later trial of that test.
KIV_BEGIN_DEPTH
namespace KaleidaTests {
namespace {

using namespace KaleidaFilterNS;

// Each row gives a style, a point relative to the cell's centre and the point expected after the
// fold. Most rows only swap or change signs, but two also depend on the half cell of 10: kFlipFlop
// takes b = -4 to 6 = 10 - 4, and kFlipper takes a = -3 to 7 = 10 - 3.
TEST(KIV_SUITE(Kaleida), FoldsOfTheStyles) {
    const struct {
        int32_t style;
        float a, b, fa, fb;
    } cases[] = {
        {kUnfold, -3, -4, 3, 4},     {kWheel, -3, -4, 3, 4},      {kWheel, -3, 4, 4, 3},
        {kWheel, 3, -4, 4, 3},       {kWheel, 3, 4, 3, 4},        {kFishHead, -3, -4, 4, 3},
        {kFishHead, -3, 4, 4, 3},    {kFishHead, 3, -4, 3, 4},    {kCanMeas, -3, -4, 4, 3},
        {kCanMeas, -3, 4, 3, 4},     {kCanMeas, 3, -4, 4, 3},     {kFlipFlop, -3, -4, 3, 6},
        {kFlower, -3, 4, 3, 4},      {kFlower, 5, -1, 1, 5},      {kDiaCross, -3, -4, 3, 4},
        {kDiaCross, 4, -1, -1, 4},   {kFlipper, -3, -4, 3, 4},    {kFlipper, -3, 4, 7, 4},
        {kWeb, 3, -4, -4, 3},        {kWeb, -5, 1, 5, 1},
    };
    for (const auto& c : cases) {
        // A fresh tile for each row, with cell and halfCell set by hand; they must stay in the
        // ratio 2 to 1 because nothing here derives one from the other.
        KaleidaTile t;
        t.style = c.style;
        t.cell = 20;
        t.halfCell = 10;
        // Fold overwrites its arguments, so it works on copies and the failure message can still
        // print the point that went in.
        float a = c.a, b = c.b;
        t.Fold(a, b);
        EXPECT_FLOAT_EQ(a, c.fa) << c.style << " " << c.a << " " << c.b;
        EXPECT_FLOAT_EQ(b, c.fb) << c.style << " " << c.a << " " << c.b;
    }
    // Starlish: within 22.5 degrees of an axis kept, else turned by 45.
    KaleidaTile s;
    s.style = kStarlish;
    // (1, 1) lies at 45 degrees, outside 22.5 degrees of either axis, so it is turned onto the b
    // axis with its length kept: (0, sqrt 2). The zero is compared with an absolute tolerance
    // because a turn may leave a tiny remainder, which a comparison in units of the last place
    // would reject.
    float a = 1, b = 1;
    s.Fold(a, b);
    EXPECT_NEAR(a, 0.0f, 1e-6f);
    EXPECT_NEAR(b, 1.41421356f, 1e-5f);
}

TEST(KIV_SUITE(Kaleida), ReflectionIntoThePlane) {
    // The second argument is the last coordinate, not the size, and the pattern repeats after
    // twice that, here 18. So 11 gives 18 - 11 = 7, -2 gives 2, and 20 gives 20 - 18 = 2; the edge
    // pixel itself is not doubled.
    EXPECT_FLOAT_EQ(ReflectInto(5, 9), 5);
    EXPECT_FLOAT_EQ(ReflectInto(11, 9), 7);
    EXPECT_FLOAT_EQ(ReflectInto(-2, 9), 2);
    EXPECT_FLOAT_EQ(ReflectInto(20, 9), 2);
    // A one-pixel plane: every coordinate is 0.
    EXPECT_FLOAT_EQ(ReflectInto(37.5f, 0), 0);
}

// GoogleTest builds a new fixture for every test, so a KaleidaFilter is constructed before the
// body's first RunStylize and lives until the body ends.
struct KIV_SUITE(KaleidaRun) : ::testing::Test {
    KaleidaFilter describes;
};

TEST_F(KIV_SUITE(KaleidaRun), UndistortHundredCopiesAndTileMixZeroIsTileOne) {
    PixWorld in = OpaqueRamp(64, 40);
    EXPECT_EQ(Differences(RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{KaleidaFilterNS::kUndistortId, 100}}, in), in), 0);
    // An empty list leaves every parameter at its default, so this also pins the defaults: they
    // must give the same frame as tile 1 alone. In these lists the entries that choose an output,
    // a style or a flip carry a third field, true; plain amounts leave it out.
    const PixWorld mix = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {}, in);
    const PixWorld one = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{kOutputId, kTile1, true}}, in);
    EXPECT_EQ(Differences(mix, one), 0);
    const PixWorld hundred = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{kTileMixId, 100}}, in);
    const PixWorld two = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{kOutputId, kTile2, true}}, in);
    EXPECT_EQ(Differences(hundred, two), 0);
    // Guards the two equalities above: were both tiles alike by default, they would hold even if
    // the mix did nothing.
    EXPECT_GT(Differences(one, two), 0);
}

TEST_F(KIV_SUITE(KaleidaRun), UnfoldOfTheWholeFrameMirrorsTheUpperLeftQuarter) {
    // Size 100, centred: pixel (x, y) of the right half shows the mirror of
    // the left half about the centre.
    PixWorld in = OpaqueRamp(40, 40);
    const PixWorld out = RunStylize<KaleidaRenderer>(
        kKaleidaFilterId, {{kOutputId, kTile1, true}, {kStyleId, kUnfold, true}, {kSizeId, 100}}, in);
    // The centre lies between pixels 19 and 20, so x pairs with 39 - x: pixels 3 and 36 are both
    // 16.5 from 19.5. Steps of 3 sample the frame; x needs only the left half, since its partner
    // covers the right.
    for (int32_t y = 0; y < 40; y += 3)
        for (int32_t x = 0; x < 20; x += 3) {
            EXPECT_EQ(PixelAt(out, x, y), PixelAt(out, 39 - x, y)) << x << ", " << y;
            EXPECT_EQ(PixelAt(out, x, y), PixelAt(out, x, 39 - y)) << x << ", " << y;
        }
}

TEST_F(KIV_SUITE(KaleidaRun), SingleTileLeavesEverythingButTheMiddleCellClear) {
    PixWorld in = OpaqueRamp(60, 40);
    // The cell is 20 % of the width, 60 * 20 / 100 = 12, and sits about the centre (30, 20), hence
    // 30 - 6 = 24 and 20 - 6 = 14 as its first column and row.
    const PixWorld out = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{kOutputId, kSingleTile1, true}}, in);
    // Size 20: a cell of 12 pixels, 24..35 x 14..25.
    EXPECT_EQ(PixelAt(out, 2, 2), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(PixelAt(out, 30, 20).a, Channel(kWhite));
    // The source is opaque, so the count is exact: 2400 - 144 = 2256. A cell one pixel too wide or
    // too narrow fails here even where the two probes above pass.
    EXPECT_EQ(ClearPixels(out), 60 * 40 - 12 * 12);
}

TEST_F(KIV_SUITE(KaleidaRun), StarStylesAgreeWithTheirWedgeCount) {
    PixWorld in = OpaqueRamp(50, 50);
    const PixWorld five = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{kStyleId, kFivePointStar, true}}, in);
    // The star count is a number of wedges, two to each point, so five points match a count of 10,
    // not 5.
    const PixWorld variable = RunStylize<KaleidaRenderer>(
        kKaleidaFilterId, {{kStyleId, kVariableStar, true}, {kStarCountId, 10}}, in);
    EXPECT_EQ(Differences(five, variable), 0);
}

TEST_F(KIV_SUITE(KaleidaRun), OverSourceMarksAndTints) {
    PixWorld in = OpaqueRamp(60, 40);
    const PixWorld out = RunStylize<KaleidaRenderer>(kKaleidaFilterId, {{kOutputId, kTile1OverSource, true}}, in);
    int32_t red = 0, kept = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 60; ++x) {
            // Pure red has its full value in the third field, just before alpha.
            red += PixelAt(out, x, y) == (Pixel{0, 0, Channel(kWhite), Channel(kWhite)});
            kept += PixelAt(out, x, y) == PixelAt(in, x, y);
        }
    EXPECT_GT(red, 0);
    EXPECT_GT(kept, 0);
    // Fewer than 2400 in sum proves that some pixel is neither a red mark nor the untouched
    // source, which is the tint.
    EXPECT_LT(red + kept, 60 * 40);
}

TEST_F(KIV_SUITE(KaleidaRun), OneBandEqualsManyBands) {
    PixWorld in = OpaqueRamp(90, 70);
    for (int32_t output : {kTileMix, kTile1OverSource, kTile2OverOutput, kSingleTile2})
        for (bool hq : {false, true}) {
            // The mix of 40 makes both tiles count in the kTileMix output. In the options after
            // the picture the first flag is the one that differs between the two runs; the quality
            // must be the same in both.
            const std::initializer_list<DistortValue> v = {{kOutputId, float(output), true}, {kTileMixId, 40},
                                                           {kRotationId, 30}, {kStyleId, kVariableStar, true}};
            EXPECT_EQ(Differences(RunStylize<KaleidaRenderer>(kKaleidaFilterId, v, in, {true, hq}),
                                  RunStylize<KaleidaRenderer>(kKaleidaFilterId, v, in, {false, hq})),
                      0)
                << output << " " << hq;
        }
}

// A picture of random colours whose alphas are clear, opaque or partial
// (opaque only when asked).
PixWorld RandomPicture(int32_t width, int32_t height, uint32_t seed, bool opaque) {
    std::mt19937 rng(seed);
    PixWorld w(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // One in four pixels is clear, one in four opaque, and the rest draw any alpha from 0
            // to kWhite. Colours are drawn without regard to alpha, so a clear pixel may hold
            // colour and a colour may exceed its alpha. An opaque picture makes no draw for the
            // kind.
            const int32_t kind = opaque ? 1 : int32_t(rng() % 4);
            const Channel a = kind == 0 ? Channel(0) : kind == 1 ? Channel(kWhite) : Channel(rng() % (kWhite + 1));
            w.GetRow(y).row[x] =
                Pixel{Channel(rng() % (kWhite + 1)), Channel(rng() % (kWhite + 1)), Channel(rng() % (kWhite + 1)), a};
        }
    return w;
}

// Comparing bits is stricter than comparing floats: 0 and -0 differ, while a NaN equals one of the
// same bits. The memcpy reads the representation without breaking the aliasing rules.
uint32_t Bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Every path's row of positions is the tile's Map pixel by pixel, to the
// bit: each style, cells from a fraction of a pixel to ten planes wide,
// turned by odd angles, off-centre origins, pixel aspects, rows above and
// below the cell grid's origin, widths with and without a tail.
TEST(KIV_SUITE(KaleidaRows), MapRowIsTheTileMapOnEveryPath) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // 2000 is the widest row below, reached by trial 12, so a wider trial needs longer buffers.
    std::vector<float> X(2000), Y(2000), wantX(2000), wantY(2000);
    std::vector<uint8_t> in(2000), wantIn(2000);
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const KaleidaMapRow row = FindKaleidaMapRow(kivsimd::KernelPath(path));
        for (int32_t style = kUnfold; style <= kVariableStar; ++style)
            for (int32_t trial = 0; trial < 40; ++trial) {
                // Cells of few significant bits too (a fifth of 1920, half of 1000).
                // Trials 13 on: cells of an odd number up to 99 times a
                // power of two, wide rows and fractional origins.
                const bool round = trial >= 10;
                // (1 / 400 rounds down in single precision, 1 / 384 up.)
                const int32_t width = trial >= 13 ? 1500 + int32_t(rng() % 500)
                                      : round ? (trial == 11 ? 1000 : trial == 12 ? 2000 : 1920)
                                              : trial % 3 == 0 ? 1931 : 1 + int32_t(rng() % 90);
                const int32_t height = 1 + int32_t(rng() % 120);
                const float aspect = round ? 1.0f : trial % 4 == 1 ? 0.9f : trial % 4 == 2 ? 1.3333334f : 1.0f;
                KaleidaTile t;
                t.style = style;
                // The plane width is cut to a whole number: trial 9 has 1931 * 0.9 = 1737.9, which
                // becomes 1737.
                t.planeWidth = int32_t(float(width) * aspect);
                t.planeHeight = height;
                const float size = trial == 0 ? 1.0f : trial == 1 ? 1000.0f : trial == 11 ? 50.0f : round ? 20.0f
                                                                                                   : 1.0f + unit(rng) * 150.0f;
                // Trials 10 to 12 reach their round cells through the size: 1920 * 20 / 100 = 384,
                // 1000 * 50 / 100 = 500 and 2000 * 20 / 100 = 400. From trial 13 the cell is set
                // directly, an odd number from 1 to 99 times 1 to 16, and the size is not used.
                t.cell = trial >= 13 ? float(1 + 2 * int32_t(rng() % 50)) * float(1 << (rng() % 5)) + 0.0f
                                     : float(t.planeWidth) * size / 100.0f;
                t.halfCell = t.cell / 2.0f;
                t.centerX = float(width) * unit(rng) * aspect;
                t.centerY = float(height) * unit(rng);
                t.originX = trial % 2 ? t.centerX - t.halfCell : float(t.planeWidth) * 0.5f - t.halfCell;
                t.originY = trial % 2 ? t.centerY - t.halfCell : float(height) * 0.5f - t.halfCell;
                // Whole multiples of the cell along the row.
                if (trial == 12) t.originX = t.originY = 0.5f;
                // Quarter steps from -499.5 to 500.25, all exact in single precision. The cast
                // comes before the subtraction because the generator's values are unsigned and
                // would wrap below zero.
                if (trial >= 13) t.originX = float(int32_t(rng() % 4000) - 2000) * 0.25f + 0.5f;
                const double phi = (double(unit(rng)) * 720.0 - 360.0 + 180.0) * 3.14159265358979323846 / 180.0;
                t.cosPhi = std::cos(phi);
                t.sinPhi = std::sin(phi);
                t.wedges = 2 + int32_t(rng() % 20);
                // Row and Map both work on the tile as Init leaves it, so any new field belongs
                // above this call.
                t.Init();
                // A one-pixel width at aspect 0.9 gives a plane width of 0 and so a cell of 0,
                // which has no grid to test. Written as a negation, the check drops a NaN as well.
                if (!(t.cell > 0.0f)) continue;
                for (int32_t line : {0, height / 3, height - 1}) {
                    row(t, line, width, aspect, X.data(), Y.data(), in.data());
                    for (int32_t i = 0; i < width; ++i) {
                        bool inside = false;
                        // The position is the product of index and aspect. A row that added up the
                        // aspect step by step would collect rounding errors and fail the
                        // comparison of bits.
                        t.Map(float(i) * aspect, float(line), wantX[size_t(i)], wantY[size_t(i)], inside);
                        ASSERT_EQ(Bits(X[size_t(i)]), Bits(wantX[size_t(i)]))
                            << "path " << path << " style " << style << " trial " << trial << " line " << line << " x " << i;
                        ASSERT_EQ(Bits(Y[size_t(i)]), Bits(wantY[size_t(i)]))
                            << "path " << path << " style " << style << " trial " << trial << " line " << line << " x " << i;
                        // Only zero against non-zero counts, so a path may mark an inside pixel
                        // with any non-zero byte.
                        ASSERT_EQ(in[size_t(i)] != 0, inside) << "path " << path << " style " << style << " x " << i;
                    }
                }
            }
    }
}

// Every path's one-pixel boxes are the sampler's: positions on and between
// pixels, near and across every edge, far away and not numbers, over
// pictures of every alpha and of opaque pixels only.
TEST(KIV_SUITE(KaleidaRows), UnitBoxRowIsTheSamplerOnEveryPath) {
    std::mt19937 rng(11);
    for (const bool opaque : {false, true})
        for (const int32_t width : {1, 2, 9, 61}) {
            const int32_t height = width == 1 ? 3 : 23;
            PixWorld picture = RandomPicture(width, height, uint32_t(width) * 3u + (opaque ? 1u : 0u), opaque);
            FakeHost host;
            const AreaResample sampler(&host, &picture, true);
            std::uniform_real_distribution<float> px(-2.0f, float(width) + 1.0f), py(-2.0f, float(height) + 1.0f);
            // 403 leaves a remainder of 3 after groups of four or eight, so paths of those widths
            // must handle a tail too.
            constexpr int32_t kCount = 403;
            std::vector<float> X(kCount), Y(kCount);
            for (int32_t i = 0; i < kCount; ++i) {
                X[size_t(i)] = px(rng);
                Y[size_t(i)] = py(rng);
                // Boxes on whole pixels, on half pixels, at the last pixel.
                if (i % 5 == 0) X[size_t(i)] = std::floor(X[size_t(i)]);
                if (i % 7 == 0) Y[size_t(i)] = std::floor(Y[size_t(i)]);
                if (i % 11 == 0) X[size_t(i)] = std::floor(X[size_t(i)]) + 0.5f;
                // Later rules overwrite earlier ones, and the wrapping below may move a point
                // again. With width 61, i = 13 is set to 60 and then wrapped by 59 to 1, while i =
                // 39, a multiple of 3, stays on the last pixel.
                if (i % 13 == 0) X[size_t(i)] = float(width - 1);
                // Most of a row inside, as a render samples.
                if (i % 3 != 0 && i < 300) {
                    // The modulus is at least 1, because width 1 or 2 would otherwise give a zero
                    // or negative one; such narrow pictures get positions from 0 up to 1.
                    X[size_t(i)] = std::fmod(std::fabs(X[size_t(i)]), float(std::max(width - 2, 1)));
                    Y[size_t(i)] = std::fmod(std::fabs(Y[size_t(i)]), float(std::max(height - 2, 1)));
                }
            }
            X[50] = std::numeric_limits<float>::quiet_NaN();
            // Set after the loop, since at i = 61 the wrapping would bring this far position back
            // inside the picture.
            Y[61] = 5.0e6f;
            std::vector<Pixel> want(kCount), got(kCount);
            // SampleBox is given each position plus one half, while the row functions below get X
            // and Y as they stand and must account for that half themselves.
            for (int32_t i = 0; i < kCount; ++i)
                sampler.SampleBox(X[size_t(i)] + 0.5f, Y[size_t(i)] + 0.5f, 0.0f, 0.0f, want[size_t(i)]);
            for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                FindKaleidaUnitBoxRow(kivsimd::KernelPath(path))(sampler, X.data(), Y.data(), kCount, got.data());
                for (int32_t i = 0; i < kCount; ++i)
                    ASSERT_EQ(got[size_t(i)], want[size_t(i)])
                        << "path " << path << " width " << width << " opaque " << opaque << " at " << i << " ("
                        << X[size_t(i)] << ", " << Y[size_t(i)] << ")";
            }
        }
}

// Whole frames: the renderer gives the same pixels on every path, at both
// qualities, for every style and the outputs that move positions after the
// fold (tile mix, flips, undistortion, a turned second tile) and the single
// tile, which keeps only the cell at the origin.
TEST_F(KIV_SUITE(KaleidaRun), EveryPathRendersTheSameFrames) {
    PixWorld in = RandomPicture(67, 41, 5, false);
    for (int32_t style = kUnfold; style <= kTenPointStar; ++style)
        for (int32_t variant = 0; variant < 4; ++variant)
            for (bool hq : {false, true}) {
                // Each list has its own name because a braced list's array lives only as long as
                // the initializer_list it initialises; assigning one of them to a shared variable
                // would leave it pointing at a dead array.
                std::initializer_list<DistortValue> plain = {{kStyleId, float(style), true}, {kRotationId, 17}};
                std::initializer_list<DistortValue> mixed = {{kStyleId, float(style), true}, {kTileMixId, 35},
                                                             {kRotation2Id, 50}, {kFlipId, 3, true}, {kSizeId, 37}};
                // Output is tile 2 here, so the style under test goes into the second tile's own
                // parameter.
                std::initializer_list<DistortValue> undistorted = {{kStyle2Id, float(style), true}, {kOutputId, kTile2, true},
                                                                   {KaleidaFilterNS::kUndistortId, 30}, {kCenter2Id, 0.3f}};
                std::initializer_list<DistortValue> single = {{kStyleId, float(style), true}, {kOutputId, kSingleTile1, true},
                                                              {kSizeId, 45}, {kRotationId, 33}};
                const std::initializer_list<DistortValue>& v =
                    variant == 0 ? plain : variant == 1 ? mixed : variant == 2 ? undistorted : single;
                PixWorld portable, wide;
                {
                    // Each forced path has its own block, so the first scope ends before the
                    // second begins; the frames are declared outside to outlive both.
                    kivsimd::ScopedKernelPath scoped(kivsimd::KernelPath::kPortable);
                    portable = RunStylize<KaleidaRenderer>(kKaleidaFilterId, v, in, {true, hq});
                }
                // The comparison is between the portable and the AVX2 path, so without AVX2 there
                // is no second frame to make.
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath::kAVX2)) continue;
                {
                    kivsimd::ScopedKernelPath scoped(kivsimd::KernelPath::kAVX2);
                    wide = RunStylize<KaleidaRenderer>(kKaleidaFilterId, v, in, {true, hq});
                }
                EXPECT_EQ(Differences(portable, wide), 0) << "style " << style << " variant " << variant << " hq " << hq;
            }
}

}  // namespace
}  // namespace KaleidaTests
KIV_END_DEPTH
