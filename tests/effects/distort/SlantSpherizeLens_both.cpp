// "KIV Slant", "KIV Slant Matte", "KIV Spherize" and "KIV Lens": their
// degenerate settings, identities, clear outsides and depth rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effects/distort/DistortTestSupport.h"
#include "effects/distort/Lens.h"
#include "effects/distort/Slant.h"
#include "effects/distort/Spherize.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace SlantSpherizeLensTests {
namespace {

TEST(KIV_SUITE(Slant), HeightZeroIsClearAndNoSlantIsTheInput) {
    SlantFilterNS::SlantFilter described;
    using namespace SlantFilterNS;
    PixWorld in = RampWorld(30, 20);
    PixWorld zero = RunRenderer<SlantRenderer>(kSlantFilterId, {{kHeightId, 0.0f}}, in, 2);
    EXPECT_EQ(ClearPixels(zero), 30 * 20);
    // Slant 0, height 1: rendered, and every pixel reads its own place.
    FakeHost host;
    host.quality = 1;
    KeyFrame kf(kSlantFilterId, &host);
    kf.SetValue(kSlantId, ParamFloatBits(0.0f));
    PixWorld out(30, 20);
    SlantRenderer r(&host, &kf, &in, &out, nullptr);
    r.Render(false);
    EXPECT_EQ(Differences(out, in), 0);
    // Height 2 stretches upward from the floor line y = 20 (the bottom edge):
    // row y reads row 20 + (y - 20) / 2 (nearest pixel in draft).
    kf.SetValue(kHeightId, ParamFloatBits(2.0f));
    SlantRenderer tall(&host, &kf, &in, &out, nullptr);
    tall.Render(false);
    for (int32_t x = 0; x < 30; ++x) EXPECT_EQ(PixelAt(out, x, 19), PixelAt(in, x, 19)) << x;
    EXPECT_EQ(PixelAt(out, 4, 10), PixelAt(in, 4, 15));
}

TEST(KIV_SUITE(Slant), TheMatteIsAlwaysRenderedInItsColourWithTheSourceAlpha) {
    SlantMatteFilterNS::SlantMatteFilter described;
    FakeHost host;
    host.quality = 1;
    KeyFrame kf(SlantMatteFilterNS::kSlantMatteFilterId, &host);
    kf.SetValue(kivdistort::kUndistortParamId, ParamFloatBits(100.0f));
    PixWorld in = RampWorld(16, 12), out(16, 12);
    SlantFilterNS::SlantRenderer r(&host, &kf, &in, &out, nullptr);
    r.Render(true);
    const Channel grey = FromChannel8(64);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 16; ++x)
            EXPECT_EQ(PixelAt(out, x, y), (Pixel{grey, grey, grey, PixelAt(in, x, y).a})) << x << ", " << y;
}

TEST(KIV_SUITE(Spherize), DepthRulesAndTheCentre) {
    SpherizeFilterNS::SpherizeFilter described;
    using namespace SpherizeFilterNS;
    FakeHost host;
    PixWorld in = OpaqueRamp(40, 30), out(40, 30);
    auto depthOf = [&](float depth) {
        KeyFrame kf(kSpherizeFilterId, &host);
        kf.SetValue(kDepthId, ParamFloatBits(depth));
        return SpherizeRenderer(&host, &kf, &in, &out, nullptr).Depth();
    };
    EXPECT_EQ(depthOf(0.5f), depthOf(1.0f));
    EXPECT_EQ(depthOf(0.0f), depthOf(-1.0f));
    EXPECT_EQ(depthOf(-100.0f), depthOf(-98.0f));
    EXPECT_FLOAT_EQ(depthOf(100.0f), 1.0f);
    EXPECT_LT(depthOf(-50.0f), 0.0f);

    // The centre pixel keeps its place; outside the ellipse the source stays
    // or, clipped, is clear.
    PixWorld plain = RunRenderer<SpherizeRenderer>(kSpherizeFilterId, {}, in, 1);
    EXPECT_EQ(PixelAt(plain, 20, 15), PixelAt(in, 20, 15));
    EXPECT_EQ(PixelAt(plain, 0, 0), PixelAt(in, 0, 0));
    PixWorld clipped = RunRenderer<SpherizeRenderer>(kSpherizeFilterId, {{kClipId, 1.0f, true}}, in, 1);
    EXPECT_EQ(PixelAt(clipped, 0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_GT(Differences(plain, in), 0);
    // Height 0: every pixel but the centre lies outside.
    EXPECT_EQ(Differences(RunRenderer<SpherizeRenderer>(kSpherizeFilterId, {{kHeightId, 0.0f}}, in, 1), in), 0);
    EXPECT_EQ(ClearPixels(RunRenderer<SpherizeRenderer>(kSpherizeFilterId, {{kHeightId, 0.0f}, {kClipId, 1.0f, true}}, in, 2)),
              40 * 30 - 1);
}

// An output and the source it renders from.
struct SearchSize {
    int32_t w, h, sw, sh;
};
constexpr SearchSize kSearchSizes[] = {{61, 47, 61, 47}, {33, 20, 33, 20}, {40, 30, 27, 19}};

// The pixels in which a renderer that searches each row for its columns
// inside differs from one that tests every column, with the key frame's
// values set by `values`.
template <class Renderer, class Values>
int32_t SearchedAgainstTested(int32_t filterId, const SearchSize& size, int32_t quality, Values values) {
    FakeHost host;
    host.quality = quality;
    KeyFrame kf(filterId, &host);
    values(kf);
    PixWorld in = RampWorld(size.sw, size.sh), searched(size.w, size.h), tested(size.w, size.h);
    Renderer fast(&host, &kf, &in, &searched, nullptr);
    fast.Render();
    Renderer plain(&host, &kf, &in, &tested, nullptr);
    plain.TestEveryColumn();
    plain.Render();
    return Differences(searched, tested);
}

// The columns inside the ellipse are found by search: the same bytes as the
// radius tested at every column, for ellipses inside, across and off the
// edges, thinner than a pixel and wider than the frame, a source narrower and
// shorter than the output, clipped or not, in draft and high quality.
TEST(KIV_SUITE(Spherize), TheSearchedColumnsGiveTheBytesOfTheTestAtEveryColumn) {
    SpherizeFilterNS::SpherizeFilter described;
    using namespace SpherizeFilterNS;
    struct Case {
        float cx, cy, height, width;
        bool follows;
        float depth;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 50.0f, 50.0f, true, 100.0f},  {0.03f, 0.9f, 70.0f, 0.0f, true, -60.0f},
        {1.4f, 0.5f, 90.0f, 0.0f, true, 40.0f},    {0.5f, 0.5f, 0.3f, 0.0f, true, 100.0f},
        {0.5f, 0.4f, 900.0f, 0.0f, true, -98.0f},  {0.37f, 0.61f, 60.0f, 4.0f, false, 80.0f},
        {-0.2f, 0.1f, 120.0f, 300.0f, false, 20.0f}, {0.5f, 0.5f, 50.0f, 0.0f, false, 100.0f},
    };
    for (const SearchSize& size : kSearchSizes)
        for (const Case& c : cases)
            for (const bool clip : {false, true})
                for (const int32_t quality : {1, 2}) {
                    SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " from " << size.sw << "x"
                                                      << size.sh << ", centre " << c.cx << ", " << c.cy << ", height "
                                                      << c.height << (clip ? ", clipped" : "") << ", quality "
                                                      << quality);
                    EXPECT_EQ(SearchedAgainstTested<SpherizeRenderer>(kSpherizeFilterId, size, quality, [&](KeyFrame& kf) {
                                  kf.SetValue(kCenterId, ParamFloatBits(c.cx));
                                  kf.SetValue(kCenterId + 1, ParamFloatBits(c.cy));
                                  kf.SetValue(kHeightId, ParamFloatBits(c.height));
                                  kf.SetValue(kWidthId, ParamFloatBits(c.width));
                                  kf.SetValue(kWidthFollowsHeightId, c.follows ? 1u : 0u);
                                  kf.SetValue(kDepthId, ParamFloatBits(c.depth));
                                  kf.SetValue(kClipId, clip ? 1u : 0u);
                              }),
                              0);
                }
}

// The arcsine of the sphere's rows, eight values a step, against std::asin to
// the bit on every kernel path: a dense sample of every float of 0..1 and
// the values at and beside the edges of its forms (2^-27, 1/2, 0.975, 1).
TEST(KIV_SUITE(Spherize), TheArcsineOfEightAStepIsTheLibrarysToTheBit) {
    const auto bits = [](uint32_t u) {
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    };
    std::vector<float> x;
    for (uint32_t u = 0; u <= 0x3F800000u; u += 251) x.push_back(bits(u));
    for (const uint32_t edge : {0x32000000u, 0x3F000000u, 0x3F79999Au, 0x3F800000u, 0x00000001u, 0x00800000u})
        for (uint32_t u = edge - std::min(edge, 40u); u <= std::min(edge + 40u, 0x3F800000u); ++u) x.push_back(bits(u));
    x.push_back(0.0f);
    x.push_back(1.0f);
    x.push_back(0.5f);
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
        std::vector<float> got(x.size());
        SpherizeFilterNS::AsinOfUnit(x.data(), got.data(), int32_t(x.size()));
        int32_t differ = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const float want = std::asin(x[i]);
            differ += std::memcmp(&want, &got[i], sizeof want) != 0;
        }
        EXPECT_EQ(differ, 0) << kivsimd::KernelPathName(kivsimd::KernelPath(path));
    }
}

// The sphere's rows eight columns a step against the plain loop (the
// portable path), on every kernel path: bulging and pinching, clipped or
// not, ellipses inside, across and off the edges, the transition's growing
// form with the mix toward the plain picture (none, part, all), rows of odd
// widths and a source smaller than the output, draft and high quality.
TEST(KIV_SUITE(Spherize), EightColumnsAStepGiveTheBytesOfThePlainLoop) {
    SpherizeFilterNS::SpherizeFilter described;
    using namespace SpherizeFilterNS;
    struct Case {
        float cx, cy, height, depth, undistort;
        bool scaling;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 50.0f, 100.0f, 0.0f, false},  {0.03f, 0.9f, 70.0f, -60.0f, 0.0f, false},
        {0.5f, 0.4f, 900.0f, -98.0f, 0.0f, false}, {0.37f, 0.61f, 60.0f, 40.0f, 0.0f, false},
        {0.5f, 0.5f, 47.5f, 100.0f, 4.76f, true},  {0.2f, 0.7f, 30.0f, -30.0f, 60.0f, true},
        {0.5f, 0.5f, 50.0f, 100.0f, 100.0f, true}, {0.5f, 0.5f, 50.0f, 70.0f, 25.0f, false},
    };
    for (const SearchSize& size : kSearchSizes)
        for (const Case& c : cases)
            for (const bool clip : {false, true})
                for (const int32_t quality : {1, 2}) {
                    SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " from " << size.sw << "x"
                                                      << size.sh << ", centre " << c.cx << ", " << c.cy << ", height "
                                                      << c.height << ", depth " << c.depth << ", undistort "
                                                      << c.undistort << (c.scaling ? ", growing" : "")
                                                      << (clip ? ", clipped" : "") << ", quality " << quality);
                    FakeHost host;
                    host.quality = quality;
                    KeyFrame kf(kSpherizeFilterId, &host);
                    kf.SetValue(kCenterId, ParamFloatBits(c.cx));
                    kf.SetValue(kCenterId + 1, ParamFloatBits(c.cy));
                    kf.SetValue(kHeightId, ParamFloatBits(c.height));
                    kf.SetValue(kDepthId, ParamFloatBits(c.depth));
                    kf.SetValue(kClipId, clip ? 1u : 0u);
                    kf.SetValue(kivdistort::kUndistortParamId, ParamFloatBits(c.undistort));
                    const PixWorld in = RampWorld(size.sw, size.sh);
                    const auto render = [&](kivsimd::KernelPath path) {
                        const kivsimd::ScopedKernelPath scoped{path};
                        PixWorld source(size.sw, size.sh), out(size.w, size.h);
                        source.CopyFrom(in);
                        SpherizeRenderer(&host, &kf, &source, &out, nullptr, c.scaling).Render();
                        return out;
                    };
                    const PixWorld plain = render(kivsimd::KernelPath::kPortable);
                    for (int32_t path = 1; path < kivsimd::kKernelPathCount; ++path) {
                        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                        EXPECT_EQ(Differences(render(kivsimd::KernelPath(path)), plain), 0)
                            << kivsimd::KernelPathName(kivsimd::KernelPath(path));
                    }
                }
}

// Lens's columns inside the disc, found by search, against the distance
// tested at every column: discs inside, across and off the edges, thinner
// than a pixel and wider than the frame, converging and spreading, a source
// smaller than the output, draft and high quality.
TEST(KIV_SUITE(Lens), TheSearchedColumnsGiveTheBytesOfTheTestAtEveryColumn) {
    LensFilterNS::LensFilter described;
    using namespace LensFilterNS;
    struct Case {
        float cx, cy, size, convergence;
    };
    const Case cases[] = {{0.5f, 0.5f, 50.0f, 100.0f}, {0.02f, 0.8f, 70.0f, -300.0f}, {1.3f, 0.5f, 90.0f, 40.0f},
                          {0.5f, 0.5f, 0.4f, 100.0f},  {0.5f, 0.3f, 450.0f, -60.0f},  {-0.4f, 0.1f, 120.0f, 0.0f}};
    for (const SearchSize& size : kSearchSizes)
        for (const Case& c : cases)
            for (const int32_t quality : {1, 2}) {
                SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " from " << size.sw << "x" << size.sh
                                                  << ", centre " << c.cx << ", " << c.cy << ", size " << c.size
                                                  << ", convergence " << c.convergence << ", quality " << quality);
                EXPECT_EQ(SearchedAgainstTested<LensRenderer>(kLensFilterId, size, quality, [&](KeyFrame& kf) {
                              kf.SetValue(kCenterId, ParamFloatBits(c.cx));
                              kf.SetValue(kCenterId + 1, ParamFloatBits(c.cy));
                              kf.SetValue(kSizeId, ParamFloatBits(c.size));
                              kf.SetValue(kConvergenceId, ParamFloatBits(c.convergence));
                          }),
                          0);
            }
}

TEST(KIV_SUITE(Lens), NoConvergenceShowsTheDiscAndSizeZeroIsClear) {
    LensFilterNS::LensFilter described;
    using namespace LensFilterNS;
    PixWorld in = OpaqueRamp(40, 40);
    // R = sqrt(40^2 + 40^2) x 0.5 x 0.5 = 14.1 around (20, 20).
    PixWorld flat = RunRenderer<LensRenderer>(kLensFilterId, {{kConvergenceId, 0.0f}}, in, 1);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const float d2 = float((x - 20) * (x - 20) + (y - 20) * (y - 20));
            EXPECT_EQ(PixelAt(flat, x, y), (d2 > 200.0f ? Pixel{0, 0, 0, 0} : PixelAt(in, x, y))) << x << ", " << y;
        }
    EXPECT_EQ(ClearPixels(RunRenderer<LensRenderer>(kLensFilterId, {{kSizeId, 0.0f}}, in, 2)), 40 * 40);
    // Negative convergence: box samples, no undefined values.
    PixWorld shrunk = RunRenderer<LensRenderer>(kLensFilterId, {{kConvergenceId, -300.0f}}, in, 2);
    EXPECT_EQ(PixelAt(shrunk, 0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_NE(PixelAt(shrunk, 20, 20).a, 0);
}

}  // namespace
}  // namespace SlantSpherizeLensTests
KIV_END_DEPTH
