/*
 * Turns a picture into a layer of rays and, if asked, composites the two. LightRaysFilter::Render
 * reads the key frame into a LightRaysParams, attaches the pixel chooser's map when there is one,
 * and has KIVLightRaysRenderer run LightRaysPass over the rows. The compositor then reads that
 * same output as one of its two layers, so the pass has to finish first. Distances are measured in
 * square units, pixels times the host's inverse scale, so that circles stay round on non-square
 * pixels.
 */
#include "effects/light/LightRays.h"

#include <algorithm>
#include <cmath>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Blend/TransferModes.h"
#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/PixWorld.h"
#include "effects/color/ColorEffectSupport.h"
#include "effects/light/LightEffectSupport.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace LightRaysFilterNS {

namespace {

constexpr float kW = float(kWhite);

// Keeps references to the worlds and to the params, so all of them must outlive
// GenericXYProcess::Process; the renderer's own copy of the params does.
class LightRaysPass final : public BaseGenericXYPass {
public:
    LightRaysPass(Host* host, const XGWorld& source, XGWorld& output, const LightRaysParams& p)
        : BaseGenericXYPass(host, nullptr, &output), fSource(source), fOutput(output), fP(p) {}

    void RenderRect(const Rect& rect, int32_t) override {
        // Bit 1 stands for the rectangular shape and bit 0 for a chooser map, so both together
        // give 3, the default case.
        const int32_t form = (fP.shape == kRectangular ? 2 : 0) | (fP.map ? 1 : 0);
        switch (form) {
        case 0: Rows<false, false>(rect); break;
        case 1: Rows<false, true>(rect); break;
        case 2: Rows<true, false>(rect); break;
        default: Rows<true, true>(rect); break;
        }
    }

private:
    template <bool Rectangular, bool Mapped>
    void Rows(const Rect& rect) {
        const WorldSampler sampler(fSource, 0);
        // Works on the area both worlds share; output pixels beyond it are not written here. The
        // rect's left and right are ignored, so rects must not split a row between them.
        const int32_t width = std::min(fSource.GetWidth(), fOutput.GetWidth());
        const int32_t height = std::min(fSource.GetHeight(), fOutput.GetHeight());
        const float isx = 1.0f / fP.sx, isy = 1.0f / fP.sy;
        // Cubing makes the slider gentle at the low end: an undistort of 0.5 moves the sample
        // 0.125 of the way back to the pixel itself.
        const float u = fP.undistort, u3 = u * u * u;
        const double c = fP.rotation[0], s = fP.rotation[2];
        const int32_t mapW = Mapped ? fP.map->GetWidth() : 0, mapH = Mapped ? fP.map->GetHeight() : 0;
        for (int32_t y = std::max<int32_t>(rect.top, 0); y < std::min<int32_t>(rect.bottom, height); ++y) {
            if (y % 16 == 0 && kivlight::Stops(fHost)) return;
            Pixel* out = fOutput.GetRow(y).row;
            const int32_t* weights = Mapped && y < mapH ? fP.map->GetRow(y) : nullptr;
            const float gy = float(y) * fP.sy - fP.centreY;
            for (int32_t x = 0; x < width; ++x) {
                const int32_t w = weights && x < mapW ? weights[x] : 0;
                float a3 = u3;
                if (Mapped && fP.chooserOnUndistort) {
                    // Weight 1024 gives the slider's own value and weight 0 gives 1, which samples
                    // the pixel in place. With undistort 0.5 and weight 512, a is 0.5 * 0.5 + 0.5
                    // = 0.75 and a3 about 0.42.
                    const float a = (1.0f - float(w) * (1.0f / 1024.0f)) * (1.0f - u) + u;
                    a3 = a * a * a;
                }
                const float gx = float(x) * fP.sx - fP.centreX;
                float m;
                if constexpr (Rectangular) {
                    // Turns the offset into the axes of the tilted square; the larger of the two
                    // absolute coordinates is then constant along a square's outline.
                    const float p = float(double(gx) * c - double(gy) * s);
                    const float q = float(double(gx) * s + double(gy) * c);
                    m = std::max(std::fabs(p), std::fabs(q));
                } else {
                    m = std::sqrt(gx * gx + gy * gy);
                }
                // The factor falls with distance: with a reach of 25 and a core of 12.5 it is 2 at
                // the centre, 1 at a distance of 12.5 and 0.5 at 37.5. Below 1 the sample lies
                // nearer the centre than the pixel, above 1 farther out.
                const float o = fP.reach / (m + fP.core);
                const float px = (o * gx + fP.centreX) * isx, py = (o * gy + fP.centreY) * isy;
                const Pixel sample =
                    sampler.SampleBilinearStraightF((float(x) - px) * a3 + px, (float(y) - py) * a3 + py);
                float v = float(sample.a) * fP.intensity * o;
                if (Mapped && fP.chooserOnIntensity) {
                    // Limited to 0..kWhite before the mix, so the result stays between the sampled
                    // alpha and the ray's alpha: 100 and 200 at weight 512 give 100 + ((100 * 512)
                    // >> 10) = 150.
                    const int32_t cl = v >= kW ? kWhite : (v > 0.0f ? int32_t(v) : 0);
                    v = float(int32_t(sample.a) + (((cl - int32_t(sample.a)) * w) >> 10));
                }
                const Channel alpha = v >= kW ? Channel(kWhite) : Channel(int32_t(v));
                // Colours are straight here, so replacing the alpha needs no rescaling of the
                // colour channels.
                Pixel r = fP.colourFromSource ? sample : fP.colour;
                r.a = alpha;
                out[x] = r;
            }
        }
    }

    const XGWorld& fSource;
    XGWorld& fOutput;
    const LightRaysParams& fP;
};

// Popup values are positions in the item list, so the order of the items has to match the enums in
// the header.
const kivparams::ParamDecl kOwnParams[] = {
    kivparams::Popup(kShapeId, "Shape", "Radial|Rectangular", kRadial, kRowCollapsed | kRowSupervised),
    kivparams::Slider(kRadiusId, "Radius", {0, 100}, {0, 30}, 0.4f, 2),
    kivparams::Point(kCenterId, "Center", 0.25f, 0.25f),
    kivparams::Angle(kDirectionId, "Direction", 0.0f),
    kivparams::Slider(kIntensityId, "Intensity", {0, 100}, {0, 5}, 1.0f, 2),
    kivparams::Checkbox(kColorFromSourceId, "Color from Source", "On", true, kRowCollapsed | kRowSupervised),
    kivparams::Colour(kColorId, "Color", 0xFFFFFFFFu),
    kivparams::Slider(kCenterAreaId, "Center Area", {0, 4}, {0, 4}, 0.5f, 2),
    kivparams::Slider(kUndistortId, "Undistort", {0, 100}, {0, 100}, 0.0f, 1),
    kivparams::Popup(kCompositingId, "Compositing", "None|In Back|In Front", kCompositeNone,
                     kRowCollapsed | kRowSupervised),
    kivparams::Popup(kApplyModeId, "Apply Mode", kivcolor::kApplyModeItems, 4, kRowCollapsed | kRowSupervised),
    kivparams::Slider(kApplyMixId, "Apply Mix", {0, 100}, {0, 100}, 100.0f, 1),
};
const kivparams::ParamDecl kAfterMix[] = {
    kivparams::Popup(kApplyPixelChooserId, "Apply PixelChooser", "Undistort and Intensity|Undistort|Intensity",
                     kChooserBoth),
};

}  // namespace

// Leaves map and the chooser flags at their defaults; LightRaysFilter::Render fills them in
// afterwards.
LightRaysParams ReadLightRaysParams(KeyFrame& k, int32_t width, int32_t height, const BaseGenericXYParams& scales) {
    LightRaysParams p;
    p.sx = scales.fInvScaleX;
    p.sy = scales.fInvScaleY;
    p.shape = k.GetInt(kShapeId);
    p.colourFromSource = k.GetInt(kColorFromSourceId) != 0;
    p.intensity = k.GetFloat(kIntensityId);
    p.colour = kivlight::ColourPixel(uint32_t(k.GetInt(kColorId)));
    const float theta = -(k.GetFloat(kDirectionId) * (3.14159265f / 180.0f));
    const double ct = double(std::cos(theta)), st = double(std::sin(theta));
    p.rotation[0] = ct;
    p.rotation[1] = -st;
    p.rotation[2] = st;
    p.rotation[3] = ct;
    p.centreX = k.GetFloat(kCenterId) * float(width) * p.sx;
    p.centreY = k.GetFloat(kCenterId + 1) * float(height) * p.sy;
    const int32_t w = int32_t(float(width) * p.sx), h = int32_t(float(height) * p.sy);
    // Half the frame's diagonal times an eighth of the radius: 800 by 600 square pixels have a
    // half diagonal of 500, so a radius of 0.4 gives a reach of 25.
    p.reach = std::sqrt(float(double(w) * w + double(h) * h) * 0.25f) * k.GetFloat(kRadiusId) * 0.125f;
    // Tied to the reach, so the factor at the centre is about 1 / Center Area whatever the radius:
    // 0.5 gives 2. The added constant keeps the divisor above 0 when Center Area is 0.
    p.core = k.GetFloat(kCenterAreaId) * p.reach + 1e-5f;
    p.undistort = k.GetFloat(kUndistortId) * 0.01f;
    return p;
}

KIVLightRaysRenderer::KIVLightRaysRenderer(Host* host, const XGWorld& source, XGWorld& output,
                                           const LightRaysParams& params, int32_t bands)
    : HostDependent(host), fSource(source), fOutput(output), fParams(params), fBands(bands) {}

KIVLightRaysRenderer::~KIVLightRaysRenderer() = default;

void KIVLightRaysRenderer::Render() {
    // With no reach the factor is 0 everywhere, but a chooser map on the intensity could still mix
    // sampled alpha back in, so the layer is cleared instead.
    if (fParams.reach == 0.0f) {
        fOutput.Fill(0);
        return;
    }
    if (!fSource.HasPixels() || !fOutput.HasPixels()) return;
    LightRaysPass pass(GetHost(), fSource, fOutput, fParams);
    GenericXYProcess process(GetHost(), nullptr, &fOutput, false, BandsOrEveryThread(fBands));
    process.Process(&pass, kXYRowRects);
}

LightRaysFilter::LightRaysFilter() : KIVEffectFilter(CatalogueRowOf(kLightRaysFilterId), 0x500) {
    DescribeClassOnce();
}

const EffectParamTable& LightRaysFilter::GetEffectTable() {
    static const EffectParamTable kTable = kivlight::LightParamTable(
        kLightRaysFilterId, kOwnParams, std::size(kOwnParams), kAfterMix, std::size(kAfterMix),
        kivrows::ChooserRows::kPlain);
    return kTable;
}

bool LightRaysFilter::DescribeParams(ParamDescriptionTable& table) {
    DescribeIfAbsent(table, 0x84002E, InitPopupDescription(1, kKindCheckbox, 0));
    // The chooser's "Blur Matte" reaches further here.
    DescribeIfAbsent(table, kPCBlurId, SliderDescription(0.0f, 1000.0f, 0.0f, 50.0f, 10.0f));
    return true;
}

// Follows the order of the table's rows; -1 marks the end.
const int32_t* LightRaysFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kShapeId,     kRadiusId,     kCenterId,    kDirectionId,       kIntensityId,
                                   kColorFromSourceId, kColorId, kCenterAreaId, kUndistortId, kCompositingId,
                                   kApplyModeId, kApplyMixId, kMixWithOriginalId, -1};
    return kIds;
}

int32_t LightRaysFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    // The cases are positions in the GetPopupText list, so the two must change together; 0 means
    // no parameter to drive.
    switch (GetPopup(kTrkApplyId + track)) {
    case 1: return kPCPoint1Id;
    case 2: return kCenterId;
    default: return 0;
    }
}

int32_t LightRaysFilter::GetPopupText(std::string& text) {
    text = "None|PixelChooser|Center";
    return 3;
}

void LightRaysFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kRadiusId, 0xFFE62020u, 15.0f, kCenterId, kFrameCentre);
    c.AddSliderHandle(kIntensityId, 0xFF2020E6u, -15.0f, kCenterId, kFrameCentre);
}

int32_t LightRaysFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVEffectFilter::HandleUserChangedSupervisorParameter();
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return result;
    if (result != 0) return result;
    // Radial distance is the same in any direction, so the angle counts for squares alone.
    if (GetPopup(kShapeId) != kRadial) SetParamEnabled(kDirectionId, "Direction", true, false);
    else DisableParam(kDirectionId, false);
    if (GetCheckbox(kColorFromSourceId)) DisableParam(kColorId, false);
    else SetParamEnabled(kColorId, "Color", true, false);
    if (GetPopup(kCompositingId) != kCompositeNone) {
        SetParamEnabled(kApplyModeId, "Apply Mode", true, false);
        if (MapApplyMode(GetPopup(kApplyModeId)) != 0) SetParamEnabled(kApplyMixId, "Apply Mix", true, false);
        else DisableParam(kApplyMixId, false);
    } else {
        DisableParam(kApplyModeId, false);
        DisableParam(kApplyMixId, false);
    }
    if (GetPopup(kPCModeId) == 0) DisableParam(kApplyPixelChooserId, false);
    else SetParamEnabled(kApplyPixelChooserId, "Apply PixelChooser", true, false);
    return 0;
}

bool LightRaysFilter::RunPixelChooser(PixWorld* source, PixWorld* output) {
    return ApplyPixelChooser(source, output, true);
}

int32_t LightRaysFilter::Render(EffectFrame& frame) {
    if (!frame.keyFrame) return kShellErrInternal;
    const BaseGenericXYParams scales = frame.host ? BaseGenericXYParams(*frame.host) : BaseGenericXYParams();
    LightRaysParams p = ReadLightRaysParams(*frame.keyFrame, frame.Width(), frame.Height(), scales);
    // An empty map is treated like none, which leaves p.map null and selects the unmapped forms of
    // the pass.
    if (const ChannelProcessMap* map = GetChooserMixMap(); map && map->GetWidth() > 0 && map->GetHeight() > 0) {
        p.map = map;
        const int32_t a = frame.Int(kApplyPixelChooserId);
        p.chooserOnUndistort = a == kChooserBoth || a == kChooserUndistort;
        p.chooserOnIntensity = a == kChooserBoth || a == kChooserIntensity;
    }
    KIVLightRaysRenderer(frame.host, frame.source, frame.output, p).Render();
    // A stop is not an error; the layer is left as it is, without compositing.
    if (HostWantsStop()) return 0;
    const int32_t compositing = frame.Int(kCompositingId);
    if (compositing == kCompositeInBack || compositing == kCompositeInFront) {
        ApplyModeOptions o;
        InitApplyModeLevels(o.levels);
        o.amount = 256.0f;
        o.fade = 0.0f;
        o.channel = 1;
        o.levels.mode = MapApplyMode(frame.Int(kApplyModeId));
        o.levels.mode2 = MapApplyMode(0);
        o.levels.modeWeight = int32_t(frame.Float(kApplyMixId) * 2.56f);
        o.levels.inBlack = 0.0f;
        o.levels.inWhite = 255.0f;
        o.levels.outBlack = 16.0f;
        o.levels.outWhite = 235.0f;
        o.levels.gamma = 1.0f;
        o.levels.overVariant = 1;
        // The second world is the upper layer.
        XGWorld& rays = frame.output;
        XGWorld& picture = frame.source;
        // The output serves as the ray layer and as the destination, so the composite replaces the
        // rays in place.
        ApplyModeCompositor compositor(compositing == kCompositeInBack ? rays : picture,
                                       compositing == kCompositeInBack ? picture : rays, frame.output, o);
        compositor.Render(nullptr);
    }
    return 0;
}

void LightRaysFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    const float m = GetFloat(kMixWithOriginalId) * 0.01f;
    // A NaN also passes the test against 0, so it needs its own check; both leave the rays
    // unmixed. 25 percent becomes a blend amount of 64.
    if (m != 0.0f && !std::isnan(m)) BlendIntoPremultiplied(source, output, m * 256.0f);
}

KIV_REGISTER_EFFECT(LightRaysFilter, kLightRaysFilterId);

}  // namespace LightRaysFilterNS
KIV_END_DEPTH
