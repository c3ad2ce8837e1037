#include "effects/particle/RainRenderer.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/AERecords.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/particle/ParticleFrame.h"
#include "helpers/FrameSumCache.h"
#include "helpers/ParticleGeometry.h"
#include "shell/FilterShell.h"
#include "shell/ParamValues.h"

KIV_BEGIN_DEPTH
namespace RainFilterNS {

namespace {

bool Stops(Host* host) { return host && host->ReportProgress(0, 0, false); }

// v modulo 50 into 0..50; a negative exact multiple of 50 gives 50.
float WrapBox(float v) { return v >= 0 ? std::fmod(v, 50.0f) : 50.0f - std::fmod(-v, 50.0f); }

// The pixel's value of the drop's colour word (0xAARRGGBB), alpha opaque.
Pixel FromColorWord(uint32_t word) {
    return Pixel{FromChannel8(uint8_t(word)), FromChannel8(uint8_t(word >> 8)), FromChannel8(uint8_t(word >> 16)),
                 Channel(kWhite)};
}

class RainPass final : public BaseGenericXYPass {
public:
    RainPass(Host* host, const XGWorld& source, XGWorld& destination, const RainParams& p,
             const std::vector<RainDrop>& drops, bool copyRows, bool draw)
        : BaseGenericXYPass(host, nullptr, &destination),
          fSource(source),
          fDestination(destination),
          fParams(p),
          fDrops(drops),
          fCopyRows(copyRows),
          fDraw(draw) {}

    void RenderRect(const Rect& rect, int32_t band) override {
        (void)band;
        const Rect r{rect.top, 0, rect.bottom, int16_t(fDestination.GetWidth())};
        const int32_t width = fDestination.GetWidth();
        if (fCopyRows) {
            for (int32_t y = r.top; y < r.bottom; ++y) {
                const Pixel* s = fSource.GetRow(y).row;
                Pixel* d = fDestination.GetRow(y).row;
                if (fParams.dropsOnly) {
                    for (int32_t x = 0; x < width; ++x) d[x] = Pixel{s[x].b, s[x].g, s[x].r, 0};
                } else {
                    std::copy(s, s + width, d);
                }
            }
        }
        if (!fDraw) return;
        int32_t i = 0;
        for (const RainDrop& drop : fDrops) {
            ++i;
            // Rows the streak's box can reach.
            const float m = std::floor(std::max(drop.width, 1.0f) + 1);
            const float lo = std::min(drop.y1, drop.y2) - m, hi = std::max(drop.y1, drop.y2) + m + 1;
            if (hi >= float(r.top) && lo < float(r.bottom)) DrawRainStreak(fDestination, r, drop, fParams.color, fParams.dropsOnly);
            if ((i & 0x5F) == 0 && Stops(fHost)) break;
        }
        if (fCopyRows && fParams.dropsOnly) {
            for (int32_t y = r.top; y < r.bottom; ++y)
                MultiplyAlphaRow(fSource.GetRow(y).row, fDestination.GetRow(y).row, width);
        }
    }

private:
    const XGWorld& fSource;
    XGWorld& fDestination;
    const RainParams& fParams;
    const std::vector<RainDrop>& fDrops;
    bool fCopyRows, fDraw;
};

}  // namespace

void ReadRainValues(KeyFrame& values, RainParams& p) {
    p.dropCount = values.GetFloat(kAmountId) * 5;
    p.slope = values.GetFloat(kAngleId) * 0.1f;
    p.slopeSpread = values.GetFloat(kSpreadId) * 0.1f;
    p.dropWidth = values.GetFloat(kSizeId) * p.xRatio;
    p.frontDepth = values.GetFloat(kSourceDepthId) * 50;
    p.seed = int32_t(std::clamp(values.GetFloat(kSeedId) + 0.5f, -2e9f, 2e9f));
    const float q = values.GetFloat(kPerspectiveId) * 0.01f + 1.0180339813f;
    p.perspective = q * q - 0.25f;
    p.color = FromColorWord(values.GetBits(kColorId));
    const float alpha = std::clamp(values.GetFloat(kOpacityId), 0.0f, 1.0f) * float(kWhite) + 0.5f;
    p.color.a = Channel(alpha);
}

float SumOverFrames(FilterShell& shell, int32_t id, int32_t currentTime, int32_t duration) {
    if (duration == 0) return 0;
    KIVFilterShell reader(&shell);
    const double q = double(currentTime) / double(duration);
    const double n = std::floor(double(float(q)));
    // A parameter without keys has one value at every time: it is read once
    // and summed the same way, so the sum is the one of the reads.
    const bool constant = !shell.IsParamAnimated(id);
    const float once = constant ? float(reader.GetParamIntAtTime(nullptr, id, currentTime, duration)) : 0.0f;
    float sum = 0;
    for (double k = 0; k < n; k += 1)
        sum += constant ? once : float(reader.GetParamIntAtTime(nullptr, id, int32_t(k * duration), duration));
    if (q - n > 0) {
        const double last = constant ? double(once) : double(reader.GetParamIntAtTime(nullptr, id, int32_t(n * duration), duration));
        sum = float(double(sum) + last * (q - n));
    }
    return sum;
}

bool ComputeRainMotion(FilterShell& shell, KeyFrame& values, RainParams& p, FrameSumCache* speedSum) {
    p.fallDistance = 0, p.streakLength = 0;
    const InData* in = shell.GetInData();
    ShutterInput input;
    if (in) input = ShutterInput{in->currentTime, in->timeStep, in->timeScale, 0};
    ShutterTiming T;
    ComputeShutterTiming(T, input, shell.GetLocalTimeStep(true));
    const double d = T.duration, s = T.timeScale;
    if (d == 0 || s == 0) return false;
    float L = float(double(values.GetFloat(kSpeedId)) * 80.0 * (d / s));
    switch (values.GetInt(kMotionBlurId)) {
        case kBlurOff: break;
        case kBlurHost:
            if (float(T.shutter) > 0) L = float(double(L) * T.shutter);
            break;
        default: L *= std::max(values.GetFloat(kShutterAngleId) * 0.0027777778f, 0.00001f); break;
    }
    p.streakLength = L;
    const float S = speedSum ? speedSum->Sum(shell, kSpeedId, T.currentTime, T.duration)
                             : SumOverFrames(shell, kSpeedId, T.currentTime, T.duration);
    p.fallDistance = float((d / s) * double(S) * 0.0012207031);
    return true;
}

bool ProjectRainDrops(const RainParams& p, int32_t width, int32_t height, Host* host, std::vector<RainDrop>& out) {
    out.clear();
    if (!(p.dropCount >= 1)) return true;
    const float cx = float(int32_t(float(width) * 0.5f)), cy = float(int32_t(float(height) * 0.5f));
    const float G = std::sqrt(float(int64_t(width) * width + int64_t(height) * height)) * 0.04f;
    const float D = p.perspective * 25;
    const float L = p.streakLength;
    constexpr float k = 25.0f / 16384.0f;
    out.reserve(size_t(std::min(p.dropCount, 1e7f)));
    kivparticle::ParticleRandom random{uint32_t(p.seed) + 1024u};
    int32_t i = 1;
    for (float fi = 1; fi <= p.dropCount; fi = float(++i)) {
        const int32_t r1 = random.Next(), r2 = random.Next(), r3 = random.Next(), r4 = random.Next();
        const int32_t r5 = random.Next();
        if ((i & 0x5F) == 0 && Stops(host)) return false;
        const float A = ((float(r1) / 32768 - 0.5f) * p.slopeSpread + p.slope) * 0.1f;
        const float B = (float(r2) / 32768 - 0.5f) * (p.slope + 1) * p.slopeSpread * 0.1f;
        const float X = WrapBox(float(r3) * k + p.fallDistance * A) - 25;
        const float Y = WrapBox(float(r4) * k + p.fallDistance) - 25;
        const float Z = WrapBox(float(r5) * k + p.fallDistance * B);
        const float X2 = X - L * A, Y2 = Y - L, Z2 = Z - L * B;
        // A streak end at or behind the eye plane has no projection.
        if (!(D + Z > 0) || !(D + Z2 > 0)) continue;
        const float s1 = D / (D + Z), s2 = D / (D + Z2);
        RainDrop drop;
        drop.x1 = cx + s1 * G * X, drop.y1 = cy + s1 * G * Y;
        drop.x2 = cx + s2 * G * X2, drop.y2 = cy + s2 * G * Y2;
        drop.width = s1 * p.dropWidth;
        drop.front = Z < p.frontDepth;
        if (!std::isfinite(drop.x1) || !std::isfinite(drop.y1) || !std::isfinite(drop.x2) || !std::isfinite(drop.y2) ||
            !std::isfinite(drop.width))
            continue;
        out.push_back(drop);
    }
    return true;
}

void DrawRainStreak(XGWorld& destination, const Rect& band, const RainDrop& drop, const Pixel& color, bool dropsOnly) {
    const float x1 = drop.x1, y1 = drop.y1, x2 = drop.x2, y2 = drop.y2;
    const float dx = x1 - x2, dy = y1 - y2;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0)) return;
    const float w = std::max(drop.width, 1.0f);
    const float m = std::trunc(w + 1);
    const float a = dx / (w * len), b = -dy / (w * len), c = -(b * x1 + a * y1);
    // The box, held to the band and the world as the clip rules say.
    const int32_t left = std::max<int32_t>(band.left, 0), top = std::max<int32_t>(band.top, 0);
    const int32_t right = std::min<int32_t>(band.right, destination.GetWidth());
    const int32_t bottom = std::min<int32_t>(band.bottom, destination.GetHeight());
    if (left >= right || top >= bottom) return;
    auto box = [](float v) { return int32_t(std::clamp(std::floor(v), -1e9f, 1e9f)); };
    int32_t xmin = box(std::min(x1, x2) - m), xmax = box(std::max(x1, x2) + m) + 1;
    int32_t ymin = box(std::min(y1, y2) - m), ymax = box(std::max(y1, y2) + m) + 1;
    xmin = std::clamp(xmin, left, right - 1);
    xmax = xmax < left ? left : std::min(xmax, right - 1);
    ymin = std::clamp(ymin, top, bottom - 1);
    ymax = ymax < top ? top : std::min(ymax, bottom - 1);
    const int32_t alpha = color.a;
    for (int32_t y = ymin; y <= ymax; ++y) {
        const float fy = float(y);
        float ends = 1;
        if (fy > y1) ends *= 1 - (fy - y1) / w;
        if (fy < y2) ends *= 1 - (y2 - fy) / w;
        if (!(ends > 0)) continue;
        // The columns where |b x + a y + c| can be below 1, a pixel wide on
        // each side; every pixel is still tested exactly.
        int32_t x0 = xmin, xe = xmax;
        const float e = a * fy + c;
        if (b != 0) {
            const float u = (-1 - e) / b, v = (1 - e) / b;
            const float lo = std::min(u, v) - 1, hi = std::max(u, v) + 1;
            if (hi < float(xmin) || lo > float(xmax)) continue;
            x0 = std::max(xmin, int32_t(std::floor(std::max(lo, float(xmin)))));
            xe = std::min(xmax, int32_t(std::ceil(std::min(hi, float(xmax)))));
        }
        Pixel* row = destination.GetRow(y).row;
        for (int32_t x = x0; x <= xe; ++x) {
            const float d = std::fabs(b * float(x) + a * fy + c);
            if (!(d < 1)) continue;
            float cov = 1 - d;
            if (fy > y1) cov *= 1 - (fy - y1) / w;
            if (fy < y2) cov *= 1 - (y2 - fy) / w;
            if (!(cov > 0)) continue;
            Pixel& px = row[x];
            if (dropsOnly) {
                const int32_t v = int32_t(cov * float(kWhite) + 0.5f);
                px.a = Channel(kWhite - (kWhite - v) * (kWhite - int32_t(px.a)) / kWhite);
                continue;
            }
            Pixel paint = color;
            paint.a = Channel(int32_t(float(alpha) * cov + 0.5f));
            if (drop.front) {
                CompositeOverFast(px, paint);
            } else {
                CompositeOverFast(paint, px);
                px = paint;
            }
        }
    }
}

RainRenderer::RainRenderer(Host* host, const XGWorld& source, XGWorld& destination, const RainParams& params,
                           int32_t bandCount)
    : fHost(host), fSource(source), fDestination(destination), fParams(params), fBandCount(bandCount) {}

void RainRenderer::Render() {
    if (!fDestination.HasPixels()) return;
    const bool sameSize = fSource.HasPixels() && fSource.GetWidth() == fDestination.GetWidth() &&
                          fSource.GetHeight() == fDestination.GetHeight();
    const bool draw = fParams.dropCount > 0 && fParams.color.a != 0;
    std::vector<RainDrop> drops;
    if (draw && !ProjectRainDrops(fParams, fDestination.GetWidth(), fDestination.GetHeight(), fHost, drops)) {
        // Stopped while placing the drops: the copy alone.
        drops.clear();
    }
    if (!sameSize) {
        if (fParams.dropsOnly) CopyColorClearAlpha(fSource, fDestination);
        else fSource.CopyTo(fDestination);
    }
    RainPass pass(fHost, fSource, fDestination, fParams, drops, sameSize, draw);
    GenericXYProcess process(fHost, nullptr, &fDestination, false, fBandCount);
    process.Process(&pass, kXYRowRects);
    if (!sameSize && draw && fParams.dropsOnly) MultiplyAlpha(fSource, fDestination);
}

}  // namespace RainFilterNS
KIV_END_DEPTH
