// Positions along masks, on pictures built here (through the host no mask
// is found): phases from the angle and from the masks' expansion values, the
// travel modes, frames walked along their stroke's first half, and all masks
// taken as one path.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "shell/TestEffects.h"
#include "tracking/MaskPositionProvider.h"
#include "vector/VectorPath.h"
#include "vector/VectorPicture.h"
#include "vector/VectorShape.h"

namespace MaskPositionProviderTests {
namespace {

constexpr int32_t kPhase = 0x7A011C, kSwitch = 0x7A011B, kMask = 0x7A011A, kTravel = 0x7A011D;

std::unique_ptr<VectorShape> Polyline(std::initializer_list<std::pair<double, double>> points, int32_t kind) {
    VectorPath path;
    auto it = points.begin();
    PathContour& c = path.MoveTo(DoubleToFixed(it->first), DoubleToFixed(it->second));
    for (++it; it != points.end(); ++it) c.LineTo(DoubleToFixed(it->first), DoubleToFixed(it->second));
    auto shape = NewShapeFromPath(path);
    shape->SetFillType(kind);
    return shape;
}

// Perimeter 400, starting at the top left, clockwise on screen.
std::unique_ptr<VectorShape> Square() { return Polyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 0); }
// Perimeter 300.
std::unique_ptr<VectorShape> Rectangle() { return Polyline({{200, 200}, {300, 200}, {300, 250}, {200, 250}}, 1); }

struct TestSource : MaskPositionSource {
    std::vector<std::unique_ptr<VectorShape>>* shapes = nullptr;
    uint32_t travel = 0;
    bool phaseSwitch = true;
    double angle = 0.0;
    std::vector<float> expansions;
    int32_t expansionError = 0;
    int32_t builtWithMode = -1;

    std::unique_ptr<VectorPicture> BuildMasks(int32_t pathMode, int32_t maskParam) override {
        builtWithMode = pathMode;
        EXPECT_EQ(maskParam, kMask);
        if (!shapes) return nullptr;
        auto picture = std::make_unique<VectorPicture>();
        for (auto& s : *shapes) picture->AddShape(std::move(s), 0);
        return picture;
    }
    uint32_t GetParamValue(int32_t id) override { return id == kTravel ? travel : 0; }
    bool GetCheckboxValue(int32_t id) override { return id == kSwitch && phaseSwitch; }
    double GetAngleAtTime(int32_t id, float) override { return id == kPhase ? angle : 0.0; }
    int32_t GetMaskExpansions(std::vector<float>& out, float) override {
        out.insert(out.end(), expansions.begin(), expansions.end());
        return expansionError;
    }
};

struct Provider {
    std::vector<std::unique_ptr<VectorShape>> shapes;
    TestSource* source = nullptr;
    std::unique_ptr<AEMaskPositionProvider> provider;

    void Make(int32_t pathMode, double angle, uint32_t travel, bool withMasks = true) {
        auto s = std::make_unique<TestSource>();
        s->shapes = withMasks ? &shapes : nullptr;
        s->angle = angle;
        s->travel = travel;
        source = s.get();
        provider = std::make_unique<AEMaskPositionProvider>(std::move(s), kPhase, kSwitch, pathMode, kMask, kTravel);
    }
    PointVector At(float time = 0.0f) {
        PointVector out;
        provider->GetPositions(out, time);
        return out;
    }
};

void ExpectPoint(const PositionPoint& p, double x, double y, double tolerance = 1e-3) {
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_EQ(p.z, 0.0f);
}

}  // namespace

TEST(MaskPositionProvider, PhaseAngleInTheTravelModes) {
    struct Case {
        double angle;
        uint32_t travel;
        double squareX, squareY, rectX, rectY;
    };
    const Case cases[] = {
        // A quarter turn forward: a quarter of each mask's length.
        {90, 0, 100, 0, 275, 200},
        // A whole turn: the start; in reverse the nudge lands just before
        // the end (0.99998 of the way round).
        {360, 0, 0, 0, 200, 200},
        {360, 1, 0, 0.008, 200, 200.006},
        // Reverse: a quarter turn is three quarters of the way.
        {90, 1, 0, 100, 225, 250},
        // Back and forth: the angle counts over half a turn; the second
        // half turn runs backwards.
        {45, 2, 100, 0, 275, 200},
        // Half a turn turns round: just before the end.
        {180, 2, 0, 0.008, 200, 200.006},
        {315, 2, 100, 0, 275, 200},
        // Reverse back and forth: the first half turn backwards.
        {45, 3, 0, 100, 225, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " degrees, travel " << c.travel);
        Provider p;
        p.shapes.push_back(Square());
        p.shapes.push_back(Rectangle());
        p.Make(0, c.angle, c.travel);
        EXPECT_EQ(p.provider->GetPositionCount(), 2);
        const PointVector out = p.At();
        ASSERT_EQ(out.size(), 2u);
        ExpectPoint(out[0], c.squareX, c.squareY);
        ExpectPoint(out[1], c.rectX, c.rectY);
    }
}

TEST(MaskPositionProvider, ExpansionValuesGiveEachMaskItsPhase) {
    Provider p;
    p.shapes.push_back(Square());
    p.shapes.push_back(Rectangle());
    p.shapes.push_back(Square());
    p.Make(0, 123, 0);
    p.source->phaseSwitch = false;
    // 25 and 150 (per cent of the length); the third mask has no value and
    // starts at phase 0.
    p.source->expansions = {25.0f, 150.0f};
    PointVector out = p.At();
    ASSERT_EQ(out.size(), 3u);
    ExpectPoint(out[0], 100, 0);
    ExpectPoint(out[1], 300, 250);  // half way round
    ExpectPoint(out[2], 0, 0);
    // Back and forth: twice as fast, and the second pass backwards.
    p.source->travel = 2;
    p.source->expansions = {25.0f, 75.0f};
    out = p.At();
    ASSERT_EQ(out.size(), 3u);
    ExpectPoint(out[0], 100, 100);  // 0.5
    ExpectPoint(out[1], 300, 250);  // 1.5 -> -1.5 -> 0.5
    // A host error ends the call without positions.
    p.source->expansionError = 7;
    EXPECT_TRUE(p.At().empty());
}

TEST(MaskPositionProvider, OpenFrameCoversTheFirstHalfOfItsStroke) {
    // An open line stroked 10 px wide with butt caps: its stroke outline is
    // the rectangle 0..100 x 45..55, 220 long, from (0, 55) along the long
    // side; the first half is that side and the end it turns at.
    Provider p;
    auto line = Polyline({{0, 50}, {100, 50}}, 2);
    line->SetPenWidth(IntToFixed(10));
    p.shapes.push_back(std::move(line));
    p.Make(0, 0, 0);
    std::vector<double> lengths;
    p.provider->GetMaskLengths(lengths);
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_DOUBLE_EQ(lengths[0], 110.0);
    EXPECT_DOUBLE_EQ(p.provider->GetTotalMaskLength(), 110.0);
    const struct {
        double angle, x, y;
    } cases[] = {{0, 0, 55}, {180, 55, 55}, {324, 99, 55}, {359.99, 100, 45.003}};
    for (const auto& c : cases) {
        p.source->angle = c.angle;
        const PointVector out = p.At();
        ASSERT_EQ(out.size(), 1u);
        ExpectPoint(out[0], c.x, c.y);
    }
}

TEST(MaskPositionProvider, AllMasksAsOnePath) {
    // 400 + 300: a quarter of 700 is 175 into the square.
    Provider p;
    p.shapes.push_back(Square());
    p.shapes.push_back(Rectangle());
    p.Make(1, 90, 0);
    EXPECT_EQ(p.provider->GetPositionCount(), 1);
    PointVector out = p.At();
    ASSERT_EQ(out.size(), 1u);
    ExpectPoint(out[0], 100, 75);
    EXPECT_DOUBLE_EQ(p.provider->GetTotalMaskLength(), 700.0);
    // 270 degrees: 525, that is 125 into the rectangle.
    p.source->angle = 270;
    out = p.At();
    ASSERT_EQ(out.size(), 1u);
    ExpectPoint(out[0], 300, 225);
    // Travel modes map the distance inside the mask: reverse 300 - 125,
    // back and forth 2 x 125, reverse back and forth 300 - 2 x 125.
    const std::pair<uint32_t, std::pair<double, double>> travels[] = {
        {1, {275, 250}}, {2, {200, 250}}, {3, {250, 200}}};
    for (const auto& [travel, xy] : travels) {
        p.source->travel = travel;
        out = p.At();
        ASSERT_EQ(out.size(), 1u);
        ExpectPoint(out[0], xy.first, xy.second);
    }
}

TEST(MaskPositionProvider, NoMasks) {
    // Path mode 2 with no mask found counts as all masks as one path: one
    // position at most, here none.
    Provider p;
    p.Make(2, 90, 0, false);
    EXPECT_EQ(p.source->builtWithMode, 2);
    EXPECT_EQ(p.provider->GetPositionCount(), 0);
    EXPECT_EQ(p.provider->PathMode(), 1);
    EXPECT_TRUE(p.At().empty());
    // An empty picture: nothing either.
    Provider q;
    q.Make(2, 90, 0);
    EXPECT_EQ(q.provider->GetPositionCount(), 0);
    EXPECT_TRUE(q.At().empty());
    // No phase parameter: static.
    auto source = std::make_unique<TestSource>();
    AEMaskPositionProvider still(std::move(source), 0, kSwitch, 0, kMask, kTravel);
    EXPECT_TRUE(still.IsStatic());
    EXPECT_FALSE(q.provider->IsStatic());
}

TEST(MaskPositionProvider, TheChosenMaskAndCurvedOutlines) {
    // A circle of radius 50 about (100, 100) drawn as arcs from (150, 100):
    // a quarter turn (clockwise on screen) ends near (100, 150).
    Provider p;
    VectorPath path;
    PathContour& c = path.MoveTo(IntToFixed(150), IntToFixed(100));
    const FixedPoint centre{IntToFixed(100), IntToFixed(100)};
    c.ArcTo(IntToFixed(50), IntToFixed(100), centre, false);
    c.ArcTo(IntToFixed(150), IntToFixed(100), centre, false);
    p.shapes.push_back(NewShapeFromPath(path));
    p.Make(2, 90, 0);
    EXPECT_EQ(p.provider->GetPositionCount(), 1);
    EXPECT_EQ(p.provider->PathMode(), 2);
    const PointVector out = p.At();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(std::hypot(out[0].x - 100.0, out[0].y - 100.0), 50.0, 0.05);
    EXPECT_NEAR(out[0].x, 100.0, 0.5);
    EXPECT_NEAR(out[0].y, 150.0, 0.5);
    EXPECT_NEAR(p.provider->GetTotalMaskLength(), 2 * M_PI * 50, 1.0);
}

TEST(MaskPositionProvider, ThroughTheShellNoMaskIsFound) {
    UseAvxHostCode();
    for (const int32_t mode : {0, 1, 2}) {
        TestEffect fx;
        AEMaskPositionProvider p(&fx, kPhase, kSwitch, mode, kMask, kTravel, 2, 1.0f, -1);
        EXPECT_EQ(p.Masks(), nullptr);
        EXPECT_EQ(p.GetPositionCount(), 0);
        PointVector out;
        p.GetPositions(out, 0.5f);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(p.GetTotalMaskLength(), 0.0);
    }
}
}  // namespace MaskPositionProviderTests
