/*
 * Makes a picture vanish in the order given by a gradient: alpha goes to zero where the gradient
 * value lies under a moving band, falls off inside the band, and stays as it was above it.
 * RenderWipe picks the gradient (a layer, the source itself or the chooser's map), turns the
 * controls into an ImageWipePassValues and hands both to RenderImageWipePass. That pass reads the
 * gradient into a float map, blurs it twice if asked, and lets ImageWipeRow rewrite alpha row by
 * row. The layer checked out in RenderWipe stays held in the filter until EndWipe, so its pixels
 * can be read throughout the pass.
 */
#include "effects/transitions/ImageWipe.h"

#include <algorithm>
#include <cmath>
#include <functional>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/distort/DistortFrame.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "platform/KernelPath.h"
#include "shell/AEHost.h"
#include "shell/LayerCheckout.h"
#include "shell/ParamValues.h"

KIV_BEGIN_DEPTH
namespace ImageWipeFilterNS {

namespace {

const EffectParamTable& Table() {
    using namespace kivparams;
    using namespace kivtrans;
    // Built on the first call and kept for the life of the program, so later calls return the same
    // table.
    static const EffectParamTable kTable = [] {
        const ParamDecl own[] = {
            Slider(kBorderSoftnessId, "Border Softness", {0, 2}, {0, 2}, 0.1f, 3),
            Checkbox(kAutoSoftnessId, "Auto Softness", "", false),
            Slider(kGradientSoftnessId, "Gradient Softness", {0, 100}, {0, 100}, 0, 1),
            Layer(kGradientLayerId, "Gradient", -1),
            Popup(kGradientChannelId, "Gradient Channel", "Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation", 4),
            Checkbox(kInverseGradientId, "Inverse Gradient", "", false),
        };
        // Declared apart from the other own rows because it has to stand after the mix rows and
        // before the chooser's; the order of the Add calls is the order of the table.
        const ParamDecl apply = Popup(kApplyChooserId, "Apply PixelChooser", "Mix with Original|Gradient", kApplyToMix);
        const Decls animation = FractionAnimationRows(kAnimationItems), shadow = DropShadowRows();
        return kivrows::ParamTableBuilder(CatalogueRowOf(kImageWipeFilterId).effectName, false)
            .Add(animation.data(), animation.size())
            .Add(own)
            .Add(shadow.data(), shadow.size())
            .Mix()
            .Add(&apply, 1)
            .Chooser(kivrows::ChooserRows::kPlain)
            .Build();
    }();
    return kTable;
}

}  // namespace

// Maps the zero-based item of the "Gradient Channel" popup to a map reading code, so the cases
// must keep the order of the popup's names. An item outside 0..7 gets kFloatMapLuma, a different
// code from the one "Luminance" (item 4) uses.
int32_t GradientChannelCode(int32_t item) {
    switch (item) {
    case 0: return kFloatMapRed;
    case 1: return kFloatMapGreen;
    case 2: return kFloatMapBlue;
    case 3: return kFloatMapAlpha;
    case 4: return kFloatMapPremulLuminance;
    case 5: return kFloatMapPremulAverage;
    case 6: return kFloatMapHue;
    case 7: return kFloatMapSaturation;
    default: return kFloatMapLuma;
    }
}

ImageWipeBand ImageWipeBandAt(float p, float softness) {
    ImageWipeBand b;
    const float c = softness * 0.5f;
    const float centre = (softness + 1.0f) * p - c;
    b.low = centre - c;
    b.high = centre + c;
    // The 0.001 keeps the division finite when softness is 0, where the scale becomes 1000. For a
    // band 0.1 wide it is 1 / 0.101, about 9.9, so the ramp ends just short of full alpha.
    b.bandScale = float(1.0 / (double(b.high) - double(b.low) + 0.001));
    return b;
}

namespace {

// Reference form of the row, which also finishes the leftover pixels of the AVX2 one. Each pixel
// is read whole before its place in out is written, and only its alpha changes.
void ImageWipeRowPortable(const ImageWipeBand& band, bool inverse, const float* g, const Pixel* in, Pixel* out,
                          int32_t width) {
    for (int32_t x = 0; x < width; ++x) {
        Pixel p = in[x];
        const float v = inverse ? 1.0f - g[x] : g[x];
        // Written as a negated >= so that a NaN gradient value also lands here and gets alpha 0.
        // With low 0.45, high 0.55 and alpha 255, a value of 0.5 gives 0.05 * 9.9 * 255, truncated
        // to 126; a value above high matches neither branch and keeps its alpha.
        if (!(v >= band.low)) p.a = 0;
        else if (v <= band.high) p.a = Channel(std::max(0, int32_t((v - band.low) * band.bandScale * float(p.a))));
        out[x] = p;
    }
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
// Eight pixels at a time with the same comparisons, products in the same
// order and truncation; the alpha's low byte kept as the cast keeps it.
KIV_TARGET_AVX2 void ImageWipeRowAVX2(const ImageWipeBand& band, bool inverse, const float* g, const Pixel* in,
                                      Pixel* out, int32_t width) {
    const __m256 low = _mm256_set1_ps(band.low), high = _mm256_set1_ps(band.high);
    const __m256 scale = _mm256_set1_ps(band.bandScale), one = _mm256_set1_ps(1.0f);
    // Alpha is the top byte of each 32-bit pixel, so this mask keeps the three colour bytes.
    const __m256i colour = _mm256_set1_epi32(0x00FFFFFF);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256 v = _mm256_loadu_ps(g + x);
        if (inverse) v = _mm256_sub_ps(one, v);
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x));
        const __m256 a = _mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24));
        const __m256i scaled = _mm256_max_epi32(
            _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(v, low), scale), a)), _mm256_setzero_si256());
        // "Not greater or equal, unordered" is true for NaN as well, matching the negated
        // comparison of the portable row. An ordered less-than would let NaN pixels keep their
        // alpha.
        const __m256i below = _mm256_castps_si256(_mm256_cmp_ps(v, low, _CMP_NGE_UQ));
        const __m256i inside = _mm256_andnot_si256(below, _mm256_castps_si256(_mm256_cmp_ps(v, high, _CMP_LE_OQ)));
        // Picks the scaled alpha inside the band and the original alpha elsewhere; the andnot that
        // follows then clears the pixels below the band. The left shift by 24 drops everything but
        // the low byte.
        __m256i alpha = _mm256_blendv_epi8(_mm256_and_si256(p, _mm256_set1_epi32(int32_t(0xFF000000u))),
                                           _mm256_slli_epi32(scaled, 24), inside);
        alpha = _mm256_andnot_si256(below, alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_or_si256(_mm256_and_si256(p, colour), alpha));
    }
    // Clears the upper register halves before returning to code that may use SSE instructions,
    // which avoids a transition penalty on some processors. The remaining 0 to 7 pixels then take
    // the portable path.
    _mm256_zeroupper();
    ImageWipeRowPortable(band, inverse, g + x, in + x, out + x, width - x);
}
#endif

}  // namespace

// Chooses the kernel at run time, so the AVX2 code is entered only when the active path allows it.
// Callers may pass any width, since both forms handle rows that aren't a multiple of eight.
void ImageWipeRow(const ImageWipeBand& band, bool inverse, const float* g, const Pixel* in, Pixel* out,
                  int32_t width) {
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    if (kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) {
        ImageWipeRowAVX2(band, inverse, g, in, out, width);
        return;
    }
#endif
    ImageWipeRowPortable(band, inverse, g, in, out, width);
}

namespace {

// The bytes a world's rows take, lowest first.
struct MemorySpan {
    const uint8_t* low = nullptr;
    const uint8_t* high = nullptr;
};
// Takes the lower and higher of the first and last row addresses, so a world stored bottom-up
// gives a proper span too. It needs at least one row, which is why the caller tests HasPixels
// first.
MemorySpan SpanOf(const XGWorld& world) {
    const uint8_t* top = ImageRow(world, 0);
    const uint8_t* bottom = ImageRow(world, world.GetHeight() - 1);
    const size_t rowBytes = size_t(world.GetWidth()) * sizeof(Pixel);
    return {std::min(top, bottom), std::max(top, bottom) + rowBytes};
}
// Spans are half-open, so two that merely touch count as apart. Padding between rows belongs to
// the span, so interleaved worlds count as overlapping even if no pixel is shared.
bool Apart(const MemorySpan& a, const MemorySpan& b) { return a.high <= b.low || b.high <= a.low; }

}  // namespace

// Expects a band already placed by ImageWipeBandAt and radii already scaled to the render size. A
// non-null chooserMap replaces the gradient world as the source of the map; the channel code is
// then not used.
void RenderImageWipePass(Host* host, const XGWorld& source, const XGWorld& gradient, const ProcessMap* chooserMap,
                         const ImageWipePassValues& values, XGWorld& target) {
    const bool blurs = values.radiusX > 0.0f || values.radiusY > 0.0f;
    const int32_t code = GradientChannelCode(values.channelItem);
    std::unique_ptr<Float32Map> map =
        chooserMap ? std::make_unique<Float32Map>(*chooserMap)
                   : std::make_unique<Float32Map>(host, gradient.GetHeight(), gradient.GetWidth(), false);
    const Float32Map& g = *map;
    const int32_t rows = g.GetRows(), columns = g.GetColumns();
    const auto wipeRow = [&](const Pixel* src, Pixel* out, int32_t width, int32_t y) {
        // The map can be smaller than the picture. Pixels beyond its columns or rows are copied
        // unchanged at every stage of the wipe: with 1920 pixels and 1280 columns, the last 640
        // are plain source.
        const int32_t n = y < rows ? std::min(width, columns) : 0;
        if (n > 0) ImageWipeRow(values.band, values.inverse, g.GetRow(y), src, out, n);
        std::copy(src + n, src + width, out + n);
    };
    // The gradient read and blurred twice in one pool cycle (without a pool,
    // in one sweep on this thread), each row of the wipe made by the thread
    // that made its gradient row, right after, from that thread's own rows
    // (the map itself is never written): where the output shares no memory
    // with what is read (rows written early must not be read again, and on
    // a refusal the plain way below writes every row once more).
    const bool worlds = source.HasPixels() && target.HasPixels() && gradient.HasPixels();
    // The tests run left to right, so SpanOf is reached only for worlds that have pixels.
    if (!chooserMap && blurs && worlds && Apart(SpanOf(target), SpanOf(source)) &&
        Apart(SpanOf(target), SpanOf(gradient))) {
        const int32_t height = std::min(source.GetHeight(), target.GetHeight());
        const int32_t width = std::min(source.GetWidth(), target.GetWidth());
        const int32_t n = std::min(width, columns);
        const Float32Map::TakeRows take = [&](int32_t first, int32_t end, const float* made, ptrdiff_t stride) {
            // A gradient taller than the picture delivers rows that have no place in the target,
            // so the end is clamped to height. The pointer made refers to row first, not row 0,
            // and stride counts floats.
            for (int32_t y = first; y < std::min(end, height); ++y) {
                const Pixel* src = source.GetRow(y).row;
                Pixel* out = target.GetRow(y).row;
                ImageWipeRow(values.band, values.inverse, made + (y - first) * stride, src, out, n);
                std::copy(src + n, src + width, out + n);
            }
        };
        if (map->ReadChannelBlurredTwiceTaking(host, gradient, code, true, values.radiusX, values.radiusY, 1.0f,
                                               take, true)) {
            // Only rows past the gradient may be handled here. For the others wipeRow would read
            // the map, which this path never fills, and would overwrite finished rows.
            if (height > rows)  // rows past the gradient's: the source as it is
                RunRows(host, source, target, [&](const Pixel* src, Pixel* out, int32_t w, int32_t y) {
                    if (y >= rows) wipeRow(src, out, w, y);
                });
            return;
        }
    }
    // The gradient's unit reading, in bands on the pool, each band read by
    // the thread whose first blur takes it, just before (the chooser's map
    // is read when made).
    if (chooserMap) {
        if (blurs) map->Blur(values.radiusX, values.radiusY, host, *map, 1.0f, false);
    } else {
        // Reads the channel and applies the first of the two blurs in one go; the chooser branch
        // above does its first blur separately.
        map->ReadChannelEveryValueBlurred(host, gradient, code, true, values.radiusX, values.radiusY, 1.0f);
    }
    // Second blur, shared by both branches. It must be complete before the rows are wiped, because
    // wipeRow reads the map directly.
    if (blurs) map->Blur(values.radiusX, values.radiusY, host, *map, 1.0f, false);
    RunRows(host, source, target, wipeRow);
}

ImageWipeFilter::ImageWipeFilter() : PatternWipeFilter(CatalogueRowOf(kImageWipeFilterId), kivdistort::kChooserOptionsPlain) {
    DescribeClassOnce();
}

ImageWipeFilter::~ImageWipeFilter() = default;

const EffectParamTable& ImageWipeFilter::GetEffectTable() { return Table(); }

// The array is static so the returned pointer stays valid, and as no count is returned, the
// closing -1 has to stay last.
const int32_t* ImageWipeFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {0x710038, 0x710039, 0x710098, 0x710099, 0x71009A, 0x71009B, 0x71009C,
                                   0x71009D, 0x7100B0, 0x7100AB, 0x7100AC, 0x7100AD, 0x7100AE, 0x7100AF,
                                   0x7100B1, 0x8E00AD, 0x8E00AE, 0x8E008F, 0x8E0090, 0x8E0091, 0x8E0092,
                                   0x8E0093, 0x8E00AF, 0x74,     -1};
    return kIds;
}

// The overlay must really be a ContainerOverlay, since the cast from void* checks nothing. Percent
// Done gets a handle only in the animation mode that uses it.
void ImageWipeFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    auto& c = *static_cast<ContainerOverlay*>(overlay);
    if (GetPopup(kAnimationModeId) != 0) c.AddSliderHandle(kPercentDoneId, 0xFFE62020u, 0.0f, -1, kFrameCentre);
    c.AddSliderHandle(kBorderSoftnessId, 0xFF20C020u, 30.0f, -1, kFrameCentre);
    c.AddSliderHandle(kGradientSoftnessId, 0xFF2020E6u, -30.0f, -1, kFrameCentre);
}

// Lets the base class handle the chooser's controls first and stops at its first nonzero result.
// The parameter suite is then fetched if absent, before any control is switched here.
int32_t ImageWipeFilter::HandleUserChangedSupervisorParameter() {
    const int32_t chooser = AEPixelChooserFilter::HandleUserChangedSupervisorParameter();
    if (chooser != 0) return chooser;
    if (!GetParamUtilsSuite()) {
        if (const int32_t error = PrepareParamUpdate(); error != 0) return error;
    }
    const bool chooserOn = GetPopup(kPCModeId) != 0;
    // The choice in "Apply PixelChooser" counts only while the chooser is on, so turning the
    // chooser off makes the gradient controls live again.
    const bool fromChooser = chooserOn && GetPopup(kApplyChooserId) == kApplyAsGradient;
    SetParamEnabled(kGradientChannelId, "Gradient Channel", !fromChooser, true);
    // The layer control takes a trailing space while it is live.
    SetParamEnabled(kGradientLayerId, fromChooser ? "Gradient" : "Gradient ", !fromChooser, true);
    SetParamEnabled(kApplyChooserId, "Apply PixelChooser", chooserOn, true);
    const bool pct = GetPopup(kAnimationModeId) != 0;
    SetParamEnabled(kAutoSoftnessId, "Auto Softness", pct, true);
    SetParamEnabled(kPercentDoneId, "Percent Done", pct, true);
    // The automatic animation controls are live exactly when Percent Done is not, so the two ways
    // of driving the wipe are never offered together.
    fWipe.AutoAnimationHelper::EnableControls(!pct, false);
    fWipe.DropShadowHelper::EnableControls(GetParamValue(kDropShadowOnId) != 0);
    return 0;
}

bool ImageWipeFilter::RunPixelChooser(PixWorld* source, PixWorld* output) {
    // The chooser's map is the gradient when it applies there.
    return ApplyPixelChooser(source, output, GetParamValue(kApplyChooserId) == kApplyAsGradient);
}

// Without a gradient layer that has pixels, the source's own channel serves as the gradient. The
// pointer may refer into fGradientCheckout, so the checkout must outlast the pass.
void ImageWipeFilter::RenderWipe(PixWorld& source, XGWorld& target, float p) {
    fGradientCheckout = CheckOutLayer(kGradientLayerId, source);
    XGWorld* gradient = &source;
    if (fGradientCheckout && fGradientCheckout->GetWorld().HasPixels()) gradient = &fGradientCheckout->GetWorld();

    // "Auto Softness": the band widens by half the change of Percent Done
    // over the neighbouring frames.
    const InData* in = GetInData();
    if (GetParamValue(kAutoSoftnessId) != 0 && GetParamValue(kAnimationModeId) != 0 && in) {
        KIVFilterShell reader(this);
        const double earlier = reader.GetParamFixedAtTime(in, kPercentDoneId, in->currentTime - in->timeStep, in->timeStep);
        const double later = reader.GetParamFixedAtTime(in, kPercentDoneId, in->currentTime + in->timeStep, in->timeStep);
        // Stored back into the parameter, so this has to happen before the band is computed from
        // Border Softness below. If the neighbouring values read 0.40 and 0.48, a softness of 0.1
        // becomes 0.14.
        SetParamFloat(kBorderSoftnessId, ReadParamFloat(kBorderSoftnessId) + float(std::fabs(later - earlier)) * 0.5f);
    }

    // The finished wipe needs neither gradient nor band, so it returns before any map is made or
    // blurred.
    if (p == 1.0f) {
        CopyWipeSource(source, target, true);
        return;
    }
    ImageWipePassValues values;
    values.band = ImageWipeBandAt(p, ReadParamFloat(kBorderSoftnessId));
    values.inverse = GetParamValue(kInverseGradientId) != 0;
    values.channelItem = int32_t(GetParamValue(kGradientChannelId));
    // At the slider's top value of 100 this is 56.25, and the radius about 39.6 at full
    // resolution; at half resolution 19.8, so the softness looks alike in both. When the host
    // wants to stop, the radii are left unset to avoid the blur's cost.
    const float blurSize = ReadParamFloat(kGradientSoftnessId) * 0.5625f;
    if (blurSize > 0.0f && !HostWantsStop()) {
        const BaseGenericXYParams scales = RenderScales();
        values.radiusX = 0.7037037f * blurSize * scales.fDownsampleX;
        values.radiusY = 0.7037037f * blurSize * scales.fDownsampleY * scales.fFieldScale;
    }
    ChannelProcessMap* chooserMap = GetChooserMixMap();
    // A null map makes the pass read the gradient world, so the chooser's map is handed on only
    // when it is to act as the gradient.
    if (GetParamValue(kApplyChooserId) != kApplyAsGradient) chooserMap = nullptr;
    RenderImageWipePass(GetCurrentHost(), source, *gradient, chooserMap, values, target);
}

// Keeps the chooser's map from being applied twice: it shapes the mix only if it did not already
// shape the wipe.
void ImageWipeFilter::MixAfterWipe(const XGWorld& source, XGWorld& output) {
    if (GetParamValue(kApplyChooserId) == kApplyToMix) {
        MixWithOriginal(source, output);
        return;
    }
    // The chooser's map was the gradient: the mix is a plain blend.
    const float m = ReadParamFloat(kMixWithOriginalId) * 0.01f;
    // The blend takes its amount in 256ths, so a mix of 25 percent becomes 64. Zero and NaN leave
    // the output as the wipe made it.
    if (m != 0.0f && !std::isnan(m)) BlendIntoPremultiplied(source, output, m * 256.0f);
}

// Releases the gradient layer, so it must come after the last read of its pixels; with no layer
// held it does nothing.
void ImageWipeFilter::EndWipe() { fGradientCheckout.reset(); }

KIV_REGISTER_EFFECT(ImageWipeFilter, kImageWipeFilterId);

}  // namespace ImageWipeFilterNS
KIV_END_DEPTH
