// The spline curve and gradient controls through the arbitrary-data command:
// default values, their flat byte forms, interpolation and comparison, and
// clicks that edit the value.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "hostemu/OverlaySurface.h"
#include "shell/controls/CurveGradientControls.h"
#include "shell/controls/FreehandCurveControl.h"
#include "overlays/ShellOverlay.h"
#include "XPlatform/Toolbox/Handles.h"
#include "params/XmlStreams.h"
#include "params/XmlWriter.h"
#include "shell/FilterShellParamsFixture.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace CurveGradientControlsTests {
namespace {

template <class Control>
struct ControlFixture {
    ParamsTestEffect effect;
    ParamsTestHost host;
    Control control;
    template <class... Args>
    explicit ControlFixture(Args&&... args) : control(&effect, std::forward<Args>(args)...) {
        host.Prepare(effect, kCmdArbitraryCallback);
    }
    int32_t Run(ArbitraryDataRequest& r) { return control.HandleArbitraryCallback(&r); }
    Handle New() {
        ArbitraryDataRequest r;
        Handle h = nullptr;
        r.selector = kArbNew;
        r.u.create.out = &h;
        EXPECT_EQ(Run(r), 0);
        return h;
    }
};

// Draws the control's pane with value h into surface, the way the host's
// draw event does (a control that the host has no record for keeps its
// value itself); answers the event's out-flags.
template <class Control>
int32_t DrawPane(ControlFixture<Control>& f, Handle h, ruv2host::OverlaySurface& surface) {
    const FilterShell::UIFactories saved = FilterShell::GetUIFactories();
    InstallOverlayServices();
    EventContext context;
    context.windowKind = kWindowEffect;
    context.hostData = static_cast<kivplat::DeviceContext*>(&surface);
    EventExtra event;
    event.context = &context;
    event.kind = kEventDraw;
    f.host.Prepare(f.effect, kCmdEvent, &event);
    f.control.SetHostIndex(-1);
    f.control.GetParamDef().u.arbitrary.value = h;
    EXPECT_EQ(f.control.HandleEvent(&event), 0);
    FilterShell::SetUIFactories(saved);
    f.effect.FinishCall();
    return event.outFlags;
}

TEST(SplineCurveControlData, DefaultFlattenUnflattenInterpolateCompare) {
    ControlFixture<SplineCurveControl> f(1, "Curve", 0x5A0300, true);
    EXPECT_EQ(f.control.GetUIWidth(), 440);
    EXPECT_EQ(f.control.GetUIHeight(), 271);
    Handle h = f.New();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(GetHandleSize(h), 1268);

    unsigned char flat[1268] = {};
    ArbitraryDataRequest r;
    uint32_t size = 0;
    r.selector = kArbFlatSize;
    r.u.flatSize = {h, &size};
    f.Run(r);
    EXPECT_EQ(size, 1268u);
    r.selector = kArbFlatten;
    r.u.flatten = {h, 1268, flat};
    EXPECT_EQ(f.Run(r), 0);
    SplineCurveValue expected;
    SetCurveDefault(expected);
    RebuildCurveTable(expected);
    expected.padding[0] = expected.padding[1] = expected.padding[2] = 0;
    const std::vector<uint8_t> bytes = FlattenCurve(expected);
    EXPECT_EQ(std::memcmp(flat, bytes.data(), 1265), 0);

    Handle back = nullptr;
    r.selector = kArbUnflatten;
    r.u.unflatten = {1268, flat, &back};
    EXPECT_EQ(f.Run(r), 0);
    ASSERT_NE(back, nullptr);
    int32_t result = -1;
    r.selector = kArbCompare;
    r.u.compare = {h, back, &result};
    f.Run(r);
    EXPECT_EQ(result, kArbCompareEqual);
    reinterpret_cast<SplineCurveValue*>(back->data)->points[1].y = 100;
    f.Run(r);
    EXPECT_EQ(result, kArbCompareNotEqual);

    // Interpolation starts from a new default output.
    Handle out = nullptr;
    r.selector = kArbInterpolate;
    r.u.interpolate = {h, back, 0.5, &out};
    EXPECT_EQ(f.Run(r), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(reinterpret_cast<SplineCurveValue*>(out->data)->points[1].y, 178);
    for (Handle x : {h, back, out}) DisposeHandle(x);
}

TEST(SplineCurveControlData, PresetFormWritesTheTableAndReadsItBack) {
    ControlFixture<SplineCurveControl> f(1, "Curve", 0x5A0300, true);
    Handle h = f.New();
    f.control.SetHostIndex(-1);
    f.control.GetParamDef().u.arbitrary.value = h;
    auto* v = reinterpret_cast<SplineCurveValue*>(h->data);
    InsertCurvePoint(*v, 128, 32);
    RebuildCurveTable(*v);
    XML::StringOutputStream stream;
    XML::DocumentWriter writer(stream);
    ASSERT_TRUE(f.control.WriteXML(writer));
    const std::string xml = stream.Text();
    size_t count = 0;
    for (size_t at = xml.find("<pt>"); at != std::string::npos; at = xml.find("<pt>", at + 1)) ++count;
    EXPECT_EQ(count, 256u);
    EXPECT_NE(xml.find("<freehandCurve>"), std::string::npos);
    EXPECT_NE(xml.find("<ID>" + std::to_string(0x5A0300) + "</ID>"), std::string::npos);
    EXPECT_NE(xml.find("<val>0.125</val>"), std::string::npos);  // column 128 at y 32

    // Read back: the table as read, the default two points, automatic mode.
    const float values[3] = {0.5f, 0.25f, 1.0f};
    ASSERT_TRUE(f.control.ReadCurveTable(values, 3));
    EXPECT_EQ(v->table[0], 0.5f);
    EXPECT_EQ(v->table[2], 1.0f);
    EXPECT_EQ(v->table[3], 3.0f / 256.0f);
    EXPECT_EQ(v->points[1].x, 256);
    EXPECT_EQ(v->points[2].x, -1);
    EXPECT_EQ(v->tangentMode, 0);
    DisposeHandle(h);
}

TEST(GradientControlData, DefaultPresetFlattenAndCompare) {
    ControlFixture<MultiColorGradientControl> f(1, "Gradient", 3, false);
    EXPECT_EQ(f.control.GetUIWidth(), 400);
    Handle h = f.New();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(GetHandleSize(h), 644);
    const auto* v = reinterpret_cast<const ColorGradientValue*>(h->data);
    EXPECT_EQ(v->count, 3);  // preset 3: black, blue, white
    EXPECT_EQ(v->stops[1].blue, 1.0f);

    unsigned char flat[644] = {};
    ArbitraryDataRequest r;
    r.selector = kArbFlatten;
    r.u.flatten = {h, 643, flat};
    EXPECT_EQ(f.Run(r), 0);
    EXPECT_EQ(flat[0], 0);  // the wrong size leaves the buffer alone
    r.u.flatten = {h, 644, flat};
    EXPECT_EQ(f.Run(r), 0);
    EXPECT_EQ(flat[0], 3);
    Handle back = nullptr;
    r.selector = kArbUnflatten;
    r.u.unflatten = {644, flat, &back};
    f.Run(r);
    ASSERT_NE(back, nullptr);
    int32_t result = -1;
    r.selector = kArbCompare;
    r.u.compare = {h, back, &result};
    f.Run(r);
    EXPECT_EQ(result, kArbCompareEqual);
    reinterpret_cast<ColorGradientValue*>(back->data)->stops[2].red = 0.5f;
    f.Run(r);
    EXPECT_EQ(result, kArbCompareNotEqual);
    for (Handle x : {h, back}) DisposeHandle(x);
}

TEST(SplineCurveControlData, DrawsGraphCurveAndPoints) {
    ControlFixture<SplineCurveControl> f(1, "Curve", 0x5A0300, true);
    Handle h = f.New();
    ASSERT_NE(h, nullptr);
    ruv2host::OverlaySurface surface;
    EXPECT_EQ(DrawPane(f, h, surface) & kEventOutFlagHandled, kEventOutFlagHandled);
    using Kind = ruv2host::OverlayPrimitive::Kind;
    // The graph box filled grey 17000 (66 in 8 bits).
    bool box = false;
    int curveLines = 0, markers = 0;
    for (const auto& p : surface.Primitives()) {
        if (p.kind == Kind::FillRect && p.x0 == 15 && p.y0 == 8 && p.x1 == 271 && p.y1 == 264)
            box = p.color == kivplat::MakeColorRef(66, 66, 66);
        if (p.kind == Kind::Line && p.pen.color == kivplat::MakeColorRef(255, 255, 255) && p.x1 == p.x0 + 2) {
            // The identity ramp: y falls one pixel per column.
            EXPECT_EQ(264 - p.y1, p.x1 - 15);
            ++curveLines;
        }
        if (p.kind == Kind::Ellipse) ++markers;
    }
    EXPECT_TRUE(box);
    EXPECT_EQ(curveLines, 127);
    EXPECT_EQ(markers, 2);  // the two default points; automatic tangents show no handles
    DisposeHandle(h);
}

// A drawn pane rasterised on a canvas of W x H pixels filled with 0xAB;
// At answers a pixel's red, green and blue.
struct PaneImage {
    PaneImage(const ruv2host::OverlaySurface& surface, int32_t width, int32_t height)
        : W(width), px(size_t(width) * size_t(height) * 4, 0xAB) {
        ruv2host::RgbaCanvas canvas{px.data(), width, height, width * 4};
        surface.Rasterise(canvas);
    }
    std::array<int, 3> At(int32_t x, int32_t y) const {
        const uint8_t* p = px.data() + (size_t(y) * size_t(W) + size_t(x)) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    }
    int32_t W;
    std::vector<uint8_t> px;
};

// The freehand curve pane: black ground, the box framed in grey 0x1e, and
// each sample a bar in (14000, 14000, 26000) from 131 - v x 127 to the box's
// right edge, in the sample's row (15 + i).
TEST(FreehandCurvePane, DrawsEverySampleAsABarInTheBox) {
    ControlFixture<FreehandCurveControl> f(1, "Curve", 0x5A0300, 0, true);  // type 0: sample i = i / 256
    Handle h = f.New();
    ASSERT_NE(h, nullptr);
    ruv2host::OverlaySurface surface;
    EXPECT_EQ(DrawPane(f, h, surface) & kEventOutFlagHandled, kEventOutFlagHandled);
    const PaneImage pane(surface, 320, 280);
    const auto at = [&pane](int32_t x, int32_t y) { return pane.At(x, y); };
    using RGB = std::array<int, 3>;
    const RGB bar{14000 >> 8, 14000 >> 8, 26000 >> 8}, ground{0, 0, 0}, frame{0x1e, 0x1e, 0x1e};
    // (sample, first bar column): 131 - trunc(i / 256 x 127).
    for (const auto& [i, left] : {std::pair{0, 131}, {128, 68}, {200, 32}, {255, 5}}) {
        const int32_t y = 15 + i;
        EXPECT_EQ(at(left, y), bar) << i;
        EXPECT_EQ(at(131, y), bar) << i;
        EXPECT_EQ(at(left - 1, y), ground) << i;
    }
    // The box's left frame: grey 0x1e, the line's pixel half covered.
    EXPECT_EQ(at(3, 100)[0], at(3, 100)[2]);
    EXPECT_GT(at(3, 100)[0], 0);
    EXPECT_LE(at(3, 100)[0], frame[0]);
    EXPECT_EQ(at(200, 100), ground);
    // A painted curve draws what it holds: all 1 fills the box's width.
    std::vector<float> full(kCurveEntries, 1.0f);
    std::memcpy(h->data, full.data(), kCurveBytes);
    ruv2host::OverlaySurface again;
    DrawPane(f, h, again);
    EXPECT_EQ(PaneImage(again, 320, 280).At(4, 100), bar);
    DisposeHandle(h);
}

// The gradient pane on a Premiere host: grey 0x59 ground, the bar with the
// default black-blue-white gradient, a marker per stop, the button row
// (Paste only once Copy filled the clipboard) and the six preset bars.
TEST(GradientControlData, DrawsBarStopsButtonsAndPresets) {
    ControlFixture<MultiColorGradientControl> f(1, "Gradient", 3, false);
    Handle h = f.New();
    ASSERT_NE(h, nullptr);
    MultiColorGradientControl::ResetClipboardForTesting();
    UpdateHostCode(kPremiereAppId, 13, 0, true);
    ruv2host::OverlaySurface surface;
    EXPECT_EQ(DrawPane(f, h, surface) & kEventOutFlagHandled, kEventOutFlagHandled);
    const PaneImage pane(surface, 420, 80);
    const auto at = [&pane](int32_t x, int32_t y) { return pane.At(x, y); };
    using RGB = std::array<int, 3>;
    EXPECT_EQ(at(3, 45), (RGB{0x59, 0x59, 0x59}));  // the pane
    // The bar is 400 - 75 = 325 columns from x = 10: black at 0, 0.4 blue
    // at a fifth.
    EXPECT_EQ(at(10, 20), (RGB{0, 0, 0}));
    EXPECT_EQ(at(75, 20), (RGB{0, 0, 102}));
    // Stop markers below the bar at 10 + 325 x position.
    EXPECT_EQ(at(172, 40), (RGB{0, 0, 255}));
    EXPECT_EQ(at(335, 40), (RGB{255, 255, 255}));
    // Preset bars right of the bar: 0 starts white, 3 starts black.
    EXPECT_EQ(at(345, 12), (RGB{255, 255, 255}));
    EXPECT_EQ(at(345, 42), (RGB{0, 0, 0}));
    using Kind = ruv2host::OverlayPrimitive::Kind;
    auto filled = [&](int32_t left, kivplat::ColorRef color) {
        for (const auto& p : surface.Primitives())
            if (p.kind == Kind::FillRect && p.x0 == left && p.y0 == 51 && p.x1 == left + 45 && p.y1 == 63 &&
                p.color == color)
                return true;
        return false;
    };
    EXPECT_TRUE(filled(10, kivplat::MakeColorRef(0x7f, 0x7f, 0x7f)));   // Random
    EXPECT_TRUE(filled(202, kivplat::MakeColorRef(0x7f, 0x7f, 0x7f)));  // Contrast
    EXPECT_TRUE(filled(270, kivplat::MakeColorRef(0x73, 0x73, 0x99)));  // Copy, shifted
    EXPECT_FALSE(filled(318, kivplat::MakeColorRef(0x73, 0x73, 0x99)));  // no Paste yet
    bool random = false;
    for (const auto& p : surface.Primitives())
        random = random || (p.kind == Kind::Text && p.text.rfind(" Ra", 0) == 0 && p.x0 == 10 && p.y0 == 62);
    EXPECT_TRUE(random);
    UpdateHostCode(kAvxAppId, 13, 0, true);
    DisposeHandle(h);
}

// Clicks on the gradient pane (local points, 10 in from the pane's corner):
// the bar adds a stop of the colour already there, a press on a stop's
// marker asks for drags that move it, Ctrl deletes it.
TEST(GradientControlData, ClicksAddGrabMoveAndDeleteStops) {
    ControlFixture<MultiColorGradientControl> f(1, "Gradient", 3, false);
    Handle h = f.New();
    ASSERT_NE(h, nullptr);
    f.control.SetHostIndex(-1);
    f.control.GetParamDef().u.arbitrary.value = h;
    const auto* v = reinterpret_cast<const ColorGradientValue*>(h->data);
    EventContext context;
    context.windowKind = kWindowEffect;
    // The gesture's first continuation word carries the grabbed stop.
    int32_t grabbed = 0;
    auto send = [&](int32_t kind, int16_t x, int16_t y, uint32_t modifiers = 0) {
        EventExtra event;
        event.context = &context;
        event.kind = kind;
        event.data.position = PackEventPoint(x, y);
        event.data.modifiers = modifiers;
        event.data.extra[0] = grabbed;
        f.host.Prepare(f.effect, kCmdEvent, &event);
        f.control.HandleEvent(&event);
        f.effect.FinishCall();
        grabbed = event.data.extra[0];
        return event;
    };
    // The bar at a fifth (h = 65 of B = 325): a stop of 0.4 blue.
    EventExtra e = send(kEventClick, 75, 20);
    EXPECT_NE(e.outFlags & kEventOutFlagHandled, 0);
    ASSERT_EQ(v->count, 4);
    EXPECT_FLOAT_EQ(v->stops[1].position, 0.2f);
    EXPECT_NEAR(v->stops[1].blue, 0.4f, 1e-6f);
    // The marker of the blue stop at 0.5 (h = 162): grabbed, then dragged to
    // three quarters.
    e = send(kEventClick, 10 + 165, 38);
    EXPECT_NE(e.outFlags & kEventOutFlagHandled, 0);
    EXPECT_EQ(SendDragByte(e), 1);
    EXPECT_EQ(e.data.extra[0], 2);
    EventExtra drag = send(kEventDrag, int16_t(10 + 325 * 3 / 4), 38);
    EXPECT_NE(drag.outFlags & kEventOutFlagHandled, 0);
    EXPECT_NEAR(v->stops[2].position, 243.0f / 325.0f, 1e-6f);
    EXPECT_EQ(v->stops[2].blue, 1.0f);
    EXPECT_NEAR(v->stops[1].position, 0.2f, 1e-6f);
    // Ctrl on the marker at a fifth deletes that stop.
    e = send(kEventClick, 75, 38, 0x100);
    EXPECT_NE(e.outFlags & kEventOutFlagHandled, 0);
    EXPECT_EQ(SendDragByte(e), 0);
    EXPECT_EQ(v->count, 3);
    DisposeHandle(h);
}

}  // namespace

}  // namespace CurveGradientControlsTests
KIV_END_DEPTH
