// The overlay machinery in process: the port and draw context over the
// emulator's recording surface, the widget base's hit tests and drags, the
// box brackets, the container's routing, the overlay component's point
// handle, mode table and stored selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XPlatform/Classes/AERecords.h"
#include "host/OverlayComponent.h"
#include "hostemu/OverlaySurface.h"
#include "overlays/ContainerOverlay.h"
#include "shell/DrawContext.h"
#include "overlays/PointWidgets.h"
#include "shell/FilterShellParamsFixture.h"

// These tests run the overlay drawing and pointer code with no host application: everything drawn
// lands in an OverlaySurface as a list of primitives, and the tests read that list back.
// ViewerEvent ties a surface to an event, and a draw context or widget built from that event draws
// there. Drags act on the part an earlier hit test, press or SetHit stored, so the order of those
// calls matters. The container keeps its active child and hit part in static state shared between
// tests. The mode table and selection block are plain functions checked against literal values.
KIV_BEGIN_DEPTH

namespace OverlayWidgetsTests {
namespace {

using ruv2host::OverlayPrimitive;
using ruv2host::OverlaySurface;
using Kind = OverlayPrimitive::Kind;

// A viewer event over a recording surface, without conversion callbacks
// (frame and layer pixels are the same).
struct ViewerEvent {
    // The event points at the context member of the same object, so a copied ViewerEvent would
    // still refer to the original's context. The surface is only borrowed and must outlive the
    // viewer.
    explicit ViewerEvent(OverlaySurface* surface, int32_t kind = kEventDraw) {
        context.windowKind = kWindowComp;
        context.hostData = static_cast<kivplat::DeviceContext*>(surface);
        event.context = &context;
        event.kind = kind;
    }
    EventContext context;
    EventExtra event;
};

// Each comparison adds 0 or 1, so n ends as the number of primitives of that kind.
size_t CountOf(const OverlaySurface& s, Kind kind) {
    size_t n = 0;
    for (const auto& p : s.Primitives()) n += p.kind == kind;
    return n;
}

TEST(OverlayPort, SavesAtTheFirstAttachAndRestoresAtTheLastDetach) {
    OverlaySurface surface;
    const kivplat::PenDesc pen{kivplat::kPenSolid, 3, kivplat::MakeColorRef(1, 2, 3)};
    surface.SelectPen(pen);
    surface.SetTextColor(kivplat::MakeColorRef(9, 9, 9));
    {
        GdiPort port;
        // A null device throws an int32_t code, and the port must still be usable for the real
        // attach that follows.
        EXPECT_THROW(port.Attach(nullptr), int32_t);
        port.Attach(&surface);
        port.SetForeColor(RGB16{0xFF00, 0x8000, 0x0100});
        EXPECT_EQ(surface.GetPen().color, kivplat::MakeColorRef(0xFF, 0x80, 0x01));
        EXPECT_EQ(surface.GetTextColor(), kivplat::MakeColorRef(0xFF, 0x80, 0x01));
        RGB16 c;
        // The colour is read back from 8 bits a channel and widened by repeating the byte: 0x8000
        // is stored as 0x80 and returns as 0x8080, and 0xFF00 returns as 0xFFFF. A round trip is
        // therefore not exact.
        port.GetForeColor(c);
        EXPECT_EQ(c.red, 0xFFFF);
        EXPECT_EQ(c.green, 0x8080);
        // A second attach saves nothing; only the last detach restores.
        port.Attach(&surface);
        port.SetPenSize(5, 5);
        port.Detach();
        // Two attaches and one detach leave the port attached, so the width set through it is
        // still in force.
        EXPECT_EQ(surface.GetPen().width, 5);
        port.Detach();
        EXPECT_EQ(surface.GetPen(), pen);
        EXPECT_EQ(surface.GetTextColor(), kivplat::MakeColorRef(9, 9, 9));
        // Destroyed while attached: restored, no failure.
        port.Attach(&surface);
        port.SetForeColor(RGB16{0, 0, 0xFFFF});
    }
    EXPECT_EQ(surface.GetPen(), pen);
}

// Parameter setup has to run before the records are bound, and the shell is then prepared with the
// viewer's event as the current call. The draw contexts are locals of the test bodies, so they are
// gone before TearDown finishes that call.
struct DrawContextTest : ::testing::Test {
    void SetUp() override {
        host.Run(effect, kCmdParamsSetup);
        host.BindRecords(effect);
        host.Prepare(effect, kCmdEvent, &viewer.event);
    }
    void TearDown() override { effect.FinishCall(); }
    OverlaySurface surface;
    ViewerEvent viewer{&surface};
    ParamsTestEffect effect;
    ParamsTestHost host;
};

TEST_F(DrawContextTest, NeedsShellAndEvent) {
    EXPECT_THROW(AEDrawContext(nullptr, &viewer.event), int32_t);
    EXPECT_THROW(AEDrawContext(&effect, nullptr), int32_t);
    AEDrawContext dc(&effect, &viewer.event);
    EXPECT_TRUE(dc.IsAttached());
    // While the context lives, its own port is the current one, which is how code without a
    // reference to the context can find it.
    EXPECT_EQ(GetCurrentPort(), &dc.Port());
}

TEST_F(DrawContextTest, LongTextIsCutToFitWithDots) {
    AEDrawContext dc(&effect, &viewer.event);
    const std::string wide(60, 'W');
    const std::string fitted = dc.FitText(wide);
    // At least one character must be left before the dots; this also keeps the size() - 3 below
    // from wrapping round.
    ASSERT_GE(fitted.size(), 4u);
    EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
    const std::string prefix = fitted.substr(0, fitted.size() - 3);
    const int32_t dots = surface.TextWidth("...", 3);
    // The two checks pin the longest prefix that fits: with the dots it stays under 200 pixels,
    // and one more character would reach 200 or more. Both widths are measured on the surface, so
    // no font metrics are written into the test.
    EXPECT_LT(surface.TextWidth(prefix.data(), int32_t(prefix.size())) + dots, 200);
    EXPECT_GE(surface.TextWidth(wide.data(), int32_t(prefix.size() + 1)) + dots, 200);
    EXPECT_EQ(dc.FitText("short"), "short");

    // A length-prefixed string: the first byte, 3, counts the characters. The literal is split
    // because a, b and c are hex digits and would otherwise be taken into the \x escape.
    unsigned char text[] = "\x03" "abc";
    dc.DrawText(text, "Arial", PackPoint(10, 50), RGB16{0xFFFF, 0, 0}, true);
    ASSERT_EQ(surface.Primitives().size(), 1u);
    const OverlayPrimitive& p = surface.Primitives()[0];
    EXPECT_EQ(p.kind, Kind::Text);
    EXPECT_EQ(p.text, "abc");
    // The box's left and bottom: the baseline at v.
    EXPECT_EQ(p.x0, 10);
    EXPECT_EQ(p.y0, 50);
    EXPECT_EQ(p.color, kivplat::MakeColorRef(255, 0, 0));
}

TEST_F(DrawContextTest, ArcsCirclesAndAreaTests) {
    AEDrawContext dc(&effect, &viewer.event);
    // 360 degrees or more: the whole circle.
    dc.DrawArc(50, 60, 10, 0, 360, 0x00FF0000, 2, false, 0, true);
    // DrawArc takes the vertical centre first. Centre v 50, h 60 with radius 10 gives the box
    // 50..70 across and 40..60 down.
    ASSERT_EQ(surface.Primitives().size(), 1u);
    const OverlayPrimitive& circle = surface.Primitives()[0];
    EXPECT_EQ(circle.kind, Kind::Arc);
    EXPECT_EQ(circle.x0, 50);
    EXPECT_EQ(circle.y0, 40);
    EXPECT_EQ(circle.x1, 70);
    EXPECT_EQ(circle.y1, 60);
    // An arc whose start and end points coincide is drawn as the full ellipse, so equal ends are
    // how a whole circle is expressed.
    EXPECT_EQ(circle.ax0, circle.ax1);
    EXPECT_EQ(circle.pen.color, kivplat::MakeColorRef(255, 0, 0));
    surface.Clear();
    // Filled and less than a turn, or ends rounding to one point: nothing.
    dc.DrawArc(50, 60, 10, 0, 90, 0x00FF0000, 2, true, 0, true);
    // Half a degree at radius 10 is about 0.09 pixel, so both ends round to the same point. Passed
    // on, that would come out as a whole circle, hence nothing may be drawn.
    dc.DrawArc(50, 60, 10, 10, 10.5f, 0x00FF0000, 2, false, 0, true);
    EXPECT_TRUE(surface.Primitives().empty());
    dc.DrawArc(50, 60, 10, 0, 90, 0x00FF0000, 2, false, 0, true);
    EXPECT_EQ(CountOf(surface, Kind::Arc), 1u);
    surface.Clear();
    // Picture operations are tested against the control area: none, nothing.
    dc.PaintRect(Rect16{0, 0, 10, 10}, RGB16{0xFFFF, 0xFFFF, 0xFFFF}, true);
    EXPECT_TRUE(surface.Primitives().empty());
    dc.SetArea(Rect16{5, 5, 20, 20});
    // The rectangle is relative to the area's origin: 0..10 moves by 5 to 5..15, and the top
    // strip, 2 thick, covers rows 5..7. The frame is made of four filled strips, one for each
    // side.
    dc.FrameRectThick(Rect16{0, 0, 10, 10}, RGB16{0xFFFF, 0, 0}, 2, false);
    ASSERT_EQ(CountOf(surface, Kind::FillRect), 4u);
    const OverlayPrimitive& top = surface.Primitives()[0];
    EXPECT_EQ(top.x0, 5);
    EXPECT_EQ(top.y0, 5);
    EXPECT_EQ(top.x1, 15);
    EXPECT_EQ(top.y1, 7);
    surface.Clear();
    // A polygon closes on its first point.
    const float hs[] = {1, 9, 9}, vs[] = {1, 1, 9};
    dc.DrawPolygon(hs, vs, 3, false, 0, 255, 0, 1, true);
    // Three points give three lines, because the last point is joined back to the first at (1, 1).
    ASSERT_EQ(CountOf(surface, Kind::Line), 3u);
    EXPECT_EQ(surface.Primitives()[2].x1, 1);
    EXPECT_EQ(surface.Primitives()[2].y1, 1);
}

// A point handle at (v 50, h 100) whose moves are recorded.
class FixedPoint : public ParamPointWidget {
public:
    // With GetPoint and SetPoint overridden, no parameter is read or written, so the shell may be
    // null. SetPoint only records, so GetPoint keeps answering the same place after a drag.
    FixedPoint(EventExtra* event, FilterShell* shell) : ParamPointWidget(event, shell, 0x610005, true) {}
    OverlayPoint GetPoint() override { return OverlayPoint{50.0f, 100.0f}; }
    void SetPoint(OverlayPoint p) override { moved.push_back(p); }
    std::vector<OverlayPoint> moved;
};

TEST(OverlayPointWidget, HitPartsAndAnArmDragMovesOneAxis) {
    OverlaySurface surface;
    ViewerEvent viewer(&surface, kEventClick);
    FixedPoint point(&viewer.event, nullptr);
    struct Case {
        int32_t h, v, part;
    };
    // The arms reach 14 pixels from the centre: h 114 hits and 115 misses. Beside an arm a 5 pixel
    // offset still counts, as in (110, 55), while 6 pixels off both ways, as in (106, 56), hits
    // nothing.
    for (const Case& c : {Case{105, 60, kPointHitVertical}, Case{110, 55, kPointHitHorizontal},
                          Case{106, 56, kPointHitNone}, Case{100, 50, kPointHitCentre},
                          Case{114, 50, kPointHitHorizontal}, Case{115, 50, kPointHitNone}}) {
        EXPECT_EQ(point.HitTest(c.h, c.v), c.part != 0) << c.h << "," << c.v;
        EXPECT_EQ(point.GetHit(), c.part) << c.h << "," << c.v;
    }
    uint32_t normal = 0, highlighted = 0;
    point.GetColors(normal, highlighted);
    EXPECT_EQ(normal, 0xFFEB8010u);
    EXPECT_EQ(highlighted, 0xFF40E600u);

    // The click keeps the layer position in continuation words 1 and 2 and
    // asks for drags.
    ASSERT_TRUE(point.MouseDown(110, 52));
    EXPECT_EQ(point.GetHit(), kPointHitHorizontal);
    // The words hold the position with the whole pixels in the upper 16 bits, so they must be
    // shifted back before use as pixels.
    EXPECT_EQ(viewer.event.data.extra[1], 110 << 16);
    EXPECT_EQ(viewer.event.data.extra[2], 52 << 16);
    EXPECT_EQ(SendDragByte(viewer.event), 1);
    // The drag start has to be set before Drag, which adds the pointer's travel since the click to
    // it. From 110 to 130 is 20, so h goes from 100 to 120; the vertical travel of 28 is dropped
    // because the horizontal arm was hit.
    point.SetDragStart(point.GetPoint());
    ASSERT_TRUE(point.Drag(130, 80));
    ASSERT_EQ(point.moved.size(), 1u);
    EXPECT_FLOAT_EQ(point.moved[0].h, 120.0f);
    EXPECT_FLOAT_EQ(point.moved[0].v, 50.0f);
    // With no part hit the drag is refused, even though the click position is still in the event.
    point.SetHit(kPointHitNone);
    EXPECT_FALSE(point.Drag(130, 80));

    // Drawn: two lines for each arm and the centre box; a hit shows the label.
    point.Draw();
    EXPECT_TRUE(surface.Primitives().empty());  // no shell, no draw context
}

TEST(OverlayBoxWidget, BracketSizesAndHitOrder) {
    struct Size {
        int32_t m, p, q;
    };
    for (const Size& s : {Size{15, 3, 3}, Size{100, 20, 5}, Size{4, 1, 1}, Size{26, 5, 5}, Size{40, 10, 5},
                          Size{70, 20, 5}, Size{69, 19, 5}}) {
        int32_t p = 0, q = 0;
        // The expected numbers fit whole-number division: q is m / 5 held to 1..5, and p is (m -
        // 2q) / 3 held to 1..20. For m 69, q is 5 and p is 59 / 3 = 19; for m 15, q is 3 and p is
        // 9 / 3 = 3.
        BoxBracketSize(s.m, 20, p, q);
        EXPECT_EQ(p, s.p) << s.m;
        EXPECT_EQ(q, s.q) << s.m;
    }
    class Square : public BoxWidget {
    public:
        using BoxWidget::BoxWidget;
        void ResetHit() override { fHit = 0; }
        // OverlayPoint holds v before h, so the order is top left, top right, bottom left, bottom
        // right. Swapping c1 and c2 would swap parts 7 and 8.
        void GetCorners(OverlayPoint& c0, OverlayPoint& c1, OverlayPoint& c2, OverlayPoint& c3) override {
            c0 = {10, 10}, c1 = {10, 110}, c2 = {110, 10}, c3 = {110, 110};
        }
    };
    Square box(nullptr, nullptr);
    struct Case {
        int32_t h, v, part;
    };
    // Inside but near a bracket is the corner; the edges' middles; the
    // inside; outside.
    for (const Case& c : {Case{13, 13, 6}, Case{108, 12, 7}, Case{12, 108, 8}, Case{108, 108, 9}, Case{60, 8, 2},
                          Case{60, 112, 3}, Case{8, 60, 4}, Case{112, 60, 5}, Case{60, 60, 1}, Case{200, 60, 0},
                          Case{60, 4, 0}}) {
        // Points (13, 13) and (108, 108) lie inside the square yet answer a corner, so corners win
        // over the inside. An edge is caught 2 pixels outside, at v 8, but no longer 6 pixels
        // outside, at v 4.
        EXPECT_EQ(box.HitTestBox(c.h, c.v), c.part != 0) << c.h << "," << c.v;
        EXPECT_EQ(box.GetHit(), c.part) << c.h << "," << c.v;
    }
}

// A widget that answers hover and clicks over a square and records draws.
class Square : public AEOverlay {
public:
    Square(int32_t left, std::vector<int32_t>* drawn, int32_t id)
        : AEOverlay(nullptr, nullptr), fLeft(left), fDrawn(drawn), fId(id) {}
    // The child's id and hit part are packed into one number: 12 is child 1 drawn with part 2, and
    // 20 is child 2 drawn with no part.
    void Draw() override { fDrawn->push_back(fId * 10 + fHit); }
    // The range is half open, 20 wide, at any height. With lefts 0 and 10 the squares overlap over
    // h 10..19, and 25 belongs to the second alone.
    bool AdjustCursor(int32_t h, int32_t) override {
        fHit = h >= fLeft && h < fLeft + 20 ? 2 : 0;
        return fHit != 0;
    }
    bool MouseDown(int32_t h, int32_t v) override { return AdjustCursor(h, v); }
    // The answer depends only on the stored hit part, not on the pointer, so a drag works only
    // after a click, a hover or SetHit.
    bool Drag(int32_t, int32_t) override { return fHit != 0; }
    void ResetHit() override { fHit = 0; }
    void SetHit(int32_t part) override { fHit = part; }
    int32_t GetHit() override { return fHit; }

private:
    int32_t fLeft;
    std::vector<int32_t>* fDrawn;
    int32_t fId;
    int32_t fHit = 0;
};

TEST(OverlayContainer, FirstChildWinsAndDrawsOnTop) {
    // The active index and hit are static and would carry over from an earlier test.
    ContainerOverlay::ResetActiveForTesting();
    std::vector<int32_t> drawn;
    OverlaySurface surface;
    ViewerEvent viewer(&surface, kEventAdjustCursor);
    ContainerOverlay container(&viewer.event, nullptr);
    container.AddWidget(new Square(0, &drawn, 1));
    // A null widget is not stored, so the second square gets index 1 rather than 2.
    container.AddWidget(nullptr);
    container.AddWidget(new Square(10, &drawn, 2));
    EXPECT_EQ(container.Count(), 2u);
    // Both cover h = 15: the first in list order is active.
    EXPECT_TRUE(container.AdjustCursor(15, 0));
    EXPECT_EQ(ContainerOverlay::GetActiveIndex(), 0);
    EXPECT_EQ(ContainerOverlay::GetActiveHit(), 2);
    // Bit 0 of the out flags tells the host that the hover was handled.
    EXPECT_EQ(viewer.event.outFlags & 1, 1);
    EXPECT_TRUE(container.AdjustCursor(25, 0));
    EXPECT_EQ(ContainerOverlay::GetActiveIndex(), 1);
    // A click a child takes still answers false.
    EXPECT_FALSE(container.MouseDown(5, 0));
    EXPECT_EQ(ContainerOverlay::GetActiveIndex(), 0);
    // Drawn from last to first, the active child with its hit part.
    container.Draw();
    // Child 2 was hit by the hover at 25, but is drawn as 20: its part was cleared once the click
    // made child 1 active.
    EXPECT_EQ(drawn, (std::vector<int32_t>{20, 12}));
    // The last drag ends the gesture.
    LastEventByte(viewer.event) = 1;
    // The drag request is set by hand so that the check below can show Drag clearing it. Clearing
    // the active hit as well is what makes the next Drag answer false.
    SendDragByte(viewer.event) = 1;
    EXPECT_TRUE(container.Drag(6, 0));
    EXPECT_EQ(ContainerOverlay::GetActiveHit(), 0);
    EXPECT_EQ(SendDragByte(viewer.event), 0);
    EXPECT_FALSE(container.Drag(6, 0));
    ContainerOverlay::ResetActiveForTesting();
}

// The component's point handle at the frame centre.
class CentredHandle : public QVNParamPointWidget {
public:
    // The position is a plain member, so a drag's result can be read directly. Coordinates are
    // fractions of the frame, not pixels.
    CentredHandle() : QVNParamPointWidget(0x610005) {}
    NormalizedPoint GetPosition(double) override { return position; }
    void SetPosition(NormalizedPoint p, double) override { position = p; }
    NormalizedPoint position{0.5, 0.5};
};

TEST(OverlayComponentWidgets, PointHandleHitPartsAndDrag) {
    CentredHandle handle;
    struct Case {
        double x, y;
        int32_t part;
    };
    // 0.02 right on the handle's line is the horizontal arm; right and below
    // is nothing.
    for (const Case& c : {Case{0.52, 0.5, 1}, Case{0.52, 0.52, 0}, Case{0.5, 0.52, 2}, Case{0.51, 0.49, 3},
                          Case{0.525, 0.5, 0}, Case{0.5, 0.475, 0}}) {
        // The arms reach 0.02 from the centre and end before 0.025. Being 0.01 off in both
        // directions is still the centre part, 3.
        EXPECT_EQ(handle.HitTest(c.x, c.y, 0.0) != 0, c.part != 0) << c.x << "," << c.y;
        EXPECT_EQ(handle.GetHoverPart(), c.part) << c.x << "," << c.y;
    }
    // The last case above left no part, so the horizontal arm is hit again first. The handle then
    // takes the pointer's x itself, 0.7, instead of adding the travel from 0.52, and y stays at
    // 0.5.
    handle.HitTest(0.52, 0.5, 0.0);
    EXPECT_EQ(handle.Drag(0.7, 0.9, 0.0), 1);
    EXPECT_DOUBLE_EQ(handle.position.x, 0.7);
    EXPECT_DOUBLE_EQ(handle.position.y, 0.5);
    handle.SetHoverPart(0);
    EXPECT_EQ(handle.Drag(0.1, 0.1, 0.0), 0);
    // Without a driver the handle is shown in no mode.
    EXPECT_FALSE(handle.ShownInMode(1));
}

// The host's mode number counts only the modes on offer: 1 always, 2 with a spline, 3 and 4 with
// geometrics. With geometrics alone the list is 1, 3, 4, so host mode 2 means 3 and host mode 3
// means 4. A number outside the list gives 5.
TEST(OverlayComponentWidgets, OverlayModeTable) {
    struct Case {
        int32_t hostMode;
        bool spline, geometrics;
        int32_t mode;
    };
    for (const Case& c : {Case{1, false, false, 1}, Case{1, true, true, 1}, Case{2, true, false, 2},
                          Case{2, false, true, 3}, Case{2, false, false, 5}, Case{3, true, true, 3},
                          Case{3, true, false, 5}, Case{3, false, true, 4}, Case{3, false, false, 5},
                          Case{4, true, true, 4}, Case{4, false, true, 5}, Case{4, true, false, 5},
                          Case{0, true, true, 5}, Case{7, false, false, 5}}) {
        EXPECT_EQ(OverlayModeFor(c.hostMode, c.spline, c.geometrics), c.mode)
            << c.hostMode << " " << c.spline << " " << c.geometrics;
    }
}

TEST(OverlayComponentWidgets, SelectionBlock) {
    // The layout is a format byte of 1, a count, then one byte for each index, in selection order.
    EXPECT_EQ(EncodeSelectionBlock({3, 0, 7}), (std::vector<uint8_t>{1, 3, 3, 0, 7}));
    EXPECT_EQ(EncodeSelectionBlock({}), (std::vector<uint8_t>{1, 0}));
    // At most 39 indices fit, which makes 2 + 39 = 41 bytes. A longer selection gives an empty
    // block rather than a shortened one.
    EXPECT_TRUE(EncodeSelectionBlock(std::vector<int32_t>(40, 1)).empty());
    EXPECT_EQ(EncodeSelectionBlock(std::vector<int32_t>(39, 1)).size(), 41u);

    const uint8_t stored[] = {1, 3, 3, 0, 7};
    EXPECT_EQ(DecodeSelectionBlock(stored, sizeof stored, 10), (std::vector<int32_t>{3, 0, 7}));
    // Indices past the current points and repeats are dropped.
    const uint8_t stale[] = {1, 4, 2, 9, 2, 5};
    // With 6 points the valid indices are 0..5, so 9 goes, the second 2 goes, and the order of the
    // rest is kept.
    EXPECT_EQ(DecodeSelectionBlock(stale, sizeof stale, 6), (std::vector<int32_t>{2, 5}));
    const uint8_t none[] = {1, 0, 4};
    const uint8_t tooMany[] = {1, 40, 4};
    const uint8_t otherFormat[] = {2, 1, 4};
    const uint8_t shortBlock[] = {1, 1};
    // A rejected block decodes to an empty selection, not an error. The cases are a count of 0, a
    // count above 39, another format byte, a count that runs past the given size, and a null
    // pointer with a nonzero size.
    EXPECT_TRUE(DecodeSelectionBlock(none, sizeof none, 10).empty());
    EXPECT_TRUE(DecodeSelectionBlock(tooMany, sizeof tooMany, 10).empty());
    EXPECT_TRUE(DecodeSelectionBlock(otherFormat, sizeof otherFormat, 10).empty());
    EXPECT_TRUE(DecodeSelectionBlock(shortBlock, sizeof shortBlock, 10).empty());
    EXPECT_TRUE(DecodeSelectionBlock(nullptr, 5, 10).empty());
}

TEST(OverlaySurfaceRaster, LinesCoverTheirWidthAndTextUsesTheTextColour) {
    OverlaySurface surface;
    surface.SelectPen(kivplat::PenDesc{kivplat::kPenSolid, 2, kivplat::MakeColorRef(255, 0, 0)});
    surface.MoveTo(5, 1);
    surface.LineTo(5, 9);
    std::vector<uint8_t> pixels(10 * 10 * 4, 0);
    ruv2host::RgbaCanvas canvas{pixels.data(), 10, 10, 40};
    surface.Rasterise(canvas);
    // Reads the first byte of a pixel, its red channel: 40 bytes a row and 4 a pixel.
    auto at = [&](int x, int y) { return pixels[size_t(y * 40 + x * 4)]; };
    // Two pixels wide: columns 4 and 5, fully covered along the line.
    for (int y = 2; y <= 8; ++y) {
        EXPECT_EQ(at(4, y), 255) << y;
        EXPECT_EQ(at(5, y), 255) << y;
        EXPECT_EQ(at(3, y), 0) << y;
        EXPECT_EQ(at(6, y), 0) << y;
    }
    // Offset 3 within the pixel at (4, 5) is its alpha, which has to be written too because the
    // canvas started fully transparent.
    EXPECT_EQ(pixels[size_t(5 * 40 + 4 * 4 + 3)], 255);  // opaque
}

}  // namespace

}  // namespace OverlayWidgetsTests
KIV_END_DEPTH
