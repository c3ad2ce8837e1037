// A rectangle of one world composited into another, optionally shaded for
// its position on the way: the layer's pixels are coloured by a ShadingOptions
// record (a scale, or a light at each pixel's place) before they are laid
// "over" the target.
//
// ShadingOptions holds three enable bytes.  With `scale` each colour channel
// becomes min(white, channel x factor / 256); otherwise, with `light` or
// `shade`, the record's light shades the pixel at (x, y, 0): a derived
// record (LightShadingOptions, imaging/light) brings the light.  The
// shading runs a row at a time.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"

KIV_BEGIN_DEPTH

class XGWorld;

class ShadingOptions {
public:
    ShadingOptions() = default;
    virtual ~ShadingOptions() = default;

    bool Enabled() const { return scale != 0 || light != 0 || shade != 0; }
    // Shades `count` pixels of target row y from column x0 on.
    void ApplyRow(Pixel* row, int32_t x0, int32_t y, int32_t count) const;

    uint8_t scale = 0;
    uint8_t light = 0;
    uint8_t shade = 0;
    int32_t factor = 256;  // of the scale, in 256ths

protected:
    // The light's shading of a row; without a light the row is left.
    virtual void ShadeRow(Pixel* row, int32_t x0, int32_t y, int32_t count) const {
        (void)row, (void)x0, (void)y, (void)count;
    }
};

// Composites the rectangle `from` of `source` into `target` at `to`.
// Without options: a whole world onto a whole world of the same rectangles
// goes through CompositeWorlds, anything else through
// CompositeOffsetPixMaps.  With options: target pixel (x, y) of `to` (clipped
// to the target) takes source pixel (from.left + x - to.left, from.top + y -
// to.top) when it lies inside the source; the pixel is shaded (when an
// enable byte is set), its alpha is multiplied by the coverage / 256 (the
// opacity, truncated, times the mask's alpha at the target position / 256
// when a mask is given and not opaque; nothing at 255 and more) and it is
// laid over the target pixel (CompositeOverFast).
void CompositeRectInto(const XGWorld& source, XGWorld& target, const XGWorld* mask, const Rect& from,
                       const Rect& to, float opacity, const ShadingOptions* options);

KIV_END_DEPTH
