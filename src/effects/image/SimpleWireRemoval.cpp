/*
 * Hides a straight wire between two points by rewriting the pixels of a thin strip around the
 * segment; the rest of the frame is copied. The filter turns the key frame into pixel measures,
 * fetches the input at another time if the style needs it, and gives both worlds to a renderer,
 * which copies the frame when there is nothing to do and otherwise runs a pass over bands of rows.
 * The pass weighs each pixel by its distance from the line and its place along it, then fades,
 * replaces or displaces it.
 */
#include "effects/image/SimpleWireRemoval.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/image/ImageEffectSupport.h"
#include "effects/light/LightEffectSupport.h"
#include "shell/AEHost.h"
#include "shell/LayerCheckout.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace SimpleWireRemovalFilterNS {

namespace {

// At 1.5 pixels from an end the taper reaches 1.5 x 0.66667 = 1.000005, so the ends join the
// untapered middle without a visible step.
constexpr float kTaper = 0.66667f;  // the end taper's slope (not exactly 2/3)

// p when x <= 0, q when x >= 1, else the channels mixed (double precision).
Pixel Lerp(const Pixel& p, const Pixel& q, double x) {
    if (x <= 0.0) return p;
    if (x >= 1.0) return q;
    const auto c = [x](Channel a, Channel b) { return Channel(int32_t(double(a) * (1.0 - x) + double(b) * x)); };
    return Pixel{c(p.b, q.b), c(p.g, q.g), c(p.r, q.r), c(p.a, q.a)};
}

class SimpleWireRemovalPass final : public BaseGenericXYPass {
public:
    SimpleWireRemovalPass(Host* host, const XGWorld& source, const XGWorld& offset, XGWorld& destination,
                          const SimpleWireRemovalParams& p)
        : BaseGenericXYPass(host, nullptr, &destination),
          fSource(source),
          fOffset(offset),
          fDestination(destination),
          fP(p) {}

    void RenderRect(const Rect& rect, int32_t) override {
        const WorldSampler sampler(fSource, 0);
        const int32_t width = std::min(fSource.GetWidth(), fDestination.GetWidth());
        const int32_t height = std::min(fSource.GetHeight(), fDestination.GetHeight());
        const float dx = fP.ax - fP.bx, dy = fP.ay - fP.by;
        const float g = std::sqrt(dx * dx + dy * dy);
        // u points from B to A and n is square to it, so v below is the signed distance from the
        // line and t the distance from A towards B. With A (10, 20), B (10, 60) and pixel (12,
        // 30), n is (1, 0), v is 2 and t is 10. The renderer has already turned away lengths near
        // 0, which these divisions need.
        const float ux = dx / g, uy = dy / g;
        const float nx = -uy, ny = ux;
        // Half the width of the strip, as v runs from -e to e; the lower limit keeps the division
        // for w away from 0.
        const float e = std::max(fP.thickness * fP.downsampleY, 0.00001f);
        const bool displace = fP.style == kDisplace || fP.style == kDisplaceHorizontal;
        // For the displacing styles f scales the sampling distance. For the others it is the
        // weight w at which the effect is complete: slope 0 gives 1.001, which even the centre
        // just misses, and slope 1 gives 0.001, which fills nearly the whole strip.
        const float f = std::max(displace ? fP.slope : 1.001f - fP.slope, 0.00001f);
        const float mirror = fP.mirrorBlending;
        for (int32_t y = std::max<int32_t>(rect.top, 0); y < std::min<int32_t>(rect.bottom, height); ++y) {
            if (y % 32 == 0 && kivlight::Stops(fHost)) return;
            const Pixel* in = fSource.GetRow(y).row;
            // The offset world may be smaller than the frame; where it has no pixel the source
            // pixel stands in, which leaves that place unchanged.
            const Pixel* off = y < fOffset.GetHeight() ? fOffset.GetRow(y).row : nullptr;
            const int32_t offWidth = fOffset.GetWidth();
            Pixel* out = fDestination.GetRow(y).row;
            const float py = float(y) - fP.ay;
            for (int32_t x = 0; x < width; ++x) {
                const float px = float(x) - fP.ax;
                const float v = px * nx + py * ny;
                const float t = -(px * dx + py * dy) / g;
                const Pixel s = in[x];
                // Written as a negated inside test, so a distance that is not a number also takes
                // the copy.
                if (!(t > 0.0f && t < g && v > -e && v < e)) {
                    out[x] = s;
                    continue;
                }
                // Weight across the strip, 1 on the line and 0 at its edges: v = 1 with e = 4
                // gives 0.75.
                const float w = 1.0f - std::fabs(v) / e;
                const bool nearA = t < 1.5f;
                const bool nearB = !nearA && t > g - 1.5f;
                const float taper = nearA ? t * kTaper : (nearB ? (g - t) * kTaper : 1.0f);
                switch (fP.style) {
                case kFade: {
                    // The share of alpha that stays. With slope 0.5, f is 0.501, so w = 0.25 keeps
                    // about half and w from 0.501 up clears the pixel; near an end at least 1 -
                    // taper stays.
                    float d = 1.0f - w / f;
                    if (nearA || nearB) d = std::max(d, 1.0f - taper);
                    if (d > 0.0f) {
                        Pixel o = s;
                        o.a = Channel(int32_t(float(s.a) * d + 0.5f));
                        out[x] = o;
                    } else {
                        out[x] = Pixel{};
                    }
                    break;
                }
                case kFrameOffset: {
                    float k = w / f;
                    if (nearA || nearB) k = std::min(k, taper);
                    const Pixel o = off && x < offWidth ? off[x] : s;
                    if (k <= 0.0f) out[x] = s;
                    else if (k >= 1.0f) out[x] = o;
                    else {
                        const auto c = [k](Channel a, Channel b) {
                            return Channel(int32_t(float(a) * (1.0f - k) + float(b) * k));
                        };
                        out[x] = Pixel{c(s.b, o.b), c(s.g, o.g), c(s.r, o.r), c(s.a, o.a)};
                    }
                    break;
                }
                default: {
                    const float sign = v >= 0.0f ? 1.0f : -1.0f;
                    // F moves the first sample towards the edge on the pixel's own side, by the
                    // slope's share of the distance left; M puts the second at its mirror image
                    // across the line. With e = 4, v = 1 and f = 0.5, F is 1.5 and M is -3.5, so
                    // along the normal the samples lie at 2.5 and -2.5.
                    const float F = (sign * e - v) * f;
                    const float M = -2.0f * v - F;
                    Pixel s1, s2;
                    if (fP.style == kDisplace) {
                        s1 = sampler.SampleBilinearF(float(x) + F * nx, float(y) + F * ny);
                        s2 = sampler.SampleBilinearF(float(x) + M * nx, float(y) + M * ny);
                    } else {
                        s1 = sampler.SampleBilinearF(float(x) + F, float(y));
                        s2 = sampler.SampleBilinearF(float(x) + M, float(y));
                    }
                    // The mirrored sample counts most on the line and not at all at the edges.
                    // With mirror blending 0.5 the centre takes half from each sample.
                    const float m = w * mirror;
                    Pixel k;
                    if (m <= 0.0f) k = s1;
                    else if (m >= 1.0f) k = s2;
                    else {
                        const auto c = [m](Channel a, Channel b) {
                            return Channel(int32_t(float(b) * m + float(a) * (1.0f - m)));
                        };
                        k = Pixel{c(s1.b, s2.b), c(s1.g, s2.g), c(s1.r, s2.r), c(s1.a, s2.a)};
                    }
                    out[x] = nearA || nearB ? Lerp(s, k, double(taper)) : k;
                    break;
                }
                }
            }
        }
    }

private:
    const XGWorld& fSource;
    const XGWorld& fOffset;
    XGWorld& fDestination;
    const SimpleWireRemovalParams& fP;
};

const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Point(kPointAId, "Point A", 0.5f, 0.75f),
    kivparams::Point(kPointBId, "Point B", 0.5f, 0.25f),
    // A change reaches the effect, which enables the style's own controls.
    kivparams::Popup(kRemovalStyleId, "Removal Style", "Fade|Frame Offset|Displace|Displace Horizontal", kDisplace,
                     kRowCollapsed | kRowSupervised),
    kivparams::Slider(kThicknessId, "Thickness", {0, 100}, {0, 50}, 0.0f, 1),
    kivlight::PercentSlider(kSlopeId, "Slope", {0, 1}, {0, 1}, 0.5f),
    kivlight::PercentSlider(kMirrorBlendingId, "Mirror Blending", {0, 1}, {0, 1}, 0.5f),
    kivparams::Slider(kFramesToOffsetId, "Frames to Offset", {-60, 60}, {-30, 30}, 2.0f, 0),
};

}  // namespace

SimpleWireRemovalParams ReadSimpleWireRemovalParams(KeyFrame& k, int32_t width, int32_t height,
                                                    const BaseGenericXYParams& scales) {
    SimpleWireRemovalParams p;
    // A point's x is stored under its id and y under the next, both as fractions of the frame: 0.5
    // of a width of 1920 is 960.
    p.ax = k.GetFloat(kPointAId) * float(width);
    p.ay = k.GetFloat(kPointAId + 1) * float(height);
    p.bx = k.GetFloat(kPointBId) * float(width);
    p.by = k.GetFloat(kPointBId + 1) * float(height);
    p.thickness = k.GetFloat(kThicknessId);
    p.style = k.GetInt(kRemovalStyleId);
    p.slope = k.GetFloat(kSlopeId);
    p.mirrorBlending = k.GetFloat(kMirrorBlendingId);
    // floor rounds negative offsets correctly: -2 stays -2, where truncating after adding 0.5
    // would give -1.
    p.frameOffset = int32_t(std::floor(k.GetFloat(kFramesToOffsetId) + 0.5f));
    p.downsampleY = scales.fDownsampleY;
    return p;
}

SimpleWireRemovalRenderer::SimpleWireRemovalRenderer(Host* host, const XGWorld& source, const XGWorld& offset,
                                                     XGWorld& destination, const SimpleWireRemovalParams& params,
                                                     int32_t bands)
    : HostDependent(host), fSource(source), fOffset(offset), fDestination(destination), fParams(params),
      fBands(bands) {}

SimpleWireRemovalRenderer::~SimpleWireRemovalRenderer() = default;

void SimpleWireRemovalRenderer::Render() {
    const SimpleWireRemovalParams& p = fParams;
    // The pass divides by this length, so segments near 0 must take the copy below. The negated
    // comparisons send values that are not numbers the same way.
    const float length = std::hypot(p.ax - p.bx, p.ay - p.by);
    // A style outside the list draws no band either.
    if (!(p.thickness > 0.00001f) || !(length >= 0.001f) || (p.style == kFrameOffset && p.frameOffset == 0) ||
        p.style < kFade || p.style > kDisplaceHorizontal) {
        kivcolor::CopyFrame(GetHost(), fSource, fDestination);
        return;
    }
    if (!fSource.HasPixels() || !fDestination.HasPixels()) return;
    SimpleWireRemovalPass pass(GetHost(), fSource, fOffset, fDestination, p);
    GenericXYProcess process(GetHost(), nullptr, &fDestination, false, BandsOrEveryThread(fBands));
    process.Process(&pass, kXYRowRects);
}

SimpleWireRemovalFilter::SimpleWireRemovalFilter() : KIVEffectFilter(CatalogueRowOf(kSimpleWireRemovalFilterId)) {
    DescribeClassOnce();
}

const EffectParamTable& SimpleWireRemovalFilter::GetEffectTable() {
    static const EffectParamTable kTable =
        kivrows::ParamTableBuilder(CatalogueRowOf(kSimpleWireRemovalFilterId).effectName)
            .Add(kOwnParams)
            .Mix()
            .Tracker()
            .Chooser(kivrows::ChooserRows::kPlain)
            .Build();
    return kTable;
}

const int32_t* SimpleWireRemovalFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kPointAId,         kPointBId,         kRemovalStyleId,    kThicknessId, kSlopeId,
                                   kMirrorBlendingId, kFramesToOffsetId, kMixWithOriginalId, -1};
    return kIds;
}

// The popup's choices count from 0 in the order of GetPopupText, so both lists must change
// together. An answer of 0 means the track drives nothing, be it None or a track out of range.
int32_t SimpleWireRemovalFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    switch (GetPopup(kTrkApplyId + track)) {
    case 1: return kPCPoint1Id;
    case 2: return kPointAId;
    case 3: return kPointBId;
    default: return 0;
    }
}

int32_t SimpleWireRemovalFilter::GetPopupText(std::string& text) {
    text = "None|PixelChooser|Point A|Point B";
    return 4;
}

// Keeps two controls in line with the style: the frame count matters to Frame Offset alone, mirror
// blending to the two displacing styles. Slope and thickness act in every style and are left as
// they are. A nonzero result of the base class is passed on before that.
int32_t SimpleWireRemovalFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVEffectFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    const int32_t style = GetPopup(kRemovalStyleId);
    if (style == kFrameOffset) SetParamEnabled(kFramesToOffsetId, "Frames to Offset", true, false);
    else DisableParam(kFramesToOffsetId, false);
    if (style == kDisplace || style == kDisplaceHorizontal) SetParamEnabled(kMirrorBlendingId, "Mirror Blending", true, false);
    else DisableParam(kMirrorBlendingId, false);
    return 0;
}

int32_t SimpleWireRemovalFilter::Render(EffectFrame& frame) {
    if (!frame.keyFrame) return kShellErrInternal;
    const BaseGenericXYParams scales = frame.host ? BaseGenericXYParams(*frame.host) : BaseGenericXYParams();
    const SimpleWireRemovalParams p = ReadSimpleWireRemovalParams(*frame.keyFrame, frame.Width(), frame.Height(), scales);
    // "Frame Offset" reads the effect's own input that many frames away; a
    // frame the host cannot deliver leaves the source in its place.
    std::unique_ptr<LayerCheckout> checkout;
    const InData* in = GetInData();
    if (p.style == kFrameOffset && p.frameOffset != 0 && in && kivimage::OffersLayerCheckout(*this)) {
        // The checkout gets its time as a count of steps. At time 1000 with a step of 100, an
        // offset of 2 gives 1200.5, truncated to 1200, and so 12; a step of 0 passes the time
        // itself, which avoids the division.
        const int32_t step = GetTimeStep(true);
        const double time = std::trunc(double(p.frameOffset) * double(step) + 0.5 + double(in->currentTime));
        const int32_t t = step != 0 ? int32_t(time) / step : int32_t(time);
        checkout = std::make_unique<LayerCheckout>(this, 0, frame.Height(), frame.Width(), t, false, false,
                                                   kLayerTimePlain);
        if (ShellStatus() != 0) return ShellStatus();
    }
    // The reference may point into the checkout, which is therefore declared outside the block
    // above and has to live until the renderer is done.
    const XGWorld& offset = checkout && checkout->GetWorld().HasPixels()
                                ? static_cast<const XGWorld&>(checkout->GetWorld())
                                : static_cast<const XGWorld&>(frame.source);
    SimpleWireRemovalRenderer(frame.host, frame.source, offset, frame.output, p).Render();
    return 0;
}

void SimpleWireRemovalFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    kivimage::MixPremultipliedWithOriginal(*this, kMixWithOriginalId, source, output);
}

KIV_REGISTER_EFFECT(SimpleWireRemovalFilter, kSimpleWireRemovalFilterId);

}  // namespace SimpleWireRemovalFilterNS
KIV_END_DEPTH
