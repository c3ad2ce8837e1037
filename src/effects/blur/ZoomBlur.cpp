#include "effects/blur/ZoomBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/KeptWorld.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/blur/TapCascade.h"
#include "effects/blur/TapLanes.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "BackEnd/HostServices/Host.h"
#include "shell/registry/EffectCatalogue.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH
namespace ZoomBlurFilterNS {

using namespace kivblur;

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kLn2 = 0.6931472f;
constexpr float kMinNormal = 1.1754944e-38f;
constexpr float kMaxFloat = 3.4028235e38f;

// Pixels from..width - 1 of one row of a pass.
template <bool Bilinear, bool Premultiplied>
void ZoomRowFrom(const ZoomBlurParams& p, const WorldSampler& sampler, Pixel* out, int32_t width, int32_t height,
                 int32_t y, int32_t from) {
    const float xs = 1.0f / p.xScaleInverse, ys = 1.0f / p.yScaleInverse;
    const float halfW = float(width) * 0.5f, halfH = float(height) * 0.5f;
    const float cx = xs * p.centerX + halfW, cy = ys * p.centerY + halfH;
    const float dy = (float(y) - halfH) * p.yScaleInverse - p.centerY;
    for (int32_t x = from; x < width; ++x) {
        const float dx = (float(x) - halfW) * p.xScaleInverse - p.centerX;
        TapSums sums;
        for (int32_t j = 0; j < p.tapCount; ++j) {
            const float px = p.scales[j] * dx * xs + cx, py = p.scales[j] * dy * ys + cy;
            const Pixel s = SampleTap<Bilinear, Premultiplied>(sampler, px, py, width, height);
            if constexpr (Premultiplied) sums.AddPremultiplied(s, p.weights[j]);
            else sums.AddStraight(s, p.weights[j]);
        }
        out[x] = Premultiplied ? sums.FinishPremultiplied() : sums.FinishStraight();
    }
}

template <bool Bilinear, bool Premultiplied>
void ZoomRow(const ZoomBlurParams& p, const WorldSampler& sampler, Pixel* out, int32_t width, int32_t height,
             int32_t y) {
    ZoomRowFrom<Bilinear, Premultiplied>(p, sampler, out, width, height, y, 0);
}

#if KIV_HAVE_AVX2_PATH
// A pass's taps cut to fixed-point columns before the rows: a tap's column
// depends on the column alone (x), so every row shares them.
struct ZoomColumns {
    int32_t width = 0;
    std::vector<int32_t> ix;     // tap j's column of pixel x at j * width + x (FixedColumns)
    std::vector<uint8_t> shape;  // TapShapeOf the lanes x .. x + 7, for the groups' first columns
};

// Fills columns for a pass over rows of `width` pixels (8 or more): the
// positions the rows' lanes take (ZoomRowFrom's operations), lane by lane.
KIV_TARGET_AVX2 void CutZoomColumns(const ZoomBlurParams& p, const TapGrid& grid, int32_t width, ZoomColumns& columns) {
    const float xs = 1.0f / p.xScaleInverse;
    const float halfW = float(width) * 0.5f;
    const float cx = xs * p.centerX + halfW;
    const __m256 half = _mm256_set1_ps(halfW), inverse = _mm256_set1_ps(p.xScaleInverse);
    const __m256 centre = _mm256_set1_ps(p.centerX), xsv = _mm256_set1_ps(xs), cxv = _mm256_set1_ps(cx);
    columns.width = width;
    columns.ix.assign(size_t(p.tapCount) * size_t(width), 0);
    columns.shape.assign(size_t(p.tapCount) * size_t(width), 0);
    for (int32_t j = 0; j < p.tapCount; ++j) {
        const __m256 scale = _mm256_set1_ps(p.scales[j]);
        int32_t* ix = columns.ix.data() + size_t(j) * size_t(width);
        uint8_t* shape = columns.shape.data() + size_t(j) * size_t(width);
        for (int32_t x = 0;; x = std::min(x + 8, width - 8)) {
            const __m256 dx = _mm256_sub_ps(_mm256_mul_ps(_mm256_sub_ps(LaneColumns(x), half), inverse), centre);
            const __m256 px = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(scale, dx), xsv), cxv);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(ix + x), tap_lanes_detail::FixedColumns(grid, px));
            shape[x] = TapShapeOf(ix + x);
            if (x == width - 8) break;
        }
    }
}

// One row's taps for groups of eight pixels (TapLanes) at the pass's cut
// columns: the same operations in the same order as ZoomRowFrom.
// PremultipliedOut: the row is stored premultiplied for the next pass
// (FinishLanes).  Wide: the taps' AVX-512 forms (AddTapLanesAt).
template <bool Premultiplied, bool PremultipliedSource, bool PremultipliedOut, bool Wide>
struct ZoomGroups {
    const ZoomBlurParams& p;
    const ZoomColumns& columns;
    Pixel* out;
    TapGrid grid;
    __m256 weight[10];
    TapRow py[10];

    template <int Count>
    KIV_TARGET_AVX2 __attribute__((always_inline)) void Run(int32_t x) const {
        LaneSums sums[Count];
        for (int g = 0; g < Count; ++g) StartLaneSums(sums[g]);
        const size_t width = size_t(columns.width);
        for (int32_t j = 0; j < p.tapCount; ++j)
#pragma GCC unroll 2
            for (int g = 0; g < Count; ++g) {
                const size_t at = size_t(j) * width + size_t(x + 8 * g);
                const int32_t* ix = columns.ix.data() + at;
                AddTapLanesAt<Premultiplied, PremultipliedSource, Wide>(
                    grid, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ix)), ix[0] >> 8,
                    columns.shape[at], py[j], weight[j], sums[g]);
            }
        for (int g = 0; g < Count; ++g) FinishLanes<Premultiplied, PremultipliedOut>(sums[g], out + x + 8 * g);
    }
};

// The bilinear row on lanes; a row shorter than 8 pixels goes through
// ZoomRowFrom (never with PremultipliedOut, which only rows of 8 or more
// pixels take).
template <bool Premultiplied, bool PremultipliedSource, bool PremultipliedOut, bool Wide = false>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline void ZoomRowLanesBody(const ZoomBlurParams& p,
                                                                          const ZoomColumns& columns,
                                                                          const WorldSampler& sampler, Pixel* out,
                                                                          int32_t width, int32_t height, int32_t y) {
    static_assert(!PremultipliedOut || (Premultiplied && PremultipliedSource));
    if (kIs16Bit || width < 8) {
        ZoomRowFrom<true, Premultiplied>(p, sampler, out, width, height, y, 0);
        return;
    }
    const float ys = 1.0f / p.yScaleInverse;
    const float halfH = float(height) * 0.5f;
    const float cy = ys * p.centerY + halfH;
    const float dy = (float(y) - halfH) * p.yScaleInverse - p.centerY;
    ZoomGroups<Premultiplied, PremultipliedSource, PremultipliedOut, Wide> groups{
        p, columns, out, MakeTapGrid(sampler, width, height), {}, {}};
    for (int32_t j = 0; j < p.tapCount; ++j) {
        groups.weight[j] = _mm256_set1_ps(p.weights[j]);
        groups.py[j] = MakeTapRow(groups.grid, p.scales[j] * dy * ys + cy);
    }
    ForEachLaneGroup(groups, width);
}

template <bool Premultiplied, bool PremultipliedSource, bool PremultipliedOut = false>
KIV_TARGET_AVX2 void ZoomRowLanes(const ZoomBlurParams& p, const ZoomColumns& columns, const WorldSampler& sampler,
                                  Pixel* out, int32_t width, int32_t height, int32_t y) {
    ZoomRowLanesBody<Premultiplied, PremultipliedSource, PremultipliedOut>(p, columns, sampler, out, width, height, y);
}

KIV_BEGIN_AVX512_CODE
// The same row built for the AVX-512 path with the taps' AVX-512 forms (the
// same bytes), and twice the vector registers to keep two groups' sums and
// each tap's factors in registers.  Flattened, so that those forms are
// inlined into the taps.
template <bool Premultiplied, bool PremultipliedSource, bool PremultipliedOut = false>
__attribute__((flatten)) void ZoomRowLanesWide(const ZoomBlurParams& p, const ZoomColumns& columns,
                                               const WorldSampler& sampler, Pixel* out, int32_t width, int32_t height,
                                               int32_t y) {
    ZoomRowLanesBody<Premultiplied, PremultipliedSource, PremultipliedOut, true>(p, columns, sampler, out, width,
                                                                               height, y);
}
KIV_END_TARGET_CODE
#endif

}  // namespace

void ReadZoomParams(ZoomBlurParams& p, const ZoomBlurInputs& in, int32_t width, int32_t height, bool highQuality,
                    bool lightMode, float scaleLimit) {
    float base = in.zoom * 0.01f;
    if (base == 0.0f) base = 1e-5f;
    float decay = in.falloff;
    p.kind = in.kind;
    float cx = float(width) * in.centerX, cy = float(height) * in.centerY;
    p.bilinear = highQuality && in.sampling == 1;
    p.strength = in.strengthX4 ? in.strength * 4.0f : in.strength;
    p.colorize = in.colorize == 1;
    const float R = std::max(std::max(cy, float(height) - cy) * p.yScaleInverse,
                             std::max(cx, float(width) - cx) * p.xScaleInverse);
    p.centerX = float((double(cx) - double(width) * 0.5) * double(p.xScaleInverse));
    p.centerY = float((double(cy) - double(height) * 0.5) * double(p.yScaleInverse));
    base = p.kind == kKindSmear ? std::pow(2.0f, base) : std::pow(2.0f, std::fabs(base));
    p.minStepRatio = base < 1.0f ? 1.0 / (double(base) / double(R) + 1.0) : 1.0 / (double(base) * double(R)) + 1.0;
    if (p.kind == kKindBlur) {
        decay = 0.0f;
    } else if (lightMode) {
        if (decay > 0.001f) decay = std::pow(base, 200.0f / decay - 2.0f);
        else decay = base < 1.0f ? 1e-5f : 1.7014117e38f;
        decay = p.colorize ? (decay + 3.0f) * 0.25f : (decay + 2.0f) * 0.33333334f;
        decay = std::clamp(decay, kMinNormal, kMaxFloat);
        base = std::min(base, 2.0f * scaleLimit);
    } else {
        decay = decay * 0.01f;
        if (base < 1.0f) {
            if (decay == 0.0f) decay = kMinNormal;
            if (decay == 1.0f) decay = 0.99999f;
        } else {
            decay = decay == 0.0f ? kMaxFloat : 1.0f / decay;
            if (decay == 1.0f) decay = 1.00001f;
        }
        decay = std::clamp(decay, kMinNormal, kMaxFloat);
    }
    p.baseScale = base;
    p.decay = decay;
}

int32_t ZoomTapRequest(const ZoomBlurParams& p) {
    const double n = std::log(double(p.baseScale)) / std::log(p.minStepRatio);
    return std::isfinite(n) && std::fabs(n) < 2e9 ? int32_t(n) : 0;
}

bool ZoomPassBlurs(const ZoomBlurParams& p, int32_t taps, float stepRatio) {
    const float a = p.decay > 0.0f ? std::log(p.decay) : -1e8f;
    return !(taps <= 0 || std::fabs(stepRatio - 1.0f) < 1e-4f || std::fabs(a) < 0.001f);
}

bool ZoomPassWeights(ZoomBlurParams& p) {
    const int32_t n = p.tapCount;
    if (!ZoomPassBlurs(p, n, p.stepRatio)) return false;
    if (p.decay <= 0.0f) {
        for (int32_t i = 0; i < n; ++i) p.weights[i] = (1.0f / (float(n) + kEpsilon)) * p.gain;
        return true;
    }
    const float a = p.decay > 0.0f ? std::log(p.decay) : -1e8f;
    const float c = 1.0f / (a + kEpsilon);
    const float lr = std::log(p.stepRatio);
    float e[10];
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        e[i] = std::exp(float(-i) * lr * c * kLn2);
        sum += e[i];
    }
    for (int32_t i = 0; i < n; ++i) p.weights[i] = e[i] * p.gain * (1.0f / (sum + kEpsilon));
    return true;
}

ZoomBlurRenderer::ZoomBlurRenderer(Host* host, const ZoomBlurInputs& inputs, ZoomBlurParams& params)
    : HostDependent(host), fInputs(inputs), fParams(params) {
    if (host) {
        const BaseGenericXYParams scales(*host);
        params.xScaleInverse = scales.fInvScaleX;
        params.yScaleInverse = scales.fInvScaleY;
    }
}

ZoomBlurRenderer::~ZoomBlurRenderer() = default;

void ZoomBlurRenderer::Render(XGWorld& source, XGWorld& destination, bool premultiplied, bool lightMode,
                              float scaleLimit) {
    if (&Cascade(source, destination, premultiplied, lightMode, scaleLimit) != &destination)
        CopyRowsInBands(GetHost(), source, destination);
}

XGWorld& ZoomBlurRenderer::Cascade(XGWorld& source, XGWorld& destination, bool premultiplied, bool lightMode,
                                   float scaleLimit) {
    Host* host = GetHost();
    ReadZoomParams(fParams, fInputs, destination.GetWidth(), destination.GetHeight(),
                   host && host->GetQuality() == 2, lightMode, scaleLimit);
    fParams.premultiplied = premultiplied;
    CascadePass passes[64];
    const float span = std::log(fParams.baseScale);
    const int32_t count = PlanCascade(ZoomTapRequest(fParams), span, passes, 64);
    const float gain = std::exp(std::log(fParams.strength) / float(count));
    XGWorld* from = &source;
    XGWorld* to = &destination;
    // A pass whose successor reads its source premultiplied on the lanes
    // stores its pixels premultiplied already: one pass over the frame less.
    bool premultipliedSource = false;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t g = passes[i].taps;
        const float f = passes[i].step;
        const float q = std::exp(-f);
        fParams.scales[0] = fParams.decay <= 0.0f ? std::exp(float(g - 1) * f * 0.5f) : 1.0f;
        for (int32_t k = 1; k < g; ++k) fParams.scales[k] = fParams.scales[k - 1] * q;
        const bool premultiplyOut = i + 1 < count && ReadsPremultipliedLanes(*to, *from) &&
                                    ZoomPassBlurs(fParams, passes[i + 1].taps, std::exp(passes[i + 1].step));
        premultipliedSource = RunPass(*from, *to, g, std::exp(f), gain, premultipliedSource, premultiplyOut);
        std::swap(from, to);
    }
    return count % 2 == 0 ? source : destination;
}

bool ZoomBlurRenderer::ReadsPremultipliedLanes(const XGWorld& source, const XGWorld& destination) const {
    return fParams.bilinear && fParams.premultiplied && PremultipliedSourceLanesFit(source, destination);
}

void ZoomBlurRenderer::RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float stepRatio,
                               float gain) {
    RunPass(source, destination, taps, stepRatio, gain, false, false);
}

bool ZoomBlurRenderer::RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float stepRatio, float gain,
                               bool premultipliedSource, bool premultiplyOut) {
    Host* host = GetHost();
    if (HostStops(host)) return false;
    fParams.tapCount = taps;
    fParams.stepRatio = stepRatio;
    fParams.gain = gain;
    const ZoomBlurParams& p = fParams;
    if (!ZoomPassWeights(fParams)) {
        RunRows(host, source, destination, [&p](const Pixel* in, Pixel* out, int32_t w) { GainCopyRow(in, out, w, p.gain); });
        return false;
    }
    const WorldSampler sampler(source, 0);
    const int32_t width = std::min(source.GetWidth(), destination.GetWidth());
    const int32_t height = std::min(source.GetHeight(), destination.GetHeight());
    const auto run = [&](auto row) {
        RunRows(host, source, destination,
                [&](const Pixel*, Pixel* out, int32_t, int32_t y) { row(p, sampler, out, width, height, y); });
    };
#if KIV_HAVE_AVX2_PATH
    if (p.bilinear && TapLanesFit(sampler, width, height)) {
        const bool wide = kivsimd::ActiveKernelPath() >= kivsimd::KernelPath::kAVX512;
        ZoomColumns columns;
        if (width >= 8) CutZoomColumns(p, MakeTapGrid(sampler, width, height), width, columns);
        const auto runLanes = [&](auto row) {
            RunRows(host, source, destination, [&](const Pixel*, Pixel* out, int32_t, int32_t y) {
                row(p, columns, sampler, out, width, height, y);
            });
        };
        if (!p.premultiplied) {
            runLanes(wide ? ZoomRowLanesWide<false, false> : ZoomRowLanes<false, false>);
        } else if (width >= 8) {
            if (!premultipliedSource) PremultiplyForLanes(host, source);
            if (premultiplyOut) {
                runLanes(wide ? ZoomRowLanesWide<true, true, true> : ZoomRowLanes<true, true, true>);
                return true;
            }
            runLanes(wide ? ZoomRowLanesWide<true, true> : ZoomRowLanes<true, true>);
        } else {
            runLanes(ZoomRowLanes<true, false>);
        }
        return false;
    }
#else
    (void)premultipliedSource;
    (void)premultiplyOut;
#endif
    if (p.bilinear) {
        if (p.premultiplied) run(ZoomRow<true, true>);
        else run(ZoomRow<true, false>);
    } else {
        if (p.premultiplied) run(ZoomRow<false, true>);
        else run(ZoomRow<false, false>);
    }
    return false;
}

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kKindId, "Kind", kKindItems, kKindBlur, kRowCollapsed | kRowSupervised),
    kivparams::Slider(kZoomId, "Zoom", {-1000, 1000}, {-300, 300}, 0.0f, 2),
    kivparams::Slider(kFalloffId, "Falloff", {0, 100}, {0, 100}, 50.0f, 1),
    kivparams::Point(kCenterId, "Center", 0.5f, 0.5f),
};

}  // namespace

ZoomBlurFilter::ZoomBlurFilter() : CentredBlurFilter(CatalogueRowOf(kZoomBlurFilterId)) { DescribeClassOnce(); }

const EffectParamTable& ZoomBlurFilter::GetEffectTable() {
    static const EffectParamTable kTable = BlurParamTable(kZoomBlurFilterId, kOwnParams, kivrows::ChooserRows::kWithCentre);
    return kTable;
}

const int32_t* ZoomBlurFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kKindId, kZoomId, kFalloffId, kCenterId, kMixWithOriginalId, -1};
    return kIds;
}

int32_t ZoomBlurFilter::Render(EffectFrame& frame) {
    // Kept from frame to frame: the copy below writes every pixel of it.
    const KeptWorld kept(frame.source.GetWidth(), frame.source.GetHeight());
    PixWorld& scratch = *kept;
    if (!scratch.HasPixels()) return kShellErrOutOfMemory;
    CopyRowsInBands(frame.host, frame.source, scratch);
    ZoomBlurInputs in;
    in.kind = frame.Int(kKindId);
    in.zoom = frame.Float(kZoomId);
    in.falloff = frame.Float(kFalloffId);
    in.centerX = frame.Float(kCenterId);
    in.centerY = frame.Float(kCenterId + 1);
    const LineBlurSwitches switches = ReadLineBlurSwitches(*this);
    in.sampling = switches.sampling;
    in.strength = switches.strength;
    in.strengthX4 = switches.strengthX4;
    in.colorize = HasParam(kColorizeId) ? int32_t(GetParamValue(kColorizeId)) : 0;
    ZoomBlurParams params;
    ZoomBlurRenderer renderer(frame.host, in, params);
    renderer.Render(scratch, frame.output, true, false, 1.0f);
    return 0;
}

KIV_REGISTER_EFFECT(ZoomBlurFilter, kZoomBlurFilterId);

}  // namespace ZoomBlurFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace ZoomBlurFilterNS {

void ZoomBlurFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kZoomId, 0xFFE62020u, 15.0f, kCenterId, kFrameCentre);
    if (GetPopup(kKindId) == 1) c.AddSliderHandle(kFalloffId, 0xFF2020E6u, -15.0f, kCenterId, kFrameCentre);
}

}  // namespace ZoomBlurFilterNS
KIV_END_DEPTH
