// The spline curve and multi-colour gradient controls.
#include "shell/controls/CurveGradientControls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "params/XmlWriter.h"
#include "shell/AEOverlay.h"
#include "shell/DrawContext.h"
#include "shell/controls/LoadButton.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

// Implements two host-handle controls, a spline curve graph and a colour gradient bar, on top of
// shared templates that lock, create, compare and interpolate a fixed-size value. The value lives
// in the parameter's handle, so an edit follows one path: the base class gets the event first, the
// handle is locked, a helper changes the value, the handle is unlocked and GetParamDef is called.
// DoClick leaves its result in event.data.extra, and Drag picks it up there, so the slots are a
// contract between the two. Draw works from a local copy of the value. The gradient controls also
// share a process-wide clipboard and random seed.
KIV_BEGIN_DEPTH

namespace {

// A handle of a value type, locked, or null when it is missing, too small
// or cannot be locked.
template <class Value>
Value* LockAs(FilterShell* shell, Handle h) {
    // A handle larger than Value passes; only a smaller one is refused, because the cast below
    // would let callers read past its end. A non-null result must be matched by UtilUnlockHandle
    // on the same handle.
    if (!shell || !h || uint32_t(shell->UtilGetHandleSize(h)) < sizeof(Value)) return nullptr;
    return static_cast<Value*>(shell->UtilLockHandle(h));
}

// A new handle holding a value made by fill; 4 when it cannot be made.
template <class Value, class Fill>
int32_t NewValue(FilterShell* shell, Handle* out, Fill&& fill) {
    // Cleared before anything can fail, so on every early return the caller sees a null handle and
    // not an old one.
    if (out) *out = nullptr;
    if (!shell) return kShellErrInternal;
    Handle h = shell->UtilNewHandle(int32_t(sizeof(Value)));
    if (!h) return 0;
    Value* v = LockAs<Value>(shell, h);
    if (!v) {
        // The handle has not been given to anyone yet, so it is disposed here or it would leak.
        shell->UtilDisposeHandle(h);
        return 0;
    }
    // Nothing here clears the new memory, so fill has to set whatever later code reads.
    fill(*v);
    shell->UtilUnlockHandle(h);
    if (out) *out = h;
    return 0;
}

// Runs op on two locked values; result 3 unless op says equal.
template <class Value, class Op>
int32_t CompareValues(FilterShell* shell, Handle a, Handle b, int32_t* result, Op&& op) {
    // The two locks stand alone: either may fail, and each handle is unlocked below only if its
    // own lock succeeded.
    Value* va = LockAs<Value>(shell, a);
    Value* vb = LockAs<Value>(shell, b);
    // Stays in force when either value cannot be locked, so a missing value differs from
    // everything, even from another missing one.
    int32_t answer = kArbCompareNotEqual;
    if (va && vb) answer = op(*va, *vb);
    if (va) shell->UtilUnlockHandle(a);
    if (vb) shell->UtilUnlockHandle(b);
    if (result) *result = answer;
    return 0;
}

// Runs op(left, right, out) on the three locked values of an interpolation;
// nothing when one is missing.
template <class Value, class Op>
int32_t InterpolateValues(FilterShell* shell, Handle left, Handle right, Handle* out, Op&& op) {
    // The output handle must exist already; this function fills it and never allocates one.
    if (!out || !*out) return 0;
    Value* o = LockAs<Value>(shell, *out);
    Value* l = LockAs<Value>(shell, left);
    Value* r = LockAs<Value>(shell, right);
    // When one of the three cannot be locked, the output keeps its earlier contents and the call
    // still returns 0.
    if (o && l && r) op(*l, *r, *o);
    if (l) shell->UtilUnlockHandle(left);
    if (r) shell->UtilUnlockHandle(right);
    if (o) shell->UtilUnlockHandle(*out);
    return 0;
}

// Process-wide gradient clipboard.
struct GradientClipboard {
    // Shared by the gradient controls of the process, so a gradient copied in one can be pasted
    // into another. The value means something only while filled is true.
    bool filled = false;
    ColorGradientValue value{};
};
GradientClipboard gClipboard;
// Generator state for the Random button. It is seeded once, on the first use, and
// RandomizeGradient then advances it, so repeated clicks go on through one sequence.
uint32_t gGradientSeed = 0;
bool gGradientSeeded = false;

}  // namespace

// ---------------------------------------------------------------- SplineCurveControl

SplineCurveControl::SplineCurveControl(FilterShell* shell, int32_t index, const char* name, int32_t id, bool expanded)
    : AECustomControl(shell, index, name, id), fConstructionId(id) {
    // The id is kept in fConstructionId as well, because WriteXML stores it and the reader uses it
    // to find the control again. Bit 0x20 of the flags is cleared for an expanded control and set
    // for a collapsed one.
    fHandlerValue = index;
    fButtonsAdded = 0;
    fParamDef.paramType = kParamTypeArbitrary;
    fCustomUI = 1;
    SetUISize(440, 271);
    if (expanded) fParamDef.flags &= ~0x20;
    else fParamDef.flags |= 0x20;
}

// Builds the default curve in a new handle and leaves that handle with fParamDef, so it must not
// be disposed here. If no handle can be made, the default is left as it was and the setup still
// goes on to the base class.
int32_t SplineCurveControl::SetupParamDef(int32_t filterId) {
    if (fShell) {
        Handle h = nullptr;
        NewValue<SplineCurveValue>(fShell, &h, [](SplineCurveValue& v) {
            SetCurveDefault(v);
            RebuildCurveTable(v);
        });
        if (h) fParamDef.u.arbitrary.defaultValue = h;
        fParamDef.u.arbitrary.id = int16_t(fHostIndex);
    }
    return AECustomControl::SetupParamDef(filterId);
}

int32_t SplineCurveControl::HandleArbitraryCallback(void* request) {
    return HandleArbitraryData(fShell, static_cast<ArbitraryDataRequest*>(request));
}

// Gives the host a fresh default curve. Unlike SetupParamDef it does not touch fParamDef; the
// handle goes out through the argument alone.
int32_t SplineCurveControl::NewData(Handle* out, FilterShell* shell) {
    return NewValue<SplineCurveValue>(shell, out, [](SplineCurveValue& v) {
        SetCurveDefault(v);
        RebuildCurveTable(v);
    });
}

// The flat size is a constant, so the request's handle is not examined. Flatten and Unflatten must
// use the same constant, or the host's buffer would not fit.
int32_t SplineCurveControl::FlatSize(ArbitraryDataRequest& request, FilterShell*) {
    return FixedFlatSize(request, kSplineCurveSize);
}
int32_t SplineCurveControl::Flatten(ArbitraryDataRequest& request, FilterShell* shell) {
    return FixedFlatten(request, shell, kSplineCurveSize);
}
int32_t SplineCurveControl::Unflatten(ArbitraryDataRequest& request, FilterShell* shell) {
    return FixedUnflatten(request, shell, kSplineCurveSize);
}

// InterpolateCurves writes straight into the locked output, with t kept as a double; the
// gradient's version narrows t and goes through a temporary.
int32_t SplineCurveControl::Interpolate(double t, Handle left, Handle right, Handle* out, FilterShell* shell) {
    return InterpolateValues<SplineCurveValue>(
        shell, left, right, out,
        [t](const SplineCurveValue& l, const SplineCurveValue& r, SplineCurveValue& o) { InterpolateCurves(l, r, t, o); });
}

int32_t SplineCurveControl::Compare(Handle a, Handle b, int32_t* result, FilterShell* shell) {
    return CompareValues<SplineCurveValue>(shell, a, b, result,
                                           [](const SplineCurveValue& x, const SplineCurveValue& y) {
                                               return CompareCurves(x, y);
                                           });
}

// The handle is looked up through GetParamDef on each call and not remembered. UnlockValue repeats
// the lookup, so the parameter's handle must not be replaced between the two calls.
SplineCurveValue* SplineCurveControl::LockValue() { return LockAs<SplineCurveValue>(fShell, GetParamDef().u.arbitrary.value); }
void SplineCurveControl::UnlockValue() {
    if (Handle h = GetParamDef().u.arbitrary.value; fShell && h) fShell->UtilUnlockHandle(h);
}

// Writes the sampled table only, not the points or the tangent mode. The element names match those
// of the freehand curve control, so ReadCurveXML reads both kinds and tells them apart by the
// control that the ID finds.
bool SplineCurveControl::WriteXML(XML::DocumentWriter& writer) {
    SplineCurveValue* v = LockValue();
    if (!v) return false;
    float table[SplineCurveValue::kTableSize];
    // The table is copied and the handle released before any output, so the handle is not held
    // locked while the writer runs.
    std::memcpy(table, v->table, sizeof table);
    UnlockValue();
    writer.StartElement("custom");
    writer.StartElement("freehandCurve");
    writer.WriteElement("version", int32_t(1));
    writer.WriteElement("ID", int32_t(fConstructionId));
    writer.WriteElement("numPoints", int32_t(SplineCurveValue::kTableSize));
    writer.StartElement("points");
    for (float value : table) {
        writer.StartElement("pt");
        writer.WriteElement("val", double(value), 6);
        writer.EndElement();
    }
    writer.EndElement();
    writer.EndElement();
    writer.EndElement();
    return true;
}

bool SplineCurveControl::ReadCurveTable(const float* values, int32_t count) {
    SplineCurveValue* v = LockValue();
    if (!v || !values) {
        if (v) UnlockValue();
        return false;
    }
    // The defaults go in first so that a short table leaves the rest of the ramp in place.
    // RebuildCurveTable is not called afterwards, since that would replace the values just read
    // with ones made from the default points.
    SetCurveDefault(*v);
    for (int32_t k = 0; k < std::min(count, SplineCurveValue::kTableSize); ++k) v->table[k] = values[k];
    UnlockValue();
    return true;
}

// Turns a press into an edit: empty graph inserts a point, a double click on a point deletes it,
// and another hit only selects. The chosen index and kind are left in extra[2] and extra[3] for
// Drag.
int32_t SplineCurveControl::DoClick(EventExtra& event, bool& handled) {
    AECustomControl::DoClick(event, handled);
    if (handled) return 0;
    int16_t h = 0, v = 0;
    GetLocalPoint(event, h, v);
    // The edges count as inside, so x and y below cover 0..256, both ends included.
    if (h < kGraphLeft || h > kGraphRight || v < kGraphTop || v > kGraphBottom) return 0;
    // Pane rows grow downwards and curve values upwards, hence the flip. A press at pane (143,
    // 136) gives x = 143 - 15 = 128 and y = 264 - 136 = 128, the middle of the graph.
    const int32_t x = h - kGraphLeft, y = kGraphBottom - v;
    event.data.extra[0] = int32_t(event.data.position);
    event.data.extra[1] = int32_t(event.data.when);
    SplineCurveValue* value = LockValue();
    if (!value) return 0;
    event.data.extra[2] = -1;
    const CurveHit hit = HitTestCurve(*value, x, y);
    int32_t index = hit.index, kind = hit.kind;
    // A negative index means nothing was hit. The new point gets kind -1, which stands for the
    // point itself, so the drag that follows moves it and not a handle.
    if (index < 0) {
        index = InsertCurvePoint(*value, x, y);
        kind = -1;
    } else if (kind < 0 && event.data.doubleClick != 0) {
        // Only the point itself can be deleted this way; a double click on a handle (kind 0 or
        // more) just selects it. The index becomes -1 so that a following drag moves nothing.
        DeleteCurvePoint(*value, index);
        RebuildCurveTable(*value);
        index = -1;
    }
    UnlockValue();
    GetParamDef();
    event.data.extra[2] = index;
    event.data.extra[3] = kind;
    handled = true;
    event.outFlags |= kEventOutFlagUpdate;
    return 0;
}

// Paints from a copy, so the handle is already unlocked when a drawing call throws. With no value
// handled stays false; with no draw context it is set to true and nothing is painted.
int32_t SplineCurveControl::Draw(EventExtra& event, bool& handled) {
    handled = false;
    SplineCurveValue* locked = LockValue();
    if (!locked) {
        std::printf("No data  arbH  %ld  arbH2  %ld\n", long(reinterpret_cast<intptr_t>(fParamDef.u.arbitrary.value)),
                    long(reinterpret_cast<intptr_t>(GetParamDef().u.arbitrary.value)));
        return 0;
    }
    const SplineCurveValue value = *locked;
    UnlockValue();
    AEDrawContext* dc = fShell ? fShell->GetDrawContext() : nullptr;
    if (!dc) {
        handled = true;
        return 0;
    }
    try {
        const int16_t W = GetUIWidth(), H = GetUIHeight();
        // The records carry no pane origin: the pane is the area from (0, 0).
        dc->SetArea(Rect16{0, 0, H, W});
        const int code = GetHostCode();
        const uint16_t backGrey = code >= 16 && code <= 22 ? 0x5900 : 0;
        const RGB16 back{backGrey, backGrey, backGrey}, border{7680, 7680, 7680}, box{17000, 17000, 17000};
        DrawBackground(Rect16{0, 0, H, W}, back, border);
        // Fills the rectangle, then frames it one pixel further out on each side, so the frame
        // does not cover graph pixels.
        auto boxed = [&](Rect16 r) {
            dc->PaintRect(r, box, false);
            dc->FrameRect(Rect16{int16_t(r.top - 1), int16_t(r.left - 1), int16_t(r.bottom + 1), int16_t(r.right + 1)},
                          false, 30, 30, 30, 1, false);
        };
        boxed(Rect16{kGraphTop, kGraphLeft, kGraphBottom, kGraphRight});
        boxed(Rect16{8, 295, 53, 425});
        // Nine lines split the 256 pixels into ten parts, each offset truncated on its own so
        // errors do not add up: i = 1 gives 25, i = 5 gives 128 and i = 9 gives 230.
        for (int32_t i = 1; i <= 9; ++i) {
            const int32_t x = kGraphLeft + int32_t(25.6f * float(i)), y = kGraphBottom - int32_t(25.6f * float(i));
            dc->DrawLine(PackPoint(x, kGraphTop), PackPoint(x, kGraphBottom), false, 150, 150, 150, 1, false);
            dc->DrawLine(PackPoint(kGraphLeft, y), PackPoint(kGraphRight, y), false, 150, 150, 150, 1, false);
        }
        // The curve in two-column steps.
        dc->Port().SetForeColor(RGB16{0xFFFF, 0xFFFF, 0xFFFF});
        dc->Port().SetPenSize(1, 1);
        // Stops at 252 because each step also reads entry k + 2, so 254 is the last one used. A
        // table value of 0.5 at k = 100 becomes (100, 128) and is drawn at pane (115, 136).
        for (int32_t k = 0; k <= 252; k += 2) {
            int32_t p0[2] = {k, int32_t(256.0f * value.table[k])};
            int32_t p1[2] = {k + 2, int32_t(256.0f * value.table[k + 2])};
            // Clipping changes both end points in place, and 3 means that nothing of the segment
            // is left to draw.
            if (ClipCurveSegment(p0, p1) == 3) continue;
            dc->MoveTo(float(kGraphLeft + p0[0]), float(kGraphBottom - p0[1]), false);
            dc->LineTo(float(kGraphLeft + p1[0]), float(kGraphBottom - p1[1]), false);
        }
        for (const SplineCurvePoint& p : value.points) {
            // An x of -1 ends the points in use; anything after it in the array is ignored.
            if (p.x == -1) break;
            if (value.tangentMode != 0) {
                // Each point has two handles, a and b. The line is clipped to the graph, and the
                // circle at its far end is left out when the clip result is 2.
                for (int32_t which = 0; which < 2; ++which) {
                    int32_t a[2] = {p.x, p.y};
                    int32_t b[2] = {which == 0 ? p.ax : p.bx, which == 0 ? p.ay : p.by};
                    const int32_t clip = ClipCurveSegment(a, b);
                    if (clip == 3) continue;
                    dc->DrawLine(PackPoint(kGraphLeft + a[0], kGraphBottom - a[1]),
                                 PackPoint(kGraphLeft + b[0], kGraphBottom - b[1]), false, 250, 250, 250, 1, false);
                    if (clip != 2)
                        dc->DrawCircle(float(kGraphBottom - b[1]), float(kGraphLeft + b[0]), 4.0f, false, 0xFFFFFFu,
                                       1.0f, true, 0x003F36u, false);
                }
            }
            // A point outside the graph gets no marker, though its handle lines may still cross
            // the graph. DrawCircle takes the vertical coordinate before the horizontal one,
            // unlike PackPoint.
            if (p.x >= 0 && p.x <= 256 && p.y >= 0 && p.y <= 256)
                dc->DrawCircle(float(kGraphBottom - p.y), float(kGraphLeft + p.x), 6.0f, false, 0x000000u, 1.5f, true,
                               0xFF6A00u, false);
        }
    } catch (...) {
    }
    handled = true;
    DrawWidgets(event);
    return 0;
}

// Moves what DoClick selected. The pointer may have left the graph, so x and y can be negative or
// above 256 and are passed on unclamped.
int32_t SplineCurveControl::Drag(EventExtra& event, bool& handled, int32_t arg) {
    AECustomControl::Drag(event, handled, arg);
    if (handled) return 0;
    int16_t h = 0, v = 0;
    GetLocalPoint(event, h, v);
    const int32_t x = h - kGraphLeft, y = kGraphBottom - v;
    event.data.extra[0] = int32_t(event.data.position);
    event.data.extra[1] = int32_t(event.data.when);
    SplineCurveValue* value = LockValue();
    if (!value) return 0;
    int32_t index = event.data.extra[2];
    const int32_t kind = event.data.extra[3];
    // Rejects the -1 left by a deletion as well as any index outside the points array.
    if (index >= 0 && index < SplineCurveValue::kPoints) {
        // Moving a point can change its index, so the returned one is stored back in extra[2] for
        // the next drag event. Moving a handle leaves the index alone.
        if (kind < 0) index = MoveCurvePoint(*value, x, y, index);
        else MoveCurveHandle(*value, x, y, index, kind);
    }
    RebuildCurveTable(*value);
    event.data.extra[2] = index;
    UnlockValue();
    GetParamDef();
    handled = true;
    event.outFlags |= kEventOutFlagUpdate;
    return 0;
}

// ---------------------------------------------------------------- MultiColorGradientControl

MultiColorGradientControl::MultiColorGradientControl(FilterShell* shell, int32_t index, const char* name,
                                                     int32_t defaultPreset, bool expanded)
    : AECustomControl(shell, index, name, -1) {
    // The preset number is kept here because both SetupParamDef and NewData build their starting
    // gradient from it.
    fHandlerValue = defaultPreset;
    fButtonsAdded = 0;
    fParamDef.paramType = kParamTypeArbitrary;
    fCustomUI = 1;
    SetUISize(400, 73);
    if (expanded) fParamDef.flags &= ~0x20;
    else fParamDef.flags |= 0x20;
}

int32_t MultiColorGradientControl::SetupParamDef(int32_t filterId) {
    if (fShell) {
        Handle h = nullptr;
        const int32_t preset = fHandlerValue;
        NewValue<ColorGradientValue>(fShell, &h, [preset](ColorGradientValue& v) {
            // A preset number outside 0..5 changes nothing, so without this line such a value
            // would keep whatever count the new memory held. With it the gradient is simply empty.
            v.count = 0;
            SetGradientPreset(v, preset);
        });
        if (h) fParamDef.u.arbitrary.defaultValue = h;
        fParamDef.u.arbitrary.id = int16_t(fHostIndex);
    }
    return AECustomControl::SetupParamDef(filterId);
}

int32_t MultiColorGradientControl::HandleArbitraryCallback(void* request) {
    return HandleArbitraryData(fShell, static_cast<ArbitraryDataRequest*>(request));
}

int32_t MultiColorGradientControl::NewData(Handle* out, FilterShell* shell) {
    const int32_t preset = fHandlerValue;
    return NewValue<ColorGradientValue>(shell, out, [preset](ColorGradientValue& v) {
        v.count = 0;
        SetGradientPreset(v, preset);
    });
}

int32_t MultiColorGradientControl::FlatSize(ArbitraryDataRequest& request, FilterShell*) {
    return FixedFlatSize(request, kColorGradientSize);
}
int32_t MultiColorGradientControl::Flatten(ArbitraryDataRequest& request, FilterShell* shell) {
    return FixedFlatten(request, shell, kColorGradientSize);
}
int32_t MultiColorGradientControl::Unflatten(ArbitraryDataRequest& request, FilterShell* shell) {
    return FixedUnflatten(request, shell, kColorGradientSize);
}

int32_t MultiColorGradientControl::Interpolate(double t, Handle left, Handle right, Handle* out, FilterShell* shell) {
    return InterpolateValues<ColorGradientValue>(
        shell, left, right, out, [t](const ColorGradientValue& l, const ColorGradientValue& r, ColorGradientValue& o) {
            // The result is built aside and copied over at the end, so the inputs stay intact
            // while they are read even if the output shares a handle with one of them.
            ColorGradientValue result;
            InterpolateGradients(l, r, float(t), result);
            o = result;
        });
}

// Equality is judged by colour, not by bytes: two gradients with different stops are equal when
// their colours agree at the stop positions of both.
int32_t MultiColorGradientControl::Compare(Handle a, Handle b, int32_t* result, FilterShell* shell) {
    return CompareValues<ColorGradientValue>(shell, a, b, result,
                                             [](const ColorGradientValue& x, const ColorGradientValue& y) {
                                                 return CompareGradients(x, y);
                                             });
}

ColorGradientValue* MultiColorGradientControl::LockValue() {
    return LockAs<ColorGradientValue>(fShell, GetParamDef().u.arbitrary.value);
}
void MultiColorGradientControl::UnlockValue() {
    if (Handle h = GetParamDef().u.arbitrary.value; fShell && h) fShell->UtilUnlockHandle(h);
}

// The 75 pixels are the left margin of 10, a gap of 10, the preset column of 45 and a right margin
// of 10. A pane of 400 gives 325, and one of 300 is treated as 375 and gives 300.
int32_t MultiColorGradientControl::BarLength(int32_t paneWidth) { return std::max(paneWidth, 375) - 75; }
bool MultiColorGradientControl::ClipboardFilled() { return gClipboard.filled; }
void MultiColorGradientControl::ResetClipboardForTesting() { gClipboard = GradientClipboard{}; }

namespace {

RGB16 Grey16(uint16_t g) { return RGB16{g, g, g}; }

RGB16 ColorOfGradient(const GradientColor& c) {
    // Clamped before the cast, since converting a float outside the range of uint16_t is
    // undefined. 0.5 becomes 32767. Alpha plays no part in the drawn colour.
    auto channel = [](float v) { return uint16_t(std::clamp(v, 0.0f, 1.0f) * 65535.0f); };
    return RGB16{channel(c.red), channel(c.green), channel(c.blue)};
}

}  // namespace

int32_t MultiColorGradientControl::Draw(EventExtra& event, bool& handled) {
    handled = false;
    ColorGradientValue* locked = LockValue();
    if (!locked) return 0;
    const ColorGradientValue value = *locked;
    UnlockValue();
    AEDrawContext* dc = fShell ? fShell->GetDrawContext() : nullptr;
    try {
        // Caught at the end of this function, so a missing context and a failed drawing call end
        // alike: handled stays false and the event's own handled flag is set.
        if (!dc) throw int32_t(-50);
        const int16_t W = GetUIWidth(), H = GetUIHeight();
        // The records carry no pane origin: the pane is the area from (0, 0).
        dc->SetArea(Rect16{0, 0, H, W});
        const int code = GetHostCode();
        const RGB16 back = Grey16(code >= 16 && code <= 22 ? 0x5900 : 0), border = Grey16(7680);
        DrawBackground(Rect16{0, 0, H, W}, back, border);
        // The box behind the bar, relative to the pane like everything else.
        const Rect16 box{10, 10, 63, 63};
        dc->PaintRect(box, back, false);
        dc->FrameRectThick(box, border, 1, false);
        const int32_t B = BarLength(W);
        // One strip per pixel column, sampled at i / B. The last column is therefore just short of
        // position 1.
        for (int32_t i = 0; i < B; ++i)
            dc->PaintRect(Rect16{10, int16_t(10 + i), 30, int16_t(11 + i)},
                          ColorOfGradient(GradientColorAt(value, float(i) / float(B))), false);
        for (int32_t k = 0; k < StopCount(value); ++k) {
            const GradientStop& s = value.stops[k];
            // The marker is centred on the stop: with B = 325 and position 0.5, px = 10 + 162 =
            // 172. The two lines below meet at the bar's lower edge and point to that column.
            const int32_t px = 10 + int32_t(float(B) * s.position);
            dc->PaintRect(Rect16{34, int16_t(px - 4), 43, int16_t(px + 4)},
                          ColorOfGradient(GradientColor{s.red, s.green, s.blue, s.alpha}), false);
            dc->DrawLine(PackPoint(px - 4, 34), PackPoint(px, 30), false, 0, 0, 0, 1, false);
            dc->DrawLine(PackPoint(px, 30), PackPoint(px + 4, 34), false, 0, 0, 0, 1, false);
        }
        static constexpr const char* kLabels[7] = {" Random", " Flip <->", " Brighten", " Darken",
                                                   " Contrast", "   Copy", "  Paste"};
        for (int32_t j = 0; j < 7; ++j) {
            // Paste is the last label, so leaving the loop hides just that button while the
            // clipboard is empty.
            if (j == 6 && !ClipboardFilled()) break;
            // Buttons are 45 wide at a pitch of 48, with 20 more before Copy and Paste, which puts
            // Copy at 270. DoClick repeats these positions as literal ranges less 10, so the two
            // must change together.
            const int16_t x = int16_t(10 + 48 * j + (j >= 5 ? 20 : 0));
            const Rect16 button{51, x, 63, int16_t(x + 45)};
            dc->PaintRect(button, j >= 5 ? RGB16{29490, 29490, 39321} : Grey16(32767), false);
            dc->FrameRectThick(button, Grey16(0), 1, false);
            DrawTextInBox(fShell, kLabels[j], Rect16{53, x, 62, int16_t(x + 45)});
        }
        for (int32_t k = 0; k < 6; ++k) {
            // The previews come from the same SetGradientPreset that a click applies, so each
            // swatch shows what its click will set.
            ColorGradientValue preset{};
            SetGradientPreset(preset, k);
            for (int32_t c = 0; c < 45; ++c)
                dc->PaintRect(Rect16{int16_t(10 + 10 * k), int16_t(20 + B + c), int16_t(18 + 10 * k),
                                     int16_t(21 + B + c)},
                              ColorOfGradient(GradientColorAt(preset, float(c) / 45.0f)), false);
        }
        DrawWidgets(event);
        handled = true;
    } catch (...) {
        event.outFlags |= kEventOutFlagHandled;
    }
    return 0;
}

int32_t MultiColorGradientControl::DoClick(EventExtra& event, bool& handled) {
    AECustomControl::DoClick(event, handled);
    if (handled) return 0;
    int16_t lh = 0, lv = 0;
    GetLocalPoint(event, lh, lv);
    // Coordinates are taken from the bar's top left corner at (10, 10), so the ranges below are 10
    // less than those in Draw.
    const int32_t h = lh - 10, v = lv - 10;
    const int32_t B = BarLength(GetUIWidth());
    event.data.extra[0] = int32_t(event.data.position);
    event.data.extra[1] = int32_t(event.data.when);
    ColorGradientValue* value = LockValue();
    if (!value) return 0;
    const bool presetColumn = h > B + 10 && h < B + 55;
    bool changed = false;
    if (v >= 1 && v <= 19 && h >= 1 && h <= B - 1) {
        const float x = float(h) / float(B);
        // The new stop takes the colour the gradient already has at x. As h is 1..B - 1, x lies
        // strictly between 0 and 1.
        AddGradientStop(*value, GradientColorAt(*value, x), x, false);
        handled = changed = true;
    } else if (v >= 42 && v <= 52 && !presetColumn) {
        // Assumed for the whole button row and taken back in the last branch, when the press fell
        // between buttons or on an empty Paste.
        handled = true;
        changed = true;
        if (h >= 1 && h <= 44) {
            if (!gGradientSeeded) {
                gGradientSeed = uint32_t(std::rand());
                gGradientSeeded = true;
            }
            RandomizeGradient(*value, gGradientSeed);
        } else if (h >= 49 && h <= 92) {
            ReverseGradient(*value);
        } else if (h >= 97 && h <= 140) {
            AdjustGradientBrightness(*value, 0.05f);
        } else if (h >= 145 && h <= 188) {
            AdjustGradientBrightness(*value, -0.05f);
        } else if (h >= 193 && h <= 236) {
            IncreaseGradientContrast(*value, 0.05f);
        } else if (h >= 261 && h <= 304) {
            gClipboard.value = *value;
            gClipboard.filled = true;
            // Copy leaves the value alone, so GetParamDef is not called. The press still counts as
            // handled, and the redraw makes the Paste button appear.
            changed = false;
        } else if (h >= 309 && h <= 352 && gClipboard.filled) {
            *value = gClipboard.value;
        } else {
            handled = changed = false;
        }
    } else if (presetColumn) {
        // Preset k answers to v from 10k + 1 to 10k + 7, so k = 2 covers 21..27. The ranges do not
        // overlap, so at most one matches.
        for (int32_t k = 0; k < 6; ++k)
            if (v >= 10 * k + 1 && v <= 10 * k + 7) {
                SetGradientPreset(*value, k);
                handled = changed = true;
            }
    } else if (v >= 25 && v <= 32) {
        for (int32_t i = 0; i < StopCount(*value); ++i) {
            // A press counts within 8 pixels of the marker's centre, twice its drawn half-width.
            // Where markers crowd together, the one with the lowest index wins.
            if (std::abs(h - int32_t(float(B) * value->stops[i].position)) >= 9) continue;
            // The colour dialog of a double click needs the host's colour
            // picker, which this build does not have.
            if (event.data.doubleClick != 0) break;
            // Either of the two modifier bits turns the press into a deletion, and no drag is
            // asked for.
            if (event.data.modifiers & 0x300u) {
                DeleteGradientStop(*value, i);
                changed = true;
            } else {
                // The stop follows the drag that the press asks for.
                SendDragByte(event) = 1;
                // Replaces the position stored above with the stop's index, which is what Drag
                // expects in this slot.
                event.data.extra[0] = i;
            }
            handled = true;
            break;
        }
    }
    UnlockValue();
    // Comes after the unlock, and only for a press that altered the gradient.
    if (changed) GetParamDef();
    if (handled) event.outFlags |= kEventOutFlagUpdate;
    return 0;
}

int32_t MultiColorGradientControl::Drag(EventExtra& event, bool& handled, int32_t arg) {
    AECustomControl::Drag(event, handled, arg);
    if (handled) return 0;
    int16_t lh = 0, lv = 0;
    GetLocalPoint(event, lh, lv);
    const int32_t B = BarLength(GetUIWidth());
    // Held to 0..1, so a stop dragged beyond the bar rests at its end.
    const float x = std::clamp(float(lh - 10) / float(B), 0.0f, 1.0f);
    ColorGradientValue* value = LockValue();
    if (!value) return 0;
    // Stops stay sorted, so one that passes its neighbour gets a new index. It is stored back so
    // that the next drag event moves the same stop; -1 means there was none to move.
    const int32_t index = MoveGradientStop(*value, event.data.extra[0], x);
    if (index >= 0) event.data.extra[0] = index;
    UnlockValue();
    if (index >= 0) GetParamDef();
    handled = true;
    event.outFlags |= kEventOutFlagUpdate;
    return 0;
}

KIV_END_DEPTH
