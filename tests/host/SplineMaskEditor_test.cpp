// The spline mask editor driven by pointer events over an in-memory mask:
// appending and closing shapes, picking, moving, handle drags with and
// without alt and shift, deleting and inserting through the edit log, the
// hint and its timer, and the drawing on the emulator's recording surface.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/OverlayComponent.h"
#include "host/SplineMaskEditor.h"
#include "hostemu/OverlaySurface.h"
#include "shell/AEOverlay.h"
#include "shell/DrawContext.h"
#include "imaging/chooser/SplineMaskData.h"
#include "XPlatform/Classes/XGWorld.h"
#include "vector/PathIterator.h"

KIV_BEGIN_DEPTH

namespace SplineMaskEditorTests {
namespace {

// A mask whose commit applies the edit log to its own points, as the host
// does with its point parameters.
class MemoryMask : public SplineMaskData {
public:
    bool CommitSplineEdits() override {
        if (fEdits.empty()) return false;
        for (const SplineEdit& e : fEdits) fPoints[e.to] = fPoints[e.from];
        fEdits.clear();
        ++commits;
        return true;
    }
    void Put(int32_t i, SplinePoint p) {
        if (i >= GetPointCount()) SetPointCount(i + 1);
        fPoints[i] = p;
    }
    int32_t commits = 0;
};

SplinePoint At(double x, double y) {
    SplinePoint p;
    p.cx = p.nx = p.px = x;
    p.cy = p.ny = p.py = y;
    p.linked = p.mirrored = 1;
    return p;
}

uint32_t gNow = 1000;
uint32_t TestClock() { return gNow; }

// An editor over a 100 x 100 pixel frame at the window origin, with the
// test's clock and keyboard.
struct EditorFixture : ::testing::Test {
    EditorFixture() {
        gNow = 1000;
        SetSplineEditorClock(&TestClock);
        SetOverlayModifiers(0);
        editor.SetFrame(0, 0, 100, 100);
    }
    ~EditorFixture() override {
        SetSplineEditorClock(nullptr);
        SetOverlayModifiers(0);
    }
    // A click (press and release) at a position.
    void Click(double x, double y) {
        editor.Press(x, y);
        editor.Release(x, y);
    }
    void Gesture(double fx, double fy, double tx, double ty) {
        editor.Press(fx, fy);
        editor.Drag(tx, ty);
        editor.Release(tx, ty);
    }
    MemoryMask mask;
    SplineMaskEditor editor{&mask, true};
};

using SplineEditor = EditorFixture;

TEST(SplineEditorHints, CodesAndTexts) {
    const char* const expected[] = {"add", "close", "click to start", "drag", "delete", "select", "constrain",
                                    "insert"};
    for (int32_t code = 1; code <= 8; ++code) {
        int32_t length = 0;
        EXPECT_STREQ(SplineHintText(code, &length), expected[code - 1]);
        EXPECT_EQ(length, int32_t(std::string(expected[code - 1]).size()));
    }
    EXPECT_STREQ(SplineHintText(0), "UNKNOWN");
    EXPECT_STREQ(SplineHintText(9), "UNKNOWN");
}

TEST_F(SplineEditor, WindowPointsGoThroughTheFrameRectangle) {
    mask.Put(0, At(0.25, 0.5));
    editor.SetFrame(10, 20, 210, 120);
    ASSERT_EQ(editor.GetPoints().size(), 1u);
    // ((210 - 10) x 0.25 + 10) x 65536 + 0.5 and ((120 - 20) x 0.5 + 20) x 65536 + 0.5.
    EXPECT_EQ(editor.GetPoints()[0].centerX, 60 * 65536);
    EXPECT_EQ(editor.GetPoints()[0].centerY, 70 * 65536);
    EXPECT_DOUBLE_EQ(editor.ToNormalX(60 * 65536), 0.25);
    EXPECT_DOUBLE_EQ(editor.ToNormalY(70 * 65536), 0.5);
    EXPECT_EQ(editor.GetPoints()[0].handlesShown, 1);
    EXPECT_EQ(editor.GetPoints()[0].linked, 1);
}

TEST_F(SplineEditor, WithNoPointsTheFirstClickAddsAPointAndItsDragPullsMirroredHandles) {
    // The hint after half a second of stillness: "click to start".
    editor.Hover(0.5, 0.5);
    EXPECT_EQ(editor.GetHint().pending, kHintClickToStart);
    EXPECT_EQ(editor.GetHint().shown, 0);
    gNow = 1499;  // 29 ticks later
    editor.Hover(0.5, 0.5);
    EXPECT_EQ(editor.GetHint().shown, 0);
    gNow = 1500;  // 30 ticks
    EXPECT_EQ(editor.Hover(0.5, 0.5), 1);
    EXPECT_EQ(editor.GetHint().shown, kHintClickToStart);

    EXPECT_EQ(editor.Press(0.3, 0.3), 1);
    EXPECT_EQ(mask.GetPointCount(), 1);
    EXPECT_EQ(editor.GetState(), kSplineEditorHandle);
    EXPECT_EQ(editor.GetHitPart(), 2);
    EXPECT_EQ(editor.GetSelection(), std::vector<int32_t>{0});
    EXPECT_EQ(editor.Drag(0.4, 0.35), 1);
    const SplinePoint& p = mask.GetPoint(0);
    EXPECT_NEAR(p.nx, 0.4, 1e-12);
    EXPECT_NEAR(p.ny, 0.35, 1e-12);
    EXPECT_NEAR(p.px, 0.2, 1e-12);
    EXPECT_NEAR(p.py, 0.25, 1e-12);
    EXPECT_EQ(editor.Release(0.4, 0.35), 1);
    EXPECT_EQ(editor.GetState(), kSplineEditorIdle);
    EXPECT_EQ(mask.GetPoint(0).isNew, 1);
    EXPECT_EQ(mask.GetPoint(0).linked, 1);
    EXPECT_EQ(mask.GetPoint(0).mirrored, 1);
    EXPECT_NEAR(mask.GetPoint(0).px, 0.2, 1e-4);
}

TEST_F(SplineEditor, ClickingTheFirstPointOfTheLastShapeClosesIt) {
    Click(0.2, 0.2);
    Click(0.8, 0.2);
    Click(0.5, 0.8);
    ASSERT_EQ(mask.GetPointCount(), 3);
    EXPECT_EQ(editor.GetSelection(), std::vector<int32_t>{2});
    // Over the first point the hint reads "close".
    gNow = 2000;
    editor.Hover(0.2, 0.2);
    EXPECT_EQ(editor.GetHint().pending, kHintClose);
    EXPECT_EQ(editor.GetPoints()[0].hover, 1);
    gNow = 2500;
    editor.Hover(0.2, 0.2);
    EXPECT_EQ(editor.GetHint().shown, kHintClose);

    EXPECT_EQ(editor.Press(0.205, 0.2), 1);
    ASSERT_EQ(mask.GetPointCount(), 4);
    EXPECT_EQ(mask.GetPoint(3).cx, mask.GetPoint(0).cx);
    EXPECT_EQ(mask.GetPoint(3).cy, mask.GetPoint(0).cy);
    EXPECT_EQ(editor.Partner(0), 3);
    EXPECT_EQ(editor.Partner(3), 0);
    EXPECT_EQ(editor.Partner(1), -1);
    EXPECT_EQ(editor.GetState(), kSplineEditorMoving);
    editor.Release(0.205, 0.2);
    // The next click in empty space deselects; the one after starts a new
    // shape, whose start is found by the walk.
    Click(0.5, 0.5);
    EXPECT_EQ(mask.GetPointCount(), 4);
    EXPECT_TRUE(editor.GetSelection().empty());
    Click(0.5, 0.5);
    EXPECT_EQ(mask.GetPointCount(), 5);
    EXPECT_EQ(editor.ShapeStart(4), 4);
    EXPECT_EQ(editor.ShapeStart(3), 0);
}

TEST_F(SplineEditor, ClickingEmptySpaceWithAnInnerPointSelectedOnlyDeselects) {
    Click(0.2, 0.2);
    Click(0.8, 0.2);
    Click(0.5, 0.8);
    Click(0.8, 0.2);  // select the inner point 1
    EXPECT_EQ(editor.GetSelection(), std::vector<int32_t>{1});
    gNow = 3000;
    editor.Hover(0.1, 0.9);
    EXPECT_EQ(editor.GetHint().pending, kHintNone);
    EXPECT_EQ(editor.Press(0.1, 0.9), 1);
    EXPECT_EQ(mask.GetPointCount(), 3);
    EXPECT_TRUE(editor.GetSelection().empty());
    EXPECT_EQ(editor.GetState(), kSplineEditorIdle);
    EXPECT_EQ(editor.GetPoints()[1].selected, 0);
}

TEST_F(SplineEditor, PicksWithinTenPixelsAndTheHigherIndexOnATie) {
    struct Case {
        double a, b;  // centres' x; the pointer is at 0.5
        int32_t picked;
    };
    const Case cases[] = {{0.4, 0.6, 1}, {0.6, 0.4, 1}, {0.39, 0.61, -1}, {0.41, 0.6, 0}, {0.4, 0.59, 1}};
    for (const Case& c : cases) {
        mask.Reset(false);
        mask.Put(0, At(c.a, 0.5));
        mask.Put(1, At(c.b, 0.5));
        editor.Synchronize();
        int32_t part = -1;
        EXPECT_EQ(editor.Pick(50 * 65536, 50 * 65536, &part), c.picked) << c.a << " " << c.b;
        EXPECT_EQ(part, c.picked < 0 ? 0 : 1);
    }
    // A handle strictly nearer than the centre is its own part.
    SplinePoint p = At(0.5, 0.5);
    p.nx = 0.55;
    p.px = 0.45;
    mask.Reset(false);
    mask.Put(0, p);
    editor.Synchronize();
    int32_t part = 0;
    EXPECT_EQ(editor.Pick(56 * 65536, 50 * 65536, &part), 0);
    EXPECT_EQ(part, 2);
    EXPECT_EQ(editor.Pick(44 * 65536, 50 * 65536, &part), 0);
    EXPECT_EQ(part, 3);
}

TEST_F(SplineEditor, AltDragOfAHandleMovesItAloneThenAPlainDragTurnsTheOther) {
    SplinePoint p = At(0.5, 0.5);
    p.nx = 0.6;
    p.px = 0.4;
    mask.Put(0, p);
    editor.Synchronize();
    SetOverlayModifiers(int32_t(kModifierAlt));
    editor.Press(0.6, 0.5);
    EXPECT_EQ(editor.GetState(), kSplineEditorHandle);
    SetOverlayModifiers(0);
    editor.Drag(0.5, 0.6);
    editor.Release(0.5, 0.6);
    EXPECT_NEAR(mask.GetPoint(0).nx, 0.5, 1e-4);
    EXPECT_NEAR(mask.GetPoint(0).ny, 0.6, 1e-4);
    EXPECT_NEAR(mask.GetPoint(0).px, 0.4, 1e-4);
    EXPECT_NEAR(mask.GetPoint(0).py, 0.5, 1e-4);
    EXPECT_EQ(mask.GetPoint(0).linked, 0);
    EXPECT_EQ(mask.GetPoint(0).mirrored, 1);

    // Without alt the other handle turns by the same angle at its length.
    Gesture(0.5, 0.6, 0.6, 0.5);
    EXPECT_NEAR(mask.GetPoint(0).nx, 0.6, 1e-4);
    EXPECT_NEAR(mask.GetPoint(0).ny, 0.5, 1e-4);
    EXPECT_NEAR(mask.GetPoint(0).px, 0.5, 1e-4);
    EXPECT_NEAR(mask.GetPoint(0).py, 0.6, 1e-4);
}

TEST_F(SplineEditor, ShiftOnACentrePullsFreshMirroredHandlesAndOnAHandleTogglesMirroring) {
    SplinePoint p = At(0.5, 0.5);
    p.nx = 0.6, p.ny = 0.55;
    p.px = 0.45, p.py = 0.4;
    p.linked = p.mirrored = 0;
    mask.Put(0, p);
    editor.Synchronize();
    SetOverlayModifiers(int32_t(kModifierShift));
    editor.Press(0.5, 0.5);
    EXPECT_EQ(editor.GetState(), kSplineEditorHandle);
    EXPECT_EQ(editor.GetHitPart(), 2);
    EXPECT_EQ(mask.GetPoint(0).nx, 0.5);
    EXPECT_EQ(mask.GetPoint(0).linked, 1);
    editor.Drag(0.5, 0.3);
    editor.Release(0.5, 0.3);
    EXPECT_NEAR(mask.GetPoint(0).ny, 0.3, 1e-4);
    EXPECT_NEAR(mask.GetPoint(0).py, 0.7, 1e-4);
    // Shift on a handle only toggles mirroring.
    editor.Press(0.5, 0.7);
    editor.Release(0.5, 0.7);
    EXPECT_EQ(mask.GetPoint(0).mirrored, 0);
}

TEST_F(SplineEditor, MovingTheTextualHintHidesItAtOnceAndItReturnsThirtyTicksAfterTheLastMove) {
    editor.Hover(0.5, 0.5);
    gNow = 1600;
    editor.Hover(0.5, 0.5);
    ASSERT_EQ(editor.GetHint().shown, kHintClickToStart);
    gNow = 1700;
    EXPECT_EQ(editor.Hover(0.6, 0.5), 1);
    EXPECT_EQ(editor.GetHint().shown, 0);
    gNow = 2199;
    editor.Hover(0.6, 0.5);
    EXPECT_EQ(editor.GetHint().shown, 0);
    gNow = 2200;
    editor.Hover(0.6, 0.5);
    EXPECT_EQ(editor.GetHint().shown, kHintClickToStart);
}

TEST_F(SplineEditor, HintsFollowTheKeysAndOtherKeyCombinationsKeepThePendingOne) {
    mask.Put(0, At(0.2, 0.2));
    mask.Put(1, At(0.8, 0.2));
    editor.Synchronize();
    struct Case {
        int32_t keys;
        double x, y;
        int32_t pending;
    };
    const Case cases[] = {
        {0, 0.2, 0.2, kHintSelect},
        {int32_t(kModifierShift), 0.2, 0.21, kHintSelect},
        {int32_t(kModifierAlt), 0.2, 0.2, kHintDelete},
        {int32_t(kModifierAlt), 0.5, 0.2, kHintInsert},
        {0, 0.5, 0.205, kHintDrag},
        {int32_t(kModifierShift | kModifierAlt), 0.5, 0.9, kHintDrag},  // kept
        {int32_t(kModifierControl), 0.2, 0.2, kHintDrag},               // kept
        {0, 0.5, 0.9, kHintClickToStart},
    };
    for (const Case& c : cases) {
        SetOverlayModifiers(c.keys);
        editor.Hover(c.x, c.y);
        EXPECT_EQ(editor.GetHint().pending, c.pending) << c.keys << " at " << c.x << "," << c.y;
    }
    // During a press-drag the hover only records the pointer.
    SetOverlayModifiers(0);
    editor.Press(0.2, 0.2);
    EXPECT_EQ(editor.Hover(0.3, 0.3), 0);
    EXPECT_EQ(editor.GetHint().x, 30 * 65536);
}

TEST_F(SplineEditor, DraggingACentreMovesItAndItsPartner) {
    mask.Put(0, At(0.2, 0.2));
    mask.Put(1, At(0.8, 0.2));
    mask.Put(2, At(0.5, 0.8));
    mask.Put(3, At(0.2, 0.2));
    editor.Synchronize();
    editor.Press(0.2, 0.2);
    EXPECT_EQ(editor.GetState(), kSplineEditorMoving);
    editor.Drag(0.25, 0.3);
    editor.Drag(0.3, 0.3);
    // The release snaps to the centre under it.
    editor.Release(0.305, 0.3);
    EXPECT_NEAR(mask.GetPoint(0).cx, 0.3, 1e-4);
    EXPECT_NEAR(mask.GetPoint(0).cy, 0.3, 1e-4);
    EXPECT_EQ(mask.GetPoint(3).cx, mask.GetPoint(0).cx);
    EXPECT_EQ(mask.GetPoint(3).cy, mask.GetPoint(0).cy);
    EXPECT_NEAR(mask.GetPoint(1).cx, 0.8, 1e-12);
}

TEST_F(SplineEditor, PressingASegmentSelectsItsEndsAndMovesThem) {
    mask.Put(0, At(0.2, 0.2));
    mask.Put(1, At(0.8, 0.2));
    mask.Put(2, At(0.5, 0.8));
    editor.Synchronize();
    double t = 0.0;
    EXPECT_EQ(editor.SegmentAt(0.5, 0.205, &t), 0);
    EXPECT_NEAR(t, 0.5, 0.01);
    EXPECT_EQ(editor.SegmentAt(0.5, 0.25), -1);
    editor.Press(0.5, 0.205);
    EXPECT_EQ(editor.GetState(), kSplineEditorMoving);
    EXPECT_EQ(editor.GetSelection(), (std::vector<int32_t>{0, 1}));
    editor.Drag(0.5, 0.255);
    editor.Release(0.5, 0.255);
    EXPECT_NEAR(mask.GetPoint(0).cy, 0.25, 1e-4);
    EXPECT_NEAR(mask.GetPoint(1).cy, 0.25, 1e-4);
    EXPECT_NEAR(mask.GetPoint(2).cy, 0.8, 1e-12);
}

TEST_F(SplineEditor, AltClickDeletesAPointThroughTheEditLog) {
    mask.Put(0, At(0.2, 0.2));
    mask.Put(1, At(0.8, 0.2));
    mask.Put(2, At(0.5, 0.8));
    editor.Synchronize();
    SetOverlayModifiers(int32_t(kModifierAlt));
    gNow = 5000;
    editor.Hover(0.8, 0.2);
    EXPECT_EQ(editor.GetHint().pending, kHintDelete);
    editor.Press(0.8, 0.2);
    EXPECT_EQ(editor.GetState(), kSplineEditorDeletePending);
    EXPECT_EQ(editor.Release(0.8, 0.2), 1);
    ASSERT_EQ(mask.GetPointCount(), 2);
    EXPECT_EQ(mask.commits, 1);
    EXPECT_EQ(mask.GetPoint(1).cx, 0.5);
    EXPECT_EQ(mask.GetPoint(1).cy, 0.8);
    EXPECT_EQ(editor.GetPoints().size(), 2u);
    EXPECT_TRUE(editor.GetSelection().empty());
    // Released away from the point: nothing is deleted.
    editor.Press(0.5, 0.8);
    EXPECT_EQ(editor.Release(0.1, 0.9), 0);
    EXPECT_EQ(mask.GetPointCount(), 2);
    EXPECT_EQ(editor.GetState(), kSplineEditorIdle);
}

TEST_F(SplineEditor, AltClickOnTheCurveInsertsAPointThatSplitsIt) {
    SplinePoint a = At(0.2, 0.5), b = At(0.8, 0.5);
    a.nx = 0.4, a.ny = 0.3;
    b.px = 0.6, b.py = 0.3;
    mask.Put(0, a);
    mask.Put(1, b);
    editor.Synchronize();
    // The curve's middle is at y = 0.5 - 0.75 x 0.2 = 0.35.
    SetOverlayModifiers(int32_t(kModifierAlt));
    gNow = 5000;
    editor.Hover(0.5, 0.35);
    EXPECT_EQ(editor.GetHint().pending, kHintInsert);
    editor.Press(0.5, 0.35);
    EXPECT_EQ(editor.GetState(), kSplineEditorInsertPending);
    EXPECT_EQ(editor.Release(0.5, 0.35), 1);
    ASSERT_EQ(mask.GetPointCount(), 3);
    const SplinePoint& m = mask.GetPoint(1);
    EXPECT_NEAR(m.cx, 0.5, 0.01);
    EXPECT_NEAR(m.cy, 0.35, 1e-3);
    EXPECT_EQ(m.isNew, 1);
    EXPECT_EQ(m.linked, 0);
    // Split at the middle: the neighbours' handles are halved.
    EXPECT_NEAR(mask.GetPoint(0).nx, 0.3, 0.01);
    EXPECT_NEAR(mask.GetPoint(0).ny, 0.4, 0.01);
    EXPECT_NEAR(mask.GetPoint(2).px, 0.7, 0.01);
    EXPECT_NEAR(mask.GetPoint(2).cx, 0.8, 1e-12);
    EXPECT_EQ(editor.GetPoints().size(), 3u);
}

TEST_F(SplineEditor, TheFortyFirstPointIsRefusedButTheClickIsTaken) {
    for (int32_t i = 0; i < 40; ++i) mask.Put(i, At(0.02 * i + 0.01, 0.1 + 0.02 * (i % 2)));
    editor.Synchronize();
    editor.RestoreSelection({39});
    EXPECT_EQ(editor.Press(0.5, 0.9), 1);
    EXPECT_EQ(mask.GetPointCount(), 40);
    EXPECT_EQ(editor.GetPoints().size(), 40u);
    EXPECT_EQ(editor.GetState(), kSplineEditorIdle);
}

TEST_F(SplineEditor, StateTableOfActivationAndPresses) {
    editor.Deactivate();
    EXPECT_EQ(editor.GetState(), kSplineEditorOff);
    EXPECT_EQ(editor.Press(0.5, 0.5), 0);
    EXPECT_EQ(editor.Drag(0.5, 0.5), 0);
    EXPECT_EQ(editor.Hover(0.5, 0.5), 0);
    EXPECT_EQ(editor.Release(0.5, 0.5), 0);
    EXPECT_EQ(mask.GetPointCount(), 0);
    editor.Activate();
    EXPECT_EQ(editor.GetState(), kSplineEditorIdle);
    // A press while a gesture is under way only returns to idle.
    editor.Press(0.5, 0.5);
    ASSERT_EQ(editor.GetState(), kSplineEditorHandle);
    EXPECT_EQ(editor.Press(0.7, 0.7), 1);
    EXPECT_EQ(editor.GetState(), kSplineEditorIdle);
    EXPECT_EQ(mask.GetPointCount(), 1);
    // A release while idle changes nothing.
    EXPECT_EQ(editor.Release(0.7, 0.7), 0);
    // Deactivating clears the selection and its marks.
    editor.RestoreSelection({0});
    editor.Deactivate();
    EXPECT_TRUE(editor.GetSelection().empty());
    EXPECT_EQ(editor.GetPoints()[0].selected, 0);
}

// ---------------------------------------------------------------- drawing

struct Canvas {
    explicit Canvas(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w * h * 4), 0) {}
    ruv2host::RgbaCanvas View() { return ruv2host::RgbaCanvas{pixels.data(), width, height, width * 4}; }
    // R, G, B, A of a pixel.
    std::vector<uint8_t> At(int32_t x, int32_t y) const {
        const size_t o = size_t((y * width + x) * 4);
        return {pixels[o], pixels[o + 1], pixels[o + 2], pixels[o + 3]};
    }
    int32_t width, height;
    std::vector<uint8_t> pixels;
};

// The editor drawn on the emulator's recording surface, rasterised.
Canvas Drawn(SplineMaskEditor& editor, int32_t width, int32_t height) {
    ruv2host::OverlaySurface surface;
    GdiPort port;
    port.Attach(&surface);
    editor.DrawWithGdi(port);
    port.Detach();
    Canvas c(width, height);
    auto view = c.View();
    surface.Rasterise(view);
    return c;
}

const std::vector<uint8_t> kRedPixel{255, 0, 0, 255};
const std::vector<uint8_t> kClear{0, 0, 0, 0};

// A one-pixel line covers most of its pixel.
bool Yellowish(const std::vector<uint8_t>& p) { return p[0] == p[1] && p[2] == 0 && p[0] == p[3] && p[3] >= 160; }
bool Reddish(const std::vector<uint8_t>& p) { return p[1] == 0 && p[2] == 0 && p[0] == p[3] && p[3] >= 160; }

TEST_F(SplineEditor, DrawsTheCurveTheHandleSquaresAndTheHint) {
    editor.SetFrame(0, 0, 64, 64);
    SplinePoint a = At(0.25, 0.5), b = At(0.75, 0.5);
    a.linked = a.mirrored = 0;
    mask.Put(0, a);
    mask.Put(1, b);
    editor.Synchronize();
    editor.RestoreSelection({1});
    const Canvas c = Drawn(editor, 64, 64);
    // Point 0 at (16, 32), point 1 at (48, 32): the curve between them is
    // yellow, the squares reach 4 pixels to each side in red.
    EXPECT_TRUE(Yellowish(c.At(32, 32)));
    EXPECT_TRUE(Reddish(c.At(16 - 4, 30)));
    EXPECT_TRUE(Reddish(c.At(16 + 4, 35)));
    EXPECT_TRUE(Reddish(c.At(18, 28)));  // top edge of point 0's square
    EXPECT_EQ(c.At(18, 30), kClear);          // inside the unselected square
    EXPECT_EQ(c.At(46, 30), kRedPixel);       // inside the selected square
    EXPECT_EQ(c.At(16 - 6, 32), kClear);
    EXPECT_EQ(c.At(32, 20), kClear);

    // Hovering point 0 turns its squares yellow; a shown hint is drawn
    // beside the pointer in yellow on grey.
    editor.Hover(0.25, 0.5);
    gNow = 2000;
    editor.Hover(0.25, 0.5);
    // Only the last point is selected and the pointer is on the first: "close".
    ASSERT_EQ(editor.GetHint().shown, kHintClose);
    const Canvas d = Drawn(editor, 64, 64);
    EXPECT_TRUE(Yellowish(d.At(16 - 4, 30)));
    EXPECT_TRUE(Reddish(d.At(48 + 4, 30)));
    // The text's grey box starts at the pointer and rises 11 pixels above
    // the baseline.
    int32_t grey = 0, yellow = 0;
    for (int32_t y = 21; y < 35; ++y)
        for (int32_t x = 17; x < 40; ++x) {
            const std::vector<uint8_t> p = d.At(x, y);
            if (p == std::vector<uint8_t>{128, 128, 128, 255}) ++grey;
            if (p[0] > 200 && p[1] > 200 && p[2] < 100) ++yellow;
        }
    EXPECT_GT(grey, 50);
    EXPECT_GT(yellow, 5);
}

// The contours of a picture's one shape: their points' centres in pixels.
std::vector<std::vector<std::pair<double, double>>> Contours(VectorPicture& picture) {
    std::vector<std::vector<std::pair<double, double>>> out;
    const uint32_t* packed = picture.Shape(0).Block()->Data();
    const uint32_t* c = packed + 1;
    for (uint32_t k = 0; k < packed[0]; ++k) {
        const int32_t n = int32_t(c[0]);
        const auto* pts = reinterpret_cast<const FixedPoint*>(c + 1 + ((n + 31) >> 5));
        out.emplace_back();
        for (int32_t i = 0; i < n; ++i) out.back().push_back({pts[i].x / 65536.0, pts[i].y / 65536.0});
        c += PackedContourWords(c);
    }
    return out;
}

TEST_F(SplineEditor, TheOutlineFollowsThePointsAndAPointBackAtTheStartClosesAContour) {
    editor.SetFrame(0, 0, 100, 100);
    mask.Put(0, At(0.2, 0.2));
    editor.Synchronize();
    EXPECT_EQ(editor.BuildOutline(), nullptr);  // one point: no outline
    // A triangle closed by a point back at its start, then an open pair.
    mask.Put(1, At(0.8, 0.2));
    mask.Put(2, At(0.5, 0.8));
    mask.Put(3, At(0.2, 0.2));
    mask.Put(4, At(0.1, 0.9));
    mask.Put(5, At(0.3, 0.9));
    editor.Synchronize();
    std::unique_ptr<VectorPicture> outline = editor.BuildOutline();
    ASSERT_NE(outline, nullptr);
    ASSERT_EQ(outline->Count(), 1);
    const auto contours = Contours(*outline);
    ASSERT_EQ(contours.size(), 2u);
    // Handles on their centres: straight pieces through the corners.
    const FixedRect b = outline->GetBounds();
    EXPECT_NEAR(b.left / 65536.0, 10.0, 0.01);
    EXPECT_NEAR(b.right / 65536.0, 80.0, 0.01);
    EXPECT_NEAR(b.top / 65536.0, 20.0, 0.01);
    EXPECT_NEAR(b.bottom / 65536.0, 90.0, 0.01);
    EXPECT_EQ(contours[0].front(), std::make_pair(20.0, 20.0));
    EXPECT_EQ(contours[1].front(), std::make_pair(10.0, 90.0));
    // The triangle's contour runs round its three sides.
    EXPECT_NEAR(outline->Shape(0).GetLength(1), 60.0 + 2 * std::hypot(30.0, 60.0), 0.05);
    // Handles pulled out bend the curve: the piece from point 0 to 1 rises
    // above y = 20.
    SplinePoint bent = At(0.2, 0.2);
    bent.ny = 0.0;
    bent.nx = 0.4;
    mask.Put(0, bent);
    editor.Synchronize();
    EXPECT_LT(editor.BuildOutline()->GetBounds().top / 65536.0, 15.0);
}

// An 8-bit world as the overlay image: (R, G, B, A) of a pixel.
std::vector<uint8_t> Rgba(const XGWorld& w, int32_t x, int32_t y) {
    const Pixel p = w.GetRow(y).row[x];
    return {uint8_t(p.r), uint8_t(p.g), uint8_t(p.b), uint8_t(p.a)};
}

TEST_F(SplineEditor, DrawsIntoTheOverlayImagePremultiplied) {
    SplineMaskEditor imaging(&mask, false);
    ASSERT_NE(imaging.GetHintFont(), nullptr);  // "Geneva", as the platform matches it
    imaging.SetFrame(0, 0, 64, 64);
    SplinePoint a = At(0.25, 0.5), b = At(0.75, 0.5);
    mask.Put(0, a);
    mask.Put(1, b);
    imaging.Synchronize();
    imaging.RestoreSelection({1});
    XGWorld image(64, 64);
    image.Fill(0xFF336699u);
    imaging.DrawIntoImage(image, false);
    // Without the outline flag the image is only cleared.
    for (int32_t y = 0; y < 64; y += 7)
        for (int32_t x = 0; x < 64; x += 7) EXPECT_EQ(Rgba(image, x, y), kClear);
    imaging.DrawIntoImage(image, true);
    // The outline from (16, 32) to (48, 32), 1.5 pixels wide: rows 31 and
    // 32 are covered by three quarters, yellow composited onto black, every
    // alpha byte 0.
    EXPECT_EQ(Rgba(image, 32, 32), (std::vector<uint8_t>{191, 191, 0, 0}));
    EXPECT_EQ(Rgba(image, 32, 31), (std::vector<uint8_t>{191, 191, 0, 0}));
    EXPECT_EQ(Rgba(image, 32, 30), kClear);
    // Point 1 is selected: its marker is filled red; point 0's is a frame
    // in red round one in grey.
    EXPECT_EQ(Rgba(image, 47, 31), (std::vector<uint8_t>{255, 0, 0, 0}));
    EXPECT_EQ(Rgba(image, 16 - 4, 32 - 4), (std::vector<uint8_t>{255, 0, 0, 0}));
    EXPECT_EQ(Rgba(image, 16 - 3, 32 - 3), (std::vector<uint8_t>{128, 128, 128, 0}));
    // A shown hint: yellow text on a grey box 10 pixels right of and above
    // the pointer.
    imaging.Hover(0.25, 0.5);
    gNow = 2000;
    imaging.Hover(0.25, 0.5);
    ASSERT_EQ(imaging.GetHint().shown, kHintClose);
    imaging.DrawIntoImage(image, true);
    int32_t grey = 0, yellow = 0, lowest = 0;
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const std::vector<uint8_t> p = Rgba(image, x, y);
            if (p == std::vector<uint8_t>{128, 128, 128, 0} && y < 26) {
                ++grey;
                lowest = std::max(lowest, y);
                EXPECT_GE(x, 16 + 10 - 2 - 1);
            }
            if (p[0] > 200 && p[1] > 200 && p[2] < 60 && x > 26 && y < 26) ++yellow;
        }
    EXPECT_GT(grey, 40);
    EXPECT_GT(yellow, 5);
    EXPECT_LE(lowest, 32 - 10 + 3 + 1);
}

TEST(SplineEditorPort, EraseOnTheCurrentPortNeedsARegisteredPort) {
    GdiPort* saved = GetCurrentPort();
    SetCurrentPort(nullptr);
    try {
        EraseRectOnCurrentPort(Rect16{0, 0, 4, 4});
        ADD_FAILURE() << "no error without a port";
    } catch (int32_t code) {
        EXPECT_EQ(code, int32_t(0x6E696C50));
    }
    ruv2host::OverlaySurface surface;
    GdiPort port;
    port.Attach(&surface);
    surface.SetBackColor(kivplat::MakeColorRef(0, 0, 255));
    SetCurrentPort(&port);
    EraseRectOnCurrentPort(Rect16{1, 2, 3, 5});
    port.Detach();
    SetCurrentPort(saved);
    Canvas c(8, 8);
    auto view = c.View();
    surface.Rasterise(view);
    EXPECT_EQ(c.At(2, 1), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(c.At(4, 2), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(c.At(5, 2), kClear);
    EXPECT_EQ(c.At(2, 3), kClear);
}

}  // namespace

}  // namespace SplineMaskEditorTests
KIV_END_DEPTH
