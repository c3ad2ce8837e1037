#include "helpers/HeightMapShading.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

HeightMapShader::HeightMapShader(const XGWorld* source, const XGWorld* bounds, const LightShader* lightShader,
                                 const AreaResample* sampler, bool areaSampling, float refraction, bool thresholdOn,
                                 float threshold, float scaleX, float scaleY)
    : fSource(source),
      fBounds(bounds),
      fSampler(sampler),
      fLightShader(lightShader),
      fRefraction(refraction),
      fScaleX(scaleX),
      fScaleY(scaleY),
      fInvScaleX(1.0f / scaleX),
      fInvScaleY(1.0f / scaleY),
      fAreaSampling(areaSampling),
      fThresholdOn(thresholdOn),
      fThreshold(threshold) {}

float HeightMapShader::MirrorWrap(float position, float period, float margin, int32_t size) {
    const float k = std::floor(position / period);
    float s = position - k * period + margin;
    if (std::fmod(std::fabs(k), 2.0f) == 1.0f) s = float(size - 1) - s;
    return s;
}

namespace {

void NormaliseScaled(double n[3]) {
    float length = std::sqrt(float(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
    if (length == 0) length = 1e-5f;
    for (int i = 0; i < 3; ++i) n[i] /= length;
}

}  // namespace

void HeightMapShader::FetchLightAndEdge(const double n[3], double dx, double dy, int32_t x, int32_t y, double lightX,
                                        double lightY, const Pixel* sourcePixel, Pixel* out, float shadeMix, float a,
                                        float b, float c, float t, LightGrain& grain) const {
    const int32_t w = fBounds->GetWidth(), h = fBounds->GetHeight();
    float mx = 0, my = 0, px, py;
    if (fAreaSampling) {
        mx = std::min(64.0f, float(std::fabs(dx)) * 0.25f);
        my = std::min(64.0f, float(std::fabs(dy)) * 0.25f);
        px = float(w - 1) - 2 * mx;
        py = float(h - 1) - 2 * my;
        if (px < 1 || py < 1) {
            *out = fThresholdOn ? Pixel{0, 0, 0, 0} : *sourcePixel;
            return;
        }
    } else {
        px = float(w - 2);
        py = float(h - 2);
    }
    Pixel pixel{0, 0, 0, Channel(kWhite)};
    if (px >= 1 && py >= 1) {
        const float sx = MirrorWrap(float(x + dx), px, mx, w);
        const float sy = MirrorWrap(float(y + dy), py, my, h);
        if (fAreaSampling && fSampler) {
            fSampler->SampleBox(sx + 0.5f, sy + 0.5f, mx + 0.5f, my + 0.5f, pixel);
        } else {
            const long ix = std::lround(sx), iy = std::lround(sy);
            if (ix >= 0 && ix < w && iy >= 0 && iy < h) pixel = fSource->GetRow(int32_t(iy)).row[ix];
        }
    }
    if (fLightShader) {
        Pixel32 p8{ToChannel8(pixel.b), ToChannel8(pixel.g), ToChannel8(pixel.r), ToChannel8(pixel.a)};
        fLightShader->ShadeSurfacePixel(p8, n, shadeMix, lightX, lightY, grain);
        if constexpr (kIs16Bit) {
            pixel = Pixel{FromChannel8(p8.b), FromChannel8(p8.g), FromChannel8(p8.r), pixel.a};
        } else {
            pixel = Pixel{p8.b, p8.g, p8.r, pixel.a};
        }
    }
    if (fThresholdOn && (a < t || b < t || c < t)) {
        const float hi = std::max({a, b, c}), lo = std::min({a, b, c});
        if (hi != lo) pixel.a = Channel(int32_t(float(pixel.a) / (hi - lo) * (hi - t)));
    }
    *out = pixel;
}

void HeightMapShader::ShadePixelScaled(const float* hHere, const float* hRight, const float* hBelow, int32_t x,
                                       int32_t y, const Pixel* sourcePixel, Pixel* out, float normalZ,
                                       float heightScale, float slopeFactor, float shadeMix, float refractionFactor,
                                       bool flipNormal, float slopeX, float slopeY, bool thresholdScaled,
                                       LightGrain& grain) const {
    const float a = heightScale * *hHere, b = heightScale * *hRight, c = heightScale * *hBelow;
    const float t = thresholdScaled ? slopeFactor * fThreshold : fThreshold;
    if (fThresholdOn && a < t && b < t && c < t) {
        *out = Pixel{0, 0, 0, 0};
        return;
    }
    double n[3] = {double(b - a) * slopeFactor * slopeX, double(c - a) * slopeFactor * slopeY, normalZ};
    NormaliseScaled(n);
    const double dx = double(fScaleX) * fRefraction * refractionFactor * n[0];
    const double dy = double(fScaleY) * fRefraction * refractionFactor * n[1];
    if (flipNormal) {
        n[0] = -n[0];
        n[1] = -n[1];
    }
    FetchLightAndEdge(n, dx, dy, x, y, x, y, sourcePixel, out, shadeMix, a, b, c, t, grain);
}

void HeightMapShader::ShadePixelSignedZ(const float* hHere, const float* hRight, const float* hBelow, int32_t x,
                                        int32_t y, const Pixel* sourcePixel, Pixel* out, float normalZ,
                                        float heightScale, float slopeFactor, float shadeMix, float refractionFactor,
                                        bool signedZ, float axisX, float axisY, LightGrain& grain) const {
    const float a = heightScale * *hHere, b = heightScale * *hRight, c = heightScale * *hBelow;
    const float t = fThresholdOn ? slopeFactor * fThreshold : 0.0f;
    if (fThresholdOn && a < t && b < t && c < t) {
        *out = Pixel{0, 0, 0, 0};
        return;
    }
    float z = normalZ;
    if (signedZ && a < t) z = -(normalZ * normalZ);
    z *= 0.25f;
    double n[3] = {double(b - a) * slopeFactor * axisX, double(c - a) * slopeFactor * axisY, z};
    NormaliseScaled(n);
    const double dx = double(axisX) * refractionFactor * fRefraction * n[0];
    const double dy = double(axisY) * refractionFactor * fRefraction * n[1];
    FetchLightAndEdge(n, dx, dy, x, y, 0, 0, sourcePixel, out, shadeMix, a, b, c, t, grain);
}

namespace {

// p folded into [margin, last - margin] with mirrored turns; a window below
// one pixel holds p into 0..last.
float FoldInto(float p, float margin, int32_t last) {
    const float period = float(last) - 2 * margin;
    if (!(period >= 1) || !std::isfinite(p)) return std::clamp(p == p ? p : 0.0f, 0.0f, float(std::max(last, 0)));
    return HeightMapShader::MirrorWrap(p, period, margin, last + 1);
}

}  // namespace

void HeightMapShader::ShadePixel(float hHere, float hRight, float hBelow, int32_t x, int32_t y,
                                 const Pixel& sourcePixel, Pixel& out, float normalZ, float heightScale,
                                 float gradientScale, float lightMix, float displacementScale, bool thresholdScaled,
                                 LightGrain& grain) const {
    const float a = hHere * heightScale, b = hRight * heightScale, c = hBelow * heightScale;
    const float t = thresholdScaled ? fThreshold * gradientScale : fThreshold;
    if (fThresholdOn && a < t && b < t && c < t) {
        out = Pixel{0, 0, 0, 0};
        return;
    }
    float n[3] = {(b - a) * fScaleX * gradientScale, (c - a) * fScaleY * gradientScale, normalZ};
    NormalizeVector(n);
    const float mx = fRefraction * fScaleX * n[0] * displacementScale;
    const float my = fRefraction * fScaleY * n[1] * displacementScale;
    const int32_t w = fSource->GetWidth(), h = fSource->GetHeight();
    Pixel pixel = sourcePixel;
    if (mx != 0 || my != 0) {
        if (fAreaSampling && fSampler) {
            const float rx = std::min(std::fabs(mx) / 4, 64.0f), ry = std::min(std::fabs(my) / 4, 64.0f);
            const float u = FoldInto(float(x) + mx, rx, w - 1), v = FoldInto(float(y) + my, ry, h - 1);
            fSampler->SampleBox(u + 0.5f, v + 0.5f, rx, ry, pixel);
        } else {
            const float u = FoldInto(float(x) + mx, 0, w - 1), v = FoldInto(float(y) + my, 0, h - 1);
            const int32_t ix = std::clamp(int32_t(u + 0.5f), 0, w - 1), iy = std::clamp(int32_t(v + 0.5f), 0, h - 1);
            pixel = fSource->GetRow(iy).row[ix];
        }
    }
    if (fLightShader) {
        const LightProperties& p = fLightShader->Properties();
        const float keep = 1 - lightMix;
        const int32_t ambient = int32_t(float(p.ambientFixed) + float(32768 - p.ambientFixed) * lightMix);
        fLightShader->ShadePixel(pixel, n, x, y, fInvScaleX, fInvScaleY, ambient, p.diffuse * keep, p.specular * keep,
                                 grain);
    }
    if (fThresholdOn && (a < t || b < t || c < t)) {
        const float hi = std::max({a, b, c}), lo = std::min({a, b, c});
        if (hi != lo) pixel.a = Channel(std::clamp(int32_t(float(pixel.a) * (hi - t) / (hi - lo)), 0, kWhite));
    }
    out = pixel;
}

// ---------------------------------------------------------------- two pictures

HeightMapTransitionShader::HeightMapTransitionShader(const XGWorld* source, const XGWorld* bounds,
                                                     const XGWorld* secondSource, const LightShader* lightShader,
                                                     const AreaResample* sampler, const AreaResample* secondSampler,
                                                     bool areaSampling, float refraction, float scaleX, float scaleY)
    : fSource(source),
      fBounds(bounds),
      fSecondSource(secondSource),
      fSampler(sampler),
      fSecondSampler(secondSampler),
      fLightShader(lightShader),
      fRefraction(refraction),
      fScaleX(scaleX),
      fScaleY(scaleY),
      fInvScaleX(1.0f / scaleX),
      fInvScaleY(1.0f / scaleY),
      fAreaSampling(areaSampling) {}

namespace {

// The fetch window of one axis (size pixels, move d): the margin m kept free
// for the box and the period p of the mirrored fold.  A window below one
// pixel (a frame of one or two pixels, or a box nearly as wide as the
// frame) is held at one pixel, its margin never below 0.
inline void FetchWindow(float d, int32_t size, bool area, float& m, float& p) {
    m = area ? std::min(64.0f, std::fabs(d) * 0.25f) : 0.0f;
    p = area ? float(size - 1) - 2 * m : float(size - 2);
    if (p < 1) {
        p = 1;
        m = std::max(0.0f, float(size - 2) * 0.5f);
    }
}

}  // namespace

void HeightMapTransitionShader::ShadePixel(float hHere, float hRight, float hBelow, int32_t x, int32_t y,
                                           const Pixel& outgoing, const Pixel& incoming, Pixel& out, float normalZ,
                                           LightGrain& grain) const {
    const int32_t w = Weight(hHere);
    if (w <= 0) {
        out = outgoing;
        return;
    }
    if (w >= 256) {
        out = incoming;
        return;
    }
    float n[3] = {(hRight - hHere) * fScaleX, (hBelow - hHere) * fScaleY, normalZ};
    NormalizeVector(n);
    const float dx = fRefraction * fScaleX * n[0];
    const float dy = fRefraction * fScaleY * n[1];
    const int32_t width = fBounds->GetWidth(), height = fBounds->GetHeight();
    float mx, px, my, py;
    FetchWindow(dx, width, fAreaSampling, mx, px);
    FetchWindow(dy, height, fAreaSampling, my, py);
    // A frame one pixel wide (or high) fetches its only column (or row).
    const float sx = width > 1 ? HeightMapShader::MirrorWrap(float(x) + dx, px, mx, width) : 0.0f;
    const float sy = height > 1 ? HeightMapShader::MirrorWrap(float(y) + dy, py, my, height) : 0.0f;
    Pixel o{0, 0, 0, 0}, i{0, 0, 0, 0};
    if (fAreaSampling && fSampler && fSecondSampler) {
        fSampler->SampleBox(sx + 0.5f, sy + 0.5f, mx + 0.5f, my + 0.5f, o);
        fSecondSampler->SampleBox(sx + 0.5f, sy + 0.5f, mx + 0.5f, my + 0.5f, i);
    } else if (std::isfinite(sx) && std::isfinite(sy)) {
        long ix = std::lround(sx), iy = std::lround(sy);
        // A frame of one or two pixels has no room to fold into: the nearest
        // pixel is held inside it.
        if (width <= 2) ix = std::clamp<long>(ix, 0, width - 1);
        if (height <= 2) iy = std::clamp<long>(iy, 0, height - 1);
        if (ix >= 0 && ix < width && iy >= 0 && iy < height) {
            o = fSource->GetRow(int32_t(iy)).row[ix];
            i = fSecondSource->GetRow(int32_t(iy)).row[ix];
        }
    }
    const auto mix = [w](Channel a, Channel b) { return Channel(int32_t(a) + ((w * (int32_t(b) - int32_t(a))) >> 8)); };
    Pixel pixel{mix(o.b, i.b), mix(o.g, i.g), mix(o.r, i.r), mix(o.a, i.a)};
    if (fLightShader) {
        const LightProperties& p = fLightShader->Properties();
        fLightShader->ShadePixel(pixel, n, x, y, fInvScaleX, fInvScaleY, p.ambientFixed, p.diffuse, p.specular, grain);
    }
    out = pixel;
}

KIV_END_DEPTH
