#include "effects/light/LightSmearSetup.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blur/Convolution.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelOps.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/light/LightEffectSupport.h"

KIV_BEGIN_DEPTH
namespace kivlight {

namespace {

constexpr float kW = float(kWhite);

Channel Rounded(float v) {
    const float r = v + 0.5f;
    return r >= kW ? Channel(kWhite) : (r <= 0.0f ? Channel(0) : Channel(int32_t(r)));
}

// A premultiplied colour on the scale of "Threshold" (8-bit levels): at 16
// bits narrowed as the 8-bit frame would hold it, so that a host's white
// that arrives a 16-bit level short of full still counts as full.
float Level8(int32_t c) {
    if constexpr (kIs16Bit) return float(ToChannel8(Channel(c)));
    else return float(c);
}

class LightSmearSetupPass final : public BaseGenericXYPass {
public:
    LightSmearSetupPass(Host* host, const XGWorld& source, XGWorld& output, const LightSmearSetupParams& p)
        : BaseGenericXYPass(host, nullptr, &output), fSource(source), fOutput(output), fP(p) {}

    void RenderRect(const Rect& rect, int32_t) override {
        if (fP.halo) Rows<true>(rect);
        else Rows<false>(rect);
    }

private:
    template <bool Halo>
    void Rows(const Rect& rect) {
        const int32_t width = std::min(fSource.GetWidth(), fOutput.GetWidth());
        const int32_t height = std::min(fSource.GetHeight(), fOutput.GetHeight());
        const double span = fP.extent * 2.0 + 1.1920928955078125e-07;
        for (int32_t y = std::max<int32_t>(rect.top, 0); y < std::min<int32_t>(rect.bottom, height); ++y) {
            const Pixel* in = fSource.GetRow(y).row;
            Pixel* out = fOutput.GetRow(y).row;
            const float dy = float(y) * fP.sy - fP.centreY;
            for (int32_t x = 0; x < width; ++x) {
                const Pixel p = in[x];
                const int32_t pr = pixel_detail::MulWhiteRounded(p.r, p.a);
                const int32_t pg = pixel_detail::MulWhiteRounded(p.g, p.a);
                const int32_t pb = pixel_detail::MulWhiteRounded(p.b, p.a);
                const float l = 0.299f * Level8(pr) + 0.587f * Level8(pg) + 0.114f * Level8(pb);
                float r = float(pr), g = float(pg), b = float(pb);
                float v = float(p.a);
                if constexpr (Halo) {
                    float m = float(p.a) * (1.0f / kW);
                    m = m >= 0.5f ? 1.0f - (m - 0.5f) * (m - 0.5f) * 4.0f : 2.0f * m;
                    r = std::min(r * 2.0f * m, kW);
                    g = std::min(g * 2.0f * m, kW);
                    b = std::min(b * 2.0f * m, kW);
                    v = m * kW;
                }
                if (l < fP.threshold) {
                    out[x] = Pixel{};
                    continue;
                }
                const float dx = float(x) * fP.sx - fP.centreX;
                const float d = float(double(std::sqrt(dx * dx + dy * dy)) / span);
                v = d > 1.0f ? 0.0f : v * (1.0f - d);
                out[x] = Pixel{Rounded(b), Rounded(g), Rounded(r), Rounded(v)};
            }
        }
    }

    const XGWorld& fSource;
    XGWorld& fOutput;
    const LightSmearSetupParams& fP;
};

}  // namespace

double LightExtent(double focus, int32_t width, int32_t height, float fieldScale) {
    if (focus == 0.0) return 1e9;
    const double e = (100.0 / focus - 1.0) * 0.5 * double(std::min(float(height) / fieldScale, float(width)));
    if (!(e <= 1e9)) return 1e9;
    return e < 1e-10 ? 1e-10 : e;
}

LightSmearSetupParams ReadLightSmearSetupParams(KeyFrame& k, int32_t width, int32_t height,
                                                const BaseGenericXYParams& scales) {
    LightSmearSetupParams p;
    p.sx = scales.fInvScaleX;
    p.sy = scales.fInvScaleY;
    p.threshold = k.GetFloat(kThresholdId) * 0.003921569f * 255.0f;
    p.halo = k.GetInt(kHaloAlphaId) != 0;
    p.centreX = float(width) * p.sx * k.GetFloat(kLightPositionId);
    p.centreY = float(height) * p.sy * k.GetFloat(kLightPositionId + 1);
    p.haloWeight = p.halo ? scales.fDownsampleX * 0.15625f : 0.0f;
    const float fs = scales.fFieldScale;
    p.extent = LightExtent(double(k.GetFloat(kLightFocusId)), width, height, fs) *
               double(std::sqrt(p.sy * p.sy * fs * fs + p.sx * p.sx));
    return p;
}

LightSmearSetupRenderer::LightSmearSetupRenderer(Host* host, const LightSmearSetupParams& params, int32_t bands)
    : HostDependent(host), fParams(params), fBands(bands) {}

LightSmearSetupRenderer::~LightSmearSetupRenderer() = default;

void LightSmearSetupRenderer::Render(const XGWorld& source, XGWorld& output) {
    if (!source.HasPixels() || !output.HasPixels()) return;
    Host* host = GetHost();
    const XGWorld* from = &source;
    if (fParams.halo) {
        // The alpha edges softened by a five-point kernel, each channel on
        // its own; the pass then works on that copy in place.
        FivePointParams k;
        k.channels = kConvolveRGBA;
        k.alphaWeighted = 0;
        k.weightUp = k.weightLeft = k.weightRight = k.weightDown = fParams.haloWeight;
        k.weightCentre = 1.0f - 4.0f * fParams.haloWeight;
        ApplyFivePointConvolution(host, source, output, k);
        from = &output;
    }
    if (Stops(host)) return;
    LightSmearSetupPass pass(host, *from, output, fParams);
    GenericXYProcess process(host, nullptr, &output, false, fBands);
    process.Process(&pass, kXYRowRects);
}

}  // namespace kivlight
KIV_END_DEPTH
