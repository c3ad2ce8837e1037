// The emulated viewer: recording device context, rasteriser, overlay context
// and the driver of an overlay component.
#include "hostemu/OverlaySurface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

#include "acf/ACFIds.h"
#include "hostemu/Clips.h"
#include "hostemu/DefinitionRegistry.h"
#include "hostemu/Definitions.h"
#include "hostemu/FrameRenderer.h"
#include "hostemu/Host.h"
#include "hostemu/Plugin.h"
#include "hostemu/QueryRegistry.h"

namespace ruv2host {

namespace {

// The id under which the overlay context answers, besides the base unknown interface.
constexpr acf::UID kIID_OverlayContext =
    acf::UID{0x6E1C2A40, 0x1D2B, 0x4C1E, {0x9A, 0x31, 0x4F, 0x56, 0x4C, 0x59, 0x43, 0x58}};
constexpr double kPi = 3.14159265358979323846;
// Pixel height given to the font, used for both measuring and drawing text.
constexpr int32_t kTextPixels = 11;

// Mixes a colour into one canvas pixel. Pixels outside the canvas and coverage of zero or less are
// dropped here, so callers may pass raw positions and negative coverage. Coverage above 1 counts
// as 1.
void Blend(RgbaCanvas& c, int32_t x, int32_t y, kivplat::ColorRef color, double coverage) {
    if (x < 0 || y < 0 || x >= c.width || y >= c.height || coverage <= 0.0) return;
    const double a = std::min(coverage, 1.0);
    uint8_t* p = c.pixels + size_t(y) * size_t(c.rowBytes) + size_t(x) * 4;
    const uint32_t rgb[3] = {kivplat::RedOf(color), kivplat::GreenOf(color), kivplat::BlueOf(color)};
    // Moves each channel towards the colour by the coverage: 100 towards 200 at 0.5 gives 150. The
    // alpha below moves towards 255 in the same way, so drawing never lowers it.
    for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::lround(p[k] + (double(rgb[k]) - p[k]) * a));
    p[3] = uint8_t(std::lround(p[3] + (255.0 - p[3]) * a));
}

// A stroke along a segment: coverage falls off over the last half pixel of
// the pen's half width; dotted pens leave every other pixel of length out.
void StrokeSegment(RgbaCanvas& c, double x0, double y0, double x1, double y1, const kivplat::PenDesc& pen,
                   double phase = 0.0) {
    if (pen.style == kivplat::kPenNull) return;
    // Widths below 1 are drawn as 1, so a pen of width 0 still leaves a line.
    const double half = std::max(pen.width, 1) / 2.0;
    // The box is widened by half the pen and one more pixel, so it holds each pixel that can
    // receive coverage. The loops then clip it to the canvas.
    const int32_t left = int32_t(std::floor(std::min(x0, x1) - half - 1)), right = int32_t(std::ceil(std::max(x0, x1) + half + 1));
    const int32_t top = int32_t(std::floor(std::min(y0, y1) - half - 1)), bottom = int32_t(std::ceil(std::max(y0, y1) + half + 1));
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy, len = std::sqrt(len2);
    for (int32_t y = std::max(top, 0); y <= std::min(bottom, c.height - 1); ++y)
        for (int32_t x = std::max(left, 0); x <= std::min(right, c.width - 1); ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // t is the place along the segment nearest to the pixel centre, 0 at the start and 1
            // at the end. A segment of zero length would divide by zero, so it uses its start
            // point and draws a dot.
            double t = len2 > 0.0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0.0;
            // Clamping measures pixels beyond an end from that end point, which gives the stroke
            // round ends.
            t = std::clamp(t, 0.0, 1.0);
            // Length is counted from the start of the whole polyline through phase. Pixels whose
            // length falls in 0 to 1 of each 2 are drawn, those in 1 to 2 are left out.
            if (pen.style == kivplat::kPenDot && std::fmod(phase + t * len, 2.0) >= 1.0) continue;
            const double qx = x0 + t * dx - px, qy = y0 + t * dy - py;
            const double d = std::sqrt(qx * qx + qy * qy);
            // With a pen of width 1, half is 0.5, so a centre on the line gets 1.0, one at
            // distance 0.5 gets 0.5 and one at distance 1 gets nothing.
            Blend(c, x, y, pen.color, half + 0.5 - d);
        }
}

// Points of the box's ellipse from angle a0 to a1 (radians, y down).
std::vector<std::pair<double, double>> EllipsePoints(const OverlayPrimitive& p, double a0, double a1) {
    const double cx = (p.x0 + p.x1) / 2.0, cy = (p.y0 + p.y1) / 2.0;
    const double rx = (p.x1 - p.x0) / 2.0, ry = (p.y1 - p.y0) / 2.0;
    // Chooses steps of about two pixels along the larger radius, with at least 8. A full circle of
    // radius 20 has a length near 125.7 and gets 63 steps.
    const int32_t n = std::max(8, int32_t(std::ceil(std::fabs(a1 - a0) * std::max(rx, ry) / 2.0)));
    std::vector<std::pair<double, double>> pts;
    // Runs to n inclusive, so n steps give n + 1 points and a full turn ends where it began,
    // closing the outline.
    for (int32_t i = 0; i <= n; ++i) {
        const double a = a0 + (a1 - a0) * i / n;
        pts.emplace_back(cx + rx * std::cos(a), cy + ry * std::sin(a));
    }
    return pts;
}

// Strokes the segments one by one and hands the length so far to each. Without that the dot
// pattern would restart at every joint, and on the short steps of a curve the dots would run
// together. Fewer than two points draw nothing.
void StrokePolyline(RgbaCanvas& c, const std::vector<std::pair<double, double>>& pts, const kivplat::PenDesc& pen) {
    double phase = 0.0;
    for (size_t i = 1; i < pts.size(); ++i) {
        StrokeSegment(c, pts[i - 1].first, pts[i - 1].second, pts[i].first, pts[i].second, pen, phase);
        phase += std::hypot(pts[i].first - pts[i - 1].first, pts[i].second - pts[i - 1].second);
    }
}

}  // namespace

// ---------------------------------------------------------------- text

struct OverlaySurface::Font {
    // A null library or face marks a part that could not be set up. Text is then measured with a
    // fixed advance and leaves no pixels, but nothing fails.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    Font() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            return;
        }
        // A configuration of its own is loaded and destroyed below, so the process-wide fontconfig
        // state is left alone.
        FcConfig* config = FcInitLoadConfigAndFonts();
        if (!config) return;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
        // Both substitutions have to run before FcFontMatch, which expects a completed pattern.
        // The match is the nearest installed font and need not be the family asked for.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcChar8* file = nullptr;
        // The file name belongs to the match pattern, so the face is opened before that pattern is
        // destroyed.
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            if (FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &face) != 0) face = nullptr;
            else FT_Set_Pixel_Sizes(face, 0, kTextPixels);
        }
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
        FcConfigDestroy(config);
    }
    ~Font() {
        // The face goes first, because closing the library also frees the faces it still owns.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    int32_t Advance(unsigned char ch) {
        // 7 pixels stand in when there is no face or the character does not load. Rasterise steps
        // by the same 7, so measured and drawn text agree.
        if (!face || FT_Load_Char(face, ch, FT_LOAD_DEFAULT) != 0) return 7;
        // FreeType gives the advance in 1/64 pixel; an advance of 448 is 7 pixels.
        return int32_t(face->glyph->advance.x >> 6);
    }
};

// ---------------------------------------------------------------- OverlaySurface

OverlaySurface::OverlaySurface() : fFont(std::make_unique<Font>()) {}
// Defined here, where Font is a complete type, as unique_ptr needs that to delete it.
OverlaySurface::~OverlaySurface() = default;

// Hands back the previous pen, so a caller can restore it after drawing. The brush, colour and
// mode setters follow the same pattern.
kivplat::PenDesc OverlaySurface::SelectPen(const kivplat::PenDesc& pen) {
    const kivplat::PenDesc previous = fPen;
    fPen = pen;
    return previous;
}

kivplat::BrushDesc OverlaySurface::SelectBrush(const kivplat::BrushDesc& brush) {
    const kivplat::BrushDesc previous = fBrush;
    fBrush = brush;
    return previous;
}

kivplat::ColorRef OverlaySurface::SetTextColor(kivplat::ColorRef color) { return std::exchange(fText, color); }
kivplat::ColorRef OverlaySurface::SetBackColor(kivplat::ColorRef color) { return std::exchange(fBack, color); }
int32_t OverlaySurface::SetBackgroundMode(int32_t mode) { return std::exchange(fMode, mode); }

// Sets the start of the next line or text without recording anything.
void OverlaySurface::MoveTo(int32_t x, int32_t y) {
    fX = x;
    fY = y;
}

void OverlaySurface::GetPosition(int32_t* x, int32_t* y) {
    if (x) *x = fX;
    if (y) *y = fY;
}

// Records a primitive with a copy of the current pen, brush and text colour, so a later selection
// does not alter what is already recorded. Callers fill in the remaining fields through the
// returned reference before they add another primitive.
OverlayPrimitive& OverlaySurface::Add(OverlayPrimitive::Kind kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    OverlayPrimitive& p = fPrimitives.emplace_back();
    p.kind = kind;
    p.x0 = x0;
    p.y0 = y0;
    p.x1 = x1;
    p.y1 = y1;
    p.pen = fPen;
    p.brush = fBrush;
    p.color = fText;
    return p;
}

// The end becomes the new position, so consecutive calls draw a connected path from the last
// MoveTo.
void OverlaySurface::LineTo(int32_t x, int32_t y) {
    Add(OverlayPrimitive::Kind::Line, fX, fY, x, y);
    fX = x;
    fY = y;
}

void OverlaySurface::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, kivplat::ColorRef color) {
    // The given colour replaces the text colour that Add stored; the pen and brush play no part in
    // this fill.
    Add(OverlayPrimitive::Kind::FillRect, left, top, right, bottom).color = color;
}

void OverlaySurface::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Add(OverlayPrimitive::Kind::Ellipse, left, top, right, bottom);
}

void OverlaySurface::Arc(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2, bool clockwise) {
    // The box gives the ellipse. The two points only give directions from its centre and need not
    // lie on the curve.
    OverlayPrimitive& p = Add(OverlayPrimitive::Kind::Arc, left, top, right, bottom);
    p.ax0 = x1;
    p.ay0 = y1;
    p.ax1 = x2;
    p.ay1 = y2;
    p.clockwise = clockwise;
}

void OverlaySurface::DrawText(const char* text, int32_t length) {
    if (!text || length <= 0) return;
    // The length decides how much is taken, so the text needs no terminator. The recorded y is the
    // baseline.
    Add(OverlayPrimitive::Kind::Text, fX, fY, fX, fY).text.assign(text, size_t(length));
    // Moves the position past the text, so a second call continues where the first ended.
    fX += TextWidth(text, length);
}

int32_t OverlaySurface::TextWidth(const char* text, int32_t length) {
    int32_t w = 0;
    for (int32_t i = 0; i < length; ++i) w += fFont->Advance(uint8_t(text[i]));
    return w;
}

void OverlaySurface::StretchPicture(const uint32_t* bgra, int32_t width, int32_t height, int32_t rowPixels,
                                    int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Built without Add, since a picture uses neither pen, brush nor text colour.
    OverlayPrimitive p;
    p.kind = OverlayPrimitive::Kind::Picture;
    p.x0 = left;
    p.y0 = top;
    p.x1 = right;
    p.y1 = bottom;
    // A source that fails this test is still recorded, with its box but no pixels, and Rasterise
    // skips it.
    if (bgra && width > 0 && height > 0 && rowPixels >= width) {
        p.pictureWidth = width;
        p.pictureHeight = height;
        // The pixels are copied because the caller's buffer may change before rasterising.
        // rowPixels is the source stride in pixels; the copy drops the padding, so with width 3
        // and stride 4 the second row moves from offset 4 to offset 3.
        p.picture.resize(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y)
            std::copy_n(bgra + size_t(y) * size_t(rowPixels), width, p.picture.begin() + ptrdiff_t(y) * width);
    }
    fPrimitives.push_back(std::move(p));
}

uint32_t* OverlaySurface::OverlayImage(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return nullptr;
    // Only a new size clears the image; at the same size the earlier pixels remain. Resizing can
    // also move the storage, so a pointer from an earlier call must not be used after it.
    if (width != fImageWidth || height != fImageHeight) {
        fImage.assign(size_t(width) * size_t(height), 0);
        fImageWidth = width;
        fImageHeight = height;
    }
    return fImage.data();
}

// Positions outside the image read as 0, the same value as a pixel that was never drawn.
uint32_t OverlaySurface::OverlayImagePixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= fImageWidth || y >= fImageHeight) return 0;
    return fImage[size_t(y) * size_t(fImageWidth) + size_t(x)];
}

void OverlaySurface::Rasterise(RgbaCanvas& c) const {
    // Draws in a fixed order: the overlay image, then the primitives as they were recorded, so
    // later ones cover earlier ones. Nothing recorded is changed, so the same content can be drawn
    // onto several canvases.
    if (!c.pixels || c.width <= 0 || c.height <= 0) return;
    // The overlay image first: premultiplied colours, their brightest
    // channel the coverage.
    for (int32_t y = 0; y < std::min(fImageHeight, c.height); ++y)
        for (int32_t x = 0; x < std::min(fImageWidth, c.width); ++x) {
            // The top byte is ignored, and a pixel whose colour is black counts as empty.
            const uint32_t v = fImage[size_t(y) * size_t(fImageWidth) + size_t(x)] & 0xFFFFFFu;
            if (v == 0) continue;
            const uint32_t r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
            // The share of the canvas that remains. For red 128 with no green or blue it is 127,
            // so a canvas red of 200 becomes 128 + 100 = 228. No sum passes 255, because no
            // channel exceeds the brightest one. The canvas alpha is left as it was.
            const uint32_t keep = 255 - std::max({r, g, b});
            uint8_t* d = c.pixels + size_t(y) * size_t(c.rowBytes) + size_t(x) * 4;
            d[0] = uint8_t(r + (d[0] * keep + 127) / 255);
            d[1] = uint8_t(g + (d[1] * keep + 127) / 255);
            d[2] = uint8_t(b + (d[2] * keep + 127) / 255);
        }
    for (const OverlayPrimitive& p : fPrimitives) {
        switch (p.kind) {
        case OverlayPrimitive::Kind::Line: StrokeSegment(c, p.x0, p.y0, p.x1, p.y1, p.pen); break;
        case OverlayPrimitive::Kind::FillRect:
            // The right and bottom edges are excluded: a box from 2 to 5 fills columns 2, 3 and 4.
            for (int32_t y = std::max(p.y0, 0); y < std::min(p.y1, c.height); ++y)
                for (int32_t x = std::max(p.x0, 0); x < std::min(p.x1, c.width); ++x) Blend(c, x, y, p.color, 1.0);
            break;
        case OverlayPrimitive::Kind::Ellipse: {
            // The inside is filled before the outline, so the pen covers the hard edge of the
            // fill.
            if (!p.brush.hollow) {
                const double cx = (p.x0 + p.x1) / 2.0, cy = (p.y0 + p.y1) / 2.0;
                const double rx = (p.x1 - p.x0) / 2.0, ry = (p.y1 - p.y0) / 2.0;
                for (int32_t y = std::max(p.y0, 0); y < std::min(p.y1, c.height); ++y)
                    for (int32_t x = std::max(p.x0, 0); x < std::min(p.x1, c.width); ++x) {
                        // Scales the offset of the pixel centre by the radii, so that points
                        // inside the ellipse lie within a circle of radius 1.
                        const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
                        if (rx > 0 && ry > 0 && u * u + v * v <= 1.0) Blend(c, x, y, p.brush.color, 1.0);
                    }
            }
            StrokePolyline(c, EllipsePoints(p, 0.0, 2.0 * kPi), p.pen);
            break;
        }
        case OverlayPrimitive::Kind::Arc: {
            const double cx = (p.x0 + p.x1) / 2.0, cy = (p.y0 + p.y1) / 2.0;
            // atan2 gives angles from -pi to pi, so the end may lie on the wrong side of the
            // start; the loops below add or take full turns until it lies in the drawing
            // direction. On a circle from the right (0) to the top (-pi/2), clockwise ends at 3
            // pi/2, three quarters of a turn, and the other way stays at a quarter. Equal angles
            // give a full turn.
            double a0 = std::atan2(p.ay0 - cy, p.ax0 - cx), a1 = std::atan2(p.ay1 - cy, p.ax1 - cx);
            // Clockwise on screen (y down) is increasing angle.
            if (p.clockwise) {
                while (a1 <= a0) a1 += 2.0 * kPi;
            } else {
                while (a1 >= a0) a1 -= 2.0 * kPi;
            }
            StrokePolyline(c, EllipsePoints(p, a0, a1), p.pen);
            break;
        }
        case OverlayPrimitive::Kind::Text: {
            FT_Face face = fFont->face;
            int32_t penX = p.x0;
            for (unsigned char ch : p.text) {
                // Rendering replaces the bitmap in the face's single glyph slot, so each character
                // is drawn before the next is loaded.
                if (!face || FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) {
                    penX += 7;
                    continue;
                }
                const FT_GlyphSlot g = face->glyph;
                for (uint32_t row = 0; row < g->bitmap.rows; ++row)
                    for (uint32_t col = 0; col < g->bitmap.width; ++col) {
                        const uint8_t a = g->bitmap.buffer[row * uint32_t(g->bitmap.pitch) + col];
                        // bitmap_left and bitmap_top place the glyph relative to the pen and
                        // baseline. bitmap_top counts upwards while rows count down, hence the
                        // subtraction.
                        Blend(c, penX + g->bitmap_left + int32_t(col), p.y0 - g->bitmap_top + int32_t(row), p.color,
                              a / 255.0);
                    }
                penX += int32_t(g->advance.x >> 6);
            }
            break;
        }
        case OverlayPrimitive::Kind::Picture: {
            // Nearest pixel of the picture for each canvas pixel of the box.
            const int64_t boxW = int64_t(p.x1) - p.x0, boxH = int64_t(p.y1) - p.y0;
            // An empty picture or an empty or reversed box draws nothing, which also keeps the
            // divisions below from dividing by zero.
            if (p.picture.empty() || boxW <= 0 || boxH <= 0) break;
            for (int32_t y = std::max(p.y0, 0); y < std::min(p.y1, c.height); ++y) {
                // Offsets count from the box edge even where the canvas cuts it off, so a clipped
                // picture keeps its place and scale. With 4 source rows in a box of 8, offset 5
                // takes row 2. The offset is less than boxH, so the row stays inside the picture;
                // 64 bits keep the product from overflowing.
                const int64_t sy = (int64_t(y) - p.y0) * p.pictureHeight / boxH;
                for (int32_t x = std::max(p.x0, 0); x < std::min(p.x1, c.width); ++x) {
                    const int64_t sx = (int64_t(x) - p.x0) * p.pictureWidth / boxW;
                    const uint32_t v = p.picture[size_t(sy) * size_t(p.pictureWidth) + size_t(sx)];
                    uint8_t* d = c.pixels + size_t(y) * size_t(c.rowBytes) + size_t(x) * 4;
                    // Red is in bits 16 to 23 and goes first on the canvas. The picture's own top
                    // byte is ignored and the pixel becomes opaque.
                    d[0] = uint8_t(v >> 16);
                    d[1] = uint8_t(v >> 8);
                    d[2] = uint8_t(v);
                    d[3] = 255;
                }
            }
            break;
        }
        }
    }
}

// ---------------------------------------------------------------- OverlayContextObject

OverlayContextObject::OverlayContextObject(std::shared_ptr<ObjectTracker> tracker, HostRef<EffectContextObject> clip,
                                           HostRef<FramePositionObject> position, HostRef<RenderContextObject> render,
                                           OverlaySurface* surface, const OverlayViewSettings& view)
    : RefCounted(std::move(tracker), "overlay context"),
      fClip(std::move(clip)),
      fPosition(std::move(position)),
      fRender(std::move(render)),
      fSurface(surface),
      fView(view) {}

acf::Result OverlayContextObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == kIID_OverlayContext)
        return Answer(static_cast<acf::HostOverlayContext*>(this), out);
    return NoInterface(out);
}

acf::Result OverlayContextObject::GetClipInfo(acf::IAVXEffectContext** out) {
    if (!out) return acf::kEInvalidArg;
    *out = fClip.Get();
    // The caller receives a reference of its own and has to release it. The frame position and
    // render context are handed out the same way.
    fClip->AddRefCount();
    return acf::kOk;
}

acf::Result OverlayContextObject::GetFramePosition(acf::IAVXFramePosition** out) {
    if (!out) return acf::kEInvalidArg;
    *out = fPosition.Get();
    fPosition->AddRefCount();
    return acf::kOk;
}

acf::Result OverlayContextObject::GetRenderContext(acf::IAVXRenderContext** out) {
    if (!out) return acf::kEInvalidArg;
    *out = fRender.Get();
    fRender->AddRefCount();
    return acf::kOk;
}

void* OverlayContextObject::GetBaseAddress() {
    // Asking for the address creates the image on first use or resizes it to the current surface;
    // without a surface there is no address.
    return fSurface ? fSurface->OverlayImage(GetSurfaceWidth(), GetSurfaceHeight()) : nullptr;
}

int32_t OverlayContextObject::GetSurfaceWidth() {
    // The origin is a margin on the left only, so the surface ends where the image does. A frame
    // 1920 wide at zoom 0.5 with origin 10 gives 970.
    return int32_t(std::lround(fClip->GetFrameWidth() * fView.zoom)) + fView.originX;
}
int32_t OverlayContextObject::GetSurfaceHeight() {
    return int32_t(std::lround(fClip->GetFrameHeight() * fView.zoom)) + fView.originY;
}

acf::Result OverlayContextObject::GetImageRect(acf::IntRect* out) {
    if (!out) return acf::kEInvalidArg;
    // The rectangle starts at the origin and its right and bottom equal the surface size, so its
    // width is the zoomed frame width.
    out->left = fView.originX;
    out->top = fView.originY;
    out->right = GetSurfaceWidth();
    out->bottom = GetSurfaceHeight();
    return acf::kOk;
}

acf::Result OverlayContextObject::WindowToNormalized(int32_t x, int32_t y, double* outX, double* outY) {
    if (!outX || !outY) return acf::kEInvalidArg;
    // Uses the unrounded zoomed size. With 1920 at zoom 0.5 and origin 10, window x 490 gives 480
    // / 960 = 0.5. Points outside the image give values below 0 or above 1, as nothing is clamped.
    const double w = fClip->GetFrameWidth() * fView.zoom, h = fClip->GetFrameHeight() * fView.zoom;
    if (w <= 0 || h <= 0) return acf::kEFail;
    *outX = (x - fView.originX) / w;
    *outY = (y - fView.originY) / h;
    return acf::kOk;
}

acf::Result OverlayContextObject::NormalizedToWindow(double x, double y, int32_t* outX, int32_t* outY) {
    // Adding a half and taking the floor rounds halves upwards on both sides of zero, so -2.5
    // becomes -2, where lround would give -3. The spacing of points therefore stays even across
    // the image edge.
    if (!outX || !outY) return acf::kEInvalidArg;
    *outX = fView.originX + int32_t(std::floor(x * fClip->GetFrameWidth() * fView.zoom + 0.5));
    *outY = fView.originY + int32_t(std::floor(y * fClip->GetFrameHeight() * fView.zoom + 0.5));
    return acf::kOk;
}

acf::Result OverlayContextObject::NormalizedToWindowOutline(double x, double y, int32_t* outX, int32_t* outY) {
    // Outlines use the same rounding as other points, so the two line up.
    return NormalizedToWindow(x, y, outX, outY);
}

void OverlayContextObject::SetTime(HostRef<FramePositionObject> position, HostRef<RenderContextObject> render) {
    // The two are replaced together so that they describe the same time. A caller that obtained
    // the old ones still holds its own references.
    fPosition = std::move(position);
    fRender = std::move(render);
}

// ---------------------------------------------------------------- OverlayViewer

OverlayViewer::OverlayViewer(Host& host, LoadedPlugin& plugin, const EffectEntry& entry, EffectInstance& instance,
                             int32_t frame, const OverlayViewSettings& view) {
    const ComponentDefinitionData* component =
        entry.components.size() >= 3 ? host.Registry().FindComponent(entry.components[2].uid) : nullptr;
    if (!component) throw PluginError("the effect entry has no overlay component", acf::kEFail);
    const acf::Result created = plugin.CreateComponent(component->ClassUid(), acf::kIID_IAVXGraphicOverlay,
                                                       reinterpret_cast<void**>(&fOverlay));
    if (acf::Failed(created) || !fOverlay) {
        // Cleared so that a failed creation leaves no pointer behind.
        fOverlay = nullptr;
        throw PluginError("the class factory refused the overlay component", created);
    }
    // The viewer's clip info has the inputs of a sequence: as the view
    // says, else two for a transition and one otherwise; the handles read no
    // frames from them.
    std::vector<HostRef<InputClipObject>> inputs;
    // A count from the view is capped at 8, so 12 becomes 8. A count of 0 or less selects the
    // default.
    const int32_t inputCount = view.inputs > 0 ? std::min(view.inputs, 8) : (entry.transition ? 2 : 1);
    for (int32_t i = 0; i < inputCount; ++i)
        inputs.push_back(MakeHostObject<InputClipObject>(
            host.Tracker(), [](int32_t, int32_t, int32_t) { return HostRef<HostImage>(); }));
    auto clip = MakeHostObject<EffectContextObject>(host.Tracker(), instance.Settings(), &instance.Parameters(),
                                                    std::move(inputs));
    // The frame size is kept here because the clip is moved into the context below.
    fWidth = clip->GetFrameWidth();
    fHeight = clip->GetFrameHeight();
    auto render = MakeHostObject<RenderContextObject>(host.Tracker(), double(frame), 0);
    auto position = MakeHostObject<FramePositionObject>(host.Tracker(), frame);
    // The context receives a plain pointer to the surface held by this viewer, so it must not draw
    // after the viewer is gone.
    fContext = MakeHostObject<OverlayContextObject>(host.Tracker(), std::move(clip), std::move(position),
                                                    std::move(render), &fSurface, view);
    const acf::Result attached = fOverlay->Attach(fContext.Get());
    if (acf::Failed(attached)) {
        // Released by hand, since the destructor does not run when a constructor throws. Detach is
        // left out because the attachment did not succeed.
        fOverlay->Release();
        fOverlay = nullptr;
        throw PluginError("the overlay component refused the viewer", attached);
    }
}

OverlayViewer::~OverlayViewer() {
    if (fOverlay) {
        // Detach comes first, while the overlay and the context it was attached to both still
        // exist.
        fOverlay->Detach();
        fOverlay->Release();
    }
}

// Pointer positions are given in frame pixels, with no zoom or origin: 960 in a frame 1920 wide
// becomes 0.5. A frame without width gives 0 and avoids the division.
double OverlayViewer::NX(double x) const { return fWidth > 0 ? x / fWidth : 0.0; }
double OverlayViewer::NY(double y) const { return fHeight > 0 ? y / fHeight : 0.0; }

// Needs no null check, nor do the pointer calls below: the constructor throws when it has no
// attached overlay.
void OverlayViewer::Draw() { fOverlay->Draw(1); }
int32_t OverlayViewer::Move(double x, double y, int32_t modifiers) { return fOverlay->PointerMove(NX(x), NY(y), modifiers); }
int32_t OverlayViewer::Press(double x, double y) { return fOverlay->PointerPress(NX(x), NY(y)); }
int32_t OverlayViewer::DragTo(double x, double y, int32_t modifiers) {
    return fOverlay->PointerDrag(NX(x), NY(y), modifiers);
}
int32_t OverlayViewer::Release(double x, double y) { return fOverlay->PointerRelease(NX(x), NY(y)); }

int32_t OverlayViewer::DragGesture(double fromX, double fromY, double toX, double toY, int32_t steps) {
    // The pointer is moved to the start first, as it would be with a real mouse, so the overlay
    // has seen the position before the press.
    Move(fromX, fromY);
    // A press that returns 0 ends the gesture: no drag or release follows, and the caller gets 0.
    if (!Press(fromX, fromY)) return 0;
    steps = std::max(steps, 1);
    // Starts at 1 because the press already happened at the start point. From 0 to 100 in 4 steps
    // the drags go to 25, 50, 75 and 100, so the last one reaches the point of release.
    for (int32_t i = 1; i <= steps; ++i)
        DragTo(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
    Release(toX, toY);
    return 1;
}

}  // namespace ruv2host
