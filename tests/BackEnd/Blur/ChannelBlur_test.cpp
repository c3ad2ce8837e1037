// The separable channel blur engine: exact fixed-point outputs of the box
// and triangle routines, edge modes, the two-pass frame, banding and
// progress.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "BackEnd/Blur/ChannelBlur.h"
#include "BackEnd/Blur/BlurTestUtil.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "platform/KernelPath.h"

namespace ChannelBlurTests {
namespace {

using blurtest::Progress;
using blurtest::TestHost;

// Values run row by row without padding, so the vector needs at least width times height entries.
// Each row is reached through GetRow, so the plane's own stride does not matter.
template <class T>
void Fill(ChannelBuffer<T>& plane, const std::vector<T>& values) {
    for (int y = 0; y < plane.GetHeight(); ++y)
        for (int x = 0; x < plane.GetWidth(); ++x) plane.GetRow(y)[x] = values[size_t(y * plane.GetWidth() + x)];
}

// The counterpart of Fill: it packs the rows end to end and leaves out whatever padding the plane
// has, so two planes can be compared as plain vectors.
template <class T>
std::vector<T> Values(const ChannelBuffer<T>& plane) {
    std::vector<T> out;
    for (int y = 0; y < plane.GetHeight(); ++y)
        for (int x = 0; x < plane.GetWidth(); ++x) out.push_back(plane.GetRow(y)[x]);
    return out;
}

// One row blurred horizontally only (the vertical radius copies).
template <class Blur, class T>
std::vector<T> BlurRow(const std::vector<T>& row, float radius, int32_t edge) {
    ChannelBuffer<T> src(int32_t(row.size()), 1), dst(int32_t(row.size()), 1);
    Fill(src, row);
    Blur blur(&src, &dst, nullptr, nullptr, edge);
    blur.Blur(radius, 0.0f);
    return Values(dst);
}

// The sequence of std::mt19937 is fixed by the C++ standard, so a seed gives the same bytes on
// every platform and a failure can be repeated.
std::vector<unsigned char> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = (unsigned char)(rng() & 0xFF);
    return v;
}

// The reference for reading past a row's ends. Clamping repeats the end sample. Mirroring reflects
// about the end samples without repeating them, with period 2 * (n - 1): for n = 5, index -1
// becomes 7 and folds to 1, and index 5 folds to 3.
int MapIndex(int i, int n, bool mirror) {
    if (!mirror) return std::clamp(i, 0, n - 1);
    // With one sample the period 2 * p would be 0, and the remainder below would divide by zero.
    if (n == 1) return 0;
    const int p = n - 1;
    // In C++ the remainder of a negative number is negative or zero, so the period is added and
    // the remainder taken again to land in 0..2p-1.
    int m = ((i % (2 * p)) + 2 * p) % (2 * p);
    return m > p ? 2 * p - m : m;
}

// Checks the box against a direct sum over 2r + 1 samples. At r = 40 the window spans 81 samples
// over a row of 23, so the edge mapping has to hold far outside the row, through more than one
// reflection when mirrored.
TEST(ChannelBlurBox, WholeRadiusIsTheRoundedMean) {
    for (const bool mirror : {false, true})
        for (const int r : {1, 2, 3, 7, 40}) {
            const auto row = RandomBytes(23, uint32_t(r));
            const auto out = BlurRow<ChannelBoxBlur<unsigned char>>(row, float(r), mirror ? kChannelBlurMirror
                                                                                            : kChannelBlurClamp);
            for (int x = 0; x < 23; ++x) {
                int sum = 0;
                for (int k = -r; k <= r; ++k) sum += row[size_t(MapIndex(x + k, 23, mirror))];
                // Rounds to nearest. The divisor 2r + 1 is odd, so a mean can't fall exactly
                // halfway between two levels and the rule for ties plays no part.
                const int expected = int(std::floor(double(sum) / (2 * r + 1) + 0.5));
                ASSERT_EQ(out[size_t(x)], expected) << "r " << r << " x " << x << " mirror " << mirror;
            }
        }
}

// At r = 0.5 the impulse gives 255 * 0.5 / 2 = 63.75, so 64, beside a centre of 127.5, so 128. In
// the two-sample rows the window holds seven samples: four of 255 give 1020 / 7, rounded to 146,
// and three give 765 / 7, rounded to 109. The edge mode decides which end sees four of them, so
// the two results are each other's reverse.
TEST(ChannelBlurBox, FixedPointValues) {
    // r = 0.5: weights 0.5, 1, 0.5 over 2.
    EXPECT_EQ(BlurRow<ChannelBoxBlur<unsigned char>>(std::vector<unsigned char>{0, 0, 255, 0, 0}, 0.5f,
                                                     kChannelBlurMirror),
              (std::vector<unsigned char>{0, 64, 128, 64, 0}));
    // Two samples, R = 3: the mirrored row reads p0, p1, p0, p1 ... both ways;
    // the clamped one repeats the end samples.
    EXPECT_EQ(BlurRow<ChannelBoxBlur<unsigned char>>(std::vector<unsigned char>{0, 255}, 3.0f, kChannelBlurMirror),
              (std::vector<unsigned char>{146, 109}));
    EXPECT_EQ(BlurRow<ChannelBoxBlur<unsigned char>>(std::vector<unsigned char>{0, 255}, 3.0f, kChannelBlurClamp),
              (std::vector<unsigned char>{109, 146}));
}

// With a fractional radius the fixed-point weights need not add up to exactly one, so a flat row
// may shift by one level. Every byte value is tried, as the error depends on the value.
TEST(ChannelBlurBox, ConstantRowsMoveAtMostOneLevel) {
    for (const float r : {0.7077f, 1.3f, 2.5f, 9.9f})
        for (int v = 0; v < 256; ++v) {
            const auto out = BlurRow<ChannelBoxBlur<unsigned char>>(std::vector<unsigned char>(9, (unsigned char)v), r,
                                                                    kChannelBlurMirror);
            for (unsigned char o : out) ASSERT_LE(std::abs(int(o) - v), 1) << "r " << r << " v " << v;
        }
    // Pins a value that does shift, 94 to 95. A change of scale or rounding in the fixed-point
    // routine can show up here while still passing the one-level bound above.
    EXPECT_EQ(BlurRow<ChannelBoxBlur<unsigned char>>(std::vector<unsigned char>(9, 94), 0.7077f, kChannelBlurMirror)[4],
              95);
}

// At index 0 the clamped window reads 2, 2, 2, whose mean of 2 is held to 1. At index 2 it reads
// 2, -1, -1, whose mean is 0. The last window lies wholly in the 0.5 samples and keeps their
// value.
TEST(ChannelBlurBox, FloatPlanesAreClampedToUnitRange) {
    const auto out = BlurRow<ChannelBoxBlur<float>>(std::vector<float>{2.0f, 2.0f, -1.0f, -1.0f, 0.5f, 0.5f, 0.5f},
                                                    1.0f, kChannelBlurClamp);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 0.0f);
    EXPECT_NEAR(out[6], 0.5f, 1e-6f);
    const auto constant = BlurRow<ChannelBoxBlur<float>>(std::vector<float>(11, 0.3f), 2.6f, kChannelBlurMirror);
    for (float v : constant) EXPECT_NEAR(v, 0.3f, 1e-6f);
}

TEST(ChannelBlurTriangle, FixedPointValues) {
    const std::vector<unsigned char> impulse{0, 0, 255, 0, 0};
    using Tri = ChannelTriangleBlur<unsigned char>;
    // r = 1: 1, 2, 1 over 4.
    EXPECT_EQ(BlurRow<Tri>(impulse, 1.0f, kChannelBlurMirror), (std::vector<unsigned char>{0, 64, 128, 64, 0}));
    // r = 0.5: half of the radius-1 tent mixed with the source.
    EXPECT_EQ(BlurRow<Tri>(impulse, 0.5f, kChannelBlurMirror), (std::vector<unsigned char>{0, 32, 191, 32, 0}));
    // r = 2: 1, 2, 3, 2, 1 over 9.
    EXPECT_EQ(BlurRow<Tri>(std::vector<unsigned char>{0, 0, 0, 255, 0, 0, 0}, 2.0f, kChannelBlurClamp),
              (std::vector<unsigned char>{0, 28, 57, 85, 57, 28, 0}));
    // r = 1.5: 0.5, 1.5, 2.5, 1.5, 0.5 over 6.5.
    EXPECT_EQ(BlurRow<Tri>(std::vector<unsigned char>{0, 0, 0, 255, 0, 0, 0}, 1.5f, kChannelBlurClamp),
              (std::vector<unsigned char>{0, 20, 59, 98, 59, 20, 0}));
}

TEST(ChannelBlurTriangle, FloatPlanesAreNotClamped) {
    using Tri = ChannelTriangleBlur<float>;
    const auto out = BlurRow<Tri>(std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f, 0.0f}, 0.5f, kChannelBlurMirror);
    EXPECT_NEAR(out[1], 0.2f, 1e-6f);
    EXPECT_NEAR(out[2], 0.6f, 1e-6f);
    EXPECT_NEAR(out[3], 0.2f, 1e-6f);
    // A flat row of 2 has to stay at 2, where the float box would bring it down to 1.
    const auto big = BlurRow<Tri>(std::vector<float>(6, 2.0f), 1.7f, kChannelBlurClamp);
    for (float v : big) EXPECT_NEAR(v, 2.0f, 1e-6f);
}

// The row routines store each blurred row as a column, so a source 400 wide and 3 high needs
// outputs 3 wide and 400 high.
TEST(ChannelBlurTriangle, FixedAndFloatRoutinesAgree) {
    ChannelBuffer<unsigned char> src(400, 3), fixed(3, 400), floating(3, 400);
    Fill(src, RandomBytes(1200, 7));
    ChannelTriangleBlur<unsigned char> blur(&src, &src, nullptr, nullptr, kChannelBlurMirror);
    // For byte planes the switch to floating point comes at exactly 180, and the last radius tried
    // below sits just under it, where the fixed-point sums are largest.
    EXPECT_FALSE(blur.UseFloatMath(src, 179.9f));
    EXPECT_TRUE(blur.UseFloatMath(src, 180.0f));
    for (const float r : {3.3f, 57.0f, 179.9f}) {
        // Both routines are called directly on rows 0 to 3, end excluded, so each radius goes
        // through both whatever UseFloatMath would choose. They round differently, hence the
        // tolerance of one level.
        blur.BlurRowsFixedMirrored(fixed, src, r, 0, 3);
        blur.BlurRowsFloatMirrored(floating, src, r, 0, 3);
        const auto a = Values(fixed), b = Values(floating);
        for (size_t i = 0; i < a.size(); ++i) ASSERT_LE(std::abs(int(a[i]) - int(b[i])), 1) << "r " << r;
    }
}

// The limit comes from the destination's maximum value, not from the sample type. At index 2 the
// weighted mean is (200 + 400 + 10) / 4 = 152.5, held to 100; at index 3 it is (200 + 20 + 10) / 4
// = 57.5, which rounds to 58 and passes unchanged.
TEST(ChannelBlurTriangle, FixedOutputsAreClampedToTheDestinationRange) {
    ChannelBuffer<unsigned char> src(5, 1);
    BlurPlane<unsigned char> dst(1, 5);
    dst.SetMaxValue(100);
    Fill(src, std::vector<unsigned char>{200, 200, 200, 10, 10});
    ChannelTriangleBlur<unsigned char> blur(&src, &src, nullptr, nullptr, kChannelBlurClamp);
    blur.BlurRowsFixed(dst, src, 1.0f, 0, 1);
    EXPECT_EQ(Values(dst), (std::vector<unsigned char>{100, 100, 100, 58, 10}));
}

// The tent 1, 2, 1 over 4 on 65535 gives 16383.75 and 32767.5, which round up to 16384 and 32768.
TEST(ChannelBlurTriangle, IntegerPlanes) {
    ChannelBuffer<int32_t> src(5, 1), dst(5, 1);
    Fill(src, std::vector<int32_t>{0, 0, 65535, 0, 0});
    ChannelTriangleBlur<int32_t> blur(&src, &dst, nullptr, nullptr, kChannelBlurMirror);
    blur.Blur(1.0f, 0.0f);
    EXPECT_EQ(Values(dst), (std::vector<int32_t>{0, 16384, 32768, 16384, 0}));
}

// A radius just under 0.05 copies, and so must NaN. Every ordered comparison with NaN is false, so
// a test written as "below 0.05 copies" would send NaN on to the blur; the condition has to be
// "blur if at least 0.05".
TEST(ChannelBlurFrame, SmallRadiiCopy) {
    ChannelBuffer<unsigned char> src(13, 7), dst(13, 7);
    const auto values = RandomBytes(91, 3);
    Fill(src, values);
    ChannelBoxBlur<unsigned char> blur(&src, &dst, nullptr, nullptr, kChannelBlurMirror);
    blur.Blur(0.0499f, NAN);
    EXPECT_EQ(Values(dst), values);
}

TEST(ChannelBlurFrame, SingleSampleRowsAndColumnsKeepTheirSample) {
    // Mirrored edges on one-sample rows have no reflection period; the row
    // keeps its sample.
    ChannelBuffer<unsigned char> one(1, 1);
    one.GetRow(0)[0] = 77;
    ChannelTriangleBlur<unsigned char> tri(&one, &one, nullptr, nullptr, kChannelBlurMirror);
    // For byte triangles the first radius is in the fixed-point range and the second, past 180, in
    // the floating-point one, so both kinds of routine meet a line of a single sample.
    tri.Blur(5.0f, 300.0f);
    EXPECT_EQ(one.GetRow(0)[0], 77);

    // Here the rows have one sample but there are six of them: the horizontal blur must leave each
    // row alone, and the vertical radius of 0 copies, so nothing may mix between rows.
    ChannelBuffer<unsigned char> column(1, 6), out(1, 6);
    Fill(column, std::vector<unsigned char>{10, 20, 30, 40, 50, 60});
    ChannelBoxBlur<unsigned char> box(&column, &out, nullptr, nullptr, kChannelBlurMirror);
    box.Blur(4.0f, 0.0f);
    EXPECT_EQ(Values(out), Values(column));
    // The same single sample through the float box, in place and in both directions.
    ChannelBuffer<float> fone(1, 1);
    fone.GetRow(0)[0] = 0.25f;
    ChannelBoxBlur<float> fbox(&fone, &fone, nullptr, nullptr, kChannelBlurMirror);
    fbox.Blur(3.0f, 3.0f);
    EXPECT_FLOAT_EQ(fone.GetRow(0)[0], 0.25f);
}

// Both radii blur, so neither pass is a plain copy. When the planes are the same, a source sample
// overwritten before its last use would make b differ from c.
TEST(ChannelBlurFrame, InPlaceEqualsSeparateDestination) {
    const auto values = RandomBytes(31 * 17, 11);
    ChannelBuffer<unsigned char> a(31, 17), b(31, 17), c(31, 17);
    Fill(a, values);
    Fill(b, values);
    ChannelTriangleBlur<unsigned char>(&a, &c, nullptr, nullptr, kChannelBlurMirror).Blur(2.7f, 4.2f);
    ChannelTriangleBlur<unsigned char>(&b, &b, nullptr, nullptr, kChannelBlurMirror).Blur(2.7f, 4.2f);
    EXPECT_EQ(Values(b), Values(c));
}

// Blurs a plane 37 samples wide, so values must hold 37 * height entries. The vertical radius is
// 0.7 of the horizontal one, which tells the two passes apart: at 190 a byte triangle blurs along
// rows in floating point and, at 133, along columns in fixed point.
template <class Blur, class T>
std::vector<T> BlurPlaneWith(Host* host, const std::vector<T>& values, int32_t edge, float r, int32_t height = 29) {
    ChannelBuffer<T> src(37, height), dst(37, height);
    Fill(src, values);
    Blur blur(&src, &dst, nullptr, host, edge);
    // Makes sure a run with the pooled host really is multiprocessing; otherwise the comparison
    // with one thread would compare a run with itself.
    EXPECT_EQ(blur.IsMultiProcessing(), host != nullptr);
    blur.Blur(r, r * 0.7f);
    return Values(dst);
}

// Results must be equal exactly, floats included, so where one band ends and the next begins may
// not affect any sum's rounding.
TEST(ChannelBlurFrame, BandsGiveTheSameResultAsOneThread) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    TestHost pooled(true);
    SetProcessorCountOverride(13);  // odd bands
    const auto bytes = RandomBytes(37 * 29, 5);
    std::vector<float> floats(bytes.begin(), bytes.end());
    for (auto& f : floats) f /= 255.0f;
    for (const int32_t edge : {kChannelBlurClamp, kChannelBlurMirror})
        for (const float r : {0.6f, 3.0f, 6.4f, 190.0f}) {
            EXPECT_EQ((BlurPlaneWith<ChannelBoxBlur<unsigned char>>(&pooled, bytes, edge, r)),
                      (BlurPlaneWith<ChannelBoxBlur<unsigned char>>(nullptr, bytes, edge, r)));
            EXPECT_EQ((BlurPlaneWith<ChannelTriangleBlur<unsigned char>>(&pooled, bytes, edge, r)),
                      (BlurPlaneWith<ChannelTriangleBlur<unsigned char>>(nullptr, bytes, edge, r)));
            EXPECT_EQ((BlurPlaneWith<ChannelBoxBlur<float>>(&pooled, floats, edge, r)),
                      (BlurPlaneWith<ChannelBoxBlur<float>>(nullptr, floats, edge, r)));
            EXPECT_EQ((BlurPlaneWith<ChannelTriangleBlur<float>>(&pooled, floats, edge, r)),
                      (BlurPlaneWith<ChannelTriangleBlur<float>>(nullptr, floats, edge, r)));
        }
    // A taller plane on three processors: long runs of lines first, then
    // shorter ones.
    SetProcessorCountOverride(3);
    // With 301 rows and three processors there are many more lines per processor than in the plane
    // of 29 rows above.
    const auto tall = RandomBytes(37 * 301, 6);
    std::vector<float> tallFloats(tall.begin(), tall.end());
    for (auto& f : tallFloats) f /= 255.0f;
    for (const float r : {3.0f, 40.0f}) {
        EXPECT_EQ((BlurPlaneWith<ChannelBoxBlur<unsigned char>>(&pooled, tall, kChannelBlurMirror, r, 301)),
                  (BlurPlaneWith<ChannelBoxBlur<unsigned char>>(nullptr, tall, kChannelBlurMirror, r, 301)));
        EXPECT_EQ((BlurPlaneWith<ChannelTriangleBlur<float>>(&pooled, tallFloats, kChannelBlurMirror, r, 301)),
                  (BlurPlaneWith<ChannelTriangleBlur<float>>(nullptr, tallFloats, kChannelBlurMirror, r, 301)));
    }
    // The override is process-wide, so it is taken back before other tests run.
    SetProcessorCountOverride(0);
}

// One or two float triangle blurs in one cycle of bands equal the blurs on
// one thread, float for float: from a separate source and from a
// preparation into the destination itself, both edge modes, heights that
// end bands anywhere, 2, 3 and 13 processors, every kernel path; one blur
// also with only some columns kept, each blurred along once more (as
// BlurRowsAtColumns leaves them).  Samples on a grid of 2^-12 below 2 give
// exact sums and must take the bands; a plane with a few huge samples (the
// plain sums then round) and one with a row of negative samples must be
// refused, and the plain passes then give the values.
TEST(ChannelBlurFrame, BlursInBandsEqualBlursOnOneThread) {
    if (!GetSharedMPPool()) GTEST_SKIP() << "no pool on this machine";
    TestHost pooled(true);
    std::mt19937 rng(23);
    // Gives multiples of 1/4096 from 0 to 8191/4096, just under 2.
    const auto grid = [&](int32_t w, int32_t h) {
        std::vector<float> v(size_t(w) * size_t(h));
        for (auto& f : v) f = float(rng() % 8192) * (1.0f / 4096.0f);
        return v;
    };
    struct Case {
        int32_t w, h;
        float rx, ry;
        int32_t spoil;  // 0 none, 1 huge samples, 2 a negative sample
    };
    const Case cases[] = {{61, 203, 2.44f, 2.44f, 0}, {37, 97, 6.1f, 3.3f, 0}, {129, 41, 1.2f, 0.7f, 0},
                          {45, 120, 3.0f, 9.5f, 0},   {61, 203, 2.44f, 2.44f, 1}, {61, 90, 2.44f, 2.44f, 2}};
    // A case's source and its plain blurs on this thread (one or two).
    struct Planes {
        // source keeps the unblurred samples for the banded runs and for the fallback; single
        // starts as a copy of it and is blurred in place into the reference.
        ChannelBuffer<float> source, single;
        Planes(int32_t w, int32_t h) : source(w, h), single(w, h) {}
    };
    // Runs the reference without a host. Two blurs are asked for by default; any other count gives
    // one, which is what the mode with kept columns needs.
    const auto planesOf = [&](const Case& c, int32_t edge, int32_t blurs = 2) {
        std::vector<float> values = grid(c.w, c.h);
        // At 1e19 neighbouring doubles are 2048 apart, so adding a sample below 2 to such a sum
        // changes nothing and the result depends on the order of the additions.
        if (c.spoil == 1)
            for (size_t i = 5; i < values.size(); i += 97) values[i] = 1.0e19f;
        // One whole row in the middle becomes -1. The value itself adds exactly, so this case is
        // refused for its sign and not for rounding.
        if (c.spoil == 2) std::fill(values.begin() + (c.h / 2) * c.w, values.begin() + (c.h / 2 + 1) * c.w, -1.0f);
        auto planes = std::make_unique<Planes>(c.w, c.h);
        Fill(planes->source, values);
        Fill(planes->single, values);
        ChannelTriangleBlur<float>(&planes->single, &planes->single, nullptr, nullptr, edge).Blur(c.rx, c.ry);
        if (blurs == 2)
            ChannelTriangleBlur<float>(&planes->single, &planes->single, nullptr, nullptr, edge).Blur(c.rx, c.ry);
        return planes;
    };
    // 1: one blur, 2: two, 3: one blur with columns kept, 4: two, the rows
    // handed over (each once) in place of written.
    for (const int32_t processors : {2, 3, 13}) {
        SetProcessorCountOverride(processors);
        for (const Case& c : cases)
            for (const int32_t edge : {kChannelBlurClamp, kChannelBlurMirror})
                for (const bool prepared : {false, true})
                    for (const int32_t blurs : {1, 2, 3, 4})
                    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                        // Set before the reference is computed, so the reference and the banded
                        // run use the same kernels.
                        kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " radii " << c.rx << "/" << c.ry
                                                        << " spoil " << c.spoil << " edge " << edge << " prepared "
                                                        << prepared << " processors " << processors << " path "
                                                        << path << " blurs " << blurs);
                        // Mode 4 differs from mode 2 in how the rows come out, not in their
                        // values, so it takes the two-blur reference. Mode 3 takes one blur, and
                        // its second blur along the rows follows below.
                        const auto planes = planesOf(c, edge, blurs == 4 ? 2 : blurs);
                        const ChannelBuffer<float>& single = planes->single;
                        ChannelBuffer<float>& source = planes->source;
                        ChannelBuffer<float> banded(c.w, c.h);
                        // Counts how often each row is handed over. Bands on pool threads may
                        // report at the same time, so the counters are atomic.
                        std::vector<std::atomic<int32_t>> handed(size_t(c.h));
                        // rows points at row first, and stride counts floats from one row to the
                        // next. Copying into banded lets this mode share the final comparison;
                        // bands write different rows of it as long as each row is handed over
                        // once.
                        const ChannelTriangleBlur<float>::TakeRows take = [&](int32_t first, int32_t end,
                                                                              const float* rows, ptrdiff_t stride) {
                            for (int32_t y = first; y < end; ++y) {
                                handed[size_t(y)].fetch_add(1);
                                std::copy(rows + ptrdiff_t(y - first) * stride,
                                          rows + ptrdiff_t(y - first) * stride + c.w, banded.GetRow(y));
                            }
                        };
                        // Every third column and the last.
                        std::vector<int32_t> kept;
                        // For width 61 this gives 1, 4, ..., 58 and then 60. The test before the
                        // last push keeps a column from being listed twice when the steps already
                        // end on it, as they would at width 38.
                        for (int32_t x = 1; x < c.w; x += 3) kept.push_back(x);
                        if (kept.back() != c.w - 1) kept.push_back(c.w - 1);
                        const int32_t count = int32_t(kept.size());
                        // Stored transposed: one row per kept column, c.h samples long.
                        ChannelBuffer<float> singleLines(c.h, count), bandedLines(c.h, count);
                        if (blurs == 3)
                            ChannelTriangleBlur<float>(&planes->single, &planes->single, nullptr, nullptr, edge)
                                .BlurRowsAtColumns(singleLines, single, c.rx, 0, c.h, kept.data(), count);
                        // Samples are never below 0 in the cases that take the bands, so a line
                        // left unwritten keeps its -1 and shows up as a difference.
                        for (int32_t k = 0; k < count; ++k)
                            std::fill(bandedLines.GetRow(k), bandedLines.GetRow(k) + c.h, -1.0f);
                        // Supplies source rows first to end, end excluded; rows is indexed from 0
                        // at row first. It is passed by address, so it is declared ahead of the
                        // blur and outlives it.
                        const ChannelBlur<float>::Preparation copy = [&](int32_t first, int32_t end,
                                                                         float* const* rows) {
                            for (int32_t y = first; y < end; ++y)
                                std::copy(source.GetRow(y), source.GetRow(y) + c.w, rows[y - first]);
                        };
                        // In the prepared runs banded is also the blur's source, so a row used
                        // before its preparation would be read as -1 and spoil the result.
                        for (int32_t y = 0; y < c.h; ++y) std::fill(banded.GetRow(y), banded.GetRow(y) + c.w, -1.0f);
                        bool taken;
                        {
                            // The inner scope ends this blur before its planes are compared or
                            // blurred again.
                            ChannelTriangleBlur<float> blur(prepared ? &banded : &source, &banded, nullptr, &pooled,
                                                            edge);
                            if (prepared) blur.SetSourcePreparation(&copy);
                            taken = blurs == 2   ? blur.BlurTwiceInBands(c.rx, c.ry)
                                    : blurs == 1 ? blur.BlurInBands(c.rx, c.ry)
                                    : blurs == 3 ? blur.BlurInBands(c.rx, c.ry, &bandedLines, kept.data(), count)
                                                 : blur.BlurTwiceInBandsTaking(c.rx, c.ry, take);
                        }
                        // The return value tells the caller whether the work is done; after false
                        // it has to run the plain passes itself.
                        EXPECT_EQ(taken, c.spoil == 0);
                        if (taken && blurs == 4) {
                            int32_t notOnce = 0;
                            for (const auto& t : handed) notOnce += t.load() != 1;
                            EXPECT_EQ(notOnce, 0);
                        }
                        if (!taken) {
                            // Starts again from source and not from banded, which in the prepared
                            // runs held no source samples to begin with. The plain passes run on
                            // the pool here and must still equal one thread bit for bit, huge
                            // samples included.
                            ChannelTriangleBlur<float>(&source, &banded, nullptr, &pooled, edge).Blur(c.rx, c.ry);
                            if (blurs == 2 || blurs == 4)
                                ChannelTriangleBlur<float>(&banded, &banded, nullptr, &pooled, edge).Blur(c.rx, c.ry);
                            if (blurs == 3)
                                ChannelTriangleBlur<float>(&banded, &banded, nullptr, &pooled, edge)
                                    .BlurRowsAtColumns(bandedLines, banded, c.rx, 0, c.h, kept.data(), count);
                        }
                        // Counts lines that differ, so a failure reports once per combination and
                        // not once per sample. memcmp compares bits, which also tells 0 from -0.
                        int32_t differ = 0;
                        if (blurs == 3) {
                            for (int32_t k = 0; k < count; ++k)
                                differ += std::memcmp(bandedLines.GetRow(k), singleLines.GetRow(k),
                                                      size_t(c.h) * sizeof(float)) != 0;
                        } else {
                            for (int32_t y = 0; y < c.h; ++y)
                                differ += std::memcmp(banded.GetRow(y), single.GetRow(y),
                                                      size_t(c.w) * sizeof(float)) != 0;
                        }
                        EXPECT_EQ(differ, 0);
                    }
    }
    // Ends the override before the runs without a pool.
    SetProcessorCountOverride(0);
    // Without a pool: refused unless asked for, then one band on this
    // thread, taken whatever the values (its sums run from the top as the
    // plain passes' do), every row finished once, in order.
    for (const Case& c : cases)
        for (const int32_t edge : {kChannelBlurClamp, kChannelBlurMirror})
            for (const bool prepared : {false, true})
                for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
                    if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                    kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                    SCOPED_TRACE(testing::Message() << "no pool " << c.w << "x" << c.h << " radii " << c.rx << "/"
                                                    << c.ry << " spoil " << c.spoil << " edge " << edge
                                                    << " prepared " << prepared << " path " << path);
                    const auto planes = planesOf(c, edge);
                    const ChannelBuffer<float>& single = planes->single;
                    ChannelBuffer<float>& source = planes->source;
                    ChannelBuffer<float> banded(c.w, c.h);
                    const ChannelBlur<float>::Preparation copy = [&](int32_t first, int32_t end, float* const* rows) {
                        for (int32_t y = first; y < end; ++y)
                            std::copy(source.GetRow(y), source.GetRow(y) + c.w, rows[y - first]);
                    };
                    for (int32_t y = 0; y < c.h; ++y) std::fill(banded.GetRow(y), banded.GetRow(y) + c.w, -1.0f);
                    // Plain integers will do, as without a pool the callbacks run on this thread.
                    int32_t finishedTo = 0, outOfTurn = 0, unwritten = 0;
                    // Each call must start where the last one ended and cover at least one row.
                    // The rows are compared during the call, so a row reported before it has its
                    // final values is counted even if it is completed later.
                    const std::function<void(int32_t, int32_t)> finish = [&](int32_t first, int32_t end) {
                        outOfTurn += first != finishedTo || end <= first;
                        for (int32_t y = first; y < end; ++y)
                            unwritten += std::memcmp(banded.GetRow(y), single.GetRow(y), size_t(c.w) * sizeof(float)) != 0;
                        finishedTo = end;
                    };
                    ChannelTriangleBlur<float> blur(prepared ? &banded : &source, &banded, nullptr, nullptr, edge);
                    if (prepared) blur.SetSourcePreparation(&copy);
                    // A refusal must come before any row is reported. The same object is then used
                    // for the run that is asked for, so the refusal must also leave it fit for
                    // use.
                    EXPECT_FALSE(blur.BlurTwiceInBands(c.rx, c.ry, &finish));
                    EXPECT_EQ(finishedTo, 0);
                    EXPECT_TRUE(blur.BlurTwiceInBands(c.rx, c.ry, &finish, true));
                    EXPECT_EQ(finishedTo, c.h);
                    EXPECT_EQ(outOfTurn, 0);
                    EXPECT_EQ(unwritten, 0);
                    // Compares once more after the run, which catches a row that was right when
                    // reported and then overwritten.
                    int32_t differ = 0;
                    for (int32_t y = 0; y < c.h; ++y)
                        differ += std::memcmp(banded.GetRow(y), single.GetRow(y), size_t(c.w) * sizeof(float)) != 0;
                    EXPECT_EQ(differ, 0);
                    // Handed over: the same rows in order, the destination
                    // not written.
                    for (int32_t y = 0; y < c.h; ++y) std::fill(banded.GetRow(y), banded.GetRow(y) + c.w, -1.0f);
                    int32_t handedTo = 0, handedOutOfTurn = 0, handedDiffer = 0;
                    // Compares the rows straight from the memory they are handed over in, as
                    // nothing is to reach the destination.
                    const ChannelTriangleBlur<float>::TakeRows take = [&](int32_t first, int32_t end,
                                                                          const float* rows, ptrdiff_t stride) {
                        handedOutOfTurn += first != handedTo || end <= first;
                        for (int32_t y = first; y < end; ++y)
                            handedDiffer += std::memcmp(rows + ptrdiff_t(y - first) * stride, single.GetRow(y),
                                                        size_t(c.w) * sizeof(float)) != 0;
                        handedTo = end;
                    };
                    ChannelTriangleBlur<float> taking(prepared ? &banded : &source, &banded, nullptr, nullptr, edge);
                    if (prepared) taking.SetSourcePreparation(&copy);
                    EXPECT_FALSE(taking.BlurTwiceInBandsTaking(c.rx, c.ry, take));
                    EXPECT_EQ(handedTo, 0);
                    EXPECT_TRUE(taking.BlurTwiceInBandsTaking(c.rx, c.ry, take, true));
                    EXPECT_EQ(handedTo, c.h);
                    EXPECT_EQ(handedOutOfTurn, 0);
                    EXPECT_EQ(handedDiffer, 0);
                    // In the prepared runs banded is named as source too, so this also shows that
                    // the preparation was given rows outside that plane to fill.
                    int32_t destinationWritten = 0;
                    for (int32_t y = 0; y < c.h; ++y)
                        for (int32_t x = 0; x < c.w; ++x) destinationWritten += banded.GetRow(y)[x] != -1.0f;
                    EXPECT_EQ(destinationWritten, 0);
                }
}

// Cancelling surfaces as a thrown int32_t, raised when a routine steps the progress counter. A
// routine that does not step it runs to its end even with cancel set.
TEST(ChannelBlurFrame, ProgressAndCancel) {
    TestHost host(false);
    host.cancel = true;
    Progress progress(&host);
    ChannelBuffer<unsigned char> bytes(8, 6);
    ChannelBuffer<float> floats(8, 6);
    Fill(bytes, RandomBytes(48, 1));
    Fill(floats, std::vector<float>(48, 0.5f));
    // 8-bit box and every triangle routine step the counter; the float box
    // does not.
    EXPECT_THROW(ChannelBoxBlur<unsigned char>(&bytes, &bytes, &progress.counter, &host, 1).Blur(2, 2), int32_t);
    EXPECT_THROW(ChannelTriangleBlur<float>(&floats, &floats, &progress.counter, &host, 1).Blur(2, 2), int32_t);
    EXPECT_NO_THROW(ChannelBoxBlur<float>(&floats, &floats, &progress.counter, &host, 1).Blur(2, 2));
    host.cancel = false;
    // The cancelled runs above have polled already, so the count starts again from zero. The plane
    // is 8 wide and 6 high: the first pass takes 6 rows, the second 8 columns.
    host.polls = 0;
    ChannelTriangleBlur<unsigned char>(&bytes, &bytes, &progress.counter, &host, 1).Blur(2, 2);
    EXPECT_EQ(host.polls.load(), 6 + 8);  // one step per source row of each pass
    // EXPECT_THROW looks at the type alone; here the thrown value is examined as well.
    try {
        host.cancel = true;
        ChannelTriangleBlur<unsigned char>(&bytes, &bytes, &progress.counter, &host, 1).Blur(2, 2);
    } catch (int32_t code) {
        EXPECT_EQ(code, 517);
    }
}

// Planes of different size make the blur throw, here 10 rows against 9. An empty plane is valid
// input: with a width of 0 and a radius that would blur, the call returns without throwing.
TEST(ChannelBlurFrame, BadPlanes) {
    ChannelBuffer<unsigned char> src(10, 10), small(10, 9), empty(0, 5), emptyOut(0, 5);
    EXPECT_THROW(ChannelBoxBlur<unsigned char>(&src, &small, nullptr, nullptr, 1).Blur(1, 1), int32_t);
    ChannelBoxBlur<unsigned char> blur(&empty, &emptyOut, nullptr, nullptr, 1);
    EXPECT_NO_THROW(blur.Blur(3, 3));
}

}  // namespace
}  // namespace ChannelBlurTests
