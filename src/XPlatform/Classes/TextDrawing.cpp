// Text drawing into pixel worlds over the font rasteriser.
#include "XPlatform/Classes/TextDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "XPlatform/Classes/XGWorld.h"
#include "XPlatform/Toolbox/LString.h"
#include "XPlatform/Classes/CompositeOverWithOpacity.h"

// Text goes in as a style plus bytes and comes out as coverage masks that are blended over the
// world. The label and caption entries work out a size and an anchor, DrawTextStyle packs these
// into a style, and DrawTextLines turns the style into a request for the shared font library.
// Errors travel up as a false result with a message; DrawCaptions and DrawFrameLabel, at the top,
// print it to stderr.
KIV_BEGIN_DEPTH

namespace {

constexpr uint8_t kCaptionAlpha = 192;

// Lays `colour` over the world through a coverage mask scaled by alpha.
void CompositeMask(XGWorld& world, const kivplat::CoverageMask& mask, Pixel colour, uint8_t alpha) {
    if (mask.IsEmpty() || alpha == 0) return;
    // Coverage x alpha as an opacity of this depth, once per call.
    int32_t opacity[256];
    // 65025 is 255 x 255, and half of it is added to round to nearest. At 8 bits, coverage 128
    // with alpha 192 gives (6266880 + 32512) / 65025 = 96; 255 with 255 gives exactly kWhite.
    for (int32_t c = 0; c < 256; ++c)
        opacity[c] = int32_t((int64_t(c) * alpha * kWhite + 65025 / 2) / 65025);
    // The mask may hang over any edge of the world, so only the overlap is walked; with no overlap
    // the loops do not run.
    const int32_t top = std::max(mask.top, 0);
    const int32_t bottom = std::min(mask.top + mask.height, world.GetHeight());
    const int32_t left = std::max(mask.left, 0);
    const int32_t right = std::min(mask.left + mask.width, world.GetWidth());
    for (int32_t y = top; y < bottom; ++y) {
        // Shifted back by the mask's left edge so that the world's x indexes it directly: with
        // left 5, cover[5] is the first byte of the mask row.
        const uint8_t* cover = mask.coverage.data() + size_t(y - mask.top) * size_t(mask.width) - mask.left;
        Pixel* row = world.GetRow(y).row;
        for (int32_t x = left; x < right; ++x)
            if (cover[x]) CompositeOverWithOpacity(row[x], colour, opacity[cover[x]]);
    }
}

bool DrawTextStyle(XGWorld& world, Pixel32 colour, const char* text, const char* face, int16_t flags, float size,
                   int32_t code, kivplat::TextPosition position, std::string* error) {
    Str255 name;
    CToPStr(face, name);
    TextLabelStyle style;
    style.faceName = name;
    style.flags = flags;
    style.size = size;
    style.positionCode = code;
    // Null text counts as empty, and the length is capped to what the 32-bit byte count can hold.
    const size_t length = text ? std::strlen(text) : 0;
    const int32_t count = int32_t(std::min<size_t>(length, size_t(INT32_MAX)));
    return DrawTextLines(world, colour, count, text, &style, position, error);
}

}  // namespace

bool DrawTextLines(XGWorld& world, Pixel32 colour, int32_t byteCount, const char* text,
                   const TextLabelStyle* style, kivplat::TextPosition position, std::string* error) {
    kivplat::TextRequest request;
    std::string face;
    if (style) {
        // The face name is a Pascal string: byte 0 holds the length and the characters follow.
        // Without a name the family stays empty.
        if (style->faceName)
            face.assign(reinterpret_cast<const char*>(style->faceName) + 1, style->faceName[0]);
        // Only bold and italic pass through as style bits; the outline flag has its own field in
        // the request.
        request.styleBits = style->flags & (kivplat::kFontBold | kivplat::kFontItalic);
        request.size = style->size;
        request.outline = (style->flags & kTextOutlined) != 0;
        request.code = style->positionCode;
    }
    request.family = face;
    request.position = position;
    if (text && byteCount > 0) request.text = std::string_view(text, size_t(byteCount));
    // A world without pixels is still rendered, at size 0 x 0, so a render error is reported even
    // when there is nothing to draw on.
    const bool hasPixels = world.HasPixels();
    request.width = hasPixels ? world.GetWidth() : 0;
    request.height = hasPixels ? world.GetHeight() : 0;

    const kivplat::TextRaster raster = kivplat::FontLibrary::Shared().Render(request);
    if (!raster.ok) {
        if (error) *error = raster.error;
        return false;
    }
    if (!hasPixels) return true;
    const Pixel black{0, 0, 0, Channel(kWhite)};
    const Pixel fill{FromChannel8(colour.b), FromChannel8(colour.g), FromChannel8(colour.r), FromChannel8(colour.a)};
    // The outline goes down first, so that the fill lies on top where the two overlap.
    CompositeMask(world, raster.outline, black, colour.a);
    CompositeMask(world, raster.fill, fill, colour.a);
    return true;
}

// Two thirds of the world width divided by the scale: width 1920 with scale 20 gives 3840 / 60 =
// 64. The scale must not be 0, which DrawLabel checks before calling.
float LabelPointSize(int32_t worldWidth, float scale) {
    return 2.0f * float(worldWidth) / (3.0f * scale);
}

bool DrawLabel(XGWorld& world, const char* text, float scale, int32_t alpha, int32_t anchor,
               kivplat::TextPosition point, std::string* error) {
    // Written as a negated comparison so that NaN is refused too, along with zero, negative and
    // infinite scales.
    if (!(scale > 0.0f) || !std::isfinite(scale)) {
        if (error) *error = "label scale " + std::to_string(scale) + " is not a positive number";
        return false;
    }
    // Clamped before the cast, which would otherwise wrap an alpha of 300 to 44.
    const Pixel32 white{255, 255, 255, uint8_t(std::clamp<int32_t>(alpha, 0, 255))};
    return DrawTextStyle(world, white, text, kivplat::kDefaultFontFamily, kTextOutlined,
                         LabelPointSize(world.HasPixels() ? world.GetWidth() : 0, scale), anchor, point, error);
}

bool DrawCaptions(XGWorld& world, const char* title, const char* subtitle) {
    const Pixel32 white{255, 255, 255, kCaptionAlpha};
    const float height = world.HasPixels() ? float(world.GetHeight()) : 0.0f;
    bool ok = true;
    std::string error;
    // The title is a twelfth of the world height and the subtitle half that: 90 and 45 at height
    // 1080. A null string is skipped without counting as a failure, and a failed title does not
    // stop the subtitle.
    if (title && !DrawTextStyle(world, white, title, "Arial Black", kTextOutlined, height / 12.0f, 0, {}, &error)) {
        std::fprintf(stderr, "KIV: caption not drawn (%s): %s\n", error.c_str(), title);
        ok = false;
    }
    if (subtitle &&
        !DrawTextStyle(world, white, subtitle, "Arial Black", kTextOutlined, height / 24.0f, 4, {}, &error)) {
        std::fprintf(stderr, "KIV: caption not drawn (%s): %s\n", error.c_str(), subtitle);
        ok = false;
    }
    return ok;
}

void DrawFrameLabel(XGWorld& world, const char* text, int32_t scale, int32_t alpha, int32_t anchor) {
    std::string error;
    if (!DrawLabel(world, text, float(scale), alpha, anchor, {}, &error))
        std::fprintf(stderr, "KIV: label not drawn (%s): %s\n", error.c_str(), text ? text : "");
}

KIV_END_DEPTH
