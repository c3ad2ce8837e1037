/*
 * Checks how XIImageNative lays out, allocates, resizes and describes pixel memory, and then how
 * XGWorld and PixWorld count references to an image. Small images use the heap and large ones
 * mapped memory, which GetMappedSize tells apart. A failed allocation leaves an empty image, not
 * the former one. CountedImage keeps its counter in a static member, so a test can still read it
 * after the image is gone; the tests that use it set it to 0 first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Classes/XIImageNative.h"

namespace XIImageNativeTests {
namespace {

TEST(KIV_SUITE(XIImageNative), LayoutOfNewImages) {
    struct Case {
        int32_t depth, width, height;
        int32_t expectWidth, expectHeight, rowBytes;
        bool bottomUp;
    };
    // Row bytes are width * depth bits rounded up to a multiple of 32: 5 * 24 = 120 becomes 128
    // bits, or 16 bytes. The width cap of 16383 gives 65532 bytes at 32 bits.
    const Case cases[] = {
        {32, 3, 2, 3, 2, 12, true},            // small: heap memory, bottom-up
        {24, 5, 1, 5, 1, 16, true},            // 120 bits padded to 128
        {32, 20000, 10, 16383, 10, 65532, true},  // wider than the cap is narrowed
        {64, 3, 2, 3, 2, 24, true},
        {32, 4, -3, 4, 3, 16, false},          // a negative height is top-down
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " x " << c.width << " x " << c.height);
        XIImageNative image(c.depth, c.width, c.height);
        ASSERT_NE(image.GetBaseAddress(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(image.GetBaseAddress()) % 4, 0u);
        EXPECT_EQ(image.GetWidth(), c.expectWidth);
        EXPECT_EQ(image.GetHeight(), c.expectHeight);
        EXPECT_EQ(image.GetRowBytes(), c.rowBytes);
        EXPECT_EQ(image.GetBitDepth(), c.depth);
        EXPECT_EQ(image.IsBottomUp(), c.bottomUp);
        EXPECT_EQ(image.GetColorSpace(), 0x42475241);
        EXPECT_EQ(image.GetRefCount(), 0);
        EXPECT_EQ(image.GetMappedSize(), 0u);
        EXPECT_FALSE(image.IsReadOnly());
        EXPECT_EQ(image.GetNative(), nullptr);
        // New pixels read as zero.
        const auto* bytes = static_cast<const uint8_t*>(image.GetBaseAddress());
        for (int32_t i = 0; i < c.rowBytes * c.expectHeight; ++i) ASSERT_EQ(bytes[i], 0) << i;
    }
    XIImageNative small(32, 3, 2);
    EXPECT_EQ(small.GetBoundsRect(), MakeRect(0, 0, 2, 3));
    XIImageNative topDown(32, 4, -3);
    EXPECT_EQ(topDown.GetBoundsRect(), MakeRect(-3, 0, 0, 4));  // normalised negative height
    EXPECT_EQ(XIImageNative(64, 1, 1).GetWhiteLevel(), 0x8000);
    EXPECT_EQ(XIImageNative(32, 1, 1).GetWhiteLevel(), 255);
}

TEST(KIV_SUITE(XIImageNative), LargeImagesComeFromMappedMemory) {
    XIImageNative large(32, 640, 480);  // exactly 1,228,800 bytes
    ASSERT_NE(large.GetBaseAddress(), nullptr);
    // The mapping may be larger than the pixels, so just a lower bound is checked.
    EXPECT_GE(large.GetMappedSize(), size_t(1228800));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large.GetBaseAddress()) % 4096, 0u);
    const auto* bytes = static_cast<const uint8_t*>(large.GetBaseAddress());
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1228799], 0);

    // One row less is 640 * 479 * 4 = 1,226,240 bytes, below the limit, and comes from the heap.
    XIImageNative smaller(32, 640, 479);
    ASSERT_NE(smaller.GetBaseAddress(), nullptr);
    EXPECT_EQ(smaller.GetMappedSize(), 0u);
}

TEST(KIV_SUITE(XIImageNative), BadSizesAreRefusedNotWrapped) {
    struct Case {
        int32_t depth, width, height;
    };
    const Case cases[] = {
        {0, 10, 10}, {32, 0, 10}, {32, 10, 0},        // zero dimensions
        {32, 10, 32768}, {32, 10, -40000},             // beyond the 16-bit bounds
        {-32, 10, 10},                                 // negative depth
        {0x7FFFFFFF, 16383, 1},                        // row bytes beyond 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " x " << c.width << " x " << c.height);
        // Starting from a valid image shows that a refused call also drops the old pixels and size
        // instead of leaving them in place.
        XIImageNative image(32, 2, 2);
        EXPECT_EQ(image.Allocate(c.depth, c.width, c.height), -50);
        EXPECT_EQ(image.GetBaseAddress(), nullptr);
        EXPECT_EQ(image.GetWidth(), 0);
        EXPECT_EQ(image.GetHeight(), 0);
        EXPECT_EQ(image.GetBitDepth(), 0);
        EXPECT_FALSE(image.OwnsMemory());
    }
    // The tallest image the bounds hold is accepted.
    XIImageNative tall(32, 1, 32767);
    EXPECT_NE(tall.GetBaseAddress(), nullptr);
    EXPECT_EQ(tall.GetHeight(), 32767);
}

TEST(KIV_SUITE(XIImageNative), ResizeKeepsPixelsOnlyWhenNothingChanges) {
    XIImageNative image(32, 4, 4);
    std::memset(image.GetBaseAddress(), 0x5A, 64);
    EXPECT_EQ(image.Resize(32, 4, 4), 0);
    EXPECT_EQ(static_cast<uint8_t*>(image.GetBaseAddress())[63], 0x5A);

    // A new width brings zeroed pixels, 5 * 4 * 4 = 80 bytes; the 0x5A bytes do not carry over.
    EXPECT_EQ(image.Resize(32, 5, 4), 0);
    EXPECT_EQ(image.GetWidth(), 5);
    const auto* bytes = static_cast<const uint8_t*>(image.GetBaseAddress());
    for (int i = 0; i < 80; ++i) ASSERT_EQ(bytes[i], 0);

    EXPECT_EQ(image.Resize(64, 5, 4), 0);
    EXPECT_EQ(image.GetBitDepth(), 64);
    EXPECT_EQ(image.GetRowBytes(), 40);
    EXPECT_EQ(image.Resize(32, 0, 4), -50);
    EXPECT_EQ(image.GetBaseAddress(), nullptr);
}

TEST(KIV_SUITE(XIImageNative), OrientationAndFieldSelection) {
    XIImageNative image(32, 2, -4);  // top-down, 4 rows
    auto* base = static_cast<uint8_t*>(image.GetBaseAddress());
    for (int row = 0; row < 4; ++row) base[row * 8] = uint8_t(row);

    // Changing the orientation moves the bounds, from -4..0 when bottom-up to 0..4 when top-down,
    // while the height stays 4.
    image.SetBottomUp(true);
    EXPECT_EQ(image.GetBoundsRect(), MakeRect(-4, 0, 0, 2));
    EXPECT_EQ(image.GetHeight(), 4);
    image.SetBottomUp(false);
    EXPECT_EQ(image.GetBoundsRect(), MakeRect(0, 0, 4, 2));

    for (bool second : {false, true}) {
        SCOPED_TRACE(second);
        XIImageNative field(32, 2, -4);
        auto* b = static_cast<uint8_t*>(field.GetBaseAddress());
        for (int row = 0; row < 4; ++row) b[row * 8] = uint8_t(row);
        // Selecting a field leaves the pixels in place: the height is halved and row bytes double
        // from 8 to 16, so a step skips the other field's row.
        field.SelectField(second);
        EXPECT_EQ(field.GetHeight(), 2);
        EXPECT_EQ(field.GetRowBytes(), 16);
        EXPECT_EQ(ImageRow(field, 0)[0], second ? 1 : 0);
        EXPECT_EQ(ImageRow(field, 1)[0], second ? 3 : 2);
    }
    // A bottom-up image of even height: `second` selects the odd picture rows.
    XIImageNative up(32, 2, 4);
    // Rows are numbered through ImageRow, which counts from the top of the picture. Here picture
    // rows 1 and 3 are memory rows 2 and 0, so the field starts elsewhere in memory than in the
    // top-down case.
    for (int row = 0; row < 4; ++row) ImageRow(up, row)[0] = uint8_t(row);
    up.SelectField(true);
    EXPECT_EQ(up.GetHeight(), 2);
    EXPECT_EQ(ImageRow(up, 0)[0], 1);
    EXPECT_EQ(ImageRow(up, 1)[0], 3);
}

TEST(KIV_SUITE(XIImageNative), AttachPixelsDescribesCallerMemory) {
    uint32_t pixels[6] = {};
    XIImageNative image(32, 0, 0);
    EXPECT_EQ(image.GetBaseAddress(), nullptr);
    // The sign means the opposite of what it does in the constructor: a negative height attaches
    // memory as bottom-up, a positive one as top-down.
    image.AttachPixels(3, -2, 12, pixels);
    EXPECT_TRUE(image.IsBottomUp());
    EXPECT_EQ(image.GetHeight(), 2);
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(image.GetBaseAddress(), pixels);
    EXPECT_EQ(image.GetWhiteLevel(), 255);
    image.AttachPixels(3, 2, 12, pixels);
    EXPECT_FALSE(image.IsBottomUp());
    EXPECT_FALSE(image.OwnsMemory());  // destroying the image leaves the array alone
}

// Counts destructions so tests can see that an image is freed exactly once.
class CountedImage : public XIImageNative {
public:
    static inline int destroyed = 0;
    CountedImage(int32_t w, int32_t h) : XIImageNative(kWorldBitDepth, w, h) {}
    ~CountedImage() override { ++destroyed; }
};

TEST(KIV_SUITE(XIImageNative), ReleaseOfLastReferenceDeletes) {
    CountedImage::destroyed = 0;
    auto* image = new CountedImage(2, 2);
    EXPECT_EQ(image->Retain(), 1);
    EXPECT_EQ(image->Retain(), 2);
    EXPECT_EQ(image->Release(), 1);
    EXPECT_EQ(CountedImage::destroyed, 0);
    // A new image has a count of 0, and Release deletes it when the count returns to 0. The
    // pointer must not be used after this line, so the next check reads the static counter.
    EXPECT_EQ(image->Release(), 0);
    EXPECT_EQ(CountedImage::destroyed, 1);
}

TEST(KIV_SUITE(XGWorldImage), WorldsShareAnOwnedImageOnce) {
    CountedImage::destroyed = 0;
    auto* image = new CountedImage(3, 3);
    {
        // The cast selects the constructor that takes a reference; passed as an XIImage pointer,
        // the image would just be borrowed.
        XGWorld a(static_cast<XIImageAlloc*>(image));
        EXPECT_EQ(image->GetRefCount(), 1);
        {
            XGWorld b(a);
            EXPECT_EQ(image->GetRefCount(), 2);
            PixWorld c;
            c = b;
            EXPECT_EQ(image->GetRefCount(), 3);
            EXPECT_EQ(c.GetImage(), image);
        }
        // b and c have both given up their references here; a holds the last one.
        EXPECT_EQ(image->GetRefCount(), 1);
        EXPECT_EQ(CountedImage::destroyed, 0);
    }
    EXPECT_EQ(CountedImage::destroyed, 1);

    // UseImage drops the owned reference; the world then only borrows.
    CountedImage::destroyed = 0;
    XIImageNative borrowed(kWorldBitDepth, 2, 2);
    auto* owned = new CountedImage(2, 2);
    XGWorld w(static_cast<XIImageAlloc*>(owned));
    w.UseImage(&borrowed);
    EXPECT_EQ(CountedImage::destroyed, 1);
    EXPECT_EQ(w.GetImage(), &borrowed);
    EXPECT_EQ(w.GetOwnedImage(), nullptr);
    // Adopting the borrowed-style image it already uses makes it owned.
    auto* adopted = new CountedImage(2, 2);
    w.UseImage(adopted);
    // UseImage took no reference, so the count goes from 0 to 1 here, and AdoptImage(nullptr) then
    // deletes the image. Together with owned, that makes 2 destructions.
    w.AdoptImage(adopted);
    EXPECT_EQ(adopted->GetRefCount(), 1);
    w.AdoptImage(nullptr);
    EXPECT_EQ(CountedImage::destroyed, 2);
    EXPECT_FALSE(w.HasPixels());
}

}  // namespace
}  // namespace XIImageNativeTests
