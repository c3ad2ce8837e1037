// Whole-image conversions: format recognition at the entry points, the band
// split of the conversion job, views, in-place use, storage order, sizes that
// differ, and how failures surface.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "convert/jobs/ConversionJobs.h"

namespace ConversionJobsTests {
using namespace kivconvert;

namespace {

// An image over its own buffer that reports whatever it is told to.
class TestImage : public XIImage {
public:
    // A row takes the width in bits rounded up to whole bytes, plus the padding. A 2 x 2 image at
    // 32 bits gets 8 + 8 = 16 bytes a row and 2 * 16 + 16 = 48 bytes in all, zeroed. The 16 extra
    // bytes keep the buffer non-empty when the height is 0.
    TestImage(int32_t colorSpace, int32_t bitDepth, int32_t white, int32_t width, int32_t height,
              bool bottomUp = false, int32_t padding = 8)
        : fColorSpace(colorSpace), fBitDepth(bitDepth), fWhite(white), fWidth(width), fHeight(height),
          fRowBytes((width * bitDepth + 7) / 8 + padding), fBottomUp(bottomUp),
          fPixels(size_t(fRowBytes) * size_t(height > 0 ? height : 0) + 16, 0) {}
    // Reports the triple of colour space, depth and white from which the format is recognised
    // again. White is 65535 for 8-bit and float formats as well as for 16wFFFF.
    TestImage(PixelFormat f, int32_t width, int32_t height, bool bottomUp = false)
        : TestImage(LayoutOf(f) == Layout::Alpha  ? 1
                    : LayoutOf(f) == Layout::ARGB ? 32
                    : LayoutOf(f) == Layout::BGRA ? 0x42475241
                                                  : 0x52474241,
                    BitDepthOf(f),
                    DepthOf(f) == Depth::D16w4000 ? 0x4000 : DepthOf(f) == Depth::D16w8000 ? 0x8000 : 65535,
                    width, height, bottomUp) {}

    bool IsReadOnly() const override { return false; }
    int32_t GetWidth() const override { return fWidth; }
    int32_t GetHeight() const override { return fHeight; }
    int32_t GetRowBytes() const override { return fRowBytes; }
    // This is the lowest address of the buffer, which for a bottom-up image holds the last picture
    // row. Use At to reach a picture row.
    void* GetBaseAddress() const override { return const_cast<uint8_t*>(fPixels.data()); }
    int32_t GetColorSpace() const override { return fColorSpace; }
    int32_t GetBitDepth() const override { return fBitDepth; }
    int32_t GetWhiteLevel() const override { return fWhite; }
    bool IsBottomUp() const override { return fBottomUp; }
    void* GetNative() const override { return nullptr; }

    // Pointer to pixel x of picture row y.
    uint8_t* At(int32_t x, int32_t y) {
        // In a bottom-up image of 10 rows, picture row 4 lies in memory row 10 - 1 - 4 = 5.
        const int32_t memoryRow = fBottomUp ? fHeight - 1 - y : y;
        return fPixels.data() + size_t(memoryRow) * size_t(fRowBytes) + size_t(x * fBitDepth / 8);
    }
    std::vector<uint8_t>& Bytes() { return fPixels; }

    // Members are initialised in this order, so fRowBytes has to stay ahead of fPixels, whose size
    // is computed from it.
    int32_t fColorSpace, fBitDepth, fWhite, fWidth, fHeight, fRowBytes;
    bool fBottomUp;
    std::vector<uint8_t> fPixels;
};

// Throws from GetBaseAddress: stands for a host image whose queries fail.
class FailingImage : public TestImage {
public:
    using TestImage::TestImage;
    // The other queries still answer, so the format can be recognised and the failure only appears
    // once the pixels are asked for.
    void* GetBaseAddress() const override { throw std::runtime_error("host image unavailable"); }
};

// Holds a processor count for one scope. The destructor puts the override back to 0 even when an
// ASSERT or an exception leaves the test early, so the count does not leak into the next test.
class ProcessorCount {
public:
    explicit ProcessorCount(int32_t n) { SetProcessorCountOverride(n); }
    ~ProcessorCount() { SetProcessorCountOverride(0); }
};

// Records the bands a job hands to its kernel: (first row, row count).
std::mutex gBandMutex;
// Written by RecordBand under the lock. BandsOf must clear it and set the two values below before
// it starts a job, because RecordBand turns addresses into row numbers with them.
std::vector<std::pair<int32_t, int32_t>> gBands;
const uint8_t* gBandBase = nullptr;
int32_t gBandRowBytes = 0;
void RecordBand(const ConvPlane&, const ConvPlane& dst) {
    std::lock_guard<std::mutex> lock(gBandMutex);
    // The distance from the start of the buffer, divided by the row size, gives the first row.
    // This works because BandsOf uses a top-down image, where memory rows and picture rows agree.
    gBands.emplace_back(int32_t((dst.base - gBandBase) / gBandRowBytes), dst.height);
}

// Runs a job with a kernel that records its band and touches no pixels, so one image can be both
// source and destination. Reading gBands afterwards without the lock relies on the job returning
// only when its bands are done.
std::vector<std::pair<int32_t, int32_t>> BandsOf(int32_t height, int32_t processors) {
    ProcessorCount count(processors);
    TestImage image(kBGRA8, 4, height);
    gBands.clear();
    gBandBase = image.Bytes().data();
    gBandRowBytes = image.GetRowBytes();
    RunConversionJob(image, image, &RecordBand, false);
    // Bands may arrive in any order when several threads run them, so they are sorted by first row
    // before comparison.
    std::sort(gBands.begin(), gBands.end());
    return gBands;
}

using Bands = std::vector<std::pair<int32_t, int32_t>>;

}  // namespace

// The band height is the row count divided by the processors, rounded up, and at least 4. Ten rows
// on 8 processors give 2, raised to 4, hence bands of 4, 4 and 2.
TEST(KIV_SUITE(ConversionJobs), BandsFollowTheProcessorCount) {
    EXPECT_EQ(BandsOf(10, 8), (Bands{{0, 4}, {4, 4}, {8, 2}}));
    EXPECT_EQ(BandsOf(3, 8), (Bands{{0, 3}}));
    EXPECT_EQ(BandsOf(5, 8), (Bands{{0, 4}, {4, 1}}));
    EXPECT_EQ(BandsOf(6, 4), (Bands{{0, 4}, {4, 2}}));
    EXPECT_EQ(BandsOf(1080, 1), (Bands{{0, 1080}}));
    Bands b1001;
    // 1001 / 8 rounds up to 126. Seven such bands cover 882 rows and leave 119 for the last.
    for (int i = 0; i < 7; ++i) b1001.emplace_back(i * 126, 126);
    b1001.emplace_back(882, 119);
    EXPECT_EQ(BandsOf(1001, 8), b1001);
    // 100 processors count as 64 here: 1000 / 64 rounds up to 16, so 62 full bands reach row 992
    // and the 63rd takes the last 8.
    const Bands b1000 = BandsOf(1000, 100);
    ASSERT_EQ(b1000.size(), 63u);
    EXPECT_EQ(b1000.back(), (std::pair<int32_t, int32_t>{992, 8}));
    EXPECT_TRUE(BandsOf(0, 8).empty());
    // Full frames: equal bands, the remainder in a shorter last band, at
    // least four rows a band and at most 64 bands.
    const auto bands = [](int32_t count, int32_t height, int32_t lastHeight) {
        Bands b;
        for (int32_t i = 0; i < count; ++i) b.emplace_back(i * height, i + 1 < count ? height : lastHeight);
        return b;
    };
    EXPECT_EQ(BandsOf(1080, 8), bands(8, 135, 135));
    EXPECT_EQ(BandsOf(1081, 8), bands(8, 136, 129));
    // 2160 / 64 rounds up to 34, and 63 * 34 = 2142 leaves 18 rows.
    EXPECT_EQ(BandsOf(2160, 64), bands(64, 34, 18));
    EXPECT_EQ(BandsOf(2160, 100), bands(64, 34, 18));
    EXPECT_EQ(BandsOf(70, 64), bands(18, 4, 2));
}

TEST(KIV_SUITE(ConversionJobs), ViewsStartAtTheBandsTopRow) {
    TestImage bottomUp(kBGRA8, 2, 10, true);
    // The view takes picture rows 4 up to but not including 8. Bottom-up, these are memory rows 5
    // down to 2, so the first memory row is 10 - 8 = 2 while the cursor starts at memory row 5 and
    // walks with a negative stride.
    XISubImage band(bottomUp, 4, 8);
    EXPECT_EQ(band.GetHeight(), 4);
    EXPECT_EQ(band.GetFirstMemoryRow(), 2);
    ImageRowCursor cursor;
    InitImageRowCursor(&cursor, &band);
    EXPECT_EQ(cursor.row, bottomUp.At(0, 4));
    EXPECT_EQ(cursor.stride, -bottomUp.GetRowBytes());
    // An end past the image is cut to row 10, leaving rows 8 and 9. A start past the image gives
    // height 0, not a negative one.
    XISubImage clipped(bottomUp, 8, 12);
    EXPECT_EQ(clipped.GetHeight(), 2);
    EXPECT_EQ(XISubImage(bottomUp, 12, 16).GetHeight(), 0);
    TestImage topDown(kBGRA8, 2, 10);
    InitImageRowCursor(&cursor, &topDown);
    EXPECT_EQ(cursor.row, topDown.At(0, 0));
    // The alpha plane after a 720 x 486 8-bit 4:2:2 frame.
    TestImage frame(0x32767579, 16, 255, 720, 486, false, 0);
    XIImageYCCAlpha alpha(frame);
    EXPECT_EQ(alpha.GetWidth(), 720);
    EXPECT_EQ(alpha.GetHeight(), 486);
    EXPECT_EQ(alpha.GetRowBytes(), 720);
    EXPECT_EQ(alpha.GetBitDepth(), 8);
    EXPECT_EQ(alpha.GetColorSpace(), 1);
    // 720 * 2 bytes * 486 rows = 699840, which holds because the frame has no row padding. The
    // buffer ends 16 bytes later, so the test compares the address and must not read alpha
    // samples.
    EXPECT_EQ(static_cast<uint8_t*>(alpha.GetBaseAddress()) - frame.Bytes().data(), 699840);
}

TEST(KIV_SUITE(ConversionJobs), UnknownFormatsAreReportedAndConvertNothing) {
    TestImage good(kBGRA8, 2, 2);
    good.Bytes().assign(good.Bytes().size(), 0x11);
    const struct {
        int32_t colorSpace, bits;
    } bad[] = {{0x42475241, 96}, {0x42475241, 48}, {1, 24}, {1, 64}, {0x59555641, 32}, {2, 32}};
    for (const auto& b : bad) {
        TestImage odd(b.colorSpace, b.bits, 255, 2, 2);
        odd.Bytes().assign(odd.Bytes().size(), 0x22);
        // ConvertTo takes the source first. Both buffers are filled in full, padding included, so
        // a stray write anywhere in them shows up in the comparisons.
        const ConversionResult asSource = ConvertTo(odd, good);
        EXPECT_EQ(asSource.status, ConversionStatus::kUnknownSourceFormat);
        EXPECT_EQ(asSource.conversion, nullptr);
        EXPECT_NE(asSource.Message().find("source image"), std::string::npos) << asSource.Message();
        EXPECT_EQ(good.Bytes(), std::vector<uint8_t>(good.Bytes().size(), 0x11));
        const ConversionResult asDestination = ConvertToPremultiplied(good, odd);
        EXPECT_EQ(asDestination.status, ConversionStatus::kUnknownDestinationFormat);
        EXPECT_NE(asDestination.Message().find("destination image"), std::string::npos);
        EXPECT_EQ(odd.Bytes(), std::vector<uint8_t>(odd.Bytes().size(), 0x22));
    }
    TestImage yuva(0x59555641, 32, 255, 2, 2);
    EXPECT_EQ(ConvertTo(yuva, good).Message(),
              "no straight conversion: the source image is not a known pixel format (colour space 0x59555641, "
              "32 bits per pixel, white level 255: the colour space is not one-channel, ARGB (32), 'BGRA' or "
              "'RGBA')");
    const ConversionResult ok = ConvertToLegalRange(good, good);
    EXPECT_TRUE(ok.Converted());
    // On success the message is the name of the conversion that ran.
    EXPECT_EQ(ok.Message(), "ConvertBGRA8ToBGRA8Legal");
}

// Every entry point reaches the cell's conversion, and the free forms take the
// destination first.
TEST(KIV_SUITE(ConversionJobs), EntryPointsPickTheCell) {
    TestImage a(kBGRA8, 1, 1), b(kBGRA8, 1, 1);
    const uint8_t px[4] = {255, 255, 255, 128};
    std::memcpy(b.At(0, 0), px, 4);
    // Image a is the destination. Premultiplying 255 by alpha 128 gives 255 * 128 / 255 = 128, and
    // b must keep its bytes.
    const ConversionResult r = ConvertImageToPremultiplied(a, b);
    EXPECT_EQ(r.Message(), "ConvertBGRA8ToBGRA8Premul");
    EXPECT_EQ(std::vector<uint8_t>(a.At(0, 0), a.At(0, 0) + 4), (std::vector<uint8_t>{128, 128, 128, 128}));
    EXPECT_EQ(std::vector<uint8_t>(b.At(0, 0), b.At(0, 0) + 4), (std::vector<uint8_t>{255, 255, 255, 128}));
    TestImage legal(kRGBA16wFFFF, 1, 1);
    legal.fWhite = 1023;  // any white but 0x4000 and 0x8000 is 65535
    EXPECT_EQ(ConvertImageToLegalRange(legal, b).Message(), "ConvertBGRA8ToRGBA16wFFFFLegal");
    TestImage alpha(kAlpha8, 1, 1);
    EXPECT_EQ(ConvertTo(legal, alpha).Message(), "ConvertBGRA16wFFFFToAlpha8");
    for (int m = 0; m < 3; ++m)
        EXPECT_EQ(ConvertImage(ConversionMode(m), b, alpha).conversion->kernel,
                  FindConversion(ConversionMode::Straight, kBGRA8, kAlpha8)->kernel);
}

// Converting an image into itself gives what converting it into a copy gives,
// for every same-format cell in every mode.
TEST(KIV_SUITE(ConversionJobs), InPlaceEqualsOutOfPlace) {
    // Nine rows on 4 processors make bands of 4, 4 and 1, so the in-place runs are split as well.
    // The fixed seed below repeats the same pixels on each run.
    ProcessorCount count(4);
    std::mt19937 random(7);
    for (int m = 0; m < 3; ++m)
        for (int f = 0; f < kPixelFormatCount; ++f) {
            const auto format = PixelFormat(f);
            TestImage image(format, 7, 9);
            if (DepthOf(format) == Depth::F) {
                // Random bytes would also form NaN and infinity patterns, so float samples are
                // drawn as numbers, some below 0 and some above 1.
                std::uniform_real_distribution<float> value(-0.5f, 2.5f);
                for (int y = 0; y < 9; ++y)
                    for (int c = 0; c < 7 * ChannelCount(format); ++c) {
                        const float v = value(random);
                        std::memcpy(image.At(0, y) + 4 * c, &v, 4);
                    }
            } else {
                for (uint8_t& byte : image.Bytes()) byte = uint8_t(random());
            }
            // The source has to be copied first, since the in-place call overwrites it.
            TestImage copy(format, 7, 9);
            copy.Bytes() = image.Bytes();
            TestImage separate(format, 7, 9);
            ConvertImage(ConversionMode(m), copy, separate);
            ConvertImage(ConversionMode(m), image, image);
            // Only the pixel bytes are compared: the padding of image may hold random bytes while
            // that of separate is still zero.
            for (int y = 0; y < 9; ++y)
                EXPECT_EQ(0, std::memcmp(image.At(0, y), separate.At(0, y), size_t(7 * BytesPerPixel(format))))
                    << ConversionName(ConversionMode(m), format, format) << " row " << y;
            // Idempotent where the mode limits: converting twice equals once.
            if (m == int(ConversionMode::Legal)) {
                TestImage twice(format, 7, 9);
                twice.Bytes() = image.Bytes();
                ConvertImage(ConversionMode::Legal, twice, twice);
                EXPECT_EQ(twice.Bytes(), image.Bytes()) << PixelFormatName(format);
            }
        }
}

TEST(KIV_SUITE(ConversionJobs), CommonAreaTopRowFirst) {
    ProcessorCount count(8);
    // A bottom-up source into a top-down destination keeps the picture upright.
    TestImage source(kARGB8, 100, 50, true);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            // The pixel carries its own position, so a flipped or shifted row is noticed. Both
            // coordinates stay below 100 and fit a byte.
            const uint8_t px[4] = {255, uint8_t(y), uint8_t(x), 7};
            std::memcpy(source.At(x, y), px, 4);
        }
    TestImage destination(kBGRA8, 80, 60);
    destination.Bytes().assign(destination.Bytes().size(), 0xEE);
    EXPECT_TRUE(ConvertTo(source, destination).Converted());
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            const std::vector<uint8_t> got(destination.At(x, y), destination.At(x, y) + 4);
            // The common area is 80 x 50. ASSERT stops at the first wrong pixel instead of
            // reporting thousands.
            if (y < 50)
                ASSERT_EQ(got, (std::vector<uint8_t>{7, uint8_t(x), uint8_t(y), 255})) << x << "," << y;
            else
                ASSERT_EQ(got, (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE})) << x << "," << y;
        }
    // Row padding and columns beyond the source keep their bytes.
    const size_t rowEnd = size_t(80 * 4);
    EXPECT_EQ(destination.At(0, 0)[rowEnd], 0xEE);
    TestImage narrow(kBGRA8, 3, 2), wide(kRGBA8, 5, 2);
    wide.Bytes().assign(wide.Bytes().size(), 0x33);
    ConvertTo(narrow, wide);
    // Column 2 is the last common one and takes the zero of narrow; column 3 must keep its fill.
    EXPECT_EQ(wide.At(2, 1)[0], 0);
    EXPECT_EQ(wide.At(3, 1)[0], 0x33);
    // Width or height 0 touches nothing.
    TestImage empty(kBGRA8, 0, 4), flat(kBGRA8, 4, 0);
    EXPECT_TRUE(ConvertTo(empty, wide).Converted());
    EXPECT_TRUE(ConvertTo(flat, wide).Converted());
    EXPECT_EQ(wide.At(3, 1)[0], 0x33);
}

// A band whose image queries fail: into four channels the band is given up
// and the call returns; into one channel the failure reaches the caller.
TEST(KIV_SUITE(ConversionJobs), FailingImageQueries) {
    ProcessorCount count(1);
    FailingImage source(kBGRA8, 2, 2);
    TestImage four(kBGRA8, 2, 2), one(kAlpha8, 2, 2);
    four.Bytes().assign(four.Bytes().size(), 0x44);
    EXPECT_NO_THROW(ConvertTo(source, four));
    EXPECT_EQ(four.Bytes(), std::vector<uint8_t>(four.Bytes().size(), 0x44));
    EXPECT_THROW(ConvertTo(source, one), std::runtime_error);
}

TEST(KIV_SUITE(ConversionJobs), YCbCrFramesIntoBGRA) {
    ProcessorCount count(4);
    // UYVY 8-bit, one group: black then white.
    TestImage frame(0x55595659, 16, 255, 2, 3);
    for (int y = 0; y < 3; ++y) {
        // The group is Cb, Y, Cr, Y. Neutral chroma 128 with luma 16 and 235 gives the black and
        // white ends of the video range, so the result is exactly 0 and 0x8000. The frame has no
        // alpha, and the destination is expected to be opaque.
        const uint8_t group[4] = {128, 16, 128, 235};
        std::memcpy(frame.At(0, y), group, 4);
    }
    TestImage destination(kBGRA16w8000, 2, 3, true);
    ASSERT_TRUE(ConvertYCbCr422Image(frame, destination, YccMatrix::Rec601, YccOrder::UYVY, YccComponent::U8));
    for (int y = 0; y < 3; ++y) {
        uint16_t px[8];
        std::memcpy(px, destination.At(0, y), sizeof px);
        EXPECT_EQ(std::vector<uint16_t>(px, px + 8),
                  (std::vector<uint16_t>{0, 0, 0, 0x8000, 0x8000, 0x8000, 0x8000, 0x8000}));
    }
    TestImage odd(0x42475241, 48, 255, 2, 3);
    // This entry point reports an unrecognised destination by returning false.
    EXPECT_FALSE(ConvertYCbCr422Image(frame, odd, YccMatrix::Rec601, YccOrder::UYVY, YccComponent::U8));
}
}  // namespace ConversionJobsTests
