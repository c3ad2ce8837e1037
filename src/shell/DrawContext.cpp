// GdiPort and AEDrawContext.
#include "shell/DrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "XPlatform/Classes/AERecords.h"
#include "shell/FilterShell.h"

// Draws widget shapes, text and pictures on the device context that the host keeps in an event's
// context. An AEDrawContext borrows that handle, attaches its own GdiPort to it and makes the port
// current; its destructor undoes both. Shape calls add the area's origin unless told the
// coordinates are absolute, select a pen for the one shape and put the previous pen back.
// Rectangle fills, pictures and the MoveTo/LineTo pair go through the port, whose colours last
// until the next change or the final detach. Without a device context the drawing calls of
// AEDrawContext do nothing.
KIV_BEGIN_DEPTH

using kivplat::ColorRef;
using kivplat::PenDesc;

ColorRef ColorRefOf(const RGB16& c) { return kivplat::MakeColorRef(c.red >> 8, c.green >> 8, c.blue >> 8); }
// Scales over the full range where ColorRefOf cuts off the low byte, so the two can differ by one:
// 0xFF00 gives 254 here and 255 there.
ColorRef TextColorRefOf(const RGB16& c) {
    return kivplat::MakeColorRef(uint32_t(c.red) * 255u / 65535u, uint32_t(c.green) * 255u / 65535u,
                                 uint32_t(c.blue) * 255u / 65535u);
}
// The shifted values still carry the higher bits, such as the 0xFF on top of the default widget
// colours, so reducing them to one byte is left to MakeColorRef.
ColorRef ColorRefOfWidget(uint32_t rgb) { return kivplat::MakeColorRef(rgb >> 16, rgb >> 8, rgb); }
// Multiplying by 257 repeats the byte in both halves (0x80 becomes 0x8080), so ColorRefOf gets the
// same byte back.
RGB16 RGB16Of(ColorRef c) {
    return RGB16{uint16_t(kivplat::RedOf(c) * 257u), uint16_t(kivplat::GreenOf(c) * 257u),
                 uint16_t(kivplat::BlueOf(c) * 257u)};
}

namespace {
// Not owned. Both the port's and the draw context's destructor clear it when it points to their
// port, so it does not outlive that port.
GdiPort* gCurrentPort = nullptr;
}  // namespace

GdiPort* GetCurrentPort() { return gCurrentPort; }
void SetCurrentPort(GdiPort* port) { gCurrentPort = port; }

// ---------------------------------------------------------------- GdiPort

GdiPort::GdiPort() = default;

GdiPort::~GdiPort() {
    // A port destroyed while attached puts the context back as the last
    // detach would, instead of failing in a destructor.
    if (fAttachCount > 0 && fDC) {
        // Detach restores only when the count reaches zero; from a nested count of 3 a single call
        // would just drop it to 2.
        fAttachCount = 1;
        Detach();
    }
    if (gCurrentPort == this) gCurrentPort = nullptr;
}

// Only the outermost attach looks at dc. Nested calls raise the count and stay on the context
// already held, and each needs its own Detach.
void GdiPort::Attach(kivplat::DeviceContext* dc) {
    if (fAttachCount == 0) {
        if (!dc) throw kErrNilPointer;
        fDC = dc;
        fSavedText = dc->GetTextColor();
        fSavedBack = dc->GetBackColor();
        fSavedPen = dc->GetPen();
        fSavedBrush = dc->GetBrush();
        // The old background mode is learned from the return value of setting a new one, so it is
        // set back at once and attaching leaves the mode as it was.
        fSavedMode = dc->SetBackgroundMode(kivplat::kBackgroundTransparent);
        dc->SetBackgroundMode(fSavedMode);
        fPen = fSavedPen;
        fBrush = fSavedBrush;
        fPenV = fPenH = 0;
        // Brings the device position in line with the zeroed pen position. The earlier position is
        // not saved, so Detach does not bring it back.
        dc->MoveTo(0, 0);
    }
    ++fAttachCount;
}

void GdiPort::Detach() {
    if (fAttachCount <= 0) return;
    if (--fAttachCount > 0) return;
    if (fDC) {
        fDC->SetTextColor(fSavedText);
        fDC->SetBackColor(fSavedBack);
        fDC->SelectPen(fSavedPen);
        fDC->SelectBrush(fSavedBrush);
        fDC->SetBackgroundMode(fSavedMode);
    }
    // A null context turns the later port calls into no-ops, except DrawPicture, which throws.
    fDC = nullptr;
}

// Puts the saved brush back along with the new pen, then reads the pen back so that fPen holds
// what the context really selected.
void GdiPort::RecreatePen() {
    if (!fDC) return;
    fDC->SelectBrush(fSavedBrush);
    fDC->SelectPen(fPen);
    fPen = fDC->GetPen();
}

void GdiPort::SetForeColor(const RGB16& c) {
    if (!fDC) return;
    const ColorRef color = ColorRefOf(c);
    // Set on every call, since PaintRect fills with the text colour; only the pen is skipped when
    // its colour already matches.
    fDC->SetTextColor(color);
    if (color != fPen.color) {
        fPen.color = color;
        RecreatePen();
    }
}

void GdiPort::GetForeColor(RGB16& out) { out = RGB16Of(fPen.color); }

void GdiPort::SetBackColor(const RGB16& c) {
    if (fDC) fDC->SetBackColor(ColorRefOf(c));
}

void GdiPort::GetBackColor(RGB16& out) { out = fDC ? RGB16Of(fDC->GetBackColor()) : RGB16{}; }

void GdiPort::SetPenSize(int32_t width, int32_t height) {
    if (width != fPen.width) {
        fPen.width = width;
        fPenHeight = height;
        RecreatePen();
    }
}

// The position is kept here as well as in the device because DrawString starts from the port's
// copy.
void GdiPort::MoveTo(int32_t h, int32_t v) {
    fPenH = int16_t(h);
    fPenV = int16_t(v);
    if (fDC) fDC->MoveTo(h, v);
}

void GdiPort::LineTo(int32_t h, int32_t v) {
    fPenH = int16_t(h);
    fPenV = int16_t(v);
    if (fDC) fDC->LineTo(h, v);
}

void GdiPort::PaintRect(const Rect16& r) {
    if (fDC) fDC->FillRect(r.left, r.top, r.right, r.bottom, fDC->GetTextColor());
}

void GdiPort::EraseRect(const Rect16& r) {
    if (fDC) fDC->FillRect(r.left, r.top, r.right, r.bottom, fDC->GetBackColor());
}

// Right and bottom are exclusive: a rectangle from left 10 to right 20 has its right edge drawn at
// 19.
void GdiPort::FrameRect(const Rect16& r) {
    if (!fDC) return;
    const kivplat::BrushDesc previous = fDC->SelectBrush(kivplat::BrushDesc{});
    fDC->MoveTo(r.left, r.top);
    fDC->LineTo(r.right - 1, r.top);
    fDC->LineTo(r.right - 1, r.bottom - 1);
    fDC->LineTo(r.left, r.bottom - 1);
    fDC->LineTo(r.left, r.top);
    fDC->SelectBrush(previous);
}

void GdiPort::DrawString(const unsigned char* pstr) {
    if (!fDC || !pstr) return;
    const int32_t mode = fDC->SetBackgroundMode(kivplat::kBackgroundTransparent);
    // Shape calls move the device position without telling the port, so the string has to return
    // to the port's own position first.
    fDC->MoveTo(fPenH, fPenV);
    fDC->DrawText(reinterpret_cast<const char*>(pstr + 1), pstr[0]);
    int32_t x = fPenH, y = fPenV;
    // Takes over where the device ended up, so that a following string starts from there.
    fDC->GetPosition(&x, &y);
    fPenH = int16_t(x);
    fPenV = int16_t(y);
    fDC->SetBackgroundMode(mode);
}

void GdiPort::DrawPicture(const uint32_t* bgra, int32_t width, int32_t height, int32_t rowPixels, const Rect16& r) {
    if (!fDC) throw kErrNilPointer;
    if (!bgra || width <= 0 || height <= 0) return;
    fDC->StretchPicture(bgra, width, height, rowPixels, r.left, r.top, r.right, r.bottom);
}

// ---------------------------------------------------------------- AEDrawContext

AEDrawContext::AEDrawContext(FilterShell* shell, EventExtra* event) : fEvent(event), fShell(shell) {
    // Checked before the shell's records are read. The cast fixes the thrown type as int32_t,
    // because a handler matches on the exact type.
    if (!shell || !event || !shell->fInData || !shell->fOutData) throw int32_t(kShellErrInternal);
    fInData = shell->fInData;
    fOutData = shell->fOutData;
    // The event window's drawing handle: the device context the host keeps
    // in the event's context.
    if (event->context) fDC = static_cast<kivplat::DeviceContext*>(event->context->hostData);
    if (fDC) {
        SetCurrentPort(&fPort);
        fPort.Attach(fDC);
        fAttached = true;
    }
}

AEDrawContext::~AEDrawContext() {
    if (fAttached) fPort.Detach();
    // A context built later may have taken the slot, so it is cleared only when it still holds
    // this port.
    if (GetCurrentPort() == &fPort) SetCurrentPort(nullptr);
}

// With an area at left 30, top 20, the rectangle (0, 0, 10, 10) in top, left, bottom, right order
// becomes (20, 30, 30, 40).
Rect16 AEDrawContext::Offset(const Rect16& r, bool absolute) const {
    if (absolute) return r;
    return Rect16{int16_t(r.top + fArea.top), int16_t(r.left + fArea.left), int16_t(r.bottom + fArea.top),
                  int16_t(r.right + fArea.left)};
}

// Expects a rectangle already offset. It accepts or rejects as a whole and trims nothing, and
// edges that merely meet do not count. With the initial all-zero area the answer is false for
// every rectangle, so PaintRect and DrawPicture draw nothing until SetArea gives a real one.
bool AEDrawContext::TouchesArea(const Rect16& r) const {
    const int32_t top = std::max(r.top, fArea.top), bottom = std::min(r.bottom, fArea.bottom);
    const int32_t left = std::max(r.left, fArea.left), right = std::min(r.right, fArea.right);
    return top < bottom && left < right;
}

// Dotted pens get width 0, so the caller's width matters only for solid lines. Callers must have
// checked fDC.
PenDesc AEDrawContext::UsePen(bool dotted, ColorRef color, int32_t width) {
    PenDesc pen;
    pen.style = dotted ? kivplat::kPenDot : kivplat::kPenSolid;
    pen.width = dotted ? 0 : width;
    pen.color = color;
    return fDC->SelectPen(pen);
}

void AEDrawContext::MoveTo(float h, float v, bool absolute) {
    if (!absolute) {
        h += fArea.left;
        v += fArea.top;
    }
    // Adding 0.5 before the truncating cast rounds to the nearest pixel for positions from zero
    // up: 7.4 gives 7 and 7.5 gives 8.
    fPort.MoveTo(int32_t(h + 0.5f), int32_t(v + 0.5f));
}

void AEDrawContext::LineTo(float h, float v, bool absolute) {
    if (!absolute) {
        h += fArea.left;
        v += fArea.top;
    }
    fPort.LineTo(int32_t(h + 0.5f), int32_t(v + 0.5f));
}

void AEDrawContext::DrawPolygon(const float* hs, const float* vs, int32_t count, bool dotted, uint8_t r, uint8_t g,
                                uint8_t b, float width, bool absolute) {
    if (!hs || !vs || count <= 0 || !fDC) return;
    try {
        const PenDesc previous = UsePen(dotted, kivplat::MakeColorRef(r, g, b), int32_t(width));
        const float dh = absolute ? 0.0f : fArea.left, dv = absolute ? 0.0f : fArea.top;
        auto at = [&](int32_t i, bool move) {
            const int32_t x = int32_t(hs[i] + dh + 0.5f), y = int32_t(vs[i] + dv + 0.5f);
            if (move) fDC->MoveTo(x, y);
            else fDC->LineTo(x, y);
        };
        at(0, true);
        for (int32_t i = 1; i < count; ++i) at(i, false);
        // Closes the outline, so callers need not repeat the first point.
        at(0, false);
        fDC->SelectPen(previous);
    } catch (...) {
    }
}

void AEDrawContext::FrameRect(const Rect16& rect, bool dotted, uint8_t r, uint8_t g, uint8_t b, int32_t width,
                              bool absolute) {
    if (!fDC) return;
    try {
        const Rect16 o = Offset(rect, absolute);
        const PenDesc previous = UsePen(dotted, kivplat::MakeColorRef(r, g, b), width);
        fDC->MoveTo(o.left, o.top);
        fDC->LineTo(o.right - 1, o.top);
        fDC->LineTo(o.right - 1, o.bottom - 1);
        fDC->LineTo(o.left, o.bottom - 1);
        fDC->LineTo(o.left, o.top);
        fDC->SelectPen(previous);
    } catch (...) {
    }
}

void AEDrawContext::EraseRect(const Rect16& rect, bool absolute) {
    try {
        // Erases through the current port with that port's background colour, while the offset
        // comes from this context's area.
        if (GdiPort* port = GetCurrentPort()) port->EraseRect(Offset(rect, absolute));
    } catch (...) {
    }
}

void AEDrawContext::PaintRect(const Rect16& rect, const RGB16& color, bool absolute) {
    if (!fDC) return;
    try {
        const Rect16 o = Offset(rect, absolute);
        if (!TouchesArea(o)) return;
        fPort.SetForeColor(color);
        fPort.PaintRect(o);
    } catch (...) {
    }
}

// Four filled bars lying inside the rectangle; the corners are painted twice. For a rectangle 20
// wide and 10 high at the origin with thickness 2, the bars cover rows 0-2 and 8-10 and columns
// 0-2 and 18-20. Each bar is tested against the area separately.
void AEDrawContext::FrameRectThick(const Rect16& rect, const RGB16& color, int32_t thickness, bool absolute) {
    const int16_t t = int16_t(thickness);
    PaintRect(Rect16{rect.top, rect.left, int16_t(rect.top + t), rect.right}, color, absolute);
    PaintRect(Rect16{int16_t(rect.bottom - t), rect.left, rect.bottom, rect.right}, color, absolute);
    PaintRect(Rect16{rect.top, rect.left, rect.bottom, int16_t(rect.left + t)}, color, absolute);
    PaintRect(Rect16{rect.top, int16_t(rect.right - t), rect.bottom, rect.right}, color, absolute);
}

void AEDrawContext::DrawPicture(const uint32_t* bgra, int32_t width, int32_t height, int32_t rowPixels,
                                const Rect16& rect, bool absolute) {
    if (!fDC) return;
    try {
        const Rect16 o = Offset(rect, absolute);
        if (!TouchesArea(o)) return;
        fPort.DrawPicture(bgra, width, height, rowPixels, o);
    } catch (...) {
    }
}

void AEDrawContext::DrawLine(uint32_t p1, uint32_t p2, bool dotted, uint8_t r, uint8_t g, uint8_t b, int32_t width,
                             bool absolute) {
    if (!fDC) return;
    try {
        const int32_t dh = absolute ? 0 : fArea.left, dv = absolute ? 0 : fArea.top;
        const PenDesc previous = UsePen(dotted, kivplat::MakeColorRef(r, g, b), width);
        // The packed halves are signed, so 0xFFFF0005 is h = -1, v = 5. The area is added in 32
        // bits.
        fDC->MoveTo(PackedH(p1) + dh, PackedV(p1) + dv);
        fDC->LineTo(PackedH(p2) + dh, PackedV(p2) + dv);
        fDC->SelectPen(previous);
    } catch (...) {
    }
}

std::string AEDrawContext::FitText(const std::string& text, int32_t boxWidth) {
    std::string s = text.substr(0, 255);
    if (!fDC || fDC->TextWidth(s.data(), int32_t(s.size())) <= boxWidth) return s;
    const int32_t dots = fDC->TextWidth("...", 3);
    size_t keep = 0;
    // Looks for the longest prefix that leaves room for the dots. With 10-pixel characters and
    // 30-pixel dots in a 200-pixel box, 20 characters fit uncut, but 21 are cut to 16 plus the
    // dots, 190 pixels. If no prefix fits, only the dots remain.
    for (size_t n = s.size(); n-- > 0;) {
        if (fDC->TextWidth(s.data(), int32_t(n)) + dots < boxWidth) {
            keep = n;
            break;
        }
    }
    // 252 characters plus three dots keep within the 255 that a length byte can express.
    s.resize(std::min<size_t>(keep, 252));
    return s + "...";
}

void AEDrawContext::DrawText(const unsigned char* pstr, const char* fontName, uint32_t point, const RGB16& color,
                             bool absolute) {
    (void)fontName;  // drawn with the font of the device context
    if (!fDC || !pstr) return;
    try {
        const int16_t v = PackedV(point), h = PackedH(point);
        // Only the left and bottom edges are used, as text start and baseline; the 100 and 200 do
        // not clip anything.
        const Rect16 box = Offset(Rect16{int16_t(v - 100), h, v, int16_t(h + 200)}, absolute);
        const std::string text = FitText(std::string(reinterpret_cast<const char*>(pstr + 1), pstr[0]));
        fDC->MoveTo(box.left, box.bottom);
        const int32_t mode = fDC->SetBackgroundMode(kivplat::kBackgroundTransparent);
        const ColorRef previous = fDC->SetTextColor(TextColorRefOf(color));
        fDC->DrawText(text.data(), int32_t(text.size()));
        fDC->SetTextColor(previous);
        fDC->SetBackgroundMode(mode);
    } catch (...) {
    }
}

void AEDrawContext::DrawOval(const Rect16& rect, bool dotted, uint32_t color, float width, bool filled,
                             uint32_t fillColor, bool absolute) {
    if (!fDC) return;
    try {
        const Rect16 o = Offset(rect, absolute);
        const PenDesc previous = UsePen(dotted, ColorRefOfWidget(color), int32_t(width));
        if (filled) {
            const kivplat::BrushDesc brush = fDC->SelectBrush(kivplat::BrushDesc{false, ColorRefOfWidget(fillColor)});
            fDC->Ellipse(o.left, o.top, o.right, o.bottom);
            fDC->SelectBrush(brush);
        } else {
            // Equal start and end points make the arc run all the way round, which gives an
            // outline without changing the brush.
            fDC->Arc(o.left, o.top, o.right, o.bottom, o.left, o.top, o.left, o.top, false);
        }
        fDC->SelectPen(previous);
    } catch (...) {
    }
}

void AEDrawContext::DrawCircle(float v, float h, float radius, bool dotted, uint32_t color, float width, bool filled,
                               uint32_t fillColor, bool absolute) {
    // The box is centre plus and minus radius: centre 50 with radius 10 spans 40 to 60. The area
    // is added later, in DrawOval.
    const Rect16 r{int16_t(int32_t(v - radius + 0.5f)), int16_t(int32_t(h - radius + 0.5f)),
                   int16_t(int32_t(v + radius + 0.5f)), int16_t(int32_t(h + radius + 0.5f))};
    DrawOval(r, dotted, color, width, filled, fillColor, absolute);
}

void AEDrawContext::DrawArc(float v, float h, float radius, float startDegrees, float endDegrees, uint32_t color,
                            float width, bool filled, uint32_t fillColor, bool absolute) {
    if (std::fabs(endDegrees - startDegrees) >= 360.0f) {
        DrawCircle(v, h, radius, false, color, width, filled, fillColor, absolute);
        return;
    }
    // A filled arc short of a full turn draws nothing.
    if (!fDC || filled) return;
    try {
        // Sorting the angles makes 90 to 0 the same arc as 0 to 90. For centre h 100, v 50 and
        // radius 10, its ends are (110, 50) and (100, 60) as h, v.
        const float a1 = std::min(startDegrees, endDegrees), a2 = std::max(startDegrees, endDegrees);
        constexpr double kRad = 3.14159265358979323846 / 180.0;
        const int32_t x1 = int32_t(h + radius * float(std::cos(a1 * kRad)) + 0.5f);
        const int32_t y1 = int32_t(v + radius * float(std::sin(a1 * kRad)) + 0.5f);
        const int32_t x2 = int32_t(h + radius * float(std::cos(a2 * kRad)) + 0.5f);
        const int32_t y2 = int32_t(v + radius * float(std::sin(a2 * kRad)) + 0.5f);
        // Ends that round to the same pixel would ask for the whole circle, as in DrawOval, so
        // such an arc is dropped.
        if (x1 == x2 && y1 == y2) return;
        const int32_t dh = absolute ? 0 : fArea.left, dv = absolute ? 0 : fArea.top;
        const PenDesc previous = UsePen(false, ColorRefOfWidget(color), int32_t(width));
        fDC->Arc(int32_t(h - radius + 0.5f) + dh, int32_t(v - radius + 0.5f) + dv, int32_t(h + radius + 0.5f) + dh,
                 int32_t(v + radius + 0.5f) + dv, x1 + dh, y1 + dv, x2 + dh, y2 + dv, true);
        fDC->SelectPen(previous);
    } catch (...) {
    }
}

KIV_END_DEPTH
