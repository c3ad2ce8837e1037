// The resample process: band jobs that each own a motion-blur resampler,
// row spans, and the refusal of perspective placements.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "XPlatform/Classes/XGWorld.h"
#include "imaging/process/ResampleProcess.h"
#include "imaging/resample/PolygonMatrix.h"
#include "params/HostFake.h"

namespace ResampleProcessTests {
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

// ---- the polygon form ----

void Corners(PolygonPoint p[4], float top, float left, float bottom, float right) {
    p[0] = {top, left};
    p[1] = {top, right};
    p[2] = {bottom, right};
    p[3] = {bottom, left};
}

struct NoPoolHost : FakeHost {
    MultiProcessor* GetPool() override { return nullptr; }
};

// The identity quad copies the source one to one, in high quality (quad
// area sampling) and in draft quality (nearest pixels).
TEST(ResampleProcessPolygon, IdentityQuadCopies) {
    for (const int32_t quality : {2, 1}) {
        FakeHost host;
        host.quality = quality;
        XGWorld src(48, 30), dst(48, 30);
        Pattern(src);
        dst.Fill(0);
        PolygonPoint quad[4], rect[4];
        Corners(quad, 0, 0, 30, 48);
        Corners(rect, 0, 0, 30, 48);
        PolygonMatrix m(quad, rect, nullptr, nullptr, &host, MakeRect(0, 0, 30, 48), false);
        const PolygonMatrix* matrices[1] = {&m};
        PolygonResampleSettings s;
        s.matrices = matrices;
        s.sourceRect = QuadRect{0, 0, 48, 30};
        ResampleProcess p(&host, dst, src, s);
        EXPECT_TRUE(p.IsPolygonMode());
        p.Run();
        EXPECT_FALSE(p.IsAborted());
        EXPECT_TRUE(SameRows(src, dst)) << "quality " << quality;
    }
}

// A perspective quad (which the mapper form refuses) renders in bands on
// the pool exactly as in one band; rows outside the process's spans keep
// what the destination held, also where they split a band.
TEST(ResampleProcessPolygon, PerspectivePoolMatchesOneBand) {
    XGWorld src(160, 100);
    Pattern(src);
    PolygonPoint quad[4] = {{10.0f, 40.0f}, {5.0f, 130.0f}, {95.0f, 150.0f}, {80.0f, 15.0f}};
    PolygonPoint rect[4];
    Corners(rect, 0, 0, 100, 160);
    FakeHost pooledHost;
    NoPoolHost inlineHost;
    auto render = [&](Host& host, XGWorld& dst, int32_t gap) {
        dst.Fill(0x01020304u);
        PolygonMatrix m(quad, rect, nullptr, nullptr, &host, MakeRect(0, 0, 100, 160), false);
        const PolygonMatrix* matrices[1] = {&m};
        PolygonResampleSettings s;
        s.matrices = matrices;
        s.sourceRect = QuadRect{0, 0, 160, 100};
        ResampleProcess p(&host, dst, src, s);
        // The quad clips spans that start as whole lines; lines 0..4 are above
        // it and stay whole lines.
        std::vector<uint8_t> flags(100, 1);
        std::vector<int32_t> firsts(100, 0), ends(100, 160);
        m.ScanQuad(flags.data(), firsts.data(), ends.data(), 100);
        for (int32_t r = 0; r < 100; ++r)
            p.SetRowSpan(r, flags[size_t(r)] != 0 && r != gap, firsts[size_t(r)], ends[size_t(r)]);
        p.Run();
        EXPECT_FALSE(p.IsAborted());
    };
    XGWorld pooled(160, 100), single(160, 100), whole(160, 100);
    render(pooledHost, pooled, 50);
    render(inlineHost, single, 50);
    render(inlineHost, whole, -1);
    EXPECT_TRUE(SameRows(pooled, single));
    EXPECT_EQ(pooled.GetRow(50).row[80].a, 0x01);  // the inactive row is untouched
    EXPECT_EQ(pooled.GetRow(95).row[2].a, 0x01);   // the line holding the bottom: no span
    EXPECT_EQ(pooled.GetRow(0).row[0].a, 0);       // a whole line above it: clear
    EXPECT_EQ(pooled.GetRow(45).row[80].a, 255);   // inside: opaque source
    // The rows around the gap equal a render without it.
    for (int32_t r : {49, 51})
        EXPECT_EQ(std::memcmp(whole.GetRow(r).row, single.GetRow(r).row, sizeof(Pixel) * 160), 0) << r;
}

// Four sub-frames of which one lies off the source: three quarters of the
// alpha and the unchanged colour, in both qualities.
TEST(ResampleProcessPolygon, SubFramesAverage) {
    for (const int32_t quality : {2, 1}) {
        FakeHost host;
        host.quality = quality;
        XGWorld src(40, 20), dst(40, 20);
        src.Fill(0xFF306090u);
        PolygonPoint inside[4], away[4], rect[4];
        Corners(inside, 0, 0, 20, 40);
        Corners(away, 0, 400, 20, 440);
        Corners(rect, 0, 0, 20, 40);
        PolygonMatrix a(inside, rect, nullptr, nullptr, &host, MakeRect(0, 0, 20, 40), false);
        PolygonMatrix b(away, rect, nullptr, nullptr, &host, MakeRect(0, 0, 20, 40), false);
        const PolygonMatrix* matrices[4] = {&a, &a, &a, &b};
        PolygonResampleSettings s;
        s.exponent = 2;
        s.matrices = matrices;
        s.sourceRect = QuadRect{0, 0, 40, 20};
        ResampleProcess p(&host, dst, src, s);
        EXPECT_EQ(p.GetSubFrameCount(), 4);
        p.Run();
        const Pixel& px = dst.GetRow(7).row[11];
        EXPECT_EQ(px.a, 191) << quality;
        EXPECT_EQ(px.r, 0x30) << quality;
        EXPECT_EQ(px.g, 0x60) << quality;
        EXPECT_EQ(px.b, 0x90) << quality;
    }
}

TEST(ResampleProcessPolygon, Refusals) {
    FakeHost host;
    XGWorld src(10, 10), dst(10, 10);
    PolygonResampleSettings s;
    s.sourceRect = QuadRect{0, 0, 10, 10};
    EXPECT_THROW(ResampleProcess(&host, dst, src, s), std::invalid_argument);
    PolygonPoint quad[4];
    Corners(quad, 0, 0, 10, 10);
    PolygonMatrix m(quad, quad, nullptr, nullptr, &host, MakeRect(0, 0, 10, 10), false);
    const PolygonMatrix* two[2] = {&m, nullptr};
    s.matrices = two;
    s.exponent = 1;
    EXPECT_THROW(ResampleProcess(&host, dst, src, s), std::invalid_argument);
    s.exponent = 0;
    s.samplingMode = 4;
    EXPECT_THROW(ResampleProcess(&host, dst, src, s), std::invalid_argument);
}

}  // namespace
}  // namespace ResampleProcessTests
