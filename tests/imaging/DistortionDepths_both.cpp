// The distortion process, the polygon form of the resample process and the
// straight-sum division at the pixel depth of each build.
#include <gtest/gtest.h>

#include <cstring>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/process/DistortionProcess.h"
#include "imaging/process/ResampleProcess.h"
#include "BackEnd/Sampling/MotionBlurResample.h"
#include "imaging/resample/PolygonMatrix.h"
#include "params/HostFake.h"

namespace DistortionDepthsTests {
namespace {

void Pattern(XGWorld& w) {
    for (int32_t y = 0; y < w.GetHeight(); ++y)
        for (int32_t x = 0; x < w.GetWidth(); ++x)
            w.GetRow(y).row[x] = Pixel{Channel((x * 977 + 13) % kWhite), Channel((y * 3331 + 7) % kWhite),
                                       Channel((x * y * 71) % kWhite), Channel(kWhite)};
}

// Only the size of a is read, so b must be at least as large.
bool SameRows(const XGWorld& a, const XGWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetRow(y).row, b.GetRow(y).row, sizeof(Pixel) * size_t(a.GetWidth())) != 0) return false;
    return true;
}

TEST(KIV_SUITE(DistortionDepth), IdentityAndWholePixelShift) {
    FakeHost host;
    XGWorld src(40, 24), dst(40, 24), shifted(40, 24);
    Pattern(src);
    for (const bool area : {true, false}) {
        for (const int32_t dx : {0, 2}) {
            // One node more than pixels each way, since a pixel is the quad between four nodes.
            FixedDistortionMap map(false, 41, 25, true);
            for (int32_t r = 0; r <= 24; ++r) {
                // Nodes hold y before x in 1/256 pixel: with dx = 2, column 0 stores 512 and reads
                // source column 2.
                for (int32_t c = 0; c <= 40; ++c) map.Row(r)[c] = MapNode{256 * r, 256 * (c + dx)};
                map.SetRowSpan(r, 0, 40);
            }
            FilterUtil sampler(&src, kFilterSampleNearest);
            XGWorld& out = dx == 0 ? dst : shifted;
            DistortionProcess p(&host, out, src, map, &sampler, area, 0, nullptr, 0, 0.0f, nullptr, false);
            p.Run();
        }
        EXPECT_TRUE(SameRows(src, dst)) << area;
        // Columns 38 and 39 map to source columns 40 and 41, past its edge, so only 38 pixels are
        // compared.
        for (int32_t y = 0; y < 24; ++y)
            EXPECT_EQ(std::memcmp(shifted.GetRow(y).row, src.GetRow(y).row + 2, sizeof(Pixel) * 38), 0) << y;
    }
}

TEST(KIV_SUITE(DistortionDepth), IdentityPolygonCopies) {
    FakeHost host;
    XGWorld src(48, 20), dst(48, 20);
    Pattern(src);
    // Points are y first, then x, while the sourceRect below takes x first. The same quad on both
    // sides makes the mapping the identity.
    PolygonPoint quad[4] = {{0, 0}, {0, 48}, {20, 48}, {20, 0}};
    PolygonMatrix m(quad, quad, nullptr, nullptr, &host, MakeRect(0, 0, 20, 48), false);
    const PolygonMatrix* matrices[1] = {&m};
    PolygonResampleSettings s;
    s.matrices = matrices;
    s.sourceRect = kivgeom::QuadRect{0, 0, 48, 20};
    ResampleProcess p(&host, dst, src, s);
    p.Run();
    EXPECT_TRUE(SameRows(src, dst));
}

// Two whole pixels, one white and one clear: their mean (the 8-bit quotient
// carries its 256/255 scale, 127.5 x 256 / 255 -> 128).
TEST(KIV_SUITE(DistortionDepth), DivideSumsOfTwoPixels) {
    // A whole pixel weighs 65536, so the total weight is 2 x 65536. Colour is divided by that
    // weight, not by alpha.
    const uint64_t sums[4] = {uint64_t(kWhite) * 65536u, 0, uint64_t(kWhite) * 65536u, uint64_t(kWhite) * 65536u};
    Pixel p;
    DivideSums(p, sums, 2 * 65536u);
    // The 16-bit quotient has no such scale and is exactly half of white.
    const int half = kIs16Bit ? 0x4000 : 128;
    EXPECT_EQ(p.b, half);
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(p.a, half);
}

}  // namespace
}  // namespace DistortionDepthsTests
