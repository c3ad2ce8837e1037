#include "effects/stylize/VoVizazuzu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/Float32Map.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/distort/DistortFrame.h"
#include "effects/stylize/StylizeSupport.h"
#include "overlays/ContainerOverlay.h"
#include "platform/KernelPath.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace VoVizazuzuFilterNS {

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Layer(kFlowLayerId, "Flow Layer", -1),
    kivparams::Popup(kFlowFromId, "Flow From", "Red|Green|Blue|Alpha|Luminance|Lightness|Hue|Saturation", 4),
    kivparams::Slider(kSmoothnessId, "Smoothness", {0, 511}, {0, 100}, 4.0f, 2),
    kivdistort::Point(kSampleAId, "Sample A", 0.25f, 0.25f),
    kivdistort::Point(kSampleBId, "Sample B", 0.75f, 0.75f),
    kivdistort::Angle(kRevolveId, "Revolve Colors", 0.0f),
    kivparams::Popup(kColorLoopId, "Color Loop", "AB|BA|ABA|BAB", 0),
    kivparams::Popup(kivstylize::kApplyModeId, "Apply Mode", kivcolor::kApplyModeItems, 0),
    kivparams::Slider(kivstylize::kApplyMixId, "Apply Mix", {0, 100}, {0, 100}, 100.0f, 1),
};

const kivparams::ParamDecl kAfterMix[] = {
    kivparams::Popup(kApplyChooserId, "Apply PixelChooser", "Flow|Fade to A|Fade to B|Blend", kFlow),
};

const int32_t kCompactView[] = {kFlowLayerId, kFlowFromId, kSmoothnessId, kSampleAId,
                                kSampleBId,   kRevolveId,  kColorLoopId,  kivstylize::kApplyModeId,
                                kivstylize::kApplyMixId, kMixWithOriginalId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.compare = true;
    t.clearsOutput = false;
    t.geometrics = false;
    t.trackerItems = "None|PixelChooser|Sample A|Sample B";
    t.applyModeChannel = 1;
    return t;
}

// Channel codes of "Flow From" for the float map.
constexpr int32_t kFlowChannels[8] = {kFloatMapRed,  kFloatMapGreen,    kFloatMapBlue,       kFloatMapAlpha,
                                      kFloatMapPremulLuminance, kFloatMapPremulAverage, kFloatMapHue,
                                      kFloatMapSaturation};

}  // namespace

VoVizazuzuRenderer::VoVizazuzuRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                       ChannelProcessMap* map, XGWorld* flowWorld, KeptFloatMap* keep)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, map),
      fFlowWorld(flowWorld ? flowWorld : source),
      fKeep(keep ? keep : &fOwnFlow),
      fLanes(kivsimd::UsesAVX2(kivsimd::ActiveKernelPath())) {
    fGradient.fill(Pixel{0, 0, 0, Channel(kWhite)});
    fSmooth = Param(kSmoothnessId) * 0.5625f;
    fRevolve = Param(kRevolveId) * 0.7111111f;
    fAx = Param(kSampleAId) * float(fDestWidth);
    fAy = Param(kSampleAId + 1) * float(fDestHeight);
    fBx = Param(kSampleBId) * float(fDestWidth);
    fBy = Param(kSampleBId + 1) * float(fDestHeight);
    fColorLoop = keyFrame ? keyFrame->GetInt(kColorLoopId) : 0;
    fFlowFrom = keyFrame ? keyFrame->GetInt(kFlowFromId) : 4;
    fApplyChooser = keyFrame ? keyFrame->GetInt(kApplyChooserId) : 0;
    float dx = (fBx - fAx) * 0.0038910506f, dy = (fBy - fAy) * 0.0038910506f;
    fSampleRadius = 2.0f * std::sqrt(dx * dx + dy * dy);
    fThereAndBack = fColorLoop == 2 || fColorLoop == 3;
    fReversed = fColorLoop == 1 || fColorLoop == 3;
    if (fThereAndBack) {
        fPeriod = 128.5f;
        dx *= 2.0f;
        dy *= 2.0f;
    }
    fStepX = dx;
    fStepY = dy;
    if (map) {
        fFlowFromChooser = fApplyChooser == kFlow;
        fFadeFlow = fApplyChooser == kFadeToA || fApplyChooser == kFadeToB;
        fFadeToA = fApplyChooser == kFadeToA;
    }
}

VoVizazuzuRenderer::~VoVizazuzuRenderer() = default;

void VoVizazuzuRenderer::BuildFlowMap() { MakeFlowMap(false); }

bool VoVizazuzuRenderer::MakeFlowMap(bool shade) {
    fFlowMap = nullptr;
    fFlowLease.reset();
    fGradientTaken.store(0, std::memory_order_relaxed);  // every entry sampled anew
    fGradientDone.store(0, std::memory_order_relaxed);
    const float rx = 0.7037037f * fSmooth * fDownsampleX, ry = 0.7037037f * fSmooth * fDownsampleY * fFieldScale;
    // Each reading writes every value of a map of its source's size.
    if (fFlowFromChooser) {
        fFlowLease.emplace(fKeep->Take(fHost, fProcessMap->GetHeight(), fProcessMap->GetWidth(), false));
        fFlowMap = &fFlowLease->Map();
        fFlowMap->ReadProcessMap(*fProcessMap);
        if (kivstylize::HostStops(fHost)) return false;
        fFlowMap->Blur(rx, ry, fHost, *fFlowMap, 1.0f, false);
    } else {
        const int32_t channel = fFlowFrom >= 0 && fFlowFrom < 8 ? kFlowChannels[fFlowFrom] : kFloatMapLuma;
        fFlowLease.emplace(fKeep->Take(fHost, fFlowWorld->GetHeight(), fFlowWorld->GetWidth(), false));
        fFlowMap = &fFlowLease->Map();
        // The unit reading in bands on the host's pool, each band just before
        // the first blur's row pass takes it, and the gradient's entries, a
        // chunk before a band's group of rows while any is left: they read
        // only the input, and otherwise wait for the calling thread alone
        // between the blurs and the shading.
        const std::function<void()> sample = [this] { SampleGradientChunk(); };
        // On the pool both blurs run with the reading, each band of rows
        // through all of them on one thread, where that gives the same
        // values; the thread then shades the rows it made while they are in
        // its cache (rows shade alone, so any cut gives the same pixels).
        const bool shades = shade && fFlowMap->GetRows() == fDestHeight;
        const std::function<void(int32_t, int32_t)> shadeRows = [this](int32_t first, int32_t end) {
            CompleteGradient();
            for (int32_t y = first; y < end; ++y) RenderLine(y, 0);
        };
        if (fFlowMap->ReadChannelEveryValueBlurredTwice(fHost, *fFlowWorld, channel, true, rx, ry, 1.0f, &sample,
                                                        shades ? &shadeRows : nullptr))
            return shades;
        fFlowMap->ReadChannelEveryValueBlurred(fHost, *fFlowWorld, channel, true, rx, ry, 1.0f, &sample);
    }
    if (kivstylize::HostStops(fHost)) return false;
    fFlowMap->Blur(rx, ry, fHost, *fFlowMap, 1.0f, false);
    return false;
}

Pixel VoVizazuzuRenderer::GradientEntry(int32_t i) const {
    const float d = fPeriod;
    const float t = float(i) + fRevolve;
    float k = std::floor((1.0f / d) * t);
    float p = t - k * d;
    if (p < 0.0f) {
        p += d;
        k -= 1.0f;
    }
    if (fThereAndBack && std::fmod(std::fabs(k), 2.0f) == 1.0f) p = d - p;
    if (fReversed) p = d - p;
    Pixel out;
    SampleArea(fAx + p * fStepX, fAy + p * fStepY, fSampleRadius, fSampleRadius, out);
    return out;
}

namespace {
constexpr int32_t kGradientEntries = 257;
constexpr int32_t kGradientChunk = 16;
}  // namespace

bool VoVizazuzuRenderer::SampleGradientChunk() {
    // A look before the claim, so that the bands after the last chunk only
    // read the counter.
    if (fGradientTaken.load(std::memory_order_relaxed) >= kGradientEntries) return false;
    const int32_t first = fGradientTaken.fetch_add(kGradientChunk, std::memory_order_relaxed);
    if (first >= kGradientEntries) return false;
    const int32_t end = std::min(first + kGradientChunk, kGradientEntries);
    for (int32_t i = first; i < end; ++i) fGradient[size_t(i)] = GradientEntry(i);
    fGradientDone.fetch_add(end - first, std::memory_order_release);
    return true;
}

void VoVizazuzuRenderer::CompleteGradient() {
    if (fGradientDone.load(std::memory_order_acquire) >= kGradientEntries) return;
    while (SampleGradientChunk()) {
    }
    // The chunks other threads took are being sampled.
    while (fGradientDone.load(std::memory_order_acquire) < kGradientEntries) std::this_thread::yield();
}

void VoVizazuzuRenderer::BuildGradient() {
    while (SampleGradientChunk()) {
    }
}

namespace {

// One pixel from a flow value, with the frame's choices as template
// arguments: weight is the chooser's weight (0..1024) when the flow fades.
template <bool HighQuality, bool Fade>
inline Pixel ShadeFlow(float flow, int32_t weight, bool fadeToA, const Pixel* gradient) {
    // The flow is held to 0..1 (a blur may overshoot, a value may not be a
    // number), so the entry stays within the gradient.
    float v = flow > 0.0f ? std::min(flow, 1.0f) : 0.0f;
    if constexpr (Fade) {
        const float u = float(weight);
        v = fadeToA ? v * (u * 0.0009765625f) : 1.0f - u * (1.0f - v) * 0.0009765625f;
        v = std::clamp(v, 0.0f, 1.0f);
    }
    const float b = v * 256.0f;
    if constexpr (!HighQuality) {
        return gradient[size_t(int32_t(b))];
    } else {
        // b lies in 0..256, where truncation is the floor.
        const int32_t j = int32_t(b);
        if (j >= 256) return gradient[256];
        // The particle lerp of the two entries without its branches: b - j
        // is exact and below 1, so the weight is 0..255, where the lerp's
        // held ends are its mix (weight 0 gives the first entry).
        const int32_t w = int32_t((b - float(j)) * 256.0f);
        const Pixel& p = gradient[size_t(j)];
        const Pixel& q = gradient[size_t(j + 1)];
        const auto mix = [w](int32_t u, int32_t t) { return Channel((u * (256 - w) + t * w) >> 8); };
        return Pixel{mix(p.b, q.b), mix(p.g, q.g), mix(p.r, q.r), mix(p.a, q.a)};
    }
}

#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
static_assert(sizeof(Pixel) == 4, "a gradient entry is one 32-bit lane");

KIV_BEGIN_AVX2_CODE

// Pixels 0 .. n - 1 of a row (n a multiple of 8), eight at a time, each lane
// taking ShadeFlow's float steps in its order: the same entries and the same
// mix, byte for byte.
template <bool HighQuality, bool Fade>
void ShadeLanes(const float* flow, const int32_t* weights, bool fadeToA, const Pixel* gradient, Pixel* out,
                int32_t n) {
    const int* const table = reinterpret_cast<const int*>(gradient);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), steps = _mm256_set1_ps(256.0f);
    const __m256 perWeight = _mm256_set1_ps(0.0009765625f);
    const __m256i last = _mm256_set1_epi32(256), below = _mm256_set1_epi32(255);
    const __m256i whole = _mm256_set1_epi16(256), bytes = _mm256_setzero_si256();
    for (int32_t x = 0; x < n; x += 8) {
        // max answers its second operand where the flow is not a number (or
        // a zero of either sign), min the first below 1: flow > 0 ? min(flow,
        // 1) : 0.
        __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(flow + x), zero), one);
        if constexpr (Fade) {
            const __m256 u = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + x)));
            v = fadeToA ? _mm256_mul_ps(v, _mm256_mul_ps(u, perWeight))
                        : _mm256_sub_ps(one, _mm256_mul_ps(_mm256_mul_ps(u, _mm256_sub_ps(one, v)), perWeight));
            // The clamp to 0..1 (a zero's sign picks the same entry).
            v = _mm256_min_ps(_mm256_max_ps(v, zero), one);
        }
        const __m256 b = _mm256_mul_ps(v, steps);
        const __m256i j = _mm256_cvttps_epi32(b);
        if constexpr (!HighQuality) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_i32gather_epi32(table, j, 4));
        } else {
            // Entry 256 alone is entries 255 and 256 mixed by weight 256.
            const __m256i atLast = _mm256_cmpeq_epi32(j, last);
            const __m256i w = _mm256_blendv_epi8(
                _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(b, _mm256_cvtepi32_ps(j)), steps)), last, atLast);
            const __m256i first = _mm256_min_epi32(j, below);
            // Entries first and first + 1 side by side, as one plain 64-bit
            // load a pixel (on this processor eight loads and their inserts
            // run faster than gathers): pixels 0, 1, 4, 5 into one register
            // and 2, 3, 6, 7 into the other, so that taking the low and the
            // high halves of both in turn gives p and q in pixel order.
            alignas(32) int32_t at[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(at), first);
            const auto pair = [table](int32_t i) {
                long long v;
                std::memcpy(&v, table + i, sizeof v);
                return v;
            };
            const __m256 pairsA =
                _mm256_castsi256_ps(_mm256_setr_epi64x(pair(at[0]), pair(at[1]), pair(at[4]), pair(at[5])));
            const __m256 pairsB =
                _mm256_castsi256_ps(_mm256_setr_epi64x(pair(at[2]), pair(at[3]), pair(at[6]), pair(at[7])));
            const __m256i p = _mm256_castps_si256(_mm256_shuffle_ps(pairsA, pairsB, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m256i q = _mm256_castps_si256(_mm256_shuffle_ps(pairsA, pairsB, _MM_SHUFFLE(3, 1, 3, 1)));
            // Each pixel's weight in the four 16-bit channels it mixes:
            // (u (256 - w) + t w) >> 8 stays below 2^16.
            const __m256i pairs = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
            const __m256i wLow = _mm256_unpacklo_epi32(pairs, pairs), wHigh = _mm256_unpackhi_epi32(pairs, pairs);
            const auto mix = [&](__m256i u, __m256i t, __m256i wt) {
                return _mm256_srli_epi16(
                    _mm256_add_epi16(_mm256_mullo_epi16(u, _mm256_sub_epi16(whole, wt)), _mm256_mullo_epi16(t, wt)),
                    8);
            };
            const __m256i low = mix(_mm256_unpacklo_epi8(p, bytes), _mm256_unpacklo_epi8(q, bytes), wLow);
            const __m256i high = mix(_mm256_unpackhi_epi8(p, bytes), _mm256_unpackhi_epi8(q, bytes), wHigh);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(low, high));
        }
    }
    _mm256_zeroupper();
}

KIV_END_TARGET_CODE
#endif

template <bool HighQuality, bool Fade>
void ShadeRowFrom(const float* flow, const int32_t* weights, bool fadeToA, const Pixel* gradient, Pixel* out,
                  int32_t width, bool lanes) {
    int32_t x = 0;
#if KIV_HAVE_AVX2_PATH && KIV_DEPTH == 8
    if (lanes) {
        x = width & ~7;
        ShadeLanes<HighQuality, Fade>(flow, weights, fadeToA, gradient, out, x);
    }
#else
    (void)lanes;
#endif
    for (; x < width; ++x) out[x] = ShadeFlow<HighQuality, Fade>(flow[x], Fade ? weights[x] : 0, fadeToA, gradient);
}

}  // namespace

Pixel VoVizazuzuRenderer::Shade(float flow, int32_t row, int32_t column) const {
    const int32_t weight = fFadeFlow ? fProcessMap->GetRow(row)[column] : 0;
    const Pixel* gradient = fGradient.data();
    if (fHighQuality) {
        return fFadeFlow ? ShadeFlow<true, true>(flow, weight, fFadeToA, gradient)
                         : ShadeFlow<true, false>(flow, weight, fFadeToA, gradient);
    }
    return fFadeFlow ? ShadeFlow<false, true>(flow, weight, fFadeToA, gradient)
                     : ShadeFlow<false, false>(flow, weight, fFadeToA, gradient);
}

void VoVizazuzuRenderer::RenderLine(int32_t line, int32_t arg) {
    (void)arg;
    const float* flow = fFlowMap->GetRow(line);
    Pixel* out = fDestination->GetRow(line).row;
    const int32_t width = std::min(fDestWidth, fFlowMap->GetColumns());
    ShadeRow(flow, fFadeFlow ? fProcessMap->GetRow(line) : nullptr, out, width);
}

void VoVizazuzuRenderer::ShadeRow(const float* flow, const int32_t* weights, Pixel* out, int32_t width) const {
    const Pixel* gradient = fGradient.data();
    if (fHighQuality) {
        if (fFadeFlow) ShadeRowFrom<true, true>(flow, weights, fFadeToA, gradient, out, width, fLanes);
        else ShadeRowFrom<true, false>(flow, weights, fFadeToA, gradient, out, width, fLanes);
    } else {
        if (fFadeFlow) ShadeRowFrom<false, true>(flow, weights, fFadeToA, gradient, out, width, fLanes);
        else ShadeRowFrom<false, false>(flow, weights, fFadeToA, gradient, out, width, fLanes);
    }
}

void VoVizazuzuRenderer::Render() {
    if (fDestWidth <= 0 || fDestHeight <= 0) return;
    if (MakeFlowMap(true)) return;
    BuildGradient();
    if (kivstylize::HostStops(fHost)) return;
    ShadeFrame();
}

void VoVizazuzuRenderer::ShadeFrame() {
    // Each row shades alone, so the cut changes no pixel: slices of rows
    // that each thread's job takes (the waiting one's too), so that the
    // threads run out of rows nearly together.
    RenderLinesInSlices(fHost, *this);
}

VoVizazuzuFilter::VoVizazuzuFilter() : KIVStylizeFilter(CatalogueRowOf(kVoVizazuzuFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& VoVizazuzuFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kVoVizazuzuFilterId).effectName, true)
            .Add(kOwnParams)
            .Mix()
            .Add(kAfterMix)
            .Tracker()
            .Chooser(kivrows::ChooserRows::kPlain)
            .Build();
    return kTable;
}

const int32_t* VoVizazuzuFilter::GetCompactViewParamIds() { return kCompactView; }

void VoVizazuzuFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kRevolveId, 0.0f, 0xFFE62020u, 0, -1);
    c.AddSliderHandle(kSmoothnessId, 0xFF2020E6u, 15.0f, -1, kFrameCentre);
}

bool VoVizazuzuFilter::RunPixelChooser(PixWorld* source, PixWorld* output) {
    return ApplyPixelChooser(source, output, true);
}

int32_t VoVizazuzuFilter::Render(EffectFrame& frame) {
    std::unique_ptr<LayerCheckout> flowLayer;
    XGWorld* flow = CheckOutLayer(flowLayer, kFlowLayerId, frame.source);
    VoVizazuzuRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, GetChooserMixMap(),
                                flow ? flow : &frame.source, &fFlow);
    renderer.Render();
    return 0;
}

void VoVizazuzuFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    ApplyModeStep(source, output);
    MixThroughChooserItem(source, output, kApplyChooserId, kBlend);
}

KIV_REGISTER_EFFECT(VoVizazuzuFilter, kVoVizazuzuFilterId);

}  // namespace VoVizazuzuFilterNS
KIV_END_DEPTH
