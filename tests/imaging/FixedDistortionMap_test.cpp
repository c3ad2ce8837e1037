// The fixed distortion map: spans, halving, edge pins (4095/4096 of a full
// weight), pixel-chooser weights and row attenuation; the edge-pin ramps.
#include <gtest/gtest.h>

#include "BackEnd/Sampling/FixedDistortionMap.h"

namespace FixedDistortionMapTests {
namespace {

// A 5 x 5 grid whose every node is displaced by (dy, dx).
void Displace(FixedDistortionMap& m, int32_t dy, int32_t dx) {
    for (int32_t r = 0; r < m.GetRows(); ++r) {
        // A node at rest holds 256 times its own row and column, so any excess over 256 * r or 256
        // * c in the checks below is the displacement that survived.
        for (int32_t c = 0; c < m.GetColumns(); ++c) m.Row(r)[c] = MapNode{256 * r + dy, 256 * c + dx};
        m.SetRowSpan(r, 0, m.GetColumns() - 1);
    }
}

TEST(FixedDistortionMap, EdgePinsKeep4095Of4096) {
    FixedDistortionMap m(false, 5, 5, true);
    Displace(m, 4096, -4096);
    DistortionEdgePin none(0, 4, 4, 0.5f);
    m.ApplyEdgePins(none);
    // Type 0 pins no edge, yet the full weight is 4095 of 4096, so a displacement of 4096 comes
    // out as 4095. The column's -4096 becomes -4095, the same loss on the negative side.
    EXPECT_EQ(m.Row(2)[3].y, 256 * 2 + 4095);
    EXPECT_EQ(m.Row(2)[3].x, 256 * 3 - 4095);
    // Type 1 pins every edge: the border nodes go home.
    FixedDistortionMap p(false, 5, 5, true);
    Displace(p, 512, 512);
    DistortionEdgePin edges(1, 4, 4, 1.0f);
    // Weight 0 on both outer columns removes the 512 entirely, which is why the border checks
    // expect the bare rest positions.
    EXPECT_EQ(edges.columnWeights[0], 0);
    EXPECT_EQ(edges.columnWeights[4], 0);
    p.ApplyEdgePins(edges);
    EXPECT_EQ(p.Row(0)[2].y, 0);
    EXPECT_EQ(p.Row(2)[0].x, 0);
    // Row 2 rests at 512, so a larger value shows that the inner node kept some of its
    // displacement.
    EXPECT_GT(p.Row(2)[2].y, 512);
}

TEST(FixedDistortionMap, InactiveRowsHalvingAndCancel) {
    // The map takes its column count before its row count, while the pin takes the last row index
    // and then the last column index: 4 columns and 3 rows pair with (2, 3).
    FixedDistortionMap m(true, 4, 3, true);
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 4; ++c) m.Row(r)[c] = MapNode{1000, 256 * c};
    // All rows inactive: nothing changes but the halve flag.
    m.ApplyEdgePins(DistortionEdgePin(0, 2, 3, 0.0f));
    EXPECT_FALSE(m.GetHalveFlag());
    EXPECT_EQ(m.Row(1)[1].y, 1000);
    FixedDistortionMap h(true, 4, 3, true);
    for (int32_t c = 0; c < 4; ++c) h.Row(1)[c] = MapNode{1000, 256 * c};
    // The span is inclusive and starts at column 1, so halving must leave column 0 at 1000 and
    // bring column 1 to 500.
    h.SetRowSpan(1, 1, 2);
    h.HalveRows();
    EXPECT_TRUE(h.GetHalveFlag());
    EXPECT_EQ(h.Row(1)[0].y, 1000);
    EXPECT_EQ(h.Row(1)[1].y, 500);
    // A span beyond the grid stops the pins; the halve flag stays.
    h.SetRowSpan(1, 0, 4);
    h.ApplyEdgePins(DistortionEdgePin(0, 2, 3, 0.0f));
    EXPECT_TRUE(h.GetHalveFlag());
    h.Cancel();
    // The span is valid again here, so the 500 below has to survive because of Cancel and not
    // because of a refused span.
    h.SetRowSpan(1, 0, 3);
    h.ApplyEdgePins(DistortionEdgePin(0, 2, 3, 0.0f));
    EXPECT_EQ(h.Row(1)[1].y, 500);
}

TEST(FixedDistortionMap, ChooserWeightsAndAttenuation) {
    FixedDistortionMap m(false, 5, 5, true);
    Displace(m, 400, 800);
    // A chooser weight of 1024 keeps the displacement whole, 512 halves it and 0 sends the node
    // home. For (400, 800) the half weight leaves (200, 400).
    const int32_t zero[6] = {0, 0, 0, 0, 0, 0}, full[6] = {1024, 1024, 1024, 1024, 1024, 1024};
    const int32_t half[6] = {512, 512, 512, 512, 512, 512};
    m.ApplyChooserWeights(0, zero, zero);
    EXPECT_EQ(m.Row(0)[2].y, 0);
    EXPECT_EQ(m.Row(0)[2].x, 512);
    m.ApplyChooserWeights(1, full, full);
    EXPECT_EQ(m.Row(1)[2].y, 256 + 400);
    m.ApplyChooserWeights(2, half, half);
    EXPECT_EQ(m.Row(2)[2].y, 512 + 200);
    EXPECT_EQ(m.Row(2)[4].x, 1024 + 400);  // the last node: two weights
    RowAttenuation att;
    // Only row 3 is marked present. Its weight of 2048 halves the displacement, while row 4 has
    // the same weights but keeps its 400 because its flag is 0.
    att.present = {0, 0, 0, 1, 0};
    att.weights.assign(5, std::vector<int32_t>(5, 2048));
    m.ApplyRowAttenuation(3, att);
    EXPECT_EQ(m.Row(3)[1].y, 768 + 200);
    EXPECT_EQ(m.Row(3)[1].x, 256 + 400);
    m.ApplyRowAttenuation(4, att);
    EXPECT_EQ(m.Row(4)[1].y, 1024 + 400);
}

TEST(DistortionEdgePin, RampShapes) {
    const int32_t n = 100;
    // The ramp is half of 0.4 times 100 = 20 nodes long at each end, so nodes 20 to 80 form the
    // full plateau.
    DistortionEdgePin both(1, n, n, 0.4f);  // c = 20
    ASSERT_EQ(both.columnWeights.size(), size_t(n + 1));
    EXPECT_EQ(both.columnWeights[0], 0);
    EXPECT_EQ(both.columnWeights[n], 0);
    for (int32_t j = 20; j <= n - 20; ++j) EXPECT_EQ(both.columnWeights[size_t(j)], 0xFFFF) << j;
    for (int32_t j = 1; j < 20; ++j) EXPECT_GT(both.columnWeights[size_t(j)], both.columnWeights[size_t(j - 1)]) << j;
    // Type 2 turns the shape round: the middle node is held, the outer ones move freely, and the
    // ramp is symmetric about node 50.
    DistortionEdgePin centre(2, n, n, 0.4f);
    EXPECT_EQ(centre.rowWeights[50], 0);
    EXPECT_EQ(centre.rowWeights[0], 0xFFFF);
    EXPECT_EQ(centre.rowWeights[49], centre.rowWeights[51]);
    // Type 4 holds only the first column and type 7 only the last row. The other axis is checked
    // too, so that a pin on one edge cannot leak into the other direction.
    DistortionEdgePin start(4, n, n, 0.4f);
    EXPECT_EQ(start.columnWeights[0], 0);
    EXPECT_EQ(start.columnWeights[n], 0xFFFF);
    EXPECT_EQ(start.rowWeights[0], 0xFFFF);
    DistortionEdgePin end(7, n, n, 0.4f);
    EXPECT_EQ(end.rowWeights[n], 0);
    EXPECT_EQ(end.rowWeights[0], 0xFFFF);
    EXPECT_EQ(end.columnWeights[n], 0xFFFF);
}

}  // namespace
}  // namespace FixedDistortionMapTests
