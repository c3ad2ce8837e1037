// The root widget of viewer events and the generic point handles, driven the
// way the host does: one composition-window event at a time through the
// shell, over the emulator's recording surface.  Also the pixel chooser's
// region handles (box and single point) through the same road.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XPlatform/Classes/AERecords.h"
#include "effects/framework/FrameTestSupport.h"
#include "effects/framework/ParamRowGroups.h"
#include "hostemu/OverlaySurface.h"
#include "overlays/FilterShellWidgets.h"
#include "overlays/PixelChooserWidgets.h"
#include "overlays/ShellOverlay.h"
#include "params/FrameworkIds.h"
#include "shell/AEHost.h"
#include "effects/framework/PixelChooserLayer.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH
namespace FilterShellWidgetsTests {
namespace {

using ruv2host::OverlayPrimitive;
using ruv2host::OverlaySurface;

constexpr int32_t kPointsFilterId = 447;
constexpr int32_t kChooserWidgetsFilterId = 448;
constexpr int32_t kCentreId = 0x5C0010;
constexpr int32_t kTwinId = 0x5C0020;
constexpr int32_t kTrackerPointId = 0x400002;

ParamDescription PointAt(float value) {
    ParamDescription d;
    d.kind = 2;
    d.link = -1;
    d.defaultBits = ParamFloatBits(value);
    return d;
}

// Points at control indices 2..6 and a slider; the fixture puts them on the
// 64 x 48 frame at Centre (32, 24), 919 (16, 12), 905 (48, 12), the tracker
// point (48, 36) and Twin on top of Centre.
const std::vector<ParamTableRow>& PointRows() {
    static const std::vector<ParamTableRow> rows = {
        MakeRow(kCentreId, "Centre"), MakeRow(919, "Where"),     MakeRow(905, "Nine"),
        MakeRow(kTrackerPointId, "Track"), MakeRow(kTwinId, "Twin"), MakeRow(0x5C0030, "Amount")};
    return rows;
}

class PointsEffect : public TableTestEffect<FilterShell> {
public:
    PointsEffect() : TableTestEffect(kPointsFilterId, PointRows().data(), PointRows().size()) {
        ParamDescriptionOwner owner(kPointsFilterId);
        owner.DescribeOnce([](ParamDescriptionTable& t) {
            const struct {
                int32_t id;
                float x, y;
            } points[] = {{kCentreId, 0.5f, 0.5f}, {919, 0.25f, 0.25f}, {905, 0.75f, 0.25f},
                          {kTrackerPointId, 0.75f, 0.75f}, {kTwinId, 0.5f, 0.5f}};
            for (const auto& p : points) {
                t.GetDescription(uint32_t(p.id)) = PointAt(p.x);
                t.GetDescription(uint32_t(p.id + 1)) = PointAt(p.y);
            }
            t.GetDescription(0x5C0030) = InitRangedSliderDescription(0, 100, 0, 100, 25, 0, 0);
        });
    }
    bool HasMotionTracker() override { return tracker; }
    int32_t HandleUserChangedSupervisorParameter() override {
        if (disableTwin) SetParamEnabled(kTwinId, "Twin", false, false);
        return 0;
    }
    bool tracker = false;
    bool disableTwin = false;
};

// Sends composition-window events to an effect as the adapter does.
template <class Effect>
struct Viewer {
    explicit Viewer(Effect& fx, FrameTestHost& h) : effect(fx), host(h) {
        context.windowKind = kWindowComp;
        context.hostData = static_cast<kivplat::DeviceContext*>(&surface);
    }
    EventExtra& Send(int32_t kind, int32_t x, int32_t y, uint32_t modifiers = 0, bool last = false) {
        // The send-drag byte and continuation words are the host's, kept
        // between the events of a gesture.
        event.context = &context;
        event.kind = kind;
        event.data.position = PackEventPoint(int16_t(x), int16_t(y));
        event.data.modifiers = modifiers;
        LastEventByte(event) = last ? 1 : 0;
        event.outFlags = 0;
        host.Prepare(effect, kCmdEvent, &event);
        effect.HandleCompWindowEvent();
        effect.FinishCall();
        return event;
    }
    // Click, one drag and a last drag.
    void Gesture(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t modifiers = 0) {
        Send(kEventAdjustCursor, x0, y0, modifiers);
        Send(kEventClick, x0, y0, modifiers);
        Send(kEventDrag, (x0 + x1) / 2, (y0 + y1) / 2, modifiers);
        Send(kEventDrag, x1, y1, modifiers, true);
    }
    Effect& effect;
    FrameTestHost& host;
    OverlaySurface surface;
    EventContext context;
    EventExtra event;
};

// The point of a parameter in frame pixels of the 64 x 48 test frame.
OverlayPoint PixelsOf(FilterShell& shell, FrameTestHost& host, int32_t id) {
    const ParamDef& r = host.Record(shell, id);
    return OverlayPoint{float(double(r.u.point.y) / 65536.0), float(double(r.u.point.x) / 65536.0)};
}

struct OverlayRootTest : ::testing::Test {
    void SetUp() override {
        UseAvxHostCode();
        SetDSHostFlag(0);
        InstallOverlayServices();
        AEFilterShellAllPointsWidget::ResetStateForTesting();
        AEFilterShellOverlayWidget::ResetModifierMaskForTesting();
        ResetPixelChooserOverlayState();
        ResetOverlayStateForTesting();
        host.Ready(fx);
        // The host keeps points in frame pixels.
        const struct {
            int32_t id, x, y;
        } points[] = {{kCentreId, 32, 24}, {919, 16, 12}, {905, 48, 12}, {kTrackerPointId, 48, 36}, {kTwinId, 32, 24}};
        for (const auto& p : points) {
            host.Record(fx, p.id).u.point.x = p.x << 16;
            host.Record(fx, p.id).u.point.y = p.y << 16;
        }
    }
    void TearDown() override { UseAvxHostCode(); }
    // The handles a root widget builds for one event.
    std::vector<PointHandleRecord> Handles() {
        EventExtra event;
        EventContext context;
        event.context = &context;
        host.Prepare(fx, kCmdEvent, &event);
        AEHostScope scope(&fx);
        fx.CreateControls();
        fx.CreateKeyFrame(nullptr);
        AEFilterShellOverlayWidget root(&event, &fx);
        std::vector<PointHandleRecord> records = root.AllPoints().Records();
        fx.FinishCall();
        return records;
    }
    PointsEffect fx;
    FrameTestHost host;
};

TEST_F(OverlayRootTest, EveryVisiblePointFromIndexTwoGetsAHandleWithItsLabel) {
    std::vector<PointHandleRecord> handles = Handles();
    ASSERT_EQ(handles.size(), 4u);
    EXPECT_EQ(handles[0].paramId, kCentreId);
    EXPECT_EQ(handles[0].controlIndex, 2);
    EXPECT_EQ(handles[0].label, "Centre");
    EXPECT_FALSE(handles[0].readFromControl);
    EXPECT_EQ(handles[1].paramId, 919);
    EXPECT_EQ(handles[1].label, "Position");
    EXPECT_EQ(handles[2].paramId, 905);
    EXPECT_EQ(handles[2].label, "");
    // The tracker's point shows only for an effect that tracks.
    EXPECT_EQ(handles[3].paramId, kTwinId);
    fx.tracker = true;
    handles = Handles();
    ASSERT_EQ(handles.size(), 5u);
    EXPECT_EQ(handles[3].paramId, kTrackerPointId);
    // A disable queued by the effect's own UI rules hides the point.
    fx.tracker = false;
    fx.disableTwin = true;
    handles = Handles();
    ASSERT_EQ(handles.size(), 3u);
    EXPECT_EQ(handles[2].paramId, 905);
}

TEST_F(OverlayRootTest, DraggingAGenericHandleMovesItsPointAndTheFirstHandleWins) {
    Viewer<PointsEffect> viewer(fx, host);
    // Centre and Twin lie on one spot: the lower control index takes the drag.
    viewer.Gesture(32, 24, 42, 30);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, kCentreId).h, 42.0f);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, kCentreId).v, 30.0f);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, kTwinId).h, 32.0f);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, kTwinId).v, 24.0f);
    // The gesture is over: nothing is hot, nothing tracks, the words are clear.
    EXPECT_EQ(AEFilterShellAllPointsWidget::GetHotId(), -1);
    EXPECT_EQ(SendDragByte(viewer.event), 0);
    EXPECT_EQ(viewer.event.data.extra[1], 0);

    // The horizontal arm moves x only (12 right of 919's centre at 16, 12).
    viewer.Gesture(28, 12, 38, 20);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, 919).h, 26.0f);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, 919).v, 12.0f);

    // A drag that starts on no handle changes nothing.
    viewer.Gesture(5, 45, 20, 40);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, 905).h, 48.0f);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, kTwinId).h, 32.0f);
}

TEST_F(OverlayRootTest, PremiereClicksOnAGenericHandleDoNotDrag) {
    UpdateHostCode(kPremiereAppId, 13, 0, true);
    ASSERT_TRUE(IsPremiereHost());
    Viewer<PointsEffect> viewer(fx, host);
    viewer.Send(kEventClick, 32, 24);
    EXPECT_EQ(SendDragByte(viewer.event), 0);
    viewer.Send(kEventDrag, 40, 30, 0, true);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, kCentreId).h, 32.0f);
}

TEST_F(OverlayRootTest, DrawShowsEveryHandleAndShiftChangesRedrawOnce) {
    Viewer<PointsEffect> viewer(fx, host);
    viewer.Send(kEventDraw, 0, 0);
    // Four handles: two lines per arm and the four sides of the centre box
    // each; no labels.
    size_t lines = 0, texts = 0;
    for (const OverlayPrimitive& p : viewer.surface.Primitives()) {
        lines += p.kind == OverlayPrimitive::Kind::Line;
        texts += p.kind == OverlayPrimitive::Kind::Text;
    }
    EXPECT_EQ(lines, 4u * 8u);
    EXPECT_EQ(texts, 0u);
    viewer.surface.Clear();
    viewer.Send(kEventDraw, 0, 0, kModifierShift);
    texts = 0;
    for (const OverlayPrimitive& p : viewer.surface.Primitives()) texts += p.kind == OverlayPrimitive::Kind::Text;
    EXPECT_GT(texts, 0u);

    // Pressing Shift with the mouse still: one redraw request; holding it: none.
    EXPECT_TRUE(viewer.Send(kEventIdle, 5, 45, kModifierShift).outFlags & kEventOutFlagHandled);
    EXPECT_FALSE(viewer.Send(kEventIdle, 5, 45, kModifierShift).outFlags & kEventOutFlagHandled);
    EXPECT_TRUE(viewer.Send(kEventIdle, 5, 45, 0).outFlags & kEventOutFlagHandled);
}

// ---------------------------------------------------------------- pixel chooser

class ChooserWidgetEffect : public TableTestEffect<AEPixelChooserFilter> {
public:
    ChooserWidgetEffect() : TableTestEffect(kChooserWidgetsFilterId, Group().data(), Group().size(), 0u) {
        ParamDescriptionOwner owner(kChooserWidgetsFilterId);
        owner.DescribeOnce([this](ParamDescriptionTable& table) { DescribeParams(table); });
    }
    bool UsesChooserIds() override { return true; }

private:
    static const std::vector<ParamTableRow>& Group() {
        static const std::vector<ParamTableRow> group = kivrows::ChooserGroupRows(kivrows::ChooserRows::kPlain);
        return group;
    }
};

struct ChooserWidgetTest : ::testing::Test {
    void SetUp() override {
        UseAvxHostCode();
        SetDSHostFlag(0);
        InstallOverlayServices();
        AEFilterShellAllPointsWidget::ResetStateForTesting();
        ResetPixelChooserOverlayState();
        ResetOverlayStateForTesting();
        host.Ready(fx);
        host.SetPopup(fx, kPCModeId, 1);
    }
    // Puts Point 1 and Point 2 at frame pixels.
    void Box(float l, float t, float r, float b) {
        host.Record(fx, kPCPoint1Id).u.point.x = int32_t(l * 65536.0f);
        host.Record(fx, kPCPoint1Id).u.point.y = int32_t(t * 65536.0f);
        host.Record(fx, kPCPoint2Id).u.point.x = int32_t(r * 65536.0f);
        host.Record(fx, kPCPoint2Id).u.point.y = int32_t(b * 65536.0f);
    }
    ChooserWidgetEffect fx;
    FrameTestHost host;
};

TEST_F(ChooserWidgetTest, BoxEdgesResizeAboutTheCentreAndShiftMovesOneSide) {
    host.SetPopup(fx, kPCShapeId, 1);  // Inside Rectangle
    struct Case {
        const char* what;
        int32_t x0, y0, x1, y1;
        uint32_t modifiers;
        float l, t, r, b;
    };
    // The box 10,10 - 50,40: edge handles at the middles, corners at the ends.
    const Case cases[] = {
        {"top", 30, 10, 30, 14, 0, 10, 14, 50, 36},
        {"top with shift", 30, 10, 30, 14, kModifierShift, 10, 14, 50, 40},
        {"bottom", 30, 40, 30, 44, 0, 10, 6, 50, 44},
        {"left", 10, 25, 6, 25, 0, 6, 10, 54, 40},
        {"right with shift", 50, 25, 56, 25, kModifierShift, 10, 10, 56, 40},
        {"top-left corner", 10, 10, 14, 13, 0, 14, 13, 46, 37},
        {"bottom-right with shift", 50, 40, 52, 41, kModifierShift, 10, 10, 52, 41},
        {"top-right", 50, 10, 53, 12, 0, 7, 12, 53, 38},
        {"inside", 30, 25, 34, 27, 0, 14, 12, 54, 42},
        {"inside with shift keeps the larger offset", 30, 25, 34, 27, kModifierShift, 14, 10, 54, 40},
    };
    for (const Case& c : cases) {
        Box(10, 10, 50, 40);
        Viewer<ChooserWidgetEffect> viewer(fx, host);
        viewer.Gesture(c.x0, c.y0, c.x1, c.y1, c.modifiers);
        const OverlayPoint tl = PixelsOf(fx, host, kPCPoint1Id), br = PixelsOf(fx, host, kPCPoint2Id);
        EXPECT_FLOAT_EQ(tl.h, c.l) << c.what;
        EXPECT_FLOAT_EQ(tl.v, c.t) << c.what;
        EXPECT_FLOAT_EQ(br.h, c.r) << c.what;
        EXPECT_FLOAT_EQ(br.v, c.b) << c.what;
        EXPECT_EQ(PCBoxWidget::GetHotPart(), kChooserBoxNone) << c.what;
    }
}

TEST_F(ChooserWidgetTest, AnInvertedBoxTurnsYellowAndTheGenericPointHandlesAreGone) {
    host.SetPopup(fx, kPCShapeId, 3);  // Inside Oval
    Box(10, 10, 50, 40);
    Viewer<ChooserWidgetEffect> viewer(fx, host);
    viewer.Send(kEventDraw, 0, 0);
    // Only the box: its brackets and edge handles in the default colour, no
    // cross-hair of Point 1 or Point 2.
    ASSERT_FALSE(viewer.surface.Primitives().empty());
    for (const OverlayPrimitive& p : viewer.surface.Primitives())
        EXPECT_EQ(p.pen.color, kivplat::MakeColorRef(0xE6, 0x20, 0x00));
    // Drag the left edge past the right one.
    viewer.Gesture(10, 25, 60, 25, kModifierShift);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, kPCPoint1Id).h, 60.0f);
    viewer.surface.Clear();
    viewer.Send(kEventDraw, 0, 0);
    ASSERT_FALSE(viewer.surface.Primitives().empty());
    EXPECT_EQ(viewer.surface.Primitives()[0].pen.color, kivplat::MakeColorRef(0xFF, 0xFF, 0x10));
}

TEST_F(ChooserWidgetTest, PointShapesGetOneLabelledHandleAndOthersNone) {
    struct Case {
        int32_t shape;
        int32_t mode;
        const char* label;
    };
    for (const Case& c : {Case{5, PixelChooserOverlayWidget::kPoint, "PixelChooser"},
                          Case{7, PixelChooserOverlayWidget::kPoint, "Clock Wipe Center"},
                          Case{8, PixelChooserOverlayWidget::kPoint, "PixelChooser Gradient Start"},
                          Case{9, PixelChooserOverlayWidget::kPoint, "PixelChooser Distance To Line"},
                          Case{2, PixelChooserOverlayWidget::kBox, ""}, Case{0, PixelChooserOverlayWidget::kNone, ""},
                          Case{6, PixelChooserOverlayWidget::kNone, ""},
                          Case{10, PixelChooserOverlayWidget::kNone, ""}}) {
        host.SetPopup(fx, kPCShapeId, c.shape);
        EventContext context;
        EventExtra event;
        event.context = &context;
        host.Prepare(fx, kCmdEvent, &event);
        AEHostScope scope(&fx);
        fx.CreateControls();
        PixelChooserOverlayWidget widget(&event, &fx);
        EXPECT_EQ(widget.GetMode(), c.mode) << c.shape;
        if (c.mode == PixelChooserOverlayWidget::kPoint) {
            ASSERT_NE(widget.Point(), nullptr);
            EXPECT_EQ(widget.Point()->GetLabel(), c.label);
            EXPECT_EQ(widget.Point()->GetParamId(), kPCPoint1Id);
        }
        if (c.mode == PixelChooserOverlayWidget::kNone) {
            EXPECT_FALSE(widget.MouseDown(32, 24));
            EXPECT_FALSE(widget.AdjustCursor(32, 24));
        }
        fx.FinishCall();
    }

    // The clock wipe's centre drags through the viewer.
    host.SetPopup(fx, kPCShapeId, 7);
    Box(20, 20, 50, 40);
    Viewer<ChooserWidgetEffect> viewer(fx, host);
    viewer.Gesture(20, 20, 30, 26);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, kPCPoint1Id).h, 30.0f);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, kPCPoint1Id).v, 26.0f);
    EXPECT_EQ(PCPointWidget::GetHotPart(), kPointHitNone);

    // Chooser off, or the shape widget hidden: the region has no handles.
    host.SetPopup(fx, kPCModeId, 0);
    viewer.Gesture(30, 26, 40, 30);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, kPCPoint1Id).h, 30.0f);
    host.SetPopup(fx, kPCModeId, 1);
    host.SetCheckbox(fx, kPCShowWidgetId, false);
    viewer.Gesture(30, 26, 40, 30);
    EXPECT_FLOAT_EQ(PixelsOf(fx, host, kPCPoint1Id).h, 30.0f);
}

}  // namespace
}  // namespace FilterShellWidgetsTests
KIV_END_DEPTH
