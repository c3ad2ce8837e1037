/*
 * Recodes each pixel between RGB and a luma plus two chroma form, with the direction and chroma
 * storage chosen by a mode. The four public functions share one runner, which hands a pass to the
 * row processor; the pass clips each rectangle to both worlds and picks a row loop built for its
 * mode. A pixel's result depends on that pixel alone, so rows can be converted in any order and
 * source and destination may be the same world.
 */
#include "BackEnd/Blur/ColorConversion.h"

#include <algorithm>

#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

namespace {

// Chroma offsets and scales: I spans +-0.596 white and Q +-0.523 white; the
// scaled form maps those spans onto 0..white (1 / 1.192 and 1 / 1.046).
constexpr float kIOffset = kIs16Bit ? 0.596f * float(kWhite) : 151.98f;
constexpr float kQOffset = kIs16Bit ? 0.523f * float(kWhite) : 133.365f;
constexpr float kHalf = kIs16Bit ? 0.5f * float(kWhite) : 127.5f;

// trunc(v) limited to 0..white (NaN gives 0).
inline Channel Level(float v) {
    // Both limits are tested before the cast, because converting a NaN or an out-of-range float to
    // an integer is undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= float(kWhite)) return Channel(kWhite);
    return Channel(int32_t(v));
}

// Mode is a template argument, so the choice of formula is settled at compile time and the pixel
// loop carries no branch for it.
template <int Mode>
inline Pixel Convert(const Pixel& p) {
    const float B = p.b, G = p.g, R = p.r;
    if constexpr (Mode == kRGBToYIQScaled || Mode == kRGBToYIQOffset) {
        const Channel y = ClampChannel(int32_t(0.114f * B + 0.587f * G + 0.299f * R + 0.5f));
        const float i = -0.321f * B - 0.275f * G + 0.596f * R;
        const float q = 0.311f * B - 0.523f * G + 0.212f * R;
        Channel ci, cq;
        if constexpr (Mode == kRGBToYIQScaled) {
            // The offset lifts the lowest chroma to 0 before scaling. With 8-bit pure red, i is
            // 151.98, and (151.98 + 151.98) * 0.8389 gives 255; pure cyan gives 0, and greys land
            // near the middle.
            ci = Level((i + kIOffset) * 0.83892614f + 0.5f);
            cq = Level((q + kQOffset) * 0.9560229f + 0.5f);
        } else {
            // Nothing is scaled here, so strong chroma is cut off: 8-bit pure red gives 151.98 +
            // 128 = 279.98, stored as 255, and the way back can't recover the excess.
            ci = Level(i + kHalf + 0.5f);
            cq = Level(q + kHalf + 0.5f);
        }
        return Pixel{cq, ci, y, p.a};
    } else {
        const float y = R;
        float i, q;
        if constexpr (Mode == kYIQScaledToRGB) {
            // Undoes the scaled storage: 255 gives 303.96 - 151.98 = 151.98 again.
            i = G * 1.192f - kIOffset;
            q = B * 1.046f - kQOffset;
        } else {
            i = G - kHalf;
            q = B - kHalf;
        }
        return Pixel{Level(y - 1.105f * i + 1.702f * q), Level(y - 0.272f * i - 0.647f * q),
                     Level(y + 0.956f * i + 0.621f * q), p.a};
    }
}

template <int Mode>
void ConvertRows(const XGWorld& source, XGWorld& destination, int32_t top, int32_t bottom, int32_t width) {
    for (int32_t y = top; y < bottom; ++y) {
        const Pixel* in = source.GetRow(y).row;
        Pixel* out = destination.GetRow(y).row;
        for (int32_t x = 0; x < width; ++x) out[x] = Convert<Mode>(in[x]);
    }
}

void RunConversion(Host* host, const XGWorld& source, XGWorld& destination, int32_t mode) {
    // A world without pixels makes the call a no-op, leaving the destination as it was.
    if (!source.HasPixels() || !destination.HasPixels()) return;
    GenericXYProcess process(host, nullptr, &destination, false, 0);
    ColorConversionPass pass(host, &source, &destination, mode);
    process.Process(&pass, kXYRowRects);
}

}  // namespace

ColorConversionPass::ColorConversionPass(Host* host, const XGWorld* source, XGWorld* destination, int32_t mode)
    : BaseGenericXYPass(host, nullptr, destination), fSource(source), fMode(mode) {}

ColorConversionPass::~ColorConversionPass() = default;

// Only the rectangle's top and bottom count; each call converts the full shared width. Rectangles
// must therefore not share rows, or an in-place run would convert those rows twice.
void ColorConversionPass::RenderRect(const Rect& rect, int32_t) {
    if (!fSource || !fWorld) return;
    const int32_t width = std::min(fSource->GetWidth(), fWorld->GetWidth());
    const int32_t top = std::max<int32_t>(rect.top, 0);
    // With a source 100 rows high and a destination of 80, a rectangle of rows 64 to 96 stops at
    // 80; one wholly below converts nothing.
    const int32_t bottom = std::min<int32_t>({rect.bottom, fSource->GetHeight(), fWorld->GetHeight()});
    switch (fMode) {
        case kRGBToYIQScaled: ConvertRows<kRGBToYIQScaled>(*fSource, *fWorld, top, bottom, width); break;
        case kYIQScaledToRGB: ConvertRows<kYIQScaledToRGB>(*fSource, *fWorld, top, bottom, width); break;
        case kRGBToYIQOffset: ConvertRows<kRGBToYIQOffset>(*fSource, *fWorld, top, bottom, width); break;
        case kYIQOffsetToRGB: ConvertRows<kYIQOffsetToRGB>(*fSource, *fWorld, top, bottom, width); break;
        default: break;
    }
}

void ConvertRGBToYIQScaled(Host* host, const XGWorld& source, XGWorld& destination) {
    RunConversion(host, source, destination, kRGBToYIQScaled);
}
void ConvertYIQScaledToRGB(Host* host, const XGWorld& source, XGWorld& destination) {
    RunConversion(host, source, destination, kYIQScaledToRGB);
}
void ConvertRGBToYIQOffset(Host* host, const XGWorld& source, XGWorld& destination) {
    RunConversion(host, source, destination, kRGBToYIQOffset);
}
void ConvertYIQOffsetToRGB(Host* host, const XGWorld& source, XGWorld& destination) {
    RunConversion(host, source, destination, kYIQOffsetToRGB);
}

KIV_END_DEPTH
