// Lights in the resample process's polygon form, driven the way the DVE
// drives them (through the polygon light blur): band boundaries and gaps do
// not change a lit picture, a second light writes the destination from the
// first light's row, columns beside the polygon keep what the destination
// held, and the process refuses light sets it cannot run.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/PolygonTestUtil.h"
#include "imaging/dve/PolygonLightBlur.h"
#include "imaging/process/ResampleProcess.h"
#include "imaging/resample/PolygonMatrix.h"
#include "params/HostFake.h"

namespace ResampleProcessLightsTests {
namespace {

constexpr int32_t kFilterId = 7;
constexpr int32_t kW = 64, kH = 48;

struct NoPoolHost : FakeHost {
    MultiProcessor* GetPool() override { return nullptr; }
};

// A tipped quad inside the 64 x 48 frame; the source is 40 x 32.
const PolygonPoint kQuad[4] = {{6.0f, 12.0f}, {4.0f, 54.0f}, {42.0f, 60.0f}, {44.0f, 5.0f}};

using Lights = PolygonTestLights;

XGWorld Render(Host& host, const Lights& l, int32_t count, uint32_t fill = 0u,
               const PolygonCorners* subFrames = nullptr, int32_t subFrameCount = 0) {
    const XGWorld src = Pattern(40, 32);
    PolygonPoint source[4];
    RectPoints(source, 0, 0, 32, 40);
    PolygonBlurSettings s;
    s.destinationPoints = kQuad;
    s.sourcePoints = source;
    s.lightCount = count;
    if (subFrames) {
        s.polygonCorners = subFrames;
        s.multiple = true;
        s.polygonCount = subFrameCount;
        s.subFrames = subFrameCount;
    }
    XGWorld dst(kW, kH);
    dst.Fill(fill);
    PolygonLightBlur blur(kFilterId, &host, dst, s, l.spot.data(), l.apply.data(), l.edge.data());
    EXPECT_TRUE(blur.Render(src));
    return dst;
}

bool Same(const Pixel& a, const Pixel& b) { return std::memcmp(&a, &b, sizeof(Pixel)) == 0; }

int32_t CountDifferences(const XGWorld& a, const XGWorld& b) {
    int32_t n = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) n += Same(a.GetRow(y).row[x], b.GetRow(y).row[x]) ? 0 : 1;
    return n;
}

// Each band computes the light values of its rows one line ahead; a band
// boundary must not lose or repeat them.  Pooled (16 bands of 3 rows) and
// inline (one band) renders agree pixel for pixel, with one and three
// lights, one and three sub-frames, in both qualities.
TEST(ResampleProcessLights, BandsDoNotChangeTheLitPicture) {
    Lights l;
    l.Spot(0, 20.0f, 30.0f, 35.0f);
    l.Spot(1, 30.0f, 20.0f, 25.0f);
    l.Spot(2, 12.0f, 45.0f, 20.0f);
    l.apply[0].dim = 60.0f;
    PolygonCorners frames[3];
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i) frames[k].points[i] = {kQuad[i].first + k * 0.7f, kQuad[i].second + k * 1.3f};
    for (const int32_t quality : {2, 1})
        for (const int32_t count : {1, 3})
            for (const bool blurred : {false, true}) {
                FakeHost pooled;
                NoPoolHost single;
                pooled.quality = single.quality = quality;
                const XGWorld a = Render(pooled, l, count, 0u, blurred ? frames : nullptr, 3);
                const XGWorld b = Render(single, l, count, 0u, blurred ? frames : nullptr, 3);
                EXPECT_EQ(CountDifferences(a, b), 0) << quality << " " << count << " " << blurred;
                // The light is there: the lit centre is brighter than the unlit render.
                const XGWorld dark = Render(single, Lights(), 0, 0u, blurred ? frames : nullptr, 3);
                EXPECT_GT(int(a.GetRow(20).row[30].g), int(dark.GetRow(20).row[30].g) + 10)
                    << quality << " " << count << " " << blurred;
            }
}

// Two lights whose cones do not meet: where only light 0 reaches, the
// picture is light 0's alone; where only light 1 reaches, light 1's alone;
// elsewhere the unlit picture.  (Light 0 writes a scratch row that light 1
// reads; light 1 writes the destination.)
TEST(ResampleProcessLights, TheSecondLightWritesTheDestinationFromTheFirstLightsRow) {
    NoPoolHost host;
    Lights both, first, second;
    both.Spot(0, 14.0f, 20.0f, 15.0f);
    both.Spot(1, 34.0f, 46.0f, 15.0f);
    first.Spot(0, 14.0f, 20.0f, 15.0f);
    second.Spot(0, 34.0f, 46.0f, 15.0f);
    const XGWorld two = Render(host, both, 2);
    const XGWorld zero = Render(host, first, 1);
    const XGWorld one = Render(host, second, 1);
    const XGWorld none = Render(host, Lights(), 0);
    int32_t litByZero = 0, litByOne = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const Pixel& p = two.GetRow(y).row[x];
            const bool z = !Same(zero.GetRow(y).row[x], none.GetRow(y).row[x]);
            const bool o = !Same(one.GetRow(y).row[x], none.GetRow(y).row[x]);
            ASSERT_FALSE(z && o) << "the cones meet at " << y << "," << x;
            if (z) ++litByZero;
            if (o) ++litByOne;
            const Pixel& expected = z ? zero.GetRow(y).row[x] : o ? one.GetRow(y).row[x] : none.GetRow(y).row[x];
            ASSERT_TRUE(Same(p, expected)) << y << "," << x;
        }
    EXPECT_GT(litByZero, 10);
    EXPECT_GT(litByOne, 10);
}

// A lit row is rendered over a copy of the destination row, so the columns
// beside the polygon keep what the destination held (a light that does not
// dim leaves them alone).
TEST(ResampleProcessLights, ColumnsBesideThePolygonKeepTheDestination) {
    FakeHost host;
    Lights l;
    l.Spot(0, 20.0f, 30.0f, 60.0f);
    const uint32_t marker = 0x80402010u;
    const XGWorld dst = Render(host, l, 1, marker);
    const XGWorld plain = Render(host, Lights(), 0, marker);
    // Row 24 crosses the quad from about column 8 to 58.
    for (const int32_t x : {0, 1, 2, 62, 63}) {
        EXPECT_TRUE(Same(dst.GetRow(24).row[x], plain.GetRow(24).row[x])) << x;
        EXPECT_EQ(dst.GetRow(24).row[x].a, Channel(0x80)) << x;
    }
    EXPECT_FALSE(Same(dst.GetRow(24).row[30], plain.GetRow(24).row[30]));
}

TEST(ResampleProcessLights, Refusals) {
    FakeHost host;
    XGWorld src(10, 10), dst(10, 10);
    PolygonPoint quad[4];
    RectPoints(quad, 0, 0, 10, 10);
    PolygonLightMatrix m(quad, quad, nullptr, nullptr, &host, MakeRect(0, 0, 10, 10));
    const PolygonMatrix* matrices[1] = {&m};
    PolygonResampleSettings s;
    s.matrices = matrices;
    s.sourceRect = kivgeom::QuadRect{0, 0, 10, 10};
    ThreeDSpotLight* none[4] = {nullptr, nullptr, nullptr, nullptr};
    s.lights = none;
    for (const int32_t count : {4, -1, 1}) {
        s.lightCount = count;
        EXPECT_THROW(ResampleProcess(&host, dst, src, s), std::invalid_argument) << count;
    }
    s.lights = nullptr;
    EXPECT_THROW(ResampleProcess(&host, dst, src, s), std::invalid_argument);
    s.lightCount = 0;
    EXPECT_NO_THROW(ResampleProcess(&host, dst, src, s));
}

}  // namespace
}  // namespace ResampleProcessLightsTests
