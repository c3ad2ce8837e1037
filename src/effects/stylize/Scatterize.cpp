#include "effects/stylize/Scatterize.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/distort/DistortFrame.h"
#include "effects/particle/ParticleFrame.h"
#include "effects/particle/ParticleShapes.h"
#include "effects/stylize/StylizeSupport.h"
#include "imaging/world/Composite.h"
#include "overlays/ContainerOverlay.h"
#include "params/FrameworkIds.h"
#include "shell/ParamValues.h"
#include "shell/registry/EffectCatalogue.h"
#include "XPlatform/Classes/AERecords.h"

KIV_BEGIN_DEPTH
namespace KIVScatterizeFilterNS {

namespace {

using namespace kivparams;

const ParamDecl kOwnParams[] = {
    Slider(kAmountId, "Amount", {-1024, 1024}, {-1024, 1024}, 1.0f, 1),
    kivdistort::Angle(kRightTwistId, "Right Twist", 0.0f),
    kivdistort::Angle(kLeftTwistId, "Left Twist", 0.0f),
    Slider(kSeedId, "Random Seed", {0, 32767}, {0, 200}, 1.0f, 0),
    Checkbox(kMotionBlurId, "Motion Blur On", "", true),
    Slider(kShutterAngleId, "Shutter Angle", {0, 3600}, {0, 720}, 360.0f, 1),
};

const int32_t kCompactView[] = {kAmountId, kRightTwistId, kLeftTwistId, kSeedId, kMotionBlurId, kShutterAngleId,
                                kMixWithOriginalId, -1};

kivstylize::StylizeTraits Traits() {
    kivstylize::StylizeTraits t;
    t.outFlags = 0x80002;
    t.qualityFieldMode = true;
    t.premultipliedMix = true;
    return t;
}

constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// A float coordinate as a row index, held far inside int range.
inline int32_t RowOf(float v, bool up) {
    const float c = std::clamp(v, -1e8f, 1e8f);
    return int32_t(up ? std::ceil(c) : std::floor(c));
}

}  // namespace

ScatterTable BuildScatterTable(int32_t seed, float amount, float amountShutter, float scaleX, float scaleY) {
    ScatterTable t;
    for (auto* v : {&t.x, &t.y, &t.z, &t.xs, &t.ys, &t.zs}) v->resize(1001);
    kivparticle::ParticleRandom random{uint32_t(seed)};
    for (size_t k = 0; k < 1001; ++k) {
        float e[3];
        for (float& c : e) c = float(random.Next()) * (1.0f / 32767.0f) * 30.0f - 10.0f;
        const float n = 1.0f / (std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) + 0.0000001f);
        t.x[k] = e[0] * n * amount * scaleX;
        t.y[k] = e[1] * n * amount * scaleY;
        t.z[k] = e[2] * n * amount;
        t.xs[k] = e[0] * n * amountShutter * scaleX;
        t.ys[k] = e[1] * n * amountShutter * scaleY;
        t.zs[k] = e[2] * n * amountShutter;
    }
    return t;
}

KIVScatterizeRenderer::KIVScatterizeRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                             const ScatterizeParams& params)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, nullptr), fP(params) {
    fIdle = fP.amount == 0 && fP.right == 0 && fP.left == 0 && fP.amountShutter == 0 && fP.rightShutter == 0 &&
            fP.leftShutter == 0;
    if (fIdle) return;
    for (int32_t i = 0; i <= 320; ++i) {
        const double s = double(((320 - i) * fP.leftShutter + float(i) * fP.rightShutter) * 0.003125f) * kDegrees;
        const double n = double(((320 - i) * fP.left + float(i) * fP.right) * 0.003125f) * kDegrees;
        fShutterCos[size_t(i)] = float(std::cos(s)), fShutterSin[size_t(i)] = float(std::sin(s));
        fShutterNegCos[size_t(i)] = -fShutterCos[size_t(i)];
        fNowCos[size_t(i)] = float(std::cos(n)), fNowSin[size_t(i)] = float(std::sin(n));
        fNowNegCos[size_t(i)] = -fNowCos[size_t(i)];
    }
}

KIVScatterizeRenderer::~KIVScatterizeRenderer() = default;

[[gnu::always_inline]] inline bool KIVScatterizeRenderer::StreakOf(int32_t x, float yc, const Pixel& p, uint32_t state,
                                                                   Streak& s) const {
    const float w = fWidthF, hw = fHalfWidth, hh = fHalfHeight, invW = fInvWidth;
    const ScatterTable& T = fTable;
    const size_t k = size_t(double((state >> 16) & 0x7FFF) * 0.030518509472945342);
    const size_t c = size_t(std::min(int32_t(float(x) * 320.0f * invW), 319));
    const float y1 = yc + T.ys[k];
    const float z1 = T.zs[k] * fShutterNegCos[c] + y1 * fShutterSin[c];
    if (!(w + z1 >= 1)) return false;
    const float s1 = w / (w + z1);
    const float xs = (float(x) - hw + T.xs[k]) * s1 + hw;
    const float ys = (T.zs[k] * fShutterSin[c] + y1 * fShutterCos[c]) * s1 + hh;
    if (!(xs >= 0 && ys >= 0)) return false;
    const float y2 = yc + T.y[k];
    const float z2 = T.z[k] * fNowNegCos[c] + y2 * fNowSin[c];
    if (!(w + z2 >= 1)) return false;
    const float s2 = w / (w + z2);
    const float xc = (float(x) - hw + T.x[k]) * s2 + hw;
    const float ycur = (T.z[k] * fNowSin[c] + y2 * fNowCos[c]) * s2 + hh;
    Pixel colour = p;
    const float d2 = (xs - xc) * (xs - xc) + (ys - ycur) * (ys - ycur);
    if (d2 > 1) colour.a = Channel(float(p.a) / std::sqrt(d2));
    s = Streak{xs, ys, xc, ycur, z2, colour};
    return true;
}

template <class Visit>
uint32_t KIVScatterizeRenderer::WalkColumns(int32_t y, int32_t x0, int32_t x1, uint32_t state,
                                            Visit&& visit) const {
    const Pixel* row = fSource->GetRow(y).row;
    const float yc = float(y) - fHalfHeight;
    Streak streak;
    for (int32_t x = x0; x < x1; ++x) {
        const Pixel& p = row[x];
        if (p.a == 0) continue;
        state = state * 1103515245u + 12345u;
        if (StreakOf(x, yc, p, state, streak)) visit(x, streak);
    }
    return state;
}

void KIVScatterizeRenderer::RenderRect(const Rect& rect, int32_t arg, KIVRenderLineSequence* job) {
    if (fShared.Count() > 0 && job) {
        // The band's rows a piece at a time, then pieces of the bands still
        // running: every row is done once, by whichever band.  Rows are
        // independent in the first pass; in the second a piece walks every
        // source row that may reach it and sets up again each streak that
        // crosses its edges, so its pieces start as large as a band's share
        // of the rows left and shrink as the rows run out (no band is left
        // alone with a large one at the end).
        const int32_t band = job->GetBandIndex();
        int32_t first = 0, end = 0;
        if (arg == 0) {
            while (fShared.Next(band, kSourcePiece, first, end)) MeasureRows(first, end);
            return;
        }
        for (;;) {
            const int32_t left = fRowsLeft.load(std::memory_order_relaxed);
            const int32_t bands = fShared.Count();
            const int32_t piece = std::clamp((left + bands - 1) / bands, kLeastRowPiece, kRowPiece);
            if (!fShared.Next(band, piece, first, end)) return;
            fRowsLeft.fetch_sub(end - first, std::memory_order_relaxed);
            DrawRows(first, end);
        }
    }
    if (arg == 0) MeasureRows(rect.top, rect.bottom);
    else DrawRows(rect.top, rect.bottom);
}

void KIVScatterizeRenderer::MeasureRows(int32_t top, int32_t bottom) {
    // The rows each run of columns (and, with shared rows, each pixel)
    // reaches, and the random state each run starts from.
    const int32_t width = std::min(fSourceWidth, fDestWidth);
    const int32_t height = fDestHeight;
    for (int32_t y = top; y < bottom && y < fSourceHeight; ++y) {
        uint32_t state = uint32_t(y) * 10000u + uint32_t(fP.seed);
        int32_t rowTop = INT_MAX, rowBottom = INT_MIN;
        RowSpan* spans = fSpans ? fSpans.get() + size_t(y) * size_t(width) : nullptr;
        if (spans) std::fill(spans, spans + width, RowSpan{int16_t(height), -1});
        for (int32_t run = 0; run < fRuns; ++run) {
            const size_t i = size_t(y) * size_t(fRuns) + size_t(run);
            int32_t runTop = INT_MAX, runBottom = INT_MIN;
            fRunState[i] = state;
            state = WalkColumns(y, run * kColumnRun, std::min(width, (run + 1) * kColumnRun), state,
                                [&](int32_t x, const Streak& s) {
                                    const int32_t t = RowOf(std::min(s.ys, s.yc), false) - 1;
                                    const int32_t b = RowOf(std::max(s.ys, s.yc), true) + 1;
                                    runTop = std::min(runTop, t), runBottom = std::max(runBottom, b);
                                    if (spans)
                                        spans[x] = RowSpan{int16_t(std::clamp(t, -1, height)),
                                                           int16_t(std::clamp(b, -1, height))};
                                });
            fRunTop[i] = runTop, fRunBottom[i] = runBottom;
            rowTop = std::min(rowTop, runTop), rowBottom = std::max(rowBottom, runBottom);
        }
        fRowTop[size_t(y)] = rowTop;
        fRowBottom[size_t(y)] = rowBottom;
    }
}

void KIVScatterizeRenderer::DrawRows(int32_t top, int32_t bottom) {
    // Every streak that reaches the rows, in the full pass's order: runs
    // (and pixels) whose streaks all miss them draw nothing there and are
    // passed.
    const int32_t width = std::min(fSourceWidth, fDestWidth);
    const Rect clip = MakeRect(int16_t(top), 0, int16_t(bottom), int16_t(fDestWidth));
    const bool smooth = fHighQuality;
    // A streak covers rows floor(min y) - 1 .. ceil(max y) + 1 at most (the
    // bounds the runs are kept by); one that ends two rows above the clip or
    // starts a row below it is passed without being set up.
    const float above = float(top) - 2.0f, below = float(bottom) + 1.0f;
    auto draw = [&](int32_t, const Streak& s) __attribute__((always_inline)) {
        if (std::max(s.ys, s.yc) <= above || std::min(s.ys, s.yc) >= below) return;
        if (smooth) {
            const FloatLine line{s.xs, s.ys, s.xc, s.yc};
            if (s.z < 0) DrawSmoothLine(line, *fDestination, clip, s.colour);
            else DrawSmoothLineWorld(line, *fDestination, clip, s.colour);
        } else {
            const IntLine line{int32_t(std::clamp(s.xs, -3e7f, 3e7f)), int32_t(std::clamp(s.ys, -3e7f, 3e7f)),
                               int32_t(std::clamp(s.xc, -3e7f, 3e7f)), int32_t(std::clamp(s.yc, -3e7f, 3e7f))};
            if (s.z < 0) DrawFadingLineOver(line, *fDestination, clip, s.colour);
            else DrawFadingLine(line, *fDestination, clip, s.colour);
        }
    };
    const float hh = fHalfHeight;
    for (int32_t y = 0; y < fSourceHeight; ++y) {
        if (fRowBottom[size_t(y)] < top || fRowTop[size_t(y)] >= bottom) continue;
        const Pixel* row = fSource->GetRow(y).row;
        const RowSpan* spans = fSpans ? fSpans.get() + size_t(y) * size_t(width) : nullptr;
        for (int32_t run = 0; run < fRuns; ++run) {
            const size_t i = size_t(y) * size_t(fRuns) + size_t(run);
            if (fRunBottom[i] < top || fRunTop[i] >= bottom) continue;
            const int32_t x0 = run * kColumnRun, x1 = std::min(width, (run + 1) * kColumnRun);
            if (!spans) {
                WalkColumns(y, x0, x1, fRunState[i], draw);
                continue;
            }
            // The random state steps on every pixel that is not clear; the
            // streak is worked out only where it may reach the rows.
            uint32_t state = fRunState[i];
            const float yc = float(y) - hh;
            Streak streak;
            for (int32_t x = x0; x < x1; ++x) {
                const Pixel& p = row[x];
                if (p.a == 0) continue;
                state = state * 1103515245u + 12345u;
                if (spans[x].bottom < top || spans[x].top >= bottom) continue;
                if (StreakOf(x, yc, p, state, streak)) draw(x, streak);
            }
        }
    }
}

void KIVScatterizeRenderer::Render() {
    const float m = fP.mix;
    if (fIdle || !(std::fabs(m - 1.0f) >= 0.00002f) || fDestWidth <= 0 || fDestHeight <= 0) {
        kivstylize::CopyPixels(*fSource, *fDestination);
        return;
    }
    // Every band reads the same directions: one table for all of them.
    fTable = BuildScatterTable(fP.seed, fP.amount, fP.amountShutter, kivstylize::WorldScaleX(fHost),
                               kivstylize::WorldScaleY(fHost));
    fWidthF = float(fDestWidth), fHalfWidth = fWidthF * 0.5f, fHalfHeight = float(fDestHeight) * 0.5f;
    fInvWidth = 1.0f / fWidthF;
    fRowTop.assign(size_t(fSourceHeight), INT_MAX);
    fRowBottom.assign(size_t(fSourceHeight), INT_MIN);
    fRuns = (std::max(std::min(fSourceWidth, fDestWidth), 0) + kColumnRun - 1) / kColumnRun;
    const size_t runs = size_t(fSourceHeight) * size_t(fRuns);
    fRunTop.assign(runs, INT_MAX);
    fRunBottom.assign(runs, INT_MIN);
    fRunState.assign(runs, 0u);
    KIVRenderProcess process(fHost, this, false);
    const int32_t bands = process.GetBandCount();
    // On the pool the bands share their rows in both passes.
    const bool share = process.UsesPool() && bands > 1;
    int32_t starts[kMaxBands + 1];
    fSpans.reset();
    fShared = SharedRanges();
    if (share) {
        fSpans.reset(new RowSpan[size_t(fSourceHeight) * size_t(std::min(fSourceWidth, fDestWidth))]);
        for (int32_t k = 0; k < bands; ++k) starts[k] = process.GetFirstLine(k);
        starts[bands] = process.GetLastLine(bands - 1) + 1;
        fShared.Plan(starts, bands, kSourcePiece);
    }
    process.RunBands(0, false, kKIVRenderRects);
    if (process.IsAborted()) return;
    if (share) {
        fShared.Plan(starts, bands, kLeastRowPiece);
        fRowsLeft.store(starts[bands] - starts[0], std::memory_order_relaxed);
    }
    process.RunBands(1, false, kKIVRenderRects);
}

// ---------------------------------------------------------------- the effect

KIVScatterizeFilter::KIVScatterizeFilter() : KIVStylizeFilter(CatalogueRowOf(kScatterizeFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& KIVScatterizeFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kScatterizeFilterId).effectName, false)
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(kivrows::ChooserRows::kWithApply)
            .Describe(kRendererMixId, SliderDescription(-1000, 1000, 0, 100, 0))
            .Build();
    return kTable;
}

const int32_t* KIVScatterizeFilter::GetCompactViewParamIds() { return kCompactView; }

void KIVScatterizeFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kRightTwistId, 0.0f, 0xFFE62020u, 1, -1);
    c.AddRotationHandle(kLeftTwistId, 0.0f, 0xFF2020E6u, 2, -1);
    c.AddSliderHandle(kAmountId, 0xFF20C020u, 15.0f, -1, kFrameCentre);
}

ScatterizeParams KIVScatterizeFilter::ReadParams(const EffectFrame& frame) {
    ScatterizeParams p;
    p.amount = frame.Float(kAmountId);
    p.right = frame.Float(kRightTwistId);
    p.left = frame.Float(kLeftTwistId);
    p.seed = int32_t(std::clamp(std::floor(double(frame.Float(kSeedId)) + 0.5), -2e9, 2e9));
    p.mix = frame.Float(kRendererMixId) * 0.01f;
    p.amountShutter = p.amount, p.rightShutter = p.right, p.leftShutter = p.left;
    // The end of the shutter interval: the host's shutter angle when it
    // gives one (these hosts do not), else "Shutter Angle" of a frame.
    const InData* in = GetInData();
    const int32_t step = GetLocalTimeStep(true);
    if (!in || step == 0 || !frame.Checkbox(kMotionBlurId)) return p;
    const int32_t g = int32_t(double(frame.Float(kShutterAngleId)) * double(step) * 0.0027777778);
    if (g == 0) return p;
    KIVFilterShell reader(this);
    const int32_t t = in->currentTime + g;
    p.amountShutter = float(reader.GetParamFixedAtTime(nullptr, kAmountId, t, step));
    p.rightShutter = float(reader.GetParamFixedAtTime(nullptr, kRightTwistId, t, step));
    p.leftShutter = float(reader.GetParamFixedAtTime(nullptr, kLeftTwistId, t, step));
    return p;
}

int32_t KIVScatterizeFilter::Render(EffectFrame& frame) {
    fPreEffect.reset();
    fPostEffect = false;
    fHost = frame.host;
    ChannelProcessMap* map = GetChooserMixMap();
    const int32_t use = frame.Int(kChooserApplyId);
    const bool pre = map && (use == 1 || use == 2);
    fPostEffect = map && (use == 0 || use == 2);
    // The motion values at the shutter's end travel with the renderer; the
    // key frame (and so a saved project or preset) never holds them.
    const ScatterizeParams params = ReadParams(frame);
    XGWorld* source = &frame.source;
    XGWorld* destination = &frame.output;
    try {
        if (pre) {
            // The chosen pixels (alpha times the chooser's weight) scatter into
            // a clear world that is laid over the source at the end.
            fPreEffect = std::make_unique<PixWorld>(frame.output.GetWidth(), frame.output.GetHeight());
            if (!fPreEffect->HasPixels()) throw std::bad_alloc();
            CopyThroughProcessMap(map, frame.source, frame.output);
            source = &frame.output;
            destination = fPreEffect.get();
        }
        KIVScatterizeRenderer renderer(frame.host, frame.keyFrame, source, destination, params);
        renderer.Render();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Failed to allocate for task %d\n", 0);
        fPreEffect.reset();
        return kShellErrOutOfMemory;
    }
    return 0;
}

void KIVScatterizeFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    if (fPreEffect) {
        // The source with the scattered chosen pixels over it ("Mix with
        // Original" would only blend what this replaces).
        CompositeOver(source, output, *fPreEffect, fHost);
        fPreEffect.reset();
        return;
    }
    const float a = GetFloat(kMixWithOriginalId) * 0.01f;
    ChannelProcessMap* map = GetChooserMixMap();
    if (map && fPostEffect) map->ApplyMixMP(source, output, int32_t(a * 256.0f));
    else if (a != 0.0f && !std::isnan(a)) BlendIntoPremultiplied(source, output, a * 256.0f);
}

KIV_REGISTER_EFFECT(KIVScatterizeFilter, kScatterizeFilterId);

}  // namespace KIVScatterizeFilterNS
KIV_END_DEPTH
