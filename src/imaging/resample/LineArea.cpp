/*
 * Draws the part of a textured polygon that falls in one destination row. Run orients the strip,
 * then for each column takes the covered area, finds the texture points on the strip's upper and
 * lower boundary, averages the texture box around them, shades it and plots it. The averaging
 * works in two stages, weighted row sums and then a division by the box area, and both must use
 * the same weight scale. Shading works on the averaged colour, so it costs one evaluation per
 * pixel and leaves alpha alone. Boundary reads the oriented members that Run fills, so Run has to
 * call Orient first.
 */
#include "imaging/resample/LineArea.h"

#include <algorithm>
#include <cmath>

#include "XPlatform/Classes/PixelOps.h"
#include "imaging/light/LightApply.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {

using Point3 = AreaShading::Point3;

TexturePoint Lerp(const TexturePoint& a, const TexturePoint& b, float t) {
    return {a.row + (b.row - a.row) * t, a.column + (b.column - a.column) * t};
}

// Where x lies between a and b (0 when they coincide), clamped to 0..1.
float Fraction(float x, float a, float b) { return a == b ? 0.0f : std::clamp((x - a) / (b - a), 0.0f, 1.0f); }

// A shaded channel: values below 0 or above white give white.
Channel ClampShade(int64_t v) { return Channel(v < 0 || v > kWhite ? kWhite : v); }

float Length(const Point3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float Dot(const Point3& a, const Point3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// ---------------------------------------------------------------- texture average

void BoxAverageRow(uint64_t sums[4], const Pixel* row, int32_t x, int32_t width) {
    // The range 1.5 to 2.5 gives first 1, last 2 and both fractions 128, so texels 1 and 2 count
    // half each. When the range ends exactly on a texel border, last is one past the final texel;
    // its fraction is then 0 and it is not read.
    const int32_t first = x >> 16, last = (x + width) >> 16;
    auto add = [&](int32_t i, uint32_t w) {
        const Pixel& p = row[i];
        if constexpr (kIs16Bit) {
            // 16-bit sums: whole texels as they are, partial ones (c x f) >> 8.
            sums[0] += (uint64_t(p.b) * w) >> 8;
            sums[1] += (uint64_t(p.g) * w) >> 8;
            sums[2] += (uint64_t(p.r) * w) >> 8;
            sums[3] += (uint64_t(p.a) * w) >> 8;
        } else {
            sums[0] += uint64_t(p.b) * w;
            sums[1] += uint64_t(p.g) * w;
            sums[2] += uint64_t(p.r) * w;
            sums[3] += uint64_t(p.a) * w;
        }
    };
    const uint32_t startFraction = uint32_t(x >> 8) & 255u, endFraction = uint32_t((x + width) >> 8) & 255u;
    // Both ends lie in one texel, so the weight is the difference of the fractions. A range too
    // narrow to move the 8-bit fraction adds nothing.
    if (first == last) {
        if (endFraction > startFraction) add(first, endFraction - startFraction);
        return;
    }
    add(first, 256u - startFraction);
    for (int32_t i = first + 1; i < last; ++i) add(i, 256u);
    if (endFraction != 0) add(last, endFraction);
}

// The area is 65536 per whole texel. The floor of 2 keeps the 8-bit divisor from becoming 0: an
// area of 1 would give 255 >> 8 = 0, while 2 gives 1.
void NormalizeBoxSums(Pixel& out, const uint64_t sums[4], uint64_t area) {
    const uint64_t a = std::max<uint64_t>(area, 2);
    Channel* channels[4] = {&out.b, &out.g, &out.r, &out.a};
    if constexpr (kIs16Bit) {
        // Sums are one channel value per whole texel, the area 65536 per
        // texel: exact rounded quotient.
        for (int i = 0; i < 4; ++i)
            *channels[i] = Channel(std::min<uint64_t>((sums[i] * 65536 + a / 2) / a, uint64_t(kWhite)));
    } else if (a > 16777215u) {
        // For areas from 256 texels up the factor 256 is taken out of the divisor instead of being
        // multiplied into the sum. 300 texels of value 100 give a sum of 7680000 and f = 76500,
        // and the quotient 100.39 is cut to 100.
        const uint64_t f = ((a >> 8) * 255u) >> 8;
        for (int i = 0; i < 4; ++i) *channels[i] = Channel(std::min<uint64_t>(sums[i] / f, 255u));
    } else {
        // The 255/256 factor makes a uniform area return its value.
        const uint64_t e = (a * 255u) >> 8;
        // One whole texel of value 200 has the sum 51200 and e = 65280, so 51200 x 256 / 65280 =
        // 200.78 gives 200. A value of 255 comes out as 256, which is why the limit is needed.
        for (int i = 0; i < 4; ++i) *channels[i] = Channel(std::min<uint64_t>(sums[i] * 256u / e, 255u));
    }
}

// Applies the fractional weights of BoxAverageRow a second time, vertically. Only rows are checked
// against the texture, so the caller must pass a column range that lies within the row.
void BoxAverage(Pixel& out, const LineAreaParams& t, int32_t y, int32_t height, int32_t x, int32_t width) {
    const int32_t first = y >> 16, last = (y + height) >> 16;
    const uint32_t startFraction = uint32_t(y >> 8) & 255u, endFraction = uint32_t((y + height) >> 8) & 255u;
    uint64_t sums[4] = {0, 0, 0, 0};
    auto addRow = [&](int32_t r, uint32_t weight) {
        // Rows outside the texture add nothing, yet the area below still counts them, so a box
        // reaching over the top or bottom fades towards zero. This also covers a negative y.
        if (r < 0 || r >= t.textureRows) return;
        const Pixel* row = reinterpret_cast<const Pixel*>(reinterpret_cast<const uint8_t*>(t.texture) +
                                                          ptrdiff_t(r) * t.textureRowBytes);
        uint64_t rowSums[4] = {0, 0, 0, 0};
        BoxAverageRow(rowSums, row, x, width);
        // Dividing the partial rows by 256 here keeps the sums on the scale of a single row, which
        // NormalizeBoxSums expects.
        for (int i = 0; i < 4; ++i) sums[i] += weight == 256u ? rowSums[i] : (rowSums[i] * weight) >> 8;
    };
    if (first == last) {
        if (endFraction > startFraction) addRow(first, endFraction - startFraction);
    } else {
        addRow(first, 256u - startFraction);
        for (int32_t r = first + 1; r < last; ++r) addRow(r, 256u);
        if (endFraction != 0) addRow(last, endFraction);
    }
    // The product of two 16.16 sides is formed in 64 bits and brought back to 65536 per texel: 2 x
    // 1.5 texels give 131072 x 98304 >> 16 = 196608, which is three texels.
    NormalizeBoxSums(out, sums, (uint64_t(uint32_t(height)) * uint64_t(uint32_t(width))) >> 16);
}

// ---------------------------------------------------------------- shading

AreaShading::~AreaShading() = default;

Point3 AreaShading::MapPosition(float x, float y) const { return {x, y, 0.0f}; }

bool AreaShading::DoubledRows() const { return host && host->IsRenderingFields(); }

void AreaShading::Ambient(Pixel& pixel) const {
    // Flat: c x F >> 8 below 0x10000 (8 bits), >> 15 below 0x40008000 (16
    // bits); white above.
    constexpr uint64_t kLimit = kIs16Bit ? 0x40008000u : 0x10000u;
    // With 8-bit channels, a factor of 128 turns 200 into 25600 >> 8 = 100. The limit is tested
    // before the shift, so a factor above the neutral one saturates at white instead of wrapping.
    auto flat = [this](Channel c) {
        const uint64_t v = uint64_t(c) * ambient8;
        return v < kLimit ? Channel(std::min<uint64_t>(v >> kProductShift, uint64_t(kWhite))) : Channel(kWhite);
    };
    pixel.b = flat(pixel.b);
    pixel.g = flat(pixel.g);
    pixel.r = flat(pixel.r);
}

// Lights the whole area by the single point at its centre: x = 4 and width = 2 evaluate column 5,
// plus the offset. The flat ambient mode needs no position and returns first.
void AreaShading::ShadeArea(Pixel& pixel, float x, float width, float y, float height) const {
    if (ambientOnly) {
        Ambient(pixel);
        return;
    }
    Shade(pixel, MapPosition(x + width / 2.0f + offsetX, y + height / 2.0f + offsetY));
}

void AreaShading::ShadeAt(Pixel& pixel, float x, float y) const {
    if (ambientOnly) {
        Ambient(pixel);
        return;
    }
    Shade(pixel, MapPosition(x + offsetX, y + offsetY));
}

// Takes row before column, the reverse of ShadeAt, and uses them directly as the point, without
// MapPosition or the offsets.
void AreaShading::ShadePoint(Pixel& pixel, float row, float column) const {
    if (ambientOnly) {
        Ambient(pixel);
        return;
    }
    Shade(pixel, {column, row, 0.0f});
}

// Computes diffuse and highlight factors from the light and eye directions and combines them with
// the ambient factor per channel. The normal is used at the length it has, so anything other than
// unit length scales both factors.
void AreaShading::Shade(Pixel& pixel, const Point3& p) const {
    if (!normal) return;
    const Point3& n = *normal;
    const bool doubled = DoubledRows();
    Point3 l{p[0] - lightPosition[0], p[1] - lightPosition[1], p[2] - lightPosition[2]};
    // In field rendering a row step stands for two picture rows, so vertical distances are doubled
    // before lengths are taken; otherwise the angles would be wrong.
    if (doubled) l[1] *= 2.0f;
    const float ll = Length(l);
    auto specular = [&]() -> int64_t {
        if (!specularTable) return 0;
        Point3 v{p[0] - eyePosition[0], p[1] - eyePosition[1], p[2] - eyePosition[2]};
        if (doubled) v[1] *= 2.0f;
        const float lv = Length(v);
        Point3 h{0, 0, 0};
        // A light or eye lying exactly on the point has length 0 and contributes no direction,
        // which avoids a division by zero.
        for (int i = 0; i < 3; ++i) h[i] = (ll > 0 ? l[i] / ll : 0.0f) + (lv > 0 ? v[i] / lv : 0.0f);
        // h is the sum of two unit vectors and can be up to 2 long, so half its product with a
        // unit normal stays within -1 to 1 for the table lookup.
        return (int64_t(LookupSpecular(specularTable, Dot(n, h) / 2.0f)) * specularScale) >> 16;
    };
    const uint8_t colour[3] = {lightBlue, lightGreen, lightRed};
    Channel* channels[3] = {&pixel.b, &pixel.g, &pixel.r};
    if constexpr (kIs16Bit) {
        // Diffuse and specular factors as floats; a channel above 32768.0
        // becomes white, others are truncated.
        auto level = [](float v) { return v > 32768.0f ? Channel(kWhite) : Channel(int32_t(v)); };
        float s = 0.0f;
        if (specularOn && specularTable) {
            Point3 v{p[0] - eyePosition[0], p[1] - eyePosition[1], p[2] - eyePosition[2]};
            if (doubled) v[1] *= 2.0f;
            const float lv = Length(v);
            Point3 h{0, 0, 0};
            for (int i = 0; i < 3; ++i) h[i] = (ll > 0 ? l[i] / ll : 0.0f) + (lv > 0 ? v[i] / lv : 0.0f);
            s = float(LookupSpecular(specularTable, Dot(n, h) / 2.0f)) * (1.0f / 65536.0f) * float(specularScale);
        }
        const float a8 = float(ambient8) * (1.0f / 32768.0f);
        if (diffuseOn) {
            const float d =
                ll > 0.0f ? std::fabs(Dot(l, n) / ll) * float(intensity) * (1.0f / 256.0f) : 0.0f;
            // White light without a highlight takes its ambient part from ambient8 and leaves out
            // the colour. The other combinations use ambient16 together with the light's colour,
            // so both fields must be set to match the flags.
            const float a = colouredLight || specularOn ? float(ambient16) * (1.0f / 65536.0f) : a8;
            for (int i = 0; i < 3; ++i) {
                const float k = colouredLight || specularOn ? float(colour[i]) * (1.0f / 256.0f) : 1.0f;
                // With k = 1, d = 0.5 and a = 0.25, a channel of 20000 becomes 15000.
                float v = (k * d + a) * float(*channels[i]);
                // Highlights of up to 2 levels are dropped. Under a white light the highlight is
                // added untinted, even though k still scales the diffuse part.
                if (specularOn && s > 2.0f) v += (colouredLight ? k : 1.0f) * s;
                *channels[i] = level(v);
            }
            return;
        }
        if (!specularOn) return;
        for (int i = 0; i < 3; ++i) {
            const float c = float(*channels[i]), k = float(colour[i]) * (1.0f / 256.0f);
            // Without diffuse there are three forms: a tinted highlight over the ambient colour, a
            // plain highlight over the ambient colour, or a plain highlight added to the unchanged
            // colour.
            if (colouredLight) *channels[i] = level(c * a8 + s * k);
            else if (scaledSpecular) *channels[i] = level(c * a8 + s);
            else *channels[i] = level(c + s);
        }
        return;
    }
    if (diffuseOn) {
        // The absolute value lights both sides of the surface alike. At 60 degrees to the normal
        // an intensity of 256 gives d = 128; a light on the point itself gives 0.
        const int64_t d = ll > 0.0f ? int64_t(std::fabs(Dot(l, n) / ll * float(intensity))) : 0;
        if (specularOn) {
            const int64_t s = specular();
            for (int i = 0; i < 3; ++i) {
                const int64_t c = *channels[i], k = colour[i];
                // d and k carry 8 fraction bits each, so lit has 16 and the highlight must be
                // raised to match before adding. With d = 128, k = 255, no ambient and c = 200,
                // lit is 6528000, which shifts down to 99.
                const int64_t lit = (d * k + ambient16) * c;
                *channels[i] = ClampShade(colouredLight ? (k * s * 256 + lit) >> 16 : ((s << 16) + lit) >> 16);
            }
        } else {
            for (int i = 0; i < 3; ++i) {
                const int64_t c = *channels[i], k = colour[i];
                *channels[i] = ClampShade(colouredLight ? ((int64_t(ambient16) + d * k) * c) >> 16
                                                        : ((d + ambient8) * c) >> 8);
            }
        }
        return;
    }
    if (!specularOn) return;
    const int64_t s = specular();
    for (int i = 0; i < 3; ++i) {
        const int64_t c = *channels[i], k = colour[i];
        // The highlight is multiplied by k or by 256 so that it shares the 8 fraction bits of c x
        // ambient8. With a highlight of 100, k = 128 adds 50 levels and the untinted form adds
        // 100.
        if (colouredLight) *channels[i] = ClampShade((c * ambient8 + s * k) >> 8);
        else if (scaledSpecular) *channels[i] = ClampShade((c * ambient8 + s * 256) >> 8);
        else *channels[i] = ClampShade(c + s);
    }
}

// ---------------------------------------------------------------- the row

LineArea::~LineArea() = default;

// Combines three factors: the area coverage, the mask's alpha and the opacity chosen by alphaMode.
// The mask is indexed by the same column as the destination.
void LineArea::Plot(int32_t column, const Pixel& colour, int32_t coverage) const {
    if (coverage <= 0) return;
    Pixel& q = destination[column];
    const LineAreaParams& p = *params;
    // A direct copy: even slight coverage writes the full colour, and the mask and the fixed
    // colour are not consulted.
    if (p.alphaMode == 3) {
        q = colour;
        return;
    }
    const int32_t a = p.alphaMode == 1 ? int32_t(colour.a) : p.alphaMode == 2 ? kWhite - int32_t(colour.a) : kWhite;
    if (mask) coverage = (coverage * int32_t(mask[column].a)) >> kProductShift;
    // Coverage runs 0..white: 255 at 8 bits, 0x8000 at 16 bits.
    if (p.alphaOnly) {
        // Alpha is replaced, not blended, and colour stays. With 8-bit channels, coverage 128 and
        // a = 200 store 100.
        q.a = Channel(coverage > kWhite - 1 ? a : (coverage * a) >> kProductShift);
        return;
    }
    if (a == 0) return;
    Pixel c = colour;
    if (p.fixedColour) {
        // The fixed colour replaces the texel's colour after a has been read, so the texture's
        // alpha still shapes the result.
        c.b = FromChannel8(p.fixedBlue);
        c.g = FromChannel8(p.fixedGreen);
        c.r = FromChannel8(p.fixedRed);
    }
    // Full coverage takes a as it is, because the product would lose a level: 255 x 255 >> 8 is
    // 254.
    c.a = Channel(coverage < kWhite ? (coverage * a) >> kProductShift : a);
    CompositeOverFast(q, c);
}

// Averages the upright box around the four points, not the quad itself, so the order of the points
// does not matter. Clamping comes first and keeps the box inside the texture.
void LineArea::SampleArea(Pixel& out, const TexturePoint& p0, const TexturePoint& p1, const TexturePoint& p2,
                          const TexturePoint& p3) const {
    const LineAreaParams& t = *params;
    out = Pixel{};
    // This opaque black is what remains when the box has no width or height, for instance when the
    // points lie wholly outside the texture.
    out.a = Channel(kWhite);
    const float cols = float(t.textureColumns), rows = float(t.textureRows);
    const float x0f = std::clamp(std::min({p0.column, p1.column, p2.column, p3.column}), 0.0f, cols);
    const float x1f = std::clamp(std::max({p0.column, p1.column, p2.column, p3.column}), 0.0f, cols);
    const float y0f = std::clamp(std::min({p0.row, p1.row, p2.row, p3.row}), 0.0f, rows);
    const float y1f = std::clamp(std::max({p0.row, p1.row, p2.row, p3.row}), 0.0f, rows);
    // Grows a box narrower than one texel towards one texel, so enlarged textures blend between
    // neighbours. From start 2.5 and width 0.5 it becomes 2.25 to 3.25. At the texture's ends just
    // the inner side grows, which keeps the box from leaving the texture.
    auto widen = [](int32_t& start, int32_t& extent, int32_t size) {
        if (extent >= 65536) return;
        const int32_t e = (65536 - extent) / 2;
        if (start >= e) {
            start -= e;
            extent += e;
        }
        if (start + extent + e < size) extent += e;
    };
    int32_t x = int32_t(x0f * 65536.0f), w = int32_t((x1f - x0f) * 65536.0f);
    int32_t y = int32_t(y0f * 65536.0f), h = int32_t((y1f - y0f) * 65536.0f);
    widen(x, w, t.textureWidth16);
    widen(y, h, t.textureHeight16);
    if (w != 0 && h != 0) BoxAverage(out, t, y, h, x, w);
    // Uses the widened box, whose centre can differ from that of the original points near the
    // texture's ends.
    if (t.shading && t.shader)
        t.shader->ShadeArea(out, float(x) / 65536.0f, float(w) / 65536.0f, float(y) / 65536.0f,
                            float(h) / 65536.0f);
}

void LineArea::Orient(float& a, float& d, float& b, float& c, TexturePoint& ta, TexturePoint& td, TexturePoint& tb,
                      TexturePoint& tc) const {
    a = xA, d = xD, b = xB, c = xC;
    ta = tA, td = tD, tb = tB, tc = tC;
    // The bottom crossings decide and the top ones settle a tie. Texture points are swapped
    // together with their edges, so the picture stays attached to its corners.
    const bool secondRight = xC > xD || (xC == xD && xB > xA);
    if (!secondRight) {
        std::swap(a, b);
        std::swap(d, c);
        std::swap(ta, tb);
        std::swap(td, tc);
    }
}

float LineArea::CoveredArea(float x0) const {
    // The profile is piecewise linear: integrate it exactly between its
    // break points.
    float a, d, b, c;
    TexturePoint ta, td, tb, tc;
    Orient(a, d, b, c, ta, td, tb, tc);
    // The profile rises from s over the width g and falls over the width h down to e. A vertical
    // edge has width 0 and becomes a step, so its division is skipped.
    const float s = std::min(a, d), g = std::fabs(a - d);
    const float e = std::max(b, c), h = std::fabs(b - c);
    auto profile = [&](float x) {
        if (x <= s || x >= e) return 0.0f;
        float v = 1.0f;
        if (g > 0.0f) v = std::min(v, (x - s) / g);
        if (h > 0.0f) v = std::min(v, (e - x) / h);
        return v * height;
    };
    const float x1 = x0 + 1.0f;
    float points[8] = {x0, x1};
    int n = 2;
    const float breaks[4] = {s, s + g, e - h, e};
    for (float b : breaks)
        if (b > x0 && b < x1) points[n++] = b;
    // Where the rising and falling ramps meet.
    if (g > 0.0f && h > 0.0f) {
        // Solves (x - s) / g = (e - x) / h. For s = 0, g = 4, e = 6, h = 4 the ramps meet at 3
        // with value 0.75; without this point the midpoint rule would miss the peak.
        const float m = (s * h + e * g) / (g + h);
        if (m > x0 && m < x1) points[n++] = m;
    }
    // At most seven points: sorted in place by insertion.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && points[j] < points[j - 1]; --j) std::swap(points[j], points[j - 1]);
    // With s = 0, g = 2, a vertical right edge at 3 and height 1, the pixels at 0, 1 and 2 get
    // 0.25, 0.75 and 1. Their sum is 2, the area of the strip.
    float area = 0.0f;
    // Linear between break points (with steps at vertical edges): the
    // midpoint of each piece gives its exact mean.
    for (int i = 0; i + 1 < n; ++i) area += profile((points[i] + points[i + 1]) * 0.5f) * (points[i + 1] - points[i]);
    return area;
}

// Left of A the strip's upper limit is the first edge itself, right of B it is the second edge,
// and between them the row's top. The lower limit works the same way with D and C. With A at 2 and
// D at 0, x = 1 has its upper point halfway along AD.
void LineArea::Boundary(float x, TexturePoint& upper, TexturePoint& lower) const {
    if (x < fA) upper = Lerp(fTA, fTD, Fraction(x, fA, fD));
    else if (x > fB) upper = Lerp(fTB, fTC, Fraction(x, fB, fC));
    else upper = Lerp(fTA, fTB, Fraction(x, fA, fB));
    if (x < fD) lower = Lerp(fTA, fTD, Fraction(x, fA, fD));
    else if (x > fC) lower = Lerp(fTB, fTC, Fraction(x, fB, fC));
    else lower = Lerp(fTD, fTC, Fraction(x, fD, fC));
}

void LineArea::Run() {
    if (!params || !destination) return;
    if (params->thin) {
        RunThin();
        return;
    }
    Orient(fA, fD, fB, fC, fTA, fTD, fTB, fTC);
    const float s = std::min(fA, fD), e = std::max(fB, fC);
    // An empty strip, or two edges that coincide, draws nothing.
    if (s >= e || (xA == xB && xC == xD)) return;
    const float end = std::min(e, float(params->endColumn));
    // A strip from 2.3 to 5.6 visits columns 2 to 5. Flooring the start and raising the end keeps
    // the partly covered end pixels.
    const int32_t first = std::max<int32_t>(int32_t(std::floor(s)), params->firstColumn);
    const int32_t last = std::min<int32_t>(int32_t(std::ceil(end)), params->endColumn);
    for (int32_t x = first; x < last; ++x) {
        const float area = CoveredArea(float(x));
        const int32_t coverage = int32_t(area * params->opacityScale);
        if (coverage <= 0) continue;
        // Limiting both sides to the strip keeps the texture average of an end pixel to the part
        // the polygon covers.
        const float left = std::clamp(float(x), s, e), right = std::clamp(float(x + 1), s, e);
        TexturePoint ul, ll, ur, lr;
        Boundary(left, ul, ll);
        Boundary(right, ur, lr);
        Pixel colour;
        SampleArea(colour, ul, ur, ll, lr);
        Plot(x, colour, coverage);
    }
}

// Uses only the A and B ends, at constant coverage and with one nearest texel per column.
void LineArea::RunThin() {
    const bool leftFirst = xA <= xB;
    const float start = leftFirst ? xA : xB, stop = leftFirst ? xB : xA;
    const TexturePoint& from = leftFirst ? tA : tB;
    const TexturePoint& to = leftFirst ? tB : tA;
    const int32_t s16 = int32_t(start * 65536.0f), e16 = int32_t(stop * 65536.0f);
    // Lines shorter than one column are dropped. The test also ensures that last is greater than
    // first, so steps cannot be 0.
    if (e16 - s16 < 65536) return;
    const int32_t first = s16 >> 16, last = e16 >> 16;
    const int32_t end = std::min<int32_t>(params->endColumn, last);
    const float steps = float(last - first);
    const int32_t coverage = int32_t(params->opacityScale);
    for (int32_t x = first; x < end; ++x) {
        // Columns left of the destination are skipped but still count in the interpolation, so the
        // texture does not shift. From texture column 0 to 8 over destination columns 10 to 14,
        // column 11 reads texture column 2.
        if (x < 0) continue;
        const TexturePoint t = Lerp(from, to, float(x - first) / steps);
        const int32_t r = std::clamp<int32_t>(int32_t(t.row), 0, params->textureRows - 1);
        const int32_t c = std::clamp<int32_t>(int32_t(t.column), 0, params->textureColumns - 1);
        Pixel texel = reinterpret_cast<const Pixel*>(reinterpret_cast<const uint8_t*>(params->texture) +
                                                     ptrdiff_t(r) * params->textureRowBytes)[c];
        // The shader gets the unrounded position, so lighting varies smoothly although the texel
        // is the nearest one.
        if (params->shading && params->shader) params->shader->ShadeAt(texel, t.column, t.row);
        Plot(x, texel, coverage);
    }
}

KIV_END_DEPTH
