// The emulated host's viewer for on-screen handles.
//
// OverlaySurface is the viewer's device context: it keeps the drawing state
// (pen, brush, colours, position) and records every primitive the plug-in
// draws, in window pixels; Rasterise paints the record over an 8-bit RGBA
// image (anti-aliased lines, ellipses and arcs, FreeType text).  It also
// holds the viewer's overlay image, the BGRA memory a plug-in draws into on
// hosts other than Sicore: its colours arrive premultiplied (composited
// onto black, alpha bytes 0) and Rasterise lays them over the canvas with
// the brightest channel as their coverage.
//
// OverlayContextObject is the HostOverlayContext the overlay component is
// attached to: the clip, frame position and render context of one instance
// at one frame, the surface as its device context, the image rectangle in
// window pixels and the conversions between normalized positions and window
// pixels (window = image rectangle origin + position x rectangle size).
//
// OverlayViewer drives an effect's overlay component the way a host viewer
// does: it makes the component, attaches the context, and sends draws and
// pointer events with frame pixel positions.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acf/AVXComponents.h"
#include "acf/AVXHost.h"
#include "hostemu/HostObject.h"
#include "hostemu/Render.h"
#include "platform/DrawPort.h"

namespace ruv2host {

class Host;
class LoadedPlugin;
class EffectInstance;
struct EffectEntry;

struct OverlayPrimitive {
    enum class Kind { Line, FillRect, Ellipse, Arc, Text, Picture };
    Kind kind = Kind::Line;
    // Line: (x0, y0) -> (x1, y1); boxes: left, top, right, bottom in
    // x0, y0, x1, y1; arcs: start and end points in ax0, ay0, ax1, ay1.
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int32_t ax0 = 0, ay0 = 0, ax1 = 0, ay1 = 0;
    bool clockwise = false;
    kivplat::PenDesc pen;
    kivplat::BrushDesc brush;
    kivplat::ColorRef color = 0;  // fills and text
    std::string text;
    // Picture: its opaque BGRA pixels (blue in the low byte), stretched over
    // the box.
    std::vector<uint32_t> picture;
    int32_t pictureWidth = 0, pictureHeight = 0;
};

// An 8-bit RGBA image the surface paints on.
struct RgbaCanvas {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
};

class OverlaySurface final : public kivplat::DeviceContext {
public:
    OverlaySurface();
    ~OverlaySurface();
    OverlaySurface(const OverlaySurface&) = delete;
    OverlaySurface& operator=(const OverlaySurface&) = delete;

    kivplat::PenDesc SelectPen(const kivplat::PenDesc& pen) override;
    kivplat::PenDesc GetPen() override { return fPen; }
    kivplat::BrushDesc SelectBrush(const kivplat::BrushDesc& brush) override;
    kivplat::BrushDesc GetBrush() override { return fBrush; }
    kivplat::ColorRef SetTextColor(kivplat::ColorRef color) override;
    kivplat::ColorRef GetTextColor() override { return fText; }
    kivplat::ColorRef SetBackColor(kivplat::ColorRef color) override;
    kivplat::ColorRef GetBackColor() override { return fBack; }
    int32_t SetBackgroundMode(int32_t mode) override;
    void MoveTo(int32_t x, int32_t y) override;
    void GetPosition(int32_t* x, int32_t* y) override;
    void LineTo(int32_t x, int32_t y) override;
    void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, kivplat::ColorRef color) override;
    void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void Arc(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
             bool clockwise) override;
    void DrawText(const char* text, int32_t length) override;
    int32_t TextWidth(const char* text, int32_t length) override;
    void StretchPicture(const uint32_t* bgra, int32_t width, int32_t height, int32_t rowPixels, int32_t left,
                        int32_t top, int32_t right, int32_t bottom) override;

    const std::vector<OverlayPrimitive>& Primitives() const { return fPrimitives; }
    void Clear() { fPrimitives.clear(); }
    // The overlay image, width x height BGRA words (kept when the size is
    // unchanged, else made anew and cleared); null for an empty size.
    uint32_t* OverlayImage(int32_t width, int32_t height);
    int32_t OverlayImageWidth() const { return fImageWidth; }
    int32_t OverlayImageHeight() const { return fImageHeight; }
    // A pixel of the overlay image (0 outside it).
    uint32_t OverlayImagePixel(int32_t x, int32_t y) const;
    // Paints the recorded primitives over the canvas, in order.
    void Rasterise(RgbaCanvas& canvas) const;

private:
    struct Font;
    // A primitive with the current pen, brush and text colour.
    OverlayPrimitive& Add(OverlayPrimitive::Kind kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    kivplat::PenDesc fPen;
    kivplat::BrushDesc fBrush;
    kivplat::ColorRef fText = 0;
    kivplat::ColorRef fBack = 0xFFFFFF;
    int32_t fMode = kivplat::kBackgroundOpaque;
    int32_t fX = 0, fY = 0;
    std::vector<OverlayPrimitive> fPrimitives;
    std::unique_ptr<Font> fFont;
    std::vector<uint32_t> fImage;
    int32_t fImageWidth = 0, fImageHeight = 0;
};

struct OverlayViewSettings {
    int32_t hostMode = 1;
    // Inputs of the viewer's clip; 0: two for a transition, else one.
    int32_t inputs = 0;
    // The image rectangle in window pixels: origin and zoom.
    int32_t originX = 0;
    int32_t originY = 0;
    double zoom = 1.0;
};

class OverlayContextObject final : public acf::HostOverlayContext, public RefCounted {
public:
    OverlayContextObject(std::shared_ptr<ObjectTracker> tracker, HostRef<EffectContextObject> clip,
                         HostRef<FramePositionObject> position, HostRef<RenderContextObject> render,
                         OverlaySurface* surface, const OverlayViewSettings& view);
    RUV2HOST_UNKNOWN_OPERATIONS

    acf::Result GetClipInfo(acf::IAVXEffectContext** out) override;
    acf::Result GetFramePosition(acf::IAVXFramePosition** out) override;
    acf::Result GetRenderContext(acf::IAVXRenderContext** out) override;
    acf::Result Reserved6() override { return acf::kENotImplemented; }
    // The surface's overlay image, as large as the surface.
    void* GetBaseAddress() override;
    void* GetDeviceContext() override { return static_cast<kivplat::DeviceContext*>(fSurface); }
    acf::Result Reserved9() override { return acf::kENotImplemented; }
    acf::Result GetImageRect(acf::IntRect* out) override;
    int32_t GetSurfaceWidth() override;
    int32_t GetSurfaceHeight() override;
    int32_t GetSurfaceRowBytes() override { return GetSurfaceWidth() * 4; }
    int32_t GetSurfaceBytesPerPixel() override { return 4; }
    int32_t GetOverlayMode() override { return fView.hostMode; }
    acf::Result WindowToNormalized(int32_t x, int32_t y, double* outX, double* outY) override;
    acf::Result Reserved17() override { return acf::kENotImplemented; }
    acf::Result NormalizedToWindow(double x, double y, int32_t* outX, int32_t* outY) override;
    acf::Result NormalizedToWindowOutline(double x, double y, int32_t* outX, int32_t* outY) override;

    // Moves the viewer to another frame.
    void SetTime(HostRef<FramePositionObject> position, HostRef<RenderContextObject> render);

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    HostRef<EffectContextObject> fClip;
    HostRef<FramePositionObject> fPosition;
    HostRef<RenderContextObject> fRender;
    OverlaySurface* fSurface;
    OverlayViewSettings fView;
};

class OverlayViewer {
public:
    // Makes the entry's overlay component and attaches a viewer over the
    // instance's parameters at the frame.  Throws PluginError when the class
    // factory refuses or the attach fails.
    OverlayViewer(Host& host, LoadedPlugin& plugin, const EffectEntry& entry, EffectInstance& instance, int32_t frame,
                  const OverlayViewSettings& view = OverlayViewSettings{});
    ~OverlayViewer();
    OverlayViewer(const OverlayViewer&) = delete;
    OverlayViewer& operator=(const OverlayViewer&) = delete;

    OverlaySurface& Surface() { return fSurface; }
    acf::IAVXGraphicOverlay* Component() const { return fOverlay; }

    // Positions in frame pixels.
    void Draw();
    int32_t Move(double x, double y, int32_t modifiers = 0);
    int32_t Press(double x, double y);
    int32_t DragTo(double x, double y, int32_t modifiers = 0);
    int32_t Release(double x, double y);
    // Press at from, one drag to each step towards to, release at to.
    int32_t DragGesture(double fromX, double fromY, double toX, double toY, int32_t steps = 4);

private:
    double NX(double x) const;
    double NY(double y) const;
    OverlaySurface fSurface;
    HostRef<OverlayContextObject> fContext;
    acf::IAVXGraphicOverlay* fOverlay = nullptr;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
};

}  // namespace ruv2host
