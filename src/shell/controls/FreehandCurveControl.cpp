// The freehand curve control: default shapes, painting, the arbitrary-data
// operations and the XML form.
#include "shell/controls/FreehandCurveControl.h"

#include "shell/DrawContext.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "params/XmlReader.h"
#include "params/XmlWriter.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

// Keeps a curve of 257 floats in a host handle, lets the user paint it with the pointer, and reads
// and writes it as XML. The first 256 entries are the samples and the last repeats sample 255 once
// a curve is initialised, set or painted. The graph lies on its side: each pane row is one sample,
// and the value grows from right to left. DoClick resets the pen and notes the point, then each
// Drag paints a segment from the last point to the new one through PaintSegment. Drawing mode and
// pen state are process-wide and guarded by one mutex.
KIV_BEGIN_DEPTH

namespace {

float SmoothStep(float x) {
    if (x <= 0.0f) return 0.0f;
    if (x >= 1.0f) return 1.0f;
    return (3.0f - 2.0f * x) * x * x;
}

float Clamp01(float v) {
    if (!(v >= 0.0f)) return 0.0f;  // also NaN
    return v > 1.0f ? 1.0f : v;
}

// One state for all curve controls, so a mode set once applies to each of them. The pen remembers,
// for the length of a stroke, whether it raises or lowers.
struct DrawingState {
    std::mutex lock;
    int32_t mode = kCurveModeReplace;
    int32_t pen = kPenUndecided;
};
DrawingState& Drawing() {
    static DrawingState state;
    return state;
}

// A curve handle locked for reading or writing, or null when the handle is
// missing, cannot be locked or holds fewer than 1028 bytes.
float* LockCurve(FilterShell* shell, Handle h) {
    // The size test protects every loop that follows, since callers index up to entry 256 with no
    // check of their own. A non-null result must be unlocked by the caller.
    if (!shell || !h || shell->UtilGetHandleSize(h) < kCurveBytes) return nullptr;
    return static_cast<float*>(shell->UtilLockHandle(h));
}

// Reverses the four bytes: 0x0000803F becomes 0x3F800000, the bit pattern of 1.0f.
uint32_t Swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace

// ---------------------------------------------------------------- curve helpers

void InitCurve(float* samples, int32_t type) {
    if (type < 0 || type > 22) {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true)) std::fprintf(stderr, "Invalid Graph Init %d\n", int(type));
        for (int i = 0; i < kCurveEntries; ++i) samples[i] = 0.5f;
        return;
    }
    for (int i = 0; i <= kCurveSamples; ++i) {
        // Over the loop c runs 0..2, f 0..1 and g -1..1, while tri climbs to 1 at i = 128 and
        // falls back to 0. The shapes below are built from these four.
        const float c = float(i) / 128.0f;
        const float f = float(i) / 256.0f;
        const float g = c - 1.0f;
        const float tri = c <= 1.0f ? c : 2.0f - c;
        float v = 0.0f;
        switch (type) {
        case 0: v = f; break;
        case 1:
        case 18: v = 1.0f - f; break;
        case 2:
        case 22: v = 1.0f; break;
        case 3: v = 0.0f; break;
        case 4:
        case 14: v = tri; break;
        case 5: v = std::fabs(1.0f - c); break;
        case 6:
        case 15: v = SmoothStep(tri); break;
        case 7: v = 1.0f - SmoothStep(tri); break;
        case 8: v = c <= 1.0f ? c : 1.0f; break;
        case 9: v = SmoothStep(f); break;
        // The cosine types differ only in their number of waves. The factor here is 2π / 128,
        // giving two full waves over 256 steps; the next three types give three, four and five.
        case 10: v = float(0.5 - std::cos(i * 0.0490873852) / 2.0); break;
        case 11: v = float(0.5 - std::cos(i * 0.0736310778) / 2.0); break;
        case 12: v = float(0.5 - std::cos(i * 0.0981747704) / 2.0); break;
        case 13: v = float(0.5 - std::cos(i * 0.122718463) / 2.0); break;
        // A broad hump that is 1 in the middle and 0 at the ends: i = 64 gives g = -0.5 and 1 -
        // 0.0625 = 0.9375.
        case 16: v = 1.0f - g * g * g * g; break;
        case 17: {
            // l falls from 1 to 0 over the first 64 steps and rises again over the last 64.
            // Between them it is held at 0, which makes a flat top of 1 with cubic shoulders: i =
            // 32 gives 1 - 0.125 = 0.875.
            float l = i < 129 ? 1.0f - float(i) / 64.0f : float(i) / 64.0f - 3.0f;
            if (l < 0.0f) l = 0.0f;
            v = 1.0f - l * l * l;
            break;
        }
        case 19: v = std::min(2.0f - c, 1.0f); break;
        case 20: v = SmoothStep(1.0f - f); break;
        case 21: {
            // Negative g is held at 0, so the curve stays at 1 for the first half and then drops
            // as a square: i = 192 gives 1 - 0.25 = 0.75.
            const float h = g > 0.0f ? g : 0.0f;
            v = 1.0f - h * h;
            break;
        }
        default: break;
        }
        samples[i] = v;
    }
    // Replaces the value computed for i = 256, so a rising ramp ends on 255/256 twice and not on
    // 1.
    samples[kCurveSamples] = samples[kCurveSamples - 1];
}

// Reads between neighbouring samples: x = 0.3 scales to 76.8 and lies 0.8 of the way from sample
// 76 to 77. Entry 256 is never read.
float LookupCurve(const float* samples, float x) {
    const float scaled = x * 256.0f;
    // Written as a negated test so that NaN comes in here too and gets the first sample. Anything
    // from 255/256 upwards gets the last.
    if (!(scaled < 255.0f)) return std::isnan(scaled) ? samples[0] : samples[255];
    const int32_t k = int32_t(scaled);
    // This covers the whole first step, so x below 1/256 gives sample 0 with no blending.
    if (k <= 0) return samples[0];
    const float fr = scaled - float(k);
    return samples[k] + (samples[k + 1] - samples[k]) * fr;
}

// Judges the byte order by the values: one sample outside 0..1, or a NaN, marks the whole curve as
// swapped. The last entry has no say in that but is converted with the rest.
void FixCurveByteOrder(uint32_t* out, const float* in) {
    bool swapped = false;
    for (int i = 0; i < kCurveSamples; ++i) {
        const float v = in[i];
        if (!(v >= 0.0f && v <= 1.0f)) {
            swapped = true;
            break;
        }
    }
    for (int i = 0; i < kCurveEntries; ++i) {
        uint32_t w;
        // Moved as raw bits, since a swapped float may be a NaN whose pattern has to survive
        // unchanged.
        std::memcpy(&w, &in[i], 4);
        out[i] = swapped ? Swap32(w) : w;
    }
}

// PaintSegment holds this same mutex while it works and reads the state directly. It must not call
// these accessors, because std::mutex cannot be locked twice by one thread.
void SetCurveDrawingMode(int32_t mode) {
    std::lock_guard<std::mutex> guard(Drawing().lock);
    Drawing().mode = mode;
}
int32_t GetCurveDrawingMode() {
    std::lock_guard<std::mutex> guard(Drawing().lock);
    return Drawing().mode;
}
void SetCurvePenState(int32_t state) {
    std::lock_guard<std::mutex> guard(Drawing().lock);
    Drawing().pen = state;
}
int32_t GetCurvePenState() {
    std::lock_guard<std::mutex> guard(Drawing().lock);
    return Drawing().pen;
}

// Paints every row between two pointer positions in pane coordinates, so fast movement leaves no
// gaps. The caller must supply all 257 entries, and restores the last one afterwards.
void PaintSegment(float* samples, int16_t fromX, int16_t fromY, int16_t toX, int16_t toY) {
    DrawingState& state = Drawing();
    std::lock_guard<std::mutex> guard(state.lock);
    // The box's left edge at 4 is value 1 and its right edge at 131 is value 0; the factor is
    // 1/127.
    const float d = 1.0f - float(toX - 4) * 0.007874016f;
    const int32_t r = toY - 15;
    // The first segment that ends beside the curve settles the direction for the stroke: a pen at
    // or below the sample raises, one above it lowers. Until then nothing is painted. r may be 256
    // here, which reads the repeated last entry.
    if (state.mode == kCurveModeRaiseOrLower && state.pen == kPenUndecided) {
        if (r < 0 || r > 256) return;
        state.pen = d <= samples[r] ? kPenRaise : kPenLower;
    }
    // Samples stay inside 0..1, so a stored curve always reads as one.
    auto write = [&](int32_t row, float v) {
        // Rows beyond the samples are skipped one by one, so a stroke that enters or leaves the
        // box still paints the part inside it.
        if (row < 0 || row > 255) return;
        v = Clamp01(v);
        if (state.mode == kCurveModeReplace)
            samples[row] = v;
        else if (state.pen == kPenRaise)
            samples[row] = std::max(v, samples[row]);
        else
            samples[row] = std::min(v, samples[row]);
    };
    const int32_t first = fromY - 15;
    // A movement along one row sets a single sample to the newest value. It also keeps span from
    // being 0 in the division below.
    if (first == r) {
        write(r, d);
        return;
    }
    const float v0 = 1.0f - float(fromX - 4) / 127.0f;
    const int32_t step = r > first ? 1 : -1;
    const float span = float(r - first);
    // Both ends are painted. From row 10 at 0.2 to row 14 at 0.6 the rows get 0.2, 0.3, 0.4, 0.5
    // and 0.6; upwards, both differences are negative and t still runs 0..1.
    for (int32_t row = first;; row += step) {
        const float t = float(row - first) / span;
        write(row, v0 + (d - v0) * t);
        if (row == r) break;
    }
}

// ---------------------------------------------------------------- control

FreehandCurveControl::FreehandCurveControl(FilterShell* shell, int32_t index, const char* name, int32_t id,
                                           int32_t curveType, bool expanded)
    : AECustomControl(shell, index, name, id), fCurveType(curveType) {
    fParamDef.paramType = kParamTypeArbitrary;
    fCustomUI = 1;
    SetUISize(kPaneWidth, kPaneHeight);
    if (expanded)
        fParamDef.flags &= ~0x20;
    else
        fParamDef.flags |= 0x20;
}

Handle FreehandCurveControl::CurrentHandle() { return GetParamDef().u.arbitrary.value; }

bool FreehandCurveControl::InBox(int16_t x, int16_t y) const {
    return y >= kBoxTop && y <= kBoxBottom && x >= kBoxLeft && x <= kBoxRight;
}

// Makes a curve of the control's type for the host. The parameter's default and *out end up as one
// handle, not as two copies.
int32_t FreehandCurveControl::NewData(Handle* out, FilterShell* shell) {
    if (out) *out = nullptr;
    if (!shell) return kShellErrInternal;
    Handle h = shell->UtilNewHandle(kCurveBytes);
    if (!h) return kShellErrOutOfMemory;
    float* samples = LockCurve(shell, h);
    if (!samples) {
        shell->UtilDisposeHandle(h);
        return kShellErrOutOfMemory;
    }
    InitCurve(samples, fCurveType);
    shell->UtilUnlockHandle(h);
    fParamDef.u.arbitrary.defaultValue = h;
    fParamDef.u.arbitrary.id = int16_t(fHostIndex);
    if (out) *out = h;
    return 0;
}

// Makes a target for Interpolate. Unlike NewData it draws no shape and leaves the parameter's
// default alone.
int32_t FreehandCurveControl::NewDataForInterp(Handle* out, FilterShell* shell) {
    if (out) *out = nullptr;
    if (!shell) return kShellErrInternal;
    Handle h = shell->UtilNewHandle(kCurveBytes);
    if (!h) return kShellErrOutOfMemory;
    // Interpolation writes every sample; the last entry starts at 0.
    if (float* samples = LockCurve(shell, h)) {
        samples[kCurveSamples] = 0.0f;
        shell->UtilUnlockHandle(h);
    }
    if (out) *out = h;
    return 0;
}

int32_t FreehandCurveControl::SetupParamDef(int32_t filterId) {
    if (fShell) {
        Handle h = fShell->UtilNewHandle(kCurveBytes);
        if (h) {
            // A failed lock stops the setup with an error, whereas a failed allocation above keeps
            // the earlier default and goes on.
            float* samples = LockCurve(fShell, h);
            if (!samples) {
                fShell->UtilDisposeHandle(h);
                return kShellErrOutOfMemory;
            }
            InitCurve(samples, fCurveType);
            fShell->UtilUnlockHandle(h);
            fParamDef.u.arbitrary.defaultValue = h;
        }
        fParamDef.u.arbitrary.id = int16_t(fHostIndex);
    }
    return AECustomControl::SetupParamDef(filterId);
}

int32_t FreehandCurveControl::HandleArbitraryCallback(void* request) {
    return HandleArbitraryData(fShell, static_cast<ArbitraryDataRequest*>(request));
}

int32_t FreehandCurveControl::FlatSize(ArbitraryDataRequest& request, FilterShell* shell) {
    (void)shell;
    return FixedFlatSize(request, kCurveBytes);
}

int32_t FreehandCurveControl::Flatten(ArbitraryDataRequest& request, FilterShell* shell) {
    return FixedFlatten(request, shell, kCurveBytes);
}

int32_t FreehandCurveControl::Unflatten(ArbitraryDataRequest& request, FilterShell* shell) {
    return FixedUnflatten(request, shell, kCurveBytes);
}

// Blends sample by sample: 0.2 and 0.6 at t = 0.25 give 0.3. If only one side can be locked it is
// copied unchanged, and with neither the result is a flat 1. Entry 256 of the output is not
// written.
int32_t FreehandCurveControl::Interpolate(double t, Handle left, Handle right, Handle* out, FilterShell* shell) {
    if (!left || !right || !out || !*out) return kShellErrOutOfMemory;
    float* o = LockCurve(shell, *out);
    if (!o) return 0;
    const float* l = LockCurve(shell, left);
    const float* r = LockCurve(shell, right);
    const float ft = float(t);
    for (int i = 0; i < kCurveSamples; ++i) {
        if (l && r)
            o[i] = l[i] + (r[i] - l[i]) * ft;
        else if (l)
            o[i] = l[i];
        else if (r)
            o[i] = r[i];
        else
            o[i] = 1.0f;
    }
    if (l) shell->UtilUnlockHandle(left);
    if (r) shell->UtilUnlockHandle(right);
    shell->UtilUnlockHandle(*out);
    return 0;
}

int32_t FreehandCurveControl::Compare(Handle a, Handle b, int32_t* result, FilterShell* shell) {
    const float* pa = LockCurve(shell, a);
    const float* pb = LockCurve(shell, b);
    int32_t answer = kArbCompareNotEqual;
    if (pa && pb) {
        answer = kArbCompareEqual;
        for (int i = 0; i < kCurveSamples; ++i) {
            // Only a real difference in order counts, so a pair containing NaN does not make the
            // curves differ. The repeated last entry is left out of the comparison.
            if (pa[i] < pb[i] || pa[i] > pb[i]) {
                answer = kArbCompareNotEqual;
                break;
            }
        }
    } else if (!pa && !pb && !a && !b) {
        // Two null handles are equal, but a handle that exists and cannot be locked differs from
        // everything.
        answer = kArbCompareEqual;
    }
    if (pa) shell->UtilUnlockHandle(a);
    if (pb) shell->UtilUnlockHandle(b);
    if (result) *result = answer;
    return 0;
}

// Takes 256 samples and stores them as they are, so the caller has to keep them in 0..1. It does
// not call GetParamDef; ReadCurveXML does so after a success.
bool FreehandCurveControl::SetCurve(const float* samples) {
    Handle h = CurrentHandle();
    float* s = LockCurve(fShell, h);
    if (!s) return false;
    for (int i = 0; i < kCurveSamples; ++i) s[i] = samples[i];
    s[kCurveSamples] = s[kCurveSamples - 1];
    fShell->UtilUnlockHandle(h);
    return true;
}

// Writes 256 values, not 257, so a buffer of kCurveSamples is enough. With no readable curve it
// gives a flat 1.
void FreehandCurveControl::GetCurve(float* out) {
    Handle h = CurrentHandle();
    const float* s = LockCurve(fShell, h);
    for (int i = 0; i < kCurveSamples; ++i) out[i] = s ? s[i] : 1.0f;
    if (s) fShell->UtilUnlockHandle(h);
}

// Lets callers ask a control of unknown kind for its curve. Those that are not freehand curves
// give the same flat 1 that GetCurve falls back to.
void AEControl::GetCurveTable(float* out) {
    if (auto* curve = dynamic_cast<FreehandCurveControl*>(this)) {
        curve->GetCurve(out);
        return;
    }
    for (int i = 0; i < kCurveSamples; ++i) out[i] = 1.0f;
}

bool FreehandCurveControl::WriteXML(XML::DocumentWriter& writer) {
    float samples[kCurveSamples];
    Handle h = CurrentHandle();
    const float* s = LockCurve(fShell, h);
    if (!s) return false;
    // Copied so that the handle is free again before the writer runs. The repeated last entry is
    // not written; SetCurve makes it anew on reading.
    std::memcpy(samples, s, sizeof samples);
    fShell->UtilUnlockHandle(h);
    writer.StartElement("custom");
    writer.StartElement("freehandCurve");
    writer.WriteElement("version", int32_t(1));
    writer.WriteElement("ID", int32_t(fConstructionId));
    writer.WriteElement("numPoints", int32_t(kCurveSamples));
    writer.StartElement("points");
    for (float v : samples) {
        writer.StartElement("pt");
        writer.WriteElement("val", double(v), 6);
        writer.EndElement();
    }
    writer.EndElement();
    writer.EndElement();
    writer.EndElement();
    return true;
}

// ---------------------------------------------------------------- events

int32_t FreehandCurveControl::HandleEvent(EventExtra* event) {
    // The cursor is chosen only over the box in the effect window; other events go to the base
    // class.
    if (event && event->kind == kEventAdjustCursor && event->context && event->context->windowKind == kWindowEffect) {
        int16_t x, y;
        GetLocalPoint(*event, x, y);
        if (InBox(x, y)) {
            const int32_t mode = GetCurveDrawingMode();
            if (mode == kCurveModeReplace) {
                fRequestedCursor = 8;
            } else {
                float samples[kCurveSamples];
                GetCurve(samples);
                // The box's lower edge counts as inside, so the row is held to the last sample.
                const int32_t row = std::min<int32_t>(y - kBoxTop, kCurveSamples - 1);
                const float under = 1.0f - float(x - kBoxLeft) / 127.0f;
                // Uses the same scale as PaintSegment. Cursor 16 shows where the pointer's value
                // is below the curve, which is where a new stroke would raise it.
                fRequestedCursor = samples[row] <= under ? 17 : 16;
            }
            event->outFlags |= kEventOutFlagHandled;
            return 0;
        }
    }
    return AECustomControl::HandleEvent(event);
}

int32_t FreehandCurveControl::DoClick(EventExtra& event, bool& handled) {
    // Each press starts a new stroke, so the raise or lower choice of the last one must be
    // forgotten before the first drag.
    SetCurvePenState(kPenUndecided);
    AECustomControl::DoClick(event, handled);
    int16_t x, y;
    GetLocalPoint(event, x, y);
    fLastX = x;
    fLastY = y;
    if (handled) {
        event.outFlags |= kEventOutFlagUpdate;
        return 0;
    }
    const bool row = y >= kBoxTop && y <= kBoxBottom;
    const bool column = x >= kBoxLeft && x <= kBoxRight;
    // Being level with the box in one direction is enough, so a stroke may start beside it. The
    // press itself changes no sample.
    if (row || column) handled = true;  // the drag that follows paints
    return 0;
}

int32_t FreehandCurveControl::Drag(EventExtra& event, bool& handled, int32_t arg) {
    AECustomControl::Drag(event, handled, arg);
    // With a modifier down a forced rerender is requested in place of the update flag.
    if (event.data.modifiers != 0) {
        if (fShell) fShell->SetForceRerender(true);
    } else {
        event.outFlags |= kEventOutFlagUpdate;
    }
    int16_t x, y;
    GetLocalPoint(event, x, y);
    if (!handled) {
        // Only the rows are tested. A pointer left or right of the box still paints, and
        // PaintSegment clamps the value to 1 or 0.
        const bool lastInside = fLastY >= kBoxTop && fLastY <= kBoxBottom;
        const bool nowInside = y >= kBoxTop && y <= kBoxBottom;
        if (lastInside || nowInside) {
            Handle h = CurrentHandle();
            if (float* s = LockCurve(fShell, h)) {
                PaintSegment(s, fLastX, fLastY, x, y);
                // PaintSegment writes rows 0..255 only, so the copy of the last sample is renewed
                // here.
                s[kCurveSamples] = s[kCurveSamples - 1];
                fShell->UtilUnlockHandle(h);
                GetParamDef();
                handled = true;
            }
        }
    }
    // Noted even when nothing was painted, so the next segment starts from where the pointer
    // really was.
    fLastX = x;
    fLastY = y;
    return 0;
}

int32_t FreehandCurveControl::Draw(EventExtra& event, bool& handled) {
    // A draw that cannot be made (no drawing context, a curve that cannot be
    // read) marks the event handled and changes nothing.
    handled = true;
    AEDrawContext* dc = fShell ? fShell->GetDrawContext() : nullptr;
    if (!dc || !dc->GetDC()) return 0;
    float samples[kCurveSamples];
    {
        Handle h = CurrentHandle();
        float* locked = LockCurve(fShell, h);
        if (!locked) return 0;
        std::copy(locked, locked + kCurveSamples, samples);
        fShell->UtilUnlockHandle(h);
    }
    try {
        // The curve box runs below the pane's nominal height: the ground
        // covers both.
        const Rect16 ground{0, 0, int16_t(std::max<int32_t>(GetUIHeight(), kBoxBottom + 2)), GetUIWidth()};
        dc->SetArea(ground);
        const int code = GetHostCode();
        const uint16_t grey = code >= 16 && code <= 22 ? 0x5900 : 0;
        dc->PaintRect(ground, RGB16{grey, grey, grey}, false);
        dc->FrameRect(Rect16{kBoxTop - 1, kBoxLeft - 1, kBoxBottom + 2, kBoxRight + 2}, false, 0x1e, 0x1e, 0x1e, 1,
                      false);
        // Sample i is the bar of row 15 + i, from 131 - v x 127 to the box's
        // right edge.
        const RGB16 bar{14000, 14000, 26000};
        for (int32_t i = 0; i < kCurveSamples; ++i) {
            const float v = Clamp01(samples[i]);
            // The bar grows leftwards from the right edge: 1 starts at 4, 0.5 at 131 - 63 = 68,
            // and 0 still leaves one pixel at 131.
            const int16_t left = int16_t(kBoxRight - int32_t(v * 127.0f));
            const int16_t row = int16_t(kBoxTop + i);
            dc->PaintRect(Rect16{row, left, int16_t(row + 1), int16_t(kBoxRight + 1)}, bar, false);
        }
    } catch (...) {
        return 0;
    }
    DrawWidgets(event);
    return 0;
}

// ---------------------------------------------------------------- XML reading

namespace {

// Collects the XML before the target control is known. All samples start at 0, so a freehand curve
// with too few points in the XML ends in zeros.
struct CurveReadState {
    int32_t version = 0;
    int32_t id = 0;
    int32_t numPoints = 0;
    float values[kCurveEntries] = {};
    int32_t count = 0;
    float current = 0.0f;
};

void ReadPointElement(XML::ElementRef& element, void* base) {
    auto* state = static_cast<CurveReadState*>(base);
    // Reset for each point, so one without a value reads as 0 and does not repeat the one before
    // it.
    state->current = 0.0f;
    XML::HandlerEntry handlers[2] = {};
    InitXMLFloatHandler(&handlers[0], "val", &state->current, -3.4e38f, 3.4e38f);
    ParseXMLElements(element, handlers, state);
    // Points past the 256th are parsed and counted but not stored. Clamping here keeps the rule
    // that samples lie in 0..1, since SetCurve does not check.
    if (state->count < kCurveSamples) state->values[state->count] = Clamp01(state->current);
    ++state->count;
}

void ReadPointsElement(XML::ElementRef& element, void* base) {
    XML::HandlerEntry handlers[2] = {};
    InitXMLElementHandler(&handlers[0], "pt", ReadPointElement, base);
    ParseXMLElements(element, handlers, base);
}

}  // namespace

void ReadCurveXML(XML::ElementRef& element, FilterShell* shell) {
    CurveReadState state;
    // Four entries are used and the fifth stays zeroed; the array is passed on without its length.
    XML::HandlerEntry handlers[5] = {};
    InitXMLValueHandler(&handlers[0], "version", &state.version, INT32_MIN, INT32_MAX);
    InitXMLValueHandler(&handlers[1], "ID", &state.id, INT32_MIN, INT32_MAX);
    InitXMLValueHandler(&handlers[2], "numPoints", &state.numPoints, INT32_MIN, INT32_MAX);
    InitXMLElementHandler(&handlers[3], "points", ReadPointsElement, &state);
    ParseXMLElements(element, handlers, &state);
    if (!shell) return;
    // Looked up after the whole element is parsed, so the ID may stand before or after the points.
    AEControl* control = shell->GetControlById(state.id);
    auto* curve = dynamic_cast<FreehandCurveControl*>(control);
    if (!curve) {
        // Other curve controls take the table through their data handler.
        if (auto* handler = dynamic_cast<ArbitraryDataHandler*>(control);
            handler && handler->ReadCurveTable(state.values, std::min(state.count, kCurveEntries)))
            control->GetParamDef();
        return;
    }
    // The handle is already unlocked again when GetParamDef runs, and a failed SetCurve skips the
    // call.
    if (curve->SetCurve(state.values)) curve->GetParamDef();
}

KIV_END_DEPTH
