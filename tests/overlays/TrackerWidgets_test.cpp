// The motion tracker's viewer handles: clicks and drags sent to the tracker
// layer as the host sends them, on the 64 x 48 test frame.  The point of
// track 0 stands at (32, 24); with "Target Width" 20 and "Search Width" 50
// the target box spans columns 26..38 and the search box 19..45 (half sizes
// 5 and 12 pixels of the frame's 48-pixel side, plus one).
#include <gtest/gtest.h>

#include "XPlatform/Classes/AERecords.h"
#include "effects/framework/FrameTestSupport.h"
#include "effects/framework/ParamRowGroups.h"
#include "tracking/TrackerWidgets.h"
#include "params/FrameworkIds.h"
#include "shell/AEHost.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "tracking/AEMotionTrackerFilter.h"

KIV_BEGIN_DEPTH
namespace TrackerWidgetsTests {
namespace {

// Filter ids of test effects are unique across the test files: the
// parameter description tables are kept per id for the whole process.
constexpr int32_t kTrackerWidgetsFilterId = 453;

class TrackerWidgetEffect : public TableTestEffect<AEMotionTrackerFilter> {
public:
    TrackerWidgetEffect()
        : TableTestEffect(kTrackerWidgetsFilterId, kivrows::kTrackerRows, kivrows::kTrackerRowCount) {
        ParamDescriptionOwner owner(kTrackerWidgetsFilterId);
        owner.DescribeOnce([this](ParamDescriptionTable& table) { DescribeParams(table); });
    }
};

struct TrackerWidgetTest : ::testing::Test {
    void SetUp() override {
        SetDSHostFlag(0);
        UseAvxHostCode();
        ResetTrackerOverlayState();
        ResetOverlayStateForTesting();
        host.Ready(fx);
        host.SetCheckbox(fx, kTrkOnTheFlyId, true);
        Widths(20, 50);
        host.Record(fx, kTrkCenterId).u.point.x = 32 << 16;
        host.Record(fx, kTrkCenterId).u.point.y = 24 << 16;
        context.windowKind = kWindowComp;
        // The shell reads the records bound above, not the set-up call's.
        host.Prepare(fx, kCmdUpdateParamsUI);
    }
    void TearDown() override { ResetTrackerOverlayState(); }
    void Widths(float target, float search) {
        host.SetSlider(fx, kTrkTargetWidthId, target);
        host.SetSlider(fx, kTrkSearchWidthId, search);
    }
    float Width(int32_t id) { return float(host.Record(fx, id).u.slider.value) / 65536.0f; }
    OverlayPoint Point() {
        const ParamDef& r = host.Record(fx, kTrkCenterId);
        return OverlayPoint{float(r.u.point.y) / 65536.0f, float(r.u.point.x) / 65536.0f};
    }
    bool Send(int32_t kind, int32_t x, int32_t y, uint32_t modifiers = 0, bool last = false) {
        event.context = &context;
        event.kind = kind;
        event.data.position = PackEventPoint(int16_t(x), int16_t(y));
        event.data.modifiers = modifiers;
        LastEventByte(event) = last ? 1 : 0;
        event.outFlags = 0;
        host.Prepare(fx, kCmdEvent, &event);
        bool handled = false;
        EXPECT_EQ(fx.DoTrackerOverlayEvent(handled, &event), 0);
        fx.FinishCall();
        return handled;
    }
    // Click, one drag halfway and the releasing drag.
    void Gesture(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t modifiers = 0) {
        Send(kEventClick, x0, y0, modifiers);
        Send(kEventDrag, (x0 + x1) / 2, (y0 + y1) / 2, modifiers);
        Send(kEventDrag, x1, y1, modifiers, true);
    }
    TrackerWidgetEffect fx;
    FrameTestHost host;
    EventContext context;
    EventExtra event;
};

TEST_F(TrackerWidgetTest, DraggingInsideATargetBoxMovesThePointAndShiftKeepsTheDominantAxis) {
    Send(kEventClick, 33, 25);
    EXPECT_EQ(TrackerTargetHit(0), kBoxHitInside);
    EXPECT_EQ(TrackerSearchHit(0), kBoxHitInside);  // both boxes of the track move
    Send(kEventDrag, 35, 26);
    Send(kEventDrag, 37, 27, 0, true);
    EXPECT_FLOAT_EQ(Point().h, 36.0f);
    EXPECT_FLOAT_EQ(Point().v, 26.0f);
    EXPECT_EQ(TrackerTargetHit(0), 0);  // the released drag clears the parts

    host.Record(fx, kTrkCenterId).u.point.x = 32 << 16;
    host.Record(fx, kTrkCenterId).u.point.y = 24 << 16;
    Gesture(33, 25, 37, 27, kModifierShift);
    EXPECT_FLOAT_EQ(Point().h, 36.0f);
    EXPECT_FLOAT_EQ(Point().v, 24.0f);
}

TEST_F(TrackerWidgetTest, EdgesResizeTheBoxesWithinTheirLimits) {
    struct Case {
        const char* what;
        float target, search;
        int32_t x0, x1, y1;
        int32_t id;
        float expected;
    } cases[] = {
        // Search box right edge out by 6: half 12 + 6 = 18 pixels, width 74.
        {"search wider", 20, 50, 45, 51, 24, kTrkSearchWidthId, 74},
        {"search at most 100", 20, 50, 45, 63, 24, kTrkSearchWidthId, 100},
        // Left edge in: never below the target width + 4.
        {"search not below target + 4", 20, 50, 19, 31, 24, kTrkSearchWidthId, 24},
        // Target box (its corner brackets reach the edge middles, so the
        // grab is the top-right corner and the drag goes up and out): never
        // above search - 4, never below 3.
        {"target held below search - 4", 20, 50, 38, 62, 0, kTrkTargetWidthId, 46},
        {"target at least 3", 20, 50, 26, 40, 24, kTrkTargetWidthId, 3},
        // A drag that starts with the search box at its minimum distance
        // may take the target up to 50.
        {"target from the minimum distance", 20, 24, 38, 62, 0, kTrkTargetWidthId, 50},
    };
    for (const Case& c : cases) {
        Widths(c.target, c.search);
        Gesture(c.x0, 24, c.x1, c.y1);
        EXPECT_FLOAT_EQ(Width(c.id), c.expected) << c.what;
        EXPECT_FLOAT_EQ(Point().h, 32.0f) << c.what;  // resizing leaves the point
        ResetTrackerOverlayState();
    }
}

TEST_F(TrackerWidgetTest, TheHandlesShowOnlyWhileTrackingOrPreviewing) {
    EXPECT_TRUE(fx.IsTrackerOverlayActive());
    EXPECT_TRUE(Send(kEventAdjustCursor, 45, 24));
    EXPECT_EQ(TrackerSearchHit(0), 5);  // the right edge's handle
    EXPECT_EQ(TrackerTargetHit(0), 0);
    EXPECT_TRUE(Send(kEventAdjustCursor, 2, 2));  // taken, but over no box
    EXPECT_EQ(TrackerSearchHit(0), 0);

    host.SetCheckbox(fx, kTrkOnTheFlyId, false);
    EXPECT_FALSE(fx.IsTrackerOverlayActive());
    EXPECT_FALSE(Send(kEventClick, 33, 25));
    EXPECT_EQ(TrackerTargetHit(0), 0);
    bool handled = true;
    EXPECT_EQ(fx.DoTrackerOverlayEvent(handled, nullptr), kShellErrInternal);
    EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace TrackerWidgetsTests
KIV_END_DEPTH
