// The distortion filter resampler and the distortion process: area and
// point sampling through a distortion map, alpha-only mode, map attenuation
// before the bands start, copy-through, abort and its limits.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/chooser/PixelChooser.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/process/DistortionProcess.h"
#include "imaging/resample/DistortionFilterResample.h"
#include "params/HostFake.h"

namespace DistortionProcessTests {
namespace {

Pixel Px(int b, int g, int r, int a) { return Pixel{Channel(b), Channel(g), Channel(r), Channel(a)}; }
bool Eq(const Pixel& a, const Pixel& b) { return a.b == b.b && a.g == b.g && a.r == b.r && a.a == b.a; }

void Pattern(XGWorld& w) {
    for (int32_t y = 0; y < w.GetHeight(); ++y)
        for (int32_t x = 0; x < w.GetWidth(); ++x)
            w.GetRow(y).row[x] = Px((x * 13 + 5) & 255, (y * 29 + 7) & 255, (x * y) & 255, 255);
}

bool SameRows(const XGWorld& a, const XGWorld& b) {
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        if (std::memcmp(a.GetRow(y).row, b.GetRow(y).row, sizeof(Pixel) * size_t(a.GetWidth())) != 0) return false;
    return true;
}

// Every node at its identity position plus (dy, dx), every row active over
// the whole width.
void FillMap(FixedDistortionMap& m, int32_t dy = 0, int32_t dx = 0, int32_t yScale = 1) {
    for (int32_t r = 0; r < m.GetRows(); ++r) {
        for (int32_t c = 0; c < m.GetColumns(); ++c) m.Row(r)[c] = MapNode{256 * r * yScale + dy, 256 * c + dx};
        m.SetRowSpan(r, 0, m.GetColumns() - 1);
    }
}

struct NoPoolHost : FakeHost {
    MultiProcessor* GetPool() override { return nullptr; }
};

// Cancels at its first abort poll.
struct AbortingHost : NoPoolHost {
    bool ReportProgress(int32_t, int32_t, bool force) override {
        if (!force) ++polls;
        return !force;
    }
    int polls = 0;
};

}  // namespace

// (Destinations are at least 16 pixels wide: below that the coverage of a
// one-pixel box is measured on a subsample.)
// The identity map reproduces an opaque source; in alpha-only mode the
// alpha of the last column and row comes out 254 (the corner 253): their
// quads cross the source edge and the coverage box is clamped inside it.
TEST(DistortionFilterResample, IdentityFullAndAlphaOnly) {
    FakeHost host;
    XGWorld src(40, 5), full(40, 5), alpha(40, 5);
    Pattern(src);
    FixedDistortionMap map(false, 41, 6, true);
    FillMap(map);
    DistortionFilterResample f(&host, &src, &full, map, false);
    DistortionFilterResample a(&host, &src, &alpha, map, true);
    for (int32_t y = 0; y < 5; ++y) {
        f.RenderSpan(y, 0, 40);
        a.RenderSpan(y, 0, 40);
    }
    EXPECT_TRUE(SameRows(src, full));
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            const Pixel& s = src.GetRow(y).row[x];
            const int expected = 255 - (x == 39 ? 1 : 0) - (y == 4 ? 1 : 0);
            EXPECT_TRUE(Eq(alpha.GetRow(y).row[x], Px(s.b, s.g, s.r, expected))) << x << "," << y;
        }

    // A grid moved wholly off the source: alpha 0, colour kept.
    FillMap(map, 0, 256 * 40);
    for (int32_t y = 0; y < 5; ++y) a.RenderSpan(y, 0, 40);
    EXPECT_TRUE(Eq(alpha.GetRow(2).row[3], Px(src.GetRow(2).row[3].b, src.GetRow(2).row[3].g,
                                             src.GetRow(2).row[3].r, 0)));
    // An empty span draws nothing.
    const Pixel before = full.GetRow(1).row[2];
    f.RenderSpan(1, 2, 2);
    EXPECT_TRUE(Eq(full.GetRow(1).row[2], before));
    // Alpha-only mode keeps the source colour in place: sizes must agree.
    XGWorld small(3, 3);
    EXPECT_THROW(DistortionFilterResample(&host, &src, &small, map, true), std::invalid_argument);
}

// A displaced map through area sampling on the pool equals the same render
// in one band; a shift by whole pixels is an exact copy of the moved
// picture, and point sampling (nearest) gives the same.
TEST(DistortionProcess, ShiftedMapPoolAndPointSampling) {
    XGWorld src(120, 90);
    Pattern(src);
    FakeHost pooledHost;
    NoPoolHost inlineHost;
    XGWorld pooled(120, 90), single(120, 90), nearest(120, 90);
    for (XGWorld* w : {&pooled, &single, &nearest}) w->Fill(0);
    auto render = [&](Host& host, XGWorld& dst, bool area, int32_t mode) {
        FixedDistortionMap map(false, 121, 91, true);
        FillMap(map, 2 * 256, 3 * 256);
        FilterUtil sampler(&src, mode);
        DistortionProcess p(&host, dst, src, map, &sampler, area, 0, nullptr, 0, 0.0f, nullptr, false);
        p.Run();
        EXPECT_FALSE(p.IsAborted());
    };
    render(pooledHost, pooled, true, kFilterSampleNearest);
    render(inlineHost, single, true, kFilterSampleNearest);
    render(pooledHost, nearest, false, kFilterSampleNearest);
    EXPECT_TRUE(SameRows(pooled, single));
    EXPECT_TRUE(SameRows(pooled, nearest));
    EXPECT_TRUE(Eq(pooled.GetRow(10).row[20], src.GetRow(12).row[23]));
    // The last columns map past the source: clear.
    EXPECT_EQ(pooled.GetRow(10).row[119].a, 0);
}

// Copy-through: a line whose lower node row is inactive is copied from the
// source under area sampling; a line whose span is empty (start = end)
// draws nothing but copies the rest.  Without copy-through both keep what
// the destination held.
TEST(DistortionProcess, CopyThroughAndInactiveRows) {
    NoPoolHost host;
    XGWorld src(8, 6);
    Pattern(src);
    for (const bool copyThrough : {true, false}) {
        XGWorld dst(8, 6);
        dst.Fill(0x01010101u);
        FixedDistortionMap map(false, 9, 7, true);
        FillMap(map, 0, 256 * 30);  // everything maps off the source
        map.ClearRow(3);            // line 2 loses its lower edge, line 3 itself
        map.SetRowSpan(5, 4, 4);    // line 5: spans [0, 8] and [4, 4] meet in [4, 4)
        DistortionProcess p(&host, dst, src, map, nullptr, true, 0, nullptr, 0, 0.0f, nullptr, false);
        p.SetCopyThrough(copyThrough);
        p.Run();
        for (int32_t y : {2, 3, 5})
            for (int32_t x = 0; x < 8; ++x)
                EXPECT_TRUE(Eq(dst.GetRow(y).row[x], copyThrough ? src.GetRow(y).row[x] : Px(1, 1, 1, 1)))
                    << copyThrough << " " << x << "," << y;
        // Drawn lines are clear (their quads lie off the source).
        EXPECT_EQ(dst.GetRow(1).row[3].a, 0);
    }
}

// Edge pin type 0 on a field-rendered map halves the node rows' y first:
// a map computed in frame lines renders as the identity.  Pins of type 1
// pull the displacement to nothing at the borders.
TEST(DistortionProcess, HalvedRowsAndEdgePins) {
    FakeHost host;
    XGWorld src(16, 10), dst(16, 10);
    Pattern(src);
    FixedDistortionMap frameLines(true, 17, 11, true);
    FillMap(frameLines, 0, 0, 2);
    DistortionProcess p(&host, dst, src, frameLines, nullptr, true, 0, nullptr, 0, 0.0f, nullptr, false);
    p.Run();
    EXPECT_TRUE(SameRows(src, dst));

    FixedDistortionMap pinned(false, 17, 11, true);
    FillMap(pinned, 0, 5 * 256);
    DistortionProcess q(&host, dst, src, pinned, nullptr, true, 1, nullptr, 0, 0.5f, nullptr, false);
    q.Run();
    EXPECT_EQ(pinned.Row(0)[8].x, 8 * 256);  // pinned border row
    EXPECT_EQ(pinned.Row(5)[0].x, 0);        // pinned border column
    EXPECT_GT(pinned.Row(5)[8].x, 8 * 256);  // the middle keeps most of it
}

// A chooser that chooses nothing weighs every node 0: the map collapses to
// the identity and the render is the source.  More than ten choosers, and
// a chooser of another size, are refused.
TEST(DistortionProcess, PixelChoosersAttenuateTheMap) {
    FakeHost host;
    XGWorld src(12, 8), dst(12, 8);
    Pattern(src);
    PixelChooserSettings nothing;
    InitChooserSettings(nothing);
    nothing.kind = kChooserNothing;
    PixelChooser chooser(false, nothing, &src, &host, 100.0f);
    PixelChooser* list[1] = {&chooser};
    FixedDistortionMap map(false, 13, 9, true);
    FillMap(map, 3 * 256 + 17, -2 * 256 - 90);
    DistortionProcess p(&host, dst, src, map, nullptr, true, 0, list, 1, 0.0f, nullptr, false);
    EXPECT_EQ(p.GetInputCount(), 1);
    EXPECT_EQ(p.GetInput(0), static_cast<void*>(&chooser));
    p.Run();
    EXPECT_TRUE(SameRows(src, dst));

    std::vector<PixelChooser*> eleven(11, nullptr);
    try {
        DistortionProcess(&host, dst, src, map, nullptr, true, 0, eleven.data(), 11, 0.0f, nullptr, false);
        ADD_FAILURE() << "eleven choosers were accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("at most 10"), std::string::npos) << e.what();
    }
    XGWorld other(6, 4);
    PixelChooser wrongSize(false, nothing, &other, &host, 100.0f);
    PixelChooser* wrong[1] = {&wrongSize};
    EXPECT_THROW(DistortionProcess(&host, dst, src, map, nullptr, true, 0, wrong, 1, 0.0f, nullptr, false),
                 std::invalid_argument);
    FixedDistortionMap noGrid(false, 13, 9, false);
    EXPECT_THROW(DistortionProcess(&host, dst, src, noGrid, nullptr, true, 0, nullptr, 0, 0.0f, nullptr, false),
                 std::invalid_argument);
}

// Inline jobs ask the host at line 0, 64, ...; an abort sets the map's
// cancel flag, stops the band and skips the rest.
TEST(DistortionProcess, AbortCancelsTheMap) {
    AbortingHost host;
    XGWorld src(8, 130), dst(8, 130);
    Pattern(src);
    dst.Fill(0x01010101u);
    FixedDistortionMap map(false, 9, 131, true);
    FillMap(map);
    DistortionProcess p(&host, dst, src, map, nullptr, true, 0, nullptr, 0, 0.0f, nullptr, false);
    p.Run();
    EXPECT_TRUE(p.IsAborted());
    EXPECT_TRUE(map.IsCancelled());
    EXPECT_EQ(host.polls, 1);
    EXPECT_TRUE(Eq(dst.GetRow(0).row[0], Px(1, 1, 1, 1)));
}
}  // namespace DistortionProcessTests
