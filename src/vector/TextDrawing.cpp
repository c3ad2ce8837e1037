// Labels drawn into pixel worlds through the vector engine's fonts.
#include "vector/TextDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/LString.h"
#include "platform/PlatformFonts.h"
#include "vector/FontBank.h"
#include "vector/Rasterizer.h"
#include "vector/TextShape.h"

KIV_BEGIN_DEPTH

using KIV7_AVX::StLock;

namespace {

constexpr uint8_t kCaptionAlpha = 192;
constexpr long kForever = 0x7FFFFFFF;

// Saturates instead of wrapping. At 36 pixels the line step is 54, so from line index 607 on
// (32778 pixels) the offset stays at the Fixed maximum.
Fixed ClampFixed(int64_t v) { return Fixed(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

bool DrawTextStyle(XGWorld& world, Pixel32 colour, const char* text, const char* face, int16_t flags, float size,
                   int32_t code, kivplat::TextPosition position, std::string* error) {
    // The style only points at this buffer, so it has to live until DrawTextLines returns.
    Str255 name;
    CToPStr(face, name);
    TextLabelStyle style;
    style.faceName = name;
    style.flags = flags;
    style.size = size;
    style.positionCode = code;
    const size_t length = text ? std::strlen(text) : 0;
    const int32_t count = int32_t(std::min<size_t>(length, size_t(INT32_MAX)));
    return DrawTextLines(world, colour, count, text, &style, position, error);
}

// Sets one line: 8-bit bytes through a one-byte character map as they
// stand; for a font that reads 16-bit code units, the label's characters
// as Unicode code units.
void SetLine(TextShape& shape, LFont& font, std::string_view line, const FixedPoint& origin) {
    // SetText is given a byte count, hence twice the number of units. A line of a single byte
    // takes the plain path for either kind of font.
    if (font.bytesPerChar == 2 && line.size() > 1) {
        const std::vector<uint16_t> units = kivplat::DecodeLabelText(line);
        shape.SetText(int32_t(units.size() * 2), units.data(), origin);
    } else {
        shape.SetText(int32_t(line.size()), line.data(), origin);
    }
}

}  // namespace

bool DrawTextLines(XGWorld& world, Pixel32 colour, int32_t byteCount, const char* text,
                   const TextLabelStyle* style, kivplat::TextPosition position, std::string* error) {
    // Declared first so that it is released last, after the shape, the face and the picture are
    // gone.
    StLock lock(FontMutex(), kForever);
    Fixed size = 0x240000;
    if (style && style->size != 0.0f) {
        const float s = style->size * 65536.0f + 0.5f;
        // Written as negated tests so that NaN fails too, before the conversion to Fixed, which is
        // undefined out of range. A size of -3 is an error, while 0.5 passes and is then left
        // undrawn.
        if (!(s >= 1.0f) || !(s < 2147483648.0f)) {
            if (error) *error = "text size " + std::to_string(style->size) + " is not usable";
            return false;
        }
        size = Fixed(s);
        // Below a pixel per em a label is not legible: nothing is drawn.
        if (size < kFixedOne) return true;
    }
    const uint32_t word = uint32_t(colour.a) << 24 | uint32_t(colour.r) << 16 | uint32_t(colour.g) << 8 | colour.b;

    TextFace face;
    std::vector<std::unique_ptr<BaseFaceLayer>> layers;
    if (style && (style->flags & kTextShadowed)) {
        // The shadow keeps the label's alpha but is black, and it sits a twentieth of the size
        // lower, 1.8 pixels at 36. It comes ahead of the main fill in the list.
        auto shadow = std::make_unique<FillFaceLayer>(1, word & 0xFF000000u);
        Mapping down;
        MoveMapping(down, 0, size / 20);
        shadow->SetPostMapping(down);
        layers.push_back(std::move(shadow));
    }
    layers.push_back(std::make_unique<FillFaceLayer>(1, word));
    face.ReplaceLayers(-1, 0, std::move(layers));

    LFont* font = nullptr;
    if (style && style->faceName) font = GetFont(style->faceName, uint16_t(style->flags & 3));
    if (!font) {
        Str255 fallback;
        CToPStr(kivplat::kDefaultFontFamily, fallback);
        // The fallback drops the style bits, but a shadow asked for by the flags is kept, as the
        // layers are already set.
        font = GetFont(fallback, 0);
    }
    if (!font) {
        if (error) *error = "no font could be opened for the label";
        return false;
    }
    try {
        font->SetEncoding(0, 0);
    } catch (int32_t) {
        if (error) *error = "the label's font has no readable character map";
        return false;
    }
    TextShape shape;
    shape.SetFont(font);
    shape.SetSize(size);
    shape.SetFace(face);
    VectorPicture picture;

    // Lines are one and a half times the size apart: 54 pixels for a size of 36.
    const int32_t h = int32_t((int64_t(size) * 3) >> 1);
    const std::string_view all(text ? text : "", text && byteCount > 0 ? size_t(byteCount) : 0);
    int32_t lineIndex = 0;
    size_t start = 0;
    // Running one step past the end sets a last line that has no break. CR and LF each end a line,
    // so "A\r\nB" puts B at line index 2, with an empty line between.
    for (size_t i = 0; i <= all.size(); ++i) {
        if (i < all.size() && all[i] != '\r' && all[i] != '\n') continue;
        if (i == all.size() && start == i) break;  // a break at the very end adds no line
        if (i > start) {
            SetLine(shape, *font, all.substr(start, i - start), FixedPoint{0, ClampFixed(int64_t(lineIndex) * h)});
            shape.AppendToPicture(picture);
        }
        ++lineIndex;
        start = i + 1;
    }

    // Checked only now, so a missing font is reported even for a world without pixels.
    if (!world.HasPixels() || picture.Count() == 0) return true;
    XIImage* image = world.GetImage();
    RasterTarget target;
    target.depth = kIs16Bit ? 2 : 1;
    const int32_t width = world.GetWidth(), height = world.GetHeight();
    // The rectangle holds 16-bit coordinates, so drawing stops at 32767, while placement below
    // uses the full size.
    target.bounds = MakeRect(0, 0, int16_t(std::min(height, 32767)), int16_t(std::min(width, 32767)));
    auto* base = static_cast<uint8_t*>(image->GetBaseAddress());
    int32_t rowBytes = image->GetRowBytes();
    if (image->IsBottomUp()) {
        // The top row is the last one in memory, so the base moves there and the step turns
        // negative. With 100 rows of 400 bytes it moves by 39600 and steps by -400.
        base += intptr_t(rowBytes) * (height - 1);
        rowBytes = -rowBytes;
    }
    target.base = base;
    target.rowBytes = rowBytes;

    // Read once all lines are in, so the block is placed as a whole.
    const FixedRect b = picture.GetBounds();
    const kivplat::FixedBounds bounds{b.left, b.top, b.right, b.bottom};
    const int32_t code = style ? style->positionCode : 0;
    const kivplat::FixedOffset o = kivplat::PlaceText(code, bounds, width, height, position);
    Mapping m = picture.GetMapping();
    MoveMapping(m, ClampFixed(o.dx), ClampFixed(o.dy));
    picture.SetMapping(m);
    picture.Draw(target, 0);
    return true;
}

// A width of 1920 with scale 20 gives 3840 / 60 = 64 pixels. Scale must not be zero, which
// DrawLabel checks first.
float LabelPointSize(int32_t worldWidth, float scale) { return 2.0f * float(worldWidth) / (3.0f * scale); }

bool DrawLabel(XGWorld& world, const char* text, float scale, int32_t alpha, int32_t anchor,
               kivplat::TextPosition point, std::string* error) {
    if (!(scale > 0.0f) || !std::isfinite(scale)) {
        if (error) *error = "label scale " + std::to_string(scale) + " is not a positive number";
        return false;
    }
    // Clamped before narrowing: 300 becomes 255 rather than wrapping to 44.
    const Pixel32 white{255, 255, 255, uint8_t(std::clamp<int32_t>(alpha, 0, 255))};
    return DrawTextStyle(world, white, text, kivplat::kDefaultFontFamily, kTextShadowed,
                         LabelPointSize(world.HasPixels() ? world.GetWidth() : 0, scale), anchor, point, error);
}

// At a height of 1080 the title is 90 pixels and the subtitle 45. Each is tried on its own, so a
// failed title does not stop the subtitle, and a null one is skipped without counting as a
// failure.
bool DrawCaptions(XGWorld& world, const char* title, const char* subtitle) {
    const Pixel32 white{255, 255, 255, kCaptionAlpha};
    const float height = world.HasPixels() ? float(world.GetHeight()) : 0.0f;
    bool ok = true;
    std::string error;
    if (title && !DrawTextStyle(world, white, title, kivplat::kDefaultFontFamily, kTextShadowed, height / 12.0f, 0,
                                {}, &error)) {
        std::fprintf(stderr, "KIV: caption not drawn (%s): %s\n", error.c_str(), title);
        ok = false;
    }
    if (subtitle && !DrawTextStyle(world, white, subtitle, kivplat::kDefaultFontFamily, kTextShadowed,
                                   height / 24.0f, 4, {}, &error)) {
        std::fprintf(stderr, "KIV: caption not drawn (%s): %s\n", error.c_str(), subtitle);
        ok = false;
    }
    return ok;
}

// There is no result to check: a failure, such as a scale of 0, goes to stderr and the frame stays
// without its label.
void DrawFrameLabel(XGWorld& world, const char* text, int32_t scale, int32_t alpha, int32_t anchor) {
    std::string error;
    if (!DrawLabel(world, text, float(scale), alpha, anchor, {}, &error))
        std::fprintf(stderr, "KIV: label not drawn (%s): %s\n", error.c_str(), text ? text : "");
}

KIV_END_DEPTH
