/*
 * Checks rotation, normalising, edge normals and the sine table against numbers small enough to
 * work out by hand. Quarter turns and axis-aligned edges keep the expected values simple; a
 * tolerance is used where sines and cosines leave rounding. A matrix is nine floats in row order,
 * with the translation in entries 6 and 7.
 */
#include <gtest/gtest.h>

#include "BackEnd/Utilities/Geometry2D.h"
#include "BackEnd/Utilities/MathTables.h"

namespace Geometry2DTests {
namespace {

TEST(RotationMatrix, IdentityRotatedByQuarterTurn) {
    Matrix3 m;
    Matrix3 r = m.Rotated(kHalfPiF);
    const float expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r.m[i], expected[i], 1e-6f) << i;
    // The third column is forced to (0, 0, 1); translation rows rotate too.
    m.m[2] = 5.0f;
    // The row (2, 3) is multiplied by the turn, with cosine 0 and sine 1: (2 * 0 + 3 * 1, -2 * 1 +
    // 3 * 0) = (3, -2).
    m.m[6] = 2.0f;
    m.m[7] = 3.0f;
    r = m.Rotated(kHalfPiF);
    EXPECT_EQ(r.m[2], 0.0f);
    EXPECT_NEAR(r.m[6], 3.0f, 1e-6f);
    EXPECT_NEAR(r.m[7], -2.0f, 1e-6f);
    Matrix3 c;
    c.Copy(r);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(c.m[i], r.m[i]);
}

TEST(RotationMatrix, VectorsAndEdgeNormals) {
    Vector2Flagged v;
    NormalizeVector2(0.0f, 0.0f, v);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.flag, 0.0f);
    NormalizeVector2(3.0f, 4.0f, v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);
    EXPECT_EQ(v.flag, 1.0f);

    const float a[2] = {0, 0}, b[2] = {1, 0};
    // c picks the side the normal points to; a point on the edge's own line, as (3, 0), gets (0,
    // 1).
    struct Case {
        float c[2];
        float n[2];
    } cases[] = {{{0, 5}, {0, 1}}, {{0, -5}, {0, -1}}, {{3, 0}, {0, 1}}};
    for (const Case& k : cases) {
        float out[2];
        EdgeNormal(a, b, k.c, out);
        EXPECT_EQ(out[0] + 0.0f, k.n[0]);
        EXPECT_EQ(out[1], k.n[1]);
    }
    // Unnormalised edges give unit normals.
    const float b2[2] = {0, 10}, c2[2] = {-1, 1};
    float out[2];
    EdgeNormal(a, b2, c2, out);
    EXPECT_EQ(out[0], -1.0f);
    EXPECT_EQ(out[1], 0.0f);
}

TEST(SineTable, Entries) {
    SineTable t;
    BuildSineTable(t, false);
    ASSERT_TRUE(t.built);
    EXPECT_EQ(t.entries[0], 0);
    // sin * 65536 + 0.5 loses its fraction: 65536.5 gives 65536 here, and -65535.5 gives -65535 at
    // 270.
    EXPECT_EQ(t.entries[90], 65536);
    EXPECT_EQ(t.entries[180], 0);
    EXPECT_EQ(t.entries[270], -65535);  // +0.5 moves negatives towards zero
    EXPECT_EQ(t.entries[360], t.entries[0]);
    EXPECT_EQ(t.entries[361], t.entries[1]);
    EXPECT_EQ(t.entries[1], 1144);  // sin(1 degree) * 65536 = 1143.7
    // Built tables are kept unless forced.
    t.entries[90] = 7;
    // The 7 is a marker that shows whether the entry was written again.
    BuildSineTable(t, false);
    EXPECT_EQ(t.entries[90], 7);
    BuildSineTable(t, true);
    EXPECT_EQ(t.entries[90], 65536);
    EXPECT_EQ(SharedSineTable().entries[270], -65535);
}

}  // namespace
}  // namespace Geometry2DTests
