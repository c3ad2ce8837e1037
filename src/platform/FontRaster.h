// Font look-up for the platform's fonts: faces found by family name
// through fontconfig, and where a label's bounds are placed by its position
// code.  The labels themselves are drawn by the vector engine's fonts.
//
// Geometry is kept in 16.16 fixed point with y pointing down; a label's
// origin is its first line's baseline at the left edge, so the top of the
// text is normally negative.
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

// Fonts of one fontconfig configuration.  Every call is serialised by the
// library's mutex.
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

private:
    FontLibrary();
    struct Impl;
    std::unique_ptr<Impl> fImpl;
};

// The face used when a request names none or its face cannot be opened.
extern const char* const kDefaultFontFamily;

}  // namespace kivplat
