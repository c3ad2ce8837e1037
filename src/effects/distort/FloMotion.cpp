/*
 * Shifts each output pixel's sampling position along its offsets from two knots, by a strength
 * that fades with squared distance. The renderer's constructor turns the parameters into per-frame
 * constants. RenderLine uses them to find a source position for each column, folds it back into
 * the frame through Wrap when wrapping is on, and then either averages a box or copies a single
 * pixel. The filter half publishes the parameters and handles, and builds a new renderer for each
 * Render call.
 */
#include "effects/distort/FloMotion.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Sampling/WorldSampler.h"
#include "overlays/ContainerOverlay.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace FloMotionFilterNS {

namespace {

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Checkbox(kFineId, "Fine Controls", "", false),
    kivdistort::Point(kKnot1Id, "Knot 1", 0.25f, 0.25f),
    kivparams::Slider(kKnot1AmountId, "Knot 1 Amount", {-16, 16}, {-4, 4}, 0.05f, 2),
    kivdistort::Point(kKnot2Id, "Knot 2", 0.75f, 0.75f),
    kivparams::Slider(kKnot2AmountId, "Knot 2 Amount", {-16, 16}, {-4, 4}, 0.05f, 2),
    kivparams::Checkbox(kWrapId, "Wrap Edges", "", true),
    kivparams::Popup(kAntiAliasId, "Anti-Aliasing", "Low|Medium|High", 0),
    kivparams::Slider(kFalloffId, "Falloff", {0.001f, 10}, {0.001f, 10}, 1.0f, 3),
    kivdistort::Undistort(),
};

kivdistort::DistortTraits Traits() {
    kivdistort::DistortTraits t;
    t.chooserOptions = 0;
    t.outFlags = kivdistort::kOutFlagAudio;
    t.tracker = {"None|PixelChooser|Knot 1|Knot 2", 4, {0, 0, kKnot1Id, kKnot2Id}};
    // The order must match the labels passed to Reactor in GetEffectTable: index 1 is "Knot 1
    // Amount", index 3 "Undistort". Being static, the array outlives this call.
    static const int32_t kTargets[] = {0, kKnot1AmountId, kKnot2AmountId, kivdistort::kUndistortParamId};
    t.reactor = {kTargets, 4};
    t.fieldModeDefault = 1;
    t.fieldModeChoices = 2;
    return t;
}

}  // namespace

FloMotionRenderer::FloMotionRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                     ChannelProcessMap* map)
    : DistortRenderer(host, keyFrame, source, destination, map) {
    fW1 = float(fDestWidth - 1);
    fH1 = float(fDestHeight - 1);
    const float diag = std::sqrt(fH1 * fH1 / (fDsy * fDsy) + fW1 * fW1 / (fDsx * fDsx));
    const double falloff = Value(kFalloffId);
    // Softens the denominator in RenderLine. Falloff 1 gives 1024, and the slider's low end still
    // gives just over 1, so the division stays finite at a knot, where the squared distance is 0.
    fSoft = float(std::pow(2.0, 10.0 * falloff));
    const double fine = IntValue(kFineId) != 0 ? 0.05 : 1.0;
    // Strength follows the frame diagonal. At falloff 1, an amount of 1 becomes diag * 40 * 3 =
    // 120 * diag, or 6 * diag with fine controls on.
    fS1 = float(double(diag) * (double(Value(kKnot1AmountId)) * 40.0 * fine) * (2.0 * falloff + 1.0));
    fS2 = float(double(diag) * (double(Value(kKnot2AmountId)) * 40.0 * fine) * (2.0 * falloff + 1.0));
    fK1x = fW * fPar * Value(kKnot1Id);
    fK1y = fH * Value(kKnot1Id + 1);
    fK2x = fW * fPar * Value(kKnot2Id);
    fK2y = fH * Value(kKnot2Id + 1);
    fWrap = IntValue(kWrapId) != 0;
    fAA = float(std::clamp(IntValue(kAntiAliasId), 0, 2) + 1) * 0.25f;
}

// Folds v into the range from box to last - box by mirroring every second span, so adjoining
// copies of the picture meet without a jump. This relies on callers passing span = last - 2 * box.
float FloMotionRenderer::Wrap(float v, float span, float last, float box) const {
    // A span below one pixel (a frame narrower than about twice the box)
    // cannot be folded: the coordinate stays.
    if (!(span >= 1.0f)) return v;
    float n = std::floor(v / span);
    float w = v - n * span;
    // Rounding in n * span can leave w just below 0. Moving up one span must also lower n, whose
    // parity decides the mirroring.
    if (w < 0.0f) {
        w += span;
        n -= 1.0f;
    }
    w += box;
    // With span and last 99 and box 0, v = 110 gives n = 1, w = 11 and a result of 88; v = -10
    // gives n = -1, w = 89 and 10. fmod keeps the sign of its argument, hence the fabs.
    if (std::fmod(std::fabs(n), 2.0f) == 1.0f) w = last - w;
    return w;
}

void FloMotionRenderer::RenderLine(int32_t r, int32_t arg) {
    (void)arg;
    Pixel* out = OutRow(r);
    const int32_t* mapRow = MapRow(r);
    const float y = float(r);
    const float ey = (y - fK1y) / fDsy, fy = (y - fK2y) / fDsy;
    for (int32_t c = 0; c < fDestWidth; ++c) {
        const float x = float(c) * fPar;
        const float ex = (x - fK1x) / fDsx, fx = (x - fK2x) / fDsx;
        float o = fS1 / (ex * ex + ey * ey + fSoft);
        float p = fS2 / (fx * fx + fy * fy + fSoft);
        if (fDistorting) {
            const DistortMix mix = MixAt(mapRow, c);
            // An unchosen pixel or a full mix keeps none of the shift and samples its own
            // position; m = 0.25 keeps 0.75 of it. Scaling o and p here also shrinks the box size
            // derived from them.
            const float keep = mix.unchosen || mix.m == 1.0f ? 0.0f : 1.0f - mix.m;
            o *= keep;
            p *= keep;
        }
        float xs = (x + fDsx * o * ex + fDsx * p * fx) / fPar;
        float ys = y + fDsy * o * ey + fDsy * p * fy;
        if (fHighQuality) {
            // The box widens with the shift: o = 2 and p = 1 at fAA 0.5 give 1.75. B has to be
            // known before wrapping, because the fold keeps a margin of B at both edges.
            const float B = std::min(64.0f, (std::fabs(p) + std::fabs(o)) * fAA + 0.25f);
            if (fWrap) {
                xs = Wrap(xs, fW1 - 2.0f * B, fW1, B);
                ys = Wrap(ys, fH1 - 2.0f * B, fH1, B);
            }
            fSourceResample->SampleBox(xs + 0.5f, ys + 0.5f, B * 0.5f, B * 0.5f, out[c]);
            continue;
        }
        if (fWrap) {
            xs = Wrap(xs, fW1, fW1, 0.0f);
            ys = Wrap(ys, fH1, fH1, 0.0f);
        }
        // Truncation goes toward zero, so -0.4 still reads column 0. The range test runs on floats
        // before the integer casts, so a huge or NaN position gives a clear pixel.
        const float tx = std::trunc(xs), ty = std::trunc(ys);
        if (tx >= 0.0f && ty >= 0.0f && tx < float(std::min(fDestWidth, fSourceWidth)) &&
            ty < float(std::min(fDestHeight, fSourceHeight)))
            out[c] = InRow(int32_t(ty))[int32_t(tx)];
        else
            out[c] = Pixel{0, 0, 0, 0};
    }
}

FloMotionFilter::FloMotionFilter() : KIVDistortFilter(CatalogueRowOf(kFloMotionFilterId), Traits()) {
    DescribeClassOnce();
}

const EffectParamTable& FloMotionFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivdistort::DistortTableBuilder(CatalogueRowOf(kFloMotionFilterId).effectName)
            .Add(kOwnParams)
            .Tracker()
            .Chooser(false)
            .Reactor("Unused|Knot 1 Amount|Knot 2 Amount|Undistort")
            .Build();
    return kTable;
}

int32_t FloMotionFilter::Render(EffectFrame& frame) {
    FloMotionRenderer renderer(frame.host, frame.keyFrame, &frame.source, &frame.output, ChooserMap());
    renderer.Render();
    return 0;
}

void FloMotionFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kKnot1AmountId, kivdistort::kHandleRed, 0.0f, kKnot1Id, kFrameCentre);
    c.AddSliderHandle(kKnot2AmountId, kivdistort::kHandleBlue, 0.0f, kKnot2Id, kFrameCentre);
}

KIV_REGISTER_EFFECT(FloMotionFilter, kFloMotionFilterId);

}  // namespace FloMotionFilterNS
KIV_END_DEPTH
