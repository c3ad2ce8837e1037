/*
 * Draws a coloured, blurred copy of the layer's alpha behind the layer, and works out how far the
 * frame must grow to hold it. The filter copies the layer into a working world of the output's
 * size; the renderer shifts its alpha into a matte, colours and blurs that into the output, then
 * composites the layer over it row by row. The order matters because the output holds first the
 * blurred shadow and then the finished picture. ComputeShadowExtent and the renderer's constructor
 * derive offset and bloom separately, so their formulas must change together.
 */
#include "effects/threed/SimpleShadow.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "effects/distort/DistortFrame.h"
#include "helpers/DrawWorldOffset.h"
#include "helpers/PixelColorHelpers.h"
#include "imaging/chooser/AlphaEdge.h"
#include "XPlatform/Toolbox/LString.h"
#include "XPlatform/Toolbox/StringLists.h"
#include "overlays/ContainerOverlay.h"
#include "resources/StringTables.h"
#include "shell/HostServices.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace SimpleShadowFilterNS {

namespace {

constexpr double kPi = 3.14159265358979323846;
// 1 / (720 x 486): distances are given for a frame of that area.
constexpr double kReferenceArea = 2.857796e-6;

// Strength and blend are percentages, multiplied by 0.01 in the renderer: a strength of 50 halves
// the shadow's alpha, and values above 100 switch to the boost curve in CompositeRow. "Vertical
// Bloom" is ignored while "Lock Bloom" is on, as it is by default.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Colour(kShadowColorId, "Shadow Color", 0xFF000000u),
    kivparams::Slider(kStrengthId, "Shadow Strength", {0, 1000}, {0, 200}, 50.0f, 1),
    kivdistort::Angle(kDirectionId, "Direction", 135.0f),
    kivparams::Slider(kDistanceId, "Distance", {0, 4000}, {0, 1000}, 20.0f, 1),
    kivparams::Slider(kHorizontalBloomId, "Horizontal Bloom", {0, 1000}, {0, 50}, 0.0f, 1),
    kivparams::Checkbox(kLockBloomId, "Lock Bloom", "", true),
    kivparams::Slider(kVerticalBloomId, "Vertical Bloom", {0, 1000}, {0, 50}, 0.0f, 1),
    kivparams::Slider(kBlendId, "Blend with Original", {0, 100}, {0, 100}, 100.0f, 1),
};

// The list ends at -1, so a new id goes before it.
const int32_t kCompactView[] = {kShadowColorId,     kStrengthId,   kDirectionId,     kDistanceId,
                                kHorizontalBloomId, kLockBloomId, kVerticalBloomId, kBlendId, -1};

// Moves a rounded offset one step away from zero.
int32_t AwayFromZero(int32_t v) { return v > 0 ? v + 1 : v < 0 ? v - 1 : 0; }

}  // namespace

// A 720 x 486 input with all factors 1, direction 135, distance 20 and no bloom gives an angle of
// -45 degrees and offsets of about 14.14 and -14.14. These become w = 15 and v = -15: the frame
// gains 15 columns and 15 rows, and the origin stays at 0, 0 because the shadow falls to the right
// and down.
ShadowExtent ComputeShadowExtent(int32_t width, int32_t height, float downsampleX, float downsampleY,
                                 float pixelAspect, float fieldScale, float direction, float distance,
                                 float horizontalBloom, float verticalBloom, bool lock) {
    const float sx = downsampleX / pixelAspect, sy = downsampleY / fieldScale;
    const float a = float((90.0 - double(direction)) * kPi / 180.0);
    // Dividing by the downsample factors restores the full-resolution size, so a half-size render
    // (360 x 243 at 0.5) still gets m = 1; sx and sy then bring the distance back to render
    // pixels.
    const float m = float(std::sqrt(double(width) / downsampleX * (double(height) / downsampleY) * kReferenceArea));
    const float d = m * distance;
    // The extra pixel leaves room for the fraction that rounding drops: 14.14 rounds to 14 and
    // reserves 15.
    const int32_t w = AwayFromZero(int32_t(std::floor(std::cos(a) * d * sx + 0.5f)));
    const int32_t v = AwayFromZero(int32_t(std::floor(std::sin(a) * d * sy + 0.5f)));
    const float bh = horizontalBloom * 0.5f, bv = lock ? bh : verticalBloom * 0.5f;
    // The bloom margin is added on both sides, hence 2 * bx and 2 * by in the growth below.
    const int32_t bx = int32_t(bh * m * sx + 0.5f), by = int32_t(bv * m * sy + 0.5f);
    ShadowExtent e;
    e.width = std::abs(w) + 2 * bx;
    e.height = std::abs(v) + 2 * by;
    // The layer moves inside the grown frame only when the shadow extends left (w < 0) or up (v >
    // 0); a shadow to the right or below needs room on the far side alone.
    e.originH = bx + (w < 0 ? -w : 0);
    e.originV = by + (v > 0 ? v : 0);
    return e;
}

// ---------------------------------------------------------------- renderer

SimpleShadowRenderer::SimpleShadowRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* destination,
                                           int32_t inputWidth, int32_t inputHeight, int32_t filterId)
    : BaseKIVDistortionRenderer(host, keyFrame, source, destination, nullptr),
      fFilterId(filterId),
      fMatte(destination->GetWidth(), destination->GetHeight()) {
    // Without a key frame each of these values reads as 0, and the colour falls back to opaque
    // black.
    auto f = [&](int32_t id) { return keyFrame ? keyFrame->GetFloat(uint32_t(id)) : 0.0f; };
    fAngle = float((90.0 - double(f(kDirectionId))) * kPi / 180.0);
    fDistance = f(kDistanceId);
    fStrength = float(double(f(kStrengthId)) * 0.01);
    fBlend = float(double(f(kBlendId)) * 0.01);
    const bool lock = keyFrame && keyFrame->GetInt(kLockBloomId) != 0;
    const float bloom = f(kHorizontalBloomId) * 0.5f;
    fColour = PixelFromArgbWord(keyFrame ? uint32_t(keyFrame->GetInt(kShadowColorId)) : 0xFF000000u);
    // Uses the layer's own size, not the destination's: the destination may already be enlarged
    // for the shadow, and its area would lengthen the distances.
    fScale = float(std::sqrt(double(1.0f / fDownsampleX) * double(1.0f / fDownsampleY) * double(inputWidth) *
                             double(inputHeight) * kReferenceArea));
    fBloomX = bloom * fScale;
    fBloomY = (lock ? bloom : f(kVerticalBloomId) * 0.5f) * fScale;
    fOffsetX = fDistance * std::cos(fAngle) * fScale;
    // Negated because rows count downwards while the angle turns counter-clockwise: direction 135
    // gives a sine of about -0.71 and so a positive, downward offset.
    fOffsetY = -fDistance * std::sin(fAngle) * fScale;
    // An offset beyond the frame moves the shadow wholly out of it.
    const float w = float(fDestWidth), h = float(fDestHeight);
    if (std::fabs(fOffsetX) > w) fOffsetX = std::copysign(w, fOffsetX);
    if (std::fabs(fOffsetY) > h) fOffsetY = std::copysign(h, fOffsetY);
    // Is 0 at a strength of 1, where the linear and boosted branches of CompositeRow meet, and
    // about 0.95 at a strength of 10.
    fBoost = fStrength >= 1.0f ? std::sqrt((fStrength - 1.0f) * 0.1f) : 0.0f;
    // Reciprocals of alpha in thousandths, so entry 500 is 2. Entry 0 is 0 instead of a division
    // by zero, which turns the colour of a fully transparent pixel black.
    fReciprocal[0] = 0.0f;
    for (int32_t i = 1; i < 1000; ++i) fReciprocal[i] = (1.0f / float(i)) * 1000.0f;
    fReciprocal[1000] = 1.0f;
}

SimpleShadowRenderer::~SimpleShadowRenderer() = default;

bool SimpleShadowRenderer::Stopped() { return fHost && fHost->ReportProgress(0, 0, false); }

// Returns false as soon as a step fails or is stopped. The fill must finish before the blur reads
// the matte, and it replaces colour only, so the shifted alpha survives it.
bool SimpleShadowRenderer::ShiftAndSoften(bool fillColour) {
    if (!DrawWorldOffset(fHost, *fSource, fMatte, fOffsetX * fScaleX, fOffsetY * fScaleY)) return false;
    if (fillColour) {
        KIVRenderProcess process(fHost, this, false);
        process.RunBands(kFillMatte, false, kKIVRenderLines);
        if (process.IsAborted() || Stopped()) return false;
    }
    KeyFrame settings(fFilterId, fHost);
    // The blur gets half of fBloomX, which is itself half the slider: a bloom of 40 at scale 1
    // gives fBloomX = 20 and a blur value of 10, while ComputeShadowExtent reserves 20 pixels on
    // each side.
    settings.SetFloat(kAlphaBlurX, fBloomX * 0.5f);
    settings.SetFloat(kAlphaBlurY, fBloomY * 0.5f);
    settings.SetFloat(kAlphaBlack, 0.0f);
    settings.SetFloat(kAlphaWhite, 255.0f);
    settings.SetFloat(kAlphaGamma, 1.0f);
    settings.SetFloat(kAlphaBlurKind, 5.0f);
    const Rect bounds = *fMatte.GetBounds();
    // A non-zero result from Run counts as a stop, hence the negation.
    return !AlphaProcess(fHost, settings, fMatte, *fDestination, bounds).Run();
}

bool SimpleShadowRenderer::Render() {
    // An empty frame or a missing matte counts as done, so a caller that must report the missing
    // matte checks HasWorlds first, as SimpleShadowFilter::Render does.
    if (fDestWidth <= 0 || fDestHeight <= 0 || !HasWorlds()) return true;
    if (Stopped()) return false;
    if (!ShiftAndSoften(true)) return false;
    if (Stopped()) return false;
    KIVRenderProcess process(fHost, this, false);
    process.RunBands(kComposite, false, kKIVRenderLines);
    return !process.IsAborted();
}

// On entry d holds the softened shadow, on return the composite. Both inputs carry colour not
// multiplied by alpha, so each is weighted by its share and the sum divided by the total alpha.
void SimpleShadowRenderer::CompositeRow(const Pixel* s, Pixel* d, int32_t width, bool behind) const {
    constexpr float k = 1.0f / float(kWhite);
    const float blend = fBlend, strength = fStrength, boost = fBoost;
    const bool boosted = strength > 1.0f;
    for (int32_t x = 0; x < width; ++x) {
        const float g = float(s[x].a) * k * blend;
        float l = float(d[x].a) * k;
        // The curve keeps 0 and 1 fixed and lifts the values between: l = 0.5 at a strength of 2
        // (boost about 0.32) becomes about 0.66. Soft edges thicken without the shadow spreading
        // to pixels that had none.
        if (boosted) l = std::min(l + ((0.25f - (l - 0.5f) * (l - 0.5f)) * 2.0f + l) * (1.0f - l) * boost, 1.0f);
        else l *= strength;
        // Behind: the shadow's share is what the layer leaves; in front the
        // layer's share is what the shadow leaves.
        float a, ws, wd;
        // With g = 0.5 and l = 0.8 the total alpha is 0.9 either way. Behind, the layer weighs 0.5
        // and the shadow 0.4; in front, the layer weighs 0.1 and the shadow 0.8.
        if (behind) {
            const float h = (1.0f - g) * l;
            a = h + g;
            ws = g;
            wd = h;
        } else {
            a = (1.0f - g) * l + g;
            ws = (1.0f - l) * g;
            wd = l;
        }
        // The clamp keeps the index inside the 1001 entries. An alpha below 0.001 picks entry 0.
        const float r = fReciprocal[std::clamp(int32_t(a * 1000.0f), 0, 1000)];
        FloatARGB c;
        c.alpha = a;
        c.red = (float(d[x].r) * k * wd + float(s[x].r) * k * ws) * r;
        c.green = (float(d[x].g) * k * wd + float(s[x].g) * k * ws) * r;
        c.blue = (float(d[x].b) * k * wd + float(s[x].b) * k * ws) * r;
        PackFloatColor(c, d[x]);
    }
}

// Called per row by the process objects in Render and ShiftAndSoften. Each call writes only its
// own row, and other values of arg do nothing here.
void SimpleShadowRenderer::RenderLineWithArg(int32_t line, int32_t arg) {
    if (arg == kFillMatte) {
        Pixel* m = fMatte.GetRow(line).row;
        const Pixel c = fColour;
        for (int32_t x = 0; x < fDestWidth; ++x) m[x] = Pixel{c.b, c.g, c.r, m[x].a};
    } else if (arg == kComposite) {
        CompositeRow(fSource->GetRow(line).row, fDestination->GetRow(line).row, fDestWidth, true);
    }
}

// ---------------------------------------------------------------- what both shadows share

kivstylize::StylizeTraits ShadowTraits(uint32_t outFlags) {
    kivstylize::StylizeTraits t;
    t.shape = kivstylize::Shape::kShellDirect;
    t.outFlags = outFlags;
    t.clearsOutput = false;
    t.hostDropShadow = false;
    t.qualityFieldMode = true;
    return t;
}

KIVShadowFilter::KIVShadowFilter(const CatalogueRow& row, const kivstylize::StylizeTraits& traits)
    : KIVStylizeFilter(row, traits) {}

void KIVShadowFilter::BuildControls() {
    KIVStylizeFilter::BuildControls();
    SuperviseParam(kLockBloomId);
}

int32_t KIVShadowFilter::HandleUserChangedSupervisorParameter() {
    // If the update cannot be prepared, the slider's state is left alone and no error is returned.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    SetParamEnabled(kVerticalBloomId, "Vertical Bloom", !GetCheckbox(kLockBloomId), true);
    return 0;
}

void KIVShadowFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddRotationHandle(kDirectionId, 0.0f, 0xFFE62020u, 0, -1);
    c.AddSliderHandle(kStrengthId, 0xFF20C020u, 15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kDistanceId, 0xFF2020E6u, -15.0f, -1, kFrameCentre);
    // One handle drives the single active bloom while locked; unlocked, a two-axis handle drives
    // both.
    if (GetCheckbox(kLockBloomId)) c.AddSliderHandle(kHorizontalBloomId, 0xFFE6E620u, 0.0f, -1, kFrameCentre);
    else c.AddXYSliderHandle(-1, kHorizontalBloomId, kVerticalBloomId, 0xFFE6E620u, -1000.0f, 0.0f, -1);
}

bool KIVShadowFilter::ChangesOutputSize() { return IsAdobeOrCombustionHost(); }

int32_t KIVShadowFilter::ComputeOutputSize(OutputSizeRequest& request) {
    SyncControlsToTime();
    // Reads the request's size before the growth is added below; the input size also sets the
    // distance scale.
    const ShadowExtent e = ComputeShadowExtent(
        request.width, request.height, GetDownsampleX(), GetDownsampleY(), GetPixelAspectRatio(), GetFieldScale(),
        GetFloat(kDirectionId), GetFloat(kDistanceId), GetFloat(kHorizontalBloomId), GetFloat(kVerticalBloomId),
        GetCheckbox(kLockBloomId));
    request.width += e.width;
    request.height += e.height;
    request.originH = int16_t(e.originH);
    request.originV = int16_t(e.originV);
    return 0;
}

void KIVShadowFilter::ReportErrorToHost(int32_t code) {
    unsigned char text[256];
    // Stays in use when the table has no string for the code.
    std::string message = "No resource string for this error";
    if (GetIndString(kErrorMessageList, int16_t(code), text, 256)) PStrToString(text, message);
    const HostServiceTable* services = GetHostServices();
    if (services && services->showErrorString) services->showErrorString(GetHostUserData(), message.c_str());
    else DebugOutput(message.c_str());
}

bool KIVShadowFilter::PlaceLayer(const XGWorld& source, PixWorld& working) {
    if (!working.HasPixels()) {
        ReportErrorToHost(3);
        return false;
    }
    int32_t x = 0, y = 0;
    GetOutputOrigin(x, y);
    CopyOffset(source, working, x, y);
    return true;
}

// ---------------------------------------------------------------- the effect

SimpleShadowFilter::SimpleShadowFilter()
    : KIVShadowFilter(CatalogueRowOf(kSimpleShadowFilterId), ShadowTraits(kOutFlagExpandsBuffer)) {
    DescribeClassOnce();
}

const EffectParamTable& SimpleShadowFilter::GetEffectTable() {
    // Built on the first call and kept, so the returned reference remains valid.
    static const EffectParamTable kTable =
        kivstylize::TableBuilder(CatalogueRowOf(kSimpleShadowFilterId).effectName, false).Add(kOwnParams).Build();
    return kTable;
}

const int32_t* SimpleShadowFilter::GetCompactViewParamIds() { return kCompactView; }

int32_t SimpleShadowFilter::Render(EffectFrame& frame) {
    PixWorld working(frame.output.GetWidth(), frame.output.GetHeight());
    if (!PlaceLayer(frame.source, working)) return kShellErrOutOfMemory;
    // The renderer's source is the placed layer at output size, so the layer's own size is passed
    // separately for the distance scale.
    SimpleShadowRenderer renderer(frame.host, frame.keyFrame, &working, &frame.output, frame.source.GetWidth(),
                                  frame.source.GetHeight());
    if (!renderer.HasWorlds()) {
        ReportErrorToHost(3);
        return kShellErrOutOfMemory;
    }
    // Any false from the renderer is reported as a cancel.
    return renderer.Render() ? 0 : kShellErrCancelled;
}

KIV_REGISTER_EFFECT(SimpleShadowFilter, kSimpleShadowFilterId);

}  // namespace SimpleShadowFilterNS
KIV_END_DEPTH
