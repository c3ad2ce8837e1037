/*
 * Adds uniform random noise to a frame, on the channels directly or by way of HLS or YIQ
 * components. The renderer copies the frame for items that add nothing; otherwise a pass runs over
 * bands of rows, picks one of three row loops from the settings and writes each output pixel from
 * the source pixel at the same place. Bands share the worlds and settings, but each has its own
 * generator. The number and order of draws per pixel shape the picture: changing them changes the
 * noise of a given seed.
 */
#include "effects/image/NoiseRenderer.h"

#include <algorithm>
#include <cmath>

#include "effects/color/ColorEffectSupport.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Utilities/KIVRandom.h"
#include "XPlatform/Classes/HLSColor.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH
namespace kivnoise {

namespace {

constexpr float kW = float(kWhite);

bool Stops(Host* host) { return host && host->ReportProgress(0, 0, false); }

// The HLS model of this depth.
#if KIV_DEPTH == 8
using DepthHLS = HLSColor;
#else
using DepthHLS = HLSColorDeep;
#endif

class KIVNoisePass final : public BaseGenericXYPass {
public:
    KIVNoisePass(Host* host, const XGWorld& source, XGWorld& destination, const KIVNoiseParams& params)
        : BaseGenericXYPass(host, nullptr, &destination), fSource(source), fDestination(destination), fParams(params) {}

    void RenderRect(const Rect& rect, int32_t band) override {
        KIVRandomAdvanced random;
        // Unsigned sums wrap by definition, so a negative time or a large total still gives a
        // valid seed.
        random.Seed(uint32_t(fParams.seed) + uint32_t(fParams.time) + 10u, uint32_t(band));
        const int32_t c = fParams.channels;
        // With separate amounts the channel choice is ignored, even if it names an HLS or YIQ
        // item.
        if (fParams.singleAmount == 0 || (c >= kItemRGBA && c <= kItemAlpha)) {
            if (fParams.independent) ChannelRows<true>(rect, random);
            else ChannelRows<false>(rect, random);
        } else if (c >= kItemHLS && c <= kItemSaturation) {
            HLSRows(rect, random);
        } else if (c >= kItemYIQ && c <= kItemQuadrature) {
            YIQRows(rect, random);
        }
    }

private:
    // Rows of the rectangle, top to bottom; false once the host asked to stop.
    template <class RowFn>
    void ForRows(const Rect& rect, RowFn&& row) {
        const int32_t width = std::min(fSource.GetWidth(), fDestination.GetWidth());
        const int32_t bottom = std::min<int32_t>(rect.bottom, std::min(fSource.GetHeight(), fDestination.GetHeight()));
        for (int32_t y = std::max<int32_t>(rect.top, 0); y < bottom; ++y) {
            // Asked on every 32nd row of the frame, not of the band; a stop leaves the band's
            // remaining rows unwritten.
            if (y % 32 == 0 && Stops(fHost)) return;
            row(fSource.GetRow(y).row, fDestination.GetRow(y).row, width);
        }
    }

    // Channels with amount 0 still use up their draws, so red noise alone has the same pattern as
    // the red part of RGB noise. Fixing Independent at compile time keeps that test out of the
    // pixel loop.
    template <bool Independent>
    void ChannelRows(const Rect& rect, KIVRandomAdvanced& random) {
        float amounts[4] = {fParams.red, fParams.green, fParams.blue, fParams.alpha};
        if (fParams.singleAmount != 0) {
            const float a = fParams.red;
            const int32_t c = fParams.channels;
            amounts[0] = (c == kItemRGBA || c == kItemRGB || c == kItemRed) ? a : 0.0f;
            amounts[1] = (c == kItemRGBA || c == kItemRGB || c == kItemGreen) ? a : 0.0f;
            amounts[2] = (c == kItemRGBA || c == kItemRGB || c == kItemBlue) ? a : 0.0f;
            amounts[3] = (c == kItemRGBA || c == kItemAlpha) ? a : 0.0f;
        }
        float half[4];
        // The noise reaches this far either way: half of white for an amount of 1, all of it for
        // 2. At 16 bits that is 16384 and 32768.
        for (int i = 0; i < 4; ++i) half[i] = amounts[i] * kW * 0.5f;
        const bool clip = fParams.clip;
        ForRows(rect, [&](const Pixel* in, Pixel* out, int32_t width) {
            for (int32_t x = 0; x < width; ++x) {
                const Pixel s = in[x];
                float u[4];
                u[0] = random.NextUnit();
                if constexpr (Independent) {
                    u[1] = random.NextUnit();
                    u[2] = random.NextUnit();
                    u[3] = random.NextUnit();
                } else {
                    // One shared draw moves the channels the same way, so equal amounts on a grey
                    // pixel keep it grey.
                    u[1] = u[2] = u[3] = u[0];
                }
                out[x] = Pixel{NoiseChannel(s.b, u[2], half[2], clip), NoiseChannel(s.g, u[1], half[1], clip),
                               NoiseChannel(s.r, u[0], half[0], clip), NoiseChannel(s.a, u[3], half[3], clip)};
            }
        });
    }

    // Hue noise is in degrees, lightness and saturation noise in units of 0..1, and a component
    // the item leaves out gets a range of 0. Saturation noise also shakes the hue, less so the
    // more saturated the pixel is.
    void HLSRows(const Rect& rect, KIVRandomAdvanced& random) {
        const float a = fParams.red;
        const int32_t item = fParams.channels;
        const float H = (item == kItemHLS || item == kItemHue) ? 180.0f * a : 0.0f;
        const float L = (item == kItemHLS || item == kItemLightness) ? 0.5f * a : 0.0f;
        const float S = (item == kItemHLS || item == kItemSaturation) ? 0.5f * a : 0.0f;
        const bool withSaturation = item == kItemHLS || item == kItemSaturation;
        float jitter[256];
        if (a > 0.0f) {
            // The table holds the width of the hue shake in degrees for each saturation step. At
            // amount 1, step 0 gives 360, step 10 about 146 and step 255 practically 0, so greys
            // take any hue and strong colours keep theirs. Smaller amounts make it fall faster;
            // above 1 the curve stays that of 1. The lower limit keeps the division away from 0.
            const float c = std::clamp(a, 1e-5f, 1.0f);
            for (int32_t i = 0; i < 256; ++i)
                jitter[i] = std::clamp(360.0f * std::exp(-0.09019608f * float(i) / c), 0.0f, 360.0f);
        } else {
            std::fill(jitter, jitter + 256, 0.0f);
        }
        const bool clip = fParams.clip;
        const bool independent = fParams.independent;
        ForRows(rect, [&](const Pixel* in, Pixel* out, int32_t width) {
            for (int32_t x = 0; x < width; ++x) {
                DepthHLS c;
                RGBToHLS(c, in[x]);
                const float s = c.saturation;
                const float l1 = c.lightness / kW;
                float d1, d2, d3, d4;
                if (independent) {
                    d1 = random.NextUnit();
                    d2 = random.NextUnit();
                    d3 = random.NextUnit();
                    d4 = random.NextUnit();
                } else {
                    d1 = random.NextUnit();
                    // The hue shake has its own draw even when the components share one. It is
                    // drawn for every HLS item, so the sequence does not depend on the item.
                    d3 = random.NextUnit();
                    d2 = d4 = d1;
                }
                float h = c.hue + d1 * (2.0f * H) - H;
                float l = l1 + d2 * (2.0f * L) - L;
                float sat = s;
                if (withSaturation) {
                    const float t = jitter[std::clamp(int32_t(s * 255.0f + 0.5f), 0, 255)];
                    sat = s + d4 * (2.0f * S) - S;
                    h = h + d3 * t - 0.5f * t;
                }
                // The switch governs lightness and saturation; hue is an angle and wraps into its
                // circle either way.
                if (clip) {
                    l = std::clamp(l, 0.0f, 1.0f);
                    sat = std::clamp(sat, 0.0f, 1.0f);
                } else {
                    l = WrapUnit(l);
                    sat = WrapUnit(sat);
                }
                while (h >= 360.0f) h -= 360.0f;
                while (h < 0.0f) h += 360.0f;
                c.hue = h;
                c.saturation = sat;
                c.lightness = l * kW;
                c.ToRGB(out[x]);
            }
        });
    }

    void YIQRows(const Rect& rect, KIVRandomAdvanced& random) {
        const float a = fParams.red;
        const int32_t item = fParams.channels;
        const float NY = (item == kItemYIQ || item == kItemLuminance) ? 0.5f * a : 0.0f;
        const float NI = (item == kItemYIQ || item == kItemChroma || item == kItemInPhase) ? 0.596f * a : 0.0f;
        const float NQ = (item == kItemYIQ || item == kItemChroma || item == kItemQuadrature) ? 0.523f * a : 0.0f;
        const bool clip = fParams.clip;
        const bool independent = fParams.independent;
        ForRows(rect, [&](const Pixel* in, Pixel* out, int32_t width) {
            for (int32_t x = 0; x < width; ++x) {
                const Pixel p = in[x];
                const float R = float(p.r), G = float(p.g), B = float(p.b);
                float Y = (0.299f * R + 0.587f * G + 0.114f * B) / kW;
                float I = (0.596f * R - 0.275f * G - 0.321f * B) / kW;
                float Q = (0.212f * R - 0.523f * G + 0.311f * B) / kW;
                const float dY = random.NextUnit();
                const float dI = independent ? random.NextUnit() : dY;
                const float dQ = independent ? random.NextUnit() : dY;
                Y = Y + dY * (2.0f * NY) - NY;
                I = I + dI * (2.0f * NI) - NI + 0.596f;
                Q = Q + dQ * (2.0f * NQ) - NQ + 0.523f;
                if (clip) {
                    Y = std::clamp(Y, 0.0f, 1.0f);
                    I = std::clamp(I, 0.0f, 1.192f);
                    Q = std::clamp(Q, 0.0f, 1.046f);
                } else {
                    Y = WrapUnit(Y);
                    I = WrapUnit(I * 0.83892614f) * 1.192f;
                    Q = WrapUnit(Q * 0.9560229f) * 1.046f;
                }
                const float y = kW * Y, i = kW * (I - 0.596f), q = kW * (Q - 0.523f);
                // Components inside their own ranges can still mix to a colour outside RGB, so the
                // channels are limited here even with clipping off. Fractions are dropped, and
                // alpha passes through.
                const auto level = [](float v) { return ClampChannel(int32_t(v)); };
                out[x] = Pixel{level(y - 1.105f * i + 1.702f * q), level(y - 0.272f * i - 0.647f * q),
                               level(y + 0.956f * i + 0.621f * q), p.a};
            }
        });
    }

    const XGWorld& fSource;
    XGWorld& fDestination;
    const KIVNoiseParams& fParams;
};

}  // namespace

void DescribeNoiseParams(ParamDescriptionTable& table) {
    DescribeIfAbsent(table, kChannelsId, InitPopupDescription(kItemRGBA, kKindPopup, 0));
    for (int32_t id : {kRedNoiseId, kGreenNoiseId, kBlueNoiseId, kAlphaNoiseId})
        DescribeIfAbsent(table, uint32_t(id), SliderDescription(0.0f, 200.0f, 0.0f, 200.0f, 0.0f));
    DescribeIfAbsent(table, kRandomSeedId, SliderDescription(0.0f, 10000.0f, 0.0f, 10000.0f, 0.0f));
    DescribeIfAbsent(table, kIndependentId, InitPopupDescription(0, kKindCheckbox, 0));
    DescribeIfAbsent(table, kClipId, InitPopupDescription(1, kKindCheckbox, 0));
    DescribeIfAbsent(table, kHiddenSwitchId, InitPopupDescription(1, kKindCheckbox, 0));
}

void ReadNoiseParams(KIVNoiseParams& p, KeyFrame& k) {
    p.independent = k.GetInt(kIndependentId) != 0;
    p.clip = k.GetInt(kClipId) != 0;
    p.seed = int32_t(k.GetFloat(kRandomSeedId) + 0.5f);
    p.red = k.GetFloat(kRedNoiseId) * 0.01f;
    p.green = k.GetFloat(kGreenNoiseId) * 0.01f;
    p.blue = k.GetFloat(kBlueNoiseId) * 0.01f;
    p.alpha = k.GetFloat(kAlphaNoiseId) * 0.01f;
    p.channels = k.GetInt(kChannelsId);
}

// With u = 0.25 and a half range of 64, v is -32; a channel of 10 then gives -22, which clips to
// 0, or wraps to 234 at 8 bits and 32747 at 16.
Channel NoiseChannel(int32_t c, float u, float halfRange, bool clip) {
    const float v = u * (2.0f * halfRange) - halfRange;
    // floor rounds alike on both sides of 0; truncating after adding 0.5 would turn -1.4 into 0
    // instead of -1.
    const int32_t n = int32_t(std::floor(v + 0.5f));
    const int32_t r = c + n;
    if (clip) return ClampChannel(r);
    if constexpr (kIs16Bit) {
        constexpr int32_t kSpan = kWhite + 1;
        // A C++ remainder keeps the sign of r, so the span is added before a second remainder to
        // bring negative sums into 0..white.
        return Channel(((r % kSpan) + kSpan) % kSpan);
    } else {
        return Channel(r & 0xFF);
    }
}

// Both ends are kept, so a full component without noise stays full instead of turning to 0.
// Outside them 1.25 gives 0.25, -0.25 gives 0.75 and 2 gives 0.
float WrapUnit(float x) {
    if (x >= 0.0f && x <= 1.0f) return x;
    float f = x + 1.0f - std::trunc(x);
    if (f >= 1.0f) f = x - std::trunc(x);
    return f;
}

// The settings are copied, but the worlds are held by reference and must outlive the renderer.
KIVNoiseRenderer::KIVNoiseRenderer(Host* host, const XGWorld& source, XGWorld& destination,
                                   const KIVNoiseParams& params, int32_t bands)
    : HostDependent(host), fSource(source), fDestination(destination), fParams(params), fBands(bands) {}

KIVNoiseRenderer::~KIVNoiseRenderer() = default;

void KIVNoiseRenderer::Render() {
    // The separators (and an item out of the list's range) add nothing.
    const int32_t c = fParams.channels;
    if (fParams.singleAmount != 0 && (c < kItemHLS || c > kItemAlpha || c == kItemSeparator1 || c == kItemSeparator2)) {
        kivcolor::CopyFrame(GetHost(), fSource, fDestination);
        return;
    }
    if (!fSource.HasPixels() || !fDestination.HasPixels()) return;
    KIVNoisePass pass(GetHost(), fSource, fDestination, fParams);
    GenericXYProcess process(GetHost(), nullptr, &fDestination, false, fBands);
    process.Process(&pass, kXYRowRects);
}

}  // namespace kivnoise
KIV_END_DEPTH
