// The resample process: band jobs that each own a motion-blur resampler,
// row spans, and the refusal of perspective placements.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/process/ResampleProcess.h"
#include "params/HostFake.h"

namespace {

using kivgeom::QuadRect;

void Pattern(XGWorld& w) {
    for (int32_t y = 0; y < w.GetHeight(); ++y)
        for (int32_t x = 0; x < w.GetWidth(); ++x)
            w.GetRow(y).row[x] = Pixel{Channel(x * 3), Channel(y * 5), Channel((x ^ y) & 255), Channel(255)};
}

bool SameRows(const XGWorld& a, const XGWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetRow(y).row, b.GetRow(y).row, sizeof(Pixel) * size_t(a.GetWidth())) != 0) return false;
    return true;
}

TEST(ResampleProcess, IdentityPlacementCopies) {
    FakeHost host;
    XGWorld src(64, 40), dst(64, 40);
    Pattern(src);
    dst.Fill(0);
    const float corners[8] = {0, 0, 0, 64, 40, 64, 40, 0};
    ResampleSettings s;
    s.corners = corners;
    s.sourceRect = QuadRect{0, 0, 64, 40};
    ResampleProcess p(&host, dst, src, s);
    p.Run();
    EXPECT_FALSE(p.IsAborted());
    EXPECT_TRUE(SameRows(src, dst));
}

// A rotated placement rendered in bands on the pool equals the same render
// in one band on the calling thread.
TEST(ResampleProcess, PoolMatchesOneBand) {
    FakeHost host;
    XGWorld src(200, 120);
    Pattern(src);
    const float c = 0.8660254f, s30 = 0.5f;
    // The source rotated 30 degrees about its centre.
    float corners[8];
    const float pts[4][2] = {{0, 0}, {0, 200}, {120, 200}, {120, 0}};
    for (int i = 0; i < 4; ++i) {
        const float y = pts[i][0] - 60.0f, x = pts[i][1] - 100.0f;
        corners[2 * i] = 60.0f + x * s30 + y * c;
        corners[2 * i + 1] = 100.0f + x * c - y * s30;
    }
    ResampleSettings settings;
    settings.corners = corners;
    settings.sourceRect = QuadRect{0, 0, 200, 120};
    XGWorld pooled(200, 120), inline1(200, 120);
    pooled.Fill(0);
    inline1.Fill(0);
    ResampleProcess a(&host, pooled, src, settings);
    a.Run();
    struct NoPoolHost : FakeHost {
        MultiProcessor* GetPool() override { return nullptr; }
    } single;
    ResampleProcess b(&single, inline1, src, settings);
    b.Run();
    EXPECT_TRUE(SameRows(pooled, inline1));
    // The centre keeps its pixel's neighbourhood; the corners are clear.
    EXPECT_EQ(pooled.GetRow(0).row[0].a, 0);
    EXPECT_EQ(pooled.GetRow(60).row[100].a, 255);
}

TEST(ResampleProcess, RectSpans) {
    FakeHost host;
    XGWorld src(10, 10), dst(10, 10);
    const float corners[8] = {0, 0, 0, 10, 10, 10, 10, 0};
    ResampleSettings s;
    s.corners = corners;
    s.sourceRect = QuadRect{0, 0, 10, 10};
    ResampleProcess p(&host, dst, src, s);
    p.SetRectSpans(MakeRect(2, -3, 5, 20));
    EXPECT_FALSE(p.IsRowActive(1));
    EXPECT_TRUE(p.IsRowActive(2));
    EXPECT_TRUE(p.IsRowActive(5));
    EXPECT_FALSE(p.IsRowActive(6));
    EXPECT_EQ(p.GetFirstColumn(3), 0);
    EXPECT_EQ(p.GetLastColumn(3), 10);
    // Left beyond the width or a negative right: no row is active.
    for (const Rect r : {MakeRect(0, 11, 9, 12), MakeRect(0, -5, 9, -1)}) {
        p.SetRectSpans(r);
        for (int32_t y = 0; y < 10; ++y) EXPECT_FALSE(p.IsRowActive(y));
    }
    // Inactive rows keep the destination.
    src.Fill(0xFFFFFFFFu);
    dst.Fill(0xFF000000u);
    p.SetRectSpans(MakeRect(0, 0, 4, 10));
    p.Run();
    EXPECT_EQ(dst.GetRow(4).row[3].r, 255);
    EXPECT_EQ(dst.GetRow(5).row[3].r, 0);
}

TEST(ResampleProcess, PerspectiveIsRefused) {
    FakeHost host;
    XGWorld src(10, 10), dst(10, 10);
    const float trapezoid[8] = {0, 3, 0, 7, 10, 10, 10, 0};
    ResampleSettings s;
    s.corners = trapezoid;
    s.sourceRect = QuadRect{0, 0, 10, 10};
    EXPECT_THROW(ResampleProcess(&host, dst, src, s), std::invalid_argument);
    s.corners = nullptr;
    EXPECT_THROW(ResampleProcess(&host, dst, src, s), std::invalid_argument);
}

}  // namespace
