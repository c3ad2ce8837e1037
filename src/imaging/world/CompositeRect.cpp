/*
 * Lays a rectangle of one world over another, with an opacity, an optional mask and optional
 * shading. Without options the work goes to the general compositing functions. With options each
 * visible row is copied into a scratch row, shaded there by ApplyRow, weakened by opacity and
 * mask, and then composited pixel by pixel, so the source stays unchanged.
 */
#include "imaging/world/CompositeRect.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/world/Composite.h"

KIV_BEGIN_DEPTH

void ShadingOptions::ApplyRow(Pixel* row, int32_t x0, int32_t y, int32_t count) const {
    if (!Enabled() || count <= 0) return;
    // The scale wins over light and shade: when it is set, ShadeRow is not called. Alpha is left
    // alone, and a negative factor ends at 0. With factor 384 an 8-bit channel of 200 gives 300
    // and is cut to 255.
    if (scale != 0) {
        const int64_t f = factor;
        for (int32_t i = 0; i < count; ++i) {
            Pixel& p = row[i];
            p.r = Channel(std::min<int64_t>(kWhite, std::max<int64_t>(0, p.r * f / 256)));
            p.g = Channel(std::min<int64_t>(kWhite, std::max<int64_t>(0, p.g * f / 256)));
            p.b = Channel(std::min<int64_t>(kWhite, std::max<int64_t>(0, p.b * f / 256)));
        }
        return;
    }
    ShadeRow(row, x0, y, count);
}

namespace {

bool SameRect(const Rect& a, const Rect& b) {
    return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

}  // namespace

void CompositeRectInto(const XGWorld& source, XGWorld& target, const XGWorld* mask, const Rect& from,
                       const Rect& to, float opacity, const ShadingOptions* options) {
    if (!source.HasPixels() || !target.HasPixels()) return;
    if (!options) {
        const Rect whole = source.GetBounds(), targetWhole = target.GetBounds();
        if (SameRect(from, to) && from.top == 0 && from.left == 0 && SameRect(from, whole) && SameRect(to, targetWhole))
            CompositeWorlds(source, target, mask, opacity, false);
        else
            CompositeOffsetPixMaps(source, target, mask, from, to, opacity, false);
        return;
    }
    const bool withMask = mask && mask->HasPixels();
    // The clamp comes before the conversion because a float outside the int32_t range has no
    // defined integer value. An infinite or NaN opacity becomes coverage 0.
    const int32_t coverage = std::isfinite(opacity) ? int32_t(std::clamp(opacity, -1.0e6f, 1.0e6f)) : 0;
    // Target rows and columns of `to`, clipped to the target; the source
    // pixel of each must lie inside the source as well.
    const int32_t dx = int32_t(from.left) - to.left, dy = int32_t(from.top) - to.top;
    // The -dy and -dx bounds keep the source row and column from going negative. With from.top 0
    // and to.top 5, dy is -5, so rows start at 5 or later and a source 20 rows high ends them at
    // 25.
    const int32_t top = std::max({int32_t(to.top), 0, -dy}), bottom = std::min({int32_t(to.bottom), target.GetHeight(), source.GetHeight() - dy});
    const int32_t left = std::max({int32_t(to.left), 0, -dx}), right = std::min({int32_t(to.right), target.GetWidth(), source.GetWidth() - dx});
    if (top >= bottom || left >= right) return;
    const int32_t count = right - left;
    std::vector<Pixel> row(static_cast<size_t>(count));
    for (int32_t y = top; y < bottom; ++y) {
        const Pixel* from0 = source.GetRow(y + dy).row + (left + dx);
        std::copy(from0, from0 + count, row.begin());
        // The shading gets the target position after clipping, so a light stays in place when part
        // of the rectangle is cut off.
        options->ApplyRow(row.data(), left, y, count);
        Pixel* out = target.GetRow(y).row + left;
        // Outside the mask's own area nothing is taken away.
        const Pixel* m = withMask && y < mask->GetHeight() ? mask->GetRow(y).row : nullptr;
        for (int32_t i = 0; i < count; ++i) {
            Pixel p = row[size_t(i)];
            int32_t c = coverage;
            if (m && left + i < mask->GetWidth()) {
                const int32_t a = m[left + i].a;
                if (a != kWhite) c = int32_t((int64_t(c) * a) >> kProductShift);
            }
            // The lower bound of 0 stops a negative opacity from wrapping round in the unsigned
            // product's cast to a channel. At coverage 128 an 8-bit alpha of 255 becomes 127.
            if (c < 255) p.a = Channel((int64_t(p.a) * std::max(c, 0)) >> 8);
            CompositeOverFast(out[i], p);
        }
    }
}

KIV_END_DEPTH
