/*
 * Draws a soft shadow of the layer tinted by a gradient through three colours, then merges it with
 * the layer. The filter's Render places the layer in a working image the size of the output and
 * builds a renderer on the two. The renderer's constructor turns the parameters into a gradient
 * axis, and its Render runs fixed stages over the destination: soft shadow alpha, gradient colour,
 * optional noise, composite. The stages share the destination pixels, each reading what the one
 * before left there, so their order cannot change.
 */
#include "effects/threed/SuperShadow.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "effects/distort/DistortFrame.h"
#include "helpers/SlowNoiseRenderer.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace SuperShadowFilterNS {

using namespace SimpleShadowFilterNS;

namespace {

// A point takes two consecutive ids, x at the given one and y at the next, and the renderer relies
// on this when it reads id + 1.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Colour(kColor1Id, "Shadow Color 1", 0xFF000000u),
    kivparams::Colour(kColor2Id, "Shadow Color 2", 0xFF646464u),
    kivparams::Colour(kColor3Id, "Shadow Color 3", 0xFFFFFFFFu),
    kivdistort::Point(kPoint1Id, "Shadow Point 1", 0.25f, 0.5f),
    kivdistort::Point(kPoint2Id, "Shadow Point 2", 0.5f, 0.5f),
    kivdistort::Point(kPoint3Id, "Shadow Point 3", 0.75f, 0.5f),
    kivparams::Checkbox(kFadeOnWhiteId, "Fade on White", "", false),
    kivparams::Slider(kStrengthId, "Shadow Strength", {0, 1000}, {0, 200}, 100.0f, 1),
    kivdistort::Angle(kDirectionId, "Direction", 135.0f),
    kivparams::Slider(kDistanceId, "Distance", {0, 4000}, {0, 1000}, 20.0f, 1),
    kivparams::Slider(kHorizontalBloomId, "Horizontal Bloom", {0, 1000}, {0, 50}, 0.0f, 1),
    kivparams::Checkbox(kLockBloomId, "Lock Bloom", "", true),
    kivparams::Slider(kVerticalBloomId, "Vertical Bloom", {0, 1000}, {0, 50}, 0.0f, 1),
    kivparams::Popup(kCompositeId, "Composite",
                     "Matte Shadow Front|Matte Shadow Back|Matte Inverse Shadow Front|Matte Inverse Shadow Back",
                     kShadowBack),
    kivparams::GroupStart(kNoiseGroupStartId, "Shadow Noise"),
    kivparams::Slider(int32_t(kNoiseAmountId), "Noise Amount", {0, 1000}, {0, 200}, 0.0f, 1),
    kivparams::Slider(int32_t(kNoiseBlurId), "Noise Blur", {0, 1000}, {0, 100}, 0.0f, 1),
    kivparams::Slider(int32_t(kNoiseFrequencyId), "Noise Frequency", {0, 1000}, {0, 100}, 0.0f, 1),
    kivparams::Popup(int32_t(kNoiseChannelId), "Noise Channel", kNoiseChannelItems, kNoiseRGBAMono),
    kivparams::GroupEnd(kNoiseGroupEndId),
    kivparams::Slider(kBlendId, "Blend with Original", {0, 100}, {0, 100}, 100.0f, 1),
};

// The list ends at -1. The noise controls are left out of this view.
const int32_t kCompactView[] = {kColor1Id,   kColor2Id,          kColor3Id,    kPoint1Id,        kPoint2Id,
                                kPoint3Id,   kFadeOnWhiteId,     kStrengthId,  kDirectionId,     kDistanceId,
                                kHorizontalBloomId, kLockBloomId, kVerticalBloomId, kCompositeId, kBlendId, -1};

// A colour word as four floats, each byte / 255.
FloatARGB ColourOf(uint32_t argb) {
    constexpr float k = 1.0f / 255.0f;
    FloatARGB c;
    c.alpha = float((argb >> 24) & 255u) * k;
    c.red = float((argb >> 16) & 255u) * k;
    c.green = float((argb >> 8) & 255u) * k;
    c.blue = float(argb & 255u) * k;
    return c;
}

int32_t RoundAwayFromZero(float v) {
    const int32_t i = int32_t(std::floor(v + 0.5f));
    return i > 0 ? i + 1 : i < 0 ? i - 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- renderer

SuperShadowRenderer::SuperShadowRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                         int32_t inputWidth, int32_t inputHeight)
    : SimpleShadowRenderer(host, keyFrame, source, destination, inputWidth, inputHeight, kSuperShadowFilterId) {
    // Without a key frame every parameter reads as 0.
    auto f = [&](int32_t id) { return keyFrame ? keyFrame->GetFloat(uint32_t(id)) : 0.0f; };
    auto i = [&](int32_t id) { return keyFrame ? keyFrame->GetInt(uint32_t(id)) : 0; };
    const bool fade = i(kFadeOnWhiteId) != 0;
    const int32_t colourIds[3] = {kColor1Id, kColor2Id, kColor3Id};
    for (int32_t k = 0; k < 3; ++k) {
        fColours[k] = ColourOf(uint32_t(i(colourIds[k])));
        // Replaces the colour's own alpha with its darkness: black gives 1, white 0, and the
        // default grey 0xFF646464 about 0.61.
        if (fade) fColours[k].alpha = 1.0f - (fColours[k].red + fColours[k].green + fColours[k].blue) / 3.0f;
    }
    // The points in full-resolution pixels, moved with the shadow's margin.
    const float invX = fInvScaleX, invY = fInvScaleY;
    // Rounded in scaled pixels, then taken back to full resolution below, so the points move by
    // whole rendered pixels.
    const int32_t ix = RoundAwayFromZero(fOffsetX * fScaleX), iy = RoundAwayFromZero(fOffsetY * fScaleY);
    const float hb = float(int32_t(fBloomX + 0.5f)), vb = float(int32_t(fBloomY + 0.5f));
    const float shiftX = float(std::abs(ix)) * invX, shiftY = float(std::abs(iy)) * invY;
    float mx = hb, my = vb;
    // The x margin grows only for ix <= 0 and the y margin only for iy > 0. The comma keeps both
    // sums under the else. At scale 1, ix = -3 and iy = 4 give mx = hb + 3 and my = vb + 4.
    if (ix > 0) my += iy > 0 ? shiftY : 0.0f;
    else mx += shiftX, my += iy < 0 ? 0.0f : shiftY;
    const int32_t pointIds[3] = {kPoint1Id, kPoint2Id, kPoint3Id};
    for (int32_t k = 0; k < 3; ++k) {
        fPx[k] = float(inputWidth) * f(pointIds[k]) * invX + mx;
        fPy[k] = float(inputHeight) * f(pointIds[k] + 1) * invY + my;
    }
    // The axis runs from point 1 to point 3. fL is its length and fT is point 2 projected onto it,
    // so point 2 may lie off the line.
    const float theta = std::atan2(fPy[2] - fPy[0], fPx[2] - fPx[0]);
    fC = std::cos(theta);
    fS = std::sin(theta);
    fL = fS * (fPy[2] - fPy[0]) + fC * (fPx[2] - fPx[0]);
    fT = (fPy[1] - fPy[0]) * fS + (fPx[1] - fPx[0]) * fC;
    fU = fL - fT;
    // Keeps point 2 at least e0 inside both ends of an axis long enough for that. With fL = 100
    // and e0 = 1, fT = -20 becomes 1 and fT = 130 becomes 99. If points 1 and 3 coincide, fT ends
    // at -e0 and every pixel takes the third colour.
    const float e0 = invX;
    if (fT < e0) fT = e0, fU = fL - e0;
    if (fU < e0) fU = e0, fT = fL - e0;
    fInvT = 1.0f / fT;
    fInvU = 1.0f / fU;
    const int32_t composite = std::clamp(i(kCompositeId), 0, 3);
    fInverse = composite == kInverseFront || composite == kInverseBack;
    fBehind = composite == kShadowBack || composite == kInverseBack;
    fNoiseAmount = f(int32_t(kNoiseAmountId));
    fNoiseBlur = f(int32_t(kNoiseBlurId));
    fNoiseFrequency = f(int32_t(kNoiseFrequencyId));
    fNoiseChannel = i(int32_t(kNoiseChannelId));
}

SuperShadowRenderer::~SuperShadowRenderer() = default;

bool SuperShadowRenderer::Render() {
    // An empty destination counts as success, with nothing to draw.
    if (fDestWidth <= 0 || fDestHeight <= 0 || !HasWorlds()) return true;
    // Leaves the softened shadow in the destination, where GradientRow takes its alpha as
    // coverage.
    if (Stopped() || !ShiftAndSoften(false) || Stopped()) return false;
    KIVRenderProcess gradient(fHost, this, false);
    gradient.RunBands(kGradient, false, kKIVRenderLines);
    if (gradient.IsAborted()) return false;
    // Either an amount or a blur above 0.005 is enough to run the noise.
    if ((fNoiseAmount * 0.02f > 0.0001f || fNoiseBlur * 0.02f > 0.0001f) && fNoiseChannel != kNoiseNone) {
        KeyFrame noise(kSuperShadowFilterId, fHost);
        noise.SetValue(kNoiseChannelId, uint32_t(fNoiseChannel));
        noise.SetFloat(kNoiseAmountId, fNoiseAmount * 0.5f);
        noise.SetFloat(kNoiseFrequencyId, fNoiseFrequency);
        noise.SetFloat(kNoiseBlurId, float(double(fNoiseBlur) * double(fScale) * 0.1));
        SlowNoiseParams params = fHost ? SlowNoiseParams(*fHost) : SlowNoiseParams();
        params.time = fFrame * 100.0f;
        // Works in place on the coloured shadow, before the composite, so the layer itself gets no
        // grain.
        if (!SlowNoiseRenderer(fHost, &noise, fDestination, fDestination, &params).Render()) return false;
    }
    KIVRenderProcess composite(fHost, this, false);
    composite.RunBands(kComposite, false, kKIVRenderLines);
    return !composite.IsAborted();
}

void SuperShadowRenderer::GradientRow(int32_t row, Pixel* out) const {
    constexpr float kInvWhite = 1.0f / float(kWhite);
    // The row's share of the projection is constant, so only the x term changes along the row.
    const float ey = (float(row) * fInvScaleY - fPy[0]) * fS;
    const float invX = fInvScaleX, c = fC, l = fL, t = fT;
    const FloatARGB c1 = fColours[0], c2 = fColours[1], c3 = fColours[2];
    for (int32_t x = 0; x < fDestWidth; ++x) {
        float q = float(out[x].a) * kInvWhite;
        if (fInverse) q = 1.0f - q;
        // Distance along the axis, held to 0..fL, so pixels beyond the end points keep the first
        // or third colour.
        const float e = std::clamp(ey + (float(x) * invX - fPx[0]) * c, 0.0f, l);
        const bool second = e >= t;
        // With fL = 100 and fT = 40, e = 10 gives k = 0.25, three quarters colour 1. e = 70 gives
        // k = 0.5, halfway between colours 2 and 3.
        const float k = second ? (e - t) * fInvU : e * fInvT;
        const FloatARGB& a = second ? c2 : c1;
        const FloatARGB& b = second ? c3 : c2;
        // Rounding can lift k just above 1, and the weight must not turn negative.
        const float w = std::max(1.0f - k, 0.0f);
        FloatARGB p;
        p.red = a.red * w + b.red * k;
        p.green = a.green * w + b.green * k;
        p.blue = a.blue * w + b.blue * k;
        // Coverage scales alpha alone; the colour channels stay unscaled.
        p.alpha = (a.alpha * w + b.alpha * k) * q;
        PackFloatColor(p, out[x]);
    }
}

// Called for each line by both RunBands passes, with arg naming the stage. The composite pairs
// equal line numbers, which needs source and destination of the same size.
void SuperShadowRenderer::RenderLineWithArg(int32_t line, int32_t arg) {
    Pixel* out = fDestination->GetRow(line).row;
    if (arg == kGradient) GradientRow(line, out);
    else if (arg == kComposite) CompositeRow(fSource->GetRow(line).row, out, fDestWidth, fBehind);
}

// ---------------------------------------------------------------- the effect

SuperShadowFilter::SuperShadowFilter()
    : KIVShadowFilter(CatalogueRowOf(kSuperShadowFilterId), ShadowTraits(kOutFlagExpandsBuffer | 4u)) {
    DescribeClassOnce();
}

const EffectParamTable& SuperShadowFilter::GetEffectTable() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kSuperShadowFilterId).effectName, false).Add(kOwnParams).Build();
    return kTable;
}

const int32_t* SuperShadowFilter::GetCompactViewParamIds() { return kCompactView; }

int32_t SuperShadowFilter::Render(EffectFrame& frame) {
    // Declared before the renderer, which keeps a pointer to it.
    PixWorld working(frame.output.GetWidth(), frame.output.GetHeight());
    if (!PlaceLayer(frame.source, working)) return kShellErrOutOfMemory;
    // The layer's own size is passed, not the output's, because the gradient points are fractions
    // of the layer.
    SuperShadowRenderer renderer(frame.host, frame.keyFrame, &working, &frame.output, frame.source.GetWidth(),
                                 frame.source.GetHeight());
    if (!renderer.HasWorlds()) {
        ReportErrorToHost(3);
        return kShellErrOutOfMemory;
    }
    const InData* in = GetInData();
    // Must precede Render, which derives the noise time from it. A time of 3000 with a step of 100
    // is frame 30; a zero step gives frame 0.
    renderer.SetFrameNumber(in && in->timeStep != 0 ? float(double(in->currentTime) / double(in->timeStep)) : 0.0f);
    // Any false from the renderer, a failed noise pass included, is returned as a cancel.
    return renderer.Render() ? 0 : kShellErrCancelled;
}

KIV_REGISTER_EFFECT(SuperShadowFilter, kSuperShadowFilterId);

}  // namespace SuperShadowFilterNS
KIV_END_DEPTH
