// The drop shadow's picture-over-shadow composite at 16 bits: the picture's
// alpha, the shadow's alpha and their mixes on the 0x8000 scale (no 8-bit
// alpha in between), and the alpha sum divided through a 2^31 reciprocal.
#include <gtest/gtest.h>

#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/WorldTestUtil.h"
#include "imaging/dve/DropShadow.h"
#include "params/HostFake.h"

KIV_BEGIN_DEPTH
namespace DropShadow16Tests {
namespace {

#if KIV_DEPTH == 16

using namespace worldtest;

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr int32_t kGrey = (90 * 257) >> 1;  // 90 widened: 11565

bool InBox(int x, int y, int dx = 0, int dy = 0) { return x >= 4 + dx && x < 12 + dx && y >= 3 + dy && y < 9 + dy; }

// An opaque grey box at (4, 3), 8 x 6, shadowed 3 right and 2 down.
void Composite(XGWorld& out, float opacityPercent, int32_t sourceOpacity) {
    FakeHost host;
    PixWorld src(20, 16);
    Paint(src, [](int x, int y) { return InBox(x, y) ? Px(kGrey, kGrey, kGrey, 0x8000) : Px(0, 0, 0, 0); });
    const float offset[2] = {2.0f, 3.0f};
    const int32_t shift[2] = {0, 0};
    SimpleShadow s(7, &host, src, out, kRed, offset, shift, opacityPercent, 0.0f, true, nullptr, 5, 1.0f);
    s.RenderComposited(sourceOpacity);
}

TEST(DropShadow16, CompositeKeepsSixteenBitAlphas) {
    PixWorld full(20, 16);
    Composite(full, 100.0f, 256);
    EXPECT_TRUE(Same(At(full, 4, 3), Px(kGrey, kGrey, kGrey, 0x8000)));
    EXPECT_TRUE(Same(At(full, 14, 10), Px(0, 0, 0x8000, 0x8000)));  // the shadow alone
    EXPECT_EQ(At(full, 0, 0).a, 0);

    // Half the picture's opacity: alpha 0x4000 over nothing; over a full
    // shadow the colour is shadow + ((picture - shadow) x 0x4000 >> 15).
    PixWorld half(20, 16);
    Composite(half, 100.0f, 128);
    EXPECT_TRUE(Same(At(half, 4, 3), Px(kGrey, kGrey, kGrey, 0x4000)));
    EXPECT_TRUE(Same(At(half, 8, 6), Px(5782, 5782, 22166, 0x8000)));

    // A half-opaque shadow under the half-opaque picture: A = 0x2000, the
    // sum 0x6000 divided through 2^31 / 0x6000 = 87381.
    PixWorld both(20, 16);
    Composite(both, 50.0f, 128);
    EXPECT_TRUE(Same(At(both, 8, 6), Px(7709, 7709, 18632, 0x6000)));
    EXPECT_TRUE(Same(At(both, 14, 10), Px(0, 0, 0x8000, 0x4000)));
}

#endif

}  // namespace
}  // namespace DropShadow16Tests
KIV_END_DEPTH
