// Exact 8-bit values of the coverage "over".
#include <gtest/gtest.h>

#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "XPlatform/Classes/CompositeOverWithOpacity.h"

namespace CompositeOverWithOpacityTests {
using namespace comptest;

namespace {

struct OverCase {
    const char* name;
    Pixel dst;
    Pixel src;
    int32_t k;
    Pixel expected;
};

TEST(CompositeOverWithOpacity, ExactValues) {
    const Pixel src = Px(200, 100, 0, 33);
    const OverCase cases[] = {
        {"k 0 leaves dst", Px(1, 2, 3, 4), src, 0, Px(1, 2, 3, 4)},
        {"negative k leaves dst", Px(1, 2, 3, 4), src, -5, Px(1, 2, 3, 4)},
        {"k 255 copies all four bytes", Px(1, 2, 3, 4), src, 255, src},
        {"k 300 copies", Px(1, 2, 3, 4), src, 300, src},
        {"transparent dst takes src with alpha k", Px(1, 2, 3, 0), src, 100, Px(200, 100, 0, 100)},
        // opaque: d + ((s - d) * k >> 8), arithmetic shift for negative steps
        {"opaque dst", Px(100, 200, 50, 255), src, 128, Px(150, 150, 25, 255)},
        // d = (127 * 128) >> 8 = 63, alpha 191, colour 31900 / 191 = 167.02
        {"mixed", Px(100, 100, 100, 128), Px(200, 200, 200, 0), 128, Px(167, 167, 167, 191)},
        // n = 99 + (156 * 179 >> 8) = 208; 2079 / 208 = 9.995 rounds up to 10
        // through the reciprocal; the other two channels are exact
        {"reciprocal within 1", Px(0, 0, 255, 179), Px(21, 0, 255, 9), 99, Px(10, 0, 255, 208)},
    };
    for (const OverCase& c : cases) {
        Pixel d = c.dst;
        CompositeOverWithOpacity(d, c.src, c.k);
        EXPECT_EQ(Str(d), Str(c.expected)) << c.name;
    }
}

}  // namespace
}  // namespace CompositeOverWithOpacityTests
