#include "effects/particle/SphereShading.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendModes.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "helpers/LightShading.h"

KIV_BEGIN_DEPTH

float FoldSphereCoordinate(float u, float margin, int32_t last) {
    const float period = float(last) - 2 * margin;
    if (!(period >= 1)) return std::clamp(u == u ? u : 0.0f, 0.0f, float(std::max(last, 0)));
    // Inside the first period nothing folds (n = 0, an even count).
    if (!(u < 0) && !(u > period)) return u + margin;
    double n = 0;
    if (u < 0) {
        n = std::trunc(double(u / period) - 1);
    } else if (u > period) {
        n = std::trunc(double(u / period));
    }
    float v = float(double(u) - n * period) + margin;
    if (std::fmod(std::fabs(n), 2.0) == 1.0) v = float(last) - v;
    return v;
}

namespace {

int32_t ToInt(double v) { return int32_t(std::clamp(v, -1e9, 1e9)); }

// The source's rows as the nearest-pixel reads reach them: no world call a
// pixel.
struct SourceRows {
    PixelRowRef top;
    int32_t width = 0, height = 0;
    explicit SourceRows(const XGWorld& source) : width(source.GetWidth()), height(source.GetHeight()) {
        if (width > 0 && height > 0) top = source.GetRow(0);
        else width = height = 0;
    }
};

[[gnu::always_inline]] inline Pixel Nearest(const SourceRows& source, float u, float v) {
    const int32_t x = ToInt(u + 0.5f), y = ToInt(v + 0.5f);
    if (x < 0 || y < 0 || x >= source.width || y >= source.height) return Pixel{0, 0, 0, 0};
    return source.top.Below(y)[x];
}

int32_t FadeAmount(float v) { return int32_t(std::clamp(v, -1e6f, 1e6f)); }

// FoldSphereCoordinate with its commonest case, a coordinate inside the
// first period, answered in the pixel loop.
[[gnu::always_inline]] inline float Fold(float u, float margin, int32_t last) {
    const float period = float(last) - 2 * margin;
    if (period >= 1 && !(u < 0) && !(u > period)) return u + margin;
    return FoldSphereCoordinate(u, margin, last);
}

}  // namespace

void DrawReflectiveSphere(const SphereDrawRequest& q) {
    const float r = q.radius;
    if (!(r >= 0.01f) || !q.band || !q.source || !q.destination || !q.destination->HasPixels()) return;
    if (!std::isfinite(q.centreX) || !std::isfinite(q.centreY) || !std::isfinite(r)) return;
    const Rect& band = *q.band;
    if (band.IsEmpty()) return;
    const float sx = q.scaleX, sy = q.scaleY;
    const bool unitX = sx == 1.0f, unitY = sy == 1.0f;
    const float R1 = std::trunc(r + 1);
    const float pcx = q.centreX * sx, pcy = q.centreY * sy;
    const int32_t left = ToInt(pcx - R1 * sx), right = ToInt(pcx + R1 * sx);
    const int32_t top = ToInt(pcy - R1 * sy), bottom = ToInt(pcy + R1 * sy);
    if (bottom < band.top || right < band.left || top >= band.bottom || left >= band.right) return;
    const int32_t x0 = left < band.left ? band.left : std::min<int32_t>(left, band.right - 1);
    const int32_t x1 = std::min<int32_t>(right, band.right - 1);
    const int32_t y0 = top < band.top ? band.top : std::min<int32_t>(top, band.bottom - 1);
    const int32_t y1 = std::min<int32_t>(bottom, band.bottom - 1);

    const float ps = q.pinStrength;
    const float refCx = ps * q.pinX + (1 - ps) * q.centreX, refCy = ps * q.pinY + (1 - ps) * q.centreY;
    const float sign = q.invert ? -1.0f : 1.0f;
    const SourceRows source(*q.source);
    const int32_t wm1 = q.source->GetWidth() - 1, hm1 = q.source->GetHeight() - 1;
    const float e = r - 0.625f * (q.invScaleX + q.invScaleY);
    const float e2 = e < 0 ? -(e * e) : e * e;
    const float r2 = r * r;
    const int32_t opInt = int32_t(q.opacity * 256 + 0.5f);
    const float k256 = q.shadingAmount / r2 * 256;
    const float w = 2 * q.shadingAmount;
    const uint32_t mode = q.reflectionMode == kSoftMirror || q.reflectionMode == kFlatColor ? q.reflectionMode
                                                                                             : uint32_t(kSharpMirror);
    const LightShader* shader = q.shadingType == 3 ? q.shader : nullptr;

    for (int32_t y = y0; y <= y1; ++y) {
        Pixel* row = q.destination->GetRow(y).row;
        LightGrain grain = shader ? shader->GrainForRow(y) : LightGrain{};
        // A quotient by 1 is its dividend: full-resolution frames skip the
        // division.
        const float dy = unitY ? pcy - float(y) : (pcy - float(y)) / sy;
        for (int32_t x = x0; x <= x1; ++x) {
            const float dx = unitX ? pcx - float(x) : (pcx - float(x)) / sx;
            const float d2 = dx * dx + dy * dy;
            if (d2 >= r2) continue;
            Pixel colour;
            if (mode == kFlatColor) {
                colour = q.flatColor;
            } else {
                const float k = 1 + q.reflectionFactor * d2 / r2;
                float u = (sign * k * dx + refCx) * sx, v = (sign * k * dy + refCy) * sy;
                if (mode == kSoftMirror) {
                    const float bx = std::min(sx * d2 / (24 * r) + 0.5f, 64 * sx);
                    const float by = std::min(sy * d2 / (24 * r) + 0.5f, 64 * sy);
                    u = Fold(u, bx, wm1);
                    v = Fold(v, by, hm1);
                    if (q.highQuality && q.boxSampler) {
                        q.boxSampler->SampleBox(u + 0.5f, v + 0.5f, bx, by, colour);
                    } else {
                        colour = Nearest(source, u, v);
                    }
                } else {
                    u = Fold(u, 0, wm1);
                    v = Fold(v, 0, hm1);
                    if (q.highQuality && q.pointSampler) {
                        colour = q.pointSampler->SampleBilinear(PackPosition(ToInt(u * 256), ToInt(v * 256)));
                    } else {
                        colour = Nearest(source, u, v);
                    }
                }
            }
            const float E = d2 / r2;
            int32_t a = colour.a;
            switch (q.transparencyMap) {
                case 1: a = int32_t(E * float(a)); break;
                case 2: a = int32_t(E * E * float(a)); break;
                case 3: a = int32_t((1 - E) * float(a)); break;
                case 4: a = int32_t((1 - E) * (1 - E) * float(a)); break;
                default: break;
            }
            colour.a = Channel(a);
            if (q.shadingType == 1) {
                colour = FadePixelToWhite(colour, FadeAmount(d2 * k256));
            } else if (q.shadingType == 2) {
                colour = FadePixelToBlack(colour, FadeAmount(d2 * k256));
            } else if (shader) {
                float n[3] = {-dx / r, -dy / r, std::sqrt(std::max(0.0f, 1 - E))};
                NormalizeVector(n);
                if (q.transparencyMap == 1 || q.transparencyMap == 2) {
                    shader->ShadeSphere(colour, n, x, y, q.invScaleX, q.invScaleY, w, grain);
                } else {
                    const LightProperties& p = shader->Properties();
                    shader->ShadePixel(colour, n, x, y, q.invScaleX, q.invScaleY, p.ambientFixed, p.diffuse * w,
                                       p.specular * w, grain);
                }
            }
            // Scene lights (type 4): the host delivers none, so the colour stays.
            a = (int32_t(colour.a) * opInt) >> 8;
            if (d2 > e2) a = int32_t((r2 - d2) * float(a) / (r2 - e2));
            colour.a = Channel(std::clamp<int32_t>(a, 0, kWhite));
            if (q.over) {
                CompositeOver(row[x], colour);
            } else {
                CompositeOver(colour, row[x]);
                row[x] = colour;
            }
        }
    }
}

KIV_END_DEPTH
