// Host-side kernels without depth: the coefficient sets of both directions,
// the selection of sets, the 4:2:2 pair loops with their odd and one-pixel
// rows, the alpha-plane kernels and the round trip through 4:2:2.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "convert/HostKernels.h"

namespace HostKernelsTests {
using namespace kivconvert;

namespace {

// Channels are held as int32_t so that one type serves the 8-bit results (0 to 255) and the 16-bit
// ones, where white is 0x8000. The defaulted comparison lets EXPECT_EQ check all three channels at
// once.
struct Rgb {
    int32_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
// Copies a kernel result into the comparable local type. GoogleTest has no printer for these
// structs and shows raw bytes on a mismatch, which is why the table loops stream the case's inputs
// as well.
Rgb Of(YccRgb8 v) { return {v.r, v.g, v.b}; }

// Signed fields matter here: 16-bit chroma is centred on 0 and goes negative, for example -1332
// for the Cr of blue.
struct Ycc {
    int32_t y, cb, cr;
    bool operator==(const Ycc&) const = default;
};
Ycc Of(HostYcc v) { return {v.y, v.cb, v.cr}; }

// One row of `width` pixels of type T, with `guard` extra elements after it
// that must stay untouched.
template <class T>
struct RowBuf {
    // The kernels get a bare pointer into this vector, so the buffer must outlive the call and
    // must not be resized between Plane() and the kernel run.
    std::vector<T> data;
    int32_t width;
    // The constructor adds no guard by itself. The caller counts the guard into `elements`, as in
    // 3 * 4 + 8 for three BGRA pixels and eight guard bytes, while `w` stays the pixel width.
    RowBuf(int32_t elements, int32_t w, T fill) : data(size_t(elements), fill), width(w) {}
    ConvPlane Plane(int32_t rows = 1) {
        // The row stride is the whole buffer in bytes divided by the rows, guard included, so with
        // several rows the element count has to divide evenly. The width tells the kernel where to
        // stop; the stride does not.
        return {reinterpret_cast<uint8_t*>(data.data()), int32_t(data.size() * sizeof(T)) / rows, width, rows, false};
    }
};

// Differs from the 255 that opaque alpha and white produce and from 0, so a stray write of either
// shows up.
constexpr uint8_t kGuard8 = 0xEE;

}  // namespace

// ---------------------------------------------------------------- host to image

TEST(HostKernels, HostToImageIntegerSets) {
    using enum HostToImageSet;
    // Luma and chroma are given in the units of the set: 8-bit sets have neutral chroma at 128,
    // Word sets at 0.
    struct Case {
        HostToImageSet set;
        int32_t y, cb, cr;
        Rgb want;
    };
    // The Word sets take 0x4000 as white and give 0x8000 for it, so neutral luma doubles: 0x2000
    // becomes 0x4000. In the last row both chroma values are at their negative limit, which drives
    // red and blue below 0 and green above white, so both clamp ends are hit in one pixel.
    const Case cases[] = {
        {Studio709, 100, 90, 200, {227, 68, 18}},
        {Studio601, 16, 128, 128, {0, 0, 0}},
        {Studio601, 235, 128, 128, {255, 255, 255}},
        {Studio601, 10, 128, 128, {0, 0, 0}},       // below black clamps
        {Studio709, 250, 128, 128, {255, 255, 255}},  // above white clamps
        {Full601, 0, 128, 128, {0, 0, 0}},
        {Full601, 255, 128, 128, {255, 255, 255}},
        {Full601, 128, 128, 128, {128, 128, 128}},
        {Full601B, 0, 128, 128, {0, 0, 0}},
        {Full601B, 255, 128, 128, {255, 255, 255}},
        {Full601B, 128, 128, 128, {128, 128, 128}},
        // Full range pure blue and red, as the full-range matrix makes them.
        {Full601, 29, 255, 107, {0, 0, 254}},
        {Full601, 76, 85, 255, {254, 0, 0}},
        {Word601, 0x4000, 0, 0, {0x8000, 0x8000, 0x8000}},
        {Word601B, 0x4000, 0, 0, {0x8000, 0x8000, 0x8000}},
        {Word601B, 0x2000, 0, 0, {0x4000, 0x4000, 0x4000}},
        {Word601B, 0, 0, 0, {0, 0, 0}},
        // Samples far outside the legal range clamp instead of overflowing.
        {Word601B, 0xFFFF, 32767, 32767, {0x8000, 0x8000, 0x8000}},
        {Word601B, 0, -32768, -32768, {0, 0x8000, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Of(HostYccToRgb(c.set, c.y, c.cb, c.cr)), c.want)
            << int(c.set) << ": " << c.y << "/" << c.cb << "/" << c.cr;
    // The two full-range sets differ in their cross terms.
    EXPECT_EQ(Of(HostYccToRgb(Full601, 74, 193, 194)), (Rgb{167, 4, 189}));
    // Only green tells the two sets apart for this sample, 5 here against 4 above. Most other rows
    // in the table give the same kind of result for both, so this pair is what catches swapped
    // coefficients.
    EXPECT_EQ(Of(HostYccToRgb(Full601B, 74, 193, 194)), (Rgb{167, 5, 189}));
    // The integer function has no arithmetic for a float set and answers black instead of failing.
    EXPECT_EQ(Of(HostYccToRgb(Float601N, 1, 1, 1)), (Rgb{0, 0, 0}));
}

TEST(HostKernels, HostToImageFloatSets) {
    using enum HostToImageSet;
    // Neutral chroma leaves luma in every channel, unclamped.
    for (HostToImageSet s : {Float601, Float601N, Float601B}) {
        // 1.25 is exactly representable and lies above white, so exact equality also proves that
        // no limit and no rounding step is applied.
        const YccRgbF v = HostYccToRgbF(s, 1.25f, 0.0f, 0.0f);
        EXPECT_EQ(v.r, 1.25f);
        EXPECT_EQ(v.g, 1.25f);
        EXPECT_EQ(v.b, 1.25f);
    }
    const YccRgbF n = HostYccToRgbF(Float601N, 0.5f, 0.25f, -0.25f);
    // The expected value is summed in double and narrowed to float once, in this order of terms.
    // The comparison is exact, so a kernel that worked in float or regrouped the terms could miss
    // by the last bit. Red also carries a tiny Cb term: 0.5 - 0.350488 - 0.000018 = 0.149494.
    EXPECT_EQ(n.r, float(0.5 + (1.401952868 * -0.25 - 0.000073093 * 0.25)));
    EXPECT_EQ(n.g, float(0.5 - (0.344151672 * 0.25 + 0.714182052 * -0.25)));
    EXPECT_EQ(n.b, float(0.5 + (1.771983249 * 0.25 - 0.000065147 * -0.25)));
    // The same input through the B set uses slightly different coefficients and much smaller cross
    // terms.
    const YccRgbF b = HostYccToRgbF(Float601B, 0.5f, 0.25f, -0.25f);
    EXPECT_EQ(b.r, float(0.5 + (1.401999589 * -0.25 - 0.000001219 * 0.25)));
    EXPECT_EQ(b.g, float(0.5 - (0.344135678 * 0.25 + 0.714136156 * -0.25)));
    EXPECT_EQ(b.b, float(0.5 + (1.772000066 * 0.25 - 0.000000406 * -0.25)));
    // Red is about 0.149494 in one set and 0.149500 in the other. The gap is small but far above
    // float resolution, so mixing up the two sets cannot go unnoticed.
    EXPECT_NE(n.r, b.r);
}

TEST(HostKernels, SetSelection) {
    using enum HostToImageSet;
    // The component codes stand for the sample types that the alpha test stores: 1 for 8-bit, 3
    // for signed 16-bit and 6 for float.
    struct Case {
        bool sicore;
        int32_t model, component;
        HostToImageSet want;
    };
    // For 16-bit samples with model 3 the flag makes no difference: both rows give Word601. With
    // model 4 it decides between Word709 and Word601B, so the flag cannot be dropped for that
    // component.
    const Case cases[] = {
        {true, 3, 1, Studio601},  {true, 4, 1, Studio709},  {false, 3, 1, Full601},  {false, 4, 1, Full601B},
        {true, 3, 3, Word601},    {false, 3, 3, Word601},   {true, 4, 3, Word709},   {false, 4, 3, Word601B},
        {true, 3, 6, Float601},   {true, 4, 6, Float709},   {false, 3, 6, Float601N}, {false, 4, 6, Float601B},
    };
    for (const Case& c : cases) {
        HostToImageSet got;
        // `got` starts uninitialised and is read only after success. ASSERT_TRUE returns from the
        // whole test on failure, so the comparison below does not see an unset value.
        ASSERT_TRUE(SelectHostToImageSet(c.sicore, c.model, c.component, &got));
        EXPECT_EQ(got, c.want) << c.sicore << " " << c.model << " " << c.component;
    }
    HostToImageSet unused;
    // Model 2 and, on the next line, component 2 are refused through the return value; nothing is
    // asserted about the output argument then.
    EXPECT_FALSE(SelectHostToImageSet(true, 2, 1, &unused));
    EXPECT_FALSE(SelectHostToImageSet(false, 3, 2, &unused));

    // The reverse direction is chosen from the flag and the model alone; the sample component
    // comes in later, when the kernel is looked up.
    ToHostMatrix m;
    ASSERT_TRUE(SelectToHostMatrix(true, 3, &m));
    EXPECT_EQ(m, ToHostMatrix::ToHostStudio601);
    ASSERT_TRUE(SelectToHostMatrix(true, 4, &m));
    EXPECT_EQ(m, ToHostMatrix::ToHostStudio709);
    ASSERT_TRUE(SelectToHostMatrix(false, 3, &m));
    EXPECT_EQ(m, ToHostMatrix::ToHostFull601);
    ASSERT_TRUE(SelectToHostMatrix(false, 4, &m));
    EXPECT_EQ(m, ToHostMatrix::ToHostFull601B);
    EXPECT_FALSE(SelectToHostMatrix(false, 2, &m));

    // The kernels for the image side are found by bits per pixel: 32, 64 and 128 are four channels
    // of 8-bit, 16-bit and float. Other depths, such as 48 and 96, give a null kernel, so callers
    // have to test the pointer before calling it.
    EXPECT_EQ(FindHostToImageKernel(Full601, YccOrder::UYVY, 48), nullptr);
    EXPECT_EQ(FindHostToImageKernel(Full601, YccOrder::UYVY, 96), nullptr);
    EXPECT_EQ(FindHostAlphaKernel(2, 32), nullptr);
    // Here the component code 2 is what has no kernel, as the depth 32 is a supported one; the
    // next line does the reverse with a valid component and the depth 48.
    EXPECT_EQ(FindImageToHostKernel(ToHostMatrix::ToHostFull601, YccOrder::UYVY, 2, false, 32), nullptr);
    EXPECT_EQ(FindImageToHostKernel(ToHostMatrix::ToHostFull601, YccOrder::UYVY, 1, false, 48), nullptr);
}

// A pair's two pixels share chroma; an odd last pixel takes its own luma and
// Cb and the Cr of the pair before it; nothing after the last pixel changes.
TEST(HostKernels, PairLoopOddWidthAndGuards) {
    for (YccOrder order : {YccOrder::UYVY, YccOrder::YUY2}) {
        // Pixels: Y 0, 255, 128 (odd last); pair chroma Cb 90 Cr 240; the
        // last group's Cb 200 and a Cr slot that must not be read.
        std::vector<uint8_t> s = order == YccOrder::UYVY ? std::vector<uint8_t>{90, 0, 240, 255, 200, 128, 1, 1}
                                                          : std::vector<uint8_t>{0, 90, 255, 240, 128, 200, 1, 1};
        // Built empty only to set the width of 3; the eight sample bytes replace the vector before
        // Plane() takes its address and computes the stride.
        RowBuf<uint8_t> src(0, 3, 0);
        src.data = s;
        // Twelve bytes for the three pixels, then eight guard bytes.
        RowBuf<uint8_t> dst(3 * 4 + 8, 3, kGuard8);
        const RowKernel k = FindHostToImageKernel(HostToImageSet::Full601, order, 32);
        ASSERT_NE(k, nullptr);
        k(src.Plane(), dst.Plane());
        // The per-pixel function, checked by its own table test, supplies the expected values, so
        // this test is about which samples the loop pairs up and not about the arithmetic.
        const Rgb p0 = Of(HostYccToRgb(HostToImageSet::Full601, 0, 90, 240));
        const Rgb p1 = Of(HostYccToRgb(HostToImageSet::Full601, 255, 90, 240));
        // Cb 200 is the last group's own, Cr 240 is carried over from the pair. Reading the
        // group's Cr slot would use 1 instead and change red and green.
        const Rgb p2 = Of(HostYccToRgb(HostToImageSet::Full601, 128, 200, 240));
        // The destination is stored as B, G, R, A, so red is read from offset 2 of each pixel.
        const Rgb got[3] = {{dst.data[2], dst.data[1], dst.data[0]},
                            {dst.data[6], dst.data[5], dst.data[4]},
                            {dst.data[10], dst.data[9], dst.data[8]}};
        EXPECT_EQ(got[0], p0);
        EXPECT_EQ(got[1], p1);
        EXPECT_EQ(got[2], p2);
        EXPECT_EQ(dst.data[3], 255);
        EXPECT_EQ(dst.data[7], 255);
        EXPECT_EQ(dst.data[11], 255);
        for (size_t i = 12; i < dst.data.size(); ++i) EXPECT_EQ(dst.data[i], kGuard8) << i;
    }
}

// A row one pixel wide has no pair before its last group: it takes neutral
// chroma for Cr and reads nothing before the row.
TEST(HostKernels, OnePixelRows) {
    using enum HostToImageSet;
    for (HostToImageSet set : {Studio601, Full601, Full601B}) {
        // Two rows of four bytes each. The third byte is the Cr slot and holds 0, not 128, so a
        // kernel that read it would give a visibly wrong colour.
        std::vector<uint8_t> src = {128, 235, 0, 0, 128, 255, 0, 0};  // UYVY: Cb 128, Y 235 / 255
        RowBuf<uint8_t> dst(2 * 4 * 2, 1, kGuard8);
        const ConvPlane sp{src.data(), 4, 1, 2, false};
        // The stride of 8 is twice the pixel size. The second row therefore starts at byte 8, and
        // bytes 4 and 12 are the first guard byte of each row.
        const ConvPlane dp{dst.data.data(), 8, 1, 2, false};  // a pixel and a guard a row
        FindHostToImageKernel(set, YccOrder::UYVY, 32)(sp, dp);
        EXPECT_EQ((Rgb{dst.data[2], dst.data[1], dst.data[0]}), Of(HostYccToRgb(set, 235, 128, 128)));
        EXPECT_EQ((Rgb{dst.data[10], dst.data[9], dst.data[8]}), Of(HostYccToRgb(set, 255, 128, 128)));
        EXPECT_EQ(dst.data[4], kGuard8);
        EXPECT_EQ(dst.data[12], kGuard8);
    }
    // 16-bit components: neutral chroma is 0.
    std::vector<uint16_t> s16 = {0, 0x4000};
    // Room for two pixels, prefilled with 7. The kernel must write the first four values, alpha
    // 0x8000 included, and leave the other four.
    std::vector<uint16_t> d16(8, 7);
    FindHostToImageKernel(Word601B, YccOrder::UYVY, 64)(
        ConvPlane{reinterpret_cast<uint8_t*>(s16.data()), 4, 1, 1, false},
        ConvPlane{reinterpret_cast<uint8_t*>(d16.data()), 16, 1, 1, false});
    EXPECT_EQ(d16, (std::vector<uint16_t>{0x8000, 0x8000, 0x8000, 0x8000, 7, 7, 7, 7}));
}

// Results into 16-bit and float destinations, and 16-bit and float sources
// into 8-bit destinations.
TEST(HostKernels, DestinationSteps) {
    // Full601 with neutral chroma gives luma in every channel.
    std::vector<uint8_t> src = {128, 254, 128, 255};
    // Two pixels of four channels. Luma 254 scales by 32768 / 255 to 32639.5 (just under the half)
    // and is stored as 32639, and 255 gives exactly 0x8000.
    std::vector<uint16_t> d16(8);
    FindHostToImageKernel(HostToImageSet::Full601, YccOrder::UYVY, 64)(
        ConvPlane{src.data(), 4, 2, 1, false}, ConvPlane{reinterpret_cast<uint8_t*>(d16.data()), 16, 2, 1, false});
    EXPECT_EQ(d16, (std::vector<uint16_t>{32639, 32639, 32639, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000}));
    std::vector<float> df(8);
    FindHostToImageKernel(HostToImageSet::Full601B, YccOrder::UYVY, 128)(
        ConvPlane{src.data(), 4, 2, 1, false}, ConvPlane{reinterpret_cast<uint8_t*>(df.data()), 32, 2, 1, false});
    // The kernel is expected to multiply by this rounded reciprocal of 255. The equality is exact,
    // so a division by 255 could differ in the last bit.
    EXPECT_EQ(df[0], 254.0f * 0.00392156886f);
    EXPECT_EQ(df[4], 255.0f * 0.00392156886f);
    EXPECT_EQ(df[3], 1.0f);

    // 16-bit samples at or above white: 255 and 32768.
    std::vector<uint16_t> w = {0, 0x4000, 0, 0x7000};
    std::vector<uint8_t> d8(8);
    FindHostToImageKernel(HostToImageSet::Word601B, YccOrder::UYVY, 32)(
        ConvPlane{reinterpret_cast<uint8_t*>(w.data()), 8, 2, 1, false}, ConvPlane{d8.data(), 8, 2, 1, false});
    EXPECT_EQ(d8, (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 255, 255}));

    // Float samples are not clamped into a float destination, and are into
    // integer ones.
    std::vector<float> fs = {0.0f, -0.25f, 0.0f, 1.5f};
    std::vector<float> fd(8);
    FindHostToImageKernel(HostToImageSet::Float601N, YccOrder::UYVY, 128)(
        ConvPlane{reinterpret_cast<uint8_t*>(fs.data()), 16, 2, 1, false},
        ConvPlane{reinterpret_cast<uint8_t*>(fd.data()), 32, 2, 1, false});
    EXPECT_EQ(fd[0], -0.25f);
    EXPECT_EQ(fd[4], 1.5f);
    std::vector<uint8_t> f8(8);
    FindHostToImageKernel(HostToImageSet::Float601B, YccOrder::UYVY, 32)(
        ConvPlane{reinterpret_cast<uint8_t*>(fs.data()), 16, 2, 1, false}, ConvPlane{f8.data(), 8, 2, 1, false});
    // -0.25 becomes 0 and 1.5 becomes 255; the fourth byte of each pixel is the opaque alpha.
    EXPECT_EQ(f8, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
}

TEST(HostKernels, AlphaPlanes) {
    struct Case {
        int32_t component;
        // A double holds the values of all three sample types exactly.
        double sample;  // as stored in the plane
        int32_t to8, to16;
        float toF;
    };
    // Integer sources round to nearest: 8-bit 1 gives 32768 / 255 = 128.5 and is stored as 129,
    // and 16-bit 8192 gives 127.5 and is stored as 128. The float source does not round up: 0.5
    // also gives 127.5 but is stored as 127. Anyone who merges these paths will change one of the
    // two results.
    const Case cases[] = {
        {1, 0, 0, 0, 0.0f},
        {1, 1, 1, 129, 0.00392156886f},
        {1, 254, 254, 32639, 254.0f * 0.00392156886f},
        {1, 255, 255, 32768, 1.0f},
        {3, 16384, 255, 32768, 1.0f},
        {3, 16383, 255, 32766, 16383.0f / 16384.0f},
        {3, 8192, 128, 16384, 0.5f},
        {3, 20000, 255, 32768, 20000.0f / 16384.0f},  // above white: clamped for integers only
        {3, -5, 0, 0, -5.0f / 16384.0f},
        {6, 0.5, 127, 16384, 0.5f},
        {6, 1.5, 255, 32768, 1.5f},
        {6, -0.5, 0, 0, -0.5f},
    };
    for (const Case& c : cases) {
        // Four bytes hold the largest sample, a float; memcpy writes the wider types without
        // alignment or aliasing trouble.
        std::vector<uint8_t> plane(4);
        if (c.component == 1) plane[0] = uint8_t(c.sample);
        else if (c.component == 3) { const int16_t v = int16_t(c.sample); std::memcpy(plane.data(), &v, 2); }
        else { const float v = float(c.sample); std::memcpy(plane.data(), &v, 4); }
        const ConvPlane sp{plane.data(), 4, 1, 1, false};
        // The start values 1, 2, 3 must survive: the alpha kernel fills in the fourth channel of
        // pixels whose colour is already there, so it has to run after a colour kernel, which
        // writes opaque alpha itself.
        std::vector<uint8_t> d8 = {1, 2, 3, 4};
        FindHostAlphaKernel(c.component, 32)(sp, ConvPlane{d8.data(), 4, 1, 1, false});
        EXPECT_EQ(d8, (std::vector<uint8_t>{1, 2, 3, uint8_t(c.to8)})) << c.component << " " << c.sample;
        std::vector<uint16_t> d16 = {1, 2, 3, 4};
        FindHostAlphaKernel(c.component, 64)(sp, ConvPlane{reinterpret_cast<uint8_t*>(d16.data()), 8, 1, 1, false});
        EXPECT_EQ(d16, (std::vector<uint16_t>{1, 2, 3, uint16_t(c.to16)})) << c.component << " " << c.sample;
        std::vector<float> df = {1, 2, 3, 4};
        FindHostAlphaKernel(c.component, 128)(sp, ConvPlane{reinterpret_cast<uint8_t*>(df.data()), 16, 1, 1, false});
        EXPECT_EQ(df, (std::vector<float>{1, 2, 3, c.toF})) << c.component << " " << c.sample;
    }
}

// ---------------------------------------------------------------- image to host

TEST(HostKernels, ImageToHostEightBitValues) {
    using enum ToHostMatrix;
    struct Case {
        ToHostMatrix m;
        int32_t r, g, b;
        // When set, each channel is limited to 16..235 before the matrix is applied.
        bool clamp;
        Ycc want;
    };
    // With the limit, studio white is 16 + 235 * 219 / 255 = 217.8, stored as 218, and black is 16
    // + 16 * 219 / 255 = 29.7, stored as 30. Full-range blue without it has a Cb of 255.5 before
    // limiting, which must stay at 255 and not wrap to 0.
    const Case cases[] = {
        {ToHostStudio601, 255, 255, 255, false, {235, 128, 128}},
        {ToHostStudio601, 0, 0, 0, false, {16, 128, 128}},
        {ToHostStudio601, 255, 255, 255, true, {218, 128, 128}},
        {ToHostStudio601, 0, 0, 0, true, {30, 128, 128}},
        {ToHostFull601, 255, 255, 255, false, {255, 128, 128}},
        {ToHostFull601B, 255, 255, 255, false, {255, 128, 128}},
        {ToHostFull601, 0, 0, 0, false, {0, 128, 128}},
        {ToHostFull601B, 0, 0, 0, false, {0, 128, 128}},
        {ToHostFull601, 235, 235, 235, false, {235, 128, 128}},
        {ToHostFull601B, 235, 235, 235, false, {235, 128, 128}},
        {ToHostFull601, 0, 0, 255, false, {29, 255, 107}},
        {ToHostFull601, 255, 0, 0, false, {76, 85, 255}},
        {ToHostFull601, 0, 0, 255, true, {41, 238, 110}},
        {ToHostStudio601, 0, 0, 255, false, {41, 240, 110}},
        {ToHostStudio709, 0, 0, 255, false, {32, 240, 118}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Of(RgbToHost8(c.m, c.r, c.g, c.b, c.clamp)), c.want)
            << int(c.m) << ": " << c.r << "," << c.g << "," << c.b << " clamp " << c.clamp;
}

TEST(HostKernels, ImageToHostSixteenBitValues) {
    using enum ToHostMatrix;
    // White comes out at 16381, three below the host's 0x4000, with chroma 1 instead of 0. These
    // exact values pin the integer arithmetic, so a more accurate matrix would fail here too.
    EXPECT_EQ(Of(RgbToHost16(ToHostStudio601, 0x8000, 0x8000, 0x8000, false)), (Ycc{16381, 1, 1}));
    EXPECT_EQ(Of(RgbToHost16(ToHostFull601, 0x8000, 0x8000, 0x8000, false)), (Ycc{16382, 0, 1}));
    // The studio matrix has no offset of 16 in 16-bit samples: blue luma is about 0.114 * 16384,
    // and chroma is signed with 8192 as its positive end.
    EXPECT_EQ(Of(RgbToHost16(ToHostStudio601, 0, 0, 0x8000, false)), (Ycc{1867, 8192, -1332}));
    // The legal clamp works at 16 x 128 .. 235 x 128.
    EXPECT_EQ(RgbToHost16(ToHostFull601, 0, 0, 0, true).y, RgbToHost16(ToHostFull601, 2048, 2048, 2048, false).y);
    // Input above image white (0x8000) is cut to 30080 as well, not just values between 30080 and
    // 0x8000.
    EXPECT_EQ(RgbToHost16(ToHostFull601, 0xFFFF, 0xFFFF, 0xFFFF, true).y,
              RgbToHost16(ToHostFull601, 30080, 30080, 30080, false).y);
    // Any 16-bit input stays in range without a limit.
    EXPECT_EQ(RgbToHost16(ToHostFull601, 0xFFFF, 0xFFFF, 0xFFFF, false).y, 32764);

    // Stored: luma unsigned, chroma as two's complement; a kernel row.
    std::vector<uint16_t> src = {0x8000, 0, 0, 0x8000, 0x8000, 0, 0, 0x8000};  // blue, then blue
    std::vector<uint16_t> dst(4);
    // Cr -1332 is stored as 65536 - 1332 = 64204, which is 0xFACC.
    FindImageToHostKernel(ToHostStudio601, YccOrder::UYVY, HostComponent16, false, 64)(
        ConvPlane{reinterpret_cast<uint8_t*>(src.data()), 16, 2, 1, false},
        ConvPlane{reinterpret_cast<uint8_t*>(dst.data()), 8, 2, 1, false});
    EXPECT_EQ(dst, (std::vector<uint16_t>{8192, 1867, 0xFACC, 1867}));
}

TEST(HostKernels, ImageToHostFloatValues) {
    using enum ToHostMatrix;
    const HostYccF w = RgbToHostF(ToHostFull601B, 1.0f, 1.0f, 1.0f, false);
    EXPECT_EQ(w.y, float(0.299 + 0.587 + 0.114));
    // The three terms cancel on paper but need not sum to exactly 0 in double, so the expected
    // value repeats the sum in the same order rather than stating 0.
    EXPECT_EQ(w.cb, float(-0.168736 + -0.331264 + 0.5));
    const HostYccF c = RgbToHostF(ToHostStudio709, 0.0f, 0.0f, 2.0f, true);
    // The limits are quotients taken in float and then widened. Dividing in double would give
    // slightly different limits and could break the exact comparison.
    const double b = double(235.0f / 255.0f), lo = double(16.0f / 255.0f);
    // Blue 2.0 is cut to 235/255 and the two zeros are raised to 16/255, which gives a luma of
    // about 0.125. No offset for black is added in float samples.
    EXPECT_EQ(c.y, float(0.2125244141 * lo + 0.7152099609 * lo + 0.0722045898 * b));
}

// Rows: width 1 and 3 write exactly their pixels; the Cr of an odd pixel
// comes from that pixel alone; the two orders swap the samples.
TEST(HostKernels, ImageToHostRows) {
    const uint8_t blue[4] = {255, 0, 0, 9}, red[4] = {0, 0, 255, 9}, grey[4] = {100, 100, 100, 9};
    // Packs the pixels into one source row, converts it and returns the whole destination,
    // including four guard bytes, so each comparison checks the samples and the end of the row
    // together.
    auto run = [](YccOrder order, const std::vector<const uint8_t*>& pixels) {
        std::vector<uint8_t> src;
        for (const uint8_t* p : pixels) src.insert(src.end(), p, p + 4);
        const int32_t w = int32_t(pixels.size());
        std::vector<uint8_t> dst(size_t(w) * 2 + 4, kGuard8);
        FindImageToHostKernel(ToHostMatrix::ToHostFull601, order, HostComponent8, false, 32)(
            ConvPlane{src.data(), int32_t(src.size()), w, 1, false}, ConvPlane{dst.data(), int32_t(dst.size()), w, 1, false});
        return dst;
    };
    const HostYcc b = RgbToHost8(ToHostMatrix::ToHostFull601, 0, 0, 255, false);
    const HostYcc r = RgbToHost8(ToHostMatrix::ToHostFull601, 255, 0, 0, false);
    const HostYcc g = RgbToHost8(ToHostMatrix::ToHostFull601, 100, 100, 100, false);
    auto u8 = [](int32_t v) { return uint8_t(v); };
    EXPECT_EQ(run(YccOrder::UYVY, {blue}),
              (std::vector<uint8_t>{u8(b.cb), u8(b.y), kGuard8, kGuard8, kGuard8, kGuard8}));
    // Chroma is not averaged: Cb comes from the even pixel and Cr from the odd one. Blue then red
    // thus gives 255, 29, 255, 76, and the grey pixel left over writes its Cb and luma but no Cr.
    EXPECT_EQ(run(YccOrder::UYVY, {blue, red, grey}),
              (std::vector<uint8_t>{u8(b.cb), u8(b.y), u8(r.cr), u8(r.y), u8(g.cb), u8(g.y), kGuard8, kGuard8, kGuard8,
                                    kGuard8}));
    EXPECT_EQ(run(YccOrder::YUY2, {blue, red, grey}),
              (std::vector<uint8_t>{u8(b.y), u8(b.cb), u8(r.y), u8(r.cr), u8(g.y), u8(g.cb), kGuard8, kGuard8, kGuard8,
                                    kGuard8}));
    // The odd pixel's Cr does not depend on its even neighbour.
    EXPECT_EQ(run(YccOrder::UYVY, {grey, red})[2], run(YccOrder::UYVY, {blue, red})[2]);
}

// Pairings that the system does not use write the host's own scale: an
// 8-bit source into 16-bit samples equals the 16-bit arithmetic of the
// widened channels, and float samples keep their fraction.
TEST(HostKernels, ImageToHostOtherPairings) {
    const uint8_t px[8] = {255, 0, 0, 255, 255, 255, 255, 255};  // blue, white
    std::vector<uint16_t> d16(4);
    FindImageToHostKernel(ToHostMatrix::ToHostStudio601, YccOrder::UYVY, HostComponent16, false, 32)(
        ConvPlane{const_cast<uint8_t*>(px), 8, 2, 1, false}, ConvPlane{reinterpret_cast<uint8_t*>(d16.data()), 8, 2, 1, false});
    // 255 widens to 0x8000, so blue and white give the same numbers as the 16-bit test: 1867 and
    // 8192 for blue, then Cr 1 and luma 16381 for white.
    EXPECT_EQ(d16, (std::vector<uint16_t>{8192, 1867, 1, 16381}));

    std::vector<float> df(4);
    FindImageToHostKernel(ToHostMatrix::ToHostFull601B, YccOrder::UYVY, HostComponentFloat, false, 32)(
        ConvPlane{const_cast<uint8_t*>(px), 8, 2, 1, false}, ConvPlane{reinterpret_cast<uint8_t*>(df.data()), 16, 2, 1, false});
    const HostYccF blue = RgbToHostF(ToHostMatrix::ToHostFull601B, 0.0f, 0.0f, 1.0f, false);
    EXPECT_EQ(df[0], blue.cb);
    EXPECT_EQ(df[1], blue.y);
    // Luma of blue is about 0.114, which shows that the 8-bit source was brought to a scale of 0
    // to 1 and not left at 0 to 255.
    EXPECT_GT(df[1], 0.1f);
    EXPECT_LT(df[1], 0.12f);

    // A 16-bit source into 8-bit samples: white narrows to 255 first.
    const uint16_t w16[8] = {0x8000, 0x8000, 0x8000, 0x8000, 0, 0, 0, 0};
    std::vector<uint8_t> d8(4);
    FindImageToHostKernel(ToHostMatrix::ToHostFull601, YccOrder::YUY2, HostComponent8, false, 64)(
        ConvPlane{reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(w16)), 16, 2, 1, false}, ConvPlane{d8.data(), 4, 2, 1, false});
    EXPECT_EQ(d8, (std::vector<uint8_t>{255, 128, 0, 128}));
}

// BGRA -> 4:2:2 -> BGRA on pairs of equal pixels: within 2 levels per
// channel in full range, and within 3 in studio range (whose luma and chroma
// have fewer steps).
TEST(HostKernels, RoundTripThroughUYVY) {
    struct Mode {
        ToHostMatrix out;
        HostToImageSet in;
        int32_t tolerance;
    };
    const Mode modes[] = {{ToHostMatrix::ToHostFull601, HostToImageSet::Full601, 2},
                          {ToHostMatrix::ToHostFull601B, HostToImageSet::Full601B, 2},
                          {ToHostMatrix::ToHostStudio601, HostToImageSet::Studio601, 3},
                          {ToHostMatrix::ToHostStudio709, HostToImageSet::Studio709, 3}};
    // Six levels per channel give 6 * 6 * 6 = 216 colours, each written twice.
    constexpr int32_t kWidth = 2 * 216;
    std::vector<uint8_t> src;
    for (int32_t r = 0; r < 6; ++r)
        for (int32_t g = 0; g < 6; ++g)
            for (int32_t b = 0; b < 6; ++b)
                for (int k = 0; k < 2; ++k) {
                    // Levels run from 0 to 255 in steps of 51. Both pixels of a pair must be
                    // equal, because Cb and Cr are taken from different pixels; unequal ones would
                    // add a chroma error that the tolerances do not allow for.
                    const uint8_t px[4] = {uint8_t(b * 51), uint8_t(g * 51), uint8_t(r * 51), 255};
                    src.insert(src.end(), px, px + 4);
                }
    for (const Mode& m : modes) {
        // 4:2:2 takes two bytes a pixel, BGRA four.
        std::vector<uint8_t> host(kWidth * 2), back(kWidth * 4);
        FindImageToHostKernel(m.out, YccOrder::UYVY, HostComponent8, false, 32)(
            ConvPlane{src.data(), kWidth * 4, kWidth, 1, false}, ConvPlane{host.data(), kWidth * 2, kWidth, 1, false});
        FindHostToImageKernel(m.in, YccOrder::UYVY, 32)(ConvPlane{host.data(), kWidth * 2, kWidth, 1, false},
                                                        ConvPlane{back.data(), kWidth * 4, kWidth, 1, false});
        int32_t worst = 0;
        // Every fourth byte is alpha, which 4:2:2 does not carry, so it is left out of the error.
        for (size_t i = 0; i < src.size(); ++i)
            if (i % 4 != 3) worst = std::max(worst, std::abs(int32_t(src[i]) - int32_t(back[i])));
        EXPECT_LE(worst, m.tolerance) << int(m.out);
    }
}

TEST(HostKernels, GeometryChecks) {
    uint8_t pixels[64] = {};
    // Four UYVY pixels of 8 bits need exactly 8 bytes a row, so this is the tightest stride that
    // passes and the 7 below is one byte short. Each field is set back before the next is spoiled,
    // so that each status has a single cause.
    HostImageDesc d{pixels, 8, 4, 2, HostLayoutUYVY, HostComponent8, HostModelYCbCr601};
    EXPECT_EQ(CheckHostGeometry(d), HostConversionStatus::kConverted);
    d.rowBytes = 7;
    EXPECT_EQ(CheckHostGeometry(d), HostConversionStatus::kBadRowBytes);
    d.rowBytes = 8;
    d.width = 0;
    EXPECT_EQ(CheckHostGeometry(d), HostConversionStatus::kEmptyImage);
    d.width = 4;
    // A negative height counts as empty and is not taken as a bottom-up image.
    d.height = -1;
    EXPECT_EQ(CheckHostGeometry(d), HostConversionStatus::kEmptyImage);
    d.height = 2;
    d.base = nullptr;
    EXPECT_EQ(CheckHostGeometry(d), HostConversionStatus::kEmptyImage);
    EXPECT_STRNE(HostConversionMessage(HostConversionStatus::kBadRowBytes), "");
    // An unknown layout gives 0 components, so the result must be checked before it is used as a
    // divisor or a size.
    EXPECT_EQ(HostComponentsPerPixel(3), 0);
    EXPECT_EQ(HostComponentsPerPixel(HostLayoutARGB), 4);
    // The same white that the Word sets and the 16-bit alpha samples are tested against.
    EXPECT_EQ(HostWhiteLevel(HostComponent16), 0x4000);
}
}  // namespace HostKernelsTests
