// The overlay component, its widgets and the event path into the shell.
#include "host/OverlayComponent.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "XPlatform/Classes/AERecords.h"
#include "XPlatform/Toolbox/Handles.h"
#include "acf/ACF.h"
#include "host/ComponentFactory.h"
#include "host/HostImageViews.h"
#include "host/HostRegistry.h"
#include "shell/HostServices.h"
#include "host/OverlayBoxWidgets.h"
#include "shell/ParamHelper.h"
#include "host/RUV2NUXInterface.h"
#include "host/SplineInterface.h"
#include "host/SplineMaskEditor.h"
#include "shell/AEOverlay.h"
#include "shell/DrawContext.h"
#include "overlays/ShellOverlay.h"
#include "shell/FilterShell.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH

namespace {

// The viewer of the call in progress: the clip's size in pixels and the
// context that converts positions.
struct CoordinateMapper {
    int32_t width = 0;
    int32_t height = 0;
    acf::HostOverlayContext* context = nullptr;
};

// Process-wide state of the component kind; changed only under the render
// lock.
CoordinateMapper* gMapper = nullptr;
// True while RunCall works. It is checked before the render lock because a thread may not try a
// std::timed_mutex that it already holds; a nested call leaves with its neutral result instead.
bool gBusy = false;
// The four integers an effect left in its event record at the last press. They travel with later
// presses and drags and are shared by the overlay components of the process.
int32_t gEventInts[4] = {};
int32_t gModifiers = 0;

// Answer of the two converters when there is no viewer or the viewer cannot convert; the caller's
// pair is then left unchanged.
constexpr acf::Result kNoMapper = 512;

// Layer 16.16 (h, v) to window pixels in 16.16.
int32_t LayerToWindow(void*, int32_t* hv) {
    // The sizes are divisors here, so zero is refused. In a clip 1920 pixels wide, h = 960 in
    // 16.16 becomes 0.5, and if the viewer puts that at pixel 400 the answer is 400 << 16.
    if (!gMapper || !gMapper->context || !hv || gMapper->width <= 0 || gMapper->height <= 0) return kNoMapper;
    const double nx = double(hv[0]) / 65536.0 / gMapper->width, ny = double(hv[1]) / 65536.0 / gMapper->height;
    int32_t wx = 0, wy = 0;
    if (acf::Failed(gMapper->context->NormalizedToWindow(nx, ny, &wx, &wy))) return kNoMapper;
    // Window positions can be negative, and shifting a negative signed value left is undefined
    // before C++20, hence the unsigned detour.
    hv[0] = int32_t(uint32_t(wx) << 16);
    hv[1] = int32_t(uint32_t(wy) << 16);
    return 0;
}

// Window 16.16 (integer parts read) to layer pixels in 16.16.
int32_t WindowToLayer(void*, int32_t* hv) {
    // Inverse of LayerToWindow; it multiplies by the clip size and so needs no check for zero. A
    // normalized 0.25 in a width of 1920 gives 31457280, which is 480 in 16.16.
    if (!gMapper || !gMapper->context || !hv) return kNoMapper;
    double nx = 0.0, ny = 0.0;
    if (acf::Failed(gMapper->context->WindowToNormalized(hv[0] >> 16, hv[1] >> 16, &nx, &ny))) return kNoMapper;
    hv[0] = int32_t(double(gMapper->width) * 65536.0 * nx + 0.5);
    hv[1] = int32_t(double(gMapper->height) * 65536.0 * ny + 0.5);
    return 0;
}

// The three objects of the context, held for a call.
struct ContextObjects {
    // These are members so that a throw from the constructor still destroys those already filled.
    // Inside RunCall the thrown code ends in the neutral result.
    acf::Held<acf::IAVXEffectContext> clip;
    acf::Held<acf::IAVXFramePosition> position;
    acf::Held<acf::IAVXRenderContext> render;
    // Throws a failing query's code.
    explicit ContextObjects(acf::HostOverlayContext* context) {
        if (!context) throw int32_t(acf::kEInvalidArg);
        acf::Result r = context->GetClipInfo(&clip.p);
        if (acf::Failed(r)) throw int32_t(r);
        r = context->GetFramePosition(&position.p);
        if (acf::Failed(r)) throw int32_t(r);
        r = context->GetRenderContext(&render.p);
        if (acf::Failed(r)) throw int32_t(r);
    }
    double Time() const { return render.p ? render.p->GetTime() : 0.0; }
};

RGB16 Triple(uint16_t r, uint16_t g, uint16_t b) { return RGB16{r, g, b}; }

void ToPString(const std::string& text, unsigned char out[256]) {
    const size_t n = std::min<size_t>(text.size(), 255);
    // Length byte first, then the text without a terminator. Text of 300 bytes is cut to 255,
    // which together with the length byte fills the buffer exactly.
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text.data(), n);
}

}  // namespace

void SetOverlayModifiers(int32_t modifiers) { gModifiers = modifiers; }
int32_t GetOverlayModifiers() { return gModifiers; }

// Turns the host's mode into the one the widgets compare with: 1 point handles, 2 spline editor, 3
// scaled frame, 4 crop frame, 5 none of these. An effect with a spline uses host mode 2 for it,
// which moves the frames up by one: with Geometrics, host mode 3 means the crop frame without a
// spline but the scaled frame with one.
int32_t OverlayModeFor(int32_t hostMode, bool usesSpline, bool geometrics) {
    switch (hostMode) {
    case 1: return 1;
    case 2: return usesSpline ? 2 : (geometrics ? 3 : 5);
    case 3: return usesSpline ? (geometrics ? 3 : 5) : (geometrics ? 4 : 5);
    case 4: return usesSpline && geometrics ? 4 : 5;
    default: return 5;
    }
}

// ---------------------------------------------------------------- event path

int32_t SendOverlayEvent(RUV2NUX_Interface& d, EventExtra& event, double time, acf::IACFUnknown* host,
                         acf::IAVXEffectContext* clip, acf::IAVXFramePosition* position,
                         acf::IAVXRenderContext* render) {
    // Clears the driver's per-call pointers on each way out, also after a throw, because they
    // refer to objects that belong to this call. The host pointer is left set.
    struct CallScope {
        RUV2NUX_Interface& d;
        ~CallScope() {
            d.mRenderParams = nullptr;
            d.mEffectContext = nullptr;
            d.mFrameIndexSource = nullptr;
            d.mRenderContext = nullptr;
        }
    } scope{d};
    d.mHost = host;
    d.mEffectContext = clip;
    d.mFrameIndexSource = position;
    d.mRenderContext = render;
    if (!d.GetShell()) d.CreateShell(true);
    FilterShell* shell = d.GetShell();
    if (!shell || !clip) return kShellErrInternal;
    ParamHelper helper(shell, host, clip, render);
    d.mRenderParams = &helper;
    d.mFrameWidth = clip->GetFrameWidth();
    d.mFrameHeight = clip->GetFrameHeight();
    d.mImageWidth = clip->GetImageWidth();
    d.mImageHeight = clip->GetImageHeight();
    if (!d.mParams || d.mParamCount <= 0) return kShellErrInternal;
    // Fills the records with the host's values at this time. Both this loop and the write-back
    // start at 2, so entries 0 and 1 are not exchanged with the host.
    for (int32_t i = 2; i < d.mParamCount; ++i)
        if (d.mParams[i]) d.ReadParamValue(helper, d.mParams[i], time);
    // Copies the records after the host's values are in and before the effect runs; taken any
    // earlier, host values would look like changes made by the event.
    std::vector<ParamDef> before(size_t(d.mParamCount));
    for (int32_t i = 0; i < d.mParamCount; ++i)
        if (d.mParams[i]) before[size_t(i)] = *d.mParams[i];

    // Works on a copy, so the event's time, size and ratios do not stay in the driver's own
    // record.
    InData in = d.mInData;
    in.utils = &d.mUtilCallbacks;
    d.SetupInDataTime(&in);
    // Time in hundredths of a second, rounded: 1.234 becomes 123. It is set after SetupInDataTime
    // so that this value stands.
    in.currentTime = int32_t(std::lround(time * 100.0));
    in.width = d.mFrameWidth;
    in.height = d.mFrameHeight;
    in.field = 0;
    in.downsampleX = AERatio{1, 1};
    in.downsampleY = AERatio{1, 1};
    in.pixelAspectRatio = AERatio{1, 1};
    in.appId = kAvxAppId;
    d.LoadSequenceData(&in, &d.mOutData);
    // The result is handed back at the end; it does not decide whether changed values are written
    // below.
    const int32_t result = d.CallEffect(kCmdEvent, &in, &d.mOutData, d.mParams, nullptr, &event);

    // The values the event changed go back to the host.
    for (int32_t i = 2; i < d.mParamCount; ++i) {
        ParamDef* now = d.mParams[i];
        if (!now) continue;
        // Comparing with the copy limits host writes to parameters the event really changed, so a
        // mere hit test or draw normally writes nothing.
        const ParamDef& was = before[size_t(i)];
        const int32_t id = now->paramId;
        switch (now->paramType) {
        case kParamTypeFixSlider:
        case kParamTypeAngle:
            // The record holds 16.16 and the host takes a real number: 32768 becomes 0.5.
            if (now->u.value != was.u.value) helper.SetDoubleValueAtTime(id, double(now->u.value) / 65536.0, time);
            break;
        case 1:
            if (now->u.value != was.u.value) helper.SetIntSliderValue(id, now->u.value);
            break;
        case kParamTypeCheckbox:
            if (now->u.value != was.u.value) helper.SetCheckbox(id, now->u.value != 0);
            break;
        case kParamTypePopup:
            // The record counts menu entries from 1 and the host from 0, so entry 3 is written as
            // 2.
            if (now->u.popup.value != was.u.popup.value) helper.SetIntValue(id, now->u.popup.value - 1);
            break;
        case kParamTypePoint:
            if (now->u.point.x != was.u.point.x || now->u.point.y != was.u.point.y) {
                HostPoint p;
                // From 16.16 image pixels to the host's centred range: x = 480 in an image 1920
                // wide gives 0.25 - 0.5 = -0.25. The lower limit of 1 avoids a division by zero.
                const double w = std::max(d.mImageWidth, 1), h = std::max(d.mImageHeight, 1);
                p.x = double(now->u.point.x) / 65536.0 / w - 0.5;
                p.y = double(now->u.point.y) / 65536.0 / h - 0.5;
                helper.SetPointValue(id, p, time, false, false);
            }
            break;
        case kParamTypeColor:
            if (std::memcmp(&now->u.color, &was.u.color, sizeof now->u.color) != 0) {
                // Channels go from 0..255 to 0..1, so 51 becomes 0.2.
                HostColor c{now->u.color.red / 255.0, now->u.color.green / 255.0, now->u.color.blue / 255.0};
                helper.SetColorValueAtTime(id, c, time);
            }
            break;
        default: break;
        }
    }
    return result;
}

// ---------------------------------------------------------------- widgets

QVNOverlayWidget::~QVNOverlayWidget() { acf::ReleaseInterface(fContext); }

// The widget holds its own reference to the context, while helper and driver are plain pointers.
// The component attaches with a null helper and lends one for the length of a call.
void QVNOverlayWidget::Attach(acf::HostOverlayContext* context, ParamHelper* helper, RUV2NUX_Interface* driver) {
    acf::ReleaseInterface(fContext);
    fContext = context;
    if (fContext) fContext->AddRef();
    fHelper = helper;
    fDriver = driver;
}

void QVNParamPointWidget::Attach(acf::HostOverlayContext* context, ParamHelper* helper, RUV2NUX_Interface* driver) {
    QVNOverlayWidget::Attach(context, helper, driver);
    std::string name;
    // Id 919 gets a set name without asking the driver. If the driver has no name for another id,
    // the present label stays.
    if (fParamId == 919) SetLabel("Position");
    else if (driver && driver->GetParamName(fParamId, name)) SetLabel(name);
}

bool QVNParamPointWidget::ShownInMode(int32_t mode) {
    if (!fDriver) return false;
    // On a Sicore host the Position handle is hidden; other point handles follow the mode alone.
    if (fParamId == 919 && fDriver->IsSicoreHost()) return false;
    return mode == 1;
}

NormalizedPoint QVNParamPointWidget::GetPosition(double time) {
    HostPoint p;
    if (fHelper) fHelper->GetPointValue(p, fParamId, time);
    return NormalizedPoint{p.x + 0.5, p.y + 0.5};
}

void QVNParamPointWidget::SetPosition(NormalizedPoint point, double time) {
    if (!fHelper) return;
    HostPoint p;
    p.x = point.x - 0.5;
    p.y = point.y - 0.5;
    fHelper->SetPointValue(fParamId, p, time, false, false);
}

int32_t QVNParamPointWidget::HitTest(double x, double y, double time) {
    const NormalizedPoint p = GetPosition(time);
    const bool nearX = p.x - 0.015 < x && x < p.x + 0.015, nearY = p.y - 0.015 < y && y < p.y + 0.015;
    const bool wideX = p.x - 0.025 < x && x < p.x + 0.025, wideY = p.y - 0.025 < y && y < p.y + 0.025;
    fHover = nearX && nearY ? 3 : (nearX && wideY ? 2 : (nearY && wideX ? 1 : 0));
    return fHover != 0 ? 1 : 0;
}

int32_t QVNParamPointWidget::Drag(double x, double y, double time) {
    if (fHover == 0) return 0;
    // The axis that is not held keeps its current value: with fHover 2 the point moves up and down
    // only.
    NormalizedPoint p = GetPosition(time);
    if (fHover == 1 || fHover == 3) p.x = x;
    if (fHover == 2 || fHover == 3) p.y = y;
    SetPosition(p, time);
    return 1;
}

void QVNParamPointWidget::Draw(GdiPort* port, double time) {
    if (!port || !fContext) return;
    const NormalizedPoint p = GetPosition(time);
    int32_t X = 0, Y = 0;
    if (acf::Failed(fContext->NormalizedToWindow(p.x, p.y, &X, &Y))) return;
    const bool green = fParamId == 919;
    const RGB16 normal = green ? Triple(10000, 50000, 10000) : Triple(40861, 13620, 36236);
    const RGB16 highlight = green ? Triple(20000, 65535, 20000) : Triple(5000, 65000, 5000);
    port->SetPenSize(2, 2);
    // The vertical arm lights up for part 2 because dragging it moves y; the horizontal arm does
    // so for part 1. The middle lights both.
    port->SetForeColor(fHover == 2 || fHover == 3 ? highlight : normal);
    port->MoveTo(X, Y - fArm);
    port->LineTo(X, Y + fArm);
    port->SetForeColor(fHover == 1 || fHover == 3 ? highlight : normal);
    port->MoveTo(X - fArm, Y);
    port->LineTo(X + fArm, Y);
    port->SetPenSize(1, 1);
    port->SetForeColor(fHover == 3 ? highlight : normal);
    port->FrameRect(Rect16{int16_t(Y - fHalf), int16_t(X - fHalf), int16_t(Y + fHalf), int16_t(X + fHalf)});
    // Numbers and label appear when the handle is hovered, or on any drawn handle while Shift is
    // held.
    if (fHover == 0 && !(gModifiers & kModifierShift)) return;
    port->SetForeColor(Triple(65535, 65535, 65535));
    char numbers[64];
    // Shown in thousandths from the middle of the frame: a normalized x of 0.75 prints as 250.
    std::snprintf(numbers, sizeof numbers, "%d x %d", int32_t((p.x - 0.5) * 1000.0), int32_t((p.y - 0.5) * 1000.0));
    unsigned char text[256];
    ToPString(numbers, text);
    port->MoveTo(X + 7, Y - 7);
    port->DrawString(text);
    ToPString(fLabel, text);
    port->MoveTo(X + 7, Y - 20);
    port->DrawString(text);
}

QVNGenericAEOverlay::QVNGenericAEOverlay(acf::IACFUnknown* host) : fHost(host) {
    if (fHost) fHost->AddRef();
}
QVNGenericAEOverlay::~QVNGenericAEOverlay() { acf::ReleaseInterface(fHost); }

void QVNGenericAEOverlay::Attach(acf::HostOverlayContext* context, ParamHelper* helper, RUV2NUX_Interface* driver) {
    QVNOverlayWidget::Attach(context, helper, driver);
}

// The generic widget's operations end here: a normalized position becomes an event record, which
// SendOverlayEvent passes to the effect. Bit 0 of the event's out flags is the answer, and
// PointerMove and PointerPress read a nonzero answer as taken. It throws when the context cannot
// supply its objects, so callers need a catch around it.
int32_t QVNGenericAEOverlay::SendEvent(int32_t type, GdiPort* port, double time, double x, double y, bool last) {
    (void)port;  // the effect draws through its own draw context on the same device context
    if (!fDriver || !fContext) return 0;
    ContextObjects objects(fContext);
    const int32_t width = objects.clip.p ? objects.clip.p->GetFrameWidth() : 0;
    const int32_t height = objects.clip.p ? objects.clip.p->GetFrameHeight() : 0;
    EventContext context;
    context.windowKind = kWindowComp;
    context.hostData = fContext->GetDeviceContext();
    EventExtra event;
    event.context = &context;
    event.kind = type;
    // Clip pixels in 16.16 serve as a fallback; inside RunCall the mapper replaces them with
    // window pixels if the viewer can convert.
    int32_t fx = int32_t(float(double(width) * x) * 65536.0f + 0.5f);
    int32_t fy = int32_t(float(double(height) * y) * 65536.0f + 0.5f);
    if (gMapper && gMapper->context) {
        int32_t wx = 0, wy = 0;
        if (acf::Succeeded(gMapper->context->NormalizedToWindow(x, y, &wx, &wy))) {
            fx = int32_t(uint32_t(wx) << 16);
            fy = int32_t(uint32_t(wy) << 16);
        }
    }
    // Of the modifiers, Shift and Alt alone reach the effect.
    event.data.modifiers = uint32_t(gModifiers) & (kModifierShift | kModifierAlt);
    // Back from 16.16 to whole pixels, as the event's packed point holds two 16-bit numbers.
    const int16_t h = int16_t(int32_t(double(fx) / 65536.0 + 0.5)), v = int16_t(int32_t(double(fy) / 65536.0 + 0.5));
    if (type == kForwardPress || type == kForwardDrag) {
        event.data.position = PackEventPoint(h, v);
        LastEventByte(event) = last ? 1 : 0;
        // Gives the effect the integers of the last press, so that it can recognize what is being
        // dragged.
        std::memcpy(event.data.extra, gEventInts, sizeof gEventInts);
    } else if (type == kForwardHitTest) {
        event.data.position = PackEventPoint(h, v);
    }
    // The converters read gMapper when called, so they work while RunCall has one installed.
    SetEventConverters(event, &LayerToWindow, &WindowToLayer, nullptr);
    SendOverlayEvent(*fDriver, event, time, fHost, objects.clip.p, objects.position.p, objects.render.p);
    // Kept from a press alone: what the effect writes into them during a drag is dropped, and the
    // next drag sees the press's values again.
    if (type == kForwardPress) std::memcpy(gEventInts, event.data.extra, sizeof gEventInts);
    return event.outFlags & 1;
}

void QVNGenericAEOverlay::Draw(GdiPort* port, double time) { SendEvent(kForwardDraw, port, time, 0.0, 0.0, false); }
int32_t QVNGenericAEOverlay::HitTest(double x, double y, double time) {
    return SendEvent(kForwardHitTest, nullptr, time, x, y, true);
}
int32_t QVNGenericAEOverlay::Press(double x, double y, double time) {
    return SendEvent(kForwardPress, nullptr, time, x, y, false);
}
int32_t QVNGenericAEOverlay::Drag(double x, double y, double time) {
    return SendEvent(kForwardDrag, nullptr, time, x, y, false);
}
int32_t QVNGenericAEOverlay::Release(double x, double y, double time) {
    // There is no separate release event; the effect gets one more drag with the last-event byte
    // set.
    return SendEvent(kForwardDrag, nullptr, time, x, y, true);
}
int32_t QVNGenericAEOverlay::Event8(double x, double y, double time) {
    return SendEvent(kForwardIdle, nullptr, time, x, y, true);
}

// ---------------------------------------------------------------- the component

namespace {

// Connects a host viewer with one effect's overlay. InitializeWithHost must succeed first, as it
// makes the driver. Attach then builds the widgets and the spline interface for a context, Detach
// takes them down, and drawing and pointer calls go through RunCall, which lends them a shell and
// a parameter helper. List order is priority: the effect's own overlay is asked before the handles
// and frames. A press fixes the active widget until release.
class RUV2NUX_Overlay final : public acf::IAVXGraphicOverlay {
public:
    explicit RUV2NUX_Overlay(const acf::UID& classId) : fClassId(classId) { AdjustLiveComponents(1); }
    ~RUV2NUX_Overlay() {
        // Widgets and the spline interface hold pointers to the driver, so they go before it; the
        // host reference goes last.
        ClearWidgets();
        fEditor = nullptr;
        fSpline.reset();
        fDriver.reset();
        ReleaseContextObjects();
        acf::ReleaseInterface(fContext);
        acf::ReleaseInterface(fHost);
        AdjustLiveComponents(-1);
    }

    acf::Result QueryInterface(const acf::UID& iid, void** out) override {
        if (!out) return acf::kEInvalidArg;
        *out = nullptr;
        // The out pointer is null unless an interface is found, and success adds a reference that
        // the caller must give back.
        if (iid == acf::kIID_IAVXGraphicOverlay || iid == acf::kIID_IACFUnknown) {
            *out = static_cast<acf::IAVXGraphicOverlay*>(this);
            AddRef();
            return acf::kOk;
        }
        return acf::kENoInterface;
    }
    uint32_t AddRef() override { return fRefs.fetch_add(1) + 1; }
    uint32_t Release() override {
        const uint32_t left = fRefs.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }

    // The driver is made here, once the host is known, so that its host-kind
    // questions never run without a host.
    acf::Result InitializeWithHost(acf::IACFUnknown* host) {
        if (!host) return acf::kEInvalidArg;
        try {
            acf::ReleaseInterface(fHost);
            fHost = host;
            fHost->AddRef();
            InstallOverlayServices();
            HostRegistry& registry = GetHostRegistry();
            // The overlay's class id leads to a registry index, and that index to the class id of
            // the effect in the same entry, which the driver is built for.
            fEffectIndex = registry.GetIndexOfClassId(fClassId, kComponentOverlay);
            acf::UID effectClass{};
            if (fEffectIndex < 0 || !registry.GetClassId(fEffectIndex, kComponentEffect, &effectClass))
                return acf::kEInvalidArg;
            fDriver = std::make_unique<RUV2NUX_Interface>(effectClass, fHost);
            {
                // Opens a shell just for this question; the answer is stored because later
                // callers, such as GetOverlayMode, may ask while no shell is open.
                ShellScope scope(*this);
                fUsesSpline = fDriver->GetShell() && fDriver->GetShell()->UsesPixelChooser();
            }
            return acf::kOk;
        } catch (int32_t code) {
            // Codes thrown as int32_t go back to the host unchanged; other exceptions, including a
            // registry that is not installed, become kEUnexpected.
            return code;
        } catch (...) {
            return acf::kEUnexpected;
        }
    }

    acf::Result Attach(acf::HostOverlayContext* context) override {
        if (!context) return acf::kEInvalidArg;
        // Attaching the same context again skips the exchange, which could otherwise release its
        // last reference before taking a new one.
        if (context != fContext) {
            acf::ReleaseInterface(fContext);
            fContext = context;
            fContext->AddRef();
        }
        try {
            ReleaseContextObjects();
            acf::Result r = fContext->GetClipInfo(&fHeldClip);
            fClip = fHeldClip;
            // The queries stop at the first failure. What was obtained until then stays held until
            // the next Attach, a Detach or the destructor.
            if (acf::Succeeded(r)) r = fContext->GetFramePosition(&fPosition);
            if (acf::Succeeded(r)) r = fContext->GetRenderContext(&fRender);
            if (acf::Failed(r)) return r;
            // The old widgets go after the new context objects are known, so a failed query leaves
            // the list as it was.
            ClearWidgets();
            if (!fDriver) return acf::kOk;
            ShellScope scope(*this);
            if (fDriver->GetShell()) {
                auto generic = std::make_unique<QVNGenericAEOverlay>(fHost);
                // No helper yet: RunCall lends one to the widgets for each call and takes it back
                // afterwards.
                generic->Attach(fContext, nullptr, fDriver.get());
                fWidgets.push_back(std::move(generic));
            }
            fPointIds.clear();
            // The viewer's clip decides how many inputs the effect has.
            fDriver->mEffectContext = fClip;
            const bool geometrics = fDriver->WantsGeometrics();
            fDriver->mEffectContext = nullptr;
            if (geometrics) fPointIds.push_back(919);
            for (int32_t id : fPointIds) {
                auto point = std::make_unique<QVNParamPointWidget>(id);
                point->Attach(fContext, nullptr, fDriver.get());
                fWidgets.push_back(std::move(point));
            }
            if (geometrics) {
                auto crop = std::make_unique<QVNCropBoxWidget>();
                crop->Attach(fContext, nullptr, fDriver.get());
                fWidgets.push_back(std::move(crop));
                auto frame = std::make_unique<QVNGeometricsWidget>();
                frame->Attach(fContext, nullptr, fDriver.get());
                fWidgets.push_back(std::move(frame));
            }
            if (fUsesSpline) AttachSpline();
        } catch (int32_t code) {
            return code;
        } catch (...) {
            return acf::kEUnexpected;
        }
        return acf::kOk;
    }

    acf::Result Detach() override {
        // The spline part saves its selection with the driver, the held clip and the render
        // context, so it must go before those objects are released. Driver and host stay, which
        // lets Attach follow again.
        ClearWidgets();
        DetachSpline();
        ReleaseContextObjects();
        acf::ReleaseInterface(fContext);
        return acf::kOk;
    }

    void Draw(int32_t drawFlag) override {
        if (!fContext) return;
        const bool sicore = fDriver && fDriver->IsSicoreHost();
        // Without a device context one case can still draw: the spline editor on a host that is
        // not Sicore, because it draws into the overlay image. No shell is open here, but mode 2
        // does not depend on the Geometrics answer that needs one.
        if (!fContext->GetDeviceContext() && (GetOverlayMode() != 2 || sicore)) return;
        RunCall(0, [&](Call& call) -> int32_t {
            const int32_t mode = GetOverlayMode();
            if (mode == 5) return 0;
            if (mode == 2) {
                // The editor draws the points as the host holds them now:
                // with GDI on a Sicore host, else into the viewer's overlay
                // image (the host's draw flag 0 only clears it).
                if (SplineMaskEditor* editor = SplineEditor()) {
                    ReloadSpline(call);
                    if (sicore) {
                        GdiPort port;
                        port.Attach(static_cast<kivplat::DeviceContext*>(fContext->GetDeviceContext()));
                        editor->DrawWithGdi(port);
                        // The device context came from the host, so the port gives it up before
                        // going out of scope.
                        port.Detach();
                    } else {
                        XIImageRUV2Overlay image(fContext);
                        editor->DrawIntoImage(image, drawFlag != 0);
                    }
                }
                return 0;
            }
            auto* dc = static_cast<kivplat::DeviceContext*>(fContext->GetDeviceContext());
            if (!dc) return 0;
            GdiPort port;
            port.Attach(dc);
            for (auto& widget : fWidgets)
                if (widget->ShownInMode(mode)) {
                    // One widget that throws neither stops the remaining ones from drawing nor
                    // skips the port's Detach.
                    try {
                        widget->Draw(&port, call.time);
                    } catch (...) {
                    }
                }
            port.Detach();
            return 0;
        });
    }

    int32_t PointerMove(double x, double y, int32_t modifiers) override {
        SetOverlayModifiers(modifiers);
        if (!fContext) return 0;
        return RunCall(0, [&](Call& call) -> int32_t {
            const int32_t mode = GetOverlayMode();
            if (mode == 2) {
                SplineMaskEditor* editor = SplineEditor();
                return editor ? editor->Hover(x, y) : 0;
            }
            fHover = false;
            int32_t result = 0;
            for (auto& widget : fWidgets) {
                if (!widget->ShownInMode(mode)) continue;
                // The first shown widget that reports a hit wins; the shown ones after it are not
                // tested and lose their hover part, so that two handles do not light up together.
                if (result == 0) {
                    result = widget->HitTest(x, y, call.time);
                    if (result != 0) fHover = true;
                } else {
                    widget->SetHoverPart(0);
                }
            }
            return result;
        });
    }

    int32_t PointerPress(double x, double y) override {
        if (!fContext) return 0;
        fHover = false;
        return RunCall(0, [&](Call& call) -> int32_t {
            const int32_t mode = GetOverlayMode();
            if (mode == 2) {
                SplineMaskEditor* editor = SplineEditor();
                if (!editor) return 0;
                const int32_t taken = editor->Press(x, y);
                // Marks the drag as the editor's, which PointerRelease checks before it lets the
                // editor finish.
                if (taken) fDragKind = 2;
                // On a Sicore host the points go back at the release; the
                // data keeps its edited points until then.
                if (fDriver->IsSicoreHost()) fSpline->GetMaskData()->SetBeingEdited(true);
                else StoreSplineMaskToHost(*fSpline->GetMaskData(), *call.helper, call.time, false);
                return taken;
            }
            for (auto& widget : fWidgets) {
                if (!widget->ShownInMode(mode)) continue;
                const int32_t answer = widget->Press(x, y, call.time);
                if (answer != 0) {
                    // Later moves go to this widget even when the pointer leaves its hit region.
                    fActive = widget.get();
                    fWidgetDrag = true;
                    fDragKind = 1;
                    return answer;
                }
            }
            return 0;
        });
    }

    int32_t PointerDrag(double x, double y, int32_t modifiers) override {
        fHover = false;
        SetOverlayModifiers(modifiers);
        // The neutral answer is 1 here, so a drag that finds the render lock taken does not report
        // 0 to the host.
        return RunCall(1, [&](Call& call) -> int32_t {
            // Without a render context the widget is given -1.0 rather than the 0.0 that call.time
            // would hold.
            if (fDragKind == 1 && fWidgetDrag && fActive) return fActive->Drag(x, y, call.render ? call.time : -1.0);
            if (GetOverlayMode() == 2) {
                SplineMaskEditor* editor = SplineEditor();
                // While the mask is marked as edited, as on a Sicore host, the new points stay in
                // the mask data until release.
                if (editor && editor->Drag(x, y) && !fSpline->GetMaskData()->IsBeingEdited())
                    StoreSplineMaskToHost(*fSpline->GetMaskData(), *call.helper, call.time, false);
            }
            return 1;
        });
    }

    int32_t PointerRelease(double x, double y) override {
        if (!fContext) return 0;
        const int32_t result = RunCall(0, [&](Call& call) -> int32_t {
            if (fDragKind == 2 && GetOverlayMode() == 2) {
                SplineMaskEditor* editor = SplineEditor();
                if (!editor) return 0;
                const int32_t changed = editor->Release(x, y);
                // The edit mark is cleared before the points are written and before the early
                // return for an unchanged mask.
                fSpline->GetMaskData()->SetBeingEdited(false);
                if (!changed) return 0;
                StoreSplineMaskToHost(*fSpline->GetMaskData(), *call.helper, call.time, false);
                return 1;
            }
            if (fDragKind == 1 && fActive) return fActive->Release(x, y, call.render ? call.time : -1.0);
            return 0;
        });
        // A press the editor did not take marked the mask as edited too; no
        // release leaves the mask refusing the host's values.
        if (fSpline) fSpline->GetMaskData()->SetBeingEdited(false);
        // The drag ends even if RunCall refused the work; otherwise the next move would still go
        // to the old widget.
        fDragKind = 0;
        fActive = nullptr;
        fWidgetDrag = false;
        return result;
    }

    int32_t SplinePointerNotice(double x, double y, int32_t modifiers) override {
        SetOverlayModifiers(modifiers);
        if (!fContext || !fSpline) return 0;
        return RunCall(0, [&](Call&) -> int32_t {
            if (GetOverlayMode() != 2) return 0;
            SplineMaskEditor* editor = SplineEditor();
            return editor ? editor->Hover(x, y) : 0;
        });
    }
    acf::Result Reserved11() override { return acf::kOk; }
    acf::Result Reserved12() override { return acf::kOk; }
    acf::Result Reserved13() override { return acf::kOk; }
    void Activate(int32_t hostMode) override {
        if (!fDriver || !fEditor) return;
        try {
            ShellScope scope(*this);
            // Compares the host's own mode number, not the mode that GetOverlayMode derives from
            // it.
            if (hostMode == 2) fEditor->Activate();
            else fEditor->Deactivate();
        } catch (...) {
        }
    }

    int32_t GetOverlayMode() override {
        if (!fContext || !fDriver) return 5;
        const int32_t hostMode = fContext->GetOverlayMode();
        bool e = fUsesSpline;
        // On a Sicore host the spline also needs the host's permission; without it the modes are
        // chosen as for an effect with no spline.
        if (e && fDriver->IsSicoreHost()) e = fDriver->HostAllows(2);
        bool f = false;
        // The Geometrics question needs an open shell and the clip, which is lent to the driver
        // for this one call. With no shell the answer counts as no.
        if (fDriver->GetShell()) {
            fDriver->mEffectContext = fClip;
            f = fDriver->WantsGeometrics();
            fDriver->mEffectContext = nullptr;
        }
        return OverlayModeFor(hostMode, e, f);
    }

private:
    struct Call {
        double time = 0.0;
        acf::IAVXRenderContext* render = nullptr;
        ParamHelper* helper = nullptr;
    };

    // Opens and closes the driver's shell for one operation.
    struct ShellScope {
        RUV2NUX_Overlay& o;
        // The shell is closed when the scope ends, also during a throw, so between calls the
        // driver is left without one.
        explicit ShellScope(RUV2NUX_Overlay& overlay) : o(overlay) { o.fDriver->CreateShell(true); }
        ~ShellScope() { o.fDriver->ReleaseShell(); }
    };

    // The per-call protocol: busy flag, the render lock without waiting, a
    // shell, the coordinate mapper; the neutral result when any is missing.
    template <class Work>
    int32_t RunCall(int32_t neutral, Work&& work) {
        // The busy flag must be tested before the lock is tried, as a nested call runs on the
        // thread that holds it.
        if (gBusy || !fDriver || !fContext) return neutral;
        // Trying without waiting keeps the viewer responsive during a render: the call is dropped,
        // not queued.
        std::unique_lock<std::timed_mutex> lock(GetRenderLock(), std::try_to_lock);
        if (!lock.owns_lock()) return neutral;
        gBusy = true;
        // The mapper below is local to the try block, so the previous pointer is kept and put back
        // before this function returns.
        CoordinateMapper* saved = gMapper;
        int32_t result = neutral;
        try {
            ContextObjects objects(fContext);
            CoordinateMapper mapper;
            mapper.width = objects.clip.p ? objects.clip.p->GetFrameWidth() : 0;
            mapper.height = objects.clip.p ? objects.clip.p->GetFrameHeight() : 0;
            mapper.context = fContext;
            gMapper = &mapper;
            ShellScope scope(*this);
            Call call;
            call.render = objects.render.p;
            call.time = objects.Time();
            // Clears old pointers before the helper is built, so that a throw from its constructor
            // leaves the widgets with none.
            for (auto& widget : fWidgets) widget->SetParamHelper(nullptr);
            ParamHelper helper(fDriver->GetShell(), fHost, objects.clip.p, objects.render.p);
            for (auto& widget : fWidgets) widget->SetParamHelper(&helper);
            call.helper = &helper;
            UseSplineHelper(&helper);
            // While the work runs, fClip is the clip of this call; GetOverlayMode passes it to the
            // driver.
            fClip = objects.clip.p;
            result = work(call);
            for (auto& widget : fWidgets) widget->SetParamHelper(nullptr);
            UseSplineHelper(nullptr);
        } catch (...) {
            // The local helper is already destroyed when this handler runs, so its pointers must
            // be dropped here as on the normal path.
            for (auto& widget : fWidgets) widget->SetParamHelper(nullptr);
            UseSplineHelper(nullptr);
            result = neutral;
        }
        // The call's own clip is no longer held at this point, so fClip returns to the one kept
        // since Attach.
        fClip = fHeldClip;
        gMapper = saved;
        // The flag falls while the render lock is still held; the lock itself opens when the
        // function returns.
        gBusy = false;
        return result;
    }

    // ---- the spline mask editor (overlay mode 2) ----

    void UseSplineHelper(ParamHelper* helper) {
        if (!fSpline) return;
        // The interface and its mask data each keep the pointer, so both must be set and both
        // cleared around a helper's life.
        fSpline->SetParamHelper(helper);
        fSpline->GetMaskData()->SetEditHelper(helper);
    }

    // The editor over the viewer's image rectangle; null while the mask is
    // not active (the chooser's Shape is not Custom).
    SplineMaskEditor* SplineEditor() {
        if (!fSpline) return nullptr;
        acf::IntRect r{};
        int16_t rect[4] = {};
        const bool framed = fContext && acf::Succeeded(fContext->GetImageRect(&r));
        if (framed) {
            // The editor takes 16-bit values in the order top, left, bottom, right; without an
            // image rectangle it gets null.
            rect[0] = int16_t(r.top);
            rect[1] = int16_t(r.left);
            rect[2] = int16_t(r.bottom);
            rect[3] = int16_t(r.right);
        }
        SplineMaskEditor* editor = fSpline->GetEditor(framed ? rect : nullptr);
        // Remembered for Activate, ReloadSpline and DetachSpline, which use the editor without
        // asking for it again.
        if (editor) fEditor = editor;
        return editor;
    }

    void ReloadSpline(Call& call) {
        LoadSplineMaskFromHost(*fSpline->GetMaskData(), *call.helper, call.time);
        fSplineTime = call.time;
        // Comes after the load, since the editor has to match the points just read. Callers must
        // have a spline interface.
        if (fEditor) fEditor->Synchronize();
    }

    // The spline interface over the driver, its points read from the host
    // and the editor's stored selection restored.
    void AttachSpline() {
        // The old editor belongs to the interface replaced on the next line, so the pointer is
        // dropped first.
        fEditor = nullptr;
        fSpline = std::make_unique<RUV2SplineInterface>(fDriver.get());
        ParamHelper helper(fDriver->GetShell(), fHost, fHeldClip, fRender);
        UseSplineHelper(&helper);
        try {
            const double time = fRender ? fRender->GetTime() : -1.0;
            LoadSplineMaskFromHost(*fSpline->GetMaskData(), helper, time);
            fSplineTime = time;
            if (SplineMaskEditor* editor = SplineEditor()) {
                // Id 950 is where DetachSpline stores the selection. The block is the caller's to
                // dispose, which is possible once the indices are decoded into a vector of their
                // own; the point count goes along because indices refer to the points just loaded.
                if (HandleRecord* block = helper.GetArbitraryData(950)) {
                    const std::vector<int32_t> indices =
                        DecodeSelectionBlock(reinterpret_cast<const uint8_t*>(block->data), size_t(block->size),
                                             fSpline->GetMaskData()->GetPointCount());
                    DisposeHandle(block);
                    editor->RestoreSelection(indices);
                }
            }
        } catch (...) {
        }
        // Reached after an exception too, because the helper above is local. A failure here costs
        // the points or the selection, not the Attach.
        UseSplineHelper(nullptr);
    }

    // Saves the editor's selection to the host and deletes the interface.
    void DetachSpline() {
        if (!fSpline) return;
        try {
            if (fEditor && fDriver) {
                // The helper needs an open shell, and the calls before this one have closed
                // theirs.
                ShellScope scope(*this);
                ParamHelper helper(fDriver->GetShell(), fHost, fHeldClip, fRender);
                const std::vector<uint8_t> block = EncodeSelectionBlock(fEditor->GetSelection());
                if (!block.empty()) helper.SetArbitraryData(950, block.data(), uint32_t(block.size()));
            }
        } catch (...) {
        }
        fEditor = nullptr;
        fSpline.reset();
    }

    void ClearWidgets() {
        fWidgets.clear();
        // The active pointer refers into the list just emptied, so the drag state is reset with
        // it.
        fActive = nullptr;
        fWidgetDrag = false;
        fDragKind = 0;
    }
    void ReleaseContextObjects() {
        // fClip may point at an object held only for a call.
        fClip = nullptr;
        acf::ReleaseInterface(fHeldClip);
        acf::ReleaseInterface(fPosition);
        acf::ReleaseInterface(fRender);
    }

    // Starts at 0; the creator takes the first reference.
    std::atomic<uint32_t> fRefs{0};
    acf::UID fClassId;
    acf::IACFUnknown* fHost = nullptr;
    acf::HostOverlayContext* fContext = nullptr;
    // Carries no reference: it points at fHeldClip, or at the call's clip while RunCall works.
    acf::IAVXEffectContext* fClip = nullptr;
    acf::IAVXEffectContext* fHeldClip = nullptr;
    acf::IAVXFramePosition* fPosition = nullptr;
    acf::IAVXRenderContext* fRender = nullptr;
    std::unique_ptr<RUV2NUX_Interface> fDriver;
    // Who owns the current drag: 0 nobody, 1 the widget in fActive, 2 the spline editor.
    int32_t fDragKind = 0;
    std::vector<int32_t> fPointIds;
    std::vector<std::unique_ptr<QVNOverlayWidget>> fWidgets;
    bool fWidgetDrag = false;
    bool fHover = false;
    QVNOverlayWidget* fActive = nullptr;
    int32_t fEffectIndex = -1;
    bool fUsesSpline = false;
    std::unique_ptr<RUV2SplineInterface> fSpline;
    SplineMaskEditor* fEditor = nullptr;  // owned by fSpline
    double fSplineTime = -1.0;
};

}  // namespace

acf::Result CreateOverlayComponent(acf::IACFUnknown* host, acf::IACFUnknown* outer, const acf::UID& iid,
                                   const acf::UID& classId, void** out) {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    if (outer) return acf::kEInvalidArg;  // the overlay component is not aggregated
    RUV2NUX_Overlay* object = new (std::nothrow) RUV2NUX_Overlay(classId);
    if (!object) return acf::kEOutOfMemory;
    // This reference keeps the object alive through the set-up. On success QueryInterface raises
    // the count to 2 and the Release below leaves the caller's 1; if the interface is unknown,
    // that Release drops it to 0 and deletes the object.
    object->AddRef();
    const acf::Result init = object->InitializeWithHost(host);
    if (acf::Failed(init)) {
        object->Release();
        return init;
    }
    const acf::Result result = object->QueryInterface(iid, out);
    object->Release();
    return result;
}

KIV_END_DEPTH
