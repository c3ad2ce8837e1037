// The overlay component (component kind 3): draws an effect's on-screen
// handles over the host's viewer and turns the viewer's pointer events into
// parameter changes.
//
// The host attaches a HostOverlayContext (the viewer: its clip, frame
// position and render context, its device context, its image rectangle and
// the conversions between normalized image positions and window pixels),
// then calls draw and the pointer operations with normalized positions (0..1
// across the frame from its left and top edge).  Every draw and pointer call
// runs with the render lock taken without waiting, on an effect shell made
// for the call, and writes the values the widgets changed back into the
// host's parameters.
//
// Widgets: a cross-hair handle for a point parameter (QVNParamPointWidget)
// and the forwarder of the viewer's events to the effect's own overlay code
// in the shell (QVNGenericAEOverlay), which draws and drags the split-screen
// divider and the effect's registered handles.
//
// For an effect with the pixel chooser the host's mode 2 is the spline mask
// editor's (SplineMaskEditor): pointer events go to the editor, drawing asks
// it to draw, and after a change the points are written to the host's spline
// parameters; the editor's selection is kept in framework parameter 950.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "acf/ACFUnknown.h"

namespace acf {
class HostOverlayContext;
class IAVXEffectContext;
class IAVXFramePosition;
class IAVXRenderContext;
}  // namespace acf

struct EventExtra;

KIV_BEGIN_DEPTH

class GdiPort;
class ParamHelper;
class RUV2NUX_Interface;

// The creator of the overlay component (the class factory's for kind 3).
acf::Result CreateOverlayComponent(acf::IACFUnknown* host, acf::IACFUnknown* outer, const acf::UID& iid,
                                   const acf::UID& classId, void** out);

// The component's overlay mode (1 the effect's widgets, 2 the spline editor,
// 3 the Geometrics widget, 4 the crop box, 5 nothing) for the host's mode.
// usesSpline: the effect uses the spline mask (on a Sicore host only when its
// host-feature test 2 passes); geometrics: it has the Geometrics group.
int32_t OverlayModeFor(int32_t hostMode, bool usesSpline, bool geometrics);

// The stored selection of the spline editor (framework parameter 950):
// {1, n, indices...}.  Nothing is written for 40 or more points.
std::vector<uint8_t> EncodeSelectionBlock(const std::vector<int32_t>& indices);
// The indices of a stored block: empty unless the block is longer than 2
// bytes, of format 1 and 1 <= n <= 39; indices not below pointCount and
// repeated ones are dropped.
std::vector<int32_t> DecodeSelectionBlock(const uint8_t* bytes, size_t size, int32_t pointCount);

// Runs the effect's event command for one viewer event on the driver's shell
// (made when it has none) and writes the parameter values the event changed
// into the host.  Answers the command's result.
int32_t SendOverlayEvent(RUV2NUX_Interface& driver, EventExtra& event, double time, acf::IACFUnknown* host,
                         acf::IAVXEffectContext* clip, acf::IAVXFramePosition* position,
                         acf::IAVXRenderContext* render);

// ---------------------------------------------------------------- widgets

class QVNOverlayWidget {
public:
    QVNOverlayWidget() = default;
    virtual ~QVNOverlayWidget();
    QVNOverlayWidget(const QVNOverlayWidget&) = delete;
    QVNOverlayWidget& operator=(const QVNOverlayWidget&) = delete;

    virtual void Draw(GdiPort* port, double time) = 0;
    virtual void Attach(acf::HostOverlayContext* context, ParamHelper* helper, RUV2NUX_Interface* driver);
    virtual int32_t HitTest(double x, double y, double time) { (void)x, (void)y, (void)time; return 0; }
    virtual int32_t Press(double x, double y, double time) { (void)x, (void)y, (void)time; return 0; }
    virtual int32_t Drag(double x, double y, double time) { (void)x, (void)y, (void)time; return 0; }
    virtual int32_t Release(double x, double y, double time) { (void)x, (void)y, (void)time; return 0; }
    virtual int32_t Event8(double x, double y, double time) { (void)x, (void)y, (void)time; return 0; }
    virtual int32_t Event9() { return 0; }
    virtual int32_t Event10() { return 0; }
    virtual bool ShownInMode(int32_t mode) = 0;
    virtual void SetHoverPart(int32_t part) { fHover = part; }
    int32_t GetHoverPart() const { return fHover; }
    void SetParamHelper(ParamHelper* helper) { fHelper = helper; }

protected:
    int32_t fHover = 0;
    acf::HostOverlayContext* fContext = nullptr;
    ParamHelper* fHelper = nullptr;
    RUV2NUX_Interface* fDriver = nullptr;
};

class QVNPointWidget : public QVNOverlayWidget {};

struct NormalizedPoint {
    double x = 0.0;
    double y = 0.0;
};

class QVNParamPointWidget : public QVNPointWidget {
public:
    explicit QVNParamPointWidget(int32_t paramId) : fParamId(paramId) {}
    void Draw(GdiPort* port, double time) override;
    void Attach(acf::HostOverlayContext* context, ParamHelper* helper, RUV2NUX_Interface* driver) override;
    int32_t HitTest(double x, double y, double time) override;
    int32_t Press(double x, double y, double time) override { return HitTest(x, y, time); }
    int32_t Drag(double x, double y, double time) override;
    bool ShownInMode(int32_t mode) override;

    virtual NormalizedPoint GetPosition(double time);
    virtual void SetPosition(NormalizedPoint point, double time);
    virtual void SetLabel(const std::string& label) { fLabel = label.substr(0, 63); }
    const std::string& GetLabel() const { return fLabel; }
    int32_t GetParamId() const { return fParamId; }

private:
    std::string fLabel;
    int32_t fArm = 15;
    int32_t fHalf = 5;
    int32_t fParamId;
};

// Event types of the forwarder.
enum : int32_t { kForwardDraw = 4, kForwardHitTest = 9, kForwardPress = 2, kForwardDrag = 3, kForwardIdle = 7 };

class QVNGenericAEOverlay : public QVNOverlayWidget {
public:
    explicit QVNGenericAEOverlay(acf::IACFUnknown* host);
    ~QVNGenericAEOverlay() override;
    void Draw(GdiPort* port, double time) override;
    void Attach(acf::HostOverlayContext* context, ParamHelper* helper, RUV2NUX_Interface* driver) override;
    int32_t HitTest(double x, double y, double time) override;
    int32_t Press(double x, double y, double time) override;
    int32_t Drag(double x, double y, double time) override;
    int32_t Release(double x, double y, double time) override;
    int32_t Event8(double x, double y, double time) override;
    bool ShownInMode(int32_t mode) override { return mode == 1; }

    // Answers bit 0 of the event's out flags; a failing context query is
    // thrown as its code.
    int32_t SendEvent(int32_t type, GdiPort* port, double time, double x, double y, bool last);

private:
    acf::IACFUnknown* fHost;
};

// Modifier word the host passed with the last pointer call (the keyboard).
void SetOverlayModifiers(int32_t modifiers);
int32_t GetOverlayModifiers();

KIV_END_DEPTH
