/*
 * Blurs a picture along a straight line by running a short chain of weighted tap passes, each
 * reading the result of the one before. The filter gathers the parameter values, and the renderer
 * turns them into one DirectionalBlurParams, which also carries the offsets, weights and step of
 * the pass being run. Render plans the passes and swaps two buffers between them, while RunPass
 * works out the weights and picks a row routine by quality, sampling and processor. Because each
 * pass rewrites the shared params, passes must run one after another; only the rows inside a pass
 * are split up. Pixels may stay premultiplied between two vector passes, so each pass reports the
 * form it stored.
 */
#include "effects/blur/DirectionalBlur.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/KeptWorld.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/blur/TapCascade.h"
#include "effects/blur/TapLanes.h"
#include "effects/framework/ParamRowGroups.h"
#include "effects/framework/RowRunner.h"
#include "overlays/ContainerOverlay.h"
#include "BackEnd/HostServices/Host.h"
#include "shell/registry/EffectCatalogue.h"
#include "XPlatform/Toolbox/ParamDescription.h"

KIV_BEGIN_DEPTH
namespace DirectionalBlurFilterNS {

using namespace kivblur;

namespace {

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kLn2 = 0.6931472f;

// One row of a blurring pass.  The jitter generator starts anew on every row
// (seeded by the row), so that any split of the rows into bands gives the
// same picture.
// Pixels from..width - 1 (from > 0 only without jitter).
template <bool Bilinear>
void DirectionalRowFrom(const DirectionalBlurParams& p, const WorldSampler& sampler, Pixel* out, int32_t width,
                        int32_t height, int32_t y, int32_t from) {
    // The direction is scaled per axis after the cosine and sine are taken, so a step measured in
    // frame pixels lands correctly in a buffer whose horizontal and vertical scales differ.
    const float ux = std::cos(p.angle) * p.scaleX, uy = std::sin(p.angle) * p.scaleY;
    const float dx = p.step * ux, dy = p.step * uy;
    const float root = std::sqrt(p.step + 1.0f);
    // This equals step / sqrt(step + 1), the largest jitter in frame pixels. A step of 3 gives
    // root 2 and J = 2 - 0.5 = 1.5, and a step of 0 gives no jitter at all.
    const float J = std::fabs(root - 1.0f / root);
    uint32_t state = uint32_t(y) * 2654435761u + 1u;
    for (int32_t x = from; x < width; ++x) {
        TapSums sums;
        // With jitter, each tap draws two numbers from the one generator, so the pixels of a row
        // depend on being computed from left to right starting at 0. Starting further along would
        // give them different numbers.
        for (int32_t j = 0; j < p.tapCount; ++j) {
            float px = p.offsets[j] * dx + float(x);
            float py = p.offsets[j] * dy + float(y);
            if (p.jitter) {
                state = state * 1103515245u + 12345u;
                const int32_t r1 = int32_t((state >> 16) & 0x7FFF);
                state = state * 1103515245u + 12345u;
                const int32_t r2 = int32_t((state >> 16) & 0x7FFF);
                // The factor is 1/32767, which maps the 15-bit draw to 0..1, so the shift runs
                // from 0 to J and never backwards. The two axes use separate draws, so a jittered
                // tap can leave the line itself.
                px = float(r1) * J * 3.0518509e-5f * ux + px;
                py = float(r2) * J * 3.0518509e-5f * uy + py;
            }
            sums.AddPremultiplied(SampleTap<Bilinear, true>(sampler, px, py, width, height), p.weights[j]);
        }
        out[x] = sums.FinishPremultiplied();
    }
}

template <bool Bilinear>
void DirectionalRow(const DirectionalBlurParams& p, const WorldSampler& sampler, Pixel* out, int32_t width,
                    int32_t height, int32_t y) {
    DirectionalRowFrom<Bilinear>(p, sampler, out, width, height, y, 0);
}

#if KIV_HAVE_AVX2_PATH
// One row's taps for groups of eight pixels (TapLanes), without jitter: the
// same operations in the same order as DirectionalRowFrom.  Wide: the taps'
// AVX-512 forms (AddTapLanes).  PremultipliedOut: the row is stored
// premultiplied for the next pass (FinishLanes).
template <bool PremultipliedSource, bool Wide, bool PremultipliedOut>
struct DirectionalGroups {
    // Everything here is fixed for a whole row: without jitter the sampled y depends only on the
    // tap and the row, so it is prepared once per tap and shared by all pixel groups. The arrays
    // hold ten taps, as do the offsets and weights of the params.
    const DirectionalBlurParams& p;
    Pixel* out;
    TapGrid grid;
    __m256 along[10], weight[10];
    TapRow py[10];

    // Handles Count neighbouring groups of eight pixels together, starting at x. Taps form the
    // outer loop, so each pixel still adds its taps in the order 0, 1, 2 and so on. Floating-point
    // sums depend on that order, and the result has to match the scalar row.
    template <int Count>
    KIV_TARGET_AVX2 __attribute__((always_inline)) void Run(int32_t x) const {
        __m256 fx[Count];
        LaneSums sums[Count];
        for (int g = 0; g < Count; ++g) {
            fx[g] = LaneColumns(x + 8 * g);
            StartLaneSums(sums[g]);
        }
        for (int32_t j = 0; j < p.tapCount; ++j)
            for (int g = 0; g < Count; ++g)
                AddTapLanes<true, PremultipliedSource, Wide>(grid, _mm256_add_ps(along[j], fx[g]), py[j], weight[j],
                                                   sums[g]);
        for (int g = 0; g < Count; ++g) FinishLanes<true, PremultipliedOut>(sums[g], out + x + 8 * g);
    }
};

// The bilinear row without jitter on lanes; a row shorter than 8 pixels goes
// through DirectionalRowFrom (never with PremultipliedOut, which only rows
// of 8 or more pixels take).
template <bool PremultipliedSource, bool Wide = false, bool PremultipliedOut = false>
KIV_TARGET_AVX2 __attribute__((always_inline)) inline void DirectionalRowLanesBody(const DirectionalBlurParams& p,
                                                                                 const WorldSampler& sampler,
                                                                                 Pixel* out, int32_t width,
                                                                                 int32_t height, int32_t y) {
    // Premultiplied output is allowed only with a premultiplied source, because the fallback below
    // has no premultiplied form of output to offer.
    static_assert(!PremultipliedOut || PremultipliedSource);
    if (kIs16Bit || width < 8) {
        DirectionalRowFrom<true>(p, sampler, out, width, height, y, 0);
        return;
    }
    const float ux = std::cos(p.angle) * p.scaleX, uy = std::sin(p.angle) * p.scaleY;
    const float dx = p.step * ux, dy = p.step * uy;
    // The grid has to exist before the loop, since MakeTapRow reads it for each tap. The tap
    // arrays start zeroed and only the first tapCount entries are filled, which are the ones Run
    // reads.
    DirectionalGroups<PremultipliedSource, Wide, PremultipliedOut> groups{p, out, MakeTapGrid(sampler, width, height), {}, {}, {}};
    for (int32_t j = 0; j < p.tapCount; ++j) {
        groups.along[j] = _mm256_set1_ps(p.offsets[j] * dx);
        groups.weight[j] = _mm256_set1_ps(p.weights[j]);
        groups.py[j] = MakeTapRow(groups.grid, p.offsets[j] * dy + float(y));
    }
    ForEachLaneGroup(groups, width);
}

template <bool PremultipliedSource, bool PremultipliedOut = false>
KIV_TARGET_AVX2 void DirectionalRowLanes(const DirectionalBlurParams& p, const WorldSampler& sampler, Pixel* out,
                                         int32_t width, int32_t height, int32_t y) {
    DirectionalRowLanesBody<PremultipliedSource, false, PremultipliedOut>(p, sampler, out, width, height, y);
}

KIV_BEGIN_AVX512_CODE
// The same row built for the AVX-512 path with the taps' AVX-512 forms (the
// same bytes), and twice the vector registers to keep two groups' sums and
// each tap's factors in registers.  Flattened, so that those forms are
// inlined into the taps.
template <bool PremultipliedSource, bool PremultipliedOut = false>
__attribute__((flatten)) void DirectionalRowLanesWide(const DirectionalBlurParams& p, const WorldSampler& sampler,
                                                      Pixel* out, int32_t width, int32_t height, int32_t y) {
    DirectionalRowLanesBody<PremultipliedSource, true, PremultipliedOut>(p, sampler, out, width, height, y);
}
KIV_END_TARGET_CODE
#endif

}  // namespace

// Fills weights[0..tapCount - 1] from tapCount, step, falloffDistance and gain, so RunPass sets
// those first. With no taps it returns and leaves the old weights in place. The tap count must not
// exceed ten, the size of both e and the weights array.
void DirectionalPassWeights(DirectionalBlurParams& p) {
    const int32_t n = p.tapCount;
    if (n <= 0) return;
    if (p.falloffDistance <= 0.0f) {
        // Even weights: four taps at gain 1 get about 0.25 each. The epsilon is too small to
        // matter for a real tap count.
        for (int32_t i = 0; i < n; ++i) p.weights[i] = (1.0f / (float(n) + kEpsilon)) * p.gain;
        return;
    }
    float e[10];
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        // Each tap weighs 2^(-i * step / falloffDistance). With three taps and a step equal to the
        // falloff distance the raw values are 1, 0.5 and 0.25; divided by their sum of 1.75 they
        // become about 0.571, 0.286 and 0.143 at gain 1. Tap i is taken to lie i steps from the
        // pixel, which is how Render sets the Smear offsets.
        e[i] = std::exp(float(-i) * p.step * kLn2 / (p.falloffDistance + kEpsilon));
        sum += e[i];
    }
    for (int32_t i = 0; i < n; ++i) p.weights[i] = e[i] * p.gain * (1.0f / (sum + kEpsilon));
}

void ReadDirectionalParams(DirectionalBlurParams& p, const DirectionalBlurInputs& in, bool highQuality, float scaleX,
                           float scaleY) {
    const float degreesToRadians = float(M_PI) * (1.0f / 180.0f);
    // This comes to the direction plus 90 degrees, in radians. A direction of 0 gives pi/2, whose
    // cosine is about 0 and sine 1, so the line runs along y; a direction of 90 gives pi, and the
    // line runs along x.
    p.angle = float(M_PI) - (90.0f - in.directionDegrees) * degreesToRadians;
    p.length = in.length;
    // A higher falloff shortens the distance at which the weight halves: a length of 80 with a
    // falloff of 50 gives 40, and with a falloff of 75 gives 20.
    p.falloffDistance = p.length * (1.0f - in.falloff * 0.01f);
    p.stepUnit = 0.5f;
    p.kind = in.kind;
    // Bilinear sampling needs high quality and sampling 1, while jitter is on only without high
    // quality. The two are therefore never set together here, and jittered passes go through the
    // non-bilinear row.
    p.bilinear = highQuality && in.sampling == 1;
    p.strength = 1.0f;
    p.jitter = !highQuality;
    // For kinds other than Smear the distance is forced to zero, whatever the falloff slider says.
    // Zero is what selects even weights in DirectionalPassWeights and centred offsets in Render.
    if (p.kind != kKindSmear) p.falloffDistance = 0.0f;
    else if (p.falloffDistance == 0.0f) p.falloffDistance = 1.1754944e-38f;
    p.scaleX = scaleX;
    p.scaleY = scaleY;
}

// Fills the caller's params and keeps a reference to them, so they must outlive the renderer, and
// the passes go on changing them. Without a host the scales stay at 1 and the quality counts as
// low, which turns jitter on.
DirectionalBlurRenderer::DirectionalBlurRenderer(Host* host, const DirectionalBlurInputs& inputs,
                                                 DirectionalBlurParams& p)
    : HostDependent(host), fParams(p) {
    float sx = 1.0f, sy = 1.0f;
    if (host) {
        const BaseGenericXYParams scales(*host);
        sx = scales.fScaleX;
        sy = scales.fScaleY;
    }
    ReadDirectionalParams(p, inputs, host && host->GetQuality() == 2, sx, sy);
}

DirectionalBlurRenderer::~DirectionalBlurRenderer() = default;

void DirectionalBlurRenderer::Render(XGWorld& source, XGWorld& destination) { Render(nullptr, source, destination); }

void DirectionalBlurRenderer::Render(const XGWorld& original, XGWorld& scratch, XGWorld& destination) {
    Render(&original, scratch, destination);
}

// Both public forms of Render end here; a null original means that source already holds the
// picture. The passes write into source as well as destination, so source is lost either way.
void DirectionalBlurRenderer::Render(const XGWorld* original, XGWorld& source, XGWorld& destination) {
    CascadePass passes[64];
    // The length is also given as a count of stepUnit pieces: with a unit of 0.5, a length of 100
    // becomes 200. At most 64 passes fit in the array.
    const int32_t count = PlanCascade(int32_t(fParams.length / fParams.stepUnit), fParams.length, passes, 64);
    // Each pass gets the count-th root of the strength, so that the gains multiply back to it over
    // the whole cascade: a strength of 0.25 over two passes would give 0.5 each.
    // ReadDirectionalParams sets the strength to 1, which makes each gain 1.
    fParams.gain = std::exp(std::log(fParams.strength) / float(count));
    XGWorld* from = &source;
    XGWorld* to = &destination;
    // A pass whose successor premultiplies its source for the lanes stores
    // its pixels premultiplied already: one pass over the frame less.  So
    // does the copy of the original for a first pass that reads it so.
    bool premultipliedSource = false;
    if (original) {
        // The test on count comes first because passes[0] is filled only when at least one pass is
        // planned.
        premultipliedSource = count > 0 && RunsOnPremultipliedLanes(source, destination, passes[0].taps, passes[0].step);
        CopyForLanes(GetHost(), *original, source, premultipliedSource);
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t g = passes[i].taps;
        if (fParams.falloffDistance <= 1e-8f) {
            // Centred offsets in steps: four taps sit at 1.5, 0.5, -0.5 and -1.5, so the blur
            // spreads equally to both sides and the picture does not shift. The other branch
            // starts at the pixel itself and goes one way: 0, 1, 2, 3.
            fParams.offsets[0] = float(g - 1) * 0.5f;
            for (int32_t k = 1; k < g; ++k) fParams.offsets[k] = fParams.offsets[k - 1] - 1.0f;
        } else {
            for (int32_t k = 0; k < g; ++k) fParams.offsets[k] = float(k);
        }
        // The next pass reads what this one writes, so the buffers are given in swapped order. The
        // last pass has no successor and always stores ordinary pixels, which is the form the
        // caller receives.
        const bool premultiplyOut = i + 1 < count && RunsOnPremultipliedLanes(*to, *from, passes[i + 1].taps,
                                                                              passes[i + 1].step);
        premultipliedSource = RunPass(*from, *to, g, passes[i].step, fParams.gain, premultipliedSource, premultiplyOut);
        std::swap(from, to);
    }
    // After an even number of passes the result lies in source. Two passes go source to
    // destination and back, so one more copy is needed; with no passes this copy delivers the
    // unblurred picture.
    if (count % 2 == 0) CopyRowsInBands(GetHost(), source, destination);
}

// Predicts whether RunPass will take its vector branch, and has to agree with the conditions
// there. Only that branch looks at the premultiplied flag, so premultiplied pixels handed to
// another branch would be read as ordinary ones.
bool DirectionalBlurRenderer::RunsOnPremultipliedLanes(const XGWorld& source, const XGWorld& destination,
                                                       int32_t taps, float step) const {
    return KIV_HAVE_AVX2_PATH && taps != 0 && !(step < 0.005f) && fParams.bilinear && !fParams.jitter &&
           PremultipliedSourceLanesFit(source, destination);
}

void DirectionalBlurRenderer::RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float step,
                                      float gain) {
    RunPass(source, destination, taps, step, gain, false, false);
}

bool DirectionalBlurRenderer::RunPass(XGWorld& source, XGWorld& destination, int32_t taps, float step, float gain,
                                      bool premultipliedSource, bool premultiplyOut) {
    Host* host = GetHost();
    // A stopped host leaves the destination unwritten by this pass. The false result tells Render
    // that the pixels were not stored premultiplied.
    if (HostStops(host)) return false;
    fParams.tapCount = taps;
    fParams.step = step;
    fParams.gain = gain;
    DirectionalPassWeights(fParams);
    const WorldSampler sampler(source, 0);
    const int32_t width = std::min(source.GetWidth(), destination.GetWidth());
    const int32_t height = std::min(source.GetHeight(), destination.GetHeight());
    const DirectionalBlurParams& p = fParams;
    // With no taps or a step below 0.005 pixels the samples would practically coincide, so the row
    // is only copied with the gain applied.
    if (p.tapCount == 0 || p.step < 0.005f) {
        RunRows(host, source, destination, [&p](const Pixel* in, Pixel* out, int32_t w) { GainCopyRow(in, out, w, p.gain); });
#if KIV_HAVE_AVX2_PATH
    } else if (p.bilinear && !p.jitter && TapLanesFit(sampler, width, height)) {
        if (width >= 8) {
            // This changes the source in place, so it is skipped when the pass before, or the
            // first copy, has already stored premultiplied pixels. Doing it twice would multiply
            // by alpha twice and darken translucent pixels.
            if (!premultipliedSource) PremultiplyForLanes(host, source);
            const bool wide = kivsimd::ActiveKernelPath() >= kivsimd::KernelPath::kAVX512;
            const auto run = [&](auto row) {
                RunRows(host, source, destination, [&](const Pixel*, Pixel* out, int32_t, int32_t y) {
                    row(p, sampler, out, width, height, y);
                });
            };
            if (premultiplyOut) {
                run(wide ? DirectionalRowLanesWide<true, true> : DirectionalRowLanes<true, true>);
                return true;
            }
            run(wide ? DirectionalRowLanesWide<true> : DirectionalRowLanes<true>);
        } else {
            // Rows narrower than eight pixels end up in the scalar routine, which expects ordinary
            // pixels, so the source is not premultiplied here.
            RunRows(host, source, destination, [&](const Pixel*, Pixel* out, int32_t, int32_t y) {
                DirectionalRowLanes<false>(p, sampler, out, width, height, y);
            });
        }
#else
        (void)premultipliedSource;
        (void)premultiplyOut;
#endif
    } else if (p.bilinear) {
        RunRows(host, source, destination, [&](const Pixel*, Pixel* out, int32_t, int32_t y) {
            DirectionalRow<true>(p, sampler, out, width, height, y);
        });
    } else {
        RunRows(host, source, destination, [&](const Pixel*, Pixel* out, int32_t, int32_t y) {
            DirectionalRow<false>(p, sampler, out, width, height, y);
        });
    }
    return false;
}

namespace {

// Falloff has an effect only while Kind is Smear, since ReadDirectionalParams discards it
// otherwise.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kKindId, "Kind", kKindItems, kKindBlur, kRowCollapsed | kRowSupervised),
    kivparams::Angle(kDirectionId, "Direction", 0.0f),
    kivparams::Slider(kLengthId, "Blur Length", {0, 200}, {0, 200}, 0.0f, 1),
    kivparams::Slider(kFalloffId, "Falloff", {0, 100}, {0, 100}, 50.0f, 1),
};

}  // namespace

DirectionalBlurFilter::DirectionalBlurFilter() : BlurEffectFilter(CatalogueRowOf(kDirectionalBlurFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& DirectionalBlurFilter::GetEffectTable() {
    static const EffectParamTable kTable = BlurParamTable(kDirectionalBlurFilterId, kOwnParams,
                                                          kivrows::ChooserRows::kWithApply, true,
                                                          {"Unused|Blur Length", 2, true});
    return kTable;
}

const int32_t* DirectionalBlurFilter::GetReactorTargets(int32_t& count) {
    // The ids follow the order of the "Unused|Blur Length" items in GetEffectTable, with 0
    // standing for no parameter. Change the two lists and the count together.
    static const int32_t kTargets[] = {0, kLengthId};
    count = 2;
    return kTargets;
}

const int32_t* DirectionalBlurFilter::GetCompactViewParamIds() {
    // The list carries no count, so the closing -1 marks its end and must stay last.
    static const int32_t kIds[] = {kKindId, kDirectionId, kLengthId, kFalloffId, kMixWithOriginalId, -1};
    return kIds;
}

bool DirectionalBlurFilter::DescribeParams(ParamDescriptionTable& table) {
    BlurEffectFilter::DescribeParams(table);
    DescribeLineBlurSwitches(table, false);
    return true;
}

int32_t DirectionalBlurFilter::Render(EffectFrame& frame) {
    // The cascade uses its source as a second buffer: it works on a copy.
    // Kept from frame to frame: the copy below writes every pixel of it.
    const KeptWorld kept(frame.source.GetWidth(), frame.source.GetHeight());
    PixWorld& scratch = *kept;
    // Without a second buffer the cascade cannot run, so the frame fails before the output is
    // touched.
    if (!scratch.HasPixels()) return kShellErrOutOfMemory;
    DirectionalBlurInputs in;
    in.kind = frame.Int(kKindId);
    in.directionDegrees = frame.Float(kDirectionId);
    in.length = frame.Float(kLengthId);
    in.falloff = frame.Float(kFalloffId);
    // Only the sampling switch is used here; the strength stays at the 1 that
    // ReadDirectionalParams sets.
    in.sampling = ReadLineBlurSwitches(*this).sampling;
    DirectionalBlurParams params;
    DirectionalBlurRenderer renderer(frame.host, in, params);
    renderer.Render(frame.source, scratch, frame.output);
    return 0;
}

KIV_REGISTER_EFFECT(DirectionalBlurFilter, kDirectionalBlurFilterId);

}  // namespace DirectionalBlurFilterNS
KIV_END_DEPTH

KIV_BEGIN_DEPTH
namespace DirectionalBlurFilterNS {

// Without an overlay there is nothing to attach handles to, and the call does nothing.
void DirectionalBlurFilter::AddHandles(EventExtra*, void* overlay) {
    if (overlay) static_cast<ContainerOverlay*>(overlay)->AddHandles({{HandleSpec::kSlider, kLengthId, 0xFF2020E6u, 0.0f},
        {HandleSpec::kDial, kDirectionId, 0xFFE62020u, 0.0f}});
}

}  // namespace DirectionalBlurFilterNS
KIV_END_DEPTH
