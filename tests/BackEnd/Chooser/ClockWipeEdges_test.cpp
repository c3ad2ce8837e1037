// The clock wipe's map against the exact sector: pixels wholly inside are
// 1024, wholly outside 0, and a pixel cut by one boundary line takes the
// area on the sector's side (checked against a fine supersampling).
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/chooser/PixelChooser.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/XGWorld.h"
#include "params/HostFake.h"
#include "shell/TestEffects.h"

namespace ClockWipeEdgesTests {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Whether (x, y) lies in the sector from start to end degrees (y down).
bool InSector(double x, double y, double cx, double cy, double start, double end) {
    double a = std::atan2(y - cy, x - cx) * 180.0 / kPi;
    double f = std::fmod(a - start, 360.0);
    if (f < 0) f += 360.0;
    return f <= end - start;
}

// The area of pixel (c, r) inside the sector, by 64 x 64 samples.
double SampledArea(int c, int r, double cx, double cy, double start, double end, int& cornersIn) {
    cornersIn = 0;
    for (int k = 0; k < 4; ++k) cornersIn += InSector(c + (k & 1), r + (k >> 1), cx, cy, start, end);
    int inside = 0;
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 64; ++i) inside += InSector(c + (i + 0.5) / 64.0, r + (j + 0.5) / 64.0, cx, cy, start, end);
    return inside / 4096.0;
}

TEST(ClockWipeEdges, MapFollowsTheExactSector) {
    struct Case {
        float from, to;  // percent of a turn
        float cx, cy;    // centre, fractions of the frame
    };
    for (const Case& t : {Case{10.0f, 35.0f, 0.5f, 0.5f}, Case{-20.0f, 15.0f, 0.43f, 0.61f},
                          Case{60.0f, 95.0f, 0.3f, 0.37f}, Case{5.0f, 80.0f, 0.52f, 0.48f}}) {
        SCOPED_TRACE(t.from);
        FakeHost host;
        XGWorld world(64, 48);
        KeyFrame kf{kTestFilterId, &host};
        kf.SetValue(kChooserModeId, 1);
        kf.SetValue(kChooserRegionId, 7);
        kf.SetFloat(kChooserAngleFromId, t.from / 100.0f * 360.0f);
        kf.SetFloat(kChooserAngleToId, t.to / 100.0f * 360.0f);
        kf.SetFloat(kChooserAngleBlendId, 0.0f);
        kf.SetFloat(kChooserCentreXId, t.cx);
        kf.SetFloat(kChooserCentreYId, t.cy);
        PixelChooserSetup setup(&host, kf, world);
        PixelChooser chooser(false, setup.GetRegionSettings(), &world, &host, 100.0f);
        ASSERT_EQ(chooser.GetKind(), kChooserClock);
        chooser.BuildMap(0, nullptr);
        const ChannelProcessMap* map = chooser.GetOwnMap();
        ASSERT_NE(map, nullptr);
        const double cx = chooser.GetSettings().centreX, cy = chooser.GetSettings().centreY;
        const double start = chooser.GetSettings().low, end = chooser.GetSettings().high;
        int cut = 0;
        for (int r = 0; r < 48; ++r)
            for (int c = 0; c < 64; ++c) {
                int corners = 0;
                const double area = SampledArea(c, r, cx, cy, start, end, corners);
                const int32_t w = map->GetRow(r)[c];
                // Pixels near the centre see both boundaries: only the range.
                if (std::hypot(c + 0.5 - cx, r + 0.5 - cy) < 2.0) {
                    EXPECT_GE(w, 0);
                    EXPECT_LE(w, 1024);
                    continue;
                }
                if (area == 1.0 && corners == 4) EXPECT_EQ(w, 1024) << c << "," << r;
                else if (area == 0.0 && corners == 0) EXPECT_EQ(w, 0) << c << "," << r;
                else {
                    ++cut;
                    EXPECT_NEAR(w / 1024.0, area, 0.02) << c << "," << r;
                }
            }
        EXPECT_GT(cut, 20);
    }
}

}  // namespace
}  // namespace ClockWipeEdgesTests
