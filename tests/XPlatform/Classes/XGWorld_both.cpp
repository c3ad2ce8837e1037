/*
 * Checks how XGWorld and PixWorld stand between callers and an image: row access, reported format,
 * reallocation, allocation failure and cached bounds. A world built from an XIImage pointer
 * borrows the image; one built from an XIImageAlloc pointer owns it and may replace it.
 * OtherDepthImage has the depth this build does not use, and its destruction counter shows when an
 * owned image is let go.
 */
#include <gtest/gtest.h>

#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/XIImageNative.h"
#include "XPlatform/Toolbox/LException.h"
#include "XPlatform/Classes/WorldTestUtil.h"

namespace XGWorldTests {
using namespace worldtest;

namespace {

constexpr int32_t kOtherDepth = kIs16Bit ? 32 : 64;

class OtherDepthImage : public XIImageNative {
public:
    static inline int destroyed = 0;
    OtherDepthImage() : XIImageNative(kOtherDepth, 3, 3) {}
    ~OtherDepthImage() override { ++destroyed; }
};

TEST(KIV_SUITE(XGWorld), GetRowHidesTheMemoryOrder) {
    XGWorld up(3, 4);  // new images are bottom-up
    ASSERT_TRUE(up.HasPixels());
    ASSERT_TRUE(up.IsBottomUp());
    const int32_t pitch = up.GetRowBytes();
    auto* base = static_cast<uint8_t*>(up.GetBaseAddress());
    PixelRowRef r0 = up.GetRow(0);
    // In a bottom-up image of 4 rows, picture row 0 lies 3 pitches past the base, and stepping
    // down the picture means going back in memory.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(r0.row), base + 3 * pitch);  // highest-addressed row
    EXPECT_EQ(r0.step, -pitch);
    EXPECT_EQ(r0.width, 3);
    EXPECT_EQ(r0.Below(1), up.GetRow(1).row);

    up.SetBottomUp(false);
    PixelRowRef t0 = up.GetRow(0);
    // Changing the orientation moves no memory: the same base now holds row 0.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(t0.row), base);
    EXPECT_EQ(t0.step, pitch);
    EXPECT_EQ(t0.Below(3), up.GetRow(3).row);
}

TEST(KIV_SUITE(XGWorld), AnswersThisBuildsFormatWhateverTheImage) {
    XIImageNative other(kOtherDepth, 4, 2);
    XGWorld w(static_cast<XIImage*>(&other));
    // The world reports the build's depth even though the image has another; the real depth comes
    // from the image itself.
    EXPECT_EQ(w.GetBitDepth(), kIs16Bit ? 64 : 32);
    EXPECT_EQ(w.GetImage()->GetBitDepth(), kOtherDepth);
    EXPECT_EQ(w.GetWhiteLevel(), kWhite);
    EXPECT_EQ(w.GetColorSpace(), 0x42475241);
    EXPECT_EQ(w.GetWidth(), 4);
    EXPECT_EQ(w.GetHeight(), 2);
    EXPECT_EQ(w.GetOwnedImage(), nullptr);

    XGWorld empty;
    EXPECT_EQ(empty.GetWidth(), 0);
    EXPECT_EQ(empty.GetHeight(), 0);
    EXPECT_EQ(empty.GetRowBytes(), 0);
    EXPECT_EQ(empty.GetBaseAddress(), nullptr);
    EXPECT_FALSE(empty.IsBottomUp());
    EXPECT_FALSE(empty.IsReadOnly());
    EXPECT_FALSE(empty.HasPixels());
    EXPECT_EQ(empty.GetImage(), nullptr);
    EXPECT_EQ(empty.GetBounds(), Rect{});
    XGWorld fromNull(static_cast<const Rect*>(nullptr));
    EXPECT_FALSE(fromNull.HasPixels());
}

TEST(KIV_SUITE(XGWorld), ReallocateKeepsOrReplacesTheImage) {
    const Rect r = MakeRect(10, 20, 14, 25);  // 5 wide, 4 high
    XGWorld w(&r);
    ASSERT_TRUE(w.HasPixels());
    EXPECT_EQ(w.GetBounds(), MakeRect(0, 0, 4, 5));
    At(w, 1, 1) = Px8(1, 2, 3, 4);
    void* before = w.GetBaseAddress();
    EXPECT_TRUE(w.Reallocate(MakeRect(0, 0, 4, 5)));
    EXPECT_EQ(w.GetBaseAddress(), before);
    EXPECT_TRUE(Same(At(w, 1, 1), Px8(1, 2, 3, 4)));

    EXPECT_TRUE(w.Reallocate(MakeRect(0, 0, 2, 2)));
    EXPECT_EQ(w.GetWidth(), 2);
    // Pixel (1, 1) exists at both sizes, so old content would show here if it had been carried
    // over.
    EXPECT_TRUE(Same(At(w, 1, 1), Px(0, 0, 0, 0)));

    // An owned image of the other depth is dropped for a fresh one of ours.
    OtherDepthImage::destroyed = 0;
    // The size stays 3 x 3, so it is the depth alone that forces the replacement; the cast selects
    // the owning constructor.
    XGWorld other(static_cast<XIImageAlloc*>(new OtherDepthImage));
    EXPECT_TRUE(other.Reallocate(MakeRect(0, 0, 3, 3)));
    EXPECT_EQ(OtherDepthImage::destroyed, 1);
    EXPECT_EQ(other.GetImage()->GetBitDepth(), kWorldBitDepth);
}

TEST(KIV_SUITE(XGWorld), AllocationFailureThrowsOnlyWhenAsked) {
    XGWorld w(4, 4);
    // 40000 rows is above the limit of 32767. A failed call also gives up the 4 x 4 pixels the
    // world had, so callers cannot fall back on them.
    EXPECT_NO_THROW(EXPECT_FALSE(w.AllocateSize(100, 40000, false)));
    EXPECT_FALSE(w.HasPixels());
    EXPECT_NO_THROW(EXPECT_FALSE(w.AllocateSize(-3, 10, false)));
    EXPECT_FALSE(w.HasPixels());
    try {
        w.AllocateSize(100, 40000, true);
        FAIL() << "expected an exception";
    } catch (const LException& e) {
        EXPECT_EQ(e.GetErrorCode(), -108);
    }
    EXPECT_THROW(w.Allocate(MakeRect(0, 0, 0, 5), true), LException);
    EXPECT_TRUE(w.AllocateSize(7, 3, true));
    EXPECT_EQ(w.GetWidth(), 7);

    PixWorld model(9, 2);
    XGWorld like;
    EXPECT_TRUE(like.AllocateLike(model, true));
    EXPECT_EQ(like.GetBounds(), MakeRect(0, 0, 2, 9));
}

TEST(KIV_SUITE(XGWorld), PixWorldBoundsRefreshOnlyOnRequest) {
    PixWorld w(6, 3);
    Rect* bounds = w.GetBounds();
    EXPECT_EQ(*bounds, MakeRect(0, 0, 3, 6));
    w.Reallocate(MakeRect(0, 0, 2, 2));
    // The pointer still shows the old size after Reallocate; the next GetBounds call brings the
    // new one, so this check must come before it.
    EXPECT_EQ(*bounds, MakeRect(0, 0, 3, 6));
    EXPECT_EQ(*w.GetBounds(), MakeRect(0, 0, 2, 2));
    PixWorld copy(w);
    EXPECT_EQ(copy.GetBaseAddress(), w.GetBaseAddress());
}

}  // namespace
}  // namespace XGWorldTests
