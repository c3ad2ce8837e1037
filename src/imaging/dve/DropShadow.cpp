#include "imaging/dve/DropShadow.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/AlphaBlur.h"
#include "imaging/convolution/Blurs.h"
#include "imaging/process/ProcessMapCompositor.h"
#include "params/Host.h"

KIV_BEGIN_DEPTH

namespace {

constexpr int32_t kHighQuality = 2;

// Ceiling for positive values, truncation otherwise.
int32_t CeilPositive(float v) { return v > 0.0f ? int32_t(std::ceil(v)) : int32_t(v); }

Pixel PixelOfWord(uint32_t word) {
    return Pixel{FromChannel8(uint8_t(word)), FromChannel8(uint8_t(word >> 8)), FromChannel8(uint8_t(word >> 16)),
                 FromChannel8(uint8_t(word >> 24))};
}

bool AskedToStop(Host* host) { return host && host->ReportProgress(0, 0, false); }

}  // namespace

SimpleShadow::SimpleShadow(int32_t filterId, Host* host, const XGWorld& source, XGWorld& destination,
                           uint32_t colour, const float offset[2], const int32_t shift[2], float opacityPercent,
                           float softness, bool subPixel, const int32_t* extraOffset, int32_t blurType,
                           float blurFactor)
    : HostDependent(host),
      fOffset{offset[0], offset[1]},
      fShift{shift[0], shift[1]},
      fColour(colour),
      fSource(source),
      fDestination(destination),
      fOpacity(std::clamp(int32_t(double(opacityPercent) * 2.56), 0, 256)),
      fSoftnessFixed(int32_t(65536.0f * softness + 0.5f) >> 2),
      fSoftness(softness),
      fSubPixel(subPixel),
      fBlurType(blurType),
      fBlurFactor(blurFactor),
      fFilterId(filterId) {
    if (extraOffset) {
        fExtra[0] = extraOffset[0];
        fExtra[1] = extraOffset[1];
    }
    const bool high = !host || host->GetQuality() == kHighQuality;
    const int32_t sourceHeight = source.HasPixels() ? source.GetHeight() : 0;
    const int32_t sourceWidth = source.HasPixels() ? source.GetWidth() : 0;
    const int32_t height = destination.GetHeight();
    const int32_t width = destination.GetWidth();
    if (subPixel) {
        float fy = float(fExtra[1]) + fOffset[0];
        float fx = float(fExtra[0]) + fOffset[1];
        fShift[1] = int32_t(std::floor(-fy));
        fShift[0] = int32_t(std::floor(-fx));
        if (!high) {
            // Whole pixels below high quality.
            fy = float(-fShift[1]);
            fx = float(-fShift[0]);
        }
        fFirstRow = std::max(int32_t(fy), 0);
        fEndRow = std::min(CeilPositive(float(sourceHeight) + fy), height);
        fFirstColumn = std::max(int32_t(fx), 0);
        fEndColumn = std::min(CeilPositive(float(sourceWidth) + fx), width);
        if (high) {
            const float u = -(float(fShift[0]) + fx);
            const float v = -(float(fShift[1]) + fy);
            ComputeBilinearWeights(fWeights, u, v);
            fBilinear = u > 0.0f || v > 0.0f;
        }
    } else {
        fRowShift = int32_t(float(fShift[1]) + fOffset[0]);
        fColumnShift = int32_t(float(fShift[0]) + fOffset[1]);
        fFirstRow = 0;
        fEndRow = height;
        fFirstColumn = 0;
        fEndColumn = width;
        if (high) {
            const float u = float(fColumnShift) - float(fShift[0]) - fOffset[1];
            const float v = float(fRowShift) - float(fShift[1]) - fOffset[0];
            ComputeBilinearWeights(fWeights, u, v);
            fBilinear = u > 0.0f || v > 0.0f;
        }
    }
}

SimpleShadow::~SimpleShadow() = default;

void SimpleShadow::Render() {
    if (!fDestination.HasPixels()) return;
    const Pixel colour = PixelOfWord(fColour);
    const int32_t height = fDestination.GetHeight();
    const int32_t width = fDestination.GetWidth();
    const int32_t sourceHeight = fSource.HasPixels() ? fSource.GetHeight() : 0;
    const int32_t sourceWidth = fSource.HasPixels() ? fSource.GetWidth() : 0;
    // Source alpha, 0 outside the source.
    auto tap = [&](int32_t r, int32_t c) -> int32_t {
        if (r < 0 || r >= sourceHeight || c < 0 || c >= sourceWidth) return 0;
        return fSource.GetRow(r).row[c].a;
    };
    const BilinearWeights& w = fWeights;
    for (int32_t i = 0; i < height; ++i) {
        Pixel* out = fDestination.GetRow(i).row;
        const int32_t r = i - fRowShift;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t c = x - fColumnShift;
            int32_t a;
            if (fBilinear) {
                const int32_t sum =
                    w.w00 * tap(r, c) + w.w10 * tap(r, c + 1) + w.w01 * tap(r + 1, c) + w.w11 * tap(r + 1, c + 1);
                a = int32_t((int64_t(sum) * fOpacity) >> 16);
            } else {
                a = tap(r, c);
                if (fOpacity != 256) a = (a * fOpacity) >> 8;
            }
            Pixel p = colour;
            p.a = ClampChannel(a);
            out[x] = p;
        }
    }
    if (fSoftnessFixed != 0) {
        Host* host = GetHost();
        BlurAlpha(fDestination, fSoftnessFixed, fSoftnessFixed, host && host->IsRenderingFields(), false, host);
    }
}

bool SimpleShadow::RenderToMap(ProcessMapCompositor& map, const ProcessMap* otherMap) {
    const int32_t rows = map.GetHeight();
    const int32_t width = map.GetWidth();
    const int32_t sourceHeight = fSource.HasPixels() ? fSource.GetHeight() : 0;
    const int32_t sourceWidth = fSource.HasPixels() ? fSource.GetWidth() : 0;
    const int32_t sx = fSubPixel ? fShift[0] : -fColumnShift;
    const int32_t sy = fSubPixel ? fShift[1] : -fRowShift;
    const int32_t firstColumn = std::clamp(fFirstColumn, 0, width);
    const int32_t endColumn = std::clamp(fEndColumn, firstColumn, width);
    const int32_t otherHeight = otherMap ? otherMap->GetHeight() : 0;
    const int32_t otherWidth = otherMap ? otherMap->GetWidth() : 0;
    // The weight of a source position, 0 outside the source.
    auto tap = [&](int32_t r, int32_t c) -> int32_t {
        if (r < 0 || r >= sourceHeight || c < 0 || c >= sourceWidth) return 0;
        if (otherMap) return r < otherHeight && c < otherWidth ? otherMap->GetRow(r)[c] : 0;
        return map.ChannelToWeight(fSource.GetRow(r).row[c].a);
    };
    const BilinearWeights& w = fWeights;
    for (int32_t i = 0; i < rows; ++i) {
        int32_t* m = map.GetRow(i);
        if (i < fFirstRow || i >= fEndRow) {
            std::fill(m, m + width, 0);
            continue;
        }
        std::fill(m, m + firstColumn, 0);
        std::fill(m + endColumn, m + width, 0);
        const int32_t r = i + sy;
        if (!fBilinear) {
            for (int32_t x = firstColumn; x < endColumn; ++x) m[x] = tap(r, x + sx);
        } else {
            for (int32_t x = firstColumn; x < endColumn; ++x) {
                const int32_t c = x + sx;
                m[x] = (w.w00 * tap(r, c) + w.w10 * tap(r, c + 1) + w.w01 * tap(r + 1, c) +
                        w.w11 * tap(r + 1, c + 1)) >>
                       8;
            }
        }
    }
    Host* host = GetHost();
    if (AskedToStop(host)) return true;
    if (fSoftness == 0.0f) return false;
    const float radius = fSoftness * 80.0f;
    if (fBlurType == 5) {
        map.BlurMap(radius * 1.35f, radius * 1.35f, host, map, kMapWeightFull);
    } else if (fBlurType == 6) {
        map.BlurMap(radius * 0.95f, radius * 0.95f, host, map, kMapWeightFull);
        if (AskedToStop(host)) return true;
        map.BlurMap(radius * 0.95f, radius * 0.95f, host, map, kMapWeightFull);
    } else {
        SpreadBlurSettings spread;
        spread.sigmaX = radius;
        spread.sigmaY = radius;
        spread.area = MakeRect(0, 0, int16_t(rows), int16_t(width));
        spread.qualityIndex = std::clamp(fBlurType, 0, 4);
        SpreadBlur blur(host, nullptr, nullptr, spread, nullptr, &map, 0);
        if (blur.RunOnMaps(map, map, 16)) return true;
    }
    return false;
}

bool SimpleShadow::RenderComposited(int32_t sourceOpacity) {
    Host* host = GetHost();
    fCompositor = std::make_unique<ProcessMapCompositor>(fFilterId, fDestination.GetHeight(),
                                                         fDestination.GetWidth(), host && host->IsRenderingFields());
    if (RenderToMap(*fCompositor, nullptr)) return true;
    fCompositor->CompositeShadow(fSource, fDestination, fColour, fOpacity, sourceOpacity, fExtra, fBlurFactor);
    return false;
}

// ---------------------------------------------------------------- the renderer

DropShadowRenderer::DropShadowRenderer(Host* host, BaseKeyFrame& keyFrame, int32_t filterId, XGWorld& destination,
                                       int32_t sourceOpacity, const int32_t* extraOffset, float scale,
                                       int32_t blurType, float blurFactor)
    : HostDependent(host),
      fKeyFrame(keyFrame),
      fFilterId(filterId),
      fDestination(destination),
      fSourceOpacity(sourceOpacity),
      fScale(scale > 0.0f ? scale : host ? GetDownsampleX() : 1.0f),
      fBlurType(blurType),
      fBlurFactor(blurFactor) {
    if (extraOffset) {
        fExtra[0] = extraOffset[0];
        fExtra[1] = extraOffset[1];
        fHasExtra = true;
    }
}

void DropShadowRenderer::ShadowOffset(float* points, int32_t count) {
    const float theta = fKeyFrame.GetFloat(kShadowAngle) * (3.1415927f * 0.0055555557f);
    const float d = fKeyFrame.GetFloat(kShadowDistance);
    Host* host = GetHost();
    const float rows = host && host->IsRenderingFields() ? 2.0f : 1.0f;
    const float dy = fScale * std::sin(theta) * d / rows;
    const float dx = fScale * std::cos(theta) * d;
    for (int32_t i = 0; i < count; ++i) {
        points[2 * i] += dy;
        points[2 * i + 1] += dx;
    }
}

bool DropShadowRenderer::Render(const XGWorld& source, ProcessMapCompositor* compositor, const ProcessMap* otherMap) {
    float offset[2] = {0.0f, 0.0f};
    ShadowOffset(offset, 1);
    const int32_t shift[2] = {offset[1] > 0.0f ? -int32_t(std::ceil(offset[1])) : 0,
                              offset[0] > 0.0f ? -int32_t(std::ceil(offset[0])) : 0};
    const float softness = fKeyFrame.GetFloat(kShadowScaleX) * fScale * fKeyFrame.GetFloat(kShadowSoftness) * 0.0001f;
    const float opacity = fKeyFrame.GetFloat(kShadowOpacity) * fKeyFrame.GetFloat(kShadowStrength) * 0.01f;
    const uint32_t colour = fKeyFrame.GetBits(kShadowColour);
    SimpleShadow shadow(fFilterId, GetHost(), source, fDestination, colour, offset, shift, opacity, softness, true,
                        fHasExtra ? fExtra : nullptr, fBlurType, fBlurFactor);
    if (compositor) return shadow.RenderToMap(*compositor, otherMap);
    return shadow.RenderComposited(fSourceOpacity);
}

KIV_END_DEPTH
