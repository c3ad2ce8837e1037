// AEOverlay: the base of every on-screen widget an effect draws over the
// host's viewer and drags with the mouse.
//
// A widget is built for one event from the event record and the shell,
// answers it and is destroyed before the event command returns.  What a
// gesture carries from the click through the drags lives in the event's
// four continuation words or in the small process-wide state below.
//
// Positions a widget stores or hands to a parameter are layer pixels;
// positions it draws are frame (window) pixels; the event record's two
// conversion callbacks translate between them.  Points are (v, h), vertical
// first; packed screen points hold v in the low and h in the high half.
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "shell/DrawContext.h"

struct EventExtra;
struct InData;

KIV_BEGIN_DEPTH

class FilterShell;

// Modifier bits of an event.
enum : uint32_t {
    kModifierControl = 0x100,
    kModifierShift = 0x200,
    kModifierAlt = 0x800,
    // The space bar as the host reports it with the event.
    kModifierSpace = 0x4000,
};

// A point, vertical first.
struct OverlayPoint {
    float v = 0.0f;
    float h = 0.0f;
};

// The event record's conversion callbacks.  Each converts a 16.16 pair
// (h, v) in place and answers 0, or 512 when it cannot.
using EventPointConverter = int32_t (*)(void* refcon, int32_t* fixedHV);
enum : int32_t {
    kEventLayerToFrame = 0,  // hostCallbacks[0]
    kEventFrameToLayer = 1,  // hostCallbacks[1]
    kEventConverterRefcon = 2,
};
void SetEventConverters(EventExtra& event, EventPointConverter layerToFrame, EventPointConverter frameToLayer,
                        void* refcon);
// The event's send-drag byte (the host follows a click with drags while it
// is set) and its last-event byte (set on the drag that ends a gesture).
uint8_t& SendDragByte(EventExtra& event);
uint8_t& LastEventByte(EventExtra& event);
// text as a length-prefixed string (at most 255 characters).
void ToOverlayPString(const std::string& text, unsigned char out[256]);
// Ends a gesture: the send-drag byte and the four continuation words cleared.
void ClearDragGesture(EventExtra& event);

// Default widget colours.
inline constexpr uint32_t kOverlayNormalColor = 0xFFE62000u;
inline constexpr uint32_t kOverlayHighlightColor = 0xFF40E600u;

class AEOverlay {
public:
    AEOverlay(EventExtra* event, FilterShell* shell);
    virtual ~AEOverlay();
    AEOverlay(const AEOverlay&) = delete;
    AEOverlay& operator=(const AEOverlay&) = delete;

    virtual void Draw() = 0;
    virtual bool AdjustCursor(int32_t h, int32_t v);
    virtual bool MouseDown(int32_t h, int32_t v);
    virtual bool Drag(int32_t h, int32_t v);
    virtual bool Idle(int32_t h, int32_t v);
    virtual void GetColors(uint32_t& normal, uint32_t& highlighted);
    virtual uint32_t GetColor(bool highlighted);
    virtual void ResetHit() = 0;
    virtual void SetHit(int32_t part) { (void)part; }
    virtual int32_t GetHit() { return 0; }
    virtual bool IsTracking();
    virtual void SetTracking(bool on);
    virtual void SetMousePosition(int32_t h, int32_t v);
    virtual int32_t GetMouseX();
    virtual int32_t GetMouseY();
    virtual int32_t GetPreviousMouseX() { return fPreviousH; }
    virtual int32_t GetPreviousMouseY() { return fPreviousV; }
    virtual void SetAnchor(int32_t h, int32_t v);
    virtual int32_t GetAnchorX();
    virtual int32_t GetAnchorY();
    virtual float GetPixelAspect();
    virtual void DrawText(const unsigned char* pstr, int32_t h, int32_t v);
    virtual void DrawValue(const std::string& label, int32_t h, int32_t v, float value);
    virtual void AcquirePort(GdiPort& port);
    virtual void ReleasePort(GdiPort& port);

    // Routes the event to the handlers; 512 without an event or for an
    // event of another window.  Never throws.
    int32_t DispatchEvent(EventExtra* event, bool withCursorHook);

    // Drawing (frame pixels); nothing without a draw context.
    void DrawLine(uint32_t p1, uint32_t p2, bool dotted, uint8_t r, uint8_t g, uint8_t b, int32_t width);
    void DrawLineColor(OverlayPoint p1, OverlayPoint p2, uint32_t color, int32_t width);
    void FrameRect(const Rect16& rect, bool dotted, uint8_t r, uint8_t g, uint8_t b, int32_t width);
    void DrawArc(OverlayPoint centre, float radius, float startDegrees, float endDegrees, uint32_t color, float width,
                 bool filled, uint32_t fillColor);
    void DrawCircle(OverlayPoint centre, float radius, bool dotted, uint32_t color, float width, bool filled,
                    uint32_t fillColor);
    void DrawCircleShadowed(OverlayPoint centre, float radius, bool dotted, uint8_t r, uint8_t g, uint8_t b,
                            float width, uint8_t sr, uint8_t sg, uint8_t sb);
    void DrawPolygon(const float* hs, const float* vs, int32_t count, bool dotted, uint8_t r, uint8_t g, uint8_t b,
                     float width);
    // An ellipse through two axis points around a centre (layer pixels);
    // shape != 0 warps it towards a rounded rectangle.  180 points.
    void DrawEllipse(float centreH, float centreV, float axis1H, float axis1V, float axis2H, float axis2V,
                     uint32_t color, bool dotted, float width, float shape);
    void DrawCircleEllipse(OverlayPoint centre, OverlayPoint edge, uint32_t color, bool dotted, float width);

    // Conversions through the event's callbacks (unconverted without one).
    OverlayPoint LayerToFrame(OverlayPoint layer) const;
    void FrameToLayerFixed(int32_t h, int32_t v, int32_t out[2]) const;
    OverlayPoint FrameToLayer(int32_t h, int32_t v) const;
    void FrameToLayerRounded(OverlayPoint frame, OverlayPoint& out) const;

    uint32_t GetEventModifiers() const;
    bool IsKeyDown(uint32_t key) const;

    EventExtra* GetEvent() const { return fEvent; }
    FilterShell* GetShell() const { return fShell; }
    int32_t GetLayerWidth() const { return fLayerWidth; }
    int32_t GetLayerHeight() const { return fLayerHeight; }
    float GetScaleX() const { return fScaleX; }
    float GetScaleY() const { return fScaleY; }
    int32_t GetLineWidth() const { return fLineWidth; }
    void SetOutFlag();
    // Starts a drag at the click (h, v): the click in layer coordinates
    // (16.16) goes into continuation words 1 and 2, the send-drag byte and
    // the handled flag are set.  Nothing without an event.
    void BeginDrag(int32_t h, int32_t v);

protected:
    AEDrawContext* DrawingContext() const;

    EventExtra* fEvent;
    InData* fInData;
    FilterShell* fShell;
    int32_t fLayerWidth = 0;
    int32_t fLayerHeight = 0;
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
    int32_t fLineWidth = 2;
    int32_t fPreviousH = 0;
    int32_t fPreviousV = 0;
};

// Distance from (x, y) to the segment (x1, y1)-(x2, y2), clamped to its ends.
double PointSegmentDistance(double x, double y, double x1, double y1, double x2, double y2);

// Resets the process-wide widget state (tracking, mouse, anchor) (tests).
void ResetOverlayStateForTesting();

KIV_END_DEPTH
