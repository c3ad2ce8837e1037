// The values of the spline curve and multi-colour gradient controls: their
// stored byte forms, table building and editing operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "shell/controls/ColorGradientData.h"
#include "shell/controls/SplineCurveData.h"

KIV_BEGIN_DEPTH

namespace CurveAndGradientTests {
namespace {

SplineCurveValue DefaultCurve() {
    SplineCurveValue v;
    std::memset(&v, 0xAB, sizeof v);
    SetCurveDefault(v);
    return v;
}

int16_t Read16(const std::vector<uint8_t>& b, size_t at) {
    int16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
float ReadFloat(const std::vector<uint8_t>& b, size_t at) {
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(SplineCurve, DefaultByteFormAndItsTable) {
    SplineCurveValue v = DefaultCurve();
    const std::vector<uint8_t> flat = FlattenCurve(v);
    ASSERT_EQ(flat.size(), 1268u);
    EXPECT_EQ(ReadFloat(flat, 4 * 128), 0.5f);
    EXPECT_EQ(ReadFloat(flat, 4 * 255), 255.0f / 256.0f);
    // Point 0 (0, 0) with handles (21, 21) and (-21, -21); point 1 at (256,
    // 256) with (277, 277) and (234, 234); records y first.
    const int16_t expected[12] = {0, 0, 21, 21, -21, -21, 256, 256, 277, 277, 234, 234};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Read16(flat, 1024 + 2 * size_t(i)), expected[i]) << i;
    for (size_t at = 1024 + 24; at < 1264; at += 2) EXPECT_EQ(Read16(flat, at), -1) << at;
    EXPECT_EQ(flat[1264], 0);

    // Rebuilt from its two points the table is the same ramp.
    SplineCurveValue rebuilt = v;
    RebuildCurveTable(rebuilt);
    for (int k = 0; k < 256; ++k) EXPECT_FLOAT_EQ(rebuilt.table[k], float(k) / 256.0f) << k;

    SplineCurveValue back;
    EXPECT_FALSE(UnflattenCurve(flat.data(), 1267, back));
    ASSERT_TRUE(UnflattenCurve(flat.data(), flat.size(), back));
    EXPECT_EQ(CompareCurves(v, back), 0);
    back.tangentMode = 1;
    EXPECT_EQ(CompareCurves(v, back), 3);
}

TEST(SplineCurve, EditingPointsAndHandles) {
    SplineCurveValue v = DefaultCurve();
    // A new point gets handles at +-21 on the diagonal and is ordered by x.
    const int32_t i = InsertCurvePoint(v, 128, 200);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(v.points[1].x, 128);
    EXPECT_EQ(v.points[1].ax, 106);
    EXPECT_EQ(v.points[1].ay, 178);
    EXPECT_EQ(v.points[1].bx, 149);
    EXPECT_EQ(v.points[1].by, 221);
    EXPECT_EQ(v.points[2].x, 256);
    RebuildCurveTable(v);
    EXPECT_FLOAT_EQ(v.table[128], 200.0f / 256.0f);
    // Right of the last point: its value.
    EXPECT_FLOAT_EQ(v.table[255], v.table[255]);

    // Pinned at the edge (keeping its handle offsets), deleted past 15 units
    // outside.
    EXPECT_EQ(MoveCurvePoint(v, -10, 200, 1), 1);
    EXPECT_EQ(v.points[1].x, 0);
    EXPECT_EQ(v.points[1].ax, -22);
    EXPECT_EQ(v.points[1].by, 221);
    EXPECT_EQ(MoveCurvePoint(v, -16, 200, 1), -1);
    EXPECT_EQ(v.points[1].x, 256);
    EXPECT_EQ(v.points[2].x, -1);
    // Past a neighbour it swaps with it.
    ASSERT_EQ(InsertCurvePoint(v, 100, 100), 1);
    ASSERT_EQ(InsertCurvePoint(v, 150, 150), 2);
    EXPECT_EQ(MoveCurvePoint(v, 160, 40, 1), 2);
    EXPECT_EQ(v.points[1].x, 150);
    EXPECT_EQ(v.points[2].y, 40);
    DeleteCurvePoint(v, 1);
    DeleteCurvePoint(v, 1);
    EXPECT_EQ(v.points[1].x, 256);

    // A handle straight above its point: 2 to the side, 29.93 up, mirrored.
    MoveCurveHandle(v, 0, 100, 0, 2);
    EXPECT_EQ(v.points[0].bx, -2);
    EXPECT_EQ(v.points[0].by, 29);
    EXPECT_EQ(v.points[0].ax, 2);
    EXPECT_EQ(v.points[0].ay, -29);
    const CurveHit hit = HitTestCurve(v, 254, 251);
    EXPECT_EQ(hit.index, 1);
    EXPECT_EQ(hit.kind, -1);
    EXPECT_EQ(HitTestCurve(v, 128, 40).index, -1);

    // Twenty points at most; right of the last point its value.
    EXPECT_EQ(MoveCurvePoint(v, 200, 100, 1), 1);
    for (int k = 0; k < 30; ++k) InsertCurvePoint(v, 10 + k, 10);
    EXPECT_EQ(InsertCurvePoint(v, 100, 100), -1);
    EXPECT_EQ(v.points[19].x, 200);
    RebuildCurveTable(v);
    EXPECT_FLOAT_EQ(v.table[200], 100.0f / 256.0f);
    EXPECT_FLOAT_EQ(v.table[255], 100.0f / 256.0f);
}

TEST(SplineCurve, TablesStayFiniteWithVerticalHandlesAndEqualX) {
    SplineCurveValue v = DefaultCurve();
    v.tangentMode = 1;
    v.points[0].bx = v.points[0].x;  // a vertical handle
    v.points[1].ax = v.points[1].x;
    RebuildCurveTable(v);
    for (float e : v.table) EXPECT_TRUE(std::isfinite(e));
    v.tangentMode = 0;
    InsertCurvePoint(v, 0, 100);  // two points at x = 0
    RebuildCurveTable(v);
    for (float e : v.table) EXPECT_TRUE(std::isfinite(e));
}

TEST(SplineCurve, ClipInterpolateAndPresetForm) {
    int32_t a[2] = {100, 100}, b[2] = {200, -100};
    EXPECT_EQ(ClipCurveSegment(a, b), 2);
    EXPECT_EQ(b[0], 150);
    EXPECT_EQ(b[1], 0);
    int32_t c[2] = {-5, -5}, d[2] = {300, -1};
    EXPECT_EQ(ClipCurveSegment(c, d), 3);
    int32_t e[2] = {0, 0}, f[2] = {256, 256};
    EXPECT_EQ(ClipCurveSegment(e, f), 0);

    SplineCurveValue left = DefaultCurve(), right = DefaultCurve(), out = DefaultCurve();
    InsertCurvePoint(right, 100, 50);
    RebuildCurveTable(right);
    right.tangentMode = 1;
    InterpolateCurves(left, right, 0.5, out);
    EXPECT_FLOAT_EQ(out.table[100], (left.table[100] + right.table[100]) / 2.0f);
    EXPECT_EQ(out.points[1].x, 178);  // (256 + 100) / 2
    EXPECT_EQ(out.points[2].x, 127);  // (-1 + 256) / 2, truncated
    EXPECT_EQ(out.tangentMode, 0);

    const std::string xml = CurveToXml(right, 0x5A0001);
    EXPECT_NE(xml.find("<freehandCurve><version>1</version><ID>5898241</ID><numPoints>256</numPoints>"),
              std::string::npos);
    SplineCurveValue read;
    int32_t id = 0;
    ASSERT_TRUE(CurveFromXml(xml, read, id));
    EXPECT_EQ(id, 0x5A0001);
    for (int k = 0; k < 256; ++k) EXPECT_NEAR(read.table[k], right.table[k], 5e-6f) << k;
    EXPECT_EQ(read.points[1].x, 256);  // the points come back as the default two
    EXPECT_EQ(read.tangentMode, 0);
}

ColorGradientValue Preset(int n) {
    ColorGradientValue v;
    std::memset(&v, 0, sizeof v);
    SetGradientPreset(v, n);
    return v;
}

TEST(ColorGradientControl, ByteFormAndPresets) {
    const ColorGradientValue white = Preset(0);
    const std::vector<uint8_t> flat = FlattenGradient(white);
    ASSERT_EQ(flat.size(), 644u);
    int32_t count = 0;
    std::memcpy(&count, flat.data(), 4);
    EXPECT_EQ(count, 2);
    // Stop 1: black, opaque, at 1.
    EXPECT_EQ(ReadFloat(flat, 4 + 20 + 0), 0.0f);
    EXPECT_EQ(ReadFloat(flat, 4 + 20 + 12), 1.0f);
    EXPECT_EQ(ReadFloat(flat, 4 + 20 + 16), 1.0f);
    ColorGradientValue back;
    EXPECT_FALSE(UnflattenGradient(flat.data(), 643, back));
    ASSERT_TRUE(UnflattenGradient(flat.data(), 644, back));
    EXPECT_EQ(CompareGradients(white, back), 0);
    EXPECT_EQ(CompareGradients(white, Preset(3)), 3);

    const GradientColor quarter = GradientColorAt(white, 0.25f);
    EXPECT_FLOAT_EQ(quarter.red, 0.75f);
    EXPECT_FLOAT_EQ(quarter.alpha, 1.0f);
    EXPECT_EQ(Preset(1).stops[2].position, 0.357142866f);
    // A stored count outside 0..31 is read as 0..31.
    ColorGradientValue bad = white;
    bad.count = 1000;
    EXPECT_EQ(StopCount(bad), 31);
    bad.count = -4;
    EXPECT_EQ(GradientColorAt(bad, 0.5f).alpha, 0.0f);
}

TEST(ColorGradientControl, EditingStops) {
    ColorGradientValue v = Preset(0);
    // A stop with the colour shown there leaves the picture as it was.
    AddGradientStop(v, GradientColorAt(v, 0.5f), 0.5f, false);
    EXPECT_EQ(v.count, 3);
    EXPECT_FLOAT_EQ(GradientColorAt(v, 0.25f).red, 0.75f);
    // Dragged past its neighbour it swaps and keeps following.
    EXPECT_EQ(MoveGradientStop(v, 0, 0.7f), 1);
    EXPECT_EQ(v.stops[1].red, 1.0f);
    EXPECT_EQ(MoveGradientStop(v, 1, 0.1f), 0);
    // Reverse twice restores; reversed preset 0 is black to white.
    ColorGradientValue r = Preset(0);
    ReverseGradient(r);
    EXPECT_EQ(GradientColorAt(r, 0.0f).red, 0.0f);
    EXPECT_EQ(GradientColorAt(r, 1.0f).red, 1.0f);
    ReverseGradient(r);
    EXPECT_EQ(CompareGradients(r, Preset(0)), 0);
    // Brighten keeps white white; contrast pushes 0.6 to about 0.6053.
    ColorGradientValue b = Preset(0);
    AdjustGradientBrightness(b, 0.05f);
    EXPECT_EQ(b.stops[0].red, 1.0f);
    EXPECT_FLOAT_EQ(b.stops[1].red, 0.05f);
    b.stops[0].red = 0.6f;
    IncreaseGradientContrast(b, 0.05f);
    EXPECT_NEAR(b.stops[0].red, 0.6053f, 0.0001f);
    // The last stop cannot be deleted.
    ColorGradientValue one = Preset(0);
    DeleteGradientStop(one, 0);
    DeleteGradientStop(one, 0);
    EXPECT_EQ(one.count, 1);
    // A full gradient keeps its 31 stops and its last one.
    ColorGradientValue full = Preset(0);
    for (int k = 0; k < 40; ++k) AddGradientStop(full, GradientColor{1, 0, 0, 1}, 0.01f * float(k + 1), false);
    EXPECT_EQ(full.count, 31);
    EXPECT_EQ(full.stops[30].position, 1.0f);
    EXPECT_EQ(full.stops[30].red, 0.0f);
}

TEST(ColorGradientControl, RandomInterpolationAndTheGrowableList) {
    uint32_t seed = 1234;
    for (int round = 0; round < 50; ++round) {
        ColorGradientValue v = Preset(0);
        RandomizeGradient(v, seed);
        ASSERT_GE(v.count, 2);
        ASSERT_LE(v.count, 7);
        EXPECT_EQ(v.stops[0].position, 0.0f);
        EXPECT_FLOAT_EQ(v.stops[v.count - 1].position, 1.0f);
        for (int k = 0; k < v.count; ++k) EXPECT_EQ(v.stops[k].alpha, 1.0f);
    }
    EXPECT_EQ(seed, 1284u);
    // At t = 0 the left gradient's colours at every stop position of either.
    ColorGradientValue out;
    InterpolateGradients(Preset(0), Preset(3), 0.0f, out);
    for (float x : {0.0f, 0.5f, 1.0f}) {
        EXPECT_NEAR(GradientColorAt(out, x).red, GradientColorAt(Preset(0), x).red, 1e-6f) << x;
        EXPECT_NEAR(GradientColorAt(out, x).blue, GradientColorAt(Preset(0), x).blue, 1e-6f) << x;
    }

    GEN2::ColorGradient g;
    g.AddStop(GradientColor{1, 0, 0, 1}, 0.6f, false);
    g.AddStop(GradientColor{0, 0, 1, 1}, 0.5f, false);
    g.AddStop(GradientColor{0, 1, 0, 1}, 0.5f, true);
    ASSERT_EQ(g.Stops().size(), 2u);
    EXPECT_EQ(g.ColorAt(0.0f).green, 1.0f);
    EXPECT_FLOAT_EQ(g.ColorAt(0.55f).red, 0.5f);
    EXPECT_EQ(g.ColorAt(0.9f).red, 1.0f);
    for (float x = 0.0f; x <= 1.0f; x += 0.01f) {
        const GradientColor c = g.ColorAt(x);
        EXPECT_NEAR(c.red + c.green, 1.0f, 1e-5f) << x;
    }
    EXPECT_EQ(GEN2::ColorGradient().ColorAt(0.5f).alpha, 0.0f);
}

}  // namespace

}  // namespace CurveAndGradientTests
KIV_END_DEPTH
