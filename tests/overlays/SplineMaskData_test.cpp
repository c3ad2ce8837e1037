// The spline mask's point store, its edit log and its preset and key-frame
// forms.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "imaging/chooser/SplineMaskData.h"
#include "params/HostFake.h"
#include "params/PresetParameters.h"
#include "shell/tables/TempEnvironment.h"

namespace SplineMaskDataTests {
namespace {

// The store alone: its owner's commit is not part of it.
class PlainMask : public SplineMaskData {
public:
    // Leaves the edit log alone, so edits made by a test stay pending until the test itself calls
    // ClearEdits.
    bool CommitSplineEdits() override { return false; }
};

// Point i gets centre x 0.01 * i, so centres differ and a point's x tells which index it was
// appended at. A failed ASSERT in a void helper returns from the helper, not from the calling
// test.
void Fill(SplineMaskData& m, int32_t n) {
    for (int32_t i = 0; i < n; ++i) ASSERT_TRUE(m.AppendPoint(0.01 * i, 0.5));
}

// Flattens each edit to {from, to, isNew} in log order, because the order of the moves matters as
// much as their content.
std::vector<std::vector<int32_t>> Log(const SplineMaskData& m) {
    std::vector<std::vector<int32_t>> out;
    for (const SplineEdit& e : m.GetEdits()) out.push_back({e.from, e.to, e.isNew});
    return out;
}

TEST(SplineMaskData, ResetAppendAndTheFortyPointLimit) {
    PlainMask m;
    m.Reset(true);
    EXPECT_EQ(m.GetPointCount(), 0);
    EXPECT_TRUE(m.ClearsKeyFrames());
    // The count is 0 here, yet slot 39 can be read: Reset prepares the flags of slots beyond the
    // count.
    EXPECT_EQ(m.GetPoint(39).linked, 1);
    EXPECT_EQ(m.GetPoint(39).mirrored, 1);

    Fill(m, 40);
    EXPECT_EQ(m.GetPointCount(), 40);
    EXPECT_FALSE(m.AppendPoint(0.9, 0.9));  // the 41st point
    EXPECT_EQ(m.GetPointCount(), 40);
    // A count outside the range is ignored rather than clamped. 41 would look the same either way,
    // but -1 also leaves 40 instead of becoming 0.
    m.SetPointCount(41);
    EXPECT_EQ(m.GetPointCount(), 40);
    m.SetPointCount(-1);
    EXPECT_EQ(m.GetPointCount(), 40);
    m.SetPointCount(3);
    EXPECT_EQ(m.GetPointCount(), 3);
    EXPECT_EQ(m.GetLastIndex(), 2);
    // The last point is at count - 1 = 2, and Fill gave it 0.01 * 2 = 0.02.
    EXPECT_DOUBLE_EQ(m.GetLastPoint().cx, 0.02);

    // An appended point has all three positions equal and both flags set.
    const SplinePoint& p = m.GetPoint(2);
    EXPECT_EQ(p.nx, p.cx);
    EXPECT_EQ(p.py, p.cy);
    EXPECT_EQ(p.linked + p.mirrored, 2);
    // GetPoint is bounded by the 40 slots, not by the current count of 3. Staged points and
    // deferred moves depend on reading slots past the count.
    EXPECT_THROW(m.GetPoint(40), std::out_of_range);
    EXPECT_THROW(m.GetPoint(-1), std::out_of_range);
}

TEST(SplineMaskData, InsertionLogsTheMovesThatPutTheNewPointAfterIndex) {
    PlainMask m;
    m.Reset(false);
    Fill(m, 38);
    // The new point is staged one slot past the old count, so insertion stops earlier than
    // appending: 37 points are accepted, 38 are not.
    m.InsertPointAt(5, 0.3, 0.3);  // 38 points take no insertion
    EXPECT_EQ(m.GetPointCount(), 38);
    EXPECT_TRUE(m.GetEdits().empty());

    PlainMask n;
    n.Reset(false);
    Fill(n, 37);
    n.SetChanged(false);
    n.InsertPointAt(35, 0.3, 0.4);
    EXPECT_EQ(n.GetPointCount(), 38);
    EXPECT_TRUE(n.IsChanged());
    // Inserting after 35 first moves 36 to 37, then brings the staged point from 38 to 36. Applied
    // the other way round, the new point would overwrite the old point 36 before it had moved.
    EXPECT_EQ(Log(n), (std::vector<std::vector<int32_t>>{{36, 37, 0}, {38, 36, 1}}));
    EXPECT_DOUBLE_EQ(n.GetPoint(38).cx, 0.3);  // staged in slot count + 1
    EXPECT_DOUBLE_EQ(n.GetPoint(38).cy, 0.4);

    // A second structural edit waits until the owner consumed the log.
    n.InsertPointAt(0, 0.1, 0.1);
    // Its indices would refer to the new numbering while the stored points still have the old one,
    // so a deletion is dropped too while edits are pending. Count and log both stay as the first
    // insertion left them.
    n.DeletePoint(0);
    EXPECT_EQ(n.GetPointCount(), 38);
    EXPECT_EQ(n.GetEdits().size(), 2u);

    PlainMask small;
    small.Reset(false);
    Fill(small, 3);
    // The index names the point to insert after, so valid values run from 0 to count - 1. A
    // refused call leaves the log empty, which lets the next insertion through.
    small.InsertPointAt(3, 0.5, 0.5);  // at the count: refused
    small.InsertPointAt(-1, 0.5, 0.5);
    EXPECT_EQ(small.GetPointCount(), 3);
    small.InsertPointAt(2, 0.5, 0.5);  // after the last point
    // Nothing follows point 2, so no move is logged: the new point goes from staging slot 3 + 1 =
    // 4 straight to index 3.
    EXPECT_EQ(Log(small), (std::vector<std::vector<int32_t>>{{4, 3, 1}}));
}

TEST(SplineMaskData, DeletionLogsRenumberingAndLeavesThePointsToTheOwner) {
    PlainMask m;
    m.Reset(false);
    Fill(m, 5);
    m.SetChanged(false);
    // With no edit logged, the next deletion is accepted at once without a ClearEdits in between.
    m.DeletePoint(4);  // the last point: no moves, only the count
    EXPECT_EQ(m.GetPointCount(), 4);
    EXPECT_TRUE(m.GetEdits().empty());
    EXPECT_FALSE(m.IsChanged());

    m.DeletePoint(1);
    EXPECT_EQ(m.GetPointCount(), 3);
    // Four points were left, so deleting 1 moves 2 to 1 and then 3 to 2. In ascending order each
    // target has already been given up when it is written.
    EXPECT_EQ(Log(m), (std::vector<std::vector<int32_t>>{{2, 1, 0}, {3, 2, 0}}));
    // The count has dropped, but slot 1 still holds the deleted point's x until the owner applies
    // the log.
    EXPECT_DOUBLE_EQ(m.GetPoint(1).cx, 0.01);  // not moved here

    m.DeletePoint(0);  // ignored until the log is consumed
    EXPECT_EQ(m.GetPointCount(), 3);
    // Stands in for the owner having consumed the log. Without it the next refusal could come from
    // the pending edits instead of from the index.
    m.ClearEdits();
    m.DeletePoint(3);  // at the count
    EXPECT_EQ(m.GetPointCount(), 3);
    // Accepted with the same empty log, which shows that index 3 was refused for its range.
    m.DeletePoint(0);
    EXPECT_EQ(m.GetPointCount(), 2);
}

TEST(SplineMaskData, MovingAPointMovesTheOtherPointWithTheSameCentre) {
    PlainMask m;
    m.Reset(false);
    ASSERT_TRUE(m.AppendPoint(0.2, 0.2));
    ASSERT_TRUE(m.AppendPoint(0.8, 0.2));
    ASSERT_TRUE(m.AppendPoint(0.5, 0.8));
    ASSERT_TRUE(m.AppendPoint(0.2, 0.2));  // closes the contour
    ASSERT_TRUE(m.AppendPoint(0.2, 0.21));

    SplinePoint p;
    p.cx = 0.25;
    p.cy = 0.3;
    p.nx = 0.3;
    p.ny = 0.3;
    p.px = 0.2;
    p.py = 0.3;
    // The partner is found by the centre that point 3 had before the call, (0.2, 0.2). Point 0
    // shares it and takes the new centre and handles, which keeps a closed contour closed.
    m.SetPoint(3, p);
    EXPECT_DOUBLE_EQ(m.GetPoint(0).cx, 0.25);
    EXPECT_DOUBLE_EQ(m.GetPoint(0).nx, 0.3);
    EXPECT_DOUBLE_EQ(m.GetPoint(3).cy, 0.3);
    EXPECT_DOUBLE_EQ(m.GetPoint(4).cy, 0.21);  // near, not equal: stays

    // A point alone moves alone.
    p.cx = 0.9;
    // The old centre of point 1, (0.8, 0.2), matches no other point, so the neighbours keep their
    // values.
    m.SetPoint(1, p);
    EXPECT_DOUBLE_EQ(m.GetPoint(1).cx, 0.9);
    EXPECT_DOUBLE_EQ(m.GetPoint(2).cx, 0.5);
    EXPECT_DOUBLE_EQ(m.GetPoint(0).cx, 0.25);
}

// A spline with handles apart from the centres.
void MakeSpline(SplineMaskData& m, int32_t n) {
    // The reset makes the helper usable on a mask that already has points: the result has exactly
    // n points.
    m.Reset(false);
    for (int32_t i = 0; i < n; ++i) {
        ASSERT_TRUE(m.AppendPoint(0.1 + 0.1 * i, 0.25));
        // Works on a copy and stores it through SetPoint. The centre is unchanged and differs from
        // the others, so no second point is altered along the way.
        SplinePoint p = m.GetPoint(i);
        // The four handle values are all different from each other and from the centre, so a swap
        // of next and previous or of x and y shows up in the comparisons.
        p.nx = p.cx + 0.03125;
        p.ny = 0.5;
        p.px = p.cx - 0.0625;
        p.py = 0.125;
        // Cleared flags mark handles placed on their own. Readers that fall back to handles on the
        // centre set them to 1 again, which makes the two outcomes distinguishable.
        p.linked = p.mirrored = 0;
        m.SetPoint(i, p);
    }
}

TEST(SplineMaskPreset, WritesPointCountAndThreePointsPerPoint) {
    PlainMask m;
    MakeSpline(m, 2);
    PresetParametersXML xml(nullptr);
    WriteSplineMaskPreset(&m, &xml);
    // One count record plus three records for each of two points: 1 + 2 * 3 = 7.
    ASSERT_EQ(xml.RecordCount(), 7u);
    EXPECT_EQ(xml.RecordAt(0).id, 0x3E40000);
    EXPECT_EQ(xml.RecordAt(0).name, "PointCount");
    EXPECT_EQ(xml.RecordAt(0).type, 7);
    EXPECT_EQ(xml.RecordAt(0).intValue, 2);
    const char* names[6] = {"Spline Ctr Pt 0", "Spline Next Pt 0", "Spline Prev Pt 0",
                            "Spline Ctr Pt 1", "Spline Next Pt 1", "Spline Prev Pt 1"};
    // Each entry takes two ids, so a point spans six: point 1 starts at 0x3E40001 + 6 = 0x3E40007.
    const int32_t ids[6] = {0x3E40001, 0x3E40003, 0x3E40005, 0x3E40007, 0x3E40009, 0x3E4000B};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(xml.RecordAt(1 + k).name, names[k]);
        EXPECT_EQ(xml.RecordAt(1 + k).id, ids[k]);
        EXPECT_EQ(xml.RecordAt(1 + k).type, 6);
    }
    double x = 0, y = 0;
    // Record 5 is k = 4 in the loop above. The centre x of 0.2 plus the handle offset 0.03125
    // gives 0.23125.
    xml.GetPointAsDouble(xml.RecordAt(5), x, y);  // next handle of point 1
    EXPECT_DOUBLE_EQ(x, 0.23125);
    EXPECT_DOUBLE_EQ(y, 0.5);

    WriteSplineMaskPreset(nullptr, &xml);  // nothing without data
    EXPECT_EQ(xml.RecordCount(), 7u);
}

TEST(SplineMaskPreset, XmlAndBinaryFilesCarryTheSplineThroughWriteAndRead) {
    kivtest::TempFolder folder;
    PlainMask m;
    MakeSpline(m, 3);
    for (bool xmlFile : {true, false}) {
        SCOPED_TRACE(xmlFile ? "xml" : "binary");
        // Separate writer and reader objects, so that the values compared below can have come only
        // through the file.
        std::unique_ptr<PresetParametersBase> out, in;
        if (xmlFile) {
            out = std::make_unique<PresetParametersXML>(nullptr);
            in = std::make_unique<PresetParametersXML>(nullptr);
        } else {
            out = std::make_unique<PresetParametersBinary>(nullptr, 30);
            in = std::make_unique<PresetParametersBinary>(nullptr, 30);
        }
        out->filterName = "KIV Test";
        out->presetName = "spline";
        WriteSplineMaskPreset(&m, out.get());
        const std::string path = folder.Path() + (xmlFile ? "/spline.qsp" : "/spline.qcp");
        ASSERT_TRUE(out->Write(path, nullptr, 0));
        ASSERT_TRUE(in->Read(path, true));
        PlainMask back;
        back.Reset(false);
        ReadSplineMaskPreset(&back, in.get());
        ASSERT_EQ(back.GetPointCount(), 3);
        for (int32_t i = 0; i < 3; ++i) {
            const SplinePoint& a = m.GetPoint(i);
            const SplinePoint& b = back.GetPoint(i);
            // XML keeps 1/65536000 of the frame, binary 1/65536.
            const double tol = xmlFile ? 1e-7 : 1.0 / 65536;
            // Values such as 0.1 have no exact fixed-point form, so the comparison allows one step
            // of the format instead of asking for equality.
            EXPECT_NEAR(b.cx, a.cx, tol);
            EXPECT_NEAR(b.cy, a.cy, tol);
            EXPECT_NEAR(b.nx, a.nx, tol);
            EXPECT_NEAR(b.ny, a.ny, tol);
            EXPECT_NEAR(b.px, a.px, tol);
            EXPECT_NEAR(b.py, a.py, tol);
            EXPECT_EQ(b.linked, 0);  // explicit handles
            EXPECT_EQ(b.mirrored, 0);
        }
    }
}

// Adds the centre, next and previous entries of the points listed.
void AddEntries(PresetParametersBase& preset, int32_t n, bool centres, bool handles) {
    for (int32_t i = 0; i < n; ++i) {
        // Centre and handle entries are added independently, so a preset can lack either kind. For
        // i = 2 the centre x is 0.2, with handles at 0.25 and 0.15.
        if (centres) preset.AddPointFromDouble(SplineCentreId(i), "c", 0.1 * i, 0.2, 6);
        if (handles) {
            preset.AddPointFromDouble(SplineNextId(i), "n", 0.1 * i + 0.05, 0.3, 6);
            preset.AddPointFromDouble(SplinePrevId(i), "p", 0.1 * i - 0.05, 0.1, 6);
        }
    }
}

TEST(SplineMaskPreset, TheFileVersionDecidesHowTheCountIsFound) {
    struct Case {
        const char* name;
        int16_t version;
        int32_t pointCount;  // -1: no PointCount entry
        int32_t full;        // points with all three entries
        int32_t expected;
    };
    const Case cases[] = {
        {"version 6 walks the entries, PointCount ignored", 6, 9, 5, 5},
        {"version 6 without a first centre is empty", 6, 3, 0, 0},
        {"version 5 takes PointCount", 5, 3, 5, 3},
        {"in memory takes PointCount", -1, 4, 5, 4},
        {"no PointCount is empty", 5, -1, 5, 0},
        {"a count above 40 keeps 40", 5, 99, 5, 40},
        {"a negative count is empty", 5, -7, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetParametersXML preset(nullptr);
        preset.fileVersion = c.version;
        // A pointCount of -1 leaves the entry out, while -7 is written as it stands, so a missing
        // count and a negative count are separate cases.
        if (c.pointCount != -1 || std::string(c.name).find("negative") != std::string::npos)
            preset.AddIntValue(kSplineCountId, "PointCount", c.pointCount, 7);
        AddEntries(preset, c.full, true, true);
        PlainMask m;
        // Starts with seven points, a number no case expects, so a read that left the old count in
        // place would fail, also where the result should be empty.
        MakeSpline(m, 7);
        ReadSplineMaskPreset(&m, &preset);
        EXPECT_EQ(m.GetPointCount(), c.expected);
        // An empty result has no last point, and in the case with count 99 the 40th point has no
        // entries. For both, the count alone is compared.
        if (c.expected > 0 && c.expected <= c.full) {
            // With five points the last has index 4, so its next handle is at 0.1 * 4 + 0.05 =
            // 0.45.
            EXPECT_NEAR(m.GetPoint(c.expected - 1).nx, 0.1 * (c.expected - 1) + 0.05, 1e-6);
            EXPECT_EQ(m.GetPoint(0).linked, 0);
        }
    }
}

TEST(SplineMaskPreset, Version6StopsAtAPointWithoutHandlesAndCentresAloneInitThePoint) {
    PresetParametersXML preset(nullptr);
    preset.fileVersion = 6;
    AddEntries(preset, 3, true, true);
    preset.AddPointFromDouble(SplineCentreId(3), "c", 0.7, 0.7, 6);  // centre without handles
    AddEntries(preset, 0, false, false);
    PlainMask m;
    m.Reset(false);
    ReadSplineMaskPreset(&m, &preset);
    // The preset has no PointCount entry, so the 3 comes from walking the ids: point 3 has a
    // centre but no handles and ends the walk.
    EXPECT_EQ(m.GetPointCount(), 3);

    // Version 5: a point with only its centre gets its handles on the centre;
    // a point without a centre keeps what it had.
    PresetParametersXML five(nullptr);
    five.fileVersion = 5;
    five.AddIntValue(kSplineCountId, "PointCount", 3, 7);
    five.AddPointFromDouble(SplineCentreId(0), "c", 0.5, 0.25, 6);
    five.AddPointFromDouble(SplineCentreId(1), "c", 0.75, 0.25, 6);
    five.AddPointFromDouble(SplineNextId(1), "n", 0.8, 0.2, 6);
    five.AddPointFromDouble(SplinePrevId(1), "p", 0.7, 0.3, 6);
    PlainMask k;
    MakeSpline(k, 3);
    // Has to be a copy: a reference into the mask would follow whatever the read writes there.
    const SplinePoint before = k.GetPoint(2);
    ReadSplineMaskPreset(&k, &five);
    EXPECT_EQ(k.GetPointCount(), 3);
    // MakeSpline had left this handle at 0.13125 with the flags cleared, so both the position and
    // the flag show that the centre alone reinitialised the point.
    EXPECT_DOUBLE_EQ(k.GetPoint(0).nx, 0.5);
    EXPECT_EQ(k.GetPoint(0).linked, 1);
    EXPECT_NEAR(k.GetPoint(1).nx, 0.8, 1e-7);
    EXPECT_EQ(k.GetPoint(1).linked, 0);
    // The count of 3 includes point 2 although the preset has no entry for it, so it keeps its
    // earlier centre and handle.
    EXPECT_DOUBLE_EQ(k.GetPoint(2).cx, before.cx);
    EXPECT_DOUBLE_EQ(k.GetPoint(2).nx, before.nx);
}

TEST(SplineMaskPreset, PresetsBeforeVersion4RestoreCentresTwoIdsApart) {
    PresetParametersBinary preset(nullptr, 10);
    preset.fileVersion = 3;
    preset.AddIntValue(kSplineCountId, "PointCount", 3, 7);
    // The centres are at ids 0x3E40001, 0x3E40003 and 0x3E40005, where the current layout would
    // put the three entries of point 0. The file version alone tells the two layouts apart.
    for (int32_t j = 0; j < 3; ++j) preset.AddPointFromDouble(kSplineCentreId + 2 * j, "c", 0.25 * (j + 1), 0.5, 6);
    // A current-layout handle entry of point 0 (id 0x3E40003) is read as
    // point 1's centre in this layout.
    PlainMask m;
    // Five points with separate handles beforehand, so the read has to lower the count and also
    // pull the handles back onto the centres.
    MakeSpline(m, 5);
    ReadSplineMaskPreset(&m, &preset);
    ASSERT_EQ(m.GetPointCount(), 3);
    for (int32_t j = 0; j < 3; ++j) {
        EXPECT_DOUBLE_EQ(m.GetPoint(j).cx, 0.25 * (j + 1));
        EXPECT_DOUBLE_EQ(m.GetPoint(j).nx, 0.25 * (j + 1));  // handles on the centre
        EXPECT_EQ(m.GetPoint(j).linked, 1);
    }

    // Without data or preset nothing happens.
    ReadSplineMaskPreset(nullptr, &preset);
    ReadSplineMaskPreset(&m, nullptr);
    EXPECT_EQ(m.GetPointCount(), 3);
}

TEST(SplineMaskValues, KeyFrameTakesTheCountAndSixFloatsPerPoint) {
    PlainMask m;
    MakeSpline(m, 2);
    FakeHost host;
    KeyFrame kf(7, &host);
    StoreSplineMaskValues(kf, m);
    EXPECT_EQ(kf.GetInt(0x3E40000), 2);
    // For each point the order is centre, next, previous, each as x then y. Value v of point i is
    // at 0x3E40001 + 6 * i + v, so the next x of point 1 is at 0x3E40009, the id its preset entry
    // has too.
    const float expected[12] = {0.1f, 0.25f, 0.13125f, 0.5f, 0.0375f, 0.125f,
                                0.2f, 0.25f, 0.23125f, 0.5f, 0.1375f, 0.125f};
    for (int k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(kf.GetFloat(0x3E40001 + k), expected[k]) << k;
}

}  // namespace
}  // namespace SplineMaskDataTests
