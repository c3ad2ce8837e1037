// Convolution kernels, the one-dimensional and stepped passes, their band
// processes and the filter process frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <vector>

#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "imaging/convolution/ConvolutionKernel.h"
#include "imaging/convolution/OneDConvolution.h"
#include "imaging/process/FilterProcess.h"

namespace ConvolutionTests {
using namespace worldtest;

namespace {

// Pretends the machine has n processors for the test's lifetime.
struct ProcessorOverride {
    explicit ProcessorOverride(int32_t n) { SetProcessorCountOverride(n); }
    // The destructor also runs when a failed ASSERT leaves the test early, so the override does
    // not carry over into the next test.
    ~ProcessorOverride() { SetProcessorCountOverride(0); }
};

// Copies exactly count taps into a vector, so that one EXPECT_EQ compares the length as well as
// the values.
std::vector<int32_t> Weights(const ConvolutionKernel& k) { return {k.weights, k.weights + k.count}; }

// A host that runs inline and cancels at its n-th abort poll (1-based).
class CancelAtPollHost : public FixedTestHost {
public:
    explicit CancelAtPollHost(int n) : FixedTestHost(false), cancelAt(n) {}
    bool ReportProgress(int32_t, int32_t, bool force) override {
        // Forced reports neither count nor cancel, so cancelAt refers to the unforced polls alone.
        if (force) return false;
        // The count rises before the comparison, which makes cancelAt 1-based. With 2, the first
        // poll returns false and the second returns true; >= keeps the answer true for later
        // polls, so a cancelled run does not resume.
        return ++polls >= cancelAt;
    }
    int cancelAt;
    std::atomic<int> polls{0};
};

// Counts the unforced polls and does not cancel, so a pass runs to its end and the count shows how
// often it asked.
class PollRecordingHost : public FixedTestHost {
public:
    PollRecordingHost() : FixedTestHost(false) {}
    bool ReportProgress(int32_t, int32_t, bool force) override {
        if (!force) ++polls;
        return false;
    }
    std::atomic<int> polls{0};
};

// At least a quarter of the pixels that are not opaque get alpha 0, so the transparent case is
// well represented. The order in which the three colour draws are evaluated is not fixed by the
// language, so compare results only within one run and do not write down expected colours for a
// seed.
void FillRandom(XGWorld& w, uint32_t seed, bool opaque) {
    std::mt19937 rng(seed);
    Paint(w, [&](int, int) {
        const int a = opaque ? 255 : int(rng() % 4 == 0 ? 0 : rng() % 256);
        return Px8(int(rng() % 256), int(rng() % 256), int(rng() % 256), a);
    });
}

// Walks the size of a only, so b must be at least as large; extra pixels in b go unnoticed.
bool SameWorlds(const XGWorld& a, const XGWorld& b) {
    for (int y = 0; y < a.GetHeight(); ++y)
        for (int x = 0; x < a.GetWidth(); ++x)
            if (!Same(At(a, x, y), At(b, x, y))) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- kernels

TEST(ConvolutionKernel, GaussianSigmaOneIsTheDocumentedSevenTaps) {
    PixWorld source(64, 64);
    ConvolutionKernel k;
    BuildGaussianKernel(k, 1.0f, 0.0f, GaussianKernelSettings{}, &source);
    EXPECT_TRUE(k.built);
    // half counts the centre tap: 2 x 4 - 1 = 7 taps, with the centre at index half - 1 = 3.
    EXPECT_EQ(k.half, 4);
    // The weights are 100 x exp(-d x d / 2) cut to whole numbers: 60.7, 13.5 and 1.1 at distances
    // 1 to 3 become 60, 13 and 1.
    EXPECT_EQ(Weights(k), (std::vector<int32_t>{1, 13, 60, 100, 60, 13, 1}));
    EXPECT_EQ(k.sum, 248);
    EXPECT_EQ(k.absoluteSum, 248);
    EXPECT_EQ(k.centre, 3);
    EXPECT_TRUE(k.allPositive);
}

TEST(ConvolutionKernel, BuilderCases) {
    PixWorld big(64, 64);
    PixWorld narrow(3, 64);
    ConvolutionKernel boxed;
    GaussianKernelSettings step100;
    step100.quantisationStep = 100;
    BuildGaussianKernel(boxed, 2.0f, 0.0f, step100, &big);
    // At sigma 2 the bell is 100, 88 and 60 at distances 0 to 2, and these come out as one full
    // step of 100. The 32 at distance 3 gives no tap, which leaves a box of five.
    EXPECT_EQ(Weights(boxed), (std::vector<int32_t>{100, 100, 100, 100, 100}));

    ConvolutionKernel limited;
    BuildGaussianKernel(limited, 5.0f, 0.0f, GaussianKernelSettings{}, &narrow);
    EXPECT_EQ(limited.count, 1);  // half = max(min(half, 0), 1)

    ConvolutionKernel noImage;
    // A Gaussian without a source falls back to a single tap, unlike the spread kernel below,
    // which is then not limited at all.
    BuildGaussianKernel(noImage, 5.0f, 0.0f, GaussianKernelSettings{}, nullptr);
    EXPECT_EQ(noImage.count, 1);

    ConvolutionKernel empty;
    BuildSpreadKernel(empty, 0.0f, 0.0f, SpreadKernelSettings{}, &big);
    // A spread of zero gives no taps, not the single tap that the Gaussian builder keeps as its
    // minimum. Code that takes a spread kernel must therefore allow for a count of 0.
    EXPECT_EQ(empty.count, 0);

    // Without a source the spread kernel is not limited; posterized to two
    // levels (steps 50) it is a box of the one level sampled from the bell.
    ConvolutionKernel spread;
    SpreadKernelSettings two;
    two.steps = 50;
    two.scale = 20.0f;
    BuildSpreadKernel(spread, 4.0f, 0.0f, two, nullptr);
    // Must be fatal: the lines below read weights[0], and with one tap the comparison of levels
    // would prove nothing.
    ASSERT_GT(spread.count, 1);
    EXPECT_GT(spread.weights[0], 0);
    for (int32_t i = 0; i < spread.count; ++i) EXPECT_EQ(spread.weights[i], spread.weights[0]) << i;
}

TEST(ConvolutionKernel, NegativeSumIsNegatedWhole) {
    ConvolutionKernel k;
    // The profile runs from the centre outwards and is mirrored: {-10, 2} becomes 2, -10, 2 with
    // the sum -6. Every tap then changes sign, which makes the sum 6, while the absolute sum stays
    // 2 + 10 + 2 = 14.
    const int32_t profile[] = {-10, 2};
    k.SetFromProfile(profile, 2);
    EXPECT_EQ(Weights(k), (std::vector<int32_t>{-2, 10, -2}));
    EXPECT_EQ(k.sum, 6);
    EXPECT_EQ(k.absoluteSum, 14);
    EXPECT_FALSE(k.allPositive);
}

// ---------------------------------------------------------------- passes

TEST(SteppedConvolution, BoxDecompositionAndBorderDivisors) {
    PixWorld source(64, 64);
    ConvolutionKernel k;
    BuildGaussianKernel(k, 1.0f, 0.0f, GaussianKernelSettings{}, &source);
    SteppedConvolution c(nullptr, &k, *source.GetBounds(), 1, 0, nullptr, 0, 0.0f, 0);
    ASSERT_EQ(c.GetBoxCount(), 4);
    // The heights are the steps between neighbouring weights 1, 13, 60 and 100, so the nested
    // boxes add up to the kernel again: tap 2 lies in boxes 0 to 2 and gets 1 + 12 + 47 = 60.
    const int32_t heights[] = {1, 12, 47, 40};
    for (int32_t b = 0; b < 4; ++b) {
        EXPECT_EQ(c.GetBoxHeight(b), heights[b]);
        EXPECT_EQ(c.GetBoxFirst(b), b);
        EXPECT_EQ(c.GetBoxLast(b), 6 - b);
    }
    // The centre tap lies in all four boxes, so the peak is the sum of their heights.
    EXPECT_EQ(c.GetPeakWeight(), 100);
    EXPECT_EQ(c.GetEdgeCount(), 4);
    // A divisor is the sum of the taps that still fall inside the image. At the first pixel these
    // are the centre and one side, 100 + 60 + 13 + 1 = 174; one pixel further in adds 60, then 13,
    // then 1, up to the full sum of 248.
    EXPECT_EQ(c.GetEdgeDivisor(0), 174u);
    EXPECT_EQ(c.GetEdgeDivisor(1), 234u);
    EXPECT_EQ(c.GetEdgeDivisor(2), 247u);
    EXPECT_EQ(c.GetEdgeDivisor(3), 248u);

    // An impulse of 174 at the border and one of 248 inside.
    PixWorld line(20, 1);
    // Opaque black, so that in the alpha-weighted pass the background counts fully and the results
    // depend on the impulses alone.
    line.Fill(0xFF000000u);
    At(line, 0, 0) = Px8(174, 174, 174, 255);
    At(line, 10, 0) = Px8(248, 248, 248, 255);
    PixWorld out(20, 1);
    FixedTestHost host(false);
    c.SetHost(&host);
    // A second object is needed because the bounds are fixed at construction: c was built for the
    // 64 x 64 source, this one for the 20 x 1 line.
    SteppedConvolution rows(&host, &k, *line.GetBounds(), 1, 0, nullptr, 0, 0.0f, 0);
    ASSERT_FALSE(rows.ConvolveRows(line, out, nullptr));
    EXPECT_EQ(At(out, 0, 0).b, 100);  // 100 x 174 / 174
    EXPECT_EQ(At(out, 1, 0).b, 44);   // 60 x 174 / 234
    EXPECT_EQ(At(out, 10, 0).b, 100);  // 100 x 248 / 248
    EXPECT_EQ(At(out, 9, 0).b, 60);
    EXPECT_EQ(At(out, 12, 0).b, 13);
    // Pixel 5 reads pixels 2 to 8, three to a side, and so misses both impulses.
    EXPECT_EQ(At(out, 5, 0).b, 0);
    EXPECT_EQ(At(out, 10, 0).a, 255);
}

TEST(SteppedConvolution, PixelCases) {
    FixedTestHost host(false);
    PixWorld source(32, 8);
    ConvolutionKernel gauss;
    BuildGaussianKernel(gauss, 1.0f, 0.0f, GaussianKernelSettings{}, &source);
    PixWorld out(32, 8);
    struct Case {
        Pixel in;
        int32_t alphaMode;
        Pixel expected;
    };
    const Case cases[] = {
        {Px8(0, 0, 0, 0), 1, Px8(0, 0, 0, 0)},            // transparent stays transparent black
        {Px8(200, 200, 200, 128), 1, Px8(199, 199, 199, 128)},  // premultiplied 100, back as 100 x 255 / 128
        {Px8(200, 200, 200, 128), 0, Px8(200, 200, 200, 255)},  // opaque pass keeps the colour
        {Px8(10, 20, 30, 255), 1, Px8(10, 20, 30, 255)},
    };
    // A flat colour must survive any divisor, so the samples include pixels at both borders, where
    // taps fall outside, and some in the middle. In eight rows only rows 3 and 4 see all seven
    // taps.
    for (const Case& c : cases) {
        source.Fill(0);
        Paint(source, [&](int, int) { return c.in; });
        SteppedConvolution conv(&host, &gauss, *source.GetBounds(), c.alphaMode, 0, nullptr, 0, 0.0f, 0);
        ASSERT_FALSE(conv.ConvolveRows(source, out, nullptr));
        for (int x : {0, 1, 5, 16, 30, 31}) EXPECT_TRUE(Same(At(out, x, 3), c.expected)) << x << " " << At(out, x, 3);
        conv.ConvolveColumns(source, out, nullptr);
        for (int y : {0, 3, 7}) EXPECT_TRUE(Same(At(out, 4, y), c.expected)) << y << " " << At(out, 4, y);
    }

    // A single tap of any weight reproduces the source in every zone.
    ConvolutionKernel single;
    // The sum equals the only weight, so 7 x v / 7 gives v back, at the border as well as inside.
    const int32_t w[] = {7};
    single.SetFromProfile(w, 1);
    FillRandom(source, 3, false);
    SteppedConvolution one(&host, &single, *source.GetBounds(), 0, 0, nullptr, 0, 0.0f, 0);
    ASSERT_FALSE(one.ConvolveRows(source, out, nullptr));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            Pixel e = At(source, x, y);
            // Alpha mode 0 writes opaque pixels and does not weight by alpha, so the colours come
            // through even where the source alpha is 0.
            e.a = 255;
            ASSERT_TRUE(Same(At(out, x, y), e)) << x << "," << y;
        }
}

TEST(SteppedConvolution, BoxesAndTapsGiveTheSamePixels) {
    FixedTestHost host(true);
    PixWorld source(97, 61);
    FillRandom(source, 11, false);
    // Sigma 9 is still within the limit of fifty boxes: its weights drop below 1 after about 27
    // taps to a side, which makes at most 28 levels.
    for (float sigma : {0.7f, 3.0f, 9.0f}) {
        ConvolutionKernel k;
        BuildGaussianKernel(k, sigma, 0.0f, GaussianKernelSettings{}, &source);
        for (int32_t alphaMode : {0, 1}) {
            SteppedConvolution c(&host, &k, *source.GetBounds(), alphaMode, 0, nullptr, 0, 0.0f, 0);
            PixWorld boxes(97, 61), taps(97, 61);
            ASSERT_FALSE(c.ConvolveRows(source, boxes, nullptr));
            // The direct pass is the reference; the two must agree exactly, borders and
            // transparent pixels included.
            ASSERT_FALSE(c.ConvolveRowsDirect(source, taps));
            EXPECT_TRUE(SameWorlds(boxes, taps)) << sigma;
            ASSERT_FALSE(c.ConvolveColumnsChecked(source, boxes, nullptr));
            ASSERT_FALSE(c.ConvolveColumnsDirect(source, taps));
            EXPECT_TRUE(SameWorlds(boxes, taps)) << sigma;
        }
    }
}

TEST(SteppedConvolution, KernelOfMoreThanFiftyBoxesIsRefused) {
    PixWorld source(200, 200);
    FillRandom(source, 5, true);
    ConvolutionKernel k;
    // At sigma 30 the bell falls so slowly that neighbouring taps differ little, which gives many
    // distinct levels and so many boxes.
    BuildGaussianKernel(k, 30.0f, 0.0f, GaussianKernelSettings{}, &source);
    FixedTestHost host(false);
    SteppedConvolution c(&host, &k, *source.GetBounds(), 1, 0, nullptr, 0, 0.0f, 0);
    EXPECT_GT(c.GetBoxCount(), 50);
    PixWorld out(200, 200);
    out.Fill(0x12345678u);
    // A refusal returns true, the same result as a cancelled pass, and the output keeps its old
    // contents. Callers must not use the output after true.
    EXPECT_TRUE(c.ConvolveRows(source, out, nullptr));
    EXPECT_EQ(At(out, 7, 3).b, 0x78);  // untouched
    EXPECT_TRUE(c.ConvolveColumnsChecked(source, out, nullptr));
    EXPECT_EQ(At(out, 7, 3).b, 0x78);
}

TEST(SteppedConvolution, MapsKeepAFlatValueAndWriteOnlyTheirArea) {
    ConvolutionKernel k;
    PixWorld bounds(40, 30);
    BuildGaussianKernel(k, 2.0f, 0.0f, GaussianKernelSettings{}, &bounds);
    // A map takes rows before columns, the reverse of PixWorld(40, 30) above.
    ProcessMap flat(30, 40, false, true);
    flat.Fill(1024);
    ProcessMap out(30, 40, false, true);
    // The area given as last indices is widened to the whole map.
    SteppedConvolution c(nullptr, &k, MakeRect(0, 0, 29, 39), 1, 0, nullptr, 0, 0.0f, 0);
    FixedTestHost inline_(false);
    // The object was built without a host and gets one here, before its first pass.
    c.SetHost(&inline_);
    ASSERT_FALSE(c.ConvolveMapRows(flat, out, nullptr, 10));
    // The loop includes row 29 and column 39, which an area ending before its given last indices
    // would have left out.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(out.GetRow(y)[x], 1024) << x << "," << y;
    ASSERT_FALSE(c.ConvolveMapColumns(flat, out, nullptr, 16));
    EXPECT_EQ(out.GetRow(29)[39], 1024);

    // Rows 10..19 only, inline and on the pool.
    for (bool pool : {false, true}) {
        FixedTestHost host(pool);
        SteppedConvolution band(&host, &k, MakeRect(10, 0, 20, 40), 1, 0, nullptr, 0, 0.0f, 0);
        ProcessMap target(30, 40, false, true);
        // -1 cannot come from averaging a flat 1024, so it marks the rows that the pass left
        // alone.
        target.Fill(-1);
        ASSERT_FALSE(band.ConvolveMapRows(flat, target, nullptr, 10));
        for (int y = 0; y < 30; ++y) EXPECT_EQ(target.GetRow(y)[5], (y >= 10 && y < 20) ? 1024 : -1) << y;
    }

    // A map pass switch stops both passes.
    SteppedConvolution off(&inline_, &k, MakeRect(0, 0, 30, 40), 1, 0, nullptr, 1, 0.0f, 0);
    ProcessMap untouched(30, 40, false, true);
    // A switched-off pass also returns false, so the result alone does not tell it from a pass
    // that ran; only the map, still at 0, shows it.
    ASSERT_FALSE(off.ConvolveMapRows(flat, untouched, nullptr, 10));
    ASSERT_FALSE(off.ConvolveMapColumns(flat, untouched, nullptr, 10));
    EXPECT_EQ(untouched.GetRow(15)[20], 0);
}

TEST(OneDConvolutionProcess, BandsAbortAndEmptyAreas) {
    ProcessorOverride one(1);
    PixWorld source(16, 100), out(16, 100);
    FillRandom(source, 1, true);
    ConvolutionKernel k;
    BuildGaussianKernel(k, 1.0f, 0.0f, GaussianKernelSettings{}, &source);

    // One processor, no pool: one job asks at rows 0, 32, 64 and 96.
    PollRecordingHost polls;
    SteppedConvolution c(&polls, &k, *source.GetBounds(), 1, 0, nullptr, 0, 0.0f, 0);
    EXPECT_FALSE(c.ConvolveRows(source, out, nullptr));
    EXPECT_EQ(polls.polls.load(), 4);
    // Built only to read its band count; the polls counted above came from ConvolveRows.
    OneDConvolutionProcess process(&polls, &out, &source, &c, 16, false);
    EXPECT_EQ(process.GetBandCount(), 1);

    // An area of zero height: no band, nothing aborted.
    SteppedConvolution none(&polls, &k, MakeRect(5, 0, 5, 16), 1, 0, nullptr, 0, 0.0f, 0);
    OneDConvolutionProcess empty(&polls, &out, &source, &none, 16, false);
    EXPECT_EQ(empty.GetBandCount(), 0);
    // Running with no bands must come back normally and must not report an abort.
    empty.Run();
    EXPECT_FALSE(empty.IsAborted());
}

TEST(OneDConvolutionProcess, AnAbortedLaterBandAbortsTheRun) {
    ProcessorOverride eight(8);
    PixWorld source(16, 100), out(16, 100);
    FillRandom(source, 2, true);
    ConvolutionKernel k;
    BuildGaussianKernel(k, 1.0f, 0.0f, GaussianKernelSettings{}, &source);
    // Eight inline bands of 13 rows; the second poll (row 32, third band)
    // cancels.
    CancelAtPollHost host(2);
    SteppedConvolution c(&host, &k, *source.GetBounds(), 1, 0, nullptr, 0, 0.0f, 0);
    OneDConvolutionProcess process(&host, &out, &source, &c, 16, false);
    ASSERT_EQ(process.GetBandCount(), 8);
    // The bands must run inline and in order, or the second poll could come from a band other than
    // the third.
    EXPECT_FALSE(process.RunsInPool());
    c.GetNormaliser();
    // The first band finishes normally, so the result is true only if an abort in a later band is
    // carried into it.
    EXPECT_TRUE(c.ConvolveRows(source, out, nullptr));
}

TEST(FilterProcess, BandSplits) {
    ProcessorOverride eight(8);
    // Only the split made at construction is examined, so Run does nothing.
    struct Probe : FilterProcess {
        using FilterProcess::FilterProcess;
        void Run() override {}
    };
    FixedTestHost pool(true), inline_(false);
    PixWorld world(8, 10);
    Probe small(&pool, &world, &world, 16, 10, 0);
    ASSERT_EQ(small.GetBandCount(), 3);
    // First and last line are both inclusive, hence the + 1. Ten lines in three bands give 4 lines
    // a band, rounded up, and the last band takes the remaining 2.
    EXPECT_EQ(small.GetLastLine(0) - small.GetFirstLine(0) + 1, 4);
    EXPECT_EQ(small.GetLastLine(1) - small.GetFirstLine(1) + 1, 4);
    EXPECT_EQ(small.GetLastLine(2) - small.GetFirstLine(2) + 1, 2);

    Probe big(&pool, &world, &world, 200, 1080, 0);
    // The 200 bands asked for are cut to 16 under eight processors. 1080 / 16 = 67.5 rounds up to
    // 68 lines, and the last band gets 1080 - 15 x 68 = 60.
    ASSERT_EQ(big.GetBandCount(), 16);
    EXPECT_EQ(big.GetLastLine(0) - big.GetFirstLine(0) + 1, 68);
    EXPECT_EQ(big.GetLastLine(15) - big.GetFirstLine(15) + 1, 60);

    Probe defaultInline(&inline_, &world, &world, 0, 1080, 0);
    // On an inline host a request of 0 means one band, while an explicit request such as the 5
    // below is kept.
    EXPECT_EQ(defaultInline.GetBandCount(), 1);
    Probe requestedInline(&inline_, &world, &world, 5, 1080, 0);
    EXPECT_EQ(requestedInline.GetBandCount(), 5);

    // A world without an image has no lines to split, so it gives no bands rather than one empty
    // band.
    PixWorld noImage;
    Probe nothing(&pool, &noImage, &noImage);
    EXPECT_EQ(nothing.GetBandCount(), 0);
    Probe whole(&inline_, &world, &world);
    EXPECT_EQ(whole.GetBandCount(), 1);
}
}  // namespace ConvolutionTests
