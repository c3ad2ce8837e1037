/*
 * Serves metrics, glyph outlines, bounds and kerning for a platform font through a table of
 * platform functions. A glyph request goes to the cache, which is given a callback that fetches
 * the native outline and converts it to a packed contour block. Cache and kerning table are shared
 * state guarded by FontMutex. Public methods nest while holding it, so the mutex must allow the
 * same thread to lock it again. A failed platform call leads to default metrics or an empty
 * outline.
 */
#include "vector/PlatformOutlineFont.h"

#include <cstring>
#include <vector>

KIV_BEGIN_DEPTH

using KIV7_AVX::StLock;

namespace {

constexpr long kForever = 0x7FFFFFFF;

// Looked up on each call, so a table installed later takes effect. Its entries may be null, which
// is why callers test the function before using it.
const PlatformFontServices& Services() {
    const PlatformFontServices* s = GetFontServices();
    return s ? *s : SystemFontServices();
}

// The whole part goes through uint16_t so that a negative value shifts as plain bits: -2 with
// fraction 0x8000 becomes 0xFFFE8000, which is -1.5.
Fixed FromPoly(const kivplat::PolyFixed& f) { return Fixed(uint32_t(uint16_t(f.value)) << 16 | f.fract); }

}  // namespace

LOpenTypeFont::LOpenTypeFont(PlatformFontHandle platformFont) : LFont(platformFont) {
    bytesPerChar = 2;
    caretAngle = 102944;
    const PlatformFontServices& s = Services();
    const uint32_t size = s.getOutlineTextMetrics ? s.getOutlineTextMetrics(platformFont, 0, nullptr) : 0;
    kivplat::OutlineTextMetrics metrics;
    if (size != 0 && s.getOutlineTextMetrics(platformFont, sizeof metrics, &metrics) != 0) {
        fUnitsPerEm = int32_t(metrics.emSquare);
        // The factor 512 makes 128 platform units equal 1.0 in 16.16; an ascent of 96 becomes
        // 0.75.
        ascent = metrics.ascent * 512;
        descent = metrics.descent * 512;
    } else {
        // Without metrics the font still becomes ready, with an ascent of one and a descent of
        // about a third.
        ascent = kFixedOne;
        descent = -21845;
    }
    ready = true;
}

LOpenTypeFont::~LOpenTypeFont() = default;

int32_t LOpenTypeFont::Purge() {
    StLock lock(FontMutex(), kForever);
    return fCache.Purge();
}

std::unique_ptr<VectorShape> LOpenTypeFont::NewGlyphShape(uint16_t code) {
    // Held across both the lookup and the construction, so Purge, which takes the same mutex,
    // can't run between them.
    StLock lock(FontMutex(), kForever);
    return std::make_unique<VectorShape>(GetGlyphOutline(code));
}

FixedPoint LOpenTypeFont::GetGlyphAdvance(uint16_t code) {
    const PlatformFontServices& s = Services();
    kivplat::GlyphMetrics m;
    // Asks the platform each time, without cache or lock. On failure the glyph advances by 1.0
    // horizontally.
    if (!s.getGlyphOutline || s.getGlyphOutline(platformFont, code, kivplat::kOutlineMetrics | kivplat::kOutlineUnhinted,
                                                &m, 0, nullptr) == kivplat::kFontError)
        return {kFixedOne, 0};
    return {m.cellIncX * 512, m.cellIncY * 512};
}

Fixed LOpenTypeFont::GetKerning(uint16_t left, uint16_t right) {
    StLock lock(FontMutex(), kForever);
    // Built on the first request, with the units per em read in the constructor.
    if (!fKerning) fKerning = std::make_unique<KerningTable>(platformFont, fUnitsPerEm);
    return fKerning->Lookup(left, right);
}

GlyphBounds LOpenTypeFont::GetGlyphBounds(uint16_t code) {
    StLock lock(FontMutex(), kForever);
    // The callback calls GetGlyphOutline, which locks again and enters fCache from within this
    // call.
    return fCache.Bounds(code, [&] { return ContourBlockBounds(GetGlyphOutline(code)->Data()); });
}

ContourBlock* LOpenTypeFont::GetGlyphOutline(uint16_t code) {
    StLock lock(FontMutex(), kForever);
    return fCache.Outline(code, [&] { return NewPlatformGlyphOutline(code); });
}

ContourBlock* LOpenTypeFont::NewPlatformGlyphOutline(uint16_t code) {
    if (code == 0) return NewEmptyContourBlock();
    const PlatformFontServices& s = Services();
    if (!s.getGlyphOutline) return NewEmptyContourBlock();
    const uint32_t format = kivplat::kOutlineNative | kivplat::kOutlineUnhinted;
    kivplat::GlyphMetrics m;
    // The first call, without a buffer, only asks for the size. Zero means there is nothing to
    // draw and is treated like an error.
    const uint32_t size = s.getGlyphOutline(platformFont, code, format, &m, 0, nullptr);
    if (size == kivplat::kFontError || size == 0) return NewEmptyContourBlock();
    std::vector<uint8_t> buffer(size);
    const uint32_t got = s.getGlyphOutline(platformFont, code, format, &m, size, buffer.data());
    if (got == kivplat::kFontError) return NewEmptyContourBlock();
    // Only bytes that were both reported and allocated are parsed.
    return ConvertPlatformOutline(buffer.data(), std::min(got, size));
}

// Reads a sequence of polygon records, each a header with the start point followed by curve
// records. Structures are copied out with memcpy because the byte buffer promises no alignment.
ContourBlock* ConvertPlatformOutline(const uint8_t* buffer, uint32_t size) {
    VectorPath path;
    auto point = [&](size_t at) {
        kivplat::PolyPoint p;
        std::memcpy(&p, buffer + at, sizeof p);
        // The platform's y points up and the shapes' y points down, hence the sign change.
        return FixedPoint{FromPoly(p.x), -FromPoly(p.y)};
    };
    size_t at = 0;
    while (at + sizeof(kivplat::PolygonHeader) <= size) {
        kivplat::PolygonHeader h;
        std::memcpy(&h, buffer + at, sizeof h);
        // A length shorter than the header could stop the loop advancing, and one past the buffer
        // would read outside it. Parsing ends here and keeps the contours found so far.
        if (h.cb < sizeof h || h.cb > size - at) break;
        const size_t end = at + h.cb;
        // The start point follows the header's two 4-byte fields.
        const FixedPoint start = point(at + 8);
        PathContour& c = path.MoveTo(start.x, start.y, false);
        size_t r = at + sizeof h;
        while (r + sizeof(kivplat::PolyCurveHeader) <= end) {
            kivplat::PolyCurveHeader ch;
            std::memcpy(&ch, buffer + r, sizeof ch);
            const size_t points = r + sizeof ch;
            const size_t next = points + size_t(ch.count) * sizeof(kivplat::PolyPoint);
            // Gives up on the rest of this contour only; the outer loop resumes at the next
            // polygon.
            if (next > end) break;
            switch (ch.type) {
            case kivplat::kPrimLine:
                for (size_t i = 0; i < ch.count; ++i) {
                    const FixedPoint p = point(points + i * 8);
                    c.LineTo(p.x, p.y);
                }
                break;
            case kivplat::kPrimQuadratic:
                for (size_t i = 0; i < ch.count; ++i) {
                    const FixedPoint p = point(points + i * 8);
                    // All points but the last are controls, and the last lies on the curve. A
                    // count of 3 gives two controls and an end point, with the on-curve point
                    // between the controls left implied.
                    if (i + 1 < ch.count) c.OffCurveTo(p.x, p.y);
                    else c.LineTo(p.x, p.y);
                }
                break;
            case kivplat::kPrimCubic:
                // Three points per cubic, every one of them used.
                for (size_t i = 0; i + 3 <= ch.count; i += 3) {
                    const FixedPoint a = point(points + i * 8), b = point(points + i * 8 + 8),
                                     e = point(points + i * 8 + 16);
                    c.CubicTo(a.x, a.y, b.x, b.y, e.x, e.y);
                }
                break;
            default: break;
            }
            r = next;
        }
        // Advances by the header's length rather than by r, so a curve record cut short can't
        // shift the next polygon.
        at = end;
    }
    return path.Pack();
}

KIV_END_DEPTH
