#include "BackEnd/Blend/LimitedDifference.h"

#include <cmath>
#include <cstdlib>

#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

int32_t LimitChannel(int32_t d, int32_t s, int32_t tolerance, int32_t limit) {
    const int32_t f = std::abs(d - s);
    if (d == s || uint32_t(f) <= uint32_t(tolerance)) return d;
    if (f >= limit) return s;
    const float pull = float(tolerance) * float(limit - f) / float(limit - tolerance);
    return int32_t(d > s ? float(s) + pull : float(s) - pull);
}

void LimitPixelSum(Pixel& d, const Pixel& s, int32_t tolerance, int32_t limit) {
    const int32_t f = std::abs(int32_t(d.r) - int32_t(s.r)) + std::abs(int32_t(d.g) - int32_t(s.g)) +
                      std::abs(int32_t(d.b) - int32_t(s.b));
    if (f <= tolerance) return;
    if (f >= limit) {
        d = s;
        return;
    }
    const float ratio = (float(limit - f) / float(limit - tolerance)) * (float(tolerance) / float(f)) * 256.0f + 0.5f;
    const int32_t h = int32_t(std::floor(double(ratio)));
    d.r = Channel(s.r + (((int32_t(d.r) - int32_t(s.r)) * h) >> 8));
    d.g = Channel(s.g + (((int32_t(d.g) - int32_t(s.g)) * h) >> 8));
    d.b = Channel(s.b + (((int32_t(d.b) - int32_t(s.b)) * h) >> 8));
}

MixPixMapsTDSRenderer::MixPixMapsTDSRenderer(const XGWorld& source, XGWorld& dst, float tolerance, float softness,
                                             bool sumMode, Host* host)
    : SimpleMPRenderer(std::min(source.GetWidth(), dst.GetWidth()), std::min(source.GetHeight(), dst.GetHeight()),
                       host, false, nullptr, &dst),
      fSource(source),
      fDestination(dst),
      fSumMode(sumMode) {
    double t = tolerance;
    if constexpr (kIs16Bit) t = t * double(kWhite) / 255.0;
    const double sigma = softness;
    double l = sigma < 1.0 ? t + t / std::tan(sigma * (3.14159265358979323846 / 2.0)) : t;
    if (sumMode) {
        t *= 3.0;
        l *= 3.0;
    }
    fTolerance = int32_t(std::floor(t + 0.5));
    fLimit = l >= 2147483648.0 ? 2147483647 : int32_t(l);
    if (uint32_t(fLimit) < uint32_t(fTolerance) + 1u) fLimit = fTolerance + 1;
}

void MixPixMapsTDSRenderer::RenderLine(int32_t line, int32_t) {
    const Pixel* src = fSource.GetRow(line).row;
    Pixel* dst = fDestination.GetRow(line).row;
    const int32_t tol = fTolerance;
    const int32_t lim = fLimit;
    for (int32_t i = 0; i < fWidth; ++i) {
        Pixel& d = dst[i];
        const Pixel& s = src[i];
        if (d.a == 0) {
            d = s;
            continue;
        }
        if (fSumMode) {
            LimitPixelSum(d, s, tol, lim);
        } else {
            d.r = Channel(LimitChannel(d.r, s.r, tol, lim));
            d.g = Channel(LimitChannel(d.g, s.g, tol, lim));
            d.b = Channel(LimitChannel(d.b, s.b, tol, lim));
        }
        if (d.a < kWhite) {
            const int32_t a = d.a;
            d.r = Channel(s.r + (((int32_t(d.r) - int32_t(s.r)) * a) >> kProductShift));
            d.g = Channel(s.g + (((int32_t(d.g) - int32_t(s.g)) * a) >> kProductShift));
            d.b = Channel(s.b + (((int32_t(d.b) - int32_t(s.b)) * a) >> kProductShift));
        }
        d.a = s.a;
    }
}

void MixPixMaps(const XGWorld& source, XGWorld& dst, float tolerance, float softness, bool sumMode, Host* host) {
    if (!source.HasPixels() || !dst.HasPixels()) return;
    if (!(tolerance >= 1e-5f)) {
        source.CopyTo(dst);
        return;
    }
    MixPixMapsTDSRenderer renderer(source, dst, tolerance, softness, sumMode, host);
    SimpleRenderProcess process(host, &renderer, true, false, 1, false);
    process.Run(0, kRenderLines);
}

KIV_END_DEPTH
