// The wipes' drop shadow made in bands of rows on the pool against its plain
// form over the whole frame: the same bytes at any thread count, over odd
// sizes, offsets inside and past the frame, and radii from none to past the
// frame's size.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "helpers/TransitionAnimation.h"

KIV_BEGIN_DEPTH
namespace DropShadowTests {
namespace {

// Pixels of every alpha, fully transparent and opaque ones among them.
void FillMixed(PixWorld& w, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> channel(0, kWhite), kind(0, 3);
    for (int32_t y = 0; y < w.GetHeight(); ++y)
        for (int32_t x = 0; x < w.GetWidth(); ++x) {
            Pixel& p = w.GetRow(y).row[x];
            p.b = Channel(channel(random));
            p.g = Channel(channel(random));
            p.r = Channel(channel(random));
            const int32_t k = kind(random);
            p.a = Channel(k == 0 ? 0 : k == 1 ? kWhite : channel(random));
        }
}

void ExpectSameBytes(const PixWorld& a, const PixWorld& b, const char* what) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x) {
            const Pixel& p = a.GetRow(y).row[x];
            const Pixel& q = b.GetRow(y).row[x];
            ASSERT_TRUE(p.b == q.b && p.g == q.g && p.r == q.r && p.a == q.a) << what << " at " << x << ", " << y;
        }
}

TEST(KIV_SUITE(DropShadowBands), EqualTheWholeFrameForm) {
    struct Case {
        int32_t width, height, ox, oy, radius;
        float strength;
        uint32_t colour;
    };
    const Case cases[] = {
        {37, 23, 14, 14, 5, 153.6f, 0xFF000000u},  // the defaults' look, scaled down
        {37, 23, -3, 2, 0, 256.0f, 0xFF4080C0u},   // no blur
        {41, 29, 0, 0, 1, 100.0f, 0xFFFFFFFFu},
        {64, 9, 70, -2, 3, 256.0f, 0xFF102030u},   // moved past the frame: no coverage
        {5, 3, 1, -1, 50, 200.0f, 0xFF00FF00u},    // windows far past both edges
        {1, 1, 0, 0, 2, 256.0f, 0xFF808080u},
        {3, 77, -1, 30, 12, 77.0f, 0xFFABCDEFu},
        // Enough pixels that sums taken in another order round differently
        // somewhere and move a byte.
        {999, 401, 7, 9, 9, 256.0f, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        PixWorld picture(c.width, c.height), under(c.width, c.height);
        FillMixed(picture, uint32_t(c.width * 131 + c.height));
        FillMixed(under, uint32_t(c.width * 17 + c.radius));
        DropShadowLook look;
        look.colour = c.colour;
        look.strength = c.strength;
        look.ox = c.ox;
        look.oy = c.oy;
        look.radius = c.radius;
        PixWorld plain(c.width, c.height);
        plain.CopyFrom(under);
        CompositeDropShadowPlain(picture, plain, look);
        // The rows are shared out in slices among the threads.
        for (const int32_t processors : {1, 2, 3, 9}) {
            SetProcessorCountOverride(processors);
            PixWorld banded(c.width, c.height);
            banded.CopyFrom(under);
            CompositeDropShadow(nullptr, picture, banded, look);
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", offset " << c.ox << ", " << c.oy
                                            << ", radius " << c.radius << ", " << processors << " processors");
            ExpectSameBytes(banded, plain, "banded");
        }
        SetProcessorCountOverride(0);
    }
}

// A picture that is transparent everywhere casts no shadow and covers
// nothing: the output stays as it was.
TEST(KIV_SUITE(DropShadowBands), ATransparentPictureLeavesTheOutput) {
    PixWorld picture(19, 11), out(19, 11), before(19, 11);
    picture.Fill(0u);
    FillMixed(out, 7);
    before.CopyFrom(out);
    DropShadowLook look;
    look.strength = 256.0f;
    look.ox = look.oy = 2;
    look.radius = 3;
    CompositeDropShadow(nullptr, picture, out, look);
    ExpectSameBytes(out, before, "transparent picture");
}

}  // namespace
}  // namespace DropShadowTests
KIV_END_DEPTH
