// Motion-adaptive de-interlacing: the comb threshold, the mask's clean-up and
// dilation, the interpolation of the rebuilt rows, which rows are kept, frames
// too small for the comb window, and band independence.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "host/bridge/DeInterlace.h"

namespace DeInterlaceTests {
namespace {

class ProcessorCount {
public:
    explicit ProcessorCount(int32_t n) { SetProcessorCountOverride(n); }
    ~ProcessorCount() { SetProcessorCountOverride(0); }
};

Pixel Grey(int32_t v, int32_t a = 255) {
    const Channel c = FromChannel8(uint8_t(v));
    return Pixel{c, c, c, FromChannel8(uint8_t(a))};
}

bool Same(const Pixel& a, const Pixel& b) { return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a; }

// Rows of the given 8-bit greys, `width` pixels each.
PixWorld Frame(const std::vector<int32_t>& rows, int32_t width) {
    PixWorld w(width, int32_t(rows.size()));
    for (int32_t y = 0; y < int32_t(rows.size()); ++y)
        for (int32_t x = 0; x < width; ++x) w.GetRow(y).row[x] = Grey(rows[size_t(y)]);
    return w;
}

std::vector<uint8_t> Bytes(const XGWorld& w) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < w.GetHeight(); ++y) {
        const auto* p = reinterpret_cast<const uint8_t*>(w.GetRow(y).row);
        out.insert(out.end(), p, p + size_t(w.GetWidth()) * sizeof(Pixel));
    }
    return out;
}

// The raw comb mask of a frame (no clean-up or dilation).
int32_t CountSet(const MotionMask& m);

// How many values of the raw comb mask of a frame (no clean-up or dilation)
// are set.
int32_t RawMaskCount(const XGWorld& frame, int32_t radius, float sensitivity) {
    MotionMask mask(frame.GetWidth(), frame.GetHeight());
    DeInterlaceMPRenderer renderer(frame.GetWidth(), frame.GetHeight(), &mask);
    renderer.DetectCombing(frame.GetRow(0), radius, sensitivity);
    return CountSet(mask);
}

int32_t CountSet(const MotionMask& m) {
    int32_t n = 0;
    for (int32_t y = 0; y < m.GetHeight(); ++y)
        for (int32_t x = 0; x < m.GetWidth(); ++x) n += m.GetRow(y)[x] != 0;
    return n;
}

}  // namespace

TEST(KIV_SUITE(Deinterlace), ConstantsAndMirror) {
    EXPECT_EQ(CombThreshold(0.5f), 23);
    EXPECT_EQ(CombScale(4), 40960);
    EXPECT_EQ(CombScale(0), CombScale(1));
    struct Case {
        int32_t f, height, want;
    };
    const Case cases[] = {{-1, 10, 1}, {-4, 10, 4}, {9, 10, 9}, {10, 10, 8}, {13, 10, 5}, {5, 1, 0},
                          {-3, 2, 1}, {7, 3, 1}, {4, 2, 0}, {0, 4, 0}};
    for (const Case& c : cases) EXPECT_EQ(MirrorRow(c.f, c.height), c.want) << c.f << " of " << c.height;
}

// Two flat fields whose luma differs by 9 give a comb level of 23 and set the
// mask; a difference of 8 gives 20 and does not.
TEST(KIV_SUITE(Deinterlace), ThresholdOfTheCombLevel) {
    for (int32_t diff : {8, 9}) {
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < 12; ++y) rows.push_back(100 + (y & 1) * diff);
        const PixWorld frame = Frame(rows, 6);
        EXPECT_EQ(RawMaskCount(frame, 4, 0.5f), diff == 9 ? 6 * 12 : 0) << diff;
        MotionMask mask(6, 12);
        BuildMotionMask(mask, frame.GetRow(0), 4, 0.5f, 12, 6);
        EXPECT_EQ(CountSet(mask), diff == 9 ? 6 * 12 : 0) << diff;
    }
}

TEST(KIV_SUITE(Deinterlace), UniformFrameIsUnchanged) {
    ProcessorCount count(4);
    const PixWorld frame = Frame(std::vector<int32_t>(16, 77), 10);
    MotionMask mask(10, 16);
    BuildMotionMask(mask, frame.GetRow(0), 4, 0.5f, 16, 10);
    EXPECT_EQ(CountSet(mask), 0);
    for (int32_t kept : {0, 1}) {
        PixWorld out(10, 16);
        out.Fill(0x12345678);
        DeInterlace(out, frame, kept);
        EXPECT_EQ(Bytes(out), Bytes(frame));
    }
}

// One field black, the other varying greys: the mask is full and every
// rebuilt row is the average of its neighbours; the first and last rows use
// themselves as the missing neighbour; kept rows are exact copies.
TEST(KIV_SUITE(Deinterlace), CombedFrameRebuildsTheOtherField) {
    ProcessorCount count(8);
    const std::vector<int32_t> greys = {200, 0, 120, 0, 240, 0, 80, 0, 160, 0};
    std::vector<int32_t> rows = greys;
    const PixWorld frame = Frame(rows, 7);
    MotionMask mask(7, 10);
    BuildMotionMask(mask, frame.GetRow(0), 4, 0.5f, 10, 7);
    EXPECT_EQ(CountSet(mask), 7 * 10);

    PixWorld keepEven(7, 10);
    DeInterlace(keepEven, frame, 0);
    for (int32_t y = 0; y < 10; ++y) {
        const int32_t want = (y & 1) == 0 ? greys[size_t(y)]
                                          : (greys[size_t(y - 1)] + greys[size_t(std::min(y + 1, 9))]) >> 1;
        for (int32_t x = 0; x < 7; ++x) EXPECT_TRUE(Same(keepEven.GetRow(y).row[x], Grey(want))) << y << "," << x;
    }
    // Row 9 (last) takes itself as the row below: (160 + 0) / 2.
    EXPECT_TRUE(Same(keepEven.GetRow(9).row[0], Grey(80)));

    PixWorld keepOdd(7, 10);
    DeInterlace(keepOdd, frame, 1);
    for (int32_t y = 0; y < 10; ++y) {
        const int32_t want = (y & 1) == 1 ? 0 : (greys[size_t(std::max(y - 1, 0))] + greys[size_t(y + 1)]) >> 1;
        for (int32_t x = 0; x < 7; ++x) EXPECT_TRUE(Same(keepOdd.GetRow(y).row[x], Grey(want))) << y << "," << x;
    }
    // Row 0 takes itself as the row above: (200 + 0) / 2.
    EXPECT_TRUE(Same(keepOdd.GetRow(0).row[3], Grey(100)));
}

TEST(KIV_SUITE(Deinterlace), CleanUpClearsIsolatedAndFillsSurrounded) {
    MotionMask mask(9, 9), temp(9, 9);
    for (int32_t y = 0; y < 9; ++y) std::memset(mask.GetRow(y), 0, 9);
    mask.GetRow(1)[1] = 255;  // isolated
    for (int32_t y = 4; y <= 6; ++y)
        for (int32_t x = 4; x <= 6; ++x) mask.GetRow(y)[x] = 255;
    mask.GetRow(5)[5] = 0;  // surrounded by eight
    CleanMotionMask(mask, temp, 9, 9);
    EXPECT_EQ(mask.GetRow(1)[1], 0);
    EXPECT_EQ(mask.GetRow(5)[5], 255);
    // A pixel whose 3 x 3 block holds between three and six set values stays.
    EXPECT_EQ(mask.GetRow(4)[4], 255);
    EXPECT_EQ(mask.GetRow(3)[3], 0);
}

TEST(KIV_SUITE(Deinterlace), DilationSpreadsBy255_128_64) {
    MotionMask mask(11, 11), temp(11, 11);
    for (int32_t y = 0; y < 11; ++y) std::memset(mask.GetRow(y), 0, 11);
    mask.GetRow(5)[5] = 255;
    DilateMotionMask(mask, temp, 11, 11);
    const std::vector<int32_t> want = {0, 0, 64, 128, 255, 255, 255, 128, 64, 0, 0};
    for (int32_t i = 0; i < 11; ++i) {
        EXPECT_EQ(mask.GetRow(5)[i], want[size_t(i)]) << "row, x " << i;
        EXPECT_EQ(mask.GetRow(i)[5], want[size_t(i)]) << "column, y " << i;
    }
}

// A partial mask value blends the new pixel into the woven one:
// o + ((new - o) * h * 257) >> 16, alpha of the woven pixel.
TEST(KIV_SUITE(Deinterlace), PartialMaskBlends) {
    PixWorld frame = Frame({200, 0, 100}, 3);
    frame.GetRow(1).row[1] = Grey(40, 77);
    MotionMask mask(3, 3);
    for (int32_t y = 0; y < 3; ++y) std::memset(mask.GetRow(y), 128, 3);
    PixWorld out(3, 3);
    CopyFieldRows(out, frame, 0);
    InterpolateMissingField(out.GetRow(0), frame.GetRow(0), mask, 1, 1, 3, 3);
    const Pixel p = out.GetRow(1).row[1];
    const int32_t o = 40, n = 150;
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(p.r, o + (((n - o) * 128 * 257) >> 16));
        EXPECT_EQ(p.a, 77);
    } else {
        const int32_t o16 = FromChannel8(40), n16 = (FromChannel8(200) + FromChannel8(100)) >> 1;
        // Mask 128 is w = (128 x 257) >> 1 = 16448 on the 32768 scale.
        EXPECT_EQ(p.r, o16 + ((16448 * (n16 - o16)) >> 15));
        EXPECT_EQ(p.a, FromChannel8(77));
    }
    EXPECT_TRUE(Same(out.GetRow(0).row[1], Grey(200)));
}

// An edge running diagonally is followed instead of averaged straight down.
TEST(KIV_SUITE(Deinterlace), EdgeDirectedInterpolation) {
    // Above: bright from column 3; below: bright from column 1.  The pixel at
    // column 2 of the rebuilt row lies on the edge.
    PixWorld frame(6, 3);
    for (int32_t x = 0; x < 6; ++x) {
        frame.GetRow(0).row[x] = Grey(x >= 3 ? 250 : 10);
        frame.GetRow(1).row[x] = Grey(0);
        frame.GetRow(2).row[x] = Grey(x >= 1 ? 250 : 10);
    }
    MotionMask mask(6, 3);
    for (int32_t y = 0; y < 3; ++y) std::memset(mask.GetRow(y), 255, 6);
    PixWorld out(6, 3);
    CopyFieldRows(out, frame, 0);
    InterpolateMissingField(out.GetRow(0), frame.GetRow(0), mask, 1, 1, 3, 6);
    // Straight down would give (10 + 250) / 2 = 130; along the edge both
    // ends are bright or both dark.
    const Channel c = out.GetRow(1).row[2].g;
    EXPECT_TRUE(c == Grey(250).g || c == Grey(10).g) << int(c);
}

// Frames shorter than the comb window or one pixel wide: no row outside the
// frame is read, kept rows stay exact, and the result is the same for any
// band count.
TEST(KIV_SUITE(Deinterlace), SmallFrames) {
    for (int32_t height = 1; height <= 5; ++height)
        for (int32_t width : {1, 2, 3}) {
            std::vector<int32_t> rows;
            for (int32_t y = 0; y < height; ++y) rows.push_back(y & 1 ? 20 : 230);
            const PixWorld frame = Frame(rows, width);
            std::vector<uint8_t> results[2];
            int32_t i = 0;
            for (int32_t processors : {1, 8}) {
                ProcessorCount count(processors);
                PixWorld out(width, height);
                DeInterlace(out, frame, 0);
                for (int32_t y = 0; y < height; y += 2)
                    for (int32_t x = 0; x < width; ++x)
                        EXPECT_TRUE(Same(out.GetRow(y).row[x], Grey(230))) << height << "x" << width;
                results[i++] = Bytes(out);
            }
            EXPECT_EQ(results[0], results[1]) << height << "x" << width;
            // Two or more rows of opposite fields comb everywhere.
            if (height >= 2) {
                EXPECT_EQ(RawMaskCount(frame, 4, 0.5f), width * height) << height;
            }
        }
}

TEST(KIV_SUITE(Deinterlace), SameResultForAnyBandCount) {
    constexpr int32_t kW = 61, kH = 47;
    PixWorld frame(kW, kH);
    std::mt19937 rng(5);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            // Smooth areas with a moving block in the odd field.
            const bool moving = (y & 1) && x > 20 && x < 40;
            const int32_t v = moving ? 250 : 60 + (x + y) % 40;
            Pixel p = Grey(v, int32_t(rng() & 255));
            p.r = FromChannel8(uint8_t(rng() % 256));
            frame.GetRow(y).row[x] = p;
        }
    std::vector<uint8_t> results[2];
    int32_t i = 0;
    for (int32_t processors : {1, 8}) {
        ProcessorCount count(processors);
        PixWorld out(kW, kH);
        DeInterlace(out, frame, 1);
        results[i++] = Bytes(out);
    }
    EXPECT_EQ(results[0], results[1]);
}

// Worlds of different sizes: only the common area is written.
TEST(KIV_SUITE(Deinterlace), CommonAreaOnly) {
    const PixWorld frame = Frame({200, 0, 200, 0, 200, 0, 200, 0}, 8);
    PixWorld small(5, 6);
    small.Fill(0);
    DeInterlace(small, frame, 0);
    EXPECT_TRUE(Same(small.GetRow(1).row[4], Grey(200)));
    PixWorld big(10, 10);
    big.Fill(0xFF010203);
    DeInterlace(big, frame, 0);
    EXPECT_TRUE(Same(big.GetRow(7).row[7], Grey(100)));
    EXPECT_EQ(big.GetRow(9).row[9].r, FromChannel8(1));
    EXPECT_EQ(big.GetRow(0).row[8].r, FromChannel8(1));
    PixWorld empty;
    EXPECT_NO_THROW(DeInterlace(empty, frame, 0));
}
}  // namespace DeInterlaceTests
