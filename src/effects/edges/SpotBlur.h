// "KIV Spot Blur": blurs the layer inside a spot shape and leaves it sharp
// outside, the radius falling linearly to nothing across a border band
// ("Border Width", inside, centred on or outside the outline).  The inverse
// compositings blur the outside instead; the matte and key ones also write
// the spot into the alpha.  Fast runs one box pass, Standard one triangle
// pass, Best three box passes.
#pragma once
#include <cmath>
#include <cstdint>
#include <memory>

#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "effects/edges/SpotEffect.h"

KIV_BEGIN_DEPTH

class XGWorld;

namespace SpotBlurFilterNS {

inline constexpr int32_t kSpotBlurFilterId = 260;
inline constexpr int32_t kQualityId = 0x920023;
inline constexpr int32_t kBlurAmountId = 0x920039;
inline constexpr int32_t kBlurAlphaId = 0x920020;
inline constexpr int32_t kCompositeId = 0x920021;
inline constexpr int32_t kApplyChooserId = 0x610022;

enum : int32_t { kQualityFast = 0, kQualityStandard = 1, kQualityBest = 2 };
enum : int32_t { kBlur = 0, kInverseBlur = 1, kMatteBlur = 2, kMatteInverseBlur = 3, kKeyBlur = 4, kKeyInverseBlur = 5 };
// "Apply PixelChooser" of the chooser group.
enum : int32_t { kPostEffect = 0, kPreEffect = 1, kBothEffect = 2 };

struct SpotBlurParams : BaseGenericXYParams {
    SpotBlurParams() = default;
    explicit SpotBlurParams(Host& host) : BaseGenericXYParams(host) {}

    // Reads the values and the spot from the key frame for an output of
    // width x height.
    void Read(KeyFrame& keyFrame, int32_t width, int32_t height);
    // The full radius of an amount on a width x height frame at a quality.
    void SetRadius(float amount, int32_t width, int32_t height);

    bool inverse = false;
    bool matte = false;
    bool key = false;
    int32_t quality = kQualityStandard;
    bool blurAlpha = true;
    float radius = 0.0f;  // R, full-resolution pixels
    std::shared_ptr<const SpotShape> shape;

    // The spot weight of a signed distance: 1 inside the border band, 0
    // outside it, falling linearly across it.
    float Weight(float distance) const { return Ramp()(distance); }

    // The border band of the spot, worked out once for many distances.
    struct BorderRamp {
        float e0, e1, inverseWidth;
        float operator()(float d) const {
            const float across = std::fabs(d - e1) * inverseWidth;
            const float outside = d <= e1 ? across : 0.0f;
            return d < e0 ? 1.0f : outside;
        }
        // In place: each distance of n to its radius, the weight times b
        // (inverse: b less that), four at a time where the build has
        // SSE4.1 (the same operations on each lane).
        void RadiusRow(float* values, int32_t n, float b, bool inverse) const {
            int32_t k = 0;
#if defined(__SSE4_1__)
            const __m128 low = _mm_set1_ps(e0), high = _mm_set1_ps(e1), scale = _mm_set1_ps(inverseWidth);
            const __m128 full = _mm_set1_ps(b), one = _mm_set1_ps(1.0f);
            const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
            for (; k + 4 <= n; k += 4) {
                const __m128 d = _mm_loadu_ps(values + k);
                const __m128 across = _mm_mul_ps(_mm_and_ps(_mm_sub_ps(d, high), magnitude), scale);
                const __m128 outside = _mm_and_ps(across, _mm_cmple_ps(d, high));
                const __m128 weight = _mm_blendv_ps(outside, one, _mm_cmplt_ps(d, low));
                const __m128 l = _mm_mul_ps(weight, full);
                _mm_storeu_ps(values + k, inverse ? _mm_sub_ps(full, l) : l);
            }
#endif
            for (; k < n; ++k) {
                const float l = (*this)(values[k]) * b;
                values[k] = inverse ? b - l : l;
            }
        }
    };
    BorderRamp Ramp() const;
    // Columns (vertical: rows) first .. end - 1 of an output size pixels
    // wide (tall) hold every pixel with a radius: without inversion only
    // those nearer the outline than the border band's outer edge have one
    // (two pixels more on each side for the rounding of the distances).
    // False where the spot tells no such range.
    bool BlurredSpan(bool vertical, int32_t size, int32_t& first, int32_t& end) const;
};

class SpotBlurRenderer : public BaseRenderer {
public:
    SpotBlurRenderer(Host* host, KeyFrame* keyFrame, const XGWorld& source, XGWorld& output,
                     const SpotBlurParams& params, int32_t bandCount = 0);
    // False when the host asked to stop.
    bool Render();
    // Works out the radius of every pixel, also outside the rows and
    // columns the spot leaves sharp (the reference those bounds are checked
    // with).
    void SetPlainRows(bool plain) { fPlainRows = plain; }

private:
    const XGWorld& fSource;
    XGWorld& fOutput;
    const SpotBlurParams& fParams;
    int32_t fBandCount;
    bool fPlainRows = false;
};

class SpotBlurFilter final : public KIVSpotFilter {
public:
    SpotBlurFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    int32_t RenderEffect(PixWorld* source, PixWorld* output) override;

protected:
    bool AddsCornerHandle() override { return false; }
    void AddEffectHandles(ContainerOverlay& container, OverlayPoint centre) override;
};

}  // namespace SpotBlurFilterNS
KIV_END_DEPTH
