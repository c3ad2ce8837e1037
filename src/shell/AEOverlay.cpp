// AEOverlay: shared widget state, event dispatch, drawing and conversions.
#include "shell/AEOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "XPlatform/Classes/AERecords.h"
#include "BackEnd/Utilities/EaseCurve.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {

// Process-wide widget state: it belongs to the host's user-interface thread.
struct SharedOverlayState {
    // Kept outside the overlay objects, so what one overlay records during a gesture can be read
    // by another one built for a later event. Nothing here takes a lock.
    bool tracking = false;
    int32_t mouseH = 0, mouseV = 0;
    int32_t anchorH = 0, anchorV = 0;
    uint32_t normal = kOverlayNormalColor;
    uint32_t highlighted = kOverlayHighlightColor;
};
SharedOverlayState gState;

constexpr RGB16 kTextShadow{0x8000, 0x8000, 0x8000};
constexpr RGB16 kTextColor{0xEA00, 0xEA00, 0xEA00};
constexpr int32_t kNoDrawContext = -50;

// The callback slots are untyped, so the index must match the slot that SetEventConverters filled.
// Null, for a missing event or an empty slot, means that no conversion is available.
EventPointConverter Converter(const EventExtra* event, int32_t which) {
    if (!event) return nullptr;
    return reinterpret_cast<EventPointConverter>(event->hostCallbacks[which]);
}

}  // namespace

void ResetOverlayStateForTesting() { gState = SharedOverlayState{}; }

// The refcon is stored beside the two functions because each conversion hands it back as the first
// argument.
void SetEventConverters(EventExtra& event, EventPointConverter layerToFrame, EventPointConverter frameToLayer,
                        void* refcon) {
    event.hostCallbacks[kEventLayerToFrame] = reinterpret_cast<void*>(layerToFrame);
    event.hostCallbacks[kEventFrameToLayer] = reinterpret_cast<void*>(frameToLayer);
    event.hostCallbacks[kEventConverterRefcon] = refcon;
}

// The double-click byte doubles as the drag request: BeginDrag sets it, DispatchEvent reads a
// click that carries it as a drag, and ClearDragGesture resets it.
uint8_t& SendDragByte(EventExtra& event) { return event.data.doubleClick; }
uint8_t& LastEventByte(EventExtra& event) { return event.data.reserved[0]; }

// Writes a length byte followed by the characters, without a terminator. A text of 300 bytes keeps
// its first 255, the most the length byte can express.
void ToOverlayPString(const std::string& text, unsigned char out[256]) {
    const size_t n = std::min<size_t>(text.size(), 255);
    out[0] = uint8_t(n);
    for (size_t i = 0; i < n; ++i) out[i + 1] = uint8_t(text[i]);
}

// Zeroing all the extra words also discards the start point that BeginDrag stored in words 1 and
// 2.
void ClearDragGesture(EventExtra& event) {
    SendDragByte(event) = 0;
    for (int32_t& word : event.data.extra) word = 0;
}

// Projects the point on the segment and clamps the projection to its ends. For the segment (0,0)
// to (10,0), point (3,4) gives t = 0.3 and distance 4, while (13,4) gives 1.3, clamped to 1, and
// distance 5. A segment of zero length keeps t at 0 and measures to its first end.
double PointSegmentDistance(double x, double y, double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0.0 ? ((x - x1) * dx + (y - y1) * dy) / len2 : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    const double px = x1 + t * dx - x, py = y1 + t * dy - y;
    return std::sqrt(px * px + py * py);
}

AEOverlay::AEOverlay(EventExtra* event, FilterShell* shell)
    : fEvent(event), fInData(shell ? shell->fInData : nullptr), fShell(shell) {
    if (shell) {
        fLayerWidth = shell->GetWidth();
        fLayerHeight = shell->GetHeight(false);
    }
    // Both denominators are tested before either division, so one bad fraction leaves both scales
    // at their initial values.
    if (fInData && fInData->downsampleX.den != 0 && fInData->downsampleY.den != 0) {
        fScaleX = float(fInData->downsampleX.num) / float(fInData->downsampleX.den);
        fScaleY = float(fInData->downsampleY.num) / float(fInData->downsampleY.den);
    }
    // From here on the layer size is in downsampled pixels, rounded to nearest: a width of 1920 at
    // 1/2 becomes 960, and 1081 becomes 541.
    fLayerWidth = int32_t(float(fLayerWidth) * fScaleX + 0.5f);
    fLayerHeight = int32_t(float(fLayerHeight) * fScaleY + 0.5f);
}

AEOverlay::~AEOverlay() = default;

// The base handlers claim nothing, so DispatchEvent passes these events on to the shell's
// HandleEvent.
bool AEOverlay::AdjustCursor(int32_t, int32_t) { return false; }
bool AEOverlay::MouseDown(int32_t, int32_t) { return false; }
bool AEOverlay::Drag(int32_t, int32_t) { return false; }
bool AEOverlay::Idle(int32_t, int32_t) { return false; }

void AEOverlay::GetColors(uint32_t& normal, uint32_t& highlighted) {
    normal = gState.normal;
    highlighted = gState.highlighted;
}

uint32_t AEOverlay::GetColor(bool highlighted) {
    uint32_t n = 0, h = 0;
    GetColors(n, h);
    return highlighted ? h : n;
}

bool AEOverlay::IsTracking() { return gState.tracking; }
void AEOverlay::SetTracking(bool on) { gState.tracking = on; }
// The old shared position must be saved before it is overwritten. The saved pair belongs to this
// object while the current one is shared, so the first call on a new overlay picks up the position
// left by an earlier one.
void AEOverlay::SetMousePosition(int32_t h, int32_t v) {
    fPreviousH = gState.mouseH;
    fPreviousV = gState.mouseV;
    gState.mouseH = h;
    gState.mouseV = v;
}
int32_t AEOverlay::GetMouseX() { return gState.mouseH; }
int32_t AEOverlay::GetMouseY() { return gState.mouseV; }
void AEOverlay::SetAnchor(int32_t h, int32_t v) {
    gState.anchorH = h;
    gState.anchorV = v;
}
int32_t AEOverlay::GetAnchorX() { return gState.anchorH; }
int32_t AEOverlay::GetAnchorY() { return gState.anchorV; }

// The result is always above zero, with 1.0 standing in for a missing record, a zero denominator
// or a ratio that is not positive; the ellipse code divides by it.
float AEOverlay::GetPixelAspect() {
    if (!fInData || fInData->pixelAspectRatio.den == 0) return 1.0f;
    const float pa = float(fInData->pixelAspectRatio.num) / float(fInData->pixelAspectRatio.den);
    return pa > 0.0f ? pa : 1.0f;
}

void AEOverlay::SetOutFlag() {
    if (fEvent) fEvent->outFlags |= kEventOutFlagHandled;
}

// Stores the start point in layer coordinates as 16.16 fixed point, h in word 1 and v in word 2;
// word 0 is left alone. Without an event nothing is requested.
void AEOverlay::BeginDrag(int32_t h, int32_t v) {
    if (!fEvent) return;
    int32_t layer[2];
    FrameToLayerFixed(h, v, layer);
    fEvent->data.extra[1] = layer[0];
    fEvent->data.extra[2] = layer[1];
    SendDragByte(*fEvent) = 1;
    SetOutFlag();
}

// A missing shell or context, or an int32_t thrown by GetDrawContext, ends as null, and the
// drawing methods then draw nothing. Exceptions of other types pass through.
AEDrawContext* AEOverlay::DrawingContext() const {
    try {
        AEDrawContext* context = fShell ? fShell->GetDrawContext() : nullptr;
        if (!context) throw int32_t(kNoDrawContext);
        return context;
    } catch (int32_t) {
        return nullptr;
    }
}

int32_t AEOverlay::DispatchEvent(EventExtra* event, bool withCursorHook) {
    (void)withCursorHook;  // the shell has no after-cursor hook
    try {
        // Only events of a composition window are served; the others are refused before fEvent is
        // changed.
        if (!event || !event->context || event->context->windowKind != kWindowComp) return kShellErrInternal;
        fEvent = event;
        // The kind is rewritten before the switch, so the click that follows a BeginDrag reaches
        // Drag and not MouseDown.
        if (event->kind == kEventClick && SendDragByte(*event)) event->kind = kEventDrag;
        const bool spaceSampled = IsAfterEffectsHost() || IsPremiereHost16Plus();
        // IsKeyDown reads fEvent, which therefore has to be set first. On hosts outside this test
        // the space bar has no effect on dispatch.
        const bool space = spaceSampled && IsKeyDown(kModifierSpace);
        const int16_t h = EventPointX(event->data.position), v = EventPointY(event->data.position);
        bool handled = false;
        switch (event->kind) {
        case kEventClick:
            if (!space) handled = MouseDown(h, v);
            break;
        // Space is not tested here, so pressing it during a drag does not interrupt the drag.
        case kEventDrag: handled = Drag(h, v); break;
        case kEventDraw:
            if (!(event->inFlags & kEventInFlagDontDraw)) Draw();
            break;
        case kEventAdjustCursor:
            if (!space) {
                handled = AdjustCursor(h, v);
                // This looks at the event's flag and not at the handler's answer, so a handler
                // that calls SetOutFlag gets the refresh even if it returns false.
                if ((event->outFlags & kEventOutFlagHandled) && fShell && fShell->fOutData)
                    fShell->fOutData->outFlags |= kOutFlagRefreshUI;
            }
            break;
        default: break;
        }
        // A handled event stops here with 0. Draw events and unclaimed ones go on to the shell,
        // whose answer becomes the result.
        if (handled && event->kind != kEventDraw) return 0;
        return fShell ? fShell->HandleEvent() : 0;
    } catch (...) {
        // No exception leaves the dispatcher; each one becomes the internal error code.
        return kShellErrInternal;
    }
}

// ---------------------------------------------------------------- drawing

void AEOverlay::DrawLine(uint32_t p1, uint32_t p2, bool dotted, uint8_t r, uint8_t g, uint8_t b, int32_t width) {
    // A width of zero or less selects the overlay's own line width. FrameRect has no such
    // fallback.
    if (AEDrawContext* dc = DrawingContext())
        dc->DrawLine(p1, p2, dotted, r, g, b, width <= 0 ? fLineWidth : width, true);
}

// Rounds the ends to whole pixels, 10.6 to 11, and splits the colour as 0xRRGGBB, ignoring the top
// byte.
void AEOverlay::DrawLineColor(OverlayPoint p1, OverlayPoint p2, uint32_t color, int32_t width) {
    DrawLine(PackPoint(int32_t(p1.h + 0.5f), int32_t(p1.v + 0.5f)), PackPoint(int32_t(p2.h + 0.5f), int32_t(p2.v + 0.5f)),
             false, uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), width);
}

void AEOverlay::FrameRect(const Rect16& rect, bool dotted, uint8_t r, uint8_t g, uint8_t b, int32_t width) {
    if (AEDrawContext* dc = DrawingContext()) dc->FrameRect(rect, dotted, r, g, b, width, false);
}

void AEOverlay::DrawArc(OverlayPoint centre, float radius, float startDegrees, float endDegrees, uint32_t color,
                        float width, bool filled, uint32_t fillColor) {
    // The context takes the vertical coordinate before the horizontal one, here and in DrawCircle.
    if (AEDrawContext* dc = DrawingContext())
        dc->DrawArc(centre.v, centre.h, radius, startDegrees, endDegrees, color, width, filled, fillColor, true);
}

void AEOverlay::DrawCircle(OverlayPoint centre, float radius, bool dotted, uint32_t color, float width, bool filled,
                           uint32_t fillColor) {
    if (AEDrawContext* dc = DrawingContext())
        dc->DrawCircle(centre.v, centre.h, radius, dotted, color, width, filled, fillColor, true);
}

void AEOverlay::DrawCircleShadowed(OverlayPoint centre, float radius, bool dotted, uint8_t r, uint8_t g, uint8_t b,
                                   float width, uint8_t sr, uint8_t sg, uint8_t sb) {
    const uint32_t shadow = (uint32_t(sr) << 16) | (uint32_t(sg) << 8) | sb;
    const uint32_t color = (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    // The shadow goes first, one pixel lower, so that the real circle is painted over it. It stays
    // solid even when the circle is dotted.
    DrawCircle(OverlayPoint{centre.v + 1.0f, centre.h}, radius, false, shadow, width, false, 0xFFFFFFFFu);
    DrawCircle(centre, radius, dotted, color, width, false, 0xFFFFFFFFu);
}

void AEOverlay::DrawPolygon(const float* hs, const float* vs, int32_t count, bool dotted, uint8_t r, uint8_t g,
                            uint8_t b, float width) {
    if (AEDrawContext* dc = DrawingContext()) dc->DrawPolygon(hs, vs, count, dotted, r, g, b, width, true);
}

void AEOverlay::DrawEllipse(float centreH, float centreV, float axis1H, float axis1V, float axis2H, float axis2V,
                            uint32_t color, bool dotted, float width, float shape) {
    const double pa = GetPixelAspect();
    // Horizontal distances are multiplied by the pixel aspect so that lengths and angles are
    // measured in square pixels: at aspect 2, a point 10 layer pixels to the right lies 20 away.
    const double d1h = (axis1H - centreH) * pa, d1v = axis1V - centreV;
    const double d2h = (axis2H - centreH) * pa, d2v = axis2V - centreV;
    const double r1 = std::sqrt(d1h * d1h + d1v * d1v), r2 = std::sqrt(d2h * d2h + d2v * d2v);
    // The longer arm becomes the major axis and sets the rotation; on a tie the second one is
    // taken.
    const bool firstMajor = !(r2 >= r1);
    const double w = firstMajor ? r1 : r2;
    const double a = firstMajor ? std::atan2(d1v, d1h) : std::atan2(d2v, d2h);
    const double oh = firstMajor ? d2h : d1h, ov = firstMajor ? d2v : d1v;
    // Two arms of zero length draw nothing, which also keeps w out of the divisions below.
    if (!(w > 0.0)) return;
    const double s = std::sin(a), c = std::cos(a);
    // Turns the shorter arm into the major axis' frame and solves for the minor radius m that puts
    // its end on the curve, so the arms need not be perpendicular. With arms (10,0) and (6,4), w
    // is 10, p 6, q 4 and f 0.8, so m is 5, and 36/100 + 16/25 = 1.
    const double p = c * oh + s * ov, q = c * ov - s * oh;
    const double f2 = 1.0 - p * p / (w * w);
    const double f = f2 > 0.0 ? std::sqrt(f2) : 0.0;
    // When the shorter arm lies along the major axis, f is near zero and the division is avoided;
    // the ellipse collapses to a line.
    const double m = f >= 0.00001 ? std::fabs(q / f) : 0.0;
    constexpr int32_t kPoints = 180;
    std::vector<float> hs(kPoints), vs(kPoints);
    for (int32_t i = 0; i < kPoints; ++i) {
        const double t = 2.0 * 3.14159265358979323846 * i / kPoints;
        double x = std::cos(t), y = std::sin(t);
        // A shape of 0 leaves a plain ellipse. Otherwise each point moves along its ray from the
        // centre: k replaces sv and u is scaled by k / sv, which preserves their ratio. The test
        // on sv guards that division.
        if (i >= 1 && shape != 0.0f) {
            double u = firstMajor ? std::cos(t) : std::sin(t);
            double sv = firstMajor ? std::sin(t) : std::cos(t);
            if (sv != 0.0) {
                const double k = NewtonCubicRoot(-shape * u / sv, u * u / (sv * sv) + 1.0, 0.0, -1.0, sv, 0.00001);
                u = u * k / sv;
                sv = k;
            }
            x = firstMajor ? u : sv;
            y = firstMajor ? sv : u;
        }
        x *= w;
        y *= m;
        // Rotates the point back and divides the horizontal part by the aspect, undoing the
        // earlier multiplication, before the conversion to frame coordinates.
        const double lh = (pa * centreH + x * c - y * s) / pa;
        const double lv = y * c + x * s + centreV;
        const OverlayPoint frame = LayerToFrame(OverlayPoint{float(lv), float(lh)});
        hs[i] = frame.h;
        vs[i] = frame.v;
    }
    DrawPolygon(hs.data(), vs.data(), kPoints, dotted, uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), width);
}

// Builds two perpendicular arms that DrawEllipse measures as equal. With radius 10 and aspect 2,
// the horizontal arm is 5 layer pixels long and the vertical one 10, which shows as a circle.
void AEOverlay::DrawCircleEllipse(OverlayPoint centre, OverlayPoint edge, uint32_t color, bool dotted, float width) {
    const float pa = GetPixelAspect();
    const float dh = pa * (centre.h - edge.h), dv = centre.v - edge.v;
    const float r = std::sqrt(dh * dh + dv * dv);
    DrawEllipse(centre.h, centre.v, centre.h + r / pa, centre.v, centre.h, centre.v - r, color, dotted, width, 0.0f);
}

void AEOverlay::DrawText(const unsigned char* pstr, int32_t h, int32_t v) {
    AEDrawContext* dc = DrawingContext();
    if (!dc || !pstr) return;
    // The shadow lies one pixel right and down and must be drawn before the text that covers it.
    // Premiere gets the text alone.
    if (!IsPremiereHost()) dc->DrawText(pstr, "Arial", PackPoint(h + 1, v + 1), kTextShadow, true);
    dc->DrawText(pstr, "Arial", PackPoint(h, v), kTextColor, true);
}

// The buffer holds even the largest finite float, 39 digits plus sign and decimals. The number
// follows the label, so an overlong label cuts off the number first.
void AEOverlay::DrawValue(const std::string& label, int32_t h, int32_t v, float value) {
    char number[64];
    std::snprintf(number, sizeof number, "%.2f", double(value));
    unsigned char pstr[256];
    ToOverlayPString(label + number, pstr);
    DrawText(pstr, h, v);
}

// If the event, its context or the host data is missing, the port is left as it came; ReleasePort
// detaches in either case.
void AEOverlay::AcquirePort(GdiPort& port) {
    if (fEvent && fEvent->context && fEvent->context->hostData)
        port.Attach(static_cast<kivplat::DeviceContext*>(fEvent->context->hostData));
}

void AEOverlay::ReleasePort(GdiPort& port) { port.Detach(); }

// ---------------------------------------------------------------- conversions

OverlayPoint AEOverlay::LayerToFrame(OverlayPoint layer) const {
    EventPointConverter convert = Converter(fEvent, kEventLayerToFrame);
    // Without a converter, layer and frame coordinates are taken to be the same.
    if (!convert) return layer;
    // The converter works in place on 16.16 values ordered h, v, whereas OverlayPoint is ordered
    // v, h, hence the swapped indices on return. A coordinate of 12.5 is passed as 819200.
    int32_t hv[2] = {int32_t(double(layer.h) * 65536.0), int32_t(double(layer.v) * 65536.0)};
    convert(fEvent->hostCallbacks[kEventConverterRefcon], hv);
    return OverlayPoint{float(double(hv[1]) / 65536.0), float(double(hv[0]) / 65536.0)};
}

void AEOverlay::FrameToLayerFixed(int32_t h, int32_t v, int32_t out[2]) const {
    // Shifting as unsigned keeps negative positions well defined: -1 becomes -65536. Without a
    // converter, out holds the frame position itself.
    out[0] = int32_t(uint32_t(h) << 16);
    out[1] = int32_t(uint32_t(v) << 16);
    if (EventPointConverter convert = Converter(fEvent, kEventFrameToLayer))
        convert(fEvent->hostCallbacks[kEventConverterRefcon], out);
}

OverlayPoint AEOverlay::FrameToLayer(int32_t h, int32_t v) const {
    int32_t hv[2];
    FrameToLayerFixed(h, v, hv);
    return OverlayPoint{float(double(hv[1]) / 65536.0), float(double(hv[0]) / 65536.0)};
}

// Without a converter, out is not written, so the caller must give it a value beforehand. The
// added 0.5 rounds to the nearest 1/65536, where LayerToFrame truncates.
void AEOverlay::FrameToLayerRounded(OverlayPoint frame, OverlayPoint& out) const {
    EventPointConverter convert = Converter(fEvent, kEventFrameToLayer);
    if (!convert) return;
    int32_t hv[2] = {int32_t(double(frame.h) * 65536.0 + 0.5), int32_t(double(frame.v) * 65536.0 + 0.5)};
    convert(fEvent->hostCallbacks[kEventConverterRefcon], hv);
    out = OverlayPoint{float(double(hv[1]) / 65536.0), float(double(hv[0]) / 65536.0)};
}

// Other bits, such as the space bar's, are masked out, so callers can compare the result with
// exact key combinations.
uint32_t AEOverlay::GetEventModifiers() const {
    return fEvent ? fEvent->data.modifiers & (kModifierShift | kModifierControl | kModifierAlt) : 0;
}

// Tests the modifiers recorded in the event, not the live keyboard; a mask of several keys is true
// when any one of them is down.
bool AEOverlay::IsKeyDown(uint32_t key) const { return fEvent && (fEvent->data.modifiers & key) != 0; }

KIV_END_DEPTH
