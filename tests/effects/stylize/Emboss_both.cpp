// "KIV Emboss": the difference of two samples over a background, reflected
// edges, channels, the chooser's relief and bands.
#include <gtest/gtest.h>

#include "effects/stylize/Emboss.h"
#include "effects/stylize/StylizeTestSupport.h"
#include "platform/KernelPath.h"

#include <random>
#include <utility>

KIV_BEGIN_DEPTH
namespace EmbossTests {
namespace {

using namespace EmbossFilterNS;

struct KIV_SUITE(EmbossRun) : ::testing::Test {
    EmbossFilter describes;
};

// A picture whose red runs 10 levels a column, green 20 a row.
PixWorld EmbossSteps(int32_t w, int32_t h) {
    PixWorld p(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) p.GetRow(y).row[x] = Opaque8(10 * x, 20 * y, 100);
    return p;
}

// A pixel read back on 8-bit levels (the 16-bit build's levels round there).
Pixel32 At8(const PixWorld& w, int32_t x, int32_t y) { return NarrowPixel(PixelAt(w, x, y)); }
Pixel32 Rgb8(int r, int g, int b, int a = 255) { return Pixel32{uint8_t(b), uint8_t(g), uint8_t(r), uint8_t(a)}; }

TEST(KIV_SUITE(Emboss), ReflectOnceThenHold) {
    const struct {
        int32_t i, n, expected;
    } cases[] = {{-2, 9, 2}, {0, 9, 0}, {9, 9, 7}, {10, 9, 6}, {-10, 3, 0}, {10, 3, 0}, {-1, 1, 0}, {5, 1, 0}};
    for (const auto& c : cases) EXPECT_EQ(ReflectOnce(c.i, c.n), c.expected) << c.i << " of " << c.n;
}

TEST_F(KIV_SUITE(EmbossRun), AFlatPictureGivesTheBackground) {
    PixWorld in = Uniform(13, 9, Opaque8(10, 200, 30));
    in.GetRow(4).row[6].a = FromChannel8(99);
    for (bool hq : {false, true}) {
        PixWorld out = RunStylize<EmbossRenderer>(kEmbossFilterId, {}, in, {true, hq});
        EXPECT_EQ(At8(out, 0, 0), Rgb8(127, 127, 127)) << hq;
        EXPECT_EQ(At8(out, 12, 8), Rgb8(127, 127, 127)) << hq;
        EXPECT_EQ(At8(out, 6, 4), Rgb8(127, 127, 127, 99)) << "the source's alpha stays";
        // "Transparent": black background, alpha 0 wherever the luminance is 25 or less.
        out = RunStylize<EmbossRenderer>(kEmbossFilterId, {{kBackgroundId, kBackgroundTransparent, true}}, in,
                                         {true, hq});
        EXPECT_EQ(PixelAt(out, 3, 3), (Pixel{0, 0, 0, 0})) << hq;
    }
}

TEST_F(KIV_SUITE(EmbossRun), SamplesBeyondTheEdgeReflect) {
    // "Direction" 90 samples across: P at x - 2, N at x + 2, whole pixels.
    PixWorld in = EmbossSteps(9, 3);
    for (bool hq : {false, true}) {
        const PixWorld out = RunStylize<EmbossRenderer>(kEmbossFilterId, {{kDirectionId, 90}, {kReliefId, 2}}, in,
                                                        {true, hq});
        // x = 0: both samples are column 2, so the background shows.
        EXPECT_EQ(At8(out, 0, 1), Rgb8(127, 127, 127)) << hq;
        // x = 1: column 1 (reflected) against column 3: (10 - 30) + 127.
        EXPECT_EQ(At8(out, 1, 1), Rgb8(107, 127, 127)) << hq;
        // Inside: 40 levels down the ramp.
        EXPECT_EQ(At8(out, 4, 1), Rgb8(87, 127, 127)) << hq;
        // x = 8: column 6 against column 6 (10 reflects to 6).
        EXPECT_EQ(At8(out, 8, 1), Rgb8(127, 127, 127)) << hq;
    }
    // "Direction" 0 samples down the picture: green's 20 a row, twice.
    const PixWorld down = RunStylize<EmbossRenderer>(kEmbossFilterId, {{kDirectionId, 0}, {kReliefId, 1}},
                                                     in, {true, false});
    EXPECT_EQ(At8(down, 4, 1), Rgb8(127, 87, 127));
}

TEST_F(KIV_SUITE(EmbossRun), OffsetsLargerThanThePictureStillWriteEveryRow) {
    PixWorld in = EmbossSteps(3, 2);
    for (bool hq : {false, true})
        for (float direction : {90.0f, 45.0f, 0.0f}) {
            PixWorld out = RunStylize<EmbossRenderer>(kEmbossFilterId, {{kDirectionId, direction}, {kReliefId, 10}},
                                                      in, {true, hq});
            // Every reflected index lands on the first column or row: both
            // samples meet there, and every pixel is the background.
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(At8(out, x, y), Rgb8(127, 127, 127)) << hq << " " << direction;
        }
}

TEST_F(KIV_SUITE(EmbossRun), ChannelsAndCopies) {
    PixWorld in = EmbossSteps(9, 3);
    PixWorld red = RunStylize<EmbossRenderer>(kEmbossFilterId,
                                              {{kDirectionId, 90}, {kReliefId, 2}, {kChannelsId, kRed, true}}, in);
    EXPECT_EQ(At8(red, 4, 1), Rgb8(87, 20, 100));
    for (const DistortValue v : {DistortValue{kChannelsId, kOffObsolete, true}, DistortValue{kMixWithOriginalId, 100}})
        EXPECT_EQ(Differences(RunStylize<EmbossRenderer>(kEmbossFilterId, {v}, in), in), 0);
}

TEST_F(KIV_SUITE(EmbossRun), TheChooserReducesTheRelief) {
    PixWorld in = EmbossSteps(9, 2);
    ChannelProcessMap map(2, 9, false, true);
    map.FillRow(0, 0);
    map.FillRow(1024, 1);
    const std::initializer_list<DistortValue> v = {{kDirectionId, 90}, {kReliefId, 2}, {kChooserReliefId, 100}};
    for (bool hq : {false, true}) {
        PixWorld out = RunStylize<EmbossRenderer>(kEmbossFilterId, v, in, {true, hq, &map});
        EXPECT_EQ(At8(out, 4, 0), Rgb8(127, 127, 127)) << "weight 0: no relief";
        EXPECT_EQ(At8(out, 4, 1), Rgb8(87, 127, 127)) << "weight 1024: the full relief";
        out = RunStylize<EmbossRenderer>(kEmbossFilterId, {{kDirectionId, 90}, {kReliefId, 2}, {kChooserReliefId, -100}},
                                         in, {true, hq, &map});
        EXPECT_EQ(At8(out, 4, 0), Rgb8(87, 127, 127)) << "reversed";
        EXPECT_EQ(At8(out, 4, 1), Rgb8(127, 127, 127)) << "reversed";
    }
}

// On the pool the threads take rows in slices (one row each at 70 rows, runs
// of rows at 257) and keep their converted rows from slice to slice.
TEST_F(KIV_SUITE(EmbossRun), OneBandEqualsManyBands) {
    for (const auto& [w, h] : {std::pair{90, 70}, std::pair{333, 257}}) {
        PixWorld in = OpaqueRamp(w, h);
        for (bool hq : {false, true}) {
            const std::initializer_list<DistortValue> v = {{kDirectionId, 33}, {kReliefId, 3.7f}, {kContrastId, 250}};
            EXPECT_EQ(Differences(RunStylize<EmbossRenderer>(kEmbossFilterId, v, in, {true, hq}),
                                  RunStylize<EmbossRenderer>(kEmbossFilterId, v, in, {false, hq})),
                      0)
                << hq << " " << w << "x" << h;
        }
    }
}

// Random channel values (16-bit ones up to white, odd levels included).
PixWorld RandomPicture(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    PixWorld p(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (Pixel* q = p.GetRow(y).row; q != p.GetRow(y).row + w; ++q)
            *q = Pixel{Channel(rng() % (kWhite + 1)), Channel(rng() % (kWhite + 1)), Channel(rng() % (kWhite + 1)),
                       Channel(rng() % (kWhite + 1))};
    return p;
}

// The renderer in bands, on the processor's kernel path or every pixel in
// its per-pixel form.
PixWorld RenderEmboss(std::initializer_list<DistortValue> values, PixWorld& source, bool highQuality,
                      bool pixelForm) {
    StylizeTestHost host;
    host.quality = highQuality ? 2 : 1;
    KeyFrame keyFrame(kEmbossFilterId, &host);
    for (const DistortValue& v : values)
        keyFrame.SetValue(v.id, v.integer ? uint32_t(int32_t(v.value)) : ParamFloatBits(v.value));
    PixWorld out(source.GetWidth(), source.GetHeight());
    FillWorld(out, Pixel{1, 2, 3, 4});
    EmbossRenderer renderer(&host, &keyFrame, &source, &out, nullptr);
    renderer.UsePixelForm(pixelForm);
    renderer.Render();
    return out;
}

// The row kernels (each path, the vector loops' tails, rows of odd widths
// whose pixels start anywhere in a vector) give the per-pixel form's bytes.
TEST_F(KIV_SUITE(EmbossRun), EveryKernelPathGivesThePixelFormsBytes) {
    struct Case {
        float direction, relief, contrast;
        int32_t background;
    };
    const Case cases[] = {{45, 1, 100, kBackgroundColor},        {70, 2.6f, 340, kBackgroundColor},
                          {-135, 3.3f, 57, kBackgroundTransparent}, {0, 1, 500, kBackgroundColor},
                          {90, 2, 100, kBackgroundColor},          {200, 0.4f, 1000, kBackgroundColor},
                          // Reliefs far beyond white (and far below black) hold at the ends.
                          {45, 1, 20000, kBackgroundColor},        {-30, 1.5f, 32767, kBackgroundTransparent}};
    for (const auto& [w, h] : {std::pair{97, 31}, std::pair{8, 5}, std::pair{41, 9}}) {
        PixWorld in = RandomPicture(w, h, uint32_t(w * 131 + h));
        for (const Case& c : cases)
            for (bool hq : {false, true}) {
                const std::initializer_list<DistortValue> v = {{kDirectionId, c.direction},
                                                               {kReliefId, c.relief},
                                                               {kContrastId, c.contrast},
                                                               {kBackgroundId, float(c.background), true}};
                const PixWorld want = RenderEmboss(v, in, hq, true);
                for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                    kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                    EXPECT_EQ(Differences(RenderEmboss(v, in, hq, false), want), 0)
                        << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " " << w << "x" << h << " direction "
                        << c.direction << " relief " << c.relief << " hq " << hq;
                }
            }
    }
}

// The converted rows a thread keeps between renders are never another
// picture's: a render right after one of another picture of the same size
// gives its own bytes (every row of so short a picture stays in the slots).
TEST_F(KIV_SUITE(EmbossRun), ARenderAfterAnotherPictureOfItsSizeReadsItsOwnRows) {
    PixWorld first = RandomPicture(61, 5, 7), second = RandomPicture(61, 5, 8);
    for (bool hq : {false, true}) {
        const std::initializer_list<DistortValue> v = {{kDirectionId, 30}, {kReliefId, 2.2f}, {kContrastId, 150}};
        const PixWorld want = RenderEmboss(v, second, hq, true);
        (void)RenderEmboss(v, first, hq, false);
        EXPECT_EQ(Differences(RenderEmboss(v, second, hq, false), want), 0) << hq;
    }
}

}  // namespace
}  // namespace EmbossTests
KIV_END_DEPTH
