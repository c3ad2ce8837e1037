// Text rasterising for the pixel worlds' labels: faces looked up by family
// name through fontconfig, glyph outlines from FreeType, lines laid out from
// one baseline origin, placed by a position code and turned into 8-bit
// anti-aliased coverage masks clipped to the target.  The same at both
// depths; the depth code composites the masks.
//
// Geometry is kept in 16.16 fixed point with y pointing down; the origin is
// the first line's baseline at the left edge, so the top of the text is
// normally negative.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivplat {

// A position in target pixels: the vertical value first.
struct TextPosition {
    float v = 0.0f;
    float h = 0.0f;
};

// Style bits of a font request.
constexpr int kFontBold = 1;
constexpr int kFontItalic = 2;

// The face a family name resolves to.
struct FontMatch {
    bool found = false;
    std::string error;         // why nothing was found
    std::string file;
    int index = 0;             // face index inside the file
    std::string family;        // the face's own family name
    std::string style;
    bool substituted = false;  // the face is not of the family asked for
};

// Bounds in 16.16 fixed point, y down; all zero when nothing is drawn.
struct FixedBounds {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct FixedOffset {
    int64_t dx = 0;
    int64_t dy = 0;
};

// The translation that puts text with the given bounds at one of the 18
// position codes of a target of width x height pixels:
//  0 centre; 1..4 the centre moved a quarter of the width left or right, or
//  a quarter of the height up or down; 5..8 the middles of the top, bottom,
//  left and right edges; 9..12 the top-left, top-right, bottom-left and
//  bottom-right corners (4 pixels from the left, right and top edges and 3
//  from the bottom); 13..17 relative to `at`: centred on it, its top-left at
//  it, its bottom-right at it, its right middle at it, its top middle at it.
// Any other code moves nothing.
FixedOffset PlaceText(int32_t code, const FixedBounds& bounds, int32_t width, int32_t height,
                      TextPosition at);

// 16.16 from a float, rounded as the label code does (single precision).
int32_t ToFixed(float v);

// An 8-bit coverage mask placed in target pixels.
struct CoverageMask {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> coverage;  // width x height, row by row

    bool IsEmpty() const { return width <= 0 || height <= 0; }
    // Coverage at target pixel (x, y); 0 outside the mask.
    uint8_t At(int32_t x, int32_t y) const;
};

struct TextRequest {
    std::string_view family;     // "" asks for the default face
    int styleBits = 0;           // kFontBold, kFontItalic
    float size = 0.0f;           // pixels per em; 0 means 36
    bool outline = false;        // also make the outline mask
    int32_t code = 0;            // position code
    TextPosition position;       // for codes 13..17
    std::string_view text;       // 8-bit text; CR and LF each end a line
    int32_t width = 0;           // target size in pixels
    int32_t height = 0;
};

struct TextRaster {
    bool ok = false;
    std::string error;           // why nothing could be drawn
    FontMatch font;
    int32_t size = 0;            // 16.16 pixels per em
    int32_t lineHeight = 0;      // 16.16, 1.5 em
    int32_t outlineRadius = 0;   // 16.16, size / 20
    int32_t lines = 0;
    FixedBounds bounds;          // of every outline drawn, before placement
    FixedOffset offset;          // the placement
    CoverageMask outline;        // drawn first (black), empty without outline
    CoverageMask fill;           // drawn over it in the text colour
};

// Fonts of one fontconfig configuration, their FreeType faces and the text
// rasteriser over them.  Every call is serialised by the library's mutex.
class FontLibrary {
public:
    // The process-wide library over the system's font configuration.
    static FontLibrary& Shared();

    // A library that knows only the fonts in these folders.
    explicit FontLibrary(const std::vector<std::string>& fontFolders);
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // The best face for a family name ("Arial Black") and style bits; a
    // trailing weight word of the name ("Black", "Bold", "Light" ...) asks
    // for that weight.  Another family when that one is missing; found is
    // false only when there is no usable face at all.
    FontMatch Find(std::string_view family, int styleBits);

    // Lays the text out and rasterises it into masks clipped to the target.
    // ok is false (with the reason) only when no face can be opened or the
    // size is not usable; an empty text, or one smaller than a pixel per em,
    // is ok with empty masks.
    TextRaster Render(const TextRequest& request);

private:
    FontLibrary();
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};

// The face used when a request names none or its face cannot be opened.
extern const char* const kDefaultFontFamily;

}  // namespace kivplat
