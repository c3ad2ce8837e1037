/*
 * Renders Light Blast, Light Tornado and Light Whirl, three effects that differ in their parameter
 * rows, their handles and the blur they run. RenderLightSmear lights a working world from the
 * source, has a zoom or spiral blur smear it, and writes the smear to the output as straight
 * colour or as one fixed colour. The blur may end in either world, so the last pass reads through
 * a pointer to whichever holds the result. LightSmearFilter keeps the working world between
 * renders and supplies the behaviour the three filters share.
 */
#include "effects/light/LightSmear.h"

#include <algorithm>

#include "BackEnd/HostServices/Host.h"
#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/PixWorld.h"
#include "XPlatform/Classes/PixelOps.h"
#include "effects/blur/SpiralBlurRenderer.h"
#include "effects/blur/ZoomBlur.h"
#include "effects/framework/RowRunner.h"
#include "effects/light/LightEffectSupport.h"
#include "overlays/ContainerOverlay.h"
#include "shell/AEHost.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace kivlight {

namespace {

// Slider handles in the order red, green, blue, yellow (the dial first
// where there is one).
constexpr uint32_t kRed = 0xFFE62020u, kGreen = 0xFF20C020u, kBlue = 0xFF2020E6u, kYellow = 0xFFE6E620u;

// The three tables differ in how much of the range the slider shows, 5 or 10; values up to 100
// stay valid.
kivparams::ParamDecl Strength(float shownMax) {
    return kivparams::Slider(kLightStrengthId, "Light Strength", {-50, 100}, {0, shownMax}, 1.0f, 2);
}
const kivparams::ParamDecl kPosition = kivparams::Point(kLightPositionId, "Light Position", 0.5f, 0.5f);
const kivparams::ParamDecl kFocus = kivparams::Slider(kLightFocusId, "Light Focus", {0, 100}, {0, 100}, 0.0f, 1);
const kivparams::ParamDecl kFalloff = kivparams::Slider(kRayFalloffId, "Ray Falloff", {0, 100}, {0, 100}, 50.0f, 1);
const kivparams::ParamDecl kHalo = kivparams::Checkbox(kHaloAlphaId, "Halo Alpha", "On", false);
const kivparams::ParamDecl kThreshold = kivparams::Slider(kThresholdId, "Threshold", {0, 255}, {0, 255}, 0.0f, 1);
// A change reaches the effect, which enables "Color" for "Colorize".
const kivparams::ParamDecl kStyle =
    kivparams::Popup(kColorStyleId, "Color Style", "Source|Colorize", kColorSource, kRowCollapsed | kRowSupervised);
const kivparams::ParamDecl kColour = kivparams::Colour(kSmearColorId, "Color", 0xFFFFFF00u);

EffectParamTable SmearTable(int32_t filterId, std::initializer_list<kivparams::ParamDecl> own) {
    kivrows::ParamTableBuilder b(CatalogueRowOf(filterId).effectName);
    EffectParamTable t =
        b.Add(own.begin(), own.size()).Mix().Tracker().Chooser(kivrows::ChooserRows::kWithApply).Build();
    // No compare group: rows 2 to 7 of the builder go.
    t.rows.erase(t.rows.begin() + 2, t.rows.begin() + 2 + kivrows::kCompareRowCount);
    return t;
}

}  // namespace

// Returns false only when the working world gets no pixels; a stop by the host returns true, with
// the output possibly unfinished. A null keep uses a world that lives for this call.
bool RenderLightSmear(Host* host, KeyFrame& k, Smear kind, const XGWorld& source, XGWorld& output, int32_t bands,
                      KeptEffectWorld* keep) {
    const int32_t width = output.GetWidth(), height = output.GetHeight();
    KeptEffectWorld own;
    // own is declared before the lease, so it is destroyed after the lease that may refer to it.
    KeptEffectWorld::Lease lease = (keep ? keep : &own)->Take(width, height);
    PixWorld& light = lease.World();
    if (!light.HasPixels()) return false;
    // The setup writes the rows and columns the source has; a kept world
    // is cleared where it does not reach, as a new world would be.
    const int32_t litWidth = std::min(width, source.GetWidth()), litHeight = std::min(height, source.GetHeight());
    // Light left from an earlier render would otherwise be smeared into this one. In a 100 by 80
    // world with a 60 by 50 source, rows 0 to 49 are cleared from column 60 and rows 50 to 79 from
    // column 0.
    if (!lease.Fresh() && (litWidth < width || litHeight < height)) {
        RunRows(host, light, light, [litWidth, litHeight](const Pixel*, Pixel* out, int32_t w, int32_t y) {
            std::fill(out + (y < litHeight ? std::max(litWidth, 0) : 0), out + w, Pixel{});
        });
    }
    const BaseGenericXYParams scales = host ? BaseGenericXYParams(*host) : BaseGenericXYParams();
    const LightSmearSetupParams setup = ReadLightSmearSetupParams(k, width, height, scales);
    LightSmearSetupRenderer(host, setup, bands).Render(source, light);
    if (Stops(host)) return true;
    const float limit = float(setup.extent);
    // Generic because the zoom and spiral inputs are separate types with the same field names. The
    // kind and sampling ids are not among the rows listed here and rely on the descriptions
    // DescribeParams adds.
    const auto centre = [&k](auto& in) {
        in.kind = k.GetInt(kivblur::kKindId);
        in.falloff = k.GetFloat(kRayFalloffId);
        in.centerX = k.GetFloat(kLightPositionId);
        in.centerY = k.GetFloat(kLightPositionId + 1);
        in.sampling = k.GetInt(kivblur::kSamplingId);
        in.strength = k.GetFloat(kLightStrengthId);
        in.strengthX4 = k.GetInt(kHaloAlphaId) != 0;
    };
    // The light world is the blurs' second buffer; the colour pass below
    // reads the smear from whichever world holds it.
    XGWorld* smeared = &output;
    if (kind == Smear::kBlast) {
        ZoomBlurFilterNS::ZoomBlurInputs in;
        centre(in);
        in.zoom = k.GetFloat(kRayLengthId);
        in.colorize = k.GetInt(kColorStyleId);
        ZoomBlurFilterNS::ZoomBlurParams params;
        // The renderer is a temporary, gone after this statement; the pointer has to refer to a
        // world owned outside it, the light or the output.
        smeared = &ZoomBlurFilterNS::ZoomBlurRenderer(host, in, params).Cascade(light, output, false, true, limit);
    } else {
        kivblur::SpiralBlurInputs in;
        centre(in);
        in.spinDegrees = k.GetFloat(kRayArcId);
        // Light Whirl has no Ray Length row, so its zoom is fixed at 0 and the id is not read.
        in.zoom = kind == Smear::kTornado ? k.GetFloat(kRayLengthId) : 0.0f;
        kivblur::SpiralBlurParams params;
        smeared = &kivblur::SpiralBlurRenderer(host, in, params)
                       .Cascade(light, output, kind == Smear::kTornado ? kivblur::kSpiralTornado : kivblur::kSpiralWhirl,
                                limit);
    }
    if (Stops(host)) return true;
    // The smeared light is premultiplied: back to straight colour, or the
    // colour of "Color" over its alpha.
    if (k.GetInt(kColorStyleId) == kColorize) {
        const Pixel c = ColourPixel(uint32_t(k.GetInt(kSmearColorId)));
        // smeared may be the output itself; that works because each pixel is read and written at
        // the same position. Only the alpha of the smear survives, the colour being the same
        // everywhere.
        RunRows(host, *smeared, output, [c](const Pixel* in, Pixel* out, int32_t w) {
            for (int32_t x = 0; x < w; ++x) out[x] = Pixel{c.b, c.g, c.r, in[x].a};
        });
    } else {
        RunRows(host, *smeared, output, [](const Pixel* in, Pixel* out, int32_t w) {
            for (int32_t x = 0; x < w; ++x) UnpremultiplyPixel(out[x], in[x]);
        });
    }
    return true;
}

LightSmearFilter::LightSmearFilter(const CatalogueRow& row, Smear kind) : BlurEffectFilter(row, 0x500), fKind(kind) {}

bool LightSmearFilter::DescribeParams(ParamDescriptionTable& table) {
    BlurEffectFilter::DescribeParams(table);
    // What the blur renderers read without rows: the smear kind and the
    // high-quality sampling switch.
    DescribeIfAbsent(table, kivblur::kKindId, InitPopupDescription(1, kKindPopup, 0));
    kivblur::DescribeLineBlurSwitches(table, false);
    return true;
}

int32_t LightSmearFilter::GetTrackerParamId(int32_t track) {
    if (track < 0 || track >= GetTrackerPointCount()) return 0;
    // The cases are positions in the GetPopupText list, so both must keep the same order; 0 means
    // no parameter to drive.
    switch (GetPopup(kTrkApplyId + track)) {
    case 1: return kPCPoint1Id;
    case 2: return kLightPositionId;
    default: return 0;
    }
}

int32_t LightSmearFilter::GetPopupText(std::string& text) {
    text = "None|PixelChooser|Light Position";
    return 3;
}

int32_t LightSmearFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVEffectFilter::HandleUserChangedSupervisorParameter();
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return result;
    if (result != 0) return result;
    // The colour pass reads "Color" for Colorize alone, so the row is disabled for Source.
    if (GetPopup(kColorStyleId) != kColorSource) SetParamEnabled(kSmearColorId, "Color", true, false);
    else DisableParam(kSmearColorId, false);
    return 0;
}

int32_t LightSmearFilter::Render(EffectFrame& frame) {
    if (!frame.keyFrame) return kShellErrInternal;
    // Passing fLight lets the next render reuse the working world, which is why RenderLightSmear
    // clears what the source does not cover. A world without pixels is the one failure it reports,
    // hence the memory error.
    if (!RenderLightSmear(frame.host, *frame.keyFrame, fKind, frame.source, frame.output, 0, &fLight))
        return kShellErrOutOfMemory;
    return 0;
}

}  // namespace kivlight

namespace LightBlastFilterNS {

using namespace kivlight;

LightBlastFilter::LightBlastFilter() : LightSmearFilter(CatalogueRowOf(kLightBlastFilterId), Smear::kBlast) {
    // Called here because virtual calls made during the LightSmearFilter constructor would not yet
    // reach this class's overrides such as GetEffectTable.
    DescribeClassOnce();
}

const EffectParamTable& LightBlastFilter::GetEffectTable() {
    // Built once, on the first call, and shared by all instances. The length may be negative, and
    // its valid range goes well beyond the shown one.
    static const EffectParamTable kTable = SmearTable(
        kLightBlastFilterId,
        {kPosition, Strength(10.0f), kFocus,
         kivparams::Slider(kRayLengthId, "Ray Length", {-1000, 1000}, {-300, 300}, 25.0f, 1), kFalloff, kHalo,
         kThreshold, kStyle, kColour});
    return kTable;
}

const int32_t* LightBlastFilter::GetCompactViewParamIds() {
    // Same order as the rows of the table, then the mix, with -1 as the end mark.
    static const int32_t kIds[] = {kLightPositionId, kLightStrengthId, kLightFocusId, kRayLengthId, kRayFalloffId,
                                   kHaloAlphaId,     kThresholdId,     kColorStyleId, kSmearColorId, kMixWithOriginalId,
                                   -1};
    return kIds;
}

void LightBlastFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    // There is no dial here, so the sliders start at red.
    c.AddSliderHandle(kLightStrengthId, kRed, 0.0f, kLightPositionId, kFrameCentre);
    c.AddSliderHandle(kLightFocusId, kGreen, 30.0f, kLightPositionId, kFrameCentre);
    c.AddSliderHandle(kRayLengthId, kBlue, -30.0f, kLightPositionId, kFrameCentre);
}

KIV_REGISTER_EFFECT(LightBlastFilter, kLightBlastFilterId);

}  // namespace LightBlastFilterNS

namespace LightTornadoFilterNS {

using namespace kivlight;

LightTornadoFilter::LightTornadoFilter() : LightSmearFilter(CatalogueRowOf(kLightTornadoFilterId), Smear::kTornado) {
    DescribeClassOnce();
}

const EffectParamTable& LightTornadoFilter::GetEffectTable() {
    // The one table with both a length and an arc, since the tornado feeds both zoom and spin to
    // the spiral blur.
    static const EffectParamTable kTable = SmearTable(
        kLightTornadoFilterId,
        {kPosition, Strength(5.0f), kFocus,
         kivparams::Slider(kRayLengthId, "Ray Length", {-1000, 1000}, {-500, 500}, 25.0f, 1),
         kivparams::Angle(kRayArcId, "Ray Arc", 15.0f), kFalloff, kHalo, kThreshold, kStyle, kColour});
    return kTable;
}

const int32_t* LightTornadoFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kLightPositionId, kLightStrengthId, kLightFocusId,  kRayLengthId,
                                   kRayArcId,        kRayFalloffId,    kHaloAlphaId,   kThresholdId,
                                   kColorStyleId,    kSmearColorId,    kMixWithOriginalId, -1};
    return kIds;
}

void LightTornadoFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    // The dial takes red, which moves each slider one colour on from its place in Light Blast and
    // brings yellow in for the fourth handle.
    c.AddRotationHandle(kRayArcId, 0.0f, kRed, 0, kLightPositionId);
    c.AddSliderHandle(kLightStrengthId, kGreen, 15.0f, kLightPositionId, kFrameCentre);
    c.AddSliderHandle(kLightFocusId, kBlue, -15.0f, kLightPositionId, kFrameCentre);
    c.AddSliderHandle(kRayLengthId, kYellow, 45.0f, kLightPositionId, kFrameCentre);
}

KIV_REGISTER_EFFECT(LightTornadoFilter, kLightTornadoFilterId);

}  // namespace LightTornadoFilterNS

namespace LightWhirlFilterNS {

using namespace kivlight;

LightWhirlFilter::LightWhirlFilter() : LightSmearFilter(CatalogueRowOf(kLightWhirlFilterId), Smear::kWhirl) {
    DescribeClassOnce();
}

const EffectParamTable& LightWhirlFilter::GetEffectTable() {
    // No Ray Length row, matching the fixed zoom of 0 in RenderLightSmear. The default arc is
    // negative, opposite in sign to Light Tornado's 15.
    static const EffectParamTable kTable =
        SmearTable(kLightWhirlFilterId, {kPosition, Strength(5.0f), kFocus, kivparams::Angle(kRayArcId, "Ray Arc", -25.0f),
                                         kFalloff, kHalo, kThreshold, kStyle, kColour});
    return kTable;
}

const int32_t* LightWhirlFilter::GetCompactViewParamIds() {
    static const int32_t kIds[] = {kLightPositionId, kLightStrengthId, kLightFocusId,  kRayArcId,
                                   kRayFalloffId,    kHaloAlphaId,     kThresholdId,   kColorStyleId,
                                   kSmearColorId,    kMixWithOriginalId, -1};
    return kIds;
}

void LightWhirlFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    // Without a length there are just three handles, and yellow stays unused.
    c.AddRotationHandle(kRayArcId, 0.0f, kRed, 0, kLightPositionId);
    c.AddSliderHandle(kLightStrengthId, kGreen, 15.0f, kLightPositionId, kFrameCentre);
    c.AddSliderHandle(kLightFocusId, kBlue, -15.0f, kLightPositionId, kFrameCentre);
}

KIV_REGISTER_EFFECT(LightWhirlFilter, kLightWhirlFilterId);

}  // namespace LightWhirlFilterNS
KIV_END_DEPTH
