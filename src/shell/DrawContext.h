// Drawing for on-screen handles and custom controls.
//
// GdiPort wraps one device context of the host (kivplat::DeviceContext): the
// first attach saves the context's pen, brush, colours and background mode,
// the last detach puts them back.  It offers the classic port primitives: a
// foreground colour that is also the pen colour, a pen size, lines from a
// pen position, rectangle fills and outlines, strings on the baseline.
//
// AEDrawContext is made by the shell for one event.  It attaches a port to
// the event window's drawing handle and offers the primitives widgets call,
// in area-relative coordinates (the control area's left and top are added)
// or absolute ones.  Every shape operation swallows what goes wrong while it
// draws.
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "platform/DrawPort.h"

struct EventExtra;
struct InData;
struct OutData;

KIV_BEGIN_DEPTH

class FilterShell;
class XGWorld;

// Four-character internal error codes.
inline constexpr int32_t kErrNilPointer = int32_t(0x6E696C50);  // 'nilP'
inline constexpr int32_t kErrAssertion = int32_t(0x61737274);   // 'asrt'

// 16-bit RGB triple, red first.
struct RGB16 {
    uint16_t red = 0, green = 0, blue = 0;
};

// A rectangle of int16 top, left, bottom, right.
struct Rect16 {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
};

// A packed screen point: v in the low half, h in the high half.
constexpr uint32_t PackPoint(int32_t h, int32_t v) { return (uint32_t(uint16_t(int16_t(h))) << 16) | uint16_t(int16_t(v)); }
constexpr int16_t PackedH(uint32_t p) { return int16_t(uint16_t(p >> 16)); }
constexpr int16_t PackedV(uint32_t p) { return int16_t(uint16_t(p & 0xFFFFu)); }

// The high byte of each channel.
kivplat::ColorRef ColorRefOf(const RGB16& c);
// channel * 255 / 65535, truncated (text colours).
kivplat::ColorRef TextColorRefOf(const RGB16& c);
// 0x00RRGGBB widget colour to a device colour.
kivplat::ColorRef ColorRefOfWidget(uint32_t rgb);
// Each byte * 257.
RGB16 RGB16Of(kivplat::ColorRef c);

class GdiPort {
public:
    GdiPort();
    // Detaches and restores when still attached; never throws.
    ~GdiPort();
    GdiPort(const GdiPort&) = delete;
    GdiPort& operator=(const GdiPort&) = delete;

    // Throws kErrNilPointer for a null context on the first attach.
    void Attach(kivplat::DeviceContext* dc);
    void Detach();
    kivplat::DeviceContext* GetDC() const { return fDC; }
    int32_t GetAttachCount() const { return fAttachCount; }

    void SetForeColor(const RGB16& c);
    void GetForeColor(RGB16& out);
    void SetBackColor(const RGB16& c);
    void GetBackColor(RGB16& out);
    void SetPenSize(int32_t width, int32_t height);
    void MoveTo(int32_t h, int32_t v);
    void LineTo(int32_t h, int32_t v);
    void PaintRect(const Rect16& r);
    void EraseRect(const Rect16& r);
    void FrameRect(const Rect16& r);
    // A length-prefixed string at the pen position, transparent background.
    void DrawString(const unsigned char* pstr);
    // Throws kErrNilPointer without a context.
    void DrawPicture(const uint32_t* bgra, int32_t width, int32_t height, int32_t rowPixels, const Rect16& r);

    int16_t PenV() const { return fPenV; }
    int16_t PenH() const { return fPenH; }

private:
    void RecreatePen();

    kivplat::DeviceContext* fDC = nullptr;
    kivplat::PenDesc fPen;
    kivplat::BrushDesc fBrush;
    int16_t fPenV = 0, fPenH = 0;
    int32_t fPenHeight = 1;
    kivplat::PenDesc fSavedPen;
    kivplat::BrushDesc fSavedBrush;
    kivplat::ColorRef fSavedText = 0, fSavedBack = 0;
    int32_t fSavedMode = 0;
    int32_t fAttachCount = 0;
};

// The process-wide current port (the last draw context's).
GdiPort* GetCurrentPort();
void SetCurrentPort(GdiPort* port);

class AEDrawContext {
public:
    // Throws 512 (the port destroyed first) without a shell or event, or when
    // the shell has no input or output record.
    AEDrawContext(FilterShell* shell, EventExtra* event);
    virtual ~AEDrawContext();
    AEDrawContext(const AEDrawContext&) = delete;
    AEDrawContext& operator=(const AEDrawContext&) = delete;

    bool IsAttached() const { return fAttached; }
    GdiPort& Port() { return fPort; }
    kivplat::DeviceContext* GetDC() const { return fDC; }
    // The control area: origin of relative coordinates and the clip of the
    // picture operations.  All zero for viewer events.
    void SetArea(const Rect16& area) { fArea = area; }
    const Rect16& GetArea() const { return fArea; }

    void MoveTo(float h, float v, bool absolute);
    void LineTo(float h, float v, bool absolute);
    void SetDrawMode(int32_t mode) { (void)mode; }
    void DrawPolygon(const float* hs, const float* vs, int32_t count, bool dotted, uint8_t r, uint8_t g, uint8_t b,
                     float width, bool absolute);
    void FrameRect(const Rect16& rect, bool dotted, uint8_t r, uint8_t g, uint8_t b, int32_t width, bool absolute);
    void EraseRect(const Rect16& rect, bool absolute);
    void PaintRect(const Rect16& rect, const RGB16& color, bool absolute);
    void FrameRectThick(const Rect16& rect, const RGB16& color, int32_t thickness, bool absolute);
    void DrawPicture(const uint32_t* bgra, int32_t width, int32_t height, int32_t rowPixels, const Rect16& rect,
                     bool absolute);
    void DrawLine(uint32_t p1, uint32_t p2, bool dotted, uint8_t r, uint8_t g, uint8_t b, int32_t width,
                  bool absolute);
    void DrawText(const unsigned char* pstr, const char* fontName, uint32_t point, const RGB16& color, bool absolute);
    void DrawOval(const Rect16& rect, bool dotted, uint32_t color, float width, bool filled, uint32_t fillColor,
                  bool absolute);
    void DrawCircle(float v, float h, float radius, bool dotted, uint32_t color, float width, bool filled,
                    uint32_t fillColor, bool absolute);
    void DrawArc(float v, float h, float radius, float startDegrees, float endDegrees, uint32_t color, float width,
                 bool filled, uint32_t fillColor, bool absolute);

    // The text that DrawText draws for a string: cut so that it plus "..."
    // stays under boxWidth pixels when it is wider.
    std::string FitText(const std::string& text, int32_t boxWidth = 200);

private:
    Rect16 Offset(const Rect16& r, bool absolute) const;
    bool TouchesArea(const Rect16& r) const;
    // Selects a pen for one shape; gives back the previous one.
    kivplat::PenDesc UsePen(bool dotted, kivplat::ColorRef color, int32_t width);

    EventExtra* fEvent;
    InData* fInData = nullptr;
    OutData* fOutData = nullptr;
    FilterShell* fShell;
    GdiPort fPort;
    bool fAttached = false;
    kivplat::DeviceContext* fDC = nullptr;
    Rect16 fArea{};
};

KIV_END_DEPTH
