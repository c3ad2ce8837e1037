// The device context that on-screen handles and custom controls draw on: a
// small two-dimensional drawing surface with a current pen, brush, text and
// background colour, a current position, lines, rectangle fills, ellipses,
// arcs and text on a baseline.
//
// The host owns the surface and hands the plug-in a pointer to it (the
// viewer's drawing handle); the plug-in draws through these virtual
// operations only, so the two sides share no code and no statics.  The host
// emulator's overlay surface records every primitive and rasterises them into
// an image.
//
// Colours are 0x00BBGGRR words (red in the low byte).  Coordinates are window
// pixels, y down.  A pen of width 0 draws one pixel wide.
#pragma once
#include <cstdint>

namespace kivplat {

using ColorRef = uint32_t;

constexpr ColorRef MakeColorRef(uint32_t r, uint32_t g, uint32_t b) {
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}
constexpr uint32_t RedOf(ColorRef c) { return c & 0xFFu; }
constexpr uint32_t GreenOf(ColorRef c) { return (c >> 8) & 0xFFu; }
constexpr uint32_t BlueOf(ColorRef c) { return (c >> 16) & 0xFFu; }

enum PenStyle : int32_t { kPenSolid = 0, kPenDot = 2, kPenNull = 5 };
enum BackgroundMode : int32_t { kBackgroundTransparent = 1, kBackgroundOpaque = 2 };

struct PenDesc {
    int32_t style = kPenSolid;
    int32_t width = 1;
    ColorRef color = 0;
    bool operator==(const PenDesc&) const = default;
};

struct BrushDesc {
    bool hollow = true;  // a hollow brush fills nothing
    ColorRef color = 0;
    bool operator==(const BrushDesc&) const = default;
};

class DeviceContext {
public:
    // Selecting answers what was selected before.
    virtual PenDesc SelectPen(const PenDesc& pen) = 0;
    virtual PenDesc GetPen() = 0;
    virtual BrushDesc SelectBrush(const BrushDesc& brush) = 0;
    virtual BrushDesc GetBrush() = 0;
    virtual ColorRef SetTextColor(ColorRef color) = 0;
    virtual ColorRef GetTextColor() = 0;
    virtual ColorRef SetBackColor(ColorRef color) = 0;
    virtual ColorRef GetBackColor() = 0;
    virtual int32_t SetBackgroundMode(int32_t mode) = 0;
    // The current position.
    virtual void MoveTo(int32_t x, int32_t y) = 0;
    virtual void GetPosition(int32_t* x, int32_t* y) = 0;
    // A line from the current position to (x, y) with the pen, excluding the
    // end pixel; (x, y) becomes the current position.
    virtual void LineTo(int32_t x, int32_t y) = 0;
    // Fills [left, right) x [top, bottom) with a colour.
    virtual void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, ColorRef color) = 0;
    // The ellipse in the box: filled with the brush, outlined with the pen.
    virtual void Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    // The part of the box's ellipse from the ray through (x1, y1) to the ray
    // through (x2, y2), clockwise on screen when asked, else counter-clockwise;
    // outlined with the pen.  Equal rays draw the whole ellipse.
    virtual void Arc(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, bool clockwise) = 0;
    // Text with its baseline at the current position, in the text colour; the
    // position advances by the text's width.
    virtual void DrawText(const char* text, int32_t length) = 0;
    virtual int32_t TextWidth(const char* text, int32_t length) = 0;
    // Stretches a BGRA picture (rowPixels per row) into the box.
    virtual void StretchPicture(const uint32_t* bgra, int32_t width, int32_t height, int32_t rowPixels,
                                int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;

protected:
    ~DeviceContext() = default;
};

}  // namespace kivplat
