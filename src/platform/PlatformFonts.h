// The platform's font services as the vector engine's fonts expect them:
// logical fonts created by face name, raw font tables read by tag, and glyph
// outlines and metrics delivered as polygon records.  Faces are found
// through fontconfig and read with FreeType; outlines are unhinted and come
// at the em size the logical font asks for (the fonts ask for 128 pixels).
//
// Font handles are never freed: fonts live as long as the process.  Every
// call may come from any thread; the calls serialise themselves.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kivplat {

// A platform font; null is no font.
struct PlatformFont;
using FontHandle = PlatformFont*;

// The answer of a failed table or outline request.
constexpr uint32_t kFontError = 0xFFFFFFFFu;

// What a font is asked for by.
struct LogicalFont {
    int32_t height = 0;       // negative: the em height in pixels
    int32_t width = 0;
    int32_t weight = 400;     // 700 bold
    uint8_t italic = 0;
    uint8_t underline = 0;
    uint8_t charSet = 1;      // any
    uint8_t outPrecision = 7; // outline fonts preferred
    uint8_t pitchAndFamily = 0;
    char faceName[32] = {};
};

// A 16.16 number stored as fraction, then whole part.
struct PolyFixed {
    uint16_t fract = 0;
    int16_t value = 0;
};
struct PolyPoint {
    PolyFixed x, y;
};
// One contour of an outline: cb bytes in all (this header of 16 bytes and
// its curve records), the start point, y up.
struct PolygonHeader {
    uint32_t cb = 0;
    uint32_t type = 24;
    PolyPoint start;
};
// A curve record: type, point count, then the points (4 + 8 x count bytes).
constexpr uint16_t kPrimLine = 1;       // a line to each point
constexpr uint16_t kPrimQuadratic = 2;  // off-curve points, the last on the curve
constexpr uint16_t kPrimCubic = 3;      // two controls and an end point per cubic
struct PolyCurveHeader {
    uint16_t type = 0;
    uint16_t count = 0;
};
static_assert(sizeof(PolygonHeader) == 16 && sizeof(PolyPoint) == 8 && sizeof(PolyCurveHeader) == 4);

// Outline requests.
constexpr uint32_t kOutlineMetrics = 0;     // metrics only
constexpr uint32_t kOutlineNative = 2;      // polygon records
constexpr uint32_t kOutlineUnhinted = 0x100;

struct GlyphMetrics {
    uint32_t blackBoxX = 0, blackBoxY = 0;
    int32_t originX = 0, originY = 0;
    int16_t cellIncX = 0, cellIncY = 0;  // the advance, whole pixels
};

// The outline metrics the fonts read.
struct OutlineTextMetrics {
    uint32_t size = sizeof(OutlineTextMetrics);
    uint32_t emSquare = 0;  // design units per em
    int32_t ascent = 0;     // pixels above the baseline
    int32_t descent = 0;    // pixels, negative below the baseline
};

// A font for the request: the face fontconfig matches for the name (another
// face when the platform substitutes); null only when no scalable face can
// be opened at all.
FontHandle CreateFontIndirect(const LogicalFont& request);
// A font over one face of a font file (tests name their font files); null
// when the file cannot be opened.
FontHandle CreateFontFromFile(const std::string& file, int32_t faceIndex, int32_t emPixels);
// The face's file, or "" for none.
std::string FontFileOf(FontHandle font);

// Table data: tag holds the table name's first character in its lowest
// byte.  With no buffer and length 0 the answer is the table's size;
// otherwise up to length bytes from offset are copied and counted.
// kFontError when the font has no such table or the offset lies outside it.
uint32_t GetFontData(FontHandle font, uint32_t tag, uint32_t offset, void* buffer, uint32_t length);
// The glyph of a character code (Unicode): format kOutlineMetrics fills
// metrics only; kOutlineNative answers the size of the polygon records
// (no buffer) or writes them (buffer of bufferSize bytes).  kFontError for
// a font without outlines or a glyph that cannot be loaded.
uint32_t GetGlyphOutline(FontHandle font, uint32_t code, uint32_t format, GlyphMetrics* metrics,
                         uint32_t bufferSize, void* buffer);
// With no buffer the size of the record; 0 when the font has no outline
// metrics.
uint32_t GetOutlineTextMetrics(FontHandle font, uint32_t size, OutlineTextMetrics* metrics);

// The 16-bit code units of an 8-bit label text: UTF-8 when the bytes are
// well-formed UTF-8 holding a multi-byte sequence, else the Mac Roman
// characters the system's message tables are written in.
std::vector<uint16_t> DecodeLabelText(std::string_view text);

}  // namespace kivplat
