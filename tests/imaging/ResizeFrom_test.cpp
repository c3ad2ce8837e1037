// Resizing a world from another one.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/world/WorldResize.h"
#include "XPlatform/Classes/XGWorld.h"
#include "params/HostFake.h"

namespace ResizeFromTests {
namespace {

void Pattern(XGWorld& w) {
    for (int32_t y = 0; y < w.GetHeight(); ++y) {
        Pixel* r = w.GetRow(y).row;
        for (int32_t x = 0; x < w.GetWidth(); ++x)
            r[x] = Pixel32{uint8_t(x * 7 + y), uint8_t(x + y * 3), uint8_t((x ^ y) & 255), uint8_t(255 - x)};
    }
}

bool SamePixels(const XGWorld& a, const XGWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetRow(y).row, b.GetRow(y).row, sizeof(Pixel) * size_t(a.GetWidth())) != 0) return false;
    return true;
}

// The resize tries the aspect resampler and otherwise takes the polygon
// resampler's smooth mode, exactly as ResizePixMaps with both flags clear.
TEST(XGWorldResizeFrom, TriesAspectThenPolygon) {
    FakeHost host;
    XGWorld src(240, 162);
    Pattern(src);
    struct Case {
        int32_t width, height, path;
    };
    for (const Case c : {Case{240, 162, kResizeCopy}, Case{120, 81, kResizeAspect}, Case{240, 81, kResizeAspect},
                         Case{100, 70, kResizePolygon}, Case{300, 200, kResizePolygon}}) {
        XGWorld resized(c.width, c.height), reference(c.width, c.height);
        resized.Fill(0);
        reference.Fill(0);
        EXPECT_EQ(resized.ResizeFrom(7, &host, src), c.path) << c.width << "x" << c.height;
        EXPECT_EQ(ResizePixMaps(7, &host, src, reference, false, false), c.path);
        EXPECT_TRUE(SamePixels(resized, reference)) << c.width << "x" << c.height;
    }
    // The mode selects nothing: another mode gives the same pixels.
    XGWorld a(100, 70), b(100, 70);
    a.ResizeFrom(0, &host, src);
    b.ResizeFrom(3, &host, src);
    EXPECT_TRUE(SamePixels(a, b));
    // A flat grey stays grey through the polygon path.
    XGWorld grey(64, 48), small(50, 30);
    grey.Fill(0xFF808080u);
    EXPECT_EQ(small.ResizeFrom(0, &host, grey), kResizePolygon);
    EXPECT_EQ(small.GetRow(15).row[25].r, 0x80);
    EXPECT_EQ(small.GetRow(15).row[25].a, 255);
}

}  // namespace
}  // namespace ResizeFromTests
